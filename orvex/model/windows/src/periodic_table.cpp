// The periodic table of the dispersion window and the element browser.
#include "orvex/model/periodic_table.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "orvex/model/element_table.hpp"
#include "winkit/drawing.hpp"
#include "winkit/state.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

// Draws the periodic table as a grid of square cells and turns a pixel position back into an
// atomic number. Painting and hit testing both use a PeriodicTableLayout derived from the width
// alone, so a click falls in the cell that was painted there, and both ask periodic_table_element
// what a cell holds. set_periodic_table_region has to store the handle and size before PERTABLE1
// can repaint the region.
PeriodicTableRegion PERIODIC_TABLE_REGION;

namespace {

// std::lround takes halves away from zero, so 212.5 becomes 213.
int nint(double v) { return static_cast<int>(std::lround(v)); }

// Rows and columns are one-based and inclusive; colour is the one-based number of a
// SETPERTABLECOLOURS entry.
struct Block {
  int first_row, last_row, first_column, last_column, colour;
};

// The coloured blocks, in drawing order: alkali metals, alkaline earths, transition metals,
// lanthanides and actinides, the p-block groups 13-17 and the noble gases.
constexpr Block blocks[] = {
    {1, 7, 1, 1, 8},    {2, 7, 2, 2, 1},   {4, 7, 3, 12, 3},  {9, 10, 1, 14, 6}, {2, 6, 13, 13, 9},
    {2, 6, 14, 14, 10}, {2, 6, 15, 15, 4}, {2, 6, 16, 16, 2}, {2, 6, 17, 17, 5}, {1, 6, 18, 18, 7},
};

// The areas without elements, cleared after the outlines are drawn.
constexpr Block unused[] = {
    {1, 1, 2, 17, 16}, {2, 3, 3, 12, 16}, {7, 7, 4, 18, 16}, {8, 8, 1, 18, 16}, {9, 10, 15, 18, 16},
};

}  // namespace

// Rows 1 to 7 are the periods, row 8 is a gap and rows 9 and 10 hold the lanthanides and
// actinides. Returns 0 where there is no element; row 4, column 8 gives 18 + 8 = 26, iron.
int periodic_table_element(int row, int column) {
  if (column < 1 || column > periodic_table_columns) return 0;
  switch (row) {
  case 1: return column == 1 ? 1 : column == 18 ? 2 : 0;
  case 2:
  case 3: {
    const int base = row == 2 ? 2 : 10;  // the element before the period's first
    if (column <= 2) return base + column;
    // The ten empty columns are taken off again: row 2, column 13 gives 2 + 13 - 10 = 5.
    return column >= 13 ? base + column - 10 : 0;
  }
  case 4: return 18 + column;
  case 5: return 36 + column;
  // Column 3 gives 57 and column 4 gives 72, because 58 to 71 stand in row 9.
  case 6: return column <= 3 ? 54 + column : 68 + column;
  case 7: return column <= 3 ? 86 + column : 0;
  case 9: return column <= 14 ? 57 + column : 0;
  case 10: return column <= 14 ? 89 + column : 0;
  default: return 0;
  }
}

void SETPERTABLECOLOURS(std::array<int, 16>& colours) {
  static constexpr int rgb[16][3] = {
      {227, 120, 51}, {209, 145, 117}, {143, 143, 188}, {89, 89, 171},   {33, 140, 107},  {128, 75, 126},
      {163, 40, 40},  {35, 107, 140},  {217, 112, 143}, {110, 110, 110}, {150, 150, 150}, {255, 0, 0},
      {255, 0, 255},  {255, 255, 0},   {255, 255, 255}, {0, 0, 0},
  };
  for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = winkit::RGB(rgb[i][0], rgb[i][1], rgb[i][2]);
}

void PeriodicTableLayout::region_size(int screen_width, int screen_height, int& width, int& height) {
  // Twenty cells are the 18 columns with a margin of one cell on either side. The tighter screen
  // limit wins: 1920 x 1080 allows 67.2 and 56.35, so the cell is 56 and the region 1120 x 644.
  const int cell = std::max(1, static_cast<int>(std::min(0.7 * screen_width / 20.0, 0.6 * screen_height / 11.5)));
  width = 20 * cell;
  height = nint(11.5 * cell);
}

PeriodicTableLayout PeriodicTableLayout::for_width(int width) {
  PeriodicTableLayout l;
  // Undoes region_size: a width of 20 cells gives back the same cell.
  l.cell = nint(width / 20.0);
  l.dx = nint(l.cell / 3.5);
  l.dy = nint(l.cell / 4.6);
  return l;
}

bool PeriodicTableLayout::inside(int x, int y) const {
  // With a cell of 0 every bound would be 0 and the point 0, 0 would count as inside.
  return cell > 0 && x >= cell && x <= (periodic_table_columns + 1) * cell && y >= cell &&
         y <= (periodic_table_rows + 1) * cell;
}

int PeriodicTableLayout::element_at(int x, int y) const {
  if (!inside(x, y)) return 0;
  int z = 0;
  // Neighbouring cells share their edge and the search does not stop at the first match, so on a
  // shared edge the right or lower cell wins, even when it is empty and gives 0.
  for (int r = 1; r <= periodic_table_rows; ++r)
    for (int k = 1; k <= periodic_table_columns; ++k)
      if (x >= k * cell && x <= (k + 1) * cell && y >= r * cell && y <= (r + 1) * cell)
        z = periodic_table_element(r, k);
  return z;
}

PeriodicTableLayout draw_periodic_table(int width, int height) {
  std::array<int, 16> colour{};
  SETPERTABLECOLOURS(colour);
  auto col = [&](int n) { return colour[static_cast<std::size_t>(n - 1)]; };
  const PeriodicTableLayout l = PeriodicTableLayout::for_width(width);
  const int c = l.cell;

  winkit::SELECTFONT("Times New Roman");
  winkit::BOLDFONT(1);
  winkit::FILLRECTANGLE(0, 0, width - 1, height - 1, col(16));

  for (const Block& b : blocks)
    for (int r = b.first_row; r <= b.last_row; ++r)
      for (int k = b.first_column; k <= b.last_column; ++k)
        winkit::FILLRECTANGLE(k * c, r * c, (k + 1) * c, (r + 1) * c, col(b.colour));

  for (int r = 1; r <= periodic_table_rows; ++r)
    for (int k = 1; k <= periodic_table_columns; ++k) {
      winkit::RECTANGLE(k * c, r * c, (k + 1) * c, (r + 1) * c, col(15));
      // The dark line just inside the light one sets the outline off from the block's colour.
      winkit::RECTANGLE(k * c + 1, r * c + 1, (k + 1) * c - 1, (r + 1) * c - 1, col(16));
    }

  // This has to follow the outline loop, which also frames the empty cells. The inset of one pixel
  // spares the outlines of the elements next to them.
  for (const Block& b : unused)
    winkit::FILLRECTANGLE(b.first_column * c + 1, b.first_row * c + 1, (b.last_column + 1) * c - 1,
                          (b.last_row + 1) * c - 1, col(16));

  for (int r = 1; r <= periodic_table_rows; ++r)
    for (int k = 1; k <= periodic_table_columns; ++k) {
      int z = periodic_table_element(r, k);
      if (z == 0) continue;
      std::string symbol = "  ", name;
      ElementProperties props{};
      // A lookup by number: z is given and the blank symbol is filled in.
      PROP_LOOKUP(symbol, z, name, props);
      const int x = nint((k + 0.5) * c), y = nint((r + 0.5) * c);
      winkit::DRAWSTRING(xtalmath::trim_right(symbol), x - l.dx, y + l.dy, col(15));
    }
  winkit::BOLDFONT(0);
  return l;
}

void set_periodic_table_region(int handle, int width, int height) {
  PERIODIC_TABLE_REGION.handle = handle;
  PERIODIC_TABLE_REGION.width = width;
  PERIODIC_TABLE_REGION.height = height;
  // Set here too, so that a hit test has a usable cell before the first paint.
  PERIODIC_TABLE_REGION.layout = PeriodicTableLayout::for_width(width);
}

std::optional<std::pair<int, int>> periodic_table_press() {
  const int flags = winkit::CLEARWININFO("GRAPHICS_MOUSE_FLAGS") & 31;
  // Exactly one of the two lowest bits must be set; 3, both together, gives no position.
  if (flags != 1 && flags != 2) return std::nullopt;
  const int x = winkit::CLEARWININFO("GRAPHICS_MOUSE_X");
  const int y = winkit::CLEARWININFO("GRAPHICS_MOUSE_Y");
  return std::pair{x, y};
}

int PERTABLE1() {
  PeriodicTableRegion& region = PERIODIC_TABLE_REGION;
  // If the region cannot be selected nothing is drawn and the stored layout stays; the return
  // value is 2 either way.
  if (winkit::SELECTGRAPHICSOBJECT(region.handle) == 1) {
    region.layout = draw_periodic_table(region.width, region.height);
    winkit::PERFORMGRAPHICSUPDATE();
  }
  return 2;
}

}  // namespace orvex
