#include "orvex/reflections/hkl_filters.hpp"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

#include "orvex/reflections/hkl_records.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/error.hpp"

namespace orvex {

namespace {

namespace fs = std::filesystem;

std::string_view without_cr(const std::string& line) {
  std::string_view text(line);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}

std::string open_error(const fs::path& file) { return "Cannot open " + file.string() + ": " + std::strerror(errno); }

}  // namespace

StripResult strip_direction_cosines(const fs::path& input, const fs::path& output) {
  StripResult result;
  std::ifstream in(input, std::ios::binary);
  if (!in) {
    result.error = open_error(input);
    return result;
  }
  const HklReadOptions options{HklFields::batch};
  HklRefusedRecords refused;
  try {
    // Whole or not at all, and a failure says why with the system's words.
    syskit::AtomicWriter out(output);
    bool end_record = false;
    long number = 0;
    for (std::string line; !end_record && std::getline(in, line);) {
      ++number;
      const std::string_view text = without_cr(line);
      if (is_blank_hkl_line(text)) continue;
      const std::string_view kept = text.substr(0, std::min(text.size(), stripped_record_length));
      HklRecord record;
      // Cutting never makes a record out of a line of another layout: such a line is left out and named.
      if (!read_hkl_record(kept, record, options)) {
        refused.add(kept, options, input.filename().string(), number);
        continue;
      }
      end_record = record.is_end();
      out << kept << '\n';
      if (!end_record) ++result.records;
    }
    // The notes a program left after the end record are the file's as much as its records.
    if (end_record) copy_rest_of_stream(in, out);
    if (in.bad()) return StripResult{0, "Cannot read " + input.string(), refused.lines()};
    if (result.records == 0)
      return StripResult{0, "No reflections were read from " + input.filename().string(), refused.lines()};
    if (!end_record) report_missing_end_record(input.filename().string());
    out.commit();
  } catch (const syskit::SystemError& e) {
    return StripResult{0, e.what(), refused.lines()};
  }
  result.left_out = refused.lines();
  return result;
}

bool inside_limits(const xtalmath::UnitCell& cell, const ReflectionLimits& limits, int h, int k, int l,
                   double intensity, double sigma, int batch) {
  const std::array<int, 3> index{h, k, l};
  for (std::size_t i = 0; i < 3; ++i)
    if (index[i] < limits.min_index[i] || index[i] > limits.max_index[i]) return false;
  if (batch < limits.min_batch || batch > limits.max_batch) return false;
  const double stol = 0.5 * std::sqrt(cell.inverse_d2(h, k, l));
  if (stol < limits.min_stol || stol > limits.max_stol) return false;
  if (limits.min_i_over_sigma) {
    if (!(sigma > 0.0)) return false;
    if (intensity / sigma < *limits.min_i_over_sigma) return false;
  }
  return true;
}

std::string limits_fault(const ReflectionLimits& limits) {
  const auto number = [](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return std::string(text);
  };
  if (!std::isfinite(limits.min_stol) || std::isnan(limits.max_stol))
    return "A limit of sin(theta)/lambda is no number: nothing is filtered.";
  if (limits.min_stol < 0 || limits.max_stol < 0)
    return "A limit of sin(theta)/lambda of " + number(std::min(limits.min_stol, limits.max_stol)) +
           " is below 0, where none lies: nothing is filtered.";
  if (limits.min_stol > limits.max_stol)
    return "The lower limit of sin(theta)/lambda, " + number(limits.min_stol) + ", is above the upper one, " +
           number(limits.max_stol) + ": no reflection would be kept, and nothing is filtered.";
  if (limits.min_i_over_sigma && !std::isfinite(*limits.min_i_over_sigma))
    return "The limit of I/sigma is no number: nothing is filtered.";
  for (std::size_t i = 0; i < 3; ++i)
    if (limits.min_index[i] > limits.max_index[i])
      return std::string("The lower limit of ") + "hkl"[i] +
             " is above the upper one: no reflection would be kept, "
             "and nothing is filtered.";
  if (limits.min_batch > limits.max_batch)
    return "The first batch is after the last: no reflection would be kept, and nothing is filtered.";
  return {};
}

FilterResult filter_reflection_file(const fs::path& input, const fs::path& output, const xtalmath::UnitCell& cell,
                                    const ReflectionLimits& limits) {
  FilterResult result;
  if (std::string fault = limits_fault(limits); !fault.empty()) return FilterResult{0, 0, fault, {}};
  std::ifstream in(input, std::ios::binary);
  if (!in) {
    result.error = open_error(input);
    return result;
  }
  const HklReadOptions options{HklFields::batch};
  bool end_record = false;
  HklRefusedRecords refused;
  try {
    syskit::AtomicWriter out(output);
    long number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      const std::string_view text = without_cr(line);
      if (is_blank_hkl_line(text)) continue;
      HklRecord record;
      if (!read_hkl_record(text, record, options)) {
        refused.add(text, options, input.filename().string(), number);
        continue;
      }
      if (record.is_end()) {
        end_record = true;
        break;
      }
      if (inside_limits(cell, limits, record.h, record.k, record.l, record.intensity, record.sigma, record.batch)) {
        out << text << '\n';
        ++result.kept;
      } else {
        ++result.dropped;
      }
    }
    out << shelx_end_record << '\n';
    if (end_record) copy_rest_of_stream(in, out);
    if (in.bad()) return FilterResult{0, 0, "Cannot read " + input.string(), refused.lines()};
    if (result.kept + result.dropped == 0)
      return FilterResult{0, 0, "No reflections were read from " + input.filename().string(), refused.lines()};
    out.commit();
  } catch (const syskit::SystemError& e) {
    return FilterResult{0, 0, e.what(), refused.lines()};
  }
  result.left_out = refused.lines();
  return result;
}

std::string filter_cell_line(const xtalmath::UnitCell& cell) {
  std::string line;
  char field[32];
  for (double value : cell.parameters()) {
    std::snprintf(field, sizeof field, "%9.4f", value);
    line += field;
  }
  return line;
}

std::optional<xtalmath::UnitCell> read_filter_cell_line(const std::string& line) {
  std::array<double, 6> p{};
  // Six fields of nine columns; values that fill their field run into each other, so the columns part
  // them first, and only a line of another layout is split at blanks.
  bool fixed = line.size() >= 54;
  for (std::size_t i = 0; fixed && i < 6; ++i) {
    std::istringstream field(line.substr(9 * i, 9));
    fixed = static_cast<bool>(field >> p[i]) && (field >> std::ws).eof();
  }
  if (!fixed) {
    std::istringstream in(line);
    for (double& value : p)
      if (!(in >> value)) return std::nullopt;
  }
  xtalmath::UnitCell cell(p);
  if (!cell.is_valid()) return std::nullopt;
  return cell;
}

}  // namespace orvex
