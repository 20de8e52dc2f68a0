// The geometry of the map phases' peak comparisons: the wrapped difference of two fractional
// coordinates, and the bound that rules out a difference by its first component alone.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "../src/map_internal.hpp"

namespace orvex::maps {
namespace {

// By hand where the value is plain, and the floor formula bit for bit everywhere, halves, the signs of
// zero and the sizes where an integer conversion no longer holds the whole part included.
TEST(MapGeometry, WrapIsTheNearestCellDifference) {
  const struct {
    double d, want;
  } plain[] = {{0.25, 0.25}, {0.75, -0.25}, {-0.75, 0.25},  {0.5, -0.5},
               {-0.5, -0.5}, {1.5, -0.5},   {3.125, 0.125}, {-2.875, 0.125}};
  for (const auto& c : plain) EXPECT_EQ(wrap(c.d), c.want) << c.d;
  const double inf = std::numeric_limits<double>::infinity();
  const double values[] = {0.0,
                           -0.0,
                           0.49999999999999994,
                           -0.5000000000000001,
                           1e-300,
                           -1e-300,
                           123456.5,
                           -123456.5,
                           3.9e15,
                           -3.9e15,
                           5e15,
                           -5e15,
                           4503599627370495.5,
                           1e300,
                           -1e300};
  for (const double d : values) {
    const double want = d - std::floor(d + 0.5);
    EXPECT_EQ(std::signbit(wrap(d)), std::signbit(want)) << d;
    EXPECT_EQ(wrap(d), want) << d;
  }
  EXPECT_TRUE(std::isnan(wrap(inf)));
  EXPECT_TRUE(std::isnan(wrap(std::numeric_limits<double>::quiet_NaN())));
}

Metric metric_of(double a, double b, double c, double alpha, double beta, double gamma) {
  SolverHost host;
  SolverState st(std::move(host));
  const double deg = std::numbers::pi / 180.0;
  st.cellsym.metric[0] = static_cast<float>(a * a);
  st.cellsym.metric[1] = static_cast<float>(b * b);
  st.cellsym.metric[2] = static_cast<float>(c * c);
  st.cellsym.metric[3] = static_cast<float>(2 * b * c * std::cos(alpha * deg));
  st.cellsym.metric[4] = static_cast<float>(2 * a * c * std::cos(beta * deg));
  st.cellsym.metric[5] = static_cast<float>(2 * a * b * std::cos(gamma * deg));
  return Metric(st);
}

// The bound is (a little below) the squared spacing of the planes perpendicular to a*: a sin(beta) for
// a monoclinic cell (sucrose's), a for an orthogonal one; no difference comes out shorter than it says.
TEST(MapGeometry, FirstAxisBoundIsThePlaneSpacing) {
  const Metric orthogonal = metric_of(7.0, 8.0, 9.0, 90, 90, 90);
  EXPECT_NEAR(orthogonal.first_axis_bound(), 0.99 * 49.0, 1e-4);
  const Metric sucrose = metric_of(7.716, 8.6638, 10.8118, 90, 102.982, 90);
  const double spacing = 7.716 * std::sin(102.982 * std::numbers::pi / 180.0);
  EXPECT_NEAR(sucrose.first_axis_bound(), 0.99 * spacing * spacing, 1e-3);

  const Metric triclinic = metric_of(6.1, 9.7, 12.3, 71.0, 96.5, 118.0);
  const double bound = triclinic.first_axis_bound();
  ASSERT_GT(bound, 0.0);
  int checked = 0;
  for (double x = -0.5; x <= 0.5; x += 0.05)
    for (double y = -0.5; y <= 0.5; y += 0.01)
      for (double z = -0.5; z <= 0.5; z += 0.01) {
        EXPECT_GE(triclinic.d2(x, y, z), bound * x * x) << x << " " << y << " " << z;
        ++checked;
      }
  EXPECT_GT(checked, 100000);
  // The bound is reached: the plane spacing is the shortest difference with that first component.
  double shortest = 1e30;
  for (double y = -0.5; y <= 0.5; y += 0.001)
    for (double z = -0.5; z <= 0.5; z += 0.001) shortest = std::min(shortest, triclinic.d2(0.3, y, z));
  EXPECT_NEAR(0.99 * shortest, bound * 0.09, 2e-3 * shortest);

  // A cell flat to rounding gives no bound.
  EXPECT_EQ(metric_of(5.0, 5.0, 5.0, 120.0, 120.0, 120.0).first_axis_bound(), 0.0);
}

}  // namespace
}  // namespace orvex::maps
