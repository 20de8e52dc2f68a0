// Absorption tables: sphere and cylinder corrections against tabulated A* and direct integration.
#include "xtalmath/absorption.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

using xtalmath::TAB_3L;
using xtalmath::TAB_4L;
using xtalmath::TABCYL;
using xtalmath::TABSPH;

using Fn = void (*)(double, double, double&, double&);

// Published A* (International Tables-style sphere and cylinder tables) at theta = 0, 5, ..., 90 degrees.
struct TabulatedRow {
  const char* table;
  Fn fn;
  double mur;
  std::array<double, 19> astar;
};

const std::vector<TabulatedRow> tabulated = {
    {"sphere",
     TABSPH,
     0.1,
     {1.1609, 1.1609, 1.1609, 1.1607, 1.1606, 1.1603, 1.1600, 1.1597, 1.1593, 1.1589, 1.1586, 1.1582, 1.1579, 1.1575,
      1.1572, 1.1570, 1.1568, 1.1567, 1.1567}},
    {"sphere",
     TABSPH,
     1.1,
     {4.7035, 4.6886, 4.6442, 4.5729, 4.4790, 4.3686, 4.2474, 4.1211, 3.9945, 3.8710, 3.7540, 3.6455, 3.5470, 3.4605,
      3.3870, 3.3276, 3.2838, 3.2566, 3.2474}},
    {"sphere",
     TABSPH,
     5.1,
     {177, 158, 124, 92.7, 71.0, 55.6, 44.8, 37.1, 31.3, 27.0, 23.7, 21.0, 19.0, 17.3, 16.0, 15.0, 14.3, 13.8, 13.7}},
    {"sphere",
     TABSPH,
     10.0,
     {1333, 921, 514, 308, 207, 149, 113, 89.3, 72.6, 60.5, 51.2, 44.2, 39.0, 35.2, 32.3, 30.1, 28.3, 27.2, 26.7}},
    {"cylinder",
     TABCYL,
     0.1,
     {1.1843, 1.1843, 1.1842, 1.1840, 1.1838, 1.1835, 1.1832, 1.1828, 1.1823, 1.1818, 1.1813, 1.1808, 1.1802, 1.1798,
      1.1793, 1.1790, 1.1787, 1.1785, 1.1785}},
    {"cylinder",
     TABCYL,
     1.1,
     {5.9356, 5.9089, 5.8305, 5.7065, 5.5466, 5.3624, 5.1649, 4.9636, 4.7660, 4.5776, 4.4022, 4.2424, 4.0998, 3.9759,
      3.8717, 3.7882, 3.7269, 3.6891, 3.6763}},
    {"cylinder",
     TABCYL,
     5.1,
     {383, 313, 209, 140, 101, 75.5, 59.1, 47.8, 39.7, 33.7, 29.2, 25.8, 23.1, 20.9, 19.2, 18.0, 17.0, 16.4, 16.2}},
    {"cylinder",
     TABCYL,
     10.0,
     {3050, 1600, 743, 417, 272, 191, 143, 111, 89.7, 74.2, 63.0, 54.3, 48.2, 43.0, 39.1, 36.1, 33.9, 32.4, 31.9}},
};

void expect_rel(double got, double want, double rel, const char* what) {
  EXPECT_NEAR(got, want, rel * std::abs(want)) << what;
}

// At the tabulated angles 5 to 90 degrees the result is the tabulated A* itself (5, 85 and 90 degrees
// through the cubic that passes through them), relative to the tabulated A*(0).
TEST(AbsorptionTables, TabulatedRowsAtNodeAngles) {
  for (const TabulatedRow& row : tabulated) {
    for (int k = 1; k < 19; ++k) {
      double arel = 0.0, t = 0.0;
      row.fn(5.0 * k, row.mur, arel, t);
      SCOPED_TRACE(::testing::Message() << row.table << " muR " << row.mur << " theta " << 5 * k);
      expect_rel(t, 1.0 / row.astar[k], 1e-6, "t");
      expect_rel(arel, row.astar[k] / row.astar[0], 1e-6, "arel");
    }
  }
}

TEST(AbsorptionTables, SphereAtFortyFiveDegrees) {
  double arel = 0.0, t = 0.0;
  TABSPH(45.0, 1.1, arel, t);
  EXPECT_NEAR(t, 1.0 / 3.8710, 1e-12);
  EXPECT_NEAR(arel, 3.8710 / 4.7035, 1e-12);
}

// mu R takes the row within 0.05; below 0.1 the sphere takes the first row.
TEST(AbsorptionTables, RowChoice) {
  struct Case {
    Fn fn;
    double mur, row_mur;
  };
  const Case cases[] = {
      {TABSPH, 0.05, 0.1}, {TABSPH, 0.0, 0.1},  {TABSPH, -2.0, 0.1},  {TABSPH, 0.14, 0.1},   {TABSPH, 0.16, 0.2},
      {TABSPH, 1.07, 1.1}, {TABSPH, 1.13, 1.1}, {TABSPH, 5.06, 5.1},  {TABSPH, 10.04, 10.0}, {TABCYL, 0.14, 0.1},
      {TABCYL, 0.16, 0.2}, {TABCYL, 5.14, 5.1}, {TABCYL, 9.97, 10.0},
  };
  for (const Case& c : cases) {
    for (double theta : {0.0, 12.5, 45.0, 77.0}) {
      double arel = 0.0, t = 0.0, arel_row = 0.0, t_row = 0.0;
      c.fn(theta, c.mur, arel, t);
      c.fn(theta, c.row_mur, arel_row, t_row);
      SCOPED_TRACE(::testing::Message() << "muR " << c.mur << " theta " << theta);
      EXPECT_EQ(t, t_row);
      EXPECT_EQ(arel, arel_row);
    }
  }
  double arel = 0.0, t = 0.0;
  TABSPH(30.0, 0.05, arel, t);
  EXPECT_NEAR(t, 1.0 / 1.1600, 1e-12);
  TABSPH(30.0, 0.14, arel, t);
  EXPECT_NEAR(t, 1.0 / 1.1600, 1e-12);
}

TEST(AbsorptionTables, OutsideTheTable) {
  struct Case {
    Fn fn;
    double theta, mur, expected;
  };
  const Case cases[] = {
      {TABSPH, 30.0, 12.0, 1.0},    {TABSPH, 30.0, 10.06, 1.0}, {TABSPH, 30.0, NAN, 1.0},   {TABSPH, NAN, 1.1, 1.0},
      {TABSPH, INFINITY, 1.1, 1.0}, {TABCYL, 30.0, 0.05, -1.0}, {TABCYL, 30.0, 10.5, -1.0}, {TABCYL, 30.0, 10.01, -1.0},
      {TABCYL, 30.0, -1.0, -1.0},   {TABCYL, 30.0, NAN, -1.0},  {TABCYL, NAN, 1.1, -1.0},
  };
  for (const Case& c : cases) {
    double arel = 0.0, t = 0.0;
    c.fn(c.theta, c.mur, arel, t);
    EXPECT_EQ(arel, c.expected) << "theta " << c.theta << " muR " << c.mur;
    EXPECT_EQ(t, c.expected) << "theta " << c.theta << " muR " << c.mur;
  }
}

TEST(AbsorptionTables, SphereFoldsTheAngleBySine) {
  for (double mur : {0.7, 1.1, 6.3}) {
    for (double theta : {30.0, 37.0, 3.0, 88.0}) {
      double arel = 0.0, t = 0.0;
      TABSPH(theta, mur, arel, t);
      for (double other : {-theta, 180.0 - theta}) {
        double arel2 = 0.0, t2 = 0.0;
        TABSPH(other, mur, arel2, t2);
        EXPECT_NEAR(t2, t, 1e-12 * t) << "muR " << mur << " theta " << other;
        EXPECT_NEAR(arel2, arel, 1e-12 * arel) << "muR " << mur << " theta " << other;
      }
    }
  }
}

// At theta = 0 the result is the cubic in sin^2 theta through the nodes 2.5 (mean of 0 and 5 degrees),
// 5, 10 and 15 degrees taken at 0, not the tabulated A*(0). By Lagrange's formula with
// s = sin^2(2.5, 5, 10, 15 deg) = 0.0019030, 0.0075961, 0.0301537, 0.0669873:
//   cylinder muR 10: nodes 2325, 1600, 743, 417       -> 2630.88, arel 2630.88 / 3050 = 0.86258
//   sphere muR 1.1:  nodes 4.69605, 4.6886, 4.6442, 4.5729 -> 4.69804, arel 4.69804 / 4.7035 = 0.99884
//   sphere muR 0.1:  nodes 1.1609, 1.1609, 1.1609, 1.1607 -> 1.1609006, above A*(0): capped, arel 1
TEST(AbsorptionTables, ZeroAngleIsTheLowAngleCubic) {
  double arel = 0.0, t = 0.0;
  TABCYL(0.0, 10.0, arel, t);
  EXPECT_NEAR(arel, 0.86258, 2e-5);
  EXPECT_NEAR(1.0 / t, 2630.88, 0.01);
  TABSPH(0.0, 1.1, arel, t);
  EXPECT_NEAR(arel, 0.99884, 2e-5);
  EXPECT_NEAR(1.0 / t, 4.69804, 2e-5);
  TABSPH(0.0, 0.1, arel, t);
  EXPECT_EQ(arel, 1.0);
  EXPECT_NEAR(t, 1.0 / 1.1609, 1e-12);
}

// A* of the crystal shapes integrated directly over the volume (adaptive Gauss-Kronrod over the cylinder
// cross-section, swept along the incident beam; the sphere as a stack of such discs, Gauss-Legendre over
// the height; relative accuracy 1e-9). On a table row but off the tabulated angles the interpolated value
// agrees to the table's own accuracy: the fifth figure at low mu R, about 1 % higher up. Where A* falls
// steeply with theta (mu R 9.5, theta 17.5) the cubic in sin^2 theta is itself coarse: fed the exact
// integrals at 10, 15, 20 and 25 degrees it gives 226.43 (sphere, -2.2 %) and 299.96 (cylinder, -3.3 %).
TEST(AbsorptionTables, AgreesWithDirectIntegration) {
  struct Case {
    Fn fn;
    double mur, theta, integral, rel;
  };
  const Case cases[] = {
      {TABSPH, 0.5, 12.3, 2.0682719, 2e-4}, {TABSPH, 2.4, 37.4, 11.63955, 1e-2},  {TABSPH, 4.0, 62.5, 13.830461, 1e-2},
      {TABSPH, 7.3, 71.8, 22.745124, 1e-2}, {TABSPH, 9.5, 17.5, 231.44783, 4e-2}, {TABCYL, 0.7, 22.2, 3.0811178, 2e-4},
      {TABCYL, 3.3, 52.7, 16.199763, 1e-2}, {TABCYL, 4.0, 62.5, 16.65557, 1e-2},  {TABCYL, 8.8, 33.3, 102.40722, 1e-2},
      {TABCYL, 9.5, 17.5, 310.10713, 5e-2},
  };
  for (const Case& c : cases) {
    double arel = 0.0, t = 0.0;
    c.fn(c.theta, c.mur, arel, t);
    EXPECT_NEAR(1.0 / t, c.integral, c.rel * c.integral) << "muR " << c.mur << " theta " << c.theta;
  }
}

// A* grows with mu R and falls as theta rises, never the other way at the tabulated angles; in between,
// the cubic in sin^2 theta may overshoot a node slightly (where A* falls steeply, or where rounded values
// are equal), by no more than 0.3 %.
TEST(AbsorptionTables, Monotonic) {
  for (Fn fn : {TABSPH, TABCYL}) {
    for (int k = 1; k <= 18; ++k) {
      double previous = 1.0;
      for (int row = 1; row <= 100; ++row) {
        double arel = 0.0, t = 0.0;
        fn(5.0 * k, 0.1 * row, arel, t);
        EXPECT_GE(1.0 / t, previous) << "theta " << 5 * k << " muR " << 0.1 * row;
        previous = 1.0 / t;
      }
    }
    for (int row = 1; row <= 100; ++row) {
      double previous = INFINITY, previous_node = INFINITY;
      for (double theta = 0.0; theta <= 90.0; theta += 0.5) {
        double arel = 0.0, t = 0.0;
        fn(theta, 0.1 * row, arel, t);
        EXPECT_LE(1.0 / t, previous * 1.003) << "muR " << 0.1 * row << " theta " << theta;
        EXPECT_GT(arel, 0.0);
        previous = 1.0 / t;
        if (theta >= 5.0 && std::fmod(theta, 5.0) == 0.0) {
          EXPECT_LE(1.0 / t, previous_node * (1.0 + 1e-9)) << "muR " << 0.1 * row << " theta " << theta;
          previous_node = 1.0 / t;
        }
      }
    }
  }
}

TEST(AbsorptionTables, QuadraticThroughLogarithms) {
  // ln y = 1 - 2x + 0.5x^2 at x = 1, 2, 4.
  double y1 = std::exp(-0.5), y2 = std::exp(-1.0), y3 = std::exp(1.0);
  double c0 = 0.0, c1 = 0.0, c2 = 0.0;
  TAB_3L(1.0, 2.0, 4.0, y1, y2, y3, c0, c1, c2);
  EXPECT_NEAR(y1, -0.5, 1e-14);
  EXPECT_NEAR(y2, -1.0, 1e-14);
  EXPECT_NEAR(y3, 1.0, 1e-14);
  EXPECT_NEAR(c0, 1.0, 1e-13);
  EXPECT_NEAR(c1, -2.0, 1e-13);
  EXPECT_NEAR(c2, 0.5, 1e-13);
}

TEST(AbsorptionTables, CubicInSineSquared) {
  // y = 2 + 3s - 1.5s^2 + 0.25s^3 with s = sin^2 x; at 30 degrees s = 1/4, y = 2.66015625.
  const auto y = [](double x) {
    const double s = std::sin(x) * std::sin(x);
    return 2.0 + s * (3.0 + s * (-1.5 + 0.25 * s));
  };
  const double d = std::numbers::pi / 180.0;
  EXPECT_NEAR(y(30 * d), 2.66015625, 1e-14);
  struct Case {
    std::array<double, 4> x;
    double tol;
  };
  // The low-angle nodes crowd together in sin^2 (0.0019 to 0.067), so c3 is known less closely there.
  const Case cases[] = {{{10 * d, 30 * d, 50 * d, 90 * d}, 1e-12}, {{2.5 * d, 5 * d, 10 * d, 15 * d}, 1e-7}};
  for (const Case& c : cases) {
    double c0 = 0.0, c1 = 0.0, c2 = 0.0, c3 = 0.0;
    TAB_4L(c.x[0], c.x[1], c.x[2], c.x[3], y(c.x[0]), y(c.x[1]), y(c.x[2]), y(c.x[3]), c0, c1, c2, c3);
    EXPECT_NEAR(c0, 2.0, c.tol);
    EXPECT_NEAR(c1, 3.0, c.tol);
    EXPECT_NEAR(c2, -1.5, c.tol);
    EXPECT_NEAR(c3, 0.25, c.tol);
  }
}

}  // namespace
