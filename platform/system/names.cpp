// File-name comparison and wildcard matching.
#include "syskit/names.hpp"

#include <algorithm>

namespace syskit {

namespace {

// Compares and matches names byte by byte, with ASCII capitals folded to small letters first.
// Equality, order and wildcards share this one folding, so they agree on which letters are the
// same. The bytes are taken as unsigned, which puts UTF-8 bytes after all ASCII ones in the order.
constexpr unsigned char fold(char c) noexcept {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

constexpr bool is_continuation(char c) noexcept { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Greedy match with one step of backtracking to the last star: linear for the usual patterns,
// at worst pattern length times name length.
bool match(std::string_view pattern, std::string_view name) noexcept {
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      ++n;
      while (n < name.size() && is_continuation(name[n])) ++n;
    } else if (p < pattern.size() && fold(pattern[p]) == fold(name[n])) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // The last star takes one more character and the rest is tried again: for "*b" and "abab" it
      // grows from nothing to "aba". Continuation bytes go along, so a following ? starts on a
      // whole character.
      p = star + 1;
      do ++star_n;
      while (star_n < name.size() && is_continuation(name[star_n]));
      n = star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The name is used up, and only stars can stand for nothing: "core*" fits "core", "core?" does
  // not.
  return p == pattern.size();
}

}  // namespace

bool names_equal_nocase(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return fold(x) == fold(y); });
}

int compare_names(std::string_view a, std::string_view b) noexcept {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const unsigned char x = fold(a[i]), y = fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // A name that begins another one comes first: "core" before "core.ins".
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

bool wildcard_match(std::string_view pattern, std::string_view name) noexcept {
  if (pattern.empty()) return true;
  if (match(pattern, name)) return true;
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*")
    return match(pattern.substr(0, pattern.size() - 2), name);
  return false;
}

}  // namespace syskit
