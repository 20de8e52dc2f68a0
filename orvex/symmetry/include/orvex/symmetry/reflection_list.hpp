// The reflection list: the one in-memory copy of the current reflection file (slot 25 of FILE_NAME_TABLE),
// read by the space-group assignment, the Laue-class and lattice-centring tests and the merge listings.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvex/symmetry/hklf_reading.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex {

// The room every column starts with; the columns grow beyond it for a larger file. The fuzz build starts
// small: each read clears the whole room, and its inputs are small and many.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
inline constexpr int reflection_list_capacity = 1024;
#else
inline constexpr int reflection_list_capacity = 113600;
#endif

// Packed key of an index triple. Comparing keys compares (h, k, l) lexicographically, h first. Each index
// has 21 bits, so every index of a 4-column field (-999 to 9999) and every image of one under the Laue
// operations gets its own key; the older 8-bit packing let indices beyond -128..127 collide.
using HklKey = std::int64_t;
inline constexpr int hkl_key_bits = 21;
inline constexpr int hkl_key_limit = 1 << (hkl_key_bits - 1);  // |index| < hkl_key_limit

constexpr bool hkl_key_fits(int h, int k, int l) noexcept {
  return h > -hkl_key_limit && h < hkl_key_limit && k > -hkl_key_limit && k < hkl_key_limit && l > -hkl_key_limit &&
         l < hkl_key_limit;
}
constexpr HklKey pack_hkl(int h, int k, int l) noexcept {
  return (static_cast<HklKey>(h + hkl_key_limit) << (2 * hkl_key_bits)) |
         (static_cast<HklKey>(k + hkl_key_limit) << hkl_key_bits) | static_cast<HklKey>(l + hkl_key_limit);
}
constexpr void unpack_hkl(HklKey key, int& h, int& k, int& l) noexcept {
  constexpr HklKey mask = (HklKey{1} << hkl_key_bits) - 1;
  h = static_cast<int>(key >> (2 * hkl_key_bits)) - hkl_key_limit;
  k = static_cast<int>((key >> hkl_key_bits) & mask) - hkl_key_limit;
  l = static_cast<int>(key & mask) - hkl_key_limit;
}

// REFLECTION_LIST. Entry n (numbered from 1) is element n-1 of each column. Every column holds at least
// reflection_list_capacity elements, all columns the same number, and grows when a file has more
// records; spans taken from it stay valid until the next read.
//
// After a read: entries 1..count are the accepted records in file order (no blank lines, no terminating
// 0 0 0 record), each in the model's axes as the project's HKLF card gives it (its index matrix applied, a
// record that the matrix takes between lattice points left out, amplitudes squared); the entries after them hold h = k
// = l = 0, I = 0 and sigma = 0.01. Every stored I is at least 1e-6 (smaller ones, zero and negative ones are stored as
// 0.01) and every stored sigma is positive (its absolute value, 0.01 when that is 1e-6 or less), so I/sigma can be
// formed for every entry.
struct ReflectionList {
  int count = 0;
  float mean_isigma = 0;  // mean of abs(I/sigma) over entries 1..count; 0 when empty

  // Columns 1 to 5.
  std::vector<std::int32_t> h, k, l;
  std::vector<float> intensity, sigma;

  // Columns 6 to 11, the working columns of the Laue merge (the reader leaves them alone): 6 and 7 the
  // intensities and sigmas of the current group of equivalents, 8 the key of the indices as measured, 9 the
  // key of the reduced indices, 10 and 11 the intensities and sigmas carried along by the sort.
  std::vector<float> group_intensity, group_sigma;
  std::vector<HklKey> key_measured, key_reduced;
  std::vector<float> sorted_intensity, sorted_sigma;

  // The file the entries came from, as slot 25 named it, with its modification time and size at the
  // read. Blank when the list is empty or cleared. A list from another file, or from a file changed since,
  // is stale: users test holds_current() (or call load_current_reflection_list) before using it.
  std::string source;
  std::optional<std::chrono::system_clock::time_point> source_time;
  std::uint64_t source_size = 0;
  // The HKLF card the entries were read through.
  HklfSettings hklf;

  // True when count > 0 and the entries were read from `path`, which has the same modification time and
  // size now, through the same HKLF card.
  bool holds_current(std::string_view path, const HklfSettings& card = {}) const;

  // count and mean 0, source forgotten (the columns keep their storage).
  void clear() noexcept;

  // Gives all eleven columns room for at least `entries` (and reflection_list_capacity) entries; the new
  // ones are empty (indices 0, I 0, sigma 0.01). Never shrinks. Throws std::bad_alloc.
  void allocate(std::size_t entries = 0);
  // The entries every column has room for.
  std::size_t room() const noexcept;
};

extern ReflectionList REFLECTION_LIST;

// The settings of the absence test (the "Assign SpaceGroup Control Panel"). The reader sets the cut-off on
// the mean I/sigma(I) from the data it has read; the space-group assignment gives the others their
// starting values at each run and the control panel edits them.
struct AbsenceOptions {
  float cutoff1 = 3.0f;             // "Cutoff-1 on I/sig(I)"
  float cutoff2 = 6.0f;             // "Cutoff-2 on I/sig(I)"
  float cutoff3 = 12.0f;            // "Cutoff-3 on I/sig(I)"
  float mean_isigma_cutoff = 2.0f;  // "Cutoff on <I/sig(I)>"
  float rint_cutoff = 0.15f;        // "Cutoff on R(int)"
  std::int32_t chiral = 0;          // "Chiral crystal ?" (0 or 1)
};

extern AbsenceOptions ABSENCE_OPTIONS;

// What one read of a reflection file came to.
struct ReflectionReadResult {
  enum class Status { read, capped, none_read, cannot_open, other_layout };
  Status status = Status::cannot_open;
  int count = 0;           // entries stored
  long skipped_lines = 0;  // non-blank lines that did not decode as a record
  std::string why;         // other_layout: the reader's words
  OffLattice off_lattice;  // the records the HKLF matrix takes between lattice points, left out
  std::string beyond;      // the first record the HKLF matrix takes past the limiting sphere, in words
};

// The wavelength's reach in the model's cell, by which a reading judges where an HKLF matrix takes the
// records; the cards named as "file, line N".
struct ReachOfWavelength {
  xtalmath::UnitCell cell;
  double wavelength = 0;
  std::string cell_card, hklf_card;
};

// Reads a SHELX reflection file into `list` (format (3I4,2F8.0), columns 29-80 ignored, up to the first
// 0 0 0 record, every record: the columns grow with the file, and only memory that cannot be had stops
// the reading early, as `capped`), each record through the HKLF card `hklf`. Clears columns 1 to 5 first
// and records the source. Shows no message: READREFLECTIONFILE reports.
// With `reach`, a record whose indices the card's matrix takes past the limiting sphere (a matrix of tens) ends
// the reading: nothing is taken, and `beyond` says which record, through which card, as every step says it.
ReflectionReadResult read_reflection_file(const std::string& path, ReflectionList& list, const HklfSettings& hklf = {},
                                          const ReachOfWavelength* reach = nullptr);

// The cut-off on the mean I/sigma(I) that a list with this mean gives: the larger of 2.0 and 0.175 x mean.
float mean_isigma_cutoff_for(float mean_isigma) noexcept;

// Fills REFLECTION_LIST from the file named in slot 25, through the HKLF card of the project's instruction
// file (slot ins), and, when at least one record was read, sets ABSENCE_OPTIONS.mean_isigma_cutoff. Reports
// in message boxes: "Cannot open reflection file", " More than <n> reflections read. Remainder ignored"
// (only when memory for more than the first n ran out), "No reflections read !" (with the reason for a file
// of another layout, an HKLF card that cannot serve, an index matrix that does not fit the data or that takes
// a record past the limiting sphere of the model's cell and wavelength); the
// records that the matrix takes between lattice points are said in the job's window. Always returns
// normally; callers test REFLECTION_LIST.count.
void READREFLECTIONFILE();

// The HKLF card of the project's instruction file (slot ins), as READREFLECTIONFILE reads it.
InstructionHklfReading project_hklf_card();

// True when REFLECTION_LIST holds the current reflection file (slot 25) as it is on disk now, read through
// the project's HKLF card as it stands now.
bool reflection_list_is_current();

// Reads the current reflection file unless REFLECTION_LIST already holds it unchanged; returns count.
int load_current_reflection_list();

// Forgets the list (count 0); the clearing of the module working storage (OVXZEROCOMMON) calls it.
void clear_reflection_list() noexcept;

}  // namespace orvex
