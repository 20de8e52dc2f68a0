// The periodic table shared by the anomalous-dispersion window and the element-properties browser:
// its colours, its drawing into a graphics region and the cell rectangles that the mouse picks use.
#pragma once

#include <array>
#include <optional>
#include <utility>

namespace orvex {

inline constexpr int periodic_table_rows = 10;
inline constexpr int periodic_table_columns = 18;

// The atomic number shown in cell (row 1-10, column 1-18), 0 for an empty cell or one outside the
// grid. Rows 1-7 are the periods (lanthanum and actinium stand in group 3), row 8 is empty, rows 9
// and 10 hold cerium to lutetium and thorium to lawrencium; elements 104-107 are not shown.
int periodic_table_element(int row, int column);

// The window's sixteen colours as RGB values: 1-14 the block colours, 15 lines and symbols
// (white), 16 the background (black).
void SETPERTABLECOLOURS(std::array<int, 16>& colours);

// Where the table is drawn: cell c = nint(width / 20) pixels; cell (r, k) spans x from k c to
// (k + 1) c and y from r c to (r + 1) c, so the table fills x c..19 c and y c..11 c.
struct PeriodicTableLayout {
  int cell = 0;
  int dx = 0, dy = 0;  // symbol offsets from the cell centre: nint(c / 3.5), nint(c / 4.6)

  static PeriodicTableLayout for_width(int width);
  // The region that holds the whole table with half a cell below it, as large as fits into 0.7 of the
  // screen's width and 0.6 of its height: a region sized from the screen alone cut the actinides off on a
  // wide screen and left a black band under the table on a tall one.
  static void region_size(int screen_width, int screen_height, int& width, int& height);

  // Whether (x, y) lies within the table's outer rectangle (edges included).
  bool inside(int x, int y) const;
  // The atomic number of the cell under (x, y): every cell whose rectangle holds the point (edges
  // included) is tested, rows outer and columns inner, and the last match decides; 0 outside the
  // table or on an empty cell.
  int element_at(int x, int y) const;
};

// The region a periodic-table window draws on, set by the window before it is shown.
struct PeriodicTableRegion {
  int handle = 0;
  int width = 0;
  int height = 0;
  PeriodicTableLayout layout;  // of the last drawing
};
extern PeriodicTableRegion PERIODIC_TABLE_REGION;

// Readies PERIODIC_TABLE_REGION for a window about to open on graphics region `handle` of the given
// size, with the layout of a table drawn that wide.
void set_periodic_table_region(int handle, int width, int height);

// In a mouse callback of the table's region: the point (x, y) of a press of the left or right
// button; nothing for any other mouse event.
std::optional<std::pair<int, int>> periodic_table_press();

// Draws the table into the region of PERIODIC_TABLE_REGION and records its layout there: the
// region in the background colour, the coloured blocks, white cell outlines, the unused areas
// cleared, and every element's symbol in bold serif type. Starting callback of both windows;
// returns 2 (the window stays open).
int PERTABLE1();

// The same drawing on the current graphics surface for a region `width` pixels wide.
PeriodicTableLayout draw_periodic_table(int width, int height);

}  // namespace orvex
