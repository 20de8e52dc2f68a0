// Fixed-column numbers of the diffractometer files, read as the diffractometer software wrote them: a
// blank field is 0, a real without a decimal point has the field's implied decimals.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

namespace orvex::profit {

// A count of profile steps, of borders or of intervals worked out from the values of a reflection, as an int
// (truncated, as a conversion does): bounded first, since a damaged reflection (a scan width of 1e-30, a
// sigma of 0.0001) gives any number, none at all (NaN) counting 0, and beyond a million steps every use of
// such a count clamps alike.
inline int steps_of(double v) { return static_cast<int>(std::isnan(v) ? 0.0 : std::clamp(v, -1.0e6, 1.0e6)); }

// A listing line made with printf's format (at most 199 characters).
inline std::string formatted(const char* format, auto... values) {
  char text[200];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// The field of `width` characters from column `column` (1-based); columns past the end are blank.
inline std::string_view field_text(std::string_view line, int column, int width) {
  const std::size_t from = static_cast<std::size_t>(column - 1);
  if (from >= line.size()) return {};
  std::string_view f = line.substr(from, static_cast<std::size_t>(width));
  while (!f.empty() && f.front() == ' ') f.remove_prefix(1);
  while (!f.empty() && f.back() == ' ') f.remove_suffix(1);
  return f;
}

inline bool field_int(std::string_view line, int column, int width, long& value) {
  std::string_view f = field_text(line, column, width);
  value = 0;
  if (f.empty()) return true;
  if (f.front() == '+') f.remove_prefix(1);
  const auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), value);
  return ec == std::errc() && end == f.data() + f.size();
}

inline bool field_real(std::string_view line, int column, int width, int decimals, double& value) {
  std::string_view f = field_text(line, column, width);
  value = 0;
  if (f.empty()) return true;
  if (f.front() == '+') f.remove_prefix(1);
  const auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), value);
  if (ec != std::errc() || end != f.data() + f.size() || !std::isfinite(value)) return false;
  if (decimals > 0 && f.find_first_of(".eEdD") == std::string_view::npos) value /= std::pow(10.0, decimals);
  return true;
}

}  // namespace orvex::profit
