// Fixed-width fields of the listing lines and files: Iw and Fw.d as Fortran writes them.
#pragma once

#include <string>

#include "fortio/edit.hpp"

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

}  // namespace wkob92
