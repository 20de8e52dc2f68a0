// The printf-style listing lines of the invariants command.
#pragma once

#include <cstdio>
#include <string>

namespace wkob92 {

template <typename... Values>
std::string listing_line(const char* fmt, Values... values) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, fmt, values...);
  return buffer;
}

}  // namespace wkob92
