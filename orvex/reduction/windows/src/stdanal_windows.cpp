/*
 * Shows the measured standard reflections in a graphics window, with fitted curves or the scaling
 * function, and lets the user choose function and weights before the reflection file is processed.
 * RUN_STDANAL checks the input files, puts a stdanal::Job and the display switches into the shared
 * window state, and opens the dialog. The menu callbacks take no arguments and work through that
 * state; the job does the reading and fitting, and STPLOT draws it on the screen or the printer.
 * F_STDSTART must read the standards first, since the commands that draw, list or process return
 * early without them. Once the dialog closes, the job is released and the user is asked about
 * original.hkl.
 */
#include "orvex/reduction/stdanal_windows.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "dlgkit/menus.hpp"
#include "dlgkit/sheets.hpp"
#include "winkit/menus.hpp"
#include "fortio/format.hpp"
#include "orvex/absorption/absorption_windows.hpp"
#include "orvex/core/picture_menu.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/graphs.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "syskit/error.hpp"
#include "winkit/drawing.hpp"
#include "winkit/printing.hpp"
#include "winkit/screen.hpp"
#include "winkit/state.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

namespace fs = std::filesystem;
using stdanal::Function;
using stdanal::PlotMode;

// These numbers identify the screen region and the printer to the drawing calls, so they must
// differ from each other.
constexpr int stdanal_region = 62481;
constexpr int stdanal_printer = 62482;
// Placed between a menu caption and the name of its shortcut key.
const std::string hint(1, '\x14');

// The window's working state beside the job: display switches, check marks, region size.
struct WindowState {
  // Null before RUN_STDANAL fills it and again after the dialog closes; have() tests for this.
  std::unique_ptr<stdanal::Job> job;
  // Region size in pixels. Zero means it has not been set, and plot and show_listing then draw
  // nothing.
  int width = 0, height = 0;
  int show_points = 1, show_curves = 1, show_grid = 1, reverse = 0;
  // Marks for the three kinds of function; choose() sets one and clears the other two.
  int check_line = 0, check_polynomial = 0, check_interpolation = 0;
  std::string status;
};
WindowState window;

// Halves are rounded away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
int near(double v) { return static_cast<int>(std::lround(v)); }

bool have() { return window.job && window.job->has_standards(); }

void show_status(std::string text) {
  if (text.size() > 80) text.resize(80);
  window.status = std::move(text);
  // The status control is bound to window.status, so the text must be stored there before the
  // control is refreshed.
  winkit::WINDOWUPDATECHAR(window.status);
}

// Colour numbers in this code count from 0 while the table entry lies one higher: palette(14)
// reads entry 15. The REMAPCOLOUR calls add the same 1.
int palette(int index) { return COLOUR_PALETTE[index + 1]; }

// Normal display is light on black, reverse video (and print) dark on white.
void set_colours() {
  // Only the pair 14 and 15 changes places; the colours of the standards are chosen separately in
  // STPLOT.
  const int background = window.reverse == 1 ? 14 : 15, ink = window.reverse == 1 ? 15 : 14;
  REMAPCOLOUR(graph_colour::Background, background + 1);
  REMAPCOLOUR(graph_colour::Axes, ink + 1);
  REMAPCOLOUR(graph_colour::AxisText, ink + 1);
  REMAPCOLOUR(graph_colour::Title, ink + 1);
}

// A listing drawn as text into the region, 11 pixels a line at the 640-pixel size.
void show_listing(const std::vector<std::string>& lines) {
  if (window.width <= 0) return;
  winkit::SELECTGRAPHICSOBJECT(stdanal_region);
  const double scale = 1.2 * window.width / 640;
  // At a width of 640 the scale is 1.2 and the step is near(13.2) = 13 pixels. The lower bound of
  // 1 keeps lines from landing on each other in a tiny region.
  const int step = std::max(1, near(11 * scale));
  winkit::SETTEXTATTRIBUTE(1, scale, 0, 0);
  winkit::CLEARSCREENAREA(0, 0, window.width - 1, window.height - 1, palette(0));
  // A line wider than the region (the words on a fit that did not converge) is folded at its blanks, its
  // later pieces indented under its text, rather than cut at the region's edge.
  const int room = std::max(1, window.width - 20);
  // Counts drawn rows rather than list entries, since a folded line uses several rows.
  int k = 1;
  for (const std::string& line : lines) {
    int width = 0, ascent = 0, descent = 0;
    winkit::GETTEXTSIZE(line, width, ascent, descent);
    if (width <= room) {
      winkit::DRAWSTRING(line, 10, k++ * step, palette(14));
      continue;
    }
    // The cap of 20 also covers a line of blanks only, where the search returns npos.
    const std::size_t indent = std::min<std::size_t>(line.find_first_not_of(' '), 20) + 2;
    // Estimates from the average character width how many characters fit: 120 characters measuring
    // 900 pixels in a room of 600 give 80. The width exceeds room here, so it cannot be zero.
    const std::size_t fits = line.size() * static_cast<std::size_t>(room) / static_cast<std::size_t>(width);
    bool first = true;
    // Leaves space for the indent while allowing at least 20 characters a piece. With 80 fitting
    // and an indent of 4, pieces may have 76 characters.
    for (std::string_view piece : xtalmath::fold_at_blanks(line, std::max<std::size_t>(fits, indent + 20) - indent)) {
      winkit::DRAWSTRING(first ? std::string(piece) : std::string(indent, ' ') + std::string(piece), 10, k++ * step,
                         palette(14));
      first = false;
    }
  }
  winkit::PERFORMGRAPHICSUPDATE();
}

// STPLOT draws on whichever object is selected, so the region is selected first, and the update
// afterwards brings the finished picture to the screen.
void plot() {
  if (!have() || window.width <= 0) return;
  winkit::SELECTGRAPHICSOBJECT(stdanal_region);
  STPLOT(*window.job, window.width, window.height, window.reverse == 1, window.show_points == 1,
         window.show_curves == 1, window.show_grid == 1);
  winkit::PERFORMGRAPHICSUPDATE();
}

int F_STPLOT() {
  if (!have()) return 2;
  show_status("");
  plot();
  show_status(" Press <Ctrl+S> to display summary information");
  return 2;
}

// Runs as the window's starting callback, so status messages from the read have a control to
// appear in. If the read fails, nothing is plotted and the status is not replaced here.
int F_STDSTART() {
  show_status("");
  if (window.job->read()) {
    window.job->plot_mode = PlotMode::raw;
    plot();
    // A warning comes with a read that ended early. The standards before that point are still
    // plotted, and the user is told that the later ones are missing.
    const std::string doubt = window.job->warning();
    show_status(doubt.empty() ? std::string(" Press <Ctrl+S> to display summary information") : doubt);
    if (!doubt.empty()) OVXINFOMESSAGE("STDANAL: " + doubt + "%nlThe standards after it are missing from the fits.");
  }
  return 2;
}

int F_STD6() {
  if (!have()) return 2;
  // Returns to the raw plot, so that Enter after the summary shows the measurements and not the
  // last fit.
  window.job->plot_mode = PlotMode::raw;
  show_listing(window.job->summary());
  show_status(" Press <ENTER> to display graph");
  return 2;
}

int F_STD7() {
  if (!have()) return 2;
  // Leaves plot_mode alone, unlike the summary, so Enter goes back to the graph that belongs to
  // this listing.
  show_listing(window.job->current_listing());
  show_status(" Press <ENTER> to display graph");
  return 2;
}

// A result of 0 closes the window; the other commands return 2 and leave it open.
int F_STCLOSE() { return 0; }

// Redraws through F_STPLOT, so changing a switch while a listing is shown also brings the graph
// back.
int toggle(int& flag) {
  flag = flag == 1 ? 0 : 1;
  return F_STPLOT();
}
int F_STD8() { return toggle(window.show_points); }
int F_STD9() { return toggle(window.show_curves); }
int F_STD10() { return toggle(window.show_grid); }

int F_STREVERSE() {
  if (!have()) return 2;
  window.reverse = window.reverse == 1 ? 0 : 1;
  // The colours must be remapped before plot, which draws with whatever the palette entries hold
  // at that moment.
  set_colours();
  plot();
  show_status(" Press <Ctrl+S> to display summary information");
  return 2;
}

int F_STBMP() {
  if (!have()) return 2;
  // Takes the first free name from std001.bmp to std999.bmp, so an existing picture is not
  // overwritten. If std001.bmp is there, std002.bmp is tried next.
  for (int n = 1; n <= 999; ++n) {
    const std::string name = fortio::formatted(fortio::Format("('std',I3.3,'.bmp')"), n);
    std::error_code ec;
    if (fs::exists(FULLPATH(name), ec)) continue;
    winkit::SELECTGRAPHICSOBJECT(stdanal_region);
    const int dib = winkit::GETSCREENDIB(0, 0, window.width - 1, window.height - 1);
    int error = 0;
    winkit::EXPORTBMP(dib, FULLPATH(name), error);
    // The bitmap is released whether or not the export succeeded; only then is the result
    // reported.
    winkit::RELEASESCREENDIB(dib);
    show_status(error <= 0 ? " Written BMP file  " + name
                           : std::string(" Insufficient heap storage. Use lower resolution. "));
    return 2;
  }
  show_status("Cannot write more than 999 BMP files!");
  return 2;
}

int F_STCLIP() {
  if (!have()) return 2;
  winkit::SELECTGRAPHICSOBJECT(stdanal_region);
  winkit::COPYGRAPHICSTOCLIPBOARD(0, 0, window.width - 1, window.height - 1);
  show_status("Picture copied to clipboard");
  return 2;
}

int F_STPRINT() {
  if (!have()) return 2;
  show_status("");
  // Remembers whether the colours were changed for printing, so a window already in reverse video
  // is left that way.
  const bool switched = window.reverse == 0;
  if (switched) {
    window.reverse = 1;
    set_colours();
  }
  const int orientation = winkit::GETPRINTERORIENTATION();
  winkit::SETPRINTERORIENTATION(1);
  // If the printer is not opened, drawing is skipped, but the orientation and colours below are
  // still restored.
  if (winkit::OPENGRPRINTER(stdanal_printer) == 1) {
    int width = 0, height = 0;
    winkit::GETGRAPHICALRESOLUTION(width, height);
    winkit::SETLINEWIDTH(near(0.002 * width));
    winkit::USERGBCOLOURS(stdanal_printer, 1);
    // Uses the printer's own resolution in place of the region size; STPLOT scales text and the
    // key from the width it is given.
    STPLOT(*window.job, width, height, true, window.show_points == 1, window.show_curves == 1, window.show_grid == 1);
    winkit::CLOSEGRPRINTER(stdanal_printer);
    show_status("Plot file finished");
  }
  winkit::SETPRINTERORIENTATION(orientation);
  if (switched) {
    window.reverse = 0;
    set_colours();
  }
  // Comes after the colours are put back and selects the screen region again, since the printer
  // was the last surface drawn on.
  plot();
  return 2;
}

// Shared by the function menu: moves the check mark, lets the job fit with the given function and
// order, and shows the listing it returns. The graph follows on Enter.
int choose(Function function, int order) {
  if (!have()) return 2;
  window.check_line = function == Function::line ? 1 : 0;
  window.check_polynomial = function == Function::polynomial ? 1 : 0;
  window.check_interpolation = function == Function::interpolation ? 1 : 0;
  // The marks were changed in memory, so each control has to be told to show its new value.
  for (int* check : {&window.check_line, &window.check_polynomial, &window.check_interpolation})
    winkit::WINDOWUPDATEINT(*check);
  show_status("");
  show_listing(window.job->choose(function, order));
  show_status(" Press <ENTER> to display graph");
  return 2;
}
int F_STD1() { return choose(Function::line, 1); }
int F_STD2() { return choose(Function::polynomial, 1); }
// The four interpolation commands differ only in order: 1 linear, 2 quadratic, 3 cubic and 4
// quartic.
int F_STD31() { return choose(Function::interpolation, 1); }
int F_STD32() { return choose(Function::interpolation, 2); }
int F_STD33() { return choose(Function::interpolation, 3); }
int F_STD34() { return choose(Function::interpolation, 4); }

int F_STD4() {
  if (!have()) return 2;
  show_status("");
  stdanal::Weighting& w = window.job->weighting;
  int aniso = w.aniso ? 1 : 0, intensity = w.intensity ? 1 : 0, angle = w.angle ? 1 : 0;
  // The box edits int copies, and a result of 2 leaves the job's weighting untouched. Nothing is
  // fitted or redrawn here.
  if (DISPLAYWEIGHTBOX("STDANAL Weighting Function", aniso, intensity, angle) == 2) return 2;
  w = {aniso == 1, intensity == 1, angle == 1};
  return 2;
}

int F_STD5() {
  if (!have()) return 2;
  std::string message;
  winkit::SETWAITINGCURSOR();
  // A system error ends up in the status line, and catching it here ensures that the waiting
  // cursor is taken away again.
  try {
    window.job->process(message);
  } catch (const syskit::SystemError& e) {
    show_status(e.what());
  }
  winkit::SETSTANDARDCURSOR();
  if (!message.empty()) OVXINFOMESSAGE(message);
  show_listing(window.job->current_listing());
  winkit::WINDOWUPDATECHAR(window.status);
  return 2;
}

// Declares the menus, graphics region, button and status line in order. The callbacks run while
// the closing dialog call is active, so window must already hold the job and the region size.
int OPENSTDANALGRAPHICSWINDOW(std::string_view caption) {
  using namespace dlgkit;
  OVXOPENDIALOGBOXW(caption);
  OVXWINDOWPROPERTIESW("no_border");
  OVXMINIMIZEICONW("ovxico");
  OVXSETPOSITIONW(0, 0);
  // Enter shows the graph and Esc the listing of the current function, so Esc does not close this
  // window.
  OVXACCELERATORW("Enter", F_STPLOT);
  OVXACCELERATORW("Esc", F_STD7);
  OVXSTARTINGCALLBACKW(F_STDSTART);
  // The leading number is the menu level: 1 starts a menu with its caption and first item, 2 adds
  // to it, and 3 adds to the Interpolation submenu.
  OVXADDMENUITEMW(1, "&File[&Summary" + hint + "Ctrl+S]", 1, F_STD6, nullptr);
  OVXADDMENUITEMW(2, "|,&Exit" + hint + "Alt+F4", 1, F_STCLOSE, nullptr);
  OVXADDMENUITEMW(1, "&Display[Show &Plot" + hint + "Enter]", 1, F_STPLOT, nullptr);
  OVXADDCHECKEDMENUITEMW(2, "Show &Datapoints", window.show_points, 1, F_STD8, nullptr);
  OVXADDCHECKEDMENUITEMW(2, "Show C&urves", window.show_curves, 1, F_STD9, nullptr);
  OVXADDCHECKEDMENUITEMW(2, "Show &Grid", window.show_grid, 1, F_STD10, nullptr);
  add_picture_menu({.reverse_video = F_STREVERSE, .save = F_STBMP, .copy = F_STCLIP, .print = F_STPRINT});
  OVXADDCHECKEDMENUITEMW(1, "F&unctions[&Linear LSQ" + hint + "Ctrl+L]", window.check_line, 1, F_STD1, nullptr);
  OVXADDCHECKEDMENUITEMW(2, "&Polynomial LSQ" + hint + "Ctrl+P", window.check_polynomial, 1, F_STD2, nullptr);
  OVXADDCHECKEDMENUITEMW(2, "&Interpolation[&Linear" + hint + "Ctrl+F1]", window.check_interpolation, 1, F_STD31,
                         nullptr);
  OVXADDMENUITEMW(3, "&Quadratic" + hint + "Ctrl+F2", 1, F_STD32, nullptr);
  OVXADDMENUITEMW(3, "&Cubic" + hint + "Ctrl+F3", 1, F_STD33, nullptr);
  OVXADDMENUITEMW(3, "Qua&rtic" + hint + "Ctrl+F4", 1, F_STD34, nullptr);
  OVXADDMENUITEMW(1, "&Processing[Select &Weights" + hint + "Ctrl+W]", 1, F_STD4, nullptr);
  OVXADDPIVOTW();
  OVXSETCURSORW("CURSOR_ARROW");
  // Gives the region the number by which the drawing commands select it later.
  int handle = stdanal_region;
  OVXOPENGRAPHICSWINDOWW(window.width, window.height, "black", handle);
  OVXCLOSECONTROLW(F_STCLOSE);
  OVXFORMFEEDW();
  OVXCENTERW();
  int enabled = 1;
  OVXBUTTONEXW("&Process Reflection File", 25, 0, 1, 0, enabled, F_STD5);
  OVXFORMFEEDW();
  OVXSPACEW();
  int r = 0, g = 0, b = 255;
  OVXTEXTCOLORW(r, g, b);
  OVXOPENBOXW("status,scored", "");
  OVXWRITESTRINGW(window.status, 50, 0);
  OVXCLOSEBOXW();
  OVXTEXTCOLORDEFAULTW();
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(0, result, control);
  return result;
}

// The key of the standards: a short line and the marker of each, labelled Std1 to Std10.
void DRAWKEYBOX(int x0, int y0, int width, int count, int base, double font) {
  // Lengths are in units of 1/640 of the picture's width, so the key keeps its proportions: 100
  // units are 200 pixels at a width of 1280.
  const double s = width / 640.0;
  const int l100 = near(100 * s), l17 = near(17 * s), l10 = near(10 * s), l40 = near(40 * s), l50 = near(50 * s),
            l15 = near(15 * s), l5 = near(5 * s);
  // Tall enough for the last label's descent as well, which 17 units a standard do not hold for few of them.
  const int bottom = y0 + std::max(l17 * count, count * l15 + 3 * l5);
  // At a width of 640 one standard gets max(17, 15 + 15) = 30 pixels of height; from eight on the
  // first term is larger, 136 against 135.
  winkit::FILLRECTANGLE(x0, y0, x0 + l100, bottom, PLOT_STATE.colour(graph_colour::Background));
  winkit::RECTANGLE(x0, y0, x0 + l100, bottom, PLOT_STATE.colour(graph_colour::AxisText));
  winkit::SETTEXTATTRIBUTE(1, font, 0, 0);
  winkit::BOLDFONT(width > 800 ? 1 : 0);
  for (int i = 1; i <= count; ++i) {
    // Colours repeat after six standards and markers after four, so a pair recurs only after
    // twelve. STPLOT uses the same remainders, and both must change together for the key to match
    // the graph.
    const int colour = palette(base + (i - 1) % 6), y = y0 - l5 + i * l15;
    winkit::DRAWLINE(x0 + l10, y, x0 + l40, y, colour);
    DRAWMARKER(near(x0 + (l10 + l40) / 2.0), y, width, (i - 1) % 4 + 1, colour);
    std::string label = "Std" + std::to_string(i);
    // Pads to five characters, which "Std10" fills exactly.
    label.resize(5, ' ');
    winkit::DRAWSTRING(label, x0 + l50, y0 + l5 + i * l15, colour);
  }
  // Bold is switched off again because the plot title is drawn after the key.
  winkit::BOLDFONT(0);
}

void DRAWPLOTTITLE(std::string_view title, int w, int h) {
  // The frame is set in fractions of width and height, but the text's drop uses the width, because
  // the font size follows the width as well.
  const int left = near(0.15 * w), top = near(0.05 * h);
  winkit::FILLRECTANGLE(left, top, near(0.95 * w), near(0.1 * h), PLOT_STATE.colour(graph_colour::Background));
  winkit::RECTANGLE(left, top, near(0.95 * w), near(0.1 * h), PLOT_STATE.colour(graph_colour::Title));
  winkit::DRAWSTRING(title, left + near(0.015 * w), top + near(0.03 * w), PLOT_STATE.colour(graph_colour::Title));
}

}  // namespace

// Draws on the surface the caller has selected and takes its switches as arguments instead of
// reading window, so one routine serves both screen and printer.
void STPLOT(const stdanal::Job& job, int width, int height, bool reverse, bool points, bool curves, bool grid) {
  const stdanal::StandardsData& data = job.data();
  if (data.standards.empty()) return;
  const PlotMode mode = job.plot_mode;
  // Limits from the raw normalised standards in every mode, so that scaled and raw plots compare.
  double t0 = 1e30, t1 = -1e30, y0 = 1e30, y1 = -1e30;
  for (const stdanal::Standard& s : data.standards) {
    // The first and last entries are taken as the extremes, so each standard needs at least one
    // measurement and its times must be in ascending order.
    t0 = std::min(t0, s.time.front());
    t1 = std::max(t1, s.time.back());
    for (double v : s.intensity) y0 = std::min(y0, v), y1 = std::max(y1, v);
  }
  // The time axis is widened a little, so that the first and last measurements are drawn whole inside the
  // frame, and starts at 0 at the lowest; both axes take round ticks.
  const std::array<double, 2> xs{t0, t1}, ys{y0, y1}, widen{1.08, 2.5};
  SETPLOTLIMITS(xs, ys, 2, widen);
  // The widening could otherwise start the axis below zero. Data with negative times keep their
  // widened minimum.
  if (t0 >= 0) PLOT_STATE.x_minimum = std::max(PLOT_STATE.x_minimum, 0.0);
  round_plot_limits();
  const double font = 1.2 * width / 640;
  const int plot_width = near(0.99 * width);
  if (width > 800) winkit::SETLINEWIDTH(2);
  winkit::CLEARSCREENAREA(0, 0, width - 1, height - 1, PLOT_STATE.colour(graph_colour::Background));
  if (grid) GRAPHICSGRID(plot_width, height);
  const std::array<std::string, 3> texts{" ", "Elapsed time (hours)", "Intensity (normalised)"};
  // The six standard colours start at 0 for dark on white and at 8 for light on black; the key
  // receives the same base.
  const int base = reverse ? 0 : 8;
  // Scaled values are used only when there is one series for each standard, which keeps scaled[i]
  // below within range. Otherwise the raw intensities are drawn.
  const bool scaled = mode == PlotMode::scaled && job.scaling().scaled.size() == data.standards.size();
  std::vector<double> x, y;
  // A series holds at most the plot layer's points; a longer one is thinned evenly.
  auto draw = [&](const std::vector<double>& xv, const std::vector<double>& yv, int style, int marker) {
    const std::size_t n = std::min(xv.size(), yv.size());
    // If the limit were 1000, 2500 points would give a step of 3 and 834 drawn points, while 1000
    // points would already give a step of 2.
    const std::size_t step = n / static_cast<std::size_t>(winplot_max_points) + 1;
    x.clear();
    y.clear();
    for (std::size_t j = 0; j < n; j += step) x.push_back(xv[j]), y.push_back(yv[j]);
    WINPLOT(x, y, static_cast<int>(x.size()), texts, plot_width, height, style, 0, marker);
  };
  for (std::size_t i = 0; i < data.standards.size(); ++i) {
    const stdanal::Standard& s = data.standards[i];
    const int index = base + static_cast<int>(i % 6);
    // The plot routine takes its colours from these shared entries, so they are remapped before
    // each series is drawn.
    REMAPCOLOUR(graph_colour::DataPoints, index + 1);
    REMAPCOLOUR(graph_colour::Curve, index + 1);
    const std::vector<double>& values = scaled ? job.scaling().scaled[i] : s.intensity;
    // With points switched off, the raw graph draws the values in the style used for fitted
    // curves, so it is not left empty. The other modes then rely on their curves.
    if (points)
      draw(s.time, values, 2, static_cast<int>(i % 4) + 1);
    else if (mode == PlotMode::raw)
      draw(s.time, values, 1, 1);
  }
  if (mode != PlotMode::raw && curves) {
    if (mode == PlotMode::scaled) {
      const int index = reverse ? 15 : 14;
      REMAPCOLOUR(graph_colour::DataPoints, index + 1);
      REMAPCOLOUR(graph_colour::Curve, index + 1);
      const auto& pt = job.scaling().plot_time;
      const auto& pv = job.scaling().plot_value;
      // The scaling function is drawn in blocks of 1000, so 2500 points go out as 1000, 1000 and
      // 500, each passing through draw on its own.
      for (std::size_t start = 0; start < pt.size(); start += 1000) {
        const std::size_t end = std::min(pt.size(), start + 1000);
        draw(std::vector<double>(pt.begin() + static_cast<long>(start), pt.begin() + static_cast<long>(end)),
             std::vector<double>(pv.begin() + static_cast<long>(start), pv.begin() + static_cast<long>(end)), 2, 5);
      }
    } else if (job.decay()) {
      for (std::size_t i = 0; i < data.standards.size(); ++i) {
        const stdanal::Standard& s = data.standards[i];
        const int index = base + static_cast<int>(i % 6);
        REMAPCOLOUR(graph_colour::Curve, index + 1);
        std::vector<double> ct(1000), cv(1000);
        // Samples the curve only over the time this standard was measured. From 0 to 100 hours the
        // samples lie 0.1 apart and the last is at 99.9.
        for (int m = 0; m < 1000; ++m) {
          double t = s.time.front() + m * (s.time.back() - s.time.front()) / 1000;
          ct[static_cast<std::size_t>(m)] = t;
          cv[static_cast<std::size_t>(m)] = job.decay()->curve(i, t);
        }
        draw(ct, cv, 1, 1);
      }
    }
  }
  // Drawn after the data because the key clears its own rectangle and must lie on top of the
  // points.
  DRAWKEYBOX(near(0.15 * width), near(0.625 * height), width, static_cast<int>(data.standards.size()), base, font);
  // Indexed by the numeric value of PlotMode, so the titles must stay in the order of that
  // enumeration.
  static const char* const titles[] = {
      "Raw Intensities of Standards (normalised)", "Raw Standards (normalised) and Linear Fits",
      "Raw Standards (normalised) and Polynomial Fits", "Raw Standards (normalised) and Interpolated Fits",
      "Scaled Standards and Applied Scaling Function"};
  winkit::SETTEXTATTRIBUTE(1, font, 0, 0);
  DRAWPLOTTITLE(titles[static_cast<int>(mode)], width, height);
}

void RUN_STDANAL() {
  OVXSTARTJOB("STDANAL - Analysis of Standard Intensities", 0);
  int ierr = 0;
  OVXFILECHECK(FILE_NAME_TABLE[file_slot::ins], ierr, "");
  // The standards file is checked only when the instruction file passed, so that the second result
  // cannot hide the first failure.
  if (ierr == 0) OVXFILECHECK(FILE_NAME_TABLE[file_slot::st], ierr, "XCAD4");
  if (ierr != 0) {
    OVXENDJOB(1);
    return;
  }
  int mode = 1;
  SXMDLIN(mode);
  stdanal::JobFiles files;
  files.folder = fs::path(FULLPATH("st.tmp")).parent_path();
  files.standards = FILE_NAME_TABLE[file_slot::st];
  files.unc = FILE_NAME_TABLE[file_slot::unc];
  files.structure_name = std::string(xtalmath::trim(PROJECT_STATE.structure_name));
  // Starts with a fresh state, so switches, marks and status from an earlier session do not carry
  // over.
  window = WindowState{};
  window.job = std::make_unique<stdanal::Job>(files, STRUCTURE_MODEL);
  // Reads the job through window and captures nothing, so the job must stay in window for as long
  // as it can report a status.
  window.job->status_changed = [] { show_status(window.job->status); };
  set_colours();
  int screen_width = 0, screen_height = 0;
  winkit::GETWINDOWSIZE(screen_width, screen_height);
  // The size has to be set before the dialog opens, since the graphics region is created with it.
  window.width = near(0.78 * screen_width);
  window.height = near(0.75 * screen_height);
  std::string name = xtalmath::upper(files.structure_name).substr(0, 8);
  OPENSTDANALGRAPHICSWINDOW("STDANAL - Analysis of Standard Intensities for " + name);
  // After a read that ended early the scaled file replaces nothing unless the user says so.
  const std::string doubt = window.job->warning();
  // The warning is copied beforehand because it belongs to the job; from here on have() is false.
  window.job.reset();
  try {
    // Only decides the wording of the question for a doubtful read: overwrite an existing
    // original.hkl or write a new one.
    const bool original = fs::exists(files.folder / "original.hkl");
    stdanal::keep_scaled_reflections(
        files.folder,
        [&] {
          // Stays 0 unless the question sets it, and only 1 counts as consent, so dismissing the
          // box does not approve the change.
          int answer = 0;
          if (doubt.empty())
            OVXQUESTIONMESSAGE("Overwrite reflection file original.hkl ?", answer);
          else
            question_default_no(doubt + (original ? "%nlOverwrite reflection file original.hkl with the reflections "
                                                    "scaled from it ?"
                                                  : "%nlWrite the reflections scaled from it to original.hkl ?"),
                                answer);
          return answer == 1;
        },
        !doubt.empty());
  } catch (const syskit::SystemError& e) {
    OVXINFOMESSAGE(e.what());
  }
  // A failure in keeping the scaled file is reported in a box, but the job still ends with 0; only
  // the file checks at the start end it with 1.
  OVXENDJOB(0);
}

}  // namespace orvex
