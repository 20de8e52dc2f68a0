// Sort and merge of a SHELX reflection file: systematic absences of the model's space group dropped,
// every reflection brought to one representative of its equivalents, the equivalents averaged, the
// discrepant groups and R(merge) listed. The same machinery merges the data of the E statistics.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvex/model/structure_model.hpp"
#include "symkit/group.hpp"

namespace orvex {

// Observations held in memory before a sorted run goes to the scratch file, and the entries of one
// scratch block.
inline constexpr int sort_capacity = 15000;
inline constexpr int sort_block_entries = 47;
// Symmetry operators the merge tables hold.
inline constexpr int sort_max_operators = 24;

// The reflection key (h+128) x 65536 + (k+128) x 256 + (l+128): ordering by key orders by h, k, l.
// Indices must lie in -127 ... 127.
constexpr bool sort_key_fits(int h, int k, int l) noexcept {
  return h >= -127 && h <= 127 && k >= -127 && k <= 127 && l >= -127 && l <= 127;
}
constexpr std::int32_t sort_key(int h, int k, int l) noexcept { return h * 65536 + k * 256 + l + 8421504; }
inline constexpr std::int32_t friedel_key_sum = 16843008;  // key of -h = this - key of h
constexpr void sort_key_indices(std::int32_t key, int& h, int& k, int& l) noexcept {
  h = key / 65536 - 128;
  k = (key % 65536) / 256 - 128;
  l = key % 256 - 128;
}

// SORT_SORT: Shell sort of the first n entries of four parallel arrays into ascending order of key;
// a, b and c move with their keys. Equal keys keep no particular order.
void SORT_SORT(std::span<float> a, std::span<float> b, std::span<std::int32_t> key, std::span<std::int32_t> c, int n);

// SORT_CRDOUT: the text of one row of a symmetry operator (coefficients of x, y, z and translation t)
// written into `line` from column `position` (1-based; the line grows as needed); position is advanced
// to the column after the text. The translation comes first as (I2,'/',I1), then " + " or " - ", the
// magnitude as (F3.1) when it is not 1, and the letter, for each non-zero coefficient.
void SORT_CRDOUT(std::string& line, int& position, double c1, double c2, double c3, double t);

// The symmetry of the merge, built from the model. The space group its operators, lattice points and
// (centrosymmetric) inversion at the origin make answers which reflections are absent; the keys of the
// equivalents come from the operators' rotations held as, per row, up to two signed column numbers
// (+1/-1 x, +2/-2 y, +3/-3 z; 0 unused), which the sort runs through for every record.
struct MergeSymmetry {
  int operator_count = 1;
  std::array<std::array<std::array<int, 2>, 3>, sort_max_operators> columns{};
  bool centrosymmetric = true;
  char lattice_letter = 'P';
  // Empty when the model's operators do not make a space group: then no reflection is absent.
  symkit::Group group;
};

// False (with the reason) when the model has more operators than the tables hold.
bool build_merge_symmetry(const StructureModel& model, MergeSymmetry& symmetry, std::string& error);

// Absence tests and the representative of one reflection: the largest key among its equivalents (and
// their Friedel opposites for a centrosymmetric model). absent is set when the space group says so: a
// lattice absence, or an operation that maps h onto itself with a translation phase not a whole number
// of cycles.
struct Representative {
  std::int32_t key = 0;
  bool absent = false;
};
Representative merge_representative(const MergeSymmetry& symmetry, int h, int k, int l);

// One stored observation: the representative's key, its reading sequence number, F and sigma(F).
struct SortObservation {
  std::int32_t key;
  std::int32_t serial;
  float f;
  float sigma;
};

// Sorts observations with at most `capacity` of them in memory: each full load is sorted and written to
// the scratch file in blocks of one bucket (h + 128) and at most 47 entries; merge() then reads the
// sorted runs back together. Within a group of equal keys the members come in reading order, so the
// result does not depend on how the data were split into runs.
class ObservationSorter {
 public:
  ObservationSorter(std::filesystem::path scratch, int capacity = sort_capacity);
  ~ObservationSorter();
  ObservationSorter(const ObservationSorter&) = delete;
  ObservationSorter& operator=(const ObservationSorter&) = delete;

  // Stores one observation; a full load is sorted and spilled. Throws syskit::SystemError when the
  // scratch file cannot be opened or written.
  void add(std::int32_t key, float f, float sigma);
  // Calls group() for every group of equal keys in ascending key order, then removes the scratch file.
  void merge(const std::function<void(std::span<const SortObservation>)>& group);

  long stored() const noexcept { return stored_total_; }
  bool scratch_used() const noexcept { return !runs_.empty(); }
  // Observations that went to the scratch file, per bucket 1 ... 256.
  const std::array<long, 257>& bucket_counts() const noexcept { return bucket_counts_; }

 private:
  struct Run {
    std::int64_t first_block;
    std::int64_t blocks;
  };
  void spill();
  void merge_loaded(std::span<SortObservation> data,
                    const std::function<void(std::span<const SortObservation>)>& group);

  std::filesystem::path scratch_path_;
  int capacity_;
  std::vector<float> f_, sigma_;
  std::vector<std::int32_t> key_, serial_;
  int count_ = 0;
  long stored_total_ = 0;
  std::int64_t blocks_written_ = 0;
  std::vector<Run> runs_;
  std::array<long, 257> bucket_counts_{};
  std::fstream scratch_;
};

// What one sort and merge came to.
struct SortMergeCounts {
  long read = 0;  // records accepted as reflections
  long absences = 0;
  long left = 0;      // stored for sorting and averaging
  long written = 0;   // merged reflections in the output
  long negative = 0;  // records with I < 0
  long rejected = 0;  // below the OMIT factor at output
  long discrepant = 0;
  long merged_groups = 0;
  long merged_observations = 0;
  double r_merge = 0;
  long blank_lines = 0;               // among the records: skipped
  std::vector<std::string> notices;   // what the reading says of the file (HklReading::notices)
  long unreadable = 0;                // records that are not (3I4,2F8.0,I4) or whose I or sigma fits no record: skipped
  std::vector<std::string> left_out;  // the first ten of those named
  long out_of_range = 0;              // indices outside -127 ... 127: skipped
  long not_written = 0;               // merged reflections too large for the record's columns
  long zero_scale = 0;                // records of a batch whose free variable is 0 (merged with scale 1)
  bool scratch_used = false;
};

struct SortMergeOptions {
  float factor = 3.0f;
  int batch_scales = 0;
  int omit_unobserved = 0;
  int capacity = sort_capacity;
};

// Where the listing goes: the job output window and the listing file "sort.lst".
struct SortListing {
  std::function<void(std::string_view)> window;  // one line per call
  std::ostream* file = nullptr;
};

// SORT_MAIN on named files: reads `input` (SHELX HKLF 4 records up to the first 0 0 0 record), merges
// with the model's symmetry and writes the merged reflections, ended by the 0 0 0 record and what followed
// the input's end record, with the input's line ends, to `output` (atomically), with the scratch file `scratch` for
// large data. When no reflection is left for merging (counts.left 0: nothing usable read, or only absences) the listing
// stops after its header and nothing is written at `output`. Throws syskit::SystemError or fortio::Error when a file
// cannot be opened or written, and TwinGroupError for an HKLF 5 file (twin components, whose groups no merge of
// equivalents can take); nothing is then left at `output`.
SortMergeCounts sort_merge_file(const StructureModel& model, const std::filesystem::path& input,
                                const std::filesystem::path& output, const std::filesystem::path& scratch,
                                const SortMergeOptions& options, const SortListing& listing);

// The Laue class (1 to 14) preselected for a crystal-system word.
int sort_laue_class_for(std::string_view crystal_system);

// SORT_LIST: the listing of the equivalents of `file` in Laue class `laue`, appended to `listing_path`.
void SORT_LIST(int laue, const std::string& file, const std::filesystem::path& listing_path);

// What the "SORT-MERGE Control Panel" answers; a run without the panel takes its defaults.
struct SortMergeChoices {
  SortMergeOptions options;  // OMIT factor, batch scales, unobserved reflections omitted
  int laue = 1;              // Laue class of the listing of equivalents
  bool list_all = false;     // that listing appended to "sort.lst"
  bool prompt = false;       // the merged file named by the user instead of replacing the sorted one
};

// The panel's defaults, with the Laue class preselected for the model's crystal system.
SortMergeChoices sort_merge_defaults();

// Data > HKL EDIT > "Sort and Merge" once its control panel has answered, inside the job bracket: the
// model loaded from the project's instruction file, `sorted_file` merged into the project's .hks with the
// listing to a new job output window and "sort.lst", the listing of equivalents appended when asked
// for. The merged reflections then go, with choices.prompt, under the name that `output_name` makes of
// the proposal "sort.hkl" (GET_OUTPUTFILE; a blank name leaves them in the .hks; without the callback
// the proposal is taken), and otherwise, after the question, in place of the sorted file, whose data as
// read are first copied to the next free numbered backup "backup/<stem>001.<ext>", "...002..." of its
// folder, so that no run ever loses the data of an earlier one (No leaves them in the .hks, Cancel
// deletes it). A file without a reflection to merge gets a message and no listing, .hks or question.
// Returns the flag for OVXENDJOB: 1 when the merge stopped or found nothing to merge, the question got
// another answer than Yes or the sorted file could not be replaced; 0 otherwise.
int sort_merge_job(const std::string& sorted_file, const SortMergeChoices& choices,
                   const std::function<void(std::string&)>& output_name);

}  // namespace orvex
