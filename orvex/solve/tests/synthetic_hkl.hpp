// Intensities calculated in a test as an HKLF 4 reflection file: scaled to 90,000 at the strongest,
// sigma 2 % + 0.5, ended by the zero record.
#pragma once

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace orvex::core_test {

// Records (h, k, l, F^2).
inline std::string hklf4_text(const std::vector<std::array<double, 4>>& refl) {
  double top = 0;
  for (const auto& r : refl) top = std::max(top, r[3]);
  std::string out;
  char line[64];
  for (const auto& r : refl) {
    const double i = r[3] * 90000.0 / top;
    std::snprintf(line, sizeof line, "%4d%4d%4d%8.2f%8.2f\n", int(r[0]), int(r[1]), int(r[2]), i, 0.02 * i + 0.5);
    out += line;
  }
  return out + "   0   0   0    0.00    0.00\n";
}

}  // namespace orvex::core_test
