// Levels and colours against the documented ranges, the colour tables' anchors, the overlays against
// the places the frame generator put its spots, and the frame readings at points and boxes.
#include "frameview/display.hpp"

#include "generated_frame.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace frameview {
namespace {

// At scale 800 the linear level is already full at 319, and negative values give 0. At scale 80
// the logarithmic level stays 0 up to 79, starts with 3 at 80 and goes by magnitude, so -216 gives
// the same 254 as 216.
TEST(Levels, LinearAndLogarithmicRanges) {
  struct Case {
    bool log;
    int scale;
    float v;
    int level;
  } cases[] = {
      {false, 800, 319, 255}, {false, 800, 1, 1},    {false, 800, 0, 0},    {false, 800, -50, 0},
      {true, 80, 0, 0},       {true, 80, 79, 0},     {true, 80, 80, 3},     {true, 80, 216, 254},
      {true, 80, 217, 255},   {true, 80, 5000, 255}, {true, 80, -216, 254},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.log ? log_level(c.v, c.scale) : linear_level(c.v, c.scale), c.level) << c.v << " " << c.scale;
}

// The table must agree with the direct formula for all six pairs of scale type and offset. The
// counts run past both ends of the 16-bit range, so values beyond it are covered too.
TEST(Levels, TableMapsEveryCountAsTheFormula) {
  for (bool log : {false, true})
    for (int offset : {0, -40, 300}) {
      DisplayLevels l;
      l.logarithmic = log;
      l.scale_max = log ? 80 : 800;
      l.offset = offset;
      const float addend = 12.5f;
      const LevelTable table(l, ColourMode::WhiteOnBlack, addend);
      for (int count = -70000; count <= 70000; count += 7) {
        // The offset is taken away and the addend put on before the level is found: count 100 with
        // offset -40 gives 152.5.
        const float v = static_cast<float>(count) - static_cast<float>(offset) + addend;
        const int level = log ? log_level(v, l.scale_max) : linear_level(v, l.scale_max);
        ASSERT_EQ(table(count), pack({level, level, level})) << count << " log " << log << " offset " << offset;
      }
    }
}

// Most entries are fixed points of a table. Index 25 of Table1 checks the interpolation: halfway
// between blue 0 at index 0 and 254 at index 50 lies 127.
TEST(Colours, AnchorsOfTheTables) {
  struct Case {
    ColourMode mode;
    int index;
    Rgb colour;
  } cases[] = {
      {ColourMode::Table1, 0, {0, 0, 0}},           {ColourMode::Table1, 50, {0, 0, 254}},
      {ColourMode::Table1, 88, {0, 254, 251}},      {ColourMode::Table1, 210, {254, 0, 0}},
      {ColourMode::Table1, 255, {254, 254, 254}},   {ColourMode::Table1, 25, {0, 0, 127}},
      {ColourMode::Table2, 5, {0, 0, 0}},           {ColourMode::Table2, 104, {254, 10, 0}},
      {ColourMode::Table2, 251, {220, 220, 220}},   {ColourMode::Table3, 1, {4, 43, 232}},
      {ColourMode::Table3, 140, {255, 255, 0}},     {ColourMode::Table3, 240, {255, 0, 0}},
      {ColourMode::Table4, 1, {0, 255, 255}},       {ColourMode::Table4, 220, {0, 0, 255}},
      {ColourMode::Table4, 250, {255, 128, 0}},     {ColourMode::Table4, 0, {0, 0, 0}},
      {ColourMode::WhiteOnBlack, 50, {50, 50, 50}}, {ColourMode::BlackOnWhite, 0, {255, 255, 255}},
  };
  for (const Case& c : cases) EXPECT_EQ(level_colour(c.index, c.mode, 1.0f), c.colour) << c.index;
  // The last argument scales the colours of a table, here 254 to 127, but leaves the grey scale as
  // it is.
  EXPECT_EQ(level_colour(50, ColourMode::Table1, 0.5f), (Rgb{0, 0, 127}));
  EXPECT_EQ(level_colour(50, ColourMode::WhiteOnBlack, 0.5f), (Rgb{50, 50, 50}));
}

// The steps build on each other, since one Viewer carries its settings along: each call sees the
// colour mode, scale type and path left by the lines before it.
TEST(Colours, DefaultScaleFollowsModeAndScale) {
  Viewer v;
  set_default_levels(v);
  EXPECT_EQ(v.levels.scale_max, 105);
  v.flags.colour = ColourMode::WhiteOnBlack;
  set_default_levels(v);
  EXPECT_EQ(v.levels.scale_max, 80);
  v.levels.logarithmic = false;
  set_default_levels(v);
  EXPECT_EQ(v.levels.scale_max, 800);
  v.flags.colour = ColourMode::Table3;
  set_default_levels(v);
  EXPECT_EQ(v.levels.scale_max, 300);
  v.paths.frame = "/cal/sensical.kcd";
  set_default_levels(v);
  EXPECT_EQ(v.levels.scale_max, 8000);
  // With automatic scaling off the call must change nothing. The path is cleared as well, so a
  // recalculation would give the 300 of linear Table3 and not the 8000 that stays.
  v.flags.auto_scaling = false;
  v.paths.frame.clear();
  set_default_levels(v);
  EXPECT_EQ(v.levels.scale_max, 8000);
}

// The bar is 20 pixels wide and 576 high. Elements 0 and 19 are the ends of its top row, and 20 *
// 575 starts the bottom one.
TEST(Colours, BarRunsFromTopLevelToBottom) {
  Viewer v;
  v.flags.colour = ColourMode::WhiteOnBlack;
  std::vector<std::uint32_t> bar(20 * 576);
  map_colour_bar(v, bar.data(), 576);
  EXPECT_EQ(bar[0], pack({255, 255, 255}));
  EXPECT_EQ(bar[19], pack({255, 255, 255}));
  EXPECT_EQ(bar[20 * 575], pack({0, 0, 0}));
  v.flags.colour = ColourMode::BlackOnWhite;
  map_colour_bar(v, bar.data(), 576);
  EXPECT_EQ(bar[0], pack({0, 0, 0}));
}

using Overlay = GeneratedFrame;

TEST_F(Overlay, RingsSitOnTheGeneratedSpots) {
  v_.flags.integration_boxes = true;
  v_.flags.integration_box = false;
  const auto shapes = overlay_shapes(v_);
  // Radii are in pixels of 0.1 mm, so a spot radius of 0.6 mm gives 6.
  const int r = static_cast<int>(std::lround(layout_.spot_radius / 0.1));
  std::size_t s = 0;
  for (const auto& spot : layout_.spots) {
    const int x = static_cast<int>(std::lround(spot.column)), y = static_cast<int>(std::lround(spot.row));
    ASSERT_LT(s, shapes.size());
    EXPECT_EQ(shapes[s].x1, x);
    EXPECT_EQ(shapes[s].y1, y);
    // The order of the tests matters: an overloaded spot is yellow whatever its flag, and so is
    // one with a negative sigma. Only then does flag 0 make it red and any other flag cyan.
    const Rgb expected = spot.overloaded  ? Rgb{255, 255, 0}
                         : spot.sigma < 0 ? Rgb{255, 255, 0}
                         : spot.flag == 0 ? Rgb{255, 0, 0}
                                          : Rgb{0, 255, 255};
    EXPECT_EQ(shapes[s].colour, expected);
    EXPECT_EQ(shapes[s].x2, spot.overloaded ? r + 2 : r);
    // An overloaded spot takes two shapes, the first with a radius 2 larger than the usual ring.
    // The index must skip both to stay in step with the spots.
    s += spot.overloaded ? 2 : 1;
    // The spot's brightest pixel is the frame pixel one to the right of and below the overlay centre.
    if (!spot.overloaded) {
      // A centre of (100, 80) is image(101, 81), counted from 1, but element 80 * 625 + 100 of the
      // counts, counted from 0. The frame as read lies 100 below the generated counts.
      EXPECT_EQ(v_.image(x + 1, y + 1) + 100, counts_[static_cast<std::size_t>(y * 625 + x)]);
    }
  }
  EXPECT_EQ(s, shapes.size());
}

TEST_F(Overlay, BlackOnWhiteBoxesAndSwitches) {
  v_.flags.integration_boxes = true;
  v_.flags.integration_ring = false;
  v_.flags.colour = ColourMode::BlackOnWhite;
  const auto shapes = overlay_shapes(v_);
  ASSERT_EQ(shapes.size(), 7u);  // no box for the overloaded spot
  EXPECT_EQ(shapes[0].kind, Shape::Kind::Rectangle);
  // A box 24 wide around (100, 80) reaches 12 to each side.
  EXPECT_EQ(shapes[0], (Shape{Shape::Kind::Rectangle, 88, 68, 112, 92, {255, 0, 0}}));
  EXPECT_EQ(shapes[2].colour, (Rgb{0, 0, 255}));
  EXPECT_EQ(shapes[5].colour, (Rgb{0, 240, 0}));
  v_.flags.integration_box = false;
  // With ring and box both off nothing is drawn, even though integration_boxes is still on.
  EXPECT_TRUE(overlay_shapes(v_).empty());
}

TEST_F(Overlay, BeamSoughtReflectionAndOverflows) {
  v_.flags.show_beam = true;
  v_.flags.find_hkl = true;
  v_.flags.integration_boxes = true;
  v_.flags.show_overflows = true;
  v_.target = {-3, 1, 2};
  const auto shapes = overlay_shapes(v_);
  // Seeking a reflection switches the integration boxes off in the Viewer itself, so
  // overlay_shapes changes its argument.
  EXPECT_FALSE(v_.flags.integration_boxes);
  // Two circles for the sought reflection, then two lines and a circle for the beam, then two
  // circles for the overflow. The indices below rely on this order.
  ASSERT_EQ(shapes.size(), 2u + 3u + 2u);
  EXPECT_EQ(shapes[0], (Shape{Shape::Kind::Circle, 520, 200, 9, 0, {255, 0, 0}}));
  EXPECT_EQ(shapes[1].x2, 10);
  // The beam from the Denzo file: x beam 28.9 mm along rows, 31.3 mm along columns, detector at theta 0.
  EXPECT_EQ(shapes[4], (Shape{Shape::Kind::Circle, 312, 288, 6, 0, {255, 0, 0}}));
  EXPECT_EQ(shapes[2], (Shape{Shape::Kind::Line, 306, 288, 318, 288, {255, 0, 0}}));
  EXPECT_EQ(shapes[5], (Shape{Shape::Kind::Circle, 580, 520, 8, 0, {255, 255, 0}}));
  EXPECT_EQ(shapes[6].x2, 10);
}

// Positions in grid_value count from 1. Past the last column it gives that column's value, and
// halfway between two pixels their mean.
TEST_F(Overlay, GridAndBrightestPixel) {
  EXPECT_FLOAT_EQ(grid_value(v_, 101, 81), static_cast<float>(v_.image(101, 81)));
  EXPECT_FLOAT_EQ(grid_value(v_, 625.5f, 10), static_cast<float>(v_.image(625, 10)));
  EXPECT_FLOAT_EQ(grid_value(v_, 100.5f, 81), 0.5f * static_cast<float>(v_.image(100, 81) + v_.image(101, 81)));
  int x = 95, y = 75;
  // x and y are both input and output: the search starts around (95, 75) and leaves them on the
  // brightest pixel found.
  EXPECT_EQ(max_pixel(v_, x, y, 15), v_.image(101, 81));
  EXPECT_EQ(x, 101);
  EXPECT_EQ(y, 81);
  // Near the corner the box is cut at the frame's edge.
  v_.image(16, 16) = 60000;
  v_.image(17, 17) = 70000;
  // From (1, 1) a reach of 15 ends at 16, so the brighter pixel at (17, 17) must not be found.
  x = 1, y = 1;
  EXPECT_EQ(max_pixel(v_, x, y, 15), 60000);
}

TEST_F(Overlay, PictureMapsTheCountsThroughTheLevels) {
  v_.flags.colour = ColourMode::WhiteOnBlack;
  v_.levels.logarithmic = false;
  v_.levels.scale_max = 800;
  // With the average dark at 0, the expected level is linear_level of the bare count.
  v_.stats.average_dark = 0;
  std::vector<std::uint32_t> picture(625 * 576);
  v_.image(1, 1) = 319;
  v_.image(2, 1) = 1;
  map_frame(v_, picture.data(), 625);
  EXPECT_EQ(picture[0], pack({255, 255, 255}));
  EXPECT_EQ(picture[1], pack({1, 1, 1}));
  const int level = linear_level(static_cast<float>(v_.image(101, 81)), 800);
  // The picture counts from 0 in rows of 625, so image(101, 81) is found at 80 * 625 + 100.
  EXPECT_EQ(picture[80 * 625 + 100], pack({level, level, level}));
}

}  // namespace
}  // namespace frameview
