// Data > "HKL PLOT": the job, the drawing of one layer of the reciprocal lattice, and its window.
#include "orvex/reflections/reciprocal_plot_window.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <span>
#include <vector>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "dlgkit/menus.hpp"
#include "dlgkit/sheets.hpp"
#include "fortio/format.hpp"
#include "orvex/core/picture_menu.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/graphs.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/system_utils.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "winkit/drawing.hpp"
#include "winkit/menus.hpp"
#include "winkit/printing.hpp"
#include "winkit/screen.hpp"
#include "winkit/state.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace fs = std::filesystem;

// Shared by the job, the window's callbacks and the drawing, as the callbacks take no state of
// their own. F_RLPLOT resets it at the start of each job.
RlPlotState RL_PLOT_STATE;

namespace {

constexpr int region_handle = 62212;
constexpr int printer_handle = 62213;

// Halves are rounded away from zero: 2.5 gives 3 and -2.5 gives -3.
int nint(double x) { return static_cast<int>(std::lround(x)); }

RlPlotState& st() { return RL_PLOT_STATE; }

void set_geometry(double w, double h) { st().geometry = rl_geometry(w, h, st().scale); }

// The window fills the room a window has on the screen: the region (W + 1 by H + 1) with the menu bar above
// it and the window's margins of 8 pixels round it. Sized from the whole screen it would reach past the
// screen's edges (and under the desktop's panels).
void screen_geometry() {
  std::array<int, 4> sizes{};
  winkit::GETWINDOWSIZES(sizes);
  int room_width = 0, room_height = 0;
  winkit::GETWINDOWROOM(room_width, room_height);
  constexpr int margins = 2 * 8;
  // With a room of 1920 by 1040 and sizes[3] = 20 this gives 1903 by 1003. The call below passes
  // 1913 and 1068, from which the geometry takes off 10 and 65 again.
  const int width = room_width - margins - 1, height = room_height - sizes[3] - margins - 1;
  // W = w - 10 and H = (h - 55) - 10.
  set_geometry(width + 10, height + 65);
}

// A dark teal under light colours: every text, symbol, circle and axis stands out from it by well over the
// 4.5:1 that text needs (WCAG 2), the small crosses of the weak classes too. Pure red, magenta and blue would
// not, on a teal of any shade in which yellow text still reads.
void start_colours() {
  RlColours& c = st().colours;
  const int white = winkit::RGB(255, 255, 255), yellow = winkit::RGB(255, 255, 0), red = winkit::RGB(255, 120, 120);
  c.background = winkit::RGB(0, 52, 52);
  c.main_text = yellow;
  c.key_text = white;
  // Highest class first: entry 0 colours the filled circles of classes 6 to 10, entries 1 to 6 the
  // crosses of classes 5 down to 0. The Datapoints menu uses the same order.
  c.data = {white, white, yellow, winkit::RGB(0, 255, 0), red, winkit::RGB(255, 112, 255), winkit::RGB(128, 170, 255)};
  c.circles = {winkit::RGB(0, 255, 255), yellow, red};  // "Cyan", "Yellow" and "Red" of the resolution dialog
  c.axes = red;
}

// A colour as it is drawn on the background: as chosen where it reads there, else moved towards black or
// white until it does (a colour chosen from the menu may lie close to the background).
int ink(int colour) { return winkit::readable_ink(colour, st().colours.background); }

// Texts written with a Fortran edit and the blanks taken out.
std::string closed_up(const fortio::Format& f, int value) {
  std::string text = fortio::formatted(f, value);
  std::erase(text, ' ');
  return text;
}

void draw_cross(int x, int y, int colour) {
  // One pixel of arm for each 639 of width, and at least one: a width of 1903 gives 3.
  // symbol_reach repeats this formula and must change with it.
  const int s = std::max(nint(st().geometry.width / 639.0), 1);
  winkit::DRAWLINE(x - s, y, x + s, y, ink(colour));
  winkit::DRAWLINE(x, y - s, x, y + s, ink(colour));
}

// Classes 6 and up are filled circles that grow with the class: at kx = 2, class 6 has radius 2
// and class 10 radius 10. Lower classes are crosses told apart by colour, class 5 taking data[1]
// and class 0 data[6]. symbol_reach must give the same sizes, or spots would run into the texts.
void draw_symbol(int value_class, int x, int y) {
  const RlColours& c = st().colours;
  if (value_class >= 6) {
    const int r = std::max(nint((value_class - 5) * st().geometry.kx), 1);
    winkit::DRAWFILLEDELLIPSE(x, y, r, r, ink(c.data[0]));
  } else {
    draw_cross(x, y, c.data[static_cast<std::size_t>(6 - value_class)]);
  }
}

// Tells whether the model holds a usable cell, judged only by the sum of the three lengths being
// above 3.
int current_cell_sum() {
  const xtalmath::UnitCell& cell = STRUCTURE_MODEL.cell;
  return cell.a() + cell.b() + cell.c() > 3.0 ? 1 : 0;
}

// GETRLCELL: 1 cell typed in, 2 not needed or cancelled.
int get_rl_cell() {
  const xtalmath::UnitCell& cell = STRUCTURE_MODEL.cell;
  if (std::abs(cell.a()) + std::abs(cell.b()) + std::abs(cell.c()) > 3.0) return 2;
  // The box edits a copy. The model's cell is replaced only after the box ends with 1 and the six
  // numbers add up to more than 0; a cancel leaves it as it was.
  xtalmath::UnitCell typed = cell;
  while (true) {
    if (DISPLAYGETUNITCELLBOX(typed) != 1) return 2;
    const std::array<double, 6>& v = typed.parameters();
    if (v[0] + v[1] + v[2] + v[3] + v[4] + v[5] > 0) {
      STRUCTURE_MODEL.cell = typed;
      return 1;
    }
  }
}

// The radio buttons stand for data types 1 to 3 at positions 0 to 2, so type 3 sets choice[2].
// Type 0, the plain reflection file, has no button and is turned into 1 first, or the index would
// be -1. After a cancel the type may therefore have changed, and FRL9 sets it back to 0.
int ask_data_type() {
  RlPlotState& s = st();
  if (s.data_type == 0) s.data_type = 1;
  std::array<int, 3> choice{};
  choice[static_cast<std::size_t>(s.data_type - 1)] = 1;
  const int result = DISPLAYFCFDATABOX(choice);
  if (result == 1)
    for (std::size_t i = 0; i < 3; ++i)
      if (choice[i] != 0) s.data_type = static_cast<int>(i) + 1;
  return result;
}

// The readers apply the display mode and the data type while reading, so changing either needs the
// file read again and not just a new drawing.
int reread_and_plot() {
  READRLREFLFILE();
  return PLOTRL();
}

// A result of -1 means that no colour was chosen. The colour is stored as picked; ink() adapts it
// only while drawing, so a later change of background starts again from the user's own choice.
int recolour(int& colour) {
  const int chosen = winkit::CHOOSE_COLOUR(colour);
  if (chosen != -1) colour = chosen;
  return PLOTRL();
}

// Bragg's law for a spacing d: theta = asin(wavelength / 2d). With 0.71073 and d = 0.8 the
// argument is 0.444 and the text reads 26.4. Raising d to at least 0.1 keeps the division away
// from zero.
void update_theta_texts(const std::array<double, 3>& limits, double wavelength, std::array<std::string, 3>& texts) {
  for (std::size_t i = 0; i < 3; ++i) {
    const double t = wavelength / (2 * std::max(limits[i], 0.1));
    if (t >= -1 && t <= 1)
      texts[i] = xtalmath::padded(
          xtalmath::trim(fortio::formatted(fortio::Format("(F10.1)"), std::asin(t) * 180 / std::numbers::pi)), 10);
  }
}

// ---- the window's callbacks ----

int FRL1() {
  // The box works on copies of axis and layer, so a cancel changes nothing in the plot. The axis
  // is 1 to 3 in the state and a set position 0 to 2 in the box.
  RlPlotState& s = st();
  std::array<int, 3> axes{};
  axes[static_cast<std::size_t>(s.axis - 1)] = 1;
  int layer = s.layer;
  std::string label = rl_plane_label(s.axis, layer);
  if (DISPLAYSELECTLATTICEPLANEBOX(axes, layer, label) == 1) {
    for (std::size_t i = 0; i < 3; ++i)
      if (axes[i] != 0) s.axis = static_cast<int>(i) + 1;
    s.layer = layer;
    PLOTRL();
  }
  return 2;
}
// Run by Exit and Alt+F4. It returns 0, where each of the other callbacks returns 2.
int FRL2() { return 0; }
// FRL3 and FRL4 are the two halves of a switch: each sets its own menu tick and clears the
// other's, so the ticks agree with display_mode.
int FRL3() {
  st().display_mode = 0;
  st().intensity_check = 1;
  st().sigma_check = 0;
  return reread_and_plot();
}
int FRL4() {
  st().display_mode = 1;
  st().intensity_check = 0;
  st().sigma_check = 1;
  return reread_and_plot();
}
// friedel_check is the value bound to the menu tick and friedel the one PLOTRL reads, so both are
// set together. The pairs are worked out per layer while drawing, hence no new reading of the
// file.
int FRL5() {
  RlPlotState& s = st();
  s.friedel_check = s.friedel_check == 0 ? 1 : 0;
  s.friedel = s.friedel_check;
  return PLOTRL();
}
int FRL6() {
  RlPlotState& s = st();
  double scale = s.scale;
  if (DISPLAYSELECTPLOTSCALEBOX(scale) == 1) {
    s.scale = scale;
    // The plot radius follows from the scale: a scale of 1.2 at ky = 2 gives 456 pixels. FRL10
    // uses the same formula for the printer page, so the two belong together.
    s.geometry.rpix = nint(s.scale * s.geometry.ky * 190);
    PLOTRL();
  }
  return 2;
}
int FRL7() {
  // Only the low five bits are looked at, and they must be exactly 1 or 2; any other combination,
  // or none, leaves the read-out alone.
  const int flags = winkit::CLEARWININFO("GRAPHICS_MOUSE_FLAGS") & 31;
  if (flags != 1 && flags != 2) return 2;
  rl_mouse_readout(winkit::CLEARWININFO("GRAPHICS_MOUSE_X"), winkit::CLEARWININFO("GRAPHICS_MOUSE_Y"));
  return 2;
}
int FRL8() {
  st().data_type = 0;
  return reread_and_plot();
}
// Goes from file check to data type to reading, and stops at the first step that fails. Each of
// those exits puts data_type back to 0, so that a later reading takes the plain reflection file
// and not the FCF file.
int FRL9() {
  RlPlotState& s = st();
  int ierr = 0;
  OVXFILECHECK(FILE_NAME_TABLE[file_slot::fcf], ierr, "SHELXL93");
  if (ierr != 0) {
    // fcf_usable is bound to the menu item, so a file that fails the check also turns the item
    // off.
    s.data_type = 0;
    s.fcf_usable = 0;
    winkit::WINDOWUPDATEINT(s.fcf_usable);
    return 2;
  }
  if (ask_data_type() != 1) {
    s.data_type = 0;
    return 2;
  }
  if (READRLREFLFILE() == 0) {
    s.data_type = 0;
    return 2;
  }
  return PLOTRL();
}
// Prints by pointing the shared geometry, and for black and white the colours too, at the printer
// page and running PLOTRL, which draws from that state. Colours and paper orientation are saved
// first and put back whether or not the printer could be opened.
int FRL10() {
  RlPlotState& s = st();
  int answer = 0;
  OVXQUESTIONMESSAGE("Do you want hardcopy in colour ?", answer);
  // Answer 1 keeps the colours and 2 prints in black. Any other answer leaves before something has
  // been changed.
  if (answer != 1 && answer != 2) return 2;
  const RlColours saved = s.colours;
  if (answer == 2) {
    // Black on white paper: on the screen's background black would not read (nor print sparingly).
    const int black = winkit::RGB(0, 0, 0);
    s.colours.background = winkit::RGB(255, 255, 255);
    s.colours.main_text = s.colours.key_text = s.colours.axes = black;
    s.colours.data.fill(black);
    s.colours.circles.fill(black);
  }
  const int orientation = winkit::GETPRINTERORIENTATION();
  winkit::SETPRINTERORIENTATION(1);
  if (winkit::OPENGRPRINTER(printer_handle) == 1) {
    int w = 0, h = 0;
    winkit::GETGRAPHICALRESOLUTION(w, h);
    // Taken before the page size overwrites it, because the font grows by the ratio of page to
    // screen: 3806 over 1903 doubles the letters.
    const int screen_width = s.geometry.width;
    RlGeometry& g = s.geometry;
    g.width = w;
    g.height = h;
    // Positions are laid out on a grid of 639 by 479 and stretched to the page. A page 1278 wide
    // has kx = 2, which puts the centre at 639 + 40 = 679.
    g.kx = w / 639.0;
    g.ky = h / 479.0;
    g.rpix = nint(s.scale * g.ky * 190);
    g.cx = nint(w / 2.0) + nint(20 * g.kx);
    g.cy = nint(h / 2.0);
    winkit::SCALEFONT(static_cast<double>(w) / std::max(screen_width, 1));
    winkit::USERGBCOLOURS(printer_handle, 1);
    PLOTRL();
    winkit::CLOSEGRPRINTER(printer_handle);
  }
  winkit::SETPRINTERORIENTATION(orientation);
  // Works out the screen geometry afresh from the window room, as its members were overwritten
  // with those of the page.
  screen_geometry();
  s.colours = saved;
  return 2;
}
int FRL11() { return recolour(st().colours.background); }
int FRL12() { return recolour(st().colours.main_text); }
int FRL13() { return recolour(st().colours.key_text); }
int data_colour(std::size_t i) { return recolour(st().colours.data[i]); }
// The layer has no bound here. Where rl_layer_points finds nothing, the picture still gets its
// circles, axes and key, and the line with the mean is left out.
int FRL21() {
  ++st().layer;
  return PLOTRL();
}
int FRL22() {
  --st().layer;
  return PLOTRL();
}
// Takes the first free name from rlplot01.bmp to rlplot99.bmp, so existing pictures are kept: with
// 01 and 03 present the new one becomes 02.
int FRL23() {
  std::string path;
  for (int i = 1; i <= 99 && path.empty(); ++i) {
    std::string number = std::to_string(i);
    // Pads to two digits, 7 becoming "07". The loop must end at 99: a third digit would make the
    // unsigned 2 - size() wrap round to a huge count.
    number.insert(0, 2 - number.size(), '0');
    const std::string candidate = FULLPATH("rlplot" + number + ".bmp");
    // With an error_code the check reports failure by its result instead of throwing out of the
    // callback.
    std::error_code ec;
    if (!fs::exists(candidate, ec)) path = candidate;
  }
  if (path.empty()) {
    OVXINFOMESSAGE("Cannot write more than 99 BMP files!");
    return 2;
  }
  winkit::SELECTGRAPHICSOBJECT(region_handle);
  const int dib = winkit::GETSCREENDIB(0, 0, st().geometry.width, st().geometry.height);
  int error = 0;
  winkit::EXPORTBMP(dib, path, error);
  // The bitmap taken above is released here whether or not the export reported an error.
  winkit::RELEASESCREENDIB(dib);
  OVXINFOMESSAGE(error > 0 ? "Insufficient heap storage. Use lower resolution."
                           : " Written BMP file  " + fs::path(path).filename().string());
  return 2;
}
int FRL24() {
  winkit::SELECTGRAPHICSOBJECT(region_handle);
  winkit::COPYGRAPHICSTOCLIPBOARD(0, 0, st().geometry.width, st().geometry.height);
  OVXINFOMESSAGE("Picture copied to clipboard");
  return 2;
}
int FRL25() {
  RlPlotState& s = st();
  // A copy, so that a cancel keeps the circles as they are, including any limit the box raised to
  // 0.1 on opening.
  std::array<double, 3> limits = s.limits;
  if (DISPLAYRLRESOLUTIONBOX(limits, s.wavelength) == 1) {
    s.limits = limits;
    PLOTRL();
  }
  return 2;
}
// Makes the first drawing once the region exists. Font scale and face come before PLOTRL because
// it measures its texts to decide which spots to leave out.
int FRLSTART() {
  RlPlotState& s = st();
  winkit::SELECTGRAPHICSOBJECT(region_handle);
  winkit::SCALEFONT(s.geometry.kx);
  winkit::RECTANGLE(0, 0, s.geometry.width, s.geometry.height, s.colours.key_text);
  if (ISFONTPRESENT("Arial")) winkit::SELECTFONT("Arial");
  if (s.data.n > 0) PLOTRL();
  return 2;
}

void DISPLAYRLGRAPHICSWINDOW(const std::string& name, int width, int height) {
  RlPlotState& s = st();
  using namespace dlgkit;
  const std::string hint(1, '\x14');
  OVXWINDOWCAPTIONW("Reciprocal lattice plot for " + name);
  OVXWINDOWPROPERTIESW("no_border");
  OVXSETPOSITIONW(0, 0);
  OVXMINIMIZEICONW("ovxico");
  // The keys are bound here, while the menu texts further down only show them. Both name the same
  // callbacks, so a changed key has to be changed in both places.
  OVXACCELERATORW("F1", FRL21);
  OVXACCELERATORW("F2", FRL22);
  OVXACCELERATORW("F3", FRL1);
  OVXACCELERATORW("F4", FRL5);
  OVXACCELERATORW("Alt+F1", FRL23);
  OVXACCELERATORW("Alt+F2", FRL24);
  OVXACCELERATORW("Alt+F3", FRL10);
  OVXACCELERATORW("Alt+F4", FRL2);
  OVXADDMENUITEMW(1, "&File[Open &HKL File]", 1, FRL8, nullptr);
  OVXADDMENUITEMGW(2, "~Open &FCF File", s.fcf_usable, 1, FRL9, nullptr);
  OVXADDMENUITEMW(2, "|,&Exit" + hint + "Alt+F4", 1, FRL2, nullptr);
  OVXADDMENUITEMW(1, "&Display[&Colours[&Background]]", 1, FRL11, nullptr);
  OVXADDMENUITEMW(3, "&Main Text", 1, FRL12, nullptr);
  OVXADDMENUITEMW(3, "&Key Text", 1, FRL13, nullptr);
  // The position in this list is the index into colours.data, so the order must stay highest class
  // first.
  static constexpr const char* data_items[7] = {"High", "&Mid6", "&Mid5", "&Mid4", "&Mid3", "&Mid2", "&Low"};
  OVXADDMENUITEMW(
      3, std::string("&Datapoints[") + data_items[0] + "]", 1, [] { return data_colour(0); }, nullptr);
  // The index is captured by value, since the callbacks run after the loop has ended. The first
  // item stands outside the loop because its text also opens the submenu.
  for (std::size_t i = 1; i < 7; ++i)
    OVXADDMENUITEMW(
        4, data_items[i], 1, [i] { return data_colour(i); }, nullptr);
  add_picture_menu({.save = FRL23, .copy = FRL24, .print = FRL10});
  OVXADDCHECKEDMENUITEMW(1, "&Options[Display as &Intensities]", s.intensity_check, 1, FRL3, nullptr);
  OVXADDCHECKEDMENUITEMW(2, "Display as I/&sig(I)", s.sigma_check, 1, FRL4, nullptr);
  OVXADDMENUITEMW(2, "|,Select &Layer" + hint + "F3", 1, FRL1, nullptr);
  OVXADDMENUITEMW(2, "Next Layer &Up" + hint + "F1", 1, FRL21, nullptr);
  OVXADDMENUITEMW(2, "Next Layer &Down" + hint + "F2", 1, FRL22, nullptr);
  OVXADDCHECKEDMENUITEMW(2, "Show &Friedel Pairs" + hint + "F4", s.friedel_check, 1, FRL5, nullptr);
  OVXADDMENUITEMW(2, "|,&Rescale Plot", 1, FRL6, nullptr);
  OVXADDMENUITEMW(2, "Set R&esolution", 1, FRL25, nullptr);
  OVXADDPIVOTW();
  int handle = region_handle;
  OVXOPENGRAPHICSWINDOWEXW(width, height, "gray,full_mouse_input", handle, 1, FRL7, nullptr);
  OVXSTARTINGCALLBACKW(FRLSTART);
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(0, result, control);
}

}  // namespace

// The layer takes the place of the index that is held fixed: axis 1 with layer 2 gives "2 K L",
// axis 3 with layer -1 gives "H K -1". An axis other than 1 or 2 is treated as 3.
std::string rl_plane_label(int axis, int layer) {
  std::string number = fortio::formatted(fortio::Format("(I4)"), layer);
  std::erase(number, ' ');
  if (axis == 1) return " Plane  :  " + number + " K L";
  if (axis == 2) return " Plane  :   H " + number + " L";
  return " Plane  :   H K " + number;
}

// Searches the spots PLOTRL has drawn for the first one within the tolerance in both x and y. With
// a tolerance of 3, a pointer at (100, 100) finds a spot at (103, 98) but not one at (104, 100).
// The result counts from 1, so that 0 can mean no spot.
void rl_mouse_readout(int x, int y) {
  RlPlotState& s = st();
  if (s.points.empty()) return;
  int found = 0;
  for (std::size_t i = 0; i < s.points.size(); ++i)
    if (std::abs(s.points[i].x - x) <= s.tolerance && std::abs(s.points[i].y - y) <= s.tolerance) {
      found = static_cast<int>(i) + 1;
      break;
    }
  // While the pointer stays on one spot, its text is not cleared and drawn again.
  if (found != 0 && found == s.shown_point) return;
  const RlGeometry& g = s.geometry;
  winkit::SELECTGRAPHICSOBJECT(region_handle);
  // The line of the read-out alone: the heading above it stays.
  int width = 0, ascent = 0, descent = 0;
  // Only the ascent is used: the text stands on a line at 0.98 of the height, so clearing has to
  // start that far above it. At a height of 1000 and an ascent of 14 that is y = 965.
  winkit::GETTEXTSIZE("0123456789", width, ascent, descent);
  winkit::CLEARSCREENAREA(nint(0.7 * g.width), nint(0.98 * g.height) - ascent - 1, g.width - 2, g.height - 2,
                          s.colours.background);
  s.shown_point = found;
  if (found != 0) {
    const RlPoint& p = s.points[static_cast<std::size_t>(found - 1)];
    const std::string text = fortio::formatted(fortio::Format("(3I4,I9)"), p.h, p.k, p.l, p.value);
    winkit::DRAWSTRING(xtalmath::trim(text), nint(0.7 * g.width), nint(0.98 * g.height), ink(s.colours.key_text));
  }
  winkit::PERFORMGRAPHICSUPDATE();
}

int DISPLAYGETUNITCELLBOX(xtalmath::UnitCell& cell) {
  using namespace dlgkit;
  // The fields hold the six numbers as typed, which close no cell while one is being edited.
  std::array<double, 6> typed = cell.parameters();
  OVXOPENDIALOGBOXW("Unit Cell Parameters");
  OVXTEXTW("Enter unit cell axial lengths(\xC3\x85) and cell angles(deg)");
  OVXFORMFEEDW();
  OVXNEWLINEW();
  static constexpr const char* labels[6] = {"a-axis", "b-axis", "c-axis", "alpha", "beta", "gamma"};
  for (std::size_t i = 0; i < 6; ++i) {
    OVXWRITESTRINGW(std::string_view(labels[i]), 7, 1);
    OVXEDITREALW(typed[i], 7);
    if (i == 2) OVXFORMFEEDW();
  }
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  // The typed numbers go back to the caller however the box was closed, so the result must be
  // tested before the cell is used; get_rl_cell passes a copy.
  cell = xtalmath::UnitCell(typed);
  return result == 1 ? 1 : 2;
}

int DISPLAYFCFDATABOX(std::array<int, 3>& choice) {
  using namespace dlgkit;
  OVXOPENDIALOGBOXW("Select Data Display Format");
  OVXTEXTW("Data from an FCF file may be displayed in three formats:");
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXCENTERW();
  OVXOPENBOXW("invisible", "");
  static constexpr const char* labels[3] = {"Fsq observed", "Fsq calculated", " | Fosq - Fcsq | / sig(Fosq)"};
  for (std::size_t i = 0; i < 3; ++i) {
    OVXRADIOBUTTONW(labels[i], choice[i]);
    OVXFORMFEEDW();
    OVXNEWLINEW();
  }
  // Ties the three buttons together, so that choosing one clears the others and ask_data_type
  // finds a single set entry.
  OVXGANGCONTROLW(3, std::span<int>(choice));
  OVXCLOSEBOXW();
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  return result == 1 ? 1 : 2;
}

// The callbacks below capture the arguments and each other by reference. This holds because they
// run only while the box is open, before the function returns. The box writes straight into axes,
// layer and label, so FRL1 hands in copies.
int DISPLAYSELECTLATTICEPLANEBOX(std::array<int, 3>& axes, int& layer, std::string& label) {
  using namespace dlgkit;
  auto current_axis = [&axes] {
    for (std::size_t i = 0; i < 3; ++i)
      if (axes[i] != 0) return static_cast<int>(i) + 1;
    return 2;
  };
  const auto relabel = [&] {
    label = rl_plane_label(current_axis(), layer);
    winkit::WINDOWUPDATECHAR(label);
    return 2;
  };
  // A layer number belongs to the axis it was chosen for, so another axis starts at 0. The layer
  // is reset before relabel builds the text from it.
  const auto new_axis = [&] {
    layer = 0;
    relabel();
    winkit::WINDOWUPDATEINT(layer);
    return 2;
  };
  OVXOPENDIALOGBOXW("Select Lattice Plane");
  OVXCENTERW();
  OVXOPENBOXW("scored,named_l", "Projection axis");
  int grey = 0;
  static constexpr const char* names[3] = {"X axis", "Y axis", "Z axis"};
  for (std::size_t i = 0; i < 3; ++i) OVXRADIOBUTTONEXW(names[i], axes[i], 1, 0, grey, new_axis);
  OVXGANGCONTROLEXW(3, std::span<int>(axes));
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXOPENBOXW("named_l", "Lattice plane");
  OVXTEXTW("Layer");
  OVXEDITINTEGERFW(layer, 5, 1, 0, 0, relabel);
  OVXWRITESTRINGW(label, 15, 0);
  OVXCLOSEBOXW();
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  return result == 1 ? 1 : 2;
}

int DISPLAYSELECTPLOTSCALEBOX(double& scale) {
  using namespace dlgkit;
  OVXOPENDIALOGBOXW("Select Plotscale Factor");
  OVXFORMFEEDW();
  OVXCENTERW();
  OVXTEXTW("Scale Factor");
  // The field is bound to the caller's variable itself, which is why FRL6 passes a copy that it
  // can drop after a cancel.
  OVXEDITREALEXW(scale, 6, 0.01, 0.8, 1.2);
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  return result == 1 ? 1 : 2;
}

int DISPLAYRLRESOLUTIONBOX(std::array<double, 3>& limits, double wavelength) {
  using namespace dlgkit;
  // The negated test also catches NaN. Without a positive spacing there is no angle to show beside
  // the field.
  for (double& d : limits)
    if (!(d > 0)) d = 0.1;
  // Static, so the refresh callback reaches the texts without capturing them. Ten blanks match the
  // width of the fields that show them.
  static std::array<std::string, 3> theta{std::string(10, ' '), std::string(10, ' '), std::string(10, ' ')};
  update_theta_texts(limits, wavelength, theta);
  const auto refresh = [&limits, wavelength] {
    update_theta_texts(limits, wavelength, theta);
    for (std::string& t : theta) winkit::WINDOWUPDATECHAR(t);
    return 2;
  };
  OVXOPENDIALOGBOXW("Resolution Circles");
  OVXOPENBOXW("depressed", "");
  OVXCENTERW();
  OVXBOLDFONTW(1);
  const std::string lambda = "Lambda = " + fortio::formatted(fortio::Format("(F8.5)"), wavelength) + " \xC3\x85";
  OVXWRITESTRINGW(std::string_view(lambda), 20, 0);
  OVXBOLDFONTW(0);
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXWRITESTRINGW(std::string_view(" "), 10, 0);
  OVXWRITESTRINGW(std::string_view("Resolution (\xC3\x85)"), 15, 0);
  OVXWRITESTRINGW(std::string_view("Theta(max) deg"), 15, 0);
  // Pairs each colour name with its index in limits, which is also the index in colours.circles:
  // cyan 0, yellow 1, red 2. The rows are shown in another order, so the index has to travel with
  // the name.
  static constexpr std::pair<const char*, std::size_t> rows[3] = {{"Red", 2}, {"Cyan", 0}, {"Yellow", 1}};
  for (const auto& [colour, i] : rows) {
    OVXFORMFEEDW();
    OVXWRITESTRINGW(std::string_view(colour), 9, 0);
    OVXEDITREALFW(limits[i], 6, 0.01, 0.1, 10.0, refresh);
    OVXWRITESTRINGW(std::string_view(" "), 9, 0);
    OVXWRITESTRINGW(theta[i], 10, 0);
  }
  OVXCLOSEBOXW();
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  return result == 1 ? 1 : 2;
}

// Looks for a cell in the model first, then lets SXMDLIN read one, and asks the user only when
// both leave the sum of lengths at 3 or less. F_RLPLOT goes on only with a result of 2; 0 means
// that no cell was given.
int READRLCELL() {
  if (current_cell_sum()) return 2;
  int mode = 1;
  SXMDLIN(mode);
  if (current_cell_sum()) return 2;
  while (true) {
    if (get_rl_cell() != 1) return 0;
    const std::array<double, 6> p = STRUCTURE_MODEL.cell.parameters();
    if (std::all_of(p.begin(), p.end(), [](double v) { return v > 0; })) return 2;
    // A length or angle of 0 or less places nothing: said so, and the cell is asked again.
    OVXINFOMESSAGE("Every cell length and angle must be above 0.");
  }
}

// Returns 2 when new data were taken over, 1 when the file held no reflections and 0 when it could
// not be read. Any data_type other than 0 selects the FCF file.
int READRLREFLFILE() {
  RlPlotState& s = st();
  const bool from_fcf = s.data_type != 0;
  const std::string file =
      from_fcf ? FILE_NAME_TABLE[file_slot::fcf] : FILE_NAME_TABLE[file_slot::current_reflection_file];
  int ierr = 0;
  OVXFILECHECK(file, ierr, "");
  if (ierr != 0) return 0;
  winkit::SETWAITINGCURSOR();
  // Filled apart from the state and moved in only after the checks below, so a failed or empty
  // reading leaves the data already plotted untouched.
  RlPlotData data;
  std::string message;
  const int result = from_fcf ? read_rl_fcf(file, s.data_type, s.display_mode, data, message)
                              : read_rl_reflection_file(file, s.display_mode, data, &message);
  winkit::SETSTANDARDCURSOR();
  if (result == 0) {
    if (!message.empty()) OVXINFOMESSAGE(message);
    return 0;
  }
  if (result == 1) {
    OVXINFOMESSAGE("No reflections found in datafile");
    return 1;
  }
  s.data = std::move(data);
  return 2;
}

namespace {

// The texts of the plot and the areas they keep to themselves. The spots of a crowded layer would run under
// and between the words of a text (between "Cell" and its numbers, half a symbol cut at a line's edge); a
// spot whose symbol reaches into the area of a group of texts is not drawn, nor one the frame would cut, and
// the areas are cleared of the circles and axes before their texts are written.
struct Label {
  std::string text;
  int x = 0, y = 0, colour = 0;
};

struct Area {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // Edges count as part of an area: x from 0 to 10 meets x from 10 to 20. The empty area that
  // area_of returns for no labels meets no spot, as its x1 lies far beyond any pixel.
  bool meets(const Area& o) const { return x1 <= o.x2 && o.x1 <= x2 && y1 <= o.y2 && o.y1 <= y2; }
};

// Labels that stand together (the cell's three texts, the key): the area round all of them, `pad` wider on
// every side, or an empty area (x2 < x1) for none.
Area area_of(const std::vector<Label>& labels, int pad) {
  // Starts inside out, so the first label sets all four sides. 1 << 30 is beyond any pixel
  // position, yet it and its negative still fit an int.
  Area a{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
  for (const Label& l : labels) {
    int width = 0, ascent = 0, descent = 0;
    winkit::GETTEXTSIZE(l.text, width, ascent, descent);
    a.x1 = std::min(a.x1, l.x - pad);
    // A label's y is the line its letters stand on: the ascent reaches up from it and the descent
    // down.
    a.y1 = std::min(a.y1, l.y - ascent - pad);
    a.x2 = std::max(a.x2, l.x + width + pad);
    a.y2 = std::max(a.y2, l.y + descent + pad);
  }
  return a;
}

// The half width of a spot's symbol: the filled circle of a high class, else the cross.
int symbol_reach(int value_class) {
  const RlGeometry& g = st().geometry;
  if (value_class >= 6) return std::max(nint((value_class - 5) * g.kx), 1);
  return std::max(nint(g.width / 639.0), 1);
}

// The key of value classes, highest first: its title and eleven entries.
std::vector<Label> key_labels(const RlGeometry& g) {
  const RlPlotState& s = st();
  const RlColours& c = s.colours;
  const bool sigma = s.display_mode == 1;
  const int row = nint(20 * g.ky), x_text = nint(30 * g.ky), top = nint(40 * g.ky);
  const fortio::Format i10("(I10)");
  std::vector<Label> labels{
      {sigma ? (s.data_type == 3 ? "10 x [I/sig(I)]" : "Int/sig(Int)") : "Intensity", 2, top, c.key_text}};
  // Row 1 shows class 10 and row 10 class 1. Class i runs from threshold[i - 1] to one below
  // threshold[i]; class 10 includes its upper threshold. With thresholds starting 10, 20 the row
  // of class 1 reads "10-19" and the last row, class 0, "< 10".
  for (int k = 1; k <= 11; ++k) {
    std::string text;
    if (k <= 10) {
      const int i = 11 - k;  // class 10 down to 1
      const int upper = i == 10 ? s.data.threshold[10] : s.data.threshold[static_cast<std::size_t>(i)] - 1;
      text = closed_up(i10, s.data.threshold[static_cast<std::size_t>(i - 1)]) + "-" + closed_up(i10, upper);
    } else {
      text = "<" + closed_up(i10, s.data.threshold[0]);
      text.insert(1, " ");
    }
    labels.push_back({text, x_text, top + k * row, c.key_text});
  }
  return labels;
}

void draw_key_symbols(const RlGeometry& g) {
  const int row = nint(20 * g.ky), x_text = nint(30 * g.ky);
  // Symbols are placed by their centre and texts by their base line, hence 32 here against 40 in
  // key_labels. At ky = 2 the first text stands at y = 120 and its symbol at 104, level with the
  // letters. Row 11 shows class 0.
  for (int k = 1; k <= 11; ++k) draw_symbol(k <= 10 ? 11 - k : 0, x_text - row, nint(32 * g.ky) + k * row);
}

// The texts of the picture in their groups, each group with the area it keeps.
struct TextGroups {
  // areas[i] belongs to groups[i]. The key must stay the first group and the heading of the
  // read-out the last, because text_groups widens those two areas by position.
  std::vector<std::vector<Label>> groups;
  std::vector<Area> areas;
};

// Builds the texts and measures them in the font now selected, so PLOTRL must have switched to
// bold before the call. The count and sum cover the whole layer, including spots that are later
// left out beside a text.
TextGroups text_groups(const RlLayerFrame& f, std::size_t count, long sum) {
  const RlPlotState& s = st();
  const RlGeometry& g = s.geometry;
  const RlColours& c = s.colours;
  const int top = nint(15 * g.kx);
  const xtalmath::UnitCell& cell = STRUCTURE_MODEL.cell;
  const fortio::Format f3("(F7.3)"), f2("(F7.2)");
  auto three = [](const fortio::Format& fmt, double x, double y, double z) {
    return std::string(xtalmath::trim(fortio::formatted(fmt, x))) + " " +
           std::string(xtalmath::trim(fortio::formatted(fmt, y))) + " " +
           std::string(xtalmath::trim(fortio::formatted(fmt, z)));
  };
  const bool sigma = s.display_mode == 1;
  // The two lines at the foot stand one line apart, the lower one where the read-out of a spot is written.
  int width = 0, ascent = 0, descent = 0;
  winkit::GETTEXTSIZE("Mean", width, ascent, descent);
  // The upper line stands at 0.95 of the height unless the letters are too tall for that. At
  // height 400 with ascent 20 and descent 6 the foot is at 392, and the line moves up from 380 to
  // 364.
  const int foot = nint(0.98 * g.height), above = std::min(nint(0.95 * g.height), foot - ascent - descent - 2);
  const std::string heading =
      sigma ? (s.data_type == 3 ? "h   k   l   10xI/sig(I)" : "h   k   l   I/sig(I)") : "h   k   l   Intensity";
  const char* source = s.data_type == 2   ? "Data : F^2 (calc)"
                       : s.data_type == 3 ? "Data : 10 * Del(F^2)/sig(Fo^2)"
                                          : "Data : F^2 (obs)";
  std::vector<Label> left_foot{{source, nint(0.02 * g.width), above, c.main_text}};
  // An empty layer has no mean, and the test keeps the division below away from zero.
  if (count > 0) {
    const long mean = std::lround(static_cast<double>(sum) / static_cast<double>(count));
    const char* what = sigma ? (s.data_type == 3 ? " reflns. 10 x mean I/sig(I)  =" : " reflns. Mean I/sig(I)  =")
                             : " reflns. Mean Intensity =";
    left_foot.push_back({std::to_string(count) + what + fortio::formatted(fortio::Format("(I5)"), mean),
                         nint(0.02 * g.width), foot, c.main_text});
  }
  TextGroups t;
  t.groups = {
      key_labels(g),
      {{f.title, top, top, c.main_text}},
      {{"Cell ", nint(0.67 * g.width), top, c.main_text},
       {three(f3, cell.a(), cell.b(), cell.c()), nint(0.75 * g.width), top, c.main_text},
       {three(f2, cell.alpha(), cell.beta(), cell.gamma()), nint(0.75 * g.width), nint(30 * g.kx), c.main_text}},
      left_foot,
      {{heading, nint(0.7 * g.width), above, c.main_text}}};
  // Round each group the largest symbol's reach, so that no spot touches a letter.
  const int pad = symbol_reach(10) + 2;
  // The areas are added in the order of the groups, which the two corrections below rely on.
  for (const auto& group : t.groups) t.areas.push_back(area_of(group, pad));
  // The key's symbols to the left of its texts; the read-out of a spot below the heading, to the frame.
  Area& key = t.areas[0];
  key.x1 = 1;
  Area& readout = t.areas.back();
  readout.x2 = g.width - 1;
  readout.y2 = g.height - 1;
  return t;
}

}  // namespace

// Draws the whole picture from the shared state, on the screen or the printer page. Later steps
// cover earlier ones: background, circles and axes, spots, cleared text areas, texts, then the
// key's symbols. Without data it returns before drawing.
int PLOTRL() {
  RlPlotState& s = st();
  if (s.data.n == 0) return 2;
  winkit::SETWAITINGCURSOR();
  const RlGeometry& g = s.geometry;
  const RlColours& c = s.colours;
  const RlLayerFrame f = rl_layer_frame(STRUCTURE_MODEL.cell, g, s.axis, s.layer, s.limits);
  // Kept for rl_mouse_readout, which measures the pointer's distance from the spots of this
  // drawing.
  s.tolerance = f.tolerance;
  if (!GRAPH_WINDOW_REQUEST.printing) winkit::SELECTGRAPHICSOBJECT(region_handle);
  winkit::CLEARSCREENAREA(0, 0, g.width, g.height, c.background);
  winkit::RECTANGLE(0, 0, g.width, g.height, ink(c.key_text));
  for (std::size_t i = 0; i < 3; ++i)
    if (f.circle_radius[i] > 0)
      winkit::DRAWELLIPSE(g.cx, g.cy, f.circle_radius[i], f.circle_radius[i], ink(c.circles[i]));
  // The two lattice axes, the vertical one leaning with an oblique reciprocal angle.
  int x1 = g.cx, y1 = g.cy - g.rpix, x2 = g.cx, y2 = g.cy + g.rpix;
  if (f.skewed) {
    rl_skew(f.skew, x1, y1, g.cx, g.cy);
    rl_skew(f.skew, x2, y2, g.cx, g.cy);
  }
  winkit::DRAWLINE(g.cx - g.rpix, g.cy, g.cx + g.rpix, g.cy, ink(c.axes));
  winkit::DRAWLINE(x1, y1, x2, y2, ink(c.axes));
  const std::vector<RlPoint> layer = rl_layer_points(s.data, f, g, s.axis, s.layer, s.friedel != 0);
  long sum = 0;
  for (const RlPoint& p : layer) sum += p.value;
  // The texts are measured in the letters they are written in.
  winkit::BOLDFONT(1);
  const TextGroups texts = text_groups(f, layer.size(), sum);
  // The read-out finds only the spots that are seen.
  s.points.clear();
  s.shown_point = 0;
  for (const RlPoint& p : layer) {
    // The size is needed before drawing, as the whole symbol and not just its centre must stay
    // clear of frame and texts. In a width of 1903, a spot at x = 1900 with reach 3 ends at 1903,
    // beyond 1902, and is skipped.
    const int value_class = rl_value_class(s.data, p.value), r = symbol_reach(value_class);
    const Area symbol{p.x - r, p.y - r, p.x + r, p.y + r};
    if (symbol.x1 < 1 || symbol.y1 < 1 || symbol.x2 > g.width - 1 || symbol.y2 > g.height - 1) continue;
    if (std::any_of(texts.areas.begin(), texts.areas.end(), [&](const Area& a) { return a.meets(symbol); })) continue;
    draw_symbol(value_class, p.x, p.y);
    s.points.push_back(p);
  }
  // The areas are cut to one pixel inside the frame, so that clearing does not wipe out the border
  // drawn earlier.
  for (const Area& a : texts.areas)
    if (a.x2 >= a.x1)
      winkit::CLEARSCREENAREA(std::max(a.x1, 1), std::max(a.y1, 1), std::min(a.x2, g.width - 1),
                              std::min(a.y2, g.height - 1), c.background);
  for (const auto& group : texts.groups)
    for (const Label& l : group) winkit::DRAWSTRING(l.text, l.x, l.y, ink(l.colour));
  // These come after the clearing because they lie in the key's area, which was just wiped.
  draw_key_symbols(g);
  winkit::BOLDFONT(0);
  winkit::PERFORMGRAPHICSUPDATE();
  winkit::SETSTANDARDCURSOR();
  return 2;
}

// Runs the job: reset the state, size the picture, set the colours, read cell and reflections,
// then show the window. OVXENDJOB is reached whether or not the reading succeeded.
int F_RLPLOT() {
  OVXSTARTJOB("HKL_PLOT - Reciprocal Lattice Plots", 0);
  RlPlotState& s = st();
  s = RlPlotState{};
  int usable = rl_fcf_list_code(FILE_NAME_TABLE[file_slot::fcf]) != 0 ? 1 : 0;
  s.fcf_usable = usable;
  s.wavelength = F_GETLAMBDA();
  screen_geometry();
  start_colours();
  const std::string name = PROJECT_STATE.structure_name;
  s.name = name;
  // Reading stops at the cell if none was given. The region is one pixel larger each way than the
  // geometry, so the frame line at x = width and y = height still falls inside it.
  if (READRLCELL() == 2 && READRLREFLFILE() == 2)
    DISPLAYRLGRAPHICSWINDOW(name, s.geometry.width + 1, s.geometry.height + 1);
  OVXENDJOB(0);
  return 2;
}

}  // namespace orvex
