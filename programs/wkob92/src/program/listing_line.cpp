/*
 * Formats printf-style arguments into a string of whatever length the text needs, using the first
 * attempt on a stack buffer to measure it.
 */
#include "wkob92/listing_line.hpp"

#include <cstdarg>
#include <cstdio>

namespace wkob92 {

std::string listing_line(const char* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  // The first vsnprintf uses up args, so a second pass needs its own copy.
  std::va_list again;
  va_copy(again, args);
  char buffer[256];
  const int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  std::string line;
  if (n < 0) {
    va_end(again);
    return line;
  }
  if (static_cast<std::size_t>(n) < sizeof buffer) {
    line.assign(buffer, static_cast<std::size_t>(n));
  } else {
    line.resize(static_cast<std::size_t>(n));
    std::vsnprintf(line.data(), line.size() + 1, fmt, again);
  }
  va_end(again);
  return line;
}

}  // namespace wkob92
