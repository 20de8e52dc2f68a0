// The UNIMERGE reflection files around a merge: EvalCCD's SHELX output turned into one, the probes the
// run makes before starting UNIMERGE (batches, direction cosines), keeping the last run's CIF and
// listing under a new prefix, and joining several files into one with per-file limits and batches.
//
//   UNIMERGE record: h, k, l 3I5; I, sigma 2F10.2 (F10.1 above 1.0E6, whole numbers above 1.0E7 where the
//   concatenation writes them); batch I5; six cosines 6F9.5
//   SHELX record with cosines: 3I4, 2F8.0, I4, 6F8.5, the cosines interleaved u1 w1 u2 w2 u3 w3
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ccdpanel/settings.hpp"
#include "orvex/reflections/hkl_records.hpp"

namespace ccdpanel {

// The fields of a SHELX record; in a UNIMERGE file the cosines run u1 u2 u3 w1 w2 w3.
using UnimergeRecord = orvex::HklRecord;

// Nothing when the line does not read in the UNIMERGE layout (orvex::read_unimerge_record); missing
// cosines read as zero.
std::optional<UnimergeRecord> read_unimerge_record(std::string_view line);

// How wide values are written: F10.2, then F10.1 above 1.0E6; `integers_above_1e7` adds the
// rounded I10 above 1.0E7 that the concatenation uses.
std::string unimerge_record_line(const UnimergeRecord& r, bool with_cosines, bool integers_above_1e7 = false);

// SHELX records with cosines to UNIMERGE records, up to the 0 0 0 end record, read as every reader of the
// suite reads them (orvex::HklRecordReader); records that cannot be used (unreadable, or I or sigma no
// number that fits) are passed over, and `notes` (where given) receives what the reading says of them and
// of blank lines passed over. The count of records written; 0, with nothing written, when either file
// could not be opened, the input holds no record, is of another layout or holds twin components (HKLF 5),
// whose groups UNIMERGE's merge cannot take (`error` then says why, where given).
long convert_shelx_to_unimerge(const std::filesystem::path& shelx, const std::filesystem::path& unimerge,
                               std::vector<std::string>* notes = nullptr, std::string* error = nullptr);

// The largest batch number of the file as the number of scale factors to refine: 0 for a missing
// file, a largest batch of 1, or one above 600.
int scale_factor_count_of(const std::filesystem::path& file);

// Whether the first record with h, k, l not all zero carries a non-zero direction cosine.
bool has_direction_cosines(const std::filesystem::path& file);

// The first free prefix unimerge01 ... unimerge99 (its .cif not in the folder); nothing when all are used.
std::optional<std::string> next_save_prefix(const std::filesystem::path& folder);
// unimerge.cif and unimerge.lst renamed to prefix.cif and prefix.lst; with `keep_existing` a target
// that exists is left alone and its source keeps its name. A missing source is passed over.
void save_unimerge_files(const std::filesystem::path& folder, std::string_view prefix, bool keep_existing);

// One file of the Concatenate utility with its limits (each pair min <= max).
struct ConcatEntry {
  std::string full_name;
  std::string short_name;
  bool ticked = true;
  int batch = 1;
  double stl_min = 0.0, stl_max = 10.0;
  double i_min = -1000000.0, i_max = 1000000.0;
  double i_sigma_min = -20.0, i_sigma_max = 10000.0;
};

inline constexpr int max_concat_entries = 50;

// Appends the file with the current limits unless the list is full, the name blank or already listed.
// Each pair of limits is put in order. True when it was added.
bool add_concat_entry(std::vector<ConcatEntry>& list, std::string_view full_name, const std::array<double, 6>& limits);

// What a concatenation did: whether `output` was written, why not, and what the readings said (records
// left out, blank lines passed over).
struct ConcatResult {
  bool written = false;
  std::string error;
  std::vector<std::string> notes;
};

// Writes the ticked entries' records within their limits to `output`, each with its entry's batch
// number when `batch_per_file`, else its own. Nothing is done without an output name, entries or a
// cell; a file that cannot be opened or is of another layout leaves no output. A record that cannot be
// used is left out and named in the notes.
ConcatResult concatenate(const std::vector<ConcatEntry>& list, const std::filesystem::path& output,
                         const xtalmath::UnitCell& cell, bool batch_per_file);

// sin(theta)/lambda of h, k, l with the reciprocal cell.
double sin_theta_over_lambda(int h, int k, int l, const ReciprocalCell& r);

// filter.ins: the cell, 6F10.4 on one line. False when it could not be written.
bool write_filter_ins(const std::filesystem::path& folder, const xtalmath::UnitCell& cell);

// The reflection files the Data Quality dialog offers, lower case, without folder: *_hkl.unimerge,
// *.hkl except those naming xd.hk, *.raw; at most 100.
std::vector<std::string> data_quality_files(const std::filesystem::path& folder);

struct DataQualityChoice {
  std::string file;
  char variant = 'A';  // the calculation variant's letter
  bool random_subsets = true;
  int laue_class = 1;                          // 1-16
  double high_limit = 100.0, low_limit = 0.1;  // angstrom, in either order
};
inline constexpr std::array<const char*, 16> laue_classes{
    "-1",         "2/m",     "2/m 1 1",   "1 1 2/m",   "mmm", "4/m",   "4/mmm", "-3(rhomb)",
    "-3m(rhomb)", "-3(hex)", "-3m1(hex)", "-31m(hex)", "6/m", "6/mmm", "m-3",   "m-3m"};
std::string rmergea_ins_text(const DataQualityChoice& choice, const xtalmath::UnitCell& cell);

// The first plotf001.plf ... plotf999.plf of the folder.
std::optional<std::string> first_plot_file(const std::filesystem::path& folder);

}  // namespace ccdpanel
