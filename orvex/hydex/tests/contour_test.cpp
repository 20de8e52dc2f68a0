// The contour map: a level through a plane of values gives one straight stroke, through a cone one closed
// loop, dashed above the threshold; the map of a site puts its atoms, labels and frame in the square.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "orvex/hydex/contour.hpp"

namespace orvex::hydex {
namespace {

using Grid = std::array<double, CONTOUR_GRID * CONTOUR_GRID>;

Grid grid_of(double (*f)(int, int)) {
  Grid g{};
  for (int j = 1; j <= CONTOUR_GRID; ++j)
    for (int i = 1; i <= CONTOUR_GRID; ++i) g[static_cast<std::size_t>((i - 1) + CONTOUR_GRID * (j - 1))] = f(i, j);
  return g;
}

TEST(HydexContour, APlaneGivesOneStraightLineAndAConeOneClosedLoop) {
  // V = i: the level 10.3 lies between columns 10 and 11, where the corners of the cells stand at
  // 200 i - 399.5 plot units, so at x = 1600.5 + 0.3 * 200.
  const auto strokes = contour_level(grid_of([](int i, int) { return double(i); }), 10.3, false, 3);
  ASSERT_GT(strokes.size(), 10u);
  EXPECT_EQ(std::count_if(strokes.begin(), strokes.end(), [](const Stroke& s) { return !s.draw; }), 1);
  double low = 1e9, high = -1e9;
  for (const Stroke& s : strokes) {
    EXPECT_NEAR(s.x, 1660.5, 0.6);
    EXPECT_EQ(s.colour, 3);
    low = std::min(low, s.y), high = std::max(high, s.y);
  }
  EXPECT_LT(low, 10);
  EXPECT_GT(high, 9700);

  // Exactly on the mid-points and centres of the cells, the line is still drawn once, in one stroke.
  const auto exact = contour_level(grid_of([](int i, int) { return double(i); }), 10.5, false, 3);
  EXPECT_EQ(std::count_if(exact.begin(), exact.end(), [](const Stroke& s) { return !s.draw; }), 1);

  // V = distance from the grid's middle: a circle of radius 10 grid steps, closed on itself.
  const auto ring = contour_level(grid_of([](int i, int j) { return std::hypot(i - 27.0, j - 27.0); }), 10.0, true, 0);
  ASSERT_GT(ring.size(), 20u);
  EXPECT_EQ(ring.front().x, ring.back().x);
  EXPECT_EQ(ring.front().y, ring.back().y);
  for (const Stroke& s : ring) EXPECT_NEAR(std::hypot(s.x - (200 * 27 - 399.5), s.y - (200 * 27 - 399.5)), 2000, 20);
  // Above the threshold every other segment is a move.
  const auto drawn = std::count_if(ring.begin(), ring.end(), [](const Stroke& s) { return s.draw; });
  EXPECT_NEAR(static_cast<double>(drawn), (ring.size() - 1) / 2.0, 1.0);
}

TEST(HydexContour, TheMapOfATerminalSiteShowsItsAtomsInTheSquare) {
  PotentialField field{
      Metric(xtalmath::UnitCell(10, 10, 10, 90, 90, 90)), {}, {{{0.5, 0.5, 0.5}, 1}, {{0.7, 0.5, 0.5}, 2}}};
  potential_of_element(26, field.slots[0]);
  potential_of_element(6, field.slots[1]);
  PlotRequest request;
  request.centre = {0.5, 0.5, 0.5};
  request.site.kind = 1;
  request.site.target = {1.6, 1.6, 1.6};
  request.site.neighbours = {0, 1};
  const std::vector<std::string> labels = {"Fe1", "C1"};
  RunSettings settings;
  const ContourMap map = contour_map(field, labels, request, settings);
  EXPECT_DOUBLE_EQ(map.extent, 6.0);
  // The smallest |energy| of the grid times the factor is 9.1; at the grid point 1.6 A from Fe, on the
  // side away from C1, the restraint is zero and only the carbon 3.6 A away counts.
  const double at_minimum = 44800 * std::exp(-2.04 * 3.6) / std::pow(3.6, 6) - 125 / std::pow(3.6, 6);
  EXPECT_LE(*std::min_element(map.energy.begin(), map.energy.end(),
                              [](double a, double b) { return std::abs(a) < std::abs(b); }) /
                map.factor,
            std::abs(at_minimum) + 1e-9);
  EXPECT_NE(map.factor_text.find("      P.E. multiplied by "), std::string::npos);
  ASSERT_EQ(map.labels.size(), 2u);
  EXPECT_EQ(map.labels[0].text, "Fe1");
  // Fe at the centre of the square, C1 2 A to its right (a third of the half side further on).
  EXPECT_NEAR(map.labels[0].x, 3.0, 0.15);
  EXPECT_NEAR(map.labels[1].x - map.labels[0].x, 2.0 * 1.04, 0.05);
  // The frame is the last stroke set, in its own colour.
  EXPECT_EQ(map.strokes.back().colour, FRAME_COLOUR);
  settings.label_atoms = false;
  request.scale = 5.0;
  const ContourMap wide = contour_map(field, labels, request, settings);
  EXPECT_DOUBLE_EQ(wide.extent, 8.0);
  EXPECT_TRUE(wide.labels.empty());
}

}  // namespace
}  // namespace orvex::hydex
