// The 2-D graph layer: pixel plots, the standard graph window and the graph colours.
#include "orvex/core/graphs.hpp"

#include "orvex/core/dialogs.hpp"
#include "orvex/core/picture_menu.hpp"
#include "orvex/core/ini_file.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"

#include "dlgkit/dlgkit.hpp"
#include "fortio/edit.hpp"
#include "plotkit/pgplot.hpp"
#include "winkit/winkit.hpp"
#include "xtalmath/text.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace orvex {

namespace {

// The integer nearest to v, halves away from zero.
int near(double v) { return static_cast<int>(std::lround(v)); }

// Pixel sizes of a text, valid for the text attribute in force when it was measured.
struct TextSize {
  int width = 0, ascent = 0, descent = 0;
};

// Set the text attribute before calling this: the same text measures differently after
// SETTEXTATTRIBUTE.
TextSize text_size(std::string_view text) {
  TextSize t;
  winkit::GETTEXTSIZE(text, t.width, t.ascent, t.descent);
  return t;
}

// Sets the text attribute at `size`, or smaller when the text would run longer than `room` pixels.
TextSize fitted_text(std::string_view text, double size, int rotation, int room) {
  winkit::SETTEXTATTRIBUTE(1, size, rotation, 0);
  TextSize t = text_size(text);
  // The size shrinks in proportion: a text 300 pixels wide at size 1.2 with room for 200 is set at
  // 0.8. A room of zero or less leaves the size as asked.
  if (t.width > room && room > 0) {
    winkit::SETTEXTATTRIBUTE(1, size * room / t.width, rotation, 0);
    t = text_size(text);
  }
  return t;
}

std::string cut(std::string_view s, std::size_t n) { return std::string(s.substr(0, std::min(n, s.size()))); }

// Row e - 1 holds the red, green and blue of palette entry e. PLOTGRAPH fills its bars with
// entries 1 to 7 and outlines them with entry 16, so changing these rows changes the bar plots.
constexpr int fixed_palette[16][3] = {{0, 0, 180},   {0, 170, 0},    {0, 170, 170},   {180, 0, 0},
                                      {180, 0, 180}, {165, 120, 50}, {195, 195, 195}, {150, 150, 150},
                                      {0, 0, 255},   {0, 255, 0},    {0, 255, 255},   {255, 0, 0},
                                      {255, 0, 255}, {255, 255, 0},  {255, 255, 255}, {0, 0, 0}};

// Returns a filled palette, so that COLOUR_PALETTE is complete from its initialization on.
ColourPalette make_palette() {
  ColourPalette p;
  SETRGBCOLOURPALETTE(p);
  return p;
}

// The handles of the graph window's region (0 while no graph window is open) and of the printer
// while the plot is printed.
int graph_region = 0;
// This value is copied into graph_region while the window is open. It must differ from the
// printer's handle, as both name drawing targets.
constexpr int graph_region_handle = 31220;
constexpr int graph_printer = 31221;

// The window's status field is bound to this very string, so the text is replaced in place and the
// field then told to update.
void show_status(std::string_view text) {
  GRAPH_WINDOW_REQUEST.status = cut(text, name_length);
  winkit::WINDOWUPDATECHAR(GRAPH_WINDOW_REQUEST.status);
}

// A status text for two seconds, then the start text again.
void flash_status(std::string_view text) {
  show_status(text);
  OVXSLEEP(2.0);
  show_status(graph_start_text);
}

// Stores the colour twice: in PLOT_STATE for the next redraw and in COLOUR_TABLES, from which
// OPENGRAPHICSWINDOW reloads the plot colours. Elements count from 1, the table from 0. A result
// of -1 means no colour was chosen, and both stay as they were.
int choose_graph_colour(int element) {
  const int c = winkit::CHOOSE_COLOUR(PLOT_STATE.colour(element));
  if (c != -1) {
    PLOT_STATE.colour(element) = c;
    COLOUR_TABLES.graph[static_cast<std::size_t>(element - 1)] = c;
  }
  return 2;
}

}  // namespace

ColourPalette COLOUR_PALETTE = make_palette();
// The limits and colours that the plotting functions read without being passed them. The limits
// must be set before WINPLOT, which clamps the data to them.
PlotState PLOT_STATE;
// Links the window's callbacks to the module's redraw: region size, PostScript file and its colour
// flag, status text and the printing flag.
GraphWindowRequest GRAPH_WINDOW_REQUEST;

// ---- pixel plots ----

void SETPLOTLIMITS(std::span<const double> x, std::span<const double> y, int n, std::span<const double, 2> widen) {
  // A negative n counts as no points, and the shortest of n, x and y decides, so no element beyond
  // either span is read.
  const std::size_t m = std::min({static_cast<std::size_t>(std::max(n, 0)), x.size(), y.size()});
  // Without points these starting values survive, the lower limit above the upper one;
  // round_axis_limits returns such a pair unchanged.
  double xmin = 1.0e35, xmax = -1.0e35, ymin = 1.0e35, ymax = -1.0e35;
  for (std::size_t i = 0; i < m; ++i) {
    xmin = std::min(xmin, x[i]);
    xmax = std::max(xmax, x[i]);
    ymin = std::min(ymin, y[i]);
    ymax = std::max(ymax, y[i]);
  }
  // Scales the range about its centre: 0 to 10 with factor 1.1 becomes -0.5 to 10.5, and factor 1
  // changes nothing.
  auto widened = [](double& lo, double& hi, double factor) {
    const double centre = (lo + hi) / 2.0, half = (hi - lo) * factor / 2.0;
    lo = centre - half;
    hi = centre + half;
  };
  widened(xmin, xmax, widen[0]);
  widened(ymin, ymax, widen[1]);
  PLOT_STATE.x_minimum = xmin;
  PLOT_STATE.x_maximum = xmax;
  PLOT_STATE.y_minimum = ymin;
  PLOT_STATE.y_maximum = ymax;
}

// Looks for the smallest round step whose ten intervals cover the data. For 0.3 to 9.7 a tenth of
// the range is 0.94, the steps 0.1 to 0.8 are too small, and step 1 gives 0 to 10.
std::pair<double, double> round_axis_limits(double lo, double hi) {
  // Written as a negation so that a NaN limit is caught too; an empty or reversed range also comes
  // back unchanged.
  if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi)) return {lo, hi};
  const double wanted = (hi - lo) / 10.0;
  double power = std::pow(10.0, std::floor(std::log10(wanted)));
  for (int tries = 0; tries < 8; ++tries, power *= 10.0) {
    // Steps of two significant digits at most: the ten intervals fill the plot to within a fifth.
    for (double factor : {1.0, 1.2, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0, 6.0, 8.0}) {
      const double step = factor * power;
      // Steps below a tenth of the range cannot cover it. The tolerance keeps a step that equals a
      // tenth but for rounding.
      if (step < wanted * (1.0 - 1e-12)) continue;
      // The lower limit on the step's grid (with a little tolerance, so that 0.1 stays 0.1).
      const double low = std::floor(lo / step + 1e-9) * step;
      // Rounding the lower limit down can leave the top uncovered, and then the next step is
      // tried: 0.5 to 10.4 fails with step 1, which ends at 10, and gets 0 to 12 with step 1.2.
      if (low + 10.0 * step >= hi * (1.0 - 1e-12) - 1e-300) return {low, low + 10.0 * step};
    }
  }
  return {lo, hi};
}

// Belongs between SETPLOTLIMITS and the drawing: points and tick labels are both computed from
// these limits, and would disagree if they changed in between.
void round_plot_limits() {
  std::tie(PLOT_STATE.x_minimum, PLOT_STATE.x_maximum) = round_axis_limits(PLOT_STATE.x_minimum, PLOT_STATE.x_maximum);
  std::tie(PLOT_STATE.y_minimum, PLOT_STATE.y_maximum) = round_axis_limits(PLOT_STATE.y_minimum, PLOT_STATE.y_maximum);
}

// Uses the same margin and rounded steps as AXESXY, so the dotted lines meet the axis ticks when
// that function is given a margin of a tenth of the width.
void GRAPHICSGRID(int width, int height) {
  const int m = near(width / 10.0), xlen = width - m, yb = height - m;
  const int tx = near(xlen / 10.0), ty = near(yb / 10.0);
  winkit::SETLINEWIDTH(1);
  winkit::SETLINEDOTTED();
  const int grey = winkit::RGB(170, 170, 170);
  // The tenth line is set to the edge, as rounded steps do not add up: at width 640 the margin is
  // 64 and the step 58, so ten steps would end at 644.
  for (int j = 0; j <= 10; ++j) {
    const int x = j == 10 ? width : m + j * tx;
    winkit::DRAWLINE(x, yb, x, 0, grey);
    const int y = j == 10 ? 0 : yb - j * ty;
    winkit::DRAWLINE(m, y, width, y, grey);
  }
  // Width and line style are put back before the frame is drawn; otherwise the frame would be
  // dotted, and so would later lines.
  RESETLINEWIDTH();
  winkit::SETLINESOLID();
  winkit::RECTANGLE(m, yb, width, 0, PLOT_STATE.colour(graph_colour::Axes));
}

// Maps the data to pixels, then draws the curve and the axes over it. The caller's x and y are
// changed: values outside the limits are moved onto them. Points beyond winplot_max_points are
// left out.
void WINPLOT(std::span<double> x, std::span<double> y, int n, const std::array<std::string, 3>& texts, int width,
             int height, int style, int integer_labels, int marker) {
  const std::size_t m = std::min(
      {static_cast<std::size_t>(std::max(n, 0)), x.size(), y.size(), static_cast<std::size_t>(winplot_max_points)});
  const PlotState& s = PLOT_STATE;
  const int margin = near(width / 10.0);
  std::vector<int> px(m), py(m);
  for (std::size_t i = 0; i < m; ++i) {
    // With this order of arguments a NaN compares false and ends up at the upper limit instead of
    // reaching the conversion to int.
    x[i] = std::max(s.x_minimum, std::min(s.x_maximum, x[i]));
    y[i] = std::max(s.y_minimum, std::min(s.y_maximum, y[i]));
    const double xrange = s.x_maximum - s.x_minimum;
    // Data without an x range all sit on the left edge.
    px[i] = (xrange != 0.0 ? near((width - margin) * (x[i] - s.x_minimum) / xrange) : 0) + margin;
    // Pixel rows count downwards, so y is flipped. With height 480, margin 64 and limits 0 to 10,
    // y = 5 gives t = 208 and row 480 - 208 - 64 = 208; y = 0 gives row 416, the x axis.
    double t = y[i] - s.y_minimum;
    // A y range of 1e-6 or less is not divided by. The clamped value then rounds to 0 and the
    // points lie on the x axis.
    if (std::fabs(s.y_maximum - s.y_minimum) > 1.0e-6) t = (height - margin) * t / (s.y_maximum - s.y_minimum);
    py[i] = std::max(0, std::min(height - margin, height - near(t) - margin));
  }
  PLOTGRAPH(px, py, static_cast<int>(m), s.colour(graph_colour::DataPoints), s.colour(graph_colour::Curve), style,
            width, height, marker);
  AXESXY(width, height, margin, texts, integer_labels);
}

// Style 1 draws the curve, 2 the markers, 3 bars, and any other value the curve with the markers
// on top. The pixel positions must already be inside the region, as WINPLOT makes them.
void PLOTGRAPH(std::span<const int> px, std::span<const int> py, int n, int point_colour, int curve_colour, int style,
               int width, int height, int marker) {
  const int m = static_cast<int>(std::min({static_cast<std::size_t>(std::max(n, 0)), px.size(), py.size()}));
  auto markers = [&] {
    for (int i = 0; i < m; ++i)
      DRAWMARKER(px[static_cast<std::size_t>(i)], py[static_cast<std::size_t>(i)], width, marker, point_colour);
  };
  switch (style) {
  case 1: winkit::DRAWPOLYLINE(px, py, m, curve_colour); break;
  case 2: markers(); break;
  case 3: {
    // The foot of the bars is the x axis, found from the same tenth-of-width margin that WINPLOT
    // uses.
    const int base = height - near(width / 10.0);
    // A bar reaches from its point to the next one at the height of the first, so m points make m
    // - 1 bars and the last point gives just a right edge.
    for (int i = 0; i + 1 < m; ++i) {
      const auto a = static_cast<std::size_t>(i);
      // The colours run through entries 1 to 7 and start again: bar i = 7 has the colour of bar 0.
      winkit::FILLRECTANGLE(px[a], py[a], px[a + 1], base, R_RGBCOL(i % 7 + 1));
      winkit::RECTANGLE(px[a], py[a], px[a + 1], base, R_RGBCOL(16));
    }
    break;
  }
  default: winkit::DRAWPOLYLINE(px, py, m, curve_colour); markers();
  }
}

// First settles the sizes of tick labels and axis titles, then draws them, since both axes share
// one label size. With all three texts blank nothing is drawn, not even the axis lines.
void AXESXY(int width, int height, int margin, const std::array<std::string, 3>& texts, int integer_labels) {
  const std::string& title = texts[0];
  const std::string& xlabel = texts[1];
  const std::string& ylabel = texts[2];
  if (xtalmath::is_blank(title) && xtalmath::is_blank(xlabel) && xtalmath::is_blank(ylabel)) return;
  const PlotState& st = PLOT_STATE;
  const int w = width, h = height, m = margin;
  // Sizes follow the region's width: at 639 pixels the text size is 1.2, the ticks are 10 pixels
  // long and the gap beside them is 4.
  const double s = w * 1.2 / 639.0;
  const bool bold = w > 300;
  if (bold) winkit::BOLDFONT(1);
  const int xlen = w - m, yb = h - m, tx = near(xlen / 10.0), ty = near(yb / 10.0);
  const int k = near(10.0 * w / 639.0), d = near(4.0 * w / 639.0);
  const int axes = st.colour(graph_colour::Axes), text = st.colour(graph_colour::AxisText);

  if (!xtalmath::is_blank(xlabel) || !xtalmath::is_blank(ylabel)) {
    winkit::DRAWLINE(m, yb, w, yb, axes);
    winkit::DRAWLINE(m, yb, m, 0, axes);
    // Eleven ticks are drawn for ten intervals, the last at the region's edge. The label loops
    // below stop at j = 9, so that last tick carries no label.
    for (int j = 0; j <= 10; ++j) {
      const int x = j == 10 ? w : m + j * tx;
      winkit::DRAWLINE(x, yb, x, yb + k, axes);
      const int y = j == 10 ? 0 : yb - j * ty;
      winkit::DRAWLINE(m - k, y, m, y, axes);
    }
  }
  // Tick labels sit centred under their x tick and right-aligned beside their y tick, negative values
  // as well (a Wilson plot lives below zero). Both axes take one label size, smaller than the standard
  // one when the labels would not fit between the ticks or into the margin; an axis title that would run
  // past its axis is drawn smaller too, never cut at the edge of the region.
  const bool x_text = !xtalmath::is_blank(xlabel), y_text = !xtalmath::is_blank(ylabel);
  // Measures at the current text attribute; the callers set size s first and scale the result
  // themselves.
  auto widest_of = [](const std::array<std::string, 10>& labels) {
    int widest = 0;
    for (const std::string& label : labels) widest = std::max(widest, text_size(label).width);
    return widest;
  };
  const auto x_labels = axis_tick_labels(st.x_minimum, st.x_maximum, integer_labels);
  const auto y_labels = axis_tick_labels(st.y_minimum, st.y_maximum, 0);
  const std::string y_title(xtalmath::trim(ylabel));
  const int y_title_x = near(m / 15.0);
  const int y_labels_right = m - k - d;
  double tick_size = s;
  winkit::SETTEXTATTRIBUTE(1, s, 0, 0);
  if (x_text) {
    const int widest = widest_of(x_labels);
    // A label may fill one interval less the gap. At width 639 that is 58 - 4 = 54 pixels, so a
    // widest label of 60 takes the size from 1.2 to 1.08.
    if (widest > tx - d && tx > d) tick_size = std::min(tick_size, s * (tx - d) / widest);
  }
  double y_title_scale = 1.2 * s;
  if (y_text) {
    // The title's size along the axis first; then title and labels share the margin, both made
    // smaller in proportion when together they would not fit.
    winkit::SETTEXTATTRIBUTE(1, y_title_scale, 270, 0);
    const TextSize full = text_size(y_title);
    // The title is turned, so its text width runs along the y axis and is compared with the axis
    // height, less a gap at both ends.
    if (full.width > yb - 2 * d && yb > 2 * d) y_title_scale *= static_cast<double>(yb - 2 * d) / full.width;
    // The title was measured at 1.2 * s; its depth is scaled to the size chosen since, without
    // measuring again.
    const double title_depth = (full.ascent + full.descent) * y_title_scale / (1.2 * s);
    winkit::SETTEXTATTRIBUTE(1, s, 0, 0);
    // The labels are measured at s and converted to tick_size, which the x labels may already have
    // reduced.
    const double labels_width = widest_of(y_labels) * tick_size / s;
    // The pixels from the title's position to the right end of the labels, less one gap. At width
    // 639 this is 50 - 4 - 4 = 42; title and labels needing 84 together would both be halved.
    const double room = y_labels_right - y_title_x - d;
    if (labels_width + title_depth > room && room > 0) {
      const double f = room / (labels_width + title_depth);
      tick_size *= f;
      y_title_scale *= f;
    }
  }
  if (x_text) {
    winkit::SETTEXTATTRIBUTE(1, tick_size, 0, 0);
    for (int j = 0; j <= 9; ++j) {
      const std::string& label = x_labels[static_cast<std::size_t>(j)];
      const TextSize t = text_size(label);
      // Half the width centres the label under its tick, and adding the ascent puts the top of the
      // text, not its base line, just below the tick.
      winkit::DRAWSTRING(label, m + j * tx - t.width / 2, yb + k + d + t.ascent, text);
    }
    const std::string label(xtalmath::trim(xlabel));
    // Both axis titles in one size: the x title no larger than the y title had to become in its margin.
    const TextSize t = fitted_text(label, y_text ? std::min(1.2 * s, y_title_scale) : 1.2 * s, 0, xlen - 2 * d);
    // The minimum keeps the descenders inside the region when the region leaves little height
    // below the axis.
    winkit::DRAWSTRING(label, m + (xlen - t.width) / 2, std::min(yb + near(m / 1.1), h - t.descent - 1), text);
  }
  if (y_text) {
    winkit::SETTEXTATTRIBUTE(1, tick_size, 0, 0);
    for (int j = 0; j <= 9; ++j) {
      const std::string& label = y_labels[static_cast<std::size_t>(j)];
      const TextSize t = text_size(label);
      // Half of ascent less descent lowers the base line so that the text is centred on its tick.
      winkit::DRAWSTRING(label, y_labels_right - t.width, yb - j * ty + (t.ascent - t.descent) / 2, text);
    }
    winkit::SETTEXTATTRIBUTE(1, y_title_scale, 270, 0);
    const TextSize t = text_size(y_title);
    // A title longer than the axis starts at the top edge instead of above it.
    winkit::DRAWSTRING(y_title, y_title_x, std::max(0, (yb - t.width) / 2), text);
  }
  if (!xtalmath::is_blank(title)) {
    const bool after_axis_text = !xtalmath::is_blank(xlabel) || !xtalmath::is_blank(ylabel);
    const std::string label = std::string(xtalmath::trim(title));
    const TextSize t = fitted_text(label, after_axis_text ? 1.2 * s : s, 0, w - 2 * d);
    // The title lies one margin below the top edge, over the plotted area, so the curve may pass
    // behind it.
    winkit::DRAWSTRING(label, std::max(0, (w - t.width) / 2), m, st.colour(graph_colour::Title));
  }
  // Pairs with the call near the top under the same condition; the early return comes before bold
  // is switched on.
  if (bold) winkit::BOLDFONT(0);
  // Only the axis texts are turned and scaled: what the caller writes next (a legend, a note) comes out
  // across and in the standard size, whichever texts were given.
  winkit::SETTEXTATTRIBUTE(1, 1.0, 0, 0);
}

// Writes a number right-aligned in ten columns, with fewer decimals the larger it is: 1234.5 gets
// none, 150.25 one, 3.14159 becomes 3.14, 0.05 becomes 0.050 and 0.005 becomes 0.0050. From 10000
// on, or when the flag is set, it is rounded to an integer.
std::string TRANSCRIBE(double value, int integer_flag) {
  std::string out;
  const double a = std::fabs(value);
  if (integer_flag != 0 || a >= 10000.0) {
    fortio::append(out, fortio::I(10), static_cast<long long>(std::llround(value)));
    return out;
  }
  // Zero and values this close to it are written as zero with one decimal, instead of the four
  // that small values get.
  if (a < 1.0e-20) {
    fortio::append(out, fortio::F(10, 1), 0.0);
    return out;
  }
  const int decimals = a >= 1000.0 ? 0 : a >= 100.0 ? 1 : a >= 1.0 ? 2 : a >= 0.01 ? 3 : 4;
  fortio::append(out, fortio::F(10, decimals), value);
  return out;
}

// Gives the ten labels from lo upwards, all with the same number of decimals; the value at hi is
// not among them. For 0 to 1.5 the step is 0.15, one decimal cannot express it and two can, so the
// labels are 0.00, 0.15, 0.30 and so on.
std::array<std::string, 10> axis_tick_labels(double lo, double hi, int integer_flag) {
  std::array<std::string, 10> labels;
  const double step = (hi - lo) / 10.0;
  std::array<double, 10> ticks{};
  for (std::size_t j = 0; j < ticks.size(); ++j) {
    ticks[j] = lo + static_cast<double>(j) * step;
    // Adding steps to a negative limit may miss zero by a rounding error; anything below a
    // millionth of a step is made exactly zero.
    if (std::fabs(ticks[j]) < std::fabs(step) * 1e-6) ticks[j] = 0.0;
  }
  // A zero or non-finite step has no usable logarithm, so the ticks are written one by one with
  // TRANSCRIBE.
  if (!(std::fabs(step) > 0) || !std::isfinite(step)) {
    for (std::size_t j = 0; j < ticks.size(); ++j)
      labels[j] = std::string(xtalmath::trim(TRANSCRIBE(ticks[j], integer_flag)));
    return labels;
  }
  const bool integers = integer_flag != 0 || std::max(std::fabs(lo), std::fabs(hi)) >= 10000.0;
  // The step's first significant digit sits at this many decimals; a step such as 0.15 or 0.25 needs one or
  // two more, limits that were not rounded need one more to tell the ticks apart.
  const int first = std::max(0, static_cast<int>(std::ceil(-std::log10(std::fabs(step)) - 1e-9)));
  // This value stands when none of the three precisions tried below expresses all ticks exactly.
  int decimals = integers ? 0 : first + 1;
  for (int d = first; d <= first + 2 && !integers; ++d) {
    const double scale = std::pow(10.0, d);
    if (std::all_of(ticks.begin(), ticks.end(), [&](double t) {
          // Exact here means within a millionth of a step, measured at the scaled size, so binary
          // rounding of the ticks does not force more decimals.
          return std::fabs(t * scale - std::round(t * scale)) <= std::fabs(step) * scale * 1e-6;
        })) {
      decimals = d;
      break;
    }
  }
  for (std::size_t j = 0; j < ticks.size(); ++j) {
    std::string text;
    if (decimals == 0)
      fortio::append(text, fortio::I(24), static_cast<long long>(std::llround(ticks[j])));
    else
      fortio::append(text, fortio::F(24, decimals), ticks[j]);
    labels[j] = std::string(xtalmath::trim(text));
    // A tick that rounds to zero is written without a sign.
    if (labels[j].starts_with('-') && labels[j].find_first_not_of("0.", 1) == std::string::npos) labels[j].erase(0, 1);
  }
  return labels;
}

// Writes into the first ten characters of a fixed label and keeps what follows them; a shorter
// label is filled up with blanks first.
void TRANSCRIBE(double value, std::string& label, int integer_flag) {
  if (label.size() < 10) label.resize(10, ' ');
  label.replace(0, 10, TRANSCRIBE(value, integer_flag));
}

// The half size follows the region's width: 4 pixels at 640, 8 at 1280. Types above 5 repeat the
// five shapes, so type 7 draws the rectangle of type 2.
void DRAWMARKER(int x, int y, int width, int type, int colour) {
  const int s = near(4.0 * width / 640.0);
  while (type > 5) type -= 5;
  switch (type) {
  case 1:
    winkit::DRAWLINE(x - s, y - s, x + s, y + s, colour);
    winkit::DRAWLINE(x - s, y + s, x + s, y - s, colour);
    winkit::DRAWLINE(x, y - s, x, y + s, colour);
    winkit::DRAWLINE(x - s, y, x + s, y, colour);
    break;
  case 2: winkit::RECTANGLE(x - s, y - s, x + s, y + s, colour); break;
  case 3: winkit::DRAWFILLEDELLIPSE(x, y, s, s, colour); break;
  case 4: winkit::DRAWELLIPSE(x, y, s, s, colour); break;
  case 5:
    winkit::SETPIXEL(x, y, colour);
    // A single pixel is hard to see in a wide region, so its four neighbours are set as well.
    if (width > 800) {
      winkit::SETPIXEL(x - 1, y, colour);
      winkit::SETPIXEL(x + 1, y, colour);
      winkit::SETPIXEL(x, y - 1, colour);
      winkit::SETPIXEL(x, y + 1, colour);
    }
    break;
  default: break;  // below 1: nothing
  }
}

// ---- the standard graph window ----

GraphWindowSize graph_window_size(int screen_width) {
  // A screen 1000 pixels wide gives a region of 700 by 490 and a window of 714 by 500, two percent
  // larger.
  GraphWindowSize g{};
  g.region_width = near(0.7 * screen_width);
  g.region_height = near(0.7 * g.region_width);
  g.window_width = near(1.02 * g.region_width);
  g.window_height = near(1.02 * g.region_height);
  return g;
}

// Call this before OPENGRAPHICSWINDOW, which opens its region at the size stored here.
void SETGRAPHICSWINDOW() {
  int w = 0, h = 0;
  winkit::GETWINDOWSIZE(w, h);
  const GraphWindowSize g = graph_window_size(w);
  GRAPH_WINDOW_REQUEST.width = g.region_width;
  GRAPH_WINDOW_REQUEST.height = g.region_height;
}

void OPENGRAPHICSWINDOW(std::string_view caption, gui::Callback redraw, gui::Callback print) {
  GraphWindowRequest& r = GRAPH_WINDOW_REQUEST;
  // The colours come from the table at each opening, so choices made in an earlier graph window
  // are kept.
  for (int e = 1; e <= 6; ++e) PLOT_STATE.colour(e) = COLOUR_TABLES.graph[static_cast<std::size_t>(e - 1)];
  // A file name left from before would send the first redraw to that file instead of the window.
  r.postscript_file.clear();
  r.colour_flag = "n";
  r.status.clear();
  const std::string hint(1, '\x14');
  using namespace dlgkit;
  OVXWINDOWCAPTIONW(caption);
  OVXDEFAULTFACEW();
  OVXWINDOWPROPERTIESW("no_border");
  OVXMINIMIZEICONW("ovxico");
  OVXSETPOSITIONW(0, 0);
  OVXCLOSECONTROLW(F_CLOSEGRWIN);
  OVXSTARTINGCALLBACKW(F_SETGRWIN);
  OVXACCELERATORW("Enter", redraw);
  OVXACCELERATORW("Esc", F_CLOSEGRWIN);
  add_picture_menu({.level = 1,
                    .menu = "&File",
                    .save = F_GRBMP,
                    .save_text = "&Save as BMP file",
                    .after_save =
                        [&redraw] {
                          // These items carry two callbacks: the first notes the file and colour
                          // flag, and the redraw then writes the plot to it. The same pairing lets
                          // the colour items below redraw with the new colour.
                          OVXADDMENUITEMW(2, "Save as &PostScript File[Monochrome]", 2, F_GRPS1, redraw);
                          OVXADDMENUITEMW(3, "Colour", 2, F_GRPS2, redraw);
                        },
                    .separator_before_copy = true,
                    .copy = F_GRCLP,
                    .print = print,
                    .print_text = "P&rint Screen"});
  OVXADDMENUITEMW(2, "|,E&xit" + hint + "Alt+F4", 1, CB_EXIT, nullptr);
  OVXADDMENUITEMW(1, "&Display[C&olours[Background]]", 2, F_GRBK, redraw);
  OVXADDMENUITEMW(3, "Datapoints", 2, F_GRDP, redraw);
  OVXADDMENUITEMW(3, "Curve", 2, F_GRLN, redraw);
  OVXADDMENUITEMW(3, "Axes", 2, F_GRAX, redraw);
  OVXADDMENUITEMW(3, "Axes Text", 2, F_GRAXT, redraw);
  OVXADDMENUITEMW(3, "Title", 2, F_GRTIT, redraw);
  OVXFORMFEEDW();
  OVXOPENBOXW("depressed", "");
  OVXSETCURSORW("CURSOR_ARROW");
  // Set before the window starts, because F_SETGRWIN and the plotting code use it to select the
  // region.
  graph_region = graph_region_handle;
  // F_GRSIZE stands before the redraw, which needs the new width and height.
  OVXOPENGRAPHICSWINDOWEXW(r.width, r.height, "grey,user_resize", graph_region, 2, F_GRSIZE, redraw);
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXOPENBOXW("status,raised", "");
  int red = 0, green = 0, blue = 255;
  OVXTEXTCOLORW(red, green, blue);
  // Wide enough for the start text and the file messages, which a 30-character field cut short.
  OVXWRITESTRINGW(r.status, 60, 0);
  OVXCLOSEBOXW();
  int result = 0, ctl = 0;
  OVXCLOSEDIALOGBOXW(0, result, ctl);
  // From here on plots must not select a region that no longer exists.
  graph_region = 0;
}

int F_SETGRWIN() {
  // Plots of the module's redraw go to this window's region.
  if (graph_region) winkit::SELECTGRAPHICSOBJECT(graph_region);
  show_status(graph_start_text);
  return 2;
}

// Takes over the new size for the redraw. Calls for other reasons and sizes of 10 pixels or less,
// as a collapsed window may report, leave the last usable size in place.
int F_GRSIZE() {
  if (winkit::CLEARWINSTRING("CALLBACK_REASON") == "RESIZE") {
    const int w = winkit::CLEARWININFO("GRAPHICS_WIDTH"), h = winkit::CLEARWININFO("GRAPHICS_DEPTH");
    if (w > 10 && h > 10) {
      GRAPH_WINDOW_REQUEST.width = w;
      GRAPH_WINDOW_REQUEST.height = h;
    }
  }
  return 2;
}

int F_GRDP() { return choose_graph_colour(graph_colour::DataPoints); }
int F_GRLN() { return choose_graph_colour(graph_colour::Curve); }
int F_GRBK() { return choose_graph_colour(graph_colour::Background); }
int F_GRAX() { return choose_graph_colour(graph_colour::Axes); }
int F_GRAXT() { return choose_graph_colour(graph_colour::AxisText); }
int F_GRTIT() { return choose_graph_colour(graph_colour::Title); }

// Takes the lowest free number, so a gap left by a deleted file is filled first. The number has
// three digits, as in graph001.bmp; with all 999 taken the result is empty and callers must test
// for it.
std::string next_graph_file(std::string_view extension) {
  for (int i = 1; i <= 999; ++i) {
    std::string number = std::to_string(i);
    number.insert(0, 3 - number.size(), '0');
    const std::string path = FULLPATH("graph" + number + std::string(extension));
    std::error_code ec;
    if (!fs::exists(path, ec)) return path;
  }
  return {};
}

int F_GRBMP() {
  const std::string path = next_graph_file(".bmp");
  if (path.empty()) {
    show_status("Cannot write more than 999 BMP files!");
    return 2;
  }
  const GraphWindowRequest& r = GRAPH_WINDOW_REQUEST;
  // Another region may have been selected since the last plot, and the picture is read from the
  // selected one.
  if (graph_region) winkit::SELECTGRAPHICSOBJECT(graph_region);
  const int dib = winkit::GETSCREENDIB(0, 0, r.width - 1, r.height - 1);
  int error = 0;
  winkit::EXPORTBMP(dib, path, error);
  // The captured picture is released whether or not the export succeeded, before the error is
  // looked at.
  winkit::RELEASESCREENDIB(dib);
  if (error > 0) {
    flash_status(" Insufficient heap storage. Use lower resolution. ");
  } else {
    std::string name = fs::path(path).filename().string();
    // Twelve characters hold a name such as graph001.bmp exactly.
    name.resize(12, ' ');
    flash_status(" Written BMP file  " + name);
  }
  return 2;
}

int F_GRCLP() {
  const GraphWindowRequest& r = GRAPH_WINDOW_REQUEST;
  if (graph_region) winkit::SELECTGRAPHICSOBJECT(graph_region);
  winkit::COPYGRAPHICSTOCLIPBOARD(0, 0, r.width - 1, r.height - 1);
  flash_status("Picture copied to clipboard");
  return 2;
}

void GRFILE(std::string& name) { name = next_graph_file(".ps"); }

namespace {

// Writes no file itself: it notes the name and colour flag, open_graph_plot opens the file in the
// redraw that follows, and close_graph_plot clears the request. If no name is free, the redraw
// goes to the window.
int postscript_choice(const char* flag) {
  GraphWindowRequest& r = GRAPH_WINDOW_REQUEST;
  r.colour_flag = flag;
  std::string name;
  GRFILE(name);
  // The whole path: a path cut to a fixed width would name another file in another folder.
  r.postscript_file = name;
  if (name.empty()) show_status("Cannot write more than 999 PS files!");
  return 2;
}

}  // namespace

int F_GRPS1() { return postscript_choice("n"); }
int F_GRPS2() { return postscript_choice("y"); }

int F_CLOSEGRWIN() { return 0; }

// ---- the module's side ----

int open_graph_plot(int& monochrome) {
  // The target depends on the request: a noted PostScript file, otherwise the window's region, or
  // the printer when print_graph has opened it. `monochrome` tells the caller to draw without
  // colours. Colours are set up for an id above 0, the sign of a successful open.
  GraphWindowRequest& r = GRAPH_WINDOW_REQUEST;
  monochrome = 0;
  plotkit::PGCWIN(r.width, r.height, 256);
  int id = 0;
  const std::string file(xtalmath::trim(r.postscript_file));
  if (!file.empty()) {
    if (r.colour_flag == "y") {
      show_status("Writing Colour PostScript file " + file);
      id = plotkit::PGOPEN(file + " /CPS");
    } else {
      show_status("Writing PostScript file " + file);
      monochrome = 1;
      id = plotkit::PGOPEN(file + " /PS");
    }
  } else {
    // While printing, the printer is the current target; selecting the region here would draw on
    // the screen instead.
    if (graph_region && !r.printing) winkit::SELECTGRAPHICSOBJECT(graph_region);
    id = plotkit::PGOPEN("/CW2");
  }
  if (r.printing) monochrome = 1;
  if (id > 0) SETPGPLOTCOLOURS(monochrome);
  return id;
}

// Ends what open_graph_plot began. For a screen or printer plot closing is all; after a file the
// request is cleared, so that the next redraw goes to the window again.
void close_graph_plot() {
  const bool written = plotkit::PGCLOS();
  GraphWindowRequest& r = GRAPH_WINDOW_REQUEST;
  if (xtalmath::is_blank(r.postscript_file)) return;
  if (!written) show_status("Cannot write " + std::string(xtalmath::trim(r.postscript_file)));
  // Leaves the writing or failure message readable before the start text replaces it.
  OVXSLEEP(2.0);
  show_status(graph_start_text);
  r.postscript_file.clear();
  r.colour_flag = "n";
}

// Prints by running the normal redraw with the request changed: the size becomes the printer's
// resolution and the printing flag is set. Size, flag and printer orientation are restored even
// when the printer could not be opened.
int print_graph(const gui::Callback& redraw) {
  GraphWindowRequest& r = GRAPH_WINDOW_REQUEST;
  const int width = r.width, height = r.height;
  const int orientation = winkit::GETPRINTERORIENTATION();
  winkit::SETPRINTERORIENTATION(1);
  if (winkit::OPENGRPRINTER(graph_printer) == 1) {
    // Must be set before the redraw, since open_graph_plot reads it to stay on the printer and to
    // choose monochrome.
    r.printing = 1;
    winkit::GETGRAPHICALRESOLUTION(r.width, r.height);
    winkit::USERGBCOLOURS(graph_printer, 1);
    if (redraw) redraw();
    winkit::CLOSEGRPRINTER(graph_printer);
    flash_status("Plotfile finished");
  }
  winkit::SETPRINTERORIENTATION(orientation);
  r.width = width;
  r.height = height;
  r.printing = 0;
  return 2;
}

// ---- colours ----

void SETPGPLOTCOLOURS(int monochrome) {
  auto set = [](int index, int colour) {
    int red = 0, green = 0, blue = 0;
    winkit::EXTRGB(colour, red, green, blue);
    double r = 0, g = 0, b = 0;
    RGBCONV(red, green, blue, r, g, b);
    plotkit::PGSCR(index, r, g, b);
  };
  set(0, PLOT_STATE.colour(graph_colour::Background));
  // In monochrome the six elements turn black, while index 0, set above, keeps the background
  // colour.
  for (int e = 1; e <= 6; ++e) {
    if (monochrome != 0)
      plotkit::PGSCR(e, 0.0, 0.0, 0.0);
    else
      set(e, PLOT_STATE.colour(e));
  }
}

void RGBCONV(int red, int green, int blue, double& r, double& g, double& b) {
  // Dividing by 256 makes 128 exactly 0.5 and 255 about 0.996; the clamp keeps other input within
  // 0 to 1.
  auto conv = [](int c) { return std::clamp(c / 256.0, 0.0, 1.0); };
  r = conv(red);
  g = conv(green);
  b = conv(blue);
}

void SETRGBCOLOURPALETTE(ColourPalette& palette) {
  for (int e = 1; e <= 16; ++e) {
    const auto& c = fixed_palette[e - 1];
    palette[e] = winkit::RGB(c[0], c[1], c[2]);
  }
}

// Changes the running plot's colour but not COLOUR_TABLES, so the next OPENGRAPHICSWINDOW puts the
// table's colour back.
void REMAPCOLOUR(int element, int entry) { PLOT_STATE.colour(element) = R_RGBCOL(entry); }

// Entries count from 1 to 16, the range that SETRGBCOLOURPALETTE fills.
int R_RGBCOL(int entry) { return COLOUR_PALETTE[entry]; }

void RESETLINEWIDTH() { winkit::SETLINEWIDTH(PROJECT_STATE.screen_width > 800 ? 2 : 1); }

}  // namespace orvex
