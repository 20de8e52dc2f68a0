// Small text helpers of the validation: trimming, case, "contains", and the fixed-width number fields
// of its messages (through fortio, so that a value that does not fit shows as asterisks).
#pragma once

#include "fortio/edit.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace orvex::check_text {

inline std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(first, last - first + 1));
}

inline std::string right_trimmed(std::string_view s) {
  const auto last = s.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string() : std::string(s.substr(0, last + 1));
}

inline std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

inline std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

inline bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// The level of the first band a ratio falls outside of, the bands 1 +- a, 1 +- b, 1 +- c taken in turn
// ("A", "B", "C"); "" inside all three. Inclusive bands count a ratio on the bound as outside.
inline std::string ratio_band(double r, double a, double b, double c, bool inclusive = false) {
  auto outside = [&](double limit) {
    return inclusive ? (r <= 1.0 - limit || r >= 1.0 + limit) : (r < 1.0 - limit || r > 1.0 + limit);
  };
  if (outside(a)) return "A";
  if (outside(b)) return "B";
  if (outside(c)) return "C";
  return {};
}

// Fw.d and Iw as the messages write them.
inline std::string fw(int w, int d, double v) {
  std::string s;
  fortio::append(s, fortio::F(w, d), v);
  return s;
}

inline std::string iw(int w, long v) {
  std::string s;
  fortio::append(s, fortio::I(w), v);
  return s;
}

}  // namespace orvex::check_text
