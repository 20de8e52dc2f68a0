// File names compared as the suite's users expect: letters without regard to case, with * and ? wildcards.
#pragma once

#include <string_view>

namespace syskit {

// Case is folded for ASCII letters only; other bytes (UTF-8 names) compare as they are.
bool names_equal_nocase(std::string_view a, std::string_view b) noexcept;

// The order of every listing: without regard to case first, then byte by byte so that the order is total
// ("A.HKL" before "a.hkl" before "b.hkl"). Returns <0, 0 or >0.
int compare_names(std::string_view a, std::string_view b) noexcept;
inline bool name_less(std::string_view a, std::string_view b) noexcept { return compare_names(a, b) < 0; }

// Wildcard match without regard to case: * any run of characters (dots included), ? one character
// (one UTF-8 code point). As the original programs' Windows listings did, a pattern ending in ".*" also
// matches the name without that extension, so "*.*" matches every name and "core.*" matches "core".
// An empty pattern matches every name.
bool wildcard_match(std::string_view pattern, std::string_view name) noexcept;

}  // namespace syskit
