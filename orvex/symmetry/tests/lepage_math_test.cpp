// LePage tables and Niggli reduction, against the rules that define the tables and textbook cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>
#include <vector>

#include "orvex/symmetry/lepage_math.hpp"
#include "xtalmath/matrix.hpp"

namespace orvex {
namespace {

using xtalmath::el;
using xtalmath::Mat3;

Mat3 rows(std::array<double, 3> r1, std::array<double, 3> r2, std::array<double, 3> r3) {
  Mat3 m{};
  for (int j = 0; j < 3; ++j) {
    el(m, 1, j + 1) = r1[static_cast<std::size_t>(j)];
    el(m, 2, j + 1) = r2[static_cast<std::size_t>(j)];
    el(m, 3, j + 1) = r3[static_cast<std::size_t>(j)];
  }
  return m;
}

Mat3 identity() { return rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}); }

void expect_matrix(const Mat3& m, const Mat3& expected, double tol = 1e-12) {
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_NEAR(el(m, i, j), el(expected, i, j), tol) << "element " << i << "," << j;
}

// The rows, built from their definition: components -2..2, no common divisor, first non-zero
// component positive, at most one component of magnitude 2, in increasing order of u, v, w.
TEST(LepageRowTable, HoldsExactlyTheRowsOfItsDefinitionInOrder) {
  std::vector<LepageRow> expected;
  for (int u = -2; u <= 2; ++u)
    for (int v = -2; v <= 2; ++v)
      for (int w = -2; w <= 2; ++w) {
        const int g = std::gcd(std::gcd(std::abs(u), std::abs(v)), std::abs(w));
        if (g != 1) continue;
        const int first = u != 0 ? u : v != 0 ? v : w;
        if (first <= 0) continue;
        const int twos = (std::abs(u) == 2) + (std::abs(v) == 2) + (std::abs(w) == 2);
        if (twos > 1) continue;
        expected.push_back({u, v, w});
      }
  ASSERT_EQ(expected.size(), 37u);
  for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(LEPAGE_ROW_TABLE[k], expected[k]) << "row " << k + 1;
}

// Two integer matrices describe the same lattice when one is a unimodular integer combination of the
// other: M1 M2^-1 integral with determinant +-1.
bool same_lattice(const Mat3& m1, const Mat3& m2) {
  Mat3 inverse, product;
  double det = 0;
  xtalmath::LIB1_SMI3(m2, inverse, det);
  xtalmath::LIB1_MM(m1, inverse, product);
  for (double x : product)
    if (std::fabs(x - std::round(x)) > 1e-9) return false;
  return std::fabs(std::fabs(xtalmath::DET(product)) - 1) < 1e-9;
}

TEST(LepageMatrixTable, SuperCellsAreTheDistinctSublatticesOfIndex2To4) {
  LepageMatrixTable t;
  fill_lepage_matrix_table(t);
  // The number of sublattices of index n of a 3-dimensional lattice is the sum over d1 d2 d3 = n of
  // d2 d3^2: 7 for n = 2, 13 for n = 3, 35 for n = 4.
  struct Range {
    int first, last;
    double det;
  };
  for (const Range& r : {Range{17, 23, 2}, Range{24, 36, 3}, Range{37, 71, 4}}) {
    for (int i = r.first; i <= r.last; ++i) {
      EXPECT_NEAR(xtalmath::DET(t[static_cast<std::size_t>(i)]), r.det, 1e-9) << "matrix " << i;
      for (int j = r.first; j < i; ++j)
        EXPECT_FALSE(same_lattice(t[static_cast<std::size_t>(i)], t[static_cast<std::size_t>(j)]))
            << "matrices " << j << " and " << i;
    }
  }
  expect_matrix(t[16], identity());
  expect_matrix(t[72], identity());
}

TEST(LepageMatrixTable, SubCellsAreTheTransposedInversesOfTheSuperCells) {
  LepageMatrixTable t;
  fill_lepage_matrix_table(t);
  for (int i = 17; i <= 71; ++i) {
    const Mat3& sub = t[static_cast<std::size_t>(56 + i)];
    Mat3 product;
    Mat3 sub_t;
    xtalmath::LIB1_MT(sub, sub_t);
    xtalmath::LIB1_MM(t[static_cast<std::size_t>(i)], sub_t, product);  // M (M^-T)^T = 1
    expect_matrix(product, identity(), 1e-12);
  }
  // No two of the 56 sub-cell matrices of the determinant-4 set give the same lattice.
  for (int i = 73; i <= 127; ++i)
    for (int j = 73; j < i; ++j) {
      Mat3 a = t[static_cast<std::size_t>(i)], b = t[static_cast<std::size_t>(j)];
      for (double& x : a) x *= 12;  // whole numbers for the comparison
      for (double& x : b) x *= 12;
      EXPECT_FALSE(same_lattice(a, b)) << "matrices " << j << " and " << i;
    }
}

TEST(LepageMatrixTable, CentringMatricesTakeTheCentredCellToAPrimitiveOne) {
  LepageMatrixTable t;
  fill_lepage_matrix_table(t);
  // Volume of the primitive cell over the centred one: P 1, I 1/2, R 1/3, F 1/4, A B C 1/2.
  const double ratio[7] = {1, 0.5, 1.0 / 3, 0.25, 0.5, 0.5, 0.5};
  for (int k = 0; k < 7; ++k)
    EXPECT_NEAR(xtalmath::DET(t[static_cast<std::size_t>(9 + k)]), ratio[k], 1e-12) << "matrix " << 9 + k;
  // Each step matrix of the reduction keeps the hand.
  EXPECT_EQ(xtalmath::DET(t[1]), 1);
  EXPECT_EQ(xtalmath::DET(t[2]), 1);
  EXPECT_EQ(xtalmath::DET(t[8]), 1);
}

struct Reduced {
  Mat3 g{};
  Mat3 transform = identity();
  bool ok = false;
};

Reduced reduce(std::array<double, 6> cell) {
  Reduced r;
  LepageMatrixTable t;
  fill_lepage_matrix_table(t);
  LEPAGE_METRIC(cell, r.g);
  r.ok = LEPAGE_REDUC(1, r.g, t, r.transform);
  return r;
}

TEST(LepageReduction, AnOrthorhombicCellOnlyTakesItsSignStep) {
  const Reduced r = reduce({5, 6, 7, 90, 90, 90});
  ASSERT_TRUE(r.ok);
  expect_matrix(r.transform, rows({1, 0, 0}, {0, -1, 0}, {0, 0, -1}));
  expect_matrix(r.g, rows({25, 0, 0}, {0, 36, 0}, {0, 0, 49}));
}

TEST(LepageReduction, ThePrimitiveCellOfAFaceCentredCubeIsAlreadyReduced) {
  const Reduced r = reduce({5, 5, 5, 60, 60, 60});
  ASSERT_TRUE(r.ok);
  expect_matrix(r.transform, identity());
  expect_matrix(r.g, rows({25, 12.5, 12.5}, {12.5, 25, 12.5}, {12.5, 12.5, 25}));
}

// A body-centred cube of edge 4 on its conventional axes, taken to a primitive basis by the I matrix:
// the reduced cell is the textbook rhombohedron of edge 4 sqrt(3)/2 and angle arccos(-1/3) = 109.47.
TEST(LepageReduction, ABodyCentredCubeReducesToItsObtuseRhombohedron) {
  LepageMatrixTable t;
  fill_lepage_matrix_table(t);
  Mat3 g, transform = t[10];
  LEPAGE_METRIC(std::array<double, 6>{4, 4, 4, 90, 90, 90}, g);
  LEPAGE_TRMETR(g, transform);
  ASSERT_TRUE(LEPAGE_REDUC(1, g, t, transform));
  std::array<double, 6> cell{};
  LEPAGE_NEWCON(g, cell);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(cell[static_cast<std::size_t>(k)], 2 * std::sqrt(3.0), 1e-4);
  for (int k = 3; k < 6; ++k) EXPECT_NEAR(cell[static_cast<std::size_t>(k)], std::acos(-1.0 / 3) * 180 / M_PI, 1e-3);
  EXPECT_NEAR(std::fabs(xtalmath::DET(transform)), 0.5, 1e-12);  // still half the cubic cell
}

// Conditions a Niggli-reduced form satisfies, and the invariants of any reduction.
TEST(LepageReduction, ASkewCellEndsAsANiggliFormWithItsVolumeAndHand) {
  const std::array<double, 6> cells[] = {{3.0, 5.196, 2.0, 103.55, 109.28, 134.53},
                                         {4.0, 11.0, 9.0, 70.0, 110.0, 60.0},
                                         {7.5, 3.1, 12.2, 97.0, 31.0, 85.0},
                                         {0.5, 150.0, 20.0, 90.0, 90.0, 89.8}};
  for (const auto& cell : cells) {
    Mat3 g0;
    LEPAGE_METRIC(cell, g0);
    const Reduced r = reduce(cell);
    ASSERT_TRUE(r.ok);
    for (double x : r.transform) EXPECT_EQ(x, std::round(x));
    EXPECT_EQ(xtalmath::DET(r.transform), 1);
    Mat3 check = g0;
    LEPAGE_TRMETR(check, r.transform);
    // The reduction works on the metric rounded to 0.0005; the steps carry that rounding along.
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) {
        double bound = 0;
        for (int k = 1; k <= 3; ++k)
          for (int l = 1; l <= 3; ++l) bound += 0.0005 * std::fabs(el(r.transform, i, k) * el(r.transform, j, l));
        EXPECT_NEAR(el(check, i, j), el(r.g, i, j), bound + 1e-9) << cell[0];
      }
    const double A = el(r.g, 1, 1), B = el(r.g, 2, 2), C = el(r.g, 3, 3);
    const double xi = 2 * el(r.g, 2, 3), eta = 2 * el(r.g, 1, 3), zeta = 2 * el(r.g, 1, 2);
    EXPECT_LE(A, B);
    EXPECT_LE(B, C);
    EXPECT_LE(std::fabs(xi), B + 1e-9);
    EXPECT_LE(std::fabs(eta), A + 1e-9);
    EXPECT_LE(std::fabs(zeta), A + 1e-9);
    const bool all_positive = xi > 0 && eta > 0 && zeta > 0;
    const bool none_positive = xi <= 0 && eta <= 0 && zeta <= 0;
    EXPECT_TRUE(all_positive || none_positive);
    EXPECT_GE(A + B + xi + eta + zeta, -1e-9);
  }
}

TEST(LepageReduction, TheMetricIsHeldInWholeThousandths) {
  const Reduced r = reduce({std::sqrt(12.34567), 5, 6, 90, 90, 90});
  ASSERT_TRUE(r.ok);
  EXPECT_DOUBLE_EQ(el(r.g, 1, 1), 12.346);
}

TEST(LepageReduction, RefusesAMetricThatIsNotPositiveDefinite) {
  for (const auto& cell :
       {std::array<double, 6>{5, 5, 5, 10, 10, 100},                                                // imaginary volume
        std::array<double, 6>{5, 5, 5, 0, 0, 0}, std::array<double, 6>{0.01, 5, 5, 90, 90, 90}}) {  // rounds to A = 0
    const Reduced r = reduce(cell);
    EXPECT_FALSE(r.ok) << cell[0] << " " << cell[3];
    expect_matrix(r.transform, identity());
  }
}

TEST(LepageHelpers, CellVolumeOrthogonalisationAndInverse) {
  std::array<double, 10> cell{5, 6, 7, 90, 90, 90};
  bool imaginary = true;
  EXPECT_NEAR(LEPAGE_VOL(cell, imaginary), 210, 1e-6);
  EXPECT_FALSE(imaginary);
  Mat3 b;
  LEPAGE_ORTHOG(cell, b);
  expect_matrix(b, rows({5, 0, 0}, {0, 6, 0}, {0, 0, 7}), 1e-6);
  EXPECT_NEAR(cell[6], 210, 1e-6);
  EXPECT_NEAR(cell[7], 5, 1e-6);  // spacing of (100)
  EXPECT_NEAR(cell[9], 7, 1e-6);
  EXPECT_EQ(LEPAGE_VOL(std::array<double, 6>{5, 5, 5, 10, 10, 100}, imaginary), 0);
  EXPECT_TRUE(imaginary);
  Mat3 inverse;
  double det = 0;
  LEPAGE_SMINV(rows({0, 1, 0}, {1, 0, 0}, {0, 0, -1}), inverse, det);
  EXPECT_EQ(det, 1);
  expect_matrix(inverse, rows({0, 1, 0}, {1, 0, 0}, {0, 0, -1}));
}

}  // namespace
}  // namespace orvex
