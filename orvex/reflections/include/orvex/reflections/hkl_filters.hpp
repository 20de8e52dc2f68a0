// Rewriting a SHELX reflection file by its records: the direction cosines cut away, or the reflections
// outside chosen limits left out. Both write a new file and never touch their input; the callers put the
// new file in place by renaming it over the old one.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvex/reflections/hkl_records.hpp"
#include "orvex/reflections/twin_groups.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex {

// The closing record that the rewritten files of these tools end with, (3I4,2F8.2,I4).
inline constexpr std::string_view shelx_end_record = "   0   0   0    0.00    0.00   0";

// The columns a record keeps when its direction cosines are cut away: h, k, l, I, sigma and batch.
inline constexpr std::size_t stripped_record_length = 32;

struct StripResult {
  long records = 0;   // reflections written, the end record and what follows it not counted
  std::string error;  // "" on success; else what went wrong, with the file, and nothing written
  // Lines left out (their first 32 columns not a record, or I or sigma no number that fits): the first
  // ten named with file and line, then their count.
  std::vector<std::string> left_out;
};

// Copies `input` to `output` up to its end record with blank lines dropped and every other line cut to
// its first 32 columns, with the input's line ends; what follows the end record is copied byte for byte. A line whose
// first 32 columns do not read as h, k, l, I, sigma and batch is left out and named (so that cutting never makes a
// record out of a line of another layout), and the copy goes on. `output` is written whole or not at all (not at all
// when no reflection could be read); a failure to write it says why, in the system's words.
StripResult strip_direction_cosines(const std::filesystem::path& input, const std::filesystem::path& output);

// Limits of the reflections kept; each side open unless set. sin(theta)/lambda = 1/(2d) from the cell.
struct ReflectionLimits {
  double min_stol = 0.0;
  double max_stol = std::numeric_limits<double>::infinity();
  // I/sigma at least this; a reflection with sigma 0 or less has no ratio and is kept only without the limit.
  std::optional<double> min_i_over_sigma;
  std::array<int, 3> min_index{-9999, -9999, -9999};
  std::array<int, 3> max_index{9999, 9999, 9999};
  int min_batch = std::numeric_limits<int>::min();
  int max_batch = std::numeric_limits<int>::max();
};

struct FilterResult {
  long kept = 0;
  long dropped = 0;
  std::string error;  // "" on success; else with the file, and nothing written
  // Records left out because they cannot be used: the first ten named with file and line, then their count;
  // and the note of blank lines passed over.
  std::vector<std::string> left_out;
  ReflectionLayout layout = ReflectionLayout::shelx;  // of the input
  // The twin groups of an HKLF 5 input, each kept or left out whole as the record that ends it lies (kept
  // and dropped count their records); twin_groups says so once, "" for a file without components.
  TwinGroupCounts groups;
  std::string twin_groups;
  bool written = false;  // `output` holds this run's records
};

// Whether the filter writes a file that would only copy its input or hold no reflection.
enum class FilterWrites : std::uint8_t {
  always,
  // Nothing is written when the limits keep every reflection (the file would be its input again) or none (an
  // end record alone): an earlier file at `output` stays as it was, and the counts say which it was.
  a_selection_only,
};

// Why the limits cannot be taken (a limit that is no number, below 0, or a lower limit above its upper
// one); empty when they can.
std::string limits_fault(const ReflectionLimits& limits);

// Writes the records of `input` that lie inside `limits` to `output` as they stand (cosines and all),
// the twin groups of an HKLF 5 file each whole or not at all, as the record that ends the group lies,
// ended by the end record 0 0 0, with the input's line ends; what follows an end record of the input (the
// notes a program left there) follows it byte for byte. The input is a SHELX file, or a UNIMERGE file
// (layout_of_file), whose records are written as SHELX records. A record that cannot be used is left out
// and named. `output` is written whole or not at all: not for a file of another layout, nor for one with
// no reflection, nor for twin groups that cannot be judged (TwinGroups), nor as `writes` says; limits with a
// limits_fault() write nothing and the error says why.
FilterResult filter_reflection_file(const std::filesystem::path& input, const std::filesystem::path& output,
                                    const xtalmath::UnitCell& cell, const ReflectionLimits& limits,
                                    FilterWrites writes = FilterWrites::always);

// Whether one reflection lies inside the limits.
bool inside_limits(const xtalmath::UnitCell& cell, const ReflectionLimits& limits, int h, int k, int l,
                   double intensity, double sigma, int batch);

// "filter.ins": the six cell parameters as (6F9.4) on one line of 54 characters.
std::string filter_cell_line(const xtalmath::UnitCell& cell);
// The cell of such a line; nullopt when the line does not hold six numbers making a cell.
std::optional<xtalmath::UnitCell> read_filter_cell_line(const std::string& line);

}  // namespace orvex
