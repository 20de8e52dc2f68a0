// The three graphs of the E statistics (Wilson plot, N(z), distribution of |E|), each in a modal
// window that Enter closes, drawn through the pixel-plot layer of the shell.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "dlgkit/menus.hpp"
#include "dlgkit/sheets.hpp"
#include "fortio/edit.hpp"
#include "fortio/format.hpp"
#include "orvex/reflections/estats_graphs.hpp"
#include "orvex/core/graphs.hpp"
#include "winkit/drawing.hpp"
#include "winkit/screen.hpp"

namespace orvex {

namespace {

// The plot data of the window being shown; the draw callbacks take no arguments.
EstatsPlots& shown() {
  static EstatsPlots plots;
  return plots;
}

void window_size(int& width, int& height) {
  int sw = 0, sh = 0;
  winkit::GETWINDOWSIZE(sw, sh);
  width = static_cast<int>(std::lround(sw * 0.8));
  height = static_cast<int>(std::lround(sh * 0.8));
}

int text_x(int width) { return static_cast<int>(std::lround(width * 100.0 / 639)); }
int text_y(int width) { return static_cast<int>(std::lround(width * 40.0 / 639)); }

const std::array<std::string, 3> blank_texts{" ", " ", " "};

// The handle of the graph's region: the draw callbacks make it the current surface.
constexpr int region_handle = 62201;

// Pure blue vanishes on the dark background of these graphs: the experimental curve and its legend, and
// the fitted Wilson line, take a light blue.
int light_blue() { return winkit::RGB(110, 170, 255); }

}  // namespace

void ES_COLS() {
  PLOT_STATE.colour(graph_colour::DataPoints) = COLOUR_PALETTE[10];
  PLOT_STATE.colour(graph_colour::Curve) = light_blue();
  PLOT_STATE.colour(graph_colour::Background) = winkit::RGB(50, 50, 50);
  PLOT_STATE.colour(graph_colour::Axes) = COLOUR_PALETTE[14];
  PLOT_STATE.colour(graph_colour::AxisText) = COLOUR_PALETTE[14];
  PLOT_STATE.colour(graph_colour::Title) = COLOUR_PALETTE[14];
}

int F_EST1() { return 0; }

int F_ESTST1() {
  const EstatsPlots& p = shown();
  const double u = p.b / (8 * 9.869605);
  int width = 0, height = 0;
  window_size(width, height);
  winkit::SELECTGRAPHICSOBJECT(region_handle);
  // The limits take the points as well as the fitted line, with a little room at both ends, so that no
  // marker sits on the frame or is cut at the edge of the region.
  std::vector<double> all_x = p.curve_x, all_y = p.curve_y;
  all_x.insert(all_x.end(), p.line_x.begin(), p.line_x.end());
  all_y.insert(all_y.end(), p.line_y.begin(), p.line_y.end());
  const std::array<double, 2> widen{1.08, 1.15};
  SETPLOTLIMITS(all_x, all_y, static_cast<int>(all_x.size()), widen);
  // (sin(theta)/lambda)**2 has no negative values: the widened axis starts at 0 at the lowest.
  PLOT_STATE.x_minimum = std::max(PLOT_STATE.x_minimum, 0.0);
  round_plot_limits();  // ticks on round values
  winkit::CLEARSCREENAREA(0, 0, width - 1, height - 1, PLOT_STATE.colour(graph_colour::Background));
  GRAPHICSGRID(width, height);
  std::vector<double> x = p.curve_x, y = p.curve_y;
  // What the axes hold in the usual words of a Wilson plot: ln(<Fo^2>/sum f^2) against (sin theta/lambda)^2.
  WINPLOT(x, y, static_cast<int>(x.size()), {" ", "(sin \u03b8 / \u03bb)\u00b2", "ln(<Fo\u00b2> / \u03a3f\u00b2)"},
          width, height, 2, 0, 1);
  winkit::SETLINEWIDTH(2);
  std::array<double, 2> lx = p.line_x, ly = p.line_y;
  WINPLOT(lx, ly, 2, blank_texts, width, height, 1, 0, 1);
  winkit::RECTANGLE(0, 0, width, height, 15);
  const std::string text =
      fortio::formatted(fortio::Format("('Wilson curve : U(mean) = ',F6.3,'  K = ',F8.3)"), u, p.k);
  winkit::BOLDFONT(1);
  winkit::DRAWSTRING(text, text_x(width), text_y(width), PLOT_STATE.colour(graph_colour::Axes));
  winkit::BOLDFONT(0);
  winkit::SETLINEWIDTH(1);
  return 2;
}

namespace {

// N(z) (kind 2) or the |E| distribution (kind 3): the experimental curve against the three theories.
int draw_distribution(int kind) {
  const EstatsPlots& p = shown();
  const bool nz = kind == 2;
  const std::array<double, 2> lx = nz ? std::array<double, 2>{0.1, 4.0} : std::array<double, 2>{0.1, 2.5};
  const std::array<double, 2> ly = nz ? std::array<double, 2>{0.0, 1.0} : std::array<double, 2>{0.0, 100.0};
  const std::array<double, 2> widen{1.0, 1.0};
  SETPLOTLIMITS(lx, ly, 2, widen);
  int width = 0, height = 0;
  window_size(width, height);
  winkit::SELECTGRAPHICSOBJECT(region_handle);
  winkit::CLEARSCREENAREA(0, 0, width - 1, height - 1, PLOT_STATE.colour(graph_colour::Background));
  const int saved_curve = PLOT_STATE.colour(graph_colour::Curve);
  const int x0 = static_cast<int>(std::lround(0.7 * width));
  const int y0 = static_cast<int>(std::lround(0.5 * height));
  const int step = static_cast<int>(std::lround(height / 20.0));
  const std::array<std::string, 3> texts =
      nz ? std::array<std::string, 3>{" ", "z = mod(E)**2", "cumulative probability distribution N(z)"}
         : std::array<std::string, 3>{" ", " mod(E)", "cumulative % age of mod(E)"};
  const std::array<const std::array<double, 25>*, 4> curves =
      nz ? std::array<const std::array<double, 25>*, 4>{&p.nz_exp, &p.nz_acentric, &p.nz_centric, &p.nz_hypercentric}
         : std::array<const std::array<double, 25>*, 4>{&p.e_exp, &p.e_acentric, &p.e_centric, &p.e_hypercentric};
  const std::array<double, 25>& xs = nz ? p.nz_z : p.e_limit;
  static constexpr const char* labels[4] = {"Experimental", "Acentric", "Centric", "Hypercentric"};
  for (int c = 0; c < 4; ++c) {
    const int colour = c == 0 ? light_blue() : COLOUR_PALETTE[9 + c];
    PLOT_STATE.colour(graph_colour::Curve) = colour;
    std::array<double, 25> x = xs, y = *curves[static_cast<std::size_t>(c)];
    if (c == 0) GRAPHICSGRID(width, height);
    WINPLOT(x, y, 25, c == 0 ? texts : blank_texts, width, height, 1, 0, 1);
    winkit::SETLINEWIDTH(2);
    winkit::BOLDFONT(1);
    const int y_legend = y0 + c * step;
    winkit::DRAWLINE(x0, y_legend, x0 + step, y_legend, colour);
    winkit::DRAWSTRING(labels[c], x0 + 2 * step, y_legend + 10, colour);
  }
  PLOT_STATE.colour(graph_colour::Curve) = light_blue();
  winkit::SETLINEWIDTH(2);
  winkit::BOLDFONT(1);
  std::array<double, 25> x = xs, y = *curves[0];
  WINPLOT(x, y, 25, blank_texts, width, height, 1, 0, 1);
  winkit::RECTANGLE(0, 0, width, height, 15);
  winkit::DRAWSTRING(nz ? "N(z) test - all data" : "    Distribution of E's - all data", text_x(width), text_y(width),
                     PLOT_STATE.colour(graph_colour::Axes));
  PLOT_STATE.colour(graph_colour::Curve) = saved_curve;
  winkit::SETLINEWIDTH(1);
  winkit::BOLDFONT(0);
  return 2;
}

}  // namespace

int F_ESTST2() { return draw_distribution(2); }
int F_ESTST3() { return draw_distribution(3); }

int OPENESTATSPLOTWINDOW(const gui::Callback& key, const gui::Callback& draw, int width, int height) {
  using namespace dlgkit;
  OVXOPENDIALOGBOXW("E-STATS Graphics Window");
  OVXWINDOWPROPERTIESW("no_border");
  OVXMINIMIZEICONW("ovxico");
  OVXSETPOSITIONW(0, 0);
  OVXACCELERATORW("Enter", key);
  OVXSTARTINGCALLBACKW(draw);
  OVXADDMENUITEMEXITW(1);
  OVXADDPIVOTW();
  OVXSETCURSORW("CURSOR_ARROW");
  int handle = region_handle;
  OVXOPENGRAPHICSWINDOWW(width, height, "black", handle);
  OVXFORMFEEDW();
  OVXOPENBOXW("status,raised", "");
  int r = 0, g = 0, b = 255;
  OVXTEXTCOLORW(r, g, b);
  OVXWRITESTRINGW(std::string_view("Press <ENTER> to close window and continue"), 30, 0);
  OVXCLOSEBOXW();
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(0, result, control);
  return result;
}

void ES_PLOT(int which, const EstatsPlots& plots) {
  shown() = plots;
  int width = 0, height = 0;
  window_size(width, height);
  const gui::Callback draw = which == 1   ? gui::Callback(F_ESTST1)
                             : which == 2 ? gui::Callback(F_ESTST2)
                                          : gui::Callback(F_ESTST3);
  OPENESTATSPLOTWINDOW(F_EST1, draw, width, height);
}

}  // namespace orvex
