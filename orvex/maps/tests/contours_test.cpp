// Contour lines: closed rings round a maximum at the radius the function gives, nothing on a flat
// section, a value on the level counting as high, saddles resolved by the cell centre.
#include "orvex/maps/contours.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "maps_test_support.hpp"
#include "orvex/maps/slant_plane.hpp"

namespace orvex::maps {
namespace {

// 10 exp(-r^2 / 50) on an n x n grid centred at (20, 20): the level c lies at r = sqrt(50 ln(10 / c)).
std::vector<float> gaussian(int n) {
  std::vector<float> g(static_cast<std::size_t>(n) * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      g[static_cast<std::size_t>(i) * n + j] =
          static_cast<float>(10 * std::exp(-((i - 20.0) * (i - 20.0) + (j - 20.0) * (j - 20.0)) / 50));
  return g;
}

TEST(Contours, RingsRoundAGaussianAtItsRadius) {
  const int n = 41;
  const std::vector<float> g = gaussian(n);
  for (double level : {1.0, 5.0, 9.0}) {
    const auto lines = trace_contours(g, n, n, level);
    ASSERT_EQ(lines.size(), 1u) << level;
    EXPECT_TRUE(lines[0].closed);
    EXPECT_EQ(lines[0].points.front(), lines[0].points.back());
    const double radius = std::sqrt(50 * std::log(10 / level));
    for (const auto& p : lines[0].points)
      EXPECT_NEAR(std::hypot(p[0] - 20, p[1] - 20), radius, 0.05 * radius + 0.05) << level;
  }
  EXPECT_TRUE(trace_contours(g, n, n, 11).empty());
}

TEST(Contours, FlatEdgeAndSaddleSections) {
  const std::vector<float> flat(16, 2.0f);
  EXPECT_TRUE(trace_contours(flat, 4, 4, 1.0).empty());
  EXPECT_TRUE(trace_contours(flat, 4, 4, 3.0).empty());
  // The level equals the top row: those points are high, so the line runs between rows 0 and 1 of i.
  const std::vector<float> step{0, 0, 0, 1, 1, 1};  // i = 0: 0 0 0, i = 1: 1 1 1
  const auto lines = trace_contours(step, 2, 3, 1.0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_FALSE(lines[0].closed);
  ASSERT_EQ(lines[0].points.size(), 3u);
  for (const auto& p : lines[0].points) EXPECT_DOUBLE_EQ(p[0], 1.0);

  // Corners (0,0) and (1,1) high, the other two low: a centre of 1.25 joins the high corners
  // (two lines cutting off the low ones), a centre of 0.75 separates them.
  const std::vector<float> saddle_high{2, 0.5f, 0.5f, 2};  // (0,0)=2 (0,1)=0.5 (1,0)=0.5 (1,1)=2
  for (auto [level, cut_off_low] : {std::pair{1.2, true}, std::pair{1.3, false}}) {
    const auto s = trace_contours(saddle_high, 2, 2, level);
    ASSERT_EQ(s.size(), 2u);
    for (const ContourLine& line : s) {
      ASSERT_EQ(line.points.size(), 2u);
      const double mx = (line.points[0][0] + line.points[1][0]) / 2, my = (line.points[0][1] + line.points[1][1]) / 2;
      // A line round a low corner (0,1) or (1,0) has its middle nearer that corner.
      const bool round_low = std::abs(mx - my) > 0.5 - 1e-9 && (mx < 0.5) != (my < 0.5);
      EXPECT_EQ(round_low, cut_off_low) << level << " " << mx << " " << my;
    }
  }
}

TEST(Contours, IntervalAndLevels) {
  EXPECT_DOUBLE_EQ(contour_interval(-0.8, 1.2), 0.1);
  EXPECT_DOUBLE_EQ(contour_interval(-3, 2), 0.15);
  const auto levels = contour_levels(0.5);
  ASSERT_EQ(levels.size(), 98u);
  EXPECT_DOUBLE_EQ(levels.front(), 0.5);
  EXPECT_DOUBLE_EQ(levels[48], 24.5);
  EXPECT_DOUBLE_EQ(levels[49], -0.5);
}

TEST(Contours, SaddleOfXTimesYSplitsIntoFourBranchesAlongTheHyperbola) {
  // x y on a grid centred at (10, 10): the level c lies on the hyperbola x y = c, one branch in each
  // of the first and third quadrants; -c in the other two.
  const int n = 21;
  std::vector<float> g(n * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) g[i * n + j] = static_cast<float>((i - 10.0) * (j - 10.0));
  for (double level : {4.0, -9.0}) {
    const auto lines = trace_contours(g, n, n, level);
    ASSERT_EQ(lines.size(), 2u) << level;
    for (const ContourLine& line : lines) {
      EXPECT_FALSE(line.closed);
      for (const auto& p : line.points)
        // Linear interpolation between grid points strays from the hyperbola by at most a fraction of a step.
        EXPECT_NEAR((p[0] - 10) * (p[1] - 10), level, 0.26 * std::abs(level)) << level;
    }
  }
}

TEST(Contours, AWindowOfTheGridCutsTheRingsAtItsEdges) {
  const int n = 41;
  const std::vector<float> g = gaussian(n);
  // The right half of the grid: the ring of level 1 (radius 10.7) becomes one open arc, inside the window
  // and on the same circle.
  const auto lines = trace_contours(g, n, n, 1.0, 20, 40, 0, 40);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_FALSE(lines[0].closed);
  const double radius = std::sqrt(50 * std::log(10.0));
  for (const auto& p : lines[0].points) {
    EXPECT_GE(p[0], 20.0);
    EXPECT_NEAR(std::hypot(p[0] - 20, p[1] - 20), radius, 0.05 * radius);
  }
  EXPECT_TRUE(trace_contours(g, n, n, 1.0, 20, 20, 0, 40).empty());  // a window of one column
}

// Whether the closed line goes round the point (crossings of a ray along +x).
bool encloses(const ContourLine& line, double x, double y) {
  bool inside = false;
  for (std::size_t k = 0, m = line.points.size() - 1; k < line.points.size(); m = k++) {
    const auto& a = line.points[k];
    const auto& b = line.points[m];
    if ((a[1] > y) != (b[1] > y) && x < (b[0] - a[0]) * (y - a[1]) / (b[1] - a[1]) + a[0]) inside = !inside;
  }
  return inside;
}

TEST(Contours, LinesOfTheFuranoseRingOfSucroseGoRoundEachRingAtom) {
  const auto& ring = maps_test::furanose_ring;
  std::string error;
  const MapFile f = maps_test::furanose_slant_map(error);
  ASSERT_EQ(f.nx, 61) << error;
  const std::span<const float> section(f.values.data(), static_cast<std::size_t>(f.nx) * f.ny);
  // At 4 e/Å^3 each ring atom has a closed line of its own round it, holding no other ring atom.
  auto grid = [&](const MapFileAtom& atom) {
    return std::array<double, 2>{(atom.xyz[0] + 3.0) / f.step[0], (atom.xyz[1] + 3.0) / f.step[1]};
  };
  std::vector<std::array<double, 2>> ring_points;
  for (const MapFileAtom& atom : f.atoms)
    if (std::find(std::begin(ring), std::end(ring), atom.label) != std::end(ring)) ring_points.push_back(grid(atom));
  ASSERT_EQ(ring_points.size(), 5u);
  const auto high = trace_contours(section, f.nx, f.ny, 4.0);
  for (const auto& p : ring_points) {
    int round_it = 0;
    for (const ContourLine& line : high)
      if (line.closed && encloses(line, p[0], p[1])) {
        ++round_it;
        for (const auto& q : ring_points) {
          if (&q != &p) {
            EXPECT_FALSE(encloses(line, q[0], q[1]));
          }
        }
      }
    EXPECT_GE(round_it, 1) << p[0] << " " << p[1];
  }
}

}  // namespace
}  // namespace orvex::maps
