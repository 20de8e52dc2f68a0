// printf-style formatting of one listing line of the map commands.
#pragma once

#include <cstdio>
#include <string>

namespace wkob92 {

template <class... Args>
std::string map_text(const char* f, Args... args) {
  char buf[512];
  std::snprintf(buf, sizeof buf, f, args...);
  return buf;
}

}  // namespace wkob92
