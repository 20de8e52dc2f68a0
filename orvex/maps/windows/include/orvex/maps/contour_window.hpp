// Maps > "&CONTOUR": the project's current map file shown as contour plots one section at a time, with
// frame stepping, a movie through the sections, overlays, zoom by a box dragged with the mouse, atom
// markers and labels, colours, printing, a picture file and the clipboard.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "orvex/maps/contour_layout.hpp"
#include "orvex/maps/map_file.hpp"

namespace orvex {

// The display switches that outlast one run of CONTOUR.
struct ContourDisplayOptions {
  int grid_lines = 1;
  int draw_frame = 0;
};
extern ContourDisplayOptions CONTOUR_OPTIONS;

// Colour slots of the display, in the order of the Display > Select Colours menu.
namespace contour_colour {
enum : int { Positive = 0, Negative = 1, Background = 2, Text = 3, Markers = 4, Axes = 5 };
}

// One run of CONTOUR: the map, what is shown and how.
struct ContourState {
  maps::MapFile map;
  maps::ContourGeometry geometry;
  maps::FrameCursor frames;         // "Current" and "Next" are bound to its fields
  int nx = 0, ny = 0, nz = 0;       // shown in the window
  double minimum = 0, maximum = 0;  // e/Å^3, shown to 3 decimals
  double interval = 0.1;            // e/Å^3 between levels
  double level = 0.1;               // the interval as shown, to 3 decimals
  int overlay_count = 1, overlayers = 3;
  int show_positive = 1, show_negative = 1;
  int colour_plot = 1, landscape = 1, draw_title = 0;
  int label_atoms = 0;
  std::array<int, 6> colours{};              // RGB values by contour_colour slot
  std::vector<std::string> label_selection;  // atoms to label on a slant plane, at most 10
  int zoomed = 0, movie = 0;
  maps::GridWindow window;    // the grid drawn last (the whole grid or the zoomed part)
  int printing = 0;           // 1 while drawing on the printer
  int width = 0, height = 0;  // the drawing area in pixels (the page while printing)
  std::string status, map_z1, map_z2;
  std::array<double, 3> project_cell_edges{};  // a, b, c of the project's .ins
};

extern ContourState CONTOUR_STATE;

// The handle of the window's drawing region.
inline constexpr int contour_region = 31240;

// The job of the menu item.
void RUN_CONTOR();

// The drawing area for a screen of this size: width screen width x 0.86 ln(screen width) / 7.15 and height
// 0.85 of the screen's, each kept within the room a window has on the screen (room_width, room_height:
// winkit::GETWINDOWROOM) beside the window's side fields and above its status line.
std::array<int, 2> contour_area(int screen_width, int screen_height, int room_width, int room_height);

// Redraws the display from CONTOUR_STATE (the window's callbacks end with it).
int F_PLNXT();

}  // namespace orvex
