// Small text helpers of the viewer's readers.
#pragma once

#include "fortio/list_read.hpp"

#include <cmath>
#include <string>
#include <string_view>
#include <type_traits>

namespace frameview::detail {

inline std::string_view columns_from(std::string_view s, std::size_t first_column) {
  return first_column - 1 < s.size() ? s.substr(first_column - 1) : std::string_view{};
}

inline std::string pad(std::string_view s, std::size_t n) {
  std::string r(s.substr(0, std::min(n, s.size())));
  r.resize(n, ' ');
  return r;
}

inline std::string trim_right(std::string_view s) {
  const auto e = s.find_last_not_of(" \t\r\n");
  return e == std::string_view::npos ? std::string{} : std::string(s.substr(0, e + 1));
}

inline std::string left_justify(std::string_view s) {
  const auto b = s.find_first_not_of(" \t");
  return b == std::string_view::npos ? std::string{} : std::string(s.substr(b));
}

// One value read free-format from the text; false (the value unchanged) when none converts. Infinity and
// NaN convert to nothing: no frame, beam or alignment has them.
template <class T>
bool read_free(std::string_view text, T& value) {
  T v = value;
  try {
    if (fortio::read_list(text, v) < 1) return false;
  } catch (const std::exception&) {
    return false;
  }
  if constexpr (std::is_floating_point_v<T>)
    if (!std::isfinite(v)) return false;
  value = v;
  return true;
}

template <class T>
bool read_free2(std::string_view text, T& a, T& b) {
  T x = a, y = b;
  try {
    if (fortio::read_list(text, x, y) < 2) return false;
  } catch (const std::exception&) {
    return false;
  }
  a = x;
  b = y;
  return true;
}

// Nearest whole number, halves away from zero.
inline int nint(double x) { return static_cast<int>(x < 0 ? x - 0.5 : x + 0.5); }

}  // namespace frameview::detail
