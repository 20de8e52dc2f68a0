#include "orvex/reflections/data_plots_window.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <filesystem>
#include <span>
#include <string_view>
#include <string>
#include <vector>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/graphs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/reflections/fixed_text_field.hpp"
#include "plotkit/pgplot.hpp"
#include "syskit/atomic_file.hpp"
#include "winkit/state.hpp"
#include "winkit/system.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

namespace fs = std::filesystem;

// The dialog binds these; they outlive it. Only the Fcalc limit is kept from one plot to the next.
struct DataPlotDialog {
  std::array<int, 7> y{};                   // in the order of DataPlotY
  std::array<int, 4> x{};                   // in the order of DataPlotX
  std::array<int, 2> y_scale{}, x_scale{};  // linear, logarithmic
  int f_squared = 0;
  detail::FixedTextField<80> title;
  detail::FixedTextField<255> file;
  double fcalc_min = 0.05;
};

DataPlotDialog& dialog() {
  static DataPlotDialog d;
  return d;
}

template <std::size_t N>
int chosen(const std::array<int, N>& buttons) {
  for (std::size_t i = 0; i < N; ++i)
    if (buttons[i] != 0) return static_cast<int>(i);
  return 0;
}

// "linear scaling" and "logarithmic scaling" on a line below an axis's quantities, as one group.
void scale_buttons(std::array<int, 2>& scale) {
  using namespace dlgkit;
  OVXNEWLINEW();
  OVXRADIOBUTTONW("linear scaling", scale[0]);
  OVXSPACEW();
  OVXRADIOBUTTONW("logarithmic scaling", scale[1]);
  OVXGANGCONTROLEXW(2, std::span<int>(scale));
}

// "Fobs" ... "Sig(Fobs)" in two columns, as one group.
void y_axis_box(DataPlotDialog& d) {
  using namespace dlgkit;
  OVXOPENBOXW("depressed,named_l", "Y-axis");
  OVXOPENBOXW("invisible", "");
  const auto y = [&d](DataPlotY which) -> int& { return d.y[static_cast<std::size_t>(which)]; };
  OVXRADIOBUTTONW("Fobs", y(DataPlotY::fobs));
  OVXNEWLINEW();
  OVXRADIOBUTTONW("Fcalc", y(DataPlotY::fcalc));
  OVXNEWLINEW();
  OVXRADIOBUTTONW("Fobs/Fcalc", y(DataPlotY::ratio));
  OVXNEWLINEW();
  OVXRADIOBUTTONW("Sig(Fobs)", y(DataPlotY::sigma));
  OVXCLOSEBOXW();
  OVXWRITESTRINGW(std::string_view(""), 4, 0);
  OVXOPENBOXW("invisible", "");
  OVXRADIOBUTTONW("Fobs - Fcalc", y(DataPlotY::difference));
  OVXNEWLINEW();
  OVXRADIOBUTTONW("(Fobs - Fcalc)/Fcalc", y(DataPlotY::relative_difference));
  OVXNEWLINEW();
  OVXRADIOBUTTONW("(Fobs - Fcalc)/sigFobs", y(DataPlotY::difference_over_sigma));
  OVXCLOSEBOXW();
  OVXGANGCONTROLEXW(7, std::span<int>(d.y));
  scale_buttons(d.y_scale);
  OVXCLOSEBOXW();
}

void x_axis_box(DataPlotDialog& d) {
  using namespace dlgkit;
  OVXOPENBOXW("depressed,named_l", "X-axis");
  const char* texts[] = {"F(obs)", "F(calc)", "Sin(theta)/lambda", "Sig(Fobs)"};
  for (std::size_t i = 0; i < d.x.size(); ++i) {
    if (i > 0) OVXNEWLINEW();
    OVXRADIOBUTTONW(texts[i], d.x[i]);
  }
  OVXGANGCONTROLEXW(4, std::span<int>(d.x));
  scale_buttons(d.x_scale);
  OVXCLOSEBOXW();
}

// "Data Plots": true after OK.
bool ask(DataPlotDialog& d) {
  using namespace dlgkit;
  OVXOPENDIALOGBOXW("Data Plots");
  OVXDEFAULTFACEW();
  y_axis_box(d);
  OVXFORMFEEDW();
  x_axis_box(d);
  OVXFORMFEEDW();
  OVXWRITESTRINGW(std::string_view("Plot title :"), 10, 0);
  OVXEDITSTRINGW(d.title.ref(), 35);
  OVXNEWLINEW();
  OVXWRITESTRINGW(std::string_view("FCF file :"), 10, 0);
  OVXEDITSTRINGW(d.file.ref(), 35);
  OVXFILTERW("SHELX FCF file", "*.fcf", 0);
  OVXFILTERW("XD FCO file", "*.fco", 1);
  OVXSPACEW();
  OVXMOVECONTROLW(0.3);
  OVXBROWSEFILEBUTTONW(d.file.ref(), FCF_PROC);
  OVXNEWLINEW();
  OVXWRITESTRINGW(std::string_view("Fcalc min :"), 10, 0);
  OVXEDITREALW(d.fcalc_min, 10);
  OVXSPACEW();
  OVXCHECKBOXW("Plot with F-squared instead of F", d.f_squared);
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  // Browse is the first push button, OK the second.
  return result == 2;
}

// The plot file's markup for a superscript 2 in plotkit's escapes.
std::string plot_text(std::string text) {
  for (std::size_t at; (at = text.find("{\\u2}")) != std::string::npos;) text.replace(at, 5, "\\u2\\d");
  return text;
}

// A text of the user's (the title) drawn as it stands: the plot's markup characters taken literally.
std::string literal_plot_text(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '_' || c == '^') out += '\\';
    out += c;
  }
  return out;
}

// The page is white: a graph colour too light to read on it (the yellow and cyan of the default axes and
// texts) is drawn darker in the same hue.
void keep_readable_on_white(int index) {
  double r = 0, g = 0, b = 0;
  plotkit::PGQCR(index, r, g, b);
  const auto linear = [](double c) { return std::pow(c, 2.2); };
  const double luminance = 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
  // A contrast of 3:1 against white: (1 + 0.05) / (L + 0.05) >= 3.
  constexpr double darkest_needed = 0.3;
  if (luminance <= darkest_needed) return;
  const double f = std::pow(darkest_needed / luminance, 1.0 / 2.2);
  plotkit::PGSCR(index, r * f, g * f, b * f);
}

double axis_value(float value, bool logarithmic) { return logarithmic ? std::log10(value) : value; }

}  // namespace

DataPlotView& data_plot_view() {
  static DataPlotView view;
  return view;
}

int FCF_PROC() {
  DataPlotDialog& d = dialog();
  d.file.set(xtalmath::SHORTNAME(d.file.text()));
  winkit::WINDOWUPDATECHAR(d.file.ref());
  return 1;
}

void FCFGRAPH1() {
  DataPlotDialog& d = dialog();
  // The folder keeps its case: only the name is the suite's own.
  const fs::path plot_file = FULLPATH("dplot00.grf");
  const std::string fcf(xtalmath::trim(FILE_NAME_TABLE[file_slot::fcf]));
  std::error_code ec;
  d.file.set(!fcf.empty() && fs::exists(fcf, ec) ? xtalmath::SHORTNAME(fcf) : std::string());
  if (STRUCTURE_MODEL.wavelength <= 0) STRUCTURE_MODEL.wavelength = 0.71073;
  d.title.set(STRUCTURE_MODEL.title.substr(0, std::min<std::size_t>(STRUCTURE_MODEL.title.size(), 72)));
  d.y = {1, 0, 0, 0, 0, 0, 0};
  d.x = {0, 1, 0, 0};
  d.y_scale = {1, 0};
  d.x_scale = {1, 0};
  d.f_squared = 0;
  winkit::SETOPENDIALOGPATH(PROJECT_STATE.structure_folder);
  if (!ask(d)) return;

  DataPlotSettings settings;
  settings.y = static_cast<DataPlotY>(chosen(d.y));
  settings.x = static_cast<DataPlotX>(chosen(d.x));
  settings.log_y = d.y_scale[1] != 0;
  settings.log_x = d.x_scale[1] != 0;
  settings.f_squared = d.f_squared != 0;
  settings.fcalc_min = d.fcalc_min;
  if ((settings.x == DataPlotX::fobs && settings.y == DataPlotY::fobs) ||
      (settings.x == DataPlotX::fcalc && settings.y == DataPlotY::fcalc)) {
    OVXINFOMESSAGE("Not much point in plotting this graph, is there ?");
    return;
  }
  if (d.file.blank()) return;
  const fs::path data_file = FULLPATH(d.file.text());
  if (!fs::is_regular_file(data_file, ec)) {
    OVXINFOMESSAGE("Cannot open " + data_file.filename().string() + " in the structure folder.");
    return;
  }
  DataPlotView& view = data_plot_view();
  view.settings = settings;
  view.plot = compute_data_plot(data_file, settings, STRUCTURE_MODEL.cell, STRUCTURE_MODEL.wavelength);
  if (!view.plot.error.empty()) {
    // An earlier plot file would describe a plot that this one replaces.
    if (view.plot.error.rfind("Impossible theta", 0) == 0) ERASE_FILE(plot_file.string());
    OVXINFOMESSAGE(view.plot.error);
    return;
  }
  if (view.plot.points.empty()) {
    // Nothing passed the limits: no empty plot file and no empty graph.
    OVXINFOMESSAGE("No reflection of " + data_file.filename().string() +
                   " passes the limits of this plot.%nlNothing is plotted.");
    return;
  }
  view.title = data_plot_title(d.title.text(), view.plot.points.size(), view.plot.x_min);
  try {
    syskit::AtomicWriter out(plot_file);
    write_data_plot_file(out, view.plot, settings, d.title.text());
    out.commit();
  } catch (const std::exception& e) {
    // The plot is drawn from memory: only the file for other programs is missing.
    OVXINFOMESSAGE("Cannot write dplot00.grf: " + std::string(e.what()));
  }
  GRAPH_WINDOW_REQUEST.printing = 0;
  SETGRAPHICSWINDOW();
  OPENGRAPHICSWINDOW("Data Plots Graphics Window", F_DPLOT, F_DPLOTP);
}

int F_DPLOT() {
  const DataPlotView& view = data_plot_view();
  const DataPlot& plot = view.plot;
  const DataPlotSettings& s = view.settings;
  GraphWindowRequest& r = GRAPH_WINDOW_REQUEST;
  r.title = view.title;
  r.x_label = plot_text(data_plot_x_label(s));
  r.y_label = plot_text(data_plot_y_label(s));
  // A logarithmic axis shows only the positive values.
  std::vector<float> xs, ys;
  xs.reserve(plot.points.size());
  ys.reserve(plot.points.size());
  for (const DataPoint& p : plot.points) {
    if (s.log_y && !(p.y > 0)) continue;
    xs.push_back(static_cast<float>(axis_value(p.x, s.log_x)));
    ys.push_back(static_cast<float>(axis_value(p.y, s.log_y)));
  }
  const DataPlotLine& line = plot.reference;
  // The reference line is straight in the data: on a logarithmic axis it is drawn through many points.
  constexpr int line_points = 101;
  std::array<double, line_points> line_x{}, line_y{};
  for (int i = 0; i < line_points; ++i) {
    const double t = static_cast<double>(i) / (line_points - 1);
    line_x[static_cast<std::size_t>(i)] = axis_value(static_cast<float>(line.x0 + t * (line.x1 - line.x0)), s.log_x);
    line_y[static_cast<std::size_t>(i)] = axis_value(static_cast<float>(line.y0 + t * (line.y1 - line.y0)), s.log_y);
  }
  double xlow = 0, xhigh = 1, ylow = 0, yhigh = 1;
  if (!xs.empty()) {
    const auto [x0, x1] = std::minmax_element(xs.begin(), xs.end());
    const auto [y0, y1] = std::minmax_element(ys.begin(), ys.end());
    xlow = *x0, xhigh = *x1, ylow = *y0, yhigh = *y1;
    // The reference line belongs to the picture, but a level line at 0.001 would squash the points of a
    // logarithmic y axis.
    xlow = std::min(xlow, line_x.front());
    xhigh = std::max(xhigh, line_x.back());
    if (!s.log_y || line.y0 != line.y1 || line.y0 != 0.001f) {
      ylow = std::min({ylow, line_y.front(), line_y.back()});
      yhigh = std::max({yhigh, line_y.front(), line_y.back()});
    }
    const double xpad = xhigh > xlow ? 0.05 * (xhigh - xlow) : 0.5, ypad = yhigh > ylow ? 0.05 * (yhigh - ylow) : 0.5;
    xlow -= xpad, xhigh += xpad, ylow -= ypad, yhigh += ypad;
  }
  const bool to_file = !xtalmath::is_blank(r.postscript_file);
  int monochrome = 0;
  if (open_graph_plot(monochrome) > 0) {
    using namespace plotkit;
    for (const int element : {graph_colour::DataPoints, graph_colour::Curve, graph_colour::Axes, graph_colour::AxisText,
                              graph_colour::Title})
      keep_readable_on_white(element);
    PGSVP(0.1, 0.95, 0.12, 0.9);
    PGSWIN(xlow, xhigh, ylow, yhigh);
    PGSLW(r.printing ? 2 : to_file ? 4 : 1);
    PGSCI(graph_colour::Axes);
    PGBOX(s.log_x ? "BCNSTL" : "BCNST", 0.0, 0, s.log_y ? "BCNSTLV" : "BCNSTV", 0.0, 0);
    PGSCH(1.2);
    PGSCI(graph_colour::AxisText);
    PGLAB(r.x_label, r.y_label, "");
    PGSCI(graph_colour::Title);
    PGMTXT("T", 1.5, 0.5, 0.5, literal_plot_text(r.title));
    PGSCI(graph_colour::Curve);
    if (!xs.empty()) PGLINE(line_points, line_x, line_y);
    PGSCI(graph_colour::DataPoints);
    PGSCH(0.6);
    PGPT(static_cast<int>(xs.size()), xs, ys, 17);
    PGSCH(1.0);
    PGUPDT();
    close_graph_plot();
  } else {
    // No device: a file that was asked for is not written, and the next redraw goes to the screen.
    r.postscript_file.clear();
    r.colour_flag = "n";
  }
  return 2;
}

int F_DPLOTP() { return print_graph(F_DPLOT); }

}  // namespace orvex
