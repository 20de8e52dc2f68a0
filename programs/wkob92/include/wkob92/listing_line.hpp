// printf-style formatting of one line (or field) of the program's listing, which is laid out in the
// fixed columns of its printed formats.
#pragma once

#include <cstdio>
#include <string>

namespace wkob92 {

template <typename... Values>
std::string listing_line(const char* fmt, Values... values) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, fmt, values...);
  return buffer;
}

}  // namespace wkob92
