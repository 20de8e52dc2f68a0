// UNIMERGE reflection files (for the outside merging program): the conversion of a SHELX reflection file
// into one and of one into a new SHELX reflection file.
//
//   columns  1-15  h, k, l             3I5
//           16-35  I, sigma            2F10.2 (2F10.1 when I or sigma is above 1.0E6 or below -999999.99)
//           36-40  batch               I5
//           41-94  six cosines         6F9.5, the incident beam's three, then the diffracted beam's
//
// A SHELX record interleaves the cosines by axis: its positions 1-6 are UNIMERGE positions 1, 4, 2, 5, 3, 6.
// Both conversions write beside the target and rename it into place when complete. The export reads up to the
// end record 0 0 0; a record that cannot be used (unreadable, or I or sigma no number that fits the columns)
// is left out and named in `left_out`, and the reading goes on. The import stops at a record that cannot be
// read and leaves no file.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orvex {

struct UnimergeConversion {
  bool written = false;
  long count = 0;
  std::string error;           // names the file and line of what could not be read (also when written), or
                               // why the file could not be written, with the system's reason
  std::filesystem::path file;  // the file written
  // The records of the SHELX file left out of an export (unreadable, or I or sigma no number that fits
  // its columns): the first ten named, then their count.
  std::vector<std::string> left_out;
};

// The batch number a UNIMERGE record carries in a SHELX file: 0 or less becomes 1, for a negative one there
// would make the record a twin component (HKLF 5), which no UNIMERGE record is. Every program that reads a
// UNIMERGE record into a SHELX one, or judges it by its batch, takes this.
constexpr int shelx_batch_of_unimerge(int batch) noexcept { return batch > 0 ? batch : 1; }

struct UnimergeBatches {
  bool from_file = true;  // else every record gets `fixed`
  int fixed = 1;          // 0 or less becomes 1, as does a batch number of 0 or less from the file
};

// SHELX file to UNIMERGE file. The cosines go along when the first record has any of its incident ones. A
// file of twin components (HKLF 5) is refused: a UNIMERGE record has no place for them.
UnimergeConversion export_unimerge(const std::filesystem::path& shelx, const std::filesystem::path& target,
                                   const UnimergeBatches& batches);

// UNIMERGE file to the next free import01.hkl ... import99.hkl of the folder, with its end record.
UnimergeConversion import_unimerge(const std::filesystem::path& unimerge, const std::filesystem::path& folder,
                                   const UnimergeBatches& batches);

}  // namespace orvex
