// Small text helpers of the sources of the core, its windows and the shell: blanks, case and padding of
// trimmed texts.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace orvex::detail {

inline bool is_blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

inline std::string_view rtrim(std::string_view s) {
  auto end = s.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view{} : s.substr(0, end + 1);
}

inline std::string_view ltrim(std::string_view s) {
  auto begin = s.find_first_not_of(' ');
  return begin == std::string_view::npos ? std::string_view{} : s.substr(begin);
}

inline std::string_view trim(std::string_view s) { return rtrim(ltrim(s)); }

inline std::string lower(std::string_view s) {
  std::string r(s);
  std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return std::tolower(c); });
  return r;
}

inline std::string upper(std::string_view s) {
  std::string r(s);
  std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return std::toupper(c); });
  return r;
}

inline bool ends_with_nocase(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && lower(s.substr(s.size() - tail.size())) == lower(tail);
}

// The part after the last "/" (or "\" of names that came from elsewhere).
inline std::string_view short_name(std::string_view path) {
  auto p = path.find_last_of("/\\");
  return p == std::string_view::npos ? path : path.substr(p + 1);
}

// Cut or blank-padded to exactly n characters.
inline std::string padded(std::string_view s, std::size_t n) {
  std::string r(s.substr(0, std::min(n, s.size())));
  r.resize(n, ' ');
  return r;
}

}  // namespace orvex::detail
