// xtalmath quadrature: Gauss-Legendre rules.
#pragma once

#include <vector>

#include "xtalmath/api.hpp"

namespace xtalmath {

// Gauss-Legendre points and weights of order n on the interval 0 to 1 (weights summing to 1), the
// points ascending.
struct GaussRule {
  std::vector<double> x, w;
};
XTALMATH_API GaussRule gauss_legendre_unit(int n);

}  // namespace xtalmath
