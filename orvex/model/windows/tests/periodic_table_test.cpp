// The periodic table of the dispersion window and the element browser: where each element stands,
// how a point is picked, and what the drawing puts on the region.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "dlgkit/dlgkit.hpp"
#include "gui/driver.hpp"
#include "gui/region.hpp"
#include "orvex/model/periodic_table.hpp"
#include "shelx_test_support.hpp"
#include "winkit/drawing.hpp"
#include "winkit/state.hpp"

// Qt last: its keyword macros would clash with names in the headers above.
#include <QImage>

namespace orvex {
namespace {

TEST(PeriodicTable, EveryElementUpToLawrenciumStandsOnce) {
  std::set<int> seen;
  for (int r = 1; r <= periodic_table_rows; ++r)
    for (int k = 1; k <= periodic_table_columns; ++k)
      if (const int z = periodic_table_element(r, k); z != 0) {
        EXPECT_TRUE(seen.insert(z).second) << z << " twice";
      }
  EXPECT_EQ(seen.size(), 103u);
  EXPECT_EQ(*seen.begin(), 1);
  EXPECT_EQ(*seen.rbegin(), 103);

  // Places in the common long form of the table (row, group), with La and Ac in group 3 and the
  // f-block rows below.
  struct Case {
    int row, column, z;
  } cases[] = {
      {1, 1, 1},   {1, 18, 2},    {2, 1, 3},   {2, 2, 4},   {2, 13, 5},  {2, 18, 10}, {3, 1, 11},  {3, 13, 13},
      {3, 17, 17}, {4, 1, 19},    {4, 8, 26},  {4, 18, 36}, {5, 11, 47}, {5, 18, 54}, {6, 1, 55},  {6, 3, 57},
      {6, 4, 72},  {6, 14, 82},   {6, 18, 86}, {7, 1, 87},  {7, 3, 89},  {9, 1, 58},  {9, 14, 71}, {10, 1, 90},
      {10, 3, 92}, {10, 14, 103}, {1, 2, 0},   {1, 17, 0},  {2, 3, 0},   {3, 12, 0},  {7, 4, 0},   {7, 18, 0},
      {8, 1, 0},   {9, 15, 0},    {10, 18, 0}, {0, 1, 0},   {11, 1, 0},  {4, 19, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(periodic_table_element(c.row, c.column), c.z) << c.row << ',' << c.column;
}

TEST(PeriodicTable, ColoursInTheirOrder) {
  std::array<int, 16> colours{};
  SETPERTABLECOLOURS(colours);
  EXPECT_EQ(colours[0], 227 + 120 * 256 + 51 * 65536);
  EXPECT_EQ(colours[7], 35 + 107 * 256 + 140 * 65536);
  EXPECT_EQ(colours[14], 0xFFFFFF);
  EXPECT_EQ(colours[15], 0);
}

TEST(PeriodicTable, PickingByCellEdgesIncludedLastWins) {
  const PeriodicTableLayout l = PeriodicTableLayout::for_width(560);
  EXPECT_EQ(l.cell, 28);
  EXPECT_EQ(l.dx, 8);                                       // 28 / 3.5
  EXPECT_EQ(l.dy, 6);                                       // 28 / 4.6 = 6.09
  EXPECT_EQ(PeriodicTableLayout::for_width(570).cell, 29);  // 28.5 rounds up

  struct Case {
    int x, y, z;
  } cases[] = {
      {28 + 14, 28 + 14, 1},         // centre of H
      {28, 28, 1},                   // its top-left corner
      {56, 42, 0},                   // the edge between H and the empty cell beside it: the later cell
      {8 * 28 + 3, 4 * 28 + 3, 26},  // Fe
      {8 * 28, 4 * 28 + 10, 26},     // the edge shared by Mn and Fe goes to Fe
      {8 * 28 + 10, 5 * 28, 44},     // the edge shared by Fe and Ru goes to Ru
      {19 * 28, 2 * 28 + 5, 10},     // the right edge of the table
      {14 * 28 + 1, 11 * 28, 103},   // the bottom edge
      {27, 40, 0},                   // left of the table
      {40, 11 * 28 + 1, 0},          // below it
      {5 * 28 + 5, 8 * 28 + 5, 0},   // the empty row
  };
  for (const Case& c : cases) EXPECT_EQ(l.element_at(c.x, c.y), c.z) << c.x << ',' << c.y;
  EXPECT_FALSE(l.inside(27, 28));
  EXPECT_TRUE(l.inside(28, 28));
  EXPECT_EQ(PeriodicTableLayout{}.element_at(0, 0), 0);
}

QRgb pixel(const QImage& image, int x, int y) { return image.pixel(x, y) | 0xFF000000u; }

// Near-white pixels (the symbol's anti-aliased strokes; no block colour has all three components
// this high) strictly inside the cell, clear of its two outlines.
int symbol_pixels(const QImage& image, const PeriodicTableLayout& l, int row, int column) {
  int n = 0;
  for (int y = row * l.cell + 2; y < (row + 1) * l.cell - 1; ++y)
    for (int x = column * l.cell + 2; x < (column + 1) * l.cell - 1; ++x)
      n += std::min({qRed(pixel(image, x, y)), qGreen(pixel(image, x, y)), qBlue(pixel(image, x, y))}) >= 190;
  return n;
}

// The region holds the whole table (rows 1 to 10 end at 11 cells) with half a cell below it, on a wide,
// a tall and a small screen alike, and stays within 0.7 of the width and 0.6 of the height.
TEST(PeriodicTable, RegionFitsTheTableOnEveryScreen) {
  struct Case {
    int screen_width, screen_height, cell;
  };
  // cell = min(0.7 w / 20, 0.6 h / 11.5), whole pixels: 1920 x 1080 -> min(67.2, 56.3); 1024 x 1280 ->
  // min(35.8, 66.8); 800 x 600 -> min(28, 31.3).
  for (const Case c : {Case{1920, 1080, 56}, Case{1024, 1280, 35}, Case{800, 600, 28}}) {
    int width = 0, height = 0;
    PeriodicTableLayout::region_size(c.screen_width, c.screen_height, width, height);
    EXPECT_EQ(width, 20 * c.cell) << c.screen_width << " x " << c.screen_height;
    EXPECT_EQ(PeriodicTableLayout::for_width(width).cell, c.cell);
    EXPECT_GE(height, 11 * c.cell + c.cell / 2);
    EXPECT_LE(height, 12 * c.cell);
    EXPECT_LE(width, 0.7 * c.screen_width);
    EXPECT_LE(height, 0.6 * c.screen_height + 1);
  }
}

TEST(PeriodicTable, DrawingShowsEveryElementCell) {
  model_test::load_elements();
  constexpr int handle = 41140;
  constexpr int width = 600, height = 360;
  int region = handle, result = 0, ctl = 0;
  PERIODIC_TABLE_REGION.handle = handle;
  PERIODIC_TABLE_REGION.width = width;
  PERIODIC_TABLE_REGION.height = height;
  const orvex_test::TempFolder dir;
  const std::string png = dir.file("periodic_table.png");
  QImage picture;
  gui::driver().clear();
  gui::driver().grab(png).call([&] { picture = gui::region_image(handle)->copy(); }).press("&Close");
  dlgkit::OVXOPENDIALOGBOXW("Periodic table");
  dlgkit::OVXSTARTINGCALLBACKW(PERTABLE1);
  dlgkit::OVXOPENGRAPHICSWINDOWW(width, height, "black", region);
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXBUTTONW("&Close", 0, 1);
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
  EXPECT_TRUE(gui::driver().take_errors().empty());
  ASSERT_FALSE(picture.isNull());
  EXPECT_TRUE(std::filesystem::exists(png));

  const PeriodicTableLayout& l = PERIODIC_TABLE_REGION.layout;
  ASSERT_EQ(l.cell, 30);
  const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
  EXPECT_EQ(pixel(picture, 2, 2), black);
  EXPECT_EQ(pixel(picture, 30, 30), white);                                // the outline of H
  EXPECT_EQ(pixel(picture, 31, 31), black);                                // the inner outline
  EXPECT_EQ(pixel(picture, 32, 32), qRgb(35, 107, 140));                   // H's block colour
  EXPECT_EQ(pixel(picture, 8 * 30 + 2, 4 * 30 + 2), qRgb(143, 143, 188));  // Fe
  EXPECT_EQ(pixel(picture, 18 * 30 + 2, 30 + 2), qRgb(163, 40, 40));       // He
  EXPECT_EQ(pixel(picture, 5 * 30 + 2, 9 * 30 + 2), qRgb(128, 75, 126));   // Sm
  EXPECT_EQ(pixel(picture, 5 * 30 + 15, 30 + 15), black);                  // the cleared gap of row 1
  EXPECT_EQ(pixel(picture, 5 * 30 + 2, 7 * 30 + 2), black);                // row 7 beyond actinium

  for (int r = 1; r <= periodic_table_rows; ++r)
    for (int k = 1; k <= periodic_table_columns; ++k) {
      const int n = symbol_pixels(picture, l, r, k);
      if (periodic_table_element(r, k) != 0)
        EXPECT_GE(n, 8) << "no symbol in row " << r << " column " << k;
      else
        EXPECT_EQ(n, 0) << "ink in the empty cell of row " << r << " column " << k;
    }
}

}  // namespace
}  // namespace orvex
