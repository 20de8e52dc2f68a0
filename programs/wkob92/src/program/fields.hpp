// Fixed-width fields of the listing lines and files: Iw and Fw.d as Fortran writes them; text from
// outside made printable for the listing.
#pragma once

#include <string>
#include <string_view>

#include "fortio/edit.hpp"
#include "xtalmath/text.hpp"

namespace wkob92 {

inline std::string iw(long long value, int width) {
  std::string s;
  fortio::append(s, fortio::I(width), value);
  return s;
}

inline std::string fw(double value, int width, int decimals) {
  std::string s;
  fortio::append(s, fortio::F(width, decimals), value);
  return s;
}

// Whether the text is well-formed UTF-8 (a title may hold accented letters).
inline bool utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
    i += n;
  }
  return true;
}

// A line echoed in a message: a command file of random bytes must not fill the listing and the closing
// message with control characters or broken characters.
inline std::string printable_text(std::string_view s) {
  std::string out(xtalmath::trim_right(s));
  const bool text = utf8(out);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || (u >= 0x80 && !text)) c = '?';
  }
  return out;
}

}  // namespace wkob92
