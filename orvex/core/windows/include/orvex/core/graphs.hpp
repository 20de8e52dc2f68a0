// The 2-D graph layer: pixel plots in a module's own graphics region, the standard graph window that
// modules draw into through plotkit, and the colour services shared by both.
#pragma once

#include "gui/value.hpp"

#include <array>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace orvex {

// 16 RGB colour values (winkit RGB form), entries 1 to 16.
class ColourPalette {
 public:
  static constexpr int count = 16;
  int& operator[](int entry) { return entries_.at(checked(entry)); }
  int operator[](int entry) const { return entries_.at(checked(entry)); }

 private:
  static std::size_t checked(int entry) {
    if (entry < 1 || entry > count) throw std::out_of_range("palette entry " + std::to_string(entry));
    return static_cast<std::size_t>(entry - 1);
  }
  std::array<int, count> entries_{};
};

// The fixed palette (SETRGBCOLOURPALETTE's table), filled when the program starts and read by modules
// that colour their own drawings.
extern ColourPalette COLOUR_PALETTE;

// Graph colour elements of PLOT_STATE.
namespace graph_colour {
enum : int { DataPoints = 1, Curve = 2, Background = 3, Axes = 4, AxisText = 5, Title = 6 };
}

struct PlotState {
  // Data limits of the current pixel plot (SETPLOTLIMITS).
  double x_minimum = 0.0, x_maximum = 0.0, y_minimum = 0.0, y_maximum = 0.0;
  // The six graph colours as RGB values, element 1 to 6 (graph_colour).
  std::array<int, 6> colours{};
  int& colour(int element) { return colours.at(checked(element)); }
  int colour(int element) const { return colours.at(checked(element)); }

 private:
  static std::size_t checked(int element) {
    if (element < 1 || element > 6) throw std::out_of_range("graph colour " + std::to_string(element));
    return static_cast<std::size_t>(element - 1);
  }
};

extern PlotState PLOT_STATE;

// Filled by a module before it opens the graph window; shared by its redraw and print callbacks and the
// window's own callbacks. Texts are held trimmed; they are cut to their widths (80, PostScript file
// 120) where they are set by the layer.
struct GraphWindowRequest {
  std::string status;  // the window's status line
  std::string title;
  std::string x_label;
  std::string y_label;
  std::string note;
  std::string postscript_file;    // full path of the PostScript file the next redraw writes; "" = screen
  std::string colour_flag = "n";  // "y" colour PostScript, "n" monochrome
  int width = 0, height = 0;      // the graphics region in pixels (the printer page while printing)
  int printing = 0;               // 1 while the print callback renders for the printer
};

extern GraphWindowRequest GRAPH_WINDOW_REQUEST;

// The status text the graph window shows between actions.
inline constexpr std::string_view graph_start_text = "Press <ENTER> to view next graph, <ESC> to exit";

// ---- pixel plots in a module's region (the current winkit surface) ----

// At most this many points per WINPLOT.
inline constexpr int winplot_max_points = 5000;

// Sets the four limits of PLOT_STATE from the first n points, each range widened about its centre by
// widen[0] (x) and widen[1] (y).
void SETPLOTLIMITS(std::span<const double> x, std::span<const double> y, int n, std::span<const double, 2> widen);
// Widens the limits of PLOT_STATE so that each of the ten tick intervals of the axes is a round step
// (1, 1.2, 1.5, 2, 2.5, 3, 4, 5, 6 or 8 times a power of ten) and the lower limit a multiple of it: tick
// labels such as 0.06, 0.12 ... instead of 0.122, -0.141. A range of zero width stays as it is.
void round_plot_limits();
std::pair<double, double> round_axis_limits(double lo, double hi);
// The dotted grid and frame of the plot area of a width x height region.
void GRAPHICSGRID(int width, int height);
// Clips the first n points into the limits (written back into x and y), maps them to pixels and draws
// them (PLOTGRAPH), then the axes and texts (AXESXY). texts: title, x-axis label, y-axis label; all
// three blank overlays a further curve. style 1 line, 2 markers, 3 bars, other line and markers.
// n above winplot_max_points (or the arrays' length) is cut to it.
void WINPLOT(std::span<double> x, std::span<double> y, int n, const std::array<std::string, 3>& texts, int width,
             int height, int style, int integer_labels, int marker);
void PLOTGRAPH(std::span<const int> px, std::span<const int> py, int n, int point_colour, int curve_colour, int style,
               int width, int height, int marker);
void AXESXY(int width, int height, int margin, const std::array<std::string, 3>& texts, int integer_labels);
// A tick label: the value right-justified in 10 characters (an integer with the flag set or from
// 10000 up, else fixed-point with 0 to 4 decimals by magnitude; below 1.0E-20 "0.0"). The second form
// writes it into the first 10 characters of `label` (which grows to 10 when shorter).
std::string TRANSCRIBE(double value, int integer_flag);
void TRANSCRIBE(double value, std::string& label, int integer_flag);
// The ten tick labels of an axis from lo to hi (lo + j (hi - lo) / 10, j = 0 to 9), trimmed and all with
// one number of decimals: the fewest that write every tick exactly (0.00, 0.03 ... 0.27), or one more than
// the step's first digit needs when none do. Integers with the flag set or from 10000 up, as TRANSCRIBE
// writes them; a tick within a millionth of a step of zero is 0, never -0.00.
std::array<std::string, 10> axis_tick_labels(double lo, double hi, int integer_flag);
// One marker of type 1 star, 2 square, 3 filled circle, 4 circle, 5 point (types above 5 step down by
// 5; below 1 nothing), sized for the region width.
void DRAWMARKER(int x, int y, int width, int type, int colour);

// ---- the standard graph window ----

// The region size for the screen: width near(0.7 screen width), height near(0.7 width); the window
// near(1.02) times each.
struct GraphWindowSize {
  int region_width, region_height, window_width, window_height;
};
GraphWindowSize graph_window_size(int screen_width);
// Puts the region size for the current screen into GRAPH_WINDOW_REQUEST's width and height.
void SETGRAPHICSWINDOW();
// Shows the graph window and returns when it closes. Graph colours are reloaded from GraphTable.
// `redraw` draws the plot (Enter, the region's resize and the menu items run it); `print` prints it.
void OPENGRAPHICSWINDOW(std::string_view caption, gui::Callback redraw, gui::Callback print);

// The window's callbacks (2 keeps the window open, 0 closes it).
int F_SETGRWIN();
int F_GRSIZE();
int F_GRDP();
int F_GRLN();
int F_GRBK();
int F_GRAX();
int F_GRAXT();
int F_GRTIT();
int F_GRBMP();
int F_GRCLP();
int F_GRPS1();
int F_GRPS2();
int F_CLOSEGRWIN();
// The next free "graphNNN.ps" of the structure folder as a full path ("" when all 999 are taken).
void GRFILE(std::string& name);

// The first name "graph001<ext>" to "graph999<ext>" that does not exist in the structure folder, as a
// full path; "" when all are taken.
std::string next_graph_file(std::string_view extension);

// ---- the module's side: redraw and print callbacks ----

// Opens plotkit for the redraw as the request asks: PGCWIN on the request's size, then the PostScript
// file with " /CPS" (colour flag "y") or " /PS", or "/CW2" for the screen, with the status text of a
// file; then SETPGPLOTCOLOURS with the monochrome flag (1 for " /PS" and while printing), which is
// returned in `monochrome`. Returns PGOPEN's result (0 or less: nothing is open).
int open_graph_plot(int& monochrome);
// Closes plotkit; after a file, waits 2 seconds, restores the start text, blanks the file name and
// sets the colour flag back to "n".
void close_graph_plot();
// The print callback's frame around the module's redraw: printer open (landscape kept as set), the
// page size as width and height, printing flag 1, the redraw, printer closed, "Plotfile finished" for
// 2 seconds, then width, height and the flag restored. Returns 2.
int print_graph(const gui::Callback& redraw);

// ---- colours ----

// plotkit colour 0 := the background; 1-6 := the graph colours, or black when monochrome is not 0.
void SETPGPLOTCOLOURS(int monochrome);
// component / 256, clipped into 0.0-1.0.
void RGBCONV(int red, int green, int blue, double& r, double& g, double& b);
void SETRGBCOLOURPALETTE(ColourPalette& palette);
// Graph colour element (1-6) := palette entry (1-16).
void REMAPCOLOUR(int element, int entry);
int R_RGBCOL(int entry);
// winkit line width 2 on screens wider than 800 pixels (as recorded at start-up), else 1.
void RESETLINEWIDTH();

}  // namespace orvex
