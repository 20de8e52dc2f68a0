// Listing lines of the data reduction: one formatted write, its records each ended by a newline.
#pragma once

#include <cmath>
#include <string>

#include "fortio/format.hpp"

namespace orvex::solve::reduction_detail {

template <class... Args>
void put(std::string& out, const fortio::Format& format, const Args&... args) {
  if constexpr (sizeof...(Args) == 0)
    fortio::write(out, format, std::span<const fortio::Value>());
  else
    fortio::write(out, format, args...);
  out.push_back('\n');
}

// Distance of x from the nearest integer: the solver's |frac(x + 999.5) - 0.5| without the offset
// that keeps the argument positive.
inline double off_integer(double x) noexcept { return std::fabs(x - std::nearbyint(x)); }

}  // namespace orvex::solve::reduction_detail
