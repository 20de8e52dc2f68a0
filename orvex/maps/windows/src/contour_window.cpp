// Maps > "&CONTOUR": the job, the window and its callbacks, and the drawing of a frame on the screen
// region or the printer page.
#include "orvex/maps/contour_window.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <span>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "dlgkit/menus.hpp"
#include "dlgkit/sheets.hpp"
#include "fortio/edit.hpp"
#include "orvex/core/picture_menu.hpp"
#include "orvex/core/dialogs.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/ini_file.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/maps/atom_names.hpp"
#include "orvex/maps/contours.hpp"
#include "orvex/model/shelx_writer.hpp"
#include "winkit/winkit.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

ContourDisplayOptions CONTOUR_OPTIONS;
ContourState CONTOUR_STATE;

namespace {

namespace fs = std::filesystem;

constexpr int region_handle = contour_region;
constexpr int printer_handle = 31241;
constexpr int levels_each_sign = 49;
constexpr int pen_buffer_points = 1000;
constexpr std::size_t most_atoms = 300;
constexpr std::size_t most_labelled = 10;

// The colour menu's items, by slot.
constexpr const char* colour_items[6] = {"+ve Contours", "-ve Contours", "Background", "Text", "Markers", "Axes"};

int near(double v) { return static_cast<int>(std::lround(v)); }

// A value for a field of the window: three decimals.
double shown(double v) { return std::round(v * 1000) / 1000; }

ContourState& st() { return CONTOUR_STATE; }

bool monochrome_print() { return st().printing != 0 && st().colour_plot == 0; }
int black() { return winkit::RGB(0, 0, 0); }
int colour(int slot) { return st().colours[static_cast<std::size_t>(slot)]; }
// What lies under the drawing: the screen's background, or white paper.
int surface() { return st().printing ? winkit::RGB(255, 255, 255) : colour(contour_colour::Background); }
// Everything prints black on a monochrome page. Otherwise a colour is drawn as it reads on what lies
// under it: a colour a user chose (or one of an older orvex.ini, yellow contours and white text) may all
// but vanish on the light grey.
int ink(int slot) {
  if (monochrome_print()) return black();
  return winkit::readable_ink(colour(slot), surface());
}

void show_status(std::string text) {
  st().status = std::move(text);
  winkit::WINDOWUPDATECHAR(st().status);
}

void text_size(double size) { winkit::SETTEXTATTRIBUTE(1, size, 0, 0); }

// ---- the pen layer: plot points to pixels, buffered into polylines ----

class PenLayer {
 public:
  void begin(const maps::ContourLayout& layout) {
    layout_ = &layout;
    x_.clear();
    y_.clear();
    colour_ = ink(contour_colour::Positive);
  }

  // pen 3 moves; 2 and 4 to 9 draw in the pen's style; 1 and 999 do nothing.
  void plot(double x, double y, int pen) {
    if (std::abs(pen) == 999 || pen == 1) return;
    const auto p = layout_->pixel(x, y);
    if (pen == 2 || (pen >= 4 && pen <= 9)) {
      newpen(pen);
      x_.push_back(p[0]);
      y_.push_back(p[1]);
      if (x_.size() >= static_cast<std::size_t>(pen_buffer_points)) {
        // A long line goes on from the last point drawn, without a gap.
        draw();
        x_.assign(1, p[0]);
        y_.assign(1, p[1]);
      }
      return;
    }
    if (x_.size() > 1) draw();
    x_.assign(1, p[0]);
    y_.assign(1, p[1]);
  }

  void newpen(int pen) {
    if (st().printing) winkit::SETLINESOLID();
    if (pen == 3) return;
    const bool negative = pen > 3;
    colour_ = ink(negative ? contour_colour::Negative : contour_colour::Positive);
    if (monochrome_print() && negative) winkit::SETLINEDOTTED();
  }

  void flush() {
    if (x_.size() > 1) draw();
    x_.clear();
    y_.clear();
  }

 private:
  void draw() { winkit::DRAWPOLYLINE(x_, y_, static_cast<int>(x_.size()), colour_); }

  const maps::ContourLayout* layout_ = nullptr;
  std::vector<int> x_, y_;
  int colour_ = 0;
};

PenLayer pen;

// ---- the frame around the map, its grid, ticks, titles and atom markers ----

void CLEARCONTSCREEN(int mode) {
  const ContourState& s = st();
  winkit::CLEARSCREENAREA(0, 0, s.width - 1, mode == 1 ? s.height - 1 : s.height - 5,
                          colour(contour_colour::Background));
}

double section_height() {
  const ContourState& s = st();
  return (s.frames.current - 1) * static_cast<double>(s.map.step[2]) + s.map.origin[2];
}

char axis_letter() {
  const ContourState& s = st();
  return s.map.kind == maps::MapKind::slant_plane ? 'Z' : "XYZ"[std::clamp(s.map.section_axis, 1, 3) - 1];
}

std::string fixed(int width, int decimals, double value) {
  std::string out;
  fortio::append(out, fortio::F(width, decimals), value);
  return out;
}

void PLOTCONTCELL(const maps::ContourLayout& layout) {
  const ContourState& s = st();
  const double sc = layout.text_scale();
  const auto c = layout.corners();
  const int axes = ink(contour_colour::Axes), text = ink(contour_colour::Text);
  if (s.printing) winkit::SETLINESOLID();
  winkit::DRAWLINE(c[0][0], c[0][1], c[1][0], c[1][1], axes);
  winkit::DRAWLINE(c[0][0], c[0][1], c[2][0], c[2][1], axes);
  winkit::DRAWLINE(c[3][0], c[3][1], c[1][0], c[1][1], axes);
  winkit::DRAWLINE(c[3][0], c[3][1], c[2][0], c[2][1], axes);
  const double X = layout.extent_x(), Y = layout.extent_y();
  if (CONTOUR_OPTIONS.grid_lines) {
    winkit::SETLINEDOTTED();
    // A guide, fainter than the contours and still seen on any background (3:1, as lines need).
    const int grey = winkit::readable_ink(winkit::RGB(150, 150, 150), surface(), 3.0);
    for (int k = 1; k <= 9; ++k) {
      const auto a = layout.pixel(X * k / 10, 0), b = layout.pixel(X * k / 10, Y);
      winkit::DRAWLINE(a[0], a[1], b[0], b[1], grey);
      const auto d = layout.pixel(0, Y * k / 10), e = layout.pixel(X, Y * k / 10);
      winkit::DRAWLINE(d[0], d[1], e[0], e[1], grey);
    }
    winkit::SETLINESOLID();
  }
  if (s.zoomed) return;
  const bool slant = s.map.kind == maps::MapKind::slant_plane;
  const char* names = slant || s.map.section_axis == 3 ? "XY" : s.map.section_axis == 1 ? "ZY" : "XZ";
  text_size(s.printing ? std::max(s.width, s.height) * 5.0 / 3300 : 1.3 * sc);
  winkit::BOLDFONT(1);
  winkit::DRAWSTRING(std::string(1, names[0]), c[1][0], c[1][1] - near(4 * sc), text);
  winkit::DRAWSTRING(std::string(1, names[1]), c[2][0] - near(20 * sc), c[2][1], text);
  winkit::BOLDFONT(0);
  for (int k = 0; k <= 4; ++k) {
    const double f = 0.2 * k;
    const std::string along_x(xtalmath::trim(fixed(6, 2, f * s.geometry.map_extent[0] + s.map.origin[0])));
    const std::string along_y(xtalmath::trim(fixed(6, 2, f * s.geometry.map_extent[1] + s.map.origin[1])));
    const auto px = layout.pixel(f * X, 0), py = layout.pixel(0, f * Y);
    winkit::DRAWSTRING(along_x, px[0] - near(28 * sc), px[1] - near(4 * sc), text);
    winkit::DRAWSTRING(along_y, py[0] - near(65 * sc), py[1] + near(12 * sc), text);
  }
  const int tick = near(10 * sc);
  for (int k = 1; k <= 9; ++k) {
    // Inward from each edge: down from the first axis, up from the far one, and across from the sides.
    const auto top = layout.pixel(X * k / 10, 0), bottom = layout.pixel(X * k / 10, Y);
    winkit::DRAWLINE(top[0], top[1], top[0], top[1] + tick, axes);
    winkit::DRAWLINE(bottom[0], bottom[1], bottom[0], bottom[1] - tick, axes);
    const auto left = layout.pixel(0, Y * k / 10), right = layout.pixel(X, Y * k / 10);
    winkit::DRAWLINE(left[0], left[1], left[0] + tick, left[1], axes);
    winkit::DRAWLINE(right[0], right[1], right[0] - tick, right[1], axes);
  }
}

void DRAWCONTORGRID(const maps::ContourLayout& layout) {
  const ContourState& s = st();
  const double sc = layout.text_scale();
  const bool slant = s.map.kind == maps::MapKind::slant_plane;
  const std::string z = fixed(7, 3, section_height()) + " ";
  const std::string letter(1, axis_letter());
  if (!s.printing) winkit::CLEARSCREENAREA(0, 0, s.width, near(18 * sc), colour(contour_colour::Background));
  PLOTCONTCELL(layout);
  text_size(s.printing ? std::max(s.width, s.height) * 5.0 / 3300 : 1.3 * sc);
  if (!s.printing) {
    const std::string title = letter + "-SECTION: " + letter + " = " + z +
                              (slant ? " Angstroms    : Contours " : " Cell Fraction: Contours ");
    winkit::BOLDFONT(1);
    winkit::DRAWSTRING(title, near(18 * sc), near(18 * sc), ink(contour_colour::Text));
    winkit::DRAWSTRING("+ve ", near(510 * sc), near(18 * sc), ink(contour_colour::Positive));
    winkit::DRAWSTRING("-ve ", near(550 * sc), near(18 * sc), ink(contour_colour::Negative));
    winkit::BOLDFONT(0);
    return;
  }
  if (s.draw_title) {
    const std::string title = letter + "-value = " + z + (slant ? " Angstroms" : " Cell fraction") + ": contours " +
                              fixed(6, 2, s.interval) + " eA-3";
    winkit::BOLDFONT(1);
    winkit::DRAWSTRING(title, near(18 * sc), near(18 * sc), ink(contour_colour::Text));
    winkit::BOLDFONT(0);
  }
  if (CONTOUR_OPTIONS.draw_frame) winkit::RECTANGLE(0, 0, s.width, s.height, black());
}

// A plot point of the whole map (Å from the first corner) in the plot of the window drawn.
struct WindowPlot {
  double X, Y;
  int nx, ny;
  maps::GridWindow w;
  bool inside(double x, double y) const {
    const double gi = x / X * (nx - 1) + 1, gj = y / Y * (ny - 1) + 1;
    return gi >= w.i1 - 1e-6 && gi <= w.i2 + 1e-6 && gj >= w.j1 - 1e-6 && gj <= w.j2 + 1e-6;
  }
  std::array<double, 2> operator()(double x, double y) const {
    const double gi = x / X * (nx - 1) + 1, gj = y / Y * (ny - 1) + 1;
    return {(gi - w.i1) * X / (w.i2 - w.i1), (gj - w.j1) * Y / (w.j2 - w.j1)};
  }
};

void DRAW_CROSS(const std::array<int, 2>& p, int style, double sc, int markers) {
  const int outer = near(8 * sc), inner = style == 1 ? 0 : near(4 * sc);
  winkit::DRAWLINE(p[0] - outer, p[1], p[0] - inner, p[1], markers);
  winkit::DRAWLINE(p[0] + inner, p[1], p[0] + outer, p[1], markers);
  winkit::DRAWLINE(p[0], p[1] - outer, p[0], p[1] - inner, markers);
  winkit::DRAWLINE(p[0], p[1] + inner, p[0], p[1] + outer, markers);
}

void SYMBOL(const maps::ContourLayout& layout, double x, double y, std::string label) {
  const ContourState& s = st();
  for (std::size_t k = 1; k < label.size(); ++k) label[k] = xtalmath::to_lower(label[k]);
  text_size(s.printing ? std::max(s.width, s.height) * 5.0 / 3300 : 1.5 * layout.text_scale());
  winkit::BOLDFONT(1);
  const auto p = layout.pixel(x, y);
  winkit::DRAWSTRING(label, p[0], p[1], ink(contour_colour::Text));
  winkit::BOLDFONT(0);
}

// Slant plane: the atoms chosen for labelling, at their plane positions from the centre of the map.
void NUCLEI(const maps::ContourLayout& layout, const WindowPlot& plot) {
  const ContourState& s = st();
  for (std::size_t a = 0; a < std::min(s.map.atoms.size(), most_atoms); ++a) {
    const maps::MapFileAtom& atom = s.map.atoms[a];
    const std::string label(xtalmath::trim(atom.label));
    if (std::find(s.label_selection.begin(), s.label_selection.end(), label) == s.label_selection.end()) continue;
    const double x = plot.X / 2 + atom.xyz[0], y = plot.Y / 2 + atom.xyz[1];
    if (!plot.inside(x, y)) continue;
    const auto q = plot(x, y);
    SYMBOL(layout, q[0] + 0.06, q[1] + 0.04, label);
    DRAW_CROSS(layout.pixel(q[0], q[1]), std::abs(atom.xyz[2]) < 0.05 ? 1 : 2, layout.text_scale(),
               ink(contour_colour::Markers));
  }
}

// A coordinate brought into [lower, lower + 1) by whole cells.
double FRAC_1(double value, double lower) { return value - std::floor(value - lower); }

// Three-dimensional map: the atoms of the map file near the section, a filled circle with its label
// within 1.5 section steps, a "+" below the section and an open circle above it to 3 steps.
void PLOTATOMS(const maps::ContourLayout& layout, const WindowPlot& plot) {
  const ContourState& s = st();
  const auto axes = maps::file_cell_axes(s.map.section_axis);
  const double step3 = s.map.step[2], height = section_height();
  const double ah = s.map.cell[axes[0]], av = s.map.cell[axes[1]];
  const int markers = ink(contour_colour::Markers), text = ink(contour_colour::Text);
  text_size(s.printing ? std::max(s.width, s.height) * 5.0 / 3300 : 1.2 * layout.text_scale());
  for (std::size_t a = 0; a < std::min(s.map.atoms.size(), most_atoms); ++a) {
    const maps::MapFileAtom& atom = s.map.atoms[a];
    const double h = FRAC_1(atom.xyz[axes[0]], s.map.origin[0]), v = FRAC_1(atom.xyz[axes[1]], s.map.origin[1]);
    const double d = FRAC_1(atom.xyz[axes[2]], s.map.origin[2]);
    const double delta = height - d;
    if (std::abs(delta) > 3 * step3 + 1e-6 || h - s.map.origin[0] > s.geometry.map_extent[0] + 1e-6 ||
        v - s.map.origin[1] > s.geometry.map_extent[1] + 1e-6)
      continue;
    const double x = ah * (h - s.map.origin[0]), y = av * (v - s.map.origin[1]);
    if (!plot.inside(x, y)) continue;
    const auto q = plot(x, y);
    const auto p = layout.pixel(q[0], q[1]);
    if (std::abs(delta) <= 1.5 * step3 + 1e-6) {
      winkit::DRAWFILLEDELLIPSE(p[0], p[1], 3, 3, markers);
      winkit::DRAWSTRING(xtalmath::trim(atom.label), p[0] + 5, p[1] - 5, text);
    } else if (delta > 0) {
      winkit::DRAWLINE(p[0] - 4, p[1], p[0] + 4, p[1], markers);
      winkit::DRAWLINE(p[0], p[1] - 4, p[0], p[1] + 4, markers);
    } else {
      winkit::DRAWELLIPSE(p[0], p[1], 3, 3, markers);
    }
  }
}

// One frame: the levels of the current section over the grid window, the frame and the atoms.
void CONTOR(const maps::GridWindow& w, int label) {
  ContourState& s = st();
  const int kept = s.frames.current;
  s.frames.current = s.frames.clamp(s.frames.current);
  if (s.frames.current != kept) winkit::WINDOWUPDATEINT(s.frames.current);
  s.window = w;
  const maps::ContourLayout layout(s.width, s.height, s.printing != 0, s.geometry.extent_x, s.geometry.extent_y,
                                   s.geometry.section_angle);
  pen.begin(layout);
  const std::size_t per_section = static_cast<std::size_t>(s.map.nx) * s.map.ny;
  const std::span<const float> section(s.map.values.data() + (s.frames.current - 1) * per_section, per_section);
  const auto [lowest, highest] = std::minmax_element(section.begin(), section.end());
  const WindowPlot plot{s.geometry.extent_x, s.geometry.extent_y, s.map.nx, s.map.ny, w};
  const double dx = plot.X / (w.i2 - w.i1), dy = plot.Y / (w.j2 - w.j1);
  auto draw_level = [&](double level, int line_pen) {
    for (const maps::ContourLine& line :
         maps::trace_contours(section, s.map.nx, s.map.ny, level, w.i1 - 1, w.i2 - 1, w.j1 - 1, w.j2 - 1)) {
      for (std::size_t k = 0; k < line.points.size(); ++k)
        pen.plot((line.points[k][0] + 1 - w.i1) * dx, (line.points[k][1] + 1 - w.j1) * dy, k == 0 ? 3 : line_pen);
      pen.flush();
    }
  };
  for (int k = 1; k <= levels_each_sign; ++k) {
    const double level = k * s.interval;
    if (s.show_positive && level <= *highest) draw_level(level, 2);
    if (s.show_negative && -level >= *lowest) draw_level(-level, 4);
  }
  winkit::SETLINESOLID();
  DRAWCONTORGRID(layout);
  if (label && s.map.kind == maps::MapKind::slant_plane) NUCLEI(layout, plot);
  if (label && s.map.kind == maps::MapKind::three_dimensional && s.overlay_count == 1) PLOTATOMS(layout, plot);
  pen.flush();
}

maps::GridWindow whole_grid() { return {1, st().map.nx, 1, st().map.ny}; }

void show_section_heights() {
  ContourState& s = st();
  const bool one = s.overlay_count <= 1;
  s.map_z1 = maps::section_height_text(s.map, one ? "Map_Z  " : "Map_Z1 ", s.frames.current - 1, s.project_cell_edges);
  const int last = std::min(std::max(s.frames.current + s.overlay_count - 1, 0), s.nz - 1);
  s.map_z2 = one ? std::string() : maps::section_height_text(s.map, "Map_Z2 ", last, s.project_cell_edges);
  winkit::WINDOWUPDATECHAR(s.map_z1);
  winkit::WINDOWUPDATECHAR(s.map_z2);
}

void select_region() { winkit::SELECTGRAPHICSOBJECT(region_handle); }

}  // namespace

std::array<int, 2> contour_area(int screen_width, int screen_height, int room_width, int room_height) {
  const double factor = 0.86 * std::log(std::max(screen_width, 2)) / 7.15;
  // The fields beside the drawing take about 260 pixels of the width; the menu bar, the status line
  // below and the window's margins about 90 of the height.
  const int width = std::min({near(screen_width * factor), screen_width - 260, room_width - 260});
  const int height = std::min(near(screen_height * 0.85), room_height - 90);
  return {std::max(width, 200), std::max(height, 150)};
}

int F_PLNXT() {
  ContourState& s = st();
  select_region();
  double started = 0;
  if (!s.movie) {
    started = winkit::CLOCK();
    show_status("Plotting contour map. Please wait ....");
    winkit::SETWAITINGCURSOR();
  }
  s.zoomed = 0;
  s.printing = 0;
  winkit::SETLINEWIDTH(1);
  CLEARCONTSCREEN(2);
  const maps::FrameCursor kept = s.frames;
  for (int k = 0; k < s.overlay_count; ++k) {
    CONTOR(whole_grid(), s.label_atoms);
    s.frames.advance();
  }
  s.frames.current = kept.current;
  s.frames.next = kept.next;
  winkit::WINDOWUPDATEINT(s.frames.current);
  winkit::WINDOWUPDATEINT(s.frames.next);
  show_section_heights();
  winkit::PERFORMGRAPHICSUPDATE();
  if (!s.movie) {
    winkit::SETSTANDARDCURSOR();
    show_status(" CPU time used = " + fixed(6, 2, winkit::CLOCK() - started) + " sec.");
  }
  return 2;
}

namespace {

int F_CONSTART() {
  select_region();
  CLEARCONTSCREEN(1);
  return F_PLNXT();
}

int F_POSCOL() {
  const std::string item(xtalmath::trim(winkit::CLEARWINSTRING("CURRENT_MENU_ITEM")));
  for (int slot = 0; slot < 6; ++slot) {
    if (item != colour_items[slot]) continue;
    const int chosen = winkit::CHOOSE_COLOUR(colour(slot));
    if (chosen != -1) {
      st().colours[static_cast<std::size_t>(slot)] = chosen;
      COLOUR_TABLES.contour[static_cast<std::size_t>(slot)] = chosen;
    }
    return F_PLNXT();
  }
  return 2;
}

int F_CONBMP() {
  std::string path;
  for (int i = 1; i <= 999 && path.empty(); ++i) {
    std::string number = std::to_string(i);
    number.insert(0, 3 - number.size(), '0');
    const std::string candidate = FULLPATH("cont" + number + ".bmp");
    std::error_code ec;
    if (!fs::exists(candidate, ec)) path = candidate;
  }
  if (path.empty()) {
    show_status("Cannot write more than 999 BMP files!");
    return 2;
  }
  select_region();
  const int dib = winkit::GETSCREENDIB(0, 0, st().width - 1, st().height - 1);
  int error = 0;
  winkit::EXPORTBMP(dib, path, error);
  winkit::RELEASESCREENDIB(dib);
  show_status(error < 1 ? " Written BMP file  " + fs::path(path).filename().string()
                        : " Insufficient heap storage. Use lower resolution. ");
  return 2;
}

int F_CONCLP() {
  select_region();
  winkit::COPYGRAPHICSTOCLIPBOARD(0, 0, st().width - 1, st().height - 1);
  show_status("Picture copied to clipboard");
  return 2;
}

int F_CONPRN() {
  ContourState& s = st();
  const int width = s.width, height = s.height;
  const maps::FrameCursor kept = s.frames;
  const int orientation = winkit::GETPRINTERORIENTATION();
  winkit::SETPRINTERORIENTATION(s.landscape ? 1 : 0);
  if (winkit::OPENGRPRINTER(printer_handle) == 0) {
    winkit::SETPRINTERORIENTATION(orientation);
    return 2;
  }
  int w = 0, h = 0;
  winkit::GETGRAPHICALRESOLUTION(w, h);
  s.width = near(w * 0.98);
  s.height = near(h * 0.98);
  show_status("Starting printing ....");
  s.printing = 1;
  winkit::USERGBCOLOURS(printer_handle, 1);
  winkit::SETLINEWIDTH(std::max(1, near(0.002 * std::max(s.width, s.height))));
  for (int k = 0; k < s.overlay_count; ++k) {
    CONTOR(whole_grid(), s.label_atoms);
    s.frames.advance();
  }
  winkit::CLOSEGRPRINTER(printer_handle);
  winkit::SETPRINTERORIENTATION(orientation);
  std::string done = "Printfile finished : pixel resolution ";
  fortio::append(done, fortio::I(5), s.width);
  done += " x ";
  fortio::append(done, fortio::I(5), s.height);
  show_status(done);
  s.frames = kept;
  s.width = width;
  s.height = height;
  s.printing = 0;
  winkit::SETLINEWIDTH(1);
  select_region();
  return 2;
}

int F_SECTNO() {
  ContourState& s = st();
  using namespace dlgkit;
  int frame = s.frames.current;
  OVXOPENDIALOGBOXW("Set Frame Number");
  OVXTEXTW("New frame to display:");
  OVXEDITINTEGEREXW(frame, 5, 1, 1, s.nz);
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  if (result != 1) return 2;
  s.frames.go_to(frame);
  winkit::WINDOWUPDATEINT(s.frames.current);
  return F_PLNXT();
}

int F_LABATM() {
  ContourState& s = st();
  s.label_atoms = s.label_atoms ? 0 : 1;
  winkit::WINDOWUPDATEINT(s.label_atoms);
  if (s.map.kind == maps::MapKind::slant_plane && s.label_atoms) {
    ATOM_LABEL_LIST.capacity = most_labelled;
    if (GET_ATOM_LABELS("Atoms for labelling ") == 3) return 2;
    s.label_selection = ATOM_LABEL_LIST.labels;
  }
  return F_PLNXT();
}

int F_CONMENU() {
  ContourState& s = st();
  using namespace dlgkit;
  int grid = CONTOUR_OPTIONS.grid_lines, positive = s.show_positive, negative = s.show_negative;
  // The field shows the interval to three decimals; left as shown, the interval stays as it was.
  double interval = shown(s.interval);
  int overlay = s.overlay_count > 1 ? 1 : 0, layers = s.overlayers;
  std::array<int, 2> colour_choice{s.colour_plot, 1 - s.colour_plot};
  std::array<int, 2> orientation{1 - s.landscape, s.landscape};
  int title = s.draw_title, frame = CONTOUR_OPTIONS.draw_frame;
  OVXOPENDIALOGBOXW("CONTOUR Options");
  OVXOPENBOXW("named_l,scored", "Plot style");
  OVXCHECKBOXW("Show gridlines", grid);
  OVXFORMFEEDW();
  OVXCHECKBOXW("Show positive contours", positive);
  OVXFORMFEEDW();
  OVXCHECKBOXW("Show negative contours", negative);
  OVXFORMFEEDW();
  OVXWRITESTRINGW(std::string_view("Contouring levels (eÅ-3)"), 24, 0);
  OVXEDITREALEXW(interval, 7, 0.05, 0.02, 100);
  if (s.nz > 1) {
    OVXFORMFEEDW();
    OVXCHECKBOXW("Overlay plot", overlay);
    OVXFORMFEEDW();
    OVXWRITESTRINGW(std::string_view("Number of overlayers"), 24, 0);
    OVXEDITINTEGEREXW(layers, 7, 1, 1, 10);
  }
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXOPENBOXW("named_l,scored", "Print options");
  OVXRADIOBUTTONW("Colour plot", colour_choice[0]);
  OVXRADIOBUTTONW("Monochrome plot", colour_choice[1]);
  OVXGANGW(2, {colour_choice[0], colour_choice[1]});
  OVXFORMFEEDW();
  OVXRADIOBUTTONW("Portrait", orientation[0]);
  OVXRADIOBUTTONW("Landscape", orientation[1]);
  OVXGANGW(2, {orientation[0], orientation[1]});
  OVXFORMFEEDW();
  OVXCHECKBOXW("Draw title", title);
  OVXCHECKBOXW("Draw frame", frame);
  OVXCLOSEBOXW();
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  if (result != 1) return 2;
  if (interval != shown(s.interval)) s.interval = interval;
  s.level = shown(s.interval);
  winkit::WINDOWUPDATEREAL(s.level);
  s.overlayers = layers;
  s.overlay_count = overlay && s.nz > 1 ? layers : 1;
  CONTOUR_OPTIONS.grid_lines = grid;
  s.show_positive = positive;
  s.show_negative = negative;
  s.colour_plot = colour_choice[0];
  s.landscape = orientation[1];
  s.draw_title = title;
  CONTOUR_OPTIONS.draw_frame = frame;
  return F_PLNXT();
}

int F_CONFRUP() {
  ContourState& s = st();
  s.frames.step = 1;
  s.frames.advance();
  return F_PLNXT();
}

int F_CONFRDN() {
  ContourState& s = st();
  s.frames.step = -1;
  s.frames.advance();
  return F_PLNXT();
}

int F_CONMOVIE() {
  ContourState& s = st();
  s.movie = 1;
  show_status("Movie showing....  Press any key to halt");
  s.frames.step = 1;
  s.frames.next = s.frames.clamp(s.frames.current + 1);
  while (winkit::GTKY1() != 0) {}
  std::string ending = "Movie over";
  for (int frame = s.frames.current; frame <= s.nz; ++frame) {
    if (winkit::GTKY1() != 0) {
      ending = "Movie interrupted";
      break;
    }
    const double started = winkit::CLOCK();
    F_PLNXT();
    const double took = winkit::CLOCK() - started;
    winkit::TEMP_YIELD();
    if (winkit::GTKY1() != 0) {
      ending = "Movie interrupted";
      break;
    }
    if (took < 1.0) OVXSLEEP(1.0 - took);
    if (frame < s.nz) {
      s.frames.current = s.frames.clamp(s.frames.current + 1);
      s.frames.next = s.frames.clamp(s.frames.next + 1);
    }
  }
  s.movie = 0;
  show_status(ending);
  return 2;
}

int F_CONMOUSE() {
  ContourState& s = st();
  const std::string reason(xtalmath::trim(winkit::CLEARWINSTRING("CALLBACK_REASON")));
  if (reason == "MOUSE_RIGHT_CLICK") {
    if (!s.zoomed) return 2;
    show_status("Plotting full-scale map. Please wait ....");
    select_region();
    CLEARCONTSCREEN(2);
    s.zoomed = 0;
    CONTOR(whole_grid(), s.label_atoms);
    winkit::PERFORMGRAPHICSUPDATE();
    show_status("");
    return 2;
  }
  // A box is complete when the left button comes up; a zoomed view stays until the right click.
  if (reason != "MOUSE_LEFT_RELEASE" || s.zoomed) return 2;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  winkit::GETGRAPHICSSELECTEDAREA(x1, y1, x2, y2);
  if (x1 == x2 && y1 == y2) return 2;
  const maps::ContourLayout layout(s.width, s.height, false, s.geometry.extent_x, s.geometry.extent_y,
                                   s.geometry.section_angle);
  const maps::GridWindow w = maps::zoom_window(layout, s.nx, s.ny, x1, y1, x2, y2);
  std::string text = "Expansion plot from NX = ";
  fortio::append(text, fortio::I(3), w.i1);
  text += " to ";
  fortio::append(text, fortio::I(3), w.i2);
  text += " : NY = ";
  fortio::append(text, fortio::I(3), w.j1);
  text += " to ";
  fortio::append(text, fortio::I(3), w.j2);
  show_status(text);
  if (w.i2 - w.i1 < 1 || w.j2 - w.j1 < 1) return 2;
  s.zoomed = 1;
  show_status("Plotting expansion .....");
  select_region();
  winkit::SETGRAPHICSSELECTION(0);
  CLEARCONTSCREEN(2);
  CONTOR(w, s.label_atoms);
  winkit::PERFORMGRAPHICSUPDATE();
  show_status(text);
  winkit::SETGRAPHICSSELECTION(1);
  return 2;
}

void DISPLAYCONTORGRAPHICSWINDOW(const std::string& title) {
  ContourState& s = st();
  using namespace dlgkit;
  const std::string hint(1, '\x14');
  OVXWINDOWCAPTIONW(title);
  OVXDEFAULTFACEW();
  OVXWINDOWPROPERTIESW("no_border");
  OVXMINIMIZEICONW("ovxico");
  OVXSTARTINGCALLBACKW(F_CONSTART);
  OVXADDMENUITEMW(1, "&File[E&xit" + hint + "Alt+F4]", 1, CB_EXIT, nullptr);
  OVXADDMENUITEMW(1, "&Display[Select Colours...[" + std::string(colour_items[0]) + "]]", 1, F_POSCOL, nullptr);
  for (int slot = 1; slot < 6; ++slot) OVXADDMENUITEMW(3, colour_items[slot], 1, F_POSCOL, nullptr);
  add_picture_menu({.save = F_CONBMP, .copy = F_CONCLP, .print = F_CONPRN, .print_text = "&Print..."});
  if (s.nz > 1) {
    OVXADDMENUITEMW(1, "&Options[Set &Frame Number]", 1, F_SECTNO, nullptr);
    OVXADDMENUITEMGW(2, "#&Label Atoms", s.label_atoms, 1, F_LABATM, nullptr);
  } else {
    OVXADDMENUITEMGW(1, "&Options[#&Label Atoms]", s.label_atoms, 1, F_LABATM, nullptr);
  }
  OVXADDMENUITEMW(2, "|,Set Options...", 1, F_CONMENU, nullptr);
  OVXACCELERATORW("Alt+F1", F_CONBMP);
  OVXACCELERATORW("Alt+F2", F_CONCLP);
  OVXACCELERATORW("Alt+F3", F_CONPRN);
  OVXACCELERATORW("Alt+F4", CB_EXIT);

  OVXOPENBOXW("depressed", "");
  OVXSETCURSORW("CURSOR_ARROW");
  int handle = region_handle;
  OVXOPENGRAPHICSWINDOWEXW(s.width, s.height, "grey,box_selection,full_mouse_input", handle, 1, F_CONMOUSE, nullptr);
  OVXCLOSEBOXW();

  // The fields stand in a column beside the drawing; its form feeds stay inside the column.
  OVXOPENBOXW("invisible", "");
  OVXOPENBOXW("named_l,scored", "Frames");
  const std::pair<std::string_view, int*> counts[] = {
      {"Total No.", &s.nz}, {"Current", &s.frames.current}, {"Next", &s.frames.next}, {"NX", &s.nx}, {"NY", &s.ny}};
  for (const auto& [label, value] : counts) {
    OVXWRITESTRINGW(label, 9, 0);
    OVXREADONLYINTEGERW(*value, 5);
    OVXFORMFEEDW();
  }
  OVXWRITESTRINGW(s.map_z1, 20, 0);
  OVXFORMFEEDW();
  OVXWRITESTRINGW(s.map_z2, 20, 0);
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXOPENBOXW("named_l,scored", "Contours (eÅ-3)");
  const std::pair<std::string_view, double*> levels[] = {
      {"Level", &s.level}, {"Maximum", &s.maximum}, {"Minimum", &s.minimum}};
  for (const auto& [label, value] : levels) {
    if (value != &s.level) OVXFORMFEEDW();
    OVXWRITESTRINGW(label, 9, 0);
    OVXREADONLYREALW(*value, 8);
  }
  OVXCLOSEBOXW();
  if (s.nz > 1) {
    OVXFORMFEEDW();
    int no_grey = 1;
    OVXBUTTONEXW("Frame >>", 12, 0, 1, 0, no_grey, F_CONFRUP);
    OVXFORMFEEDW();
    OVXBUTTONEXW("Frame <<", 12, 0, 1, 0, no_grey, F_CONFRDN);
    OVXFORMFEEDW();
    OVXBUTTONEXW("Start Movie", 12, 0, 1, 0, no_grey, F_CONMOVIE);
  }
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXOPENBOXW("status,thin_panelled", "");
  OVXWRITESTRINGW(s.status, 80, 0);
  OVXCLOSEBOXW();
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(0, result, control);
}

}  // namespace

void RUN_CONTOR() {
  OVXSTARTJOB("CONTOUR - Display Contoured Fourier Map", 0);
  // Without a map of this session, the newest of the folder: a map made before a restart is still shown.
  std::string file = CURRENT_MAP_FILE();
  if (file.empty()) file = FULLPATH("four001.mpf");  // the name the first map would have
  int ierr = 0;
  OVXFILECHECK(file, ierr, "Maps > FOURIER MAP");
  if (ierr != 0) {
    OVXENDJOB(1);
    return;
  }
  OVXZEROCOMMON();
  ContourState& s = st();
  s = ContourState{};
  std::string error;
  auto map = maps::read_map_file(file, error);
  if (!map || map->nx < 2 || map->ny < 2 || map->nz < 1) {
    OVXINFOMESSAGE("Read error - MapFile corrupted");
    OVXENDJOB(1);
    return;
  }
  if (map->atoms.size() > most_atoms) map->atoms.resize(most_atoms);
  s.map = std::move(*map);
  s.geometry = maps::contour_geometry(s.map);
  s.nx = s.map.nx;
  s.ny = s.map.ny;
  s.nz = s.map.nz;
  s.frames = maps::FrameCursor::start(s.nz);
  s.minimum = shown(s.map.minimum);
  s.maximum = shown(s.map.maximum);
  s.interval = maps::contour_interval(s.map.minimum, s.map.maximum);
  s.level = shown(s.interval);
  s.label_atoms = s.map.kind == maps::MapKind::three_dimensional ? 1 : 0;
  s.window = whole_grid();
  for (int k = 0; k < 6; ++k)
    s.colours[static_cast<std::size_t>(k)] = COLOUR_TABLES.contour[static_cast<std::size_t>(k)];
  CONTOUR_OPTIONS.grid_lines = 1;
  CONTOUR_OPTIONS.draw_frame = 0;
  xtalmath::UnitCell cell(0, 0, 0, 0, 0, 0);
  std::array<double, 6> su{};
  // The project's cell only turns section heights into Angstrom: without one they stay fractions of the map's
  // axis, and the user hears which file gave none.
  if (const CellReading read = GETUNITCELLPARAMETERS(cell, su); !read.problem.empty() && !read.ins_missing)
    OVXINFOMESSAGE(literal_text(read.message("section heights are given as fractions")));
  s.project_cell_edges = {cell.a(), cell.b(), cell.c()};
  int screen_width = 0, screen_height = 0, room_width = 0, room_height = 0;
  winkit::GETWINDOWSIZE(screen_width, screen_height);
  winkit::GETWINDOWROOM(room_width, room_height);
  const auto area = contour_area(screen_width, screen_height, room_width, room_height);
  s.width = area[0];
  s.height = area[1];
  // The project as the user's file names it: every character and capital of its name, blanks included.
  DISPLAYCONTORGRAPHICSWINDOW("CONTOUR - Graphical Display of Fourier Map for " +
                              std::string(xtalmath::trim(PROJECT_STATE.structure_name)));
  OVXENDJOB(1);
}

}  // namespace orvex
