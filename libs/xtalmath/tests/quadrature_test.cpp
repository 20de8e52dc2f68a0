// Tests of the Gauss-Legendre rules: published points and weights, and exactness up to degree 2n - 1.
#include "xtalmath/quadrature.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace xtalmath {
namespace {

TEST(GaussLegendre, PublishedPointsAndWeights) {
  const GaussRule two = gauss_legendre_unit(2);
  EXPECT_NEAR(two.x[0], 0.21132487, 1e-8);
  EXPECT_NEAR(two.x[1], 1 - 0.21132487, 1e-8);
  EXPECT_NEAR(two.w[0], 0.5, 1e-12);
  // By hand, n = 3: 1/2 and 1/2 -+ sqrt(15)/10 with weights 4/9 and 5/18.
  const GaussRule three = gauss_legendre_unit(3);
  EXPECT_NEAR(three.x[0], 0.5 - std::sqrt(15.0) / 10, 1e-14);
  EXPECT_NEAR(three.x[1], 0.5, 1e-14);
  EXPECT_NEAR(three.w[0], 5.0 / 18, 1e-14);
  EXPECT_NEAR(three.w[1], 4.0 / 9, 1e-14);
  const GaussRule four = gauss_legendre_unit(4);
  EXPECT_NEAR(four.x[0], 0.06943184, 1e-8);
  EXPECT_NEAR(four.x[1], 0.33000949, 2e-8);  // the published table rounds 0.330009478
  EXPECT_NEAR(four.w[0], 0.17392743, 1e-8);
  EXPECT_NEAR(four.w[1], 0.32607257, 1e-8);
  for (int n : {5, 6, 11, 16, 24, 32, 48}) {
    const GaussRule rule = gauss_legendre_unit(n);
    double sum = 0, top = 0;
    for (int i = 0; i < n; ++i) {
      sum += rule.w[i];
      top += rule.w[i] * std::pow(rule.x[i], 2 * n - 1);
      if (i > 0) {
        EXPECT_LT(rule.x[i - 1], rule.x[i]) << n;
      }
    }
    EXPECT_NEAR(sum, 1, 1e-13) << n;
    EXPECT_NEAR(top, 1.0 / (2 * n), 1e-12) << n;  // exact up to degree 2n - 1
  }
}

}  // namespace
}  // namespace xtalmath
