// Where a contoured section goes on the screen or the page: the frame at the angle between the axes,
// plot points to pixels and back, the grid under a dragged box, the frame stepping and section heights.
#include "orvex/maps/contour_layout.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace orvex::maps {
namespace {

TEST(ContourLayout, RightAngledSectionsFillTheirLimitingDirection) {
  // 4 Å x 8 Å in 700 x 700 pixels (text scale 1): the height limits, 90 % of it (630) for 8 Å and 315
  // for 4 Å, the second axis straight down; margins 10 + (700 - 315) / 2 across and 20 + 35 down.
  const ContourLayout tall(700, 700, false, 4, 8, 90);
  auto c = tall.corners();
  EXPECT_EQ(c[2][1] - c[0][1], 630);
  EXPECT_EQ(c[1][0] - c[0][0], 315);
  EXPECT_EQ(c[2][0], c[0][0]);
  EXPECT_EQ(c[1][1], c[0][1]);
  EXPECT_EQ(c[0][0], 10 + 192);
  EXPECT_EQ(c[0][1], 20 + 35);
  // 10 Å x 5 Å: the width limits (630 for 10 Å, 315 for 5 Å), but centred the map would leave its tick
  // values 45 pixels where they need 70: it moves over and shrinks to keep 10 pixels at the right.
  const ContourLayout wide(700, 700, false, 10, 5, 90);
  c = wide.corners();
  EXPECT_EQ(c[0][0], 70);
  EXPECT_EQ(c[1][0], 690);
  EXPECT_NEAR((c[2][1] - c[0][1]) / static_cast<double>(c[1][0] - c[0][0]), 0.5, 0.005);
  // A square map in an area taller than wide is held by the width.
  const ContourLayout square(500, 700, false, 6, 6, 90);
  c = square.corners();
  EXPECT_LE(c[1][0], 500);
  EXPECT_NEAR(c[2][1] - c[0][1], c[1][0] - c[0][0], 1);
}

TEST(ContourLayout, ObliqueSectionsLeanTheSecondAxisAndFitWhole) {
  for (double angle : {120.0, 60.0}) {
    const ContourLayout layout(800, 600, false, 6, 6, angle);
    const auto c = layout.corners();
    // The second axis leans by cos(angle) of its length: to the left for an obtuse angle.
    const double lean = 6 * std::cos(angle * M_PI / 180), down = 6 * std::sin(angle * M_PI / 180);
    const double per_aa = (c[1][0] - c[0][0]) / 6.0;
    EXPECT_NEAR((c[2][0] - c[0][0]) / per_aa, lean, 0.02) << angle;
    EXPECT_NEAR((c[2][1] - c[0][1]) / per_aa, down, 0.02) << angle;
    for (const auto& corner : c) {
      EXPECT_GE(corner[0], 0) << angle;
      EXPECT_LE(corner[0], 800) << angle;
      EXPECT_GE(corner[1], 0) << angle;
      EXPECT_LE(corner[1], 600) << angle;
    }
    // Back from a pixel to the plot point, to within a pixel.
    const auto p = layout.pixel(2.5, 4.0);
    const auto q = layout.plot_point(p[0], p[1]);
    EXPECT_NEAR(q[0], 2.5, 1.5 / per_aa);
    EXPECT_NEAR(q[1], 4.0, 1.5 / per_aa);
  }
}

TEST(ContourLayout, PrintedPagesCentreTheDrawing) {
  const ContourLayout page(3000, 2000, true, 10, 5, 90);
  const auto c = page.corners();
  EXPECT_NEAR((c[0][0] + c[3][0]) / 2.0, 1500, 1);
  EXPECT_NEAR((c[0][1] + c[3][1]) / 2.0, 1000, 1);
}

TEST(ContourLayout, DraggedBoxesGiveTheGridPointsUnderThem) {
  // 61 x 61 points over 6 Å x 6 Å: a point each 0.1 Å.
  const ContourLayout layout(700, 700, false, 6, 6, 90);
  const auto a = layout.pixel(1.0, 2.0), b = layout.pixel(3.0, 0.5);
  EXPECT_EQ(zoom_window(layout, 61, 61, a[0], a[1], b[0], b[1]), (GridWindow{11, 31, 6, 21}));
  // Beyond the map the box is held to the grid.
  EXPECT_EQ(zoom_window(layout, 61, 61, 0, 0, 699, 699), (GridWindow{1, 61, 1, 61}));
}

TEST(ContourLayout, FramesStayWithinTheSections) {
  FrameCursor f = FrameCursor::start(1);
  EXPECT_EQ(f.next, 1);
  f = FrameCursor::start(5);
  EXPECT_EQ(std::make_pair(f.current, f.next), std::make_pair(1, 2));
  f.go_to(4);  // overlays of three from nz - 1: frames 4, 5 and 5 again
  std::vector<int> drawn;
  for (int k = 0; k < 3; ++k) {
    drawn.push_back(f.current);
    f.advance();
  }
  EXPECT_EQ(drawn, (std::vector<int>{4, 5, 5}));
  f.step = -1;
  f.go_to(1);
  EXPECT_EQ(std::make_pair(f.current, f.next), std::make_pair(1, 1));
}

TEST(ContourLayout, SectionHeightsInAngstromsOrCellFractions) {
  MapFile map;
  map.nx = map.ny = 2;
  map.nz = 5;
  map.step = {0.1f, 0.1f, 0.05f};
  map.origin = {0, 0, 0.25f};
  map.section_axis = 2;  // sections across b
  EXPECT_EQ(section_height_text(map, "Map_Z  ", 2, {10, 20, 30}), "Map_Z     7.000 Å");
  EXPECT_EQ(section_height_text(map, "Map_Z1 ", 2, {0, 0, 0}), "Map_Z1    0.350  ");
  map.kind = MapKind::slant_plane;
  map.origin[2] = -0.5f;
  map.step[2] = 0.25f;
  EXPECT_EQ(section_height_text(map, "Map_Z2 ", 1, {10, 20, 30}), "Map_Z2   -0.250 Å");
}

TEST(ContourLayout, GeometryFromTheMapHeader) {
  MapFile map;
  map.nx = 11;
  map.ny = 21;
  map.step = {0.05f, 0.025f, 0.1f};
  map.cell = {10, 20, 30, 80, 100, 110};
  map.section_axis = 1;  // file x along c, file y along b
  const ContourGeometry g = contour_geometry(map);
  EXPECT_NEAR(g.map_extent[0], 0.5, 1e-6);
  EXPECT_NEAR(g.extent_x, 15, 1e-5);
  EXPECT_NEAR(g.extent_y, 10, 1e-5);
  EXPECT_FLOAT_EQ(g.section_angle, 80);  // alpha, between b and c
  map.kind = MapKind::slant_plane;
  EXPECT_DOUBLE_EQ(contour_geometry(map).section_angle, 90);
}

}  // namespace
}  // namespace orvex::maps
