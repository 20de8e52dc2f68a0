// Gauss-Legendre rules by Newton's method on the Legendre polynomial, in double precision.
#include "xtalmath/quadrature.hpp"

#include <cmath>
#include <numbers>

namespace xtalmath {

GaussRule gauss_legendre_unit(int n) {
  GaussRule rule;
  rule.x.resize(static_cast<std::size_t>(n));
  rule.w.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < (n + 1) / 2; ++i) {
    // Newton's iteration on P_n from the Chebyshev estimate of the i-th root.
    double z = std::cos(std::numbers::pi * (i + 0.75) / (n + 0.5)), dp = 1;
    for (int iteration = 0; iteration < 100; ++iteration) {
      double p0 = 1, p1 = z;
      for (int j = 2; j <= n; ++j) {
        const double p2 = ((2.0 * j - 1) * z * p1 - (j - 1.0) * p0) / j;
        p0 = p1;
        p1 = p2;
      }
      dp = n * (z * p1 - p0) / (z * z - 1);
      const double dz = p1 / dp;
      z -= dz;
      if (std::abs(dz) < 1e-15) break;
    }
    const double w = 1.0 / ((1 - z * z) * dp * dp);  // half the weight on -1..1
    // Ascending order on 0..1: the root near -1 comes first.
    rule.x[static_cast<std::size_t>(i)] = 0.5 * (1 - z);
    rule.x[static_cast<std::size_t>(n - 1 - i)] = 0.5 * (1 + z);
    rule.w[static_cast<std::size_t>(i)] = w;
    rule.w[static_cast<std::size_t>(n - 1 - i)] = w;
  }
  return rule;
}

}  // namespace xtalmath
