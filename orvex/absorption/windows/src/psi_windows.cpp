// Absorb > Semi-empirical > PSI-SCANS: the job, its window with the four graphs, the commands and the
// small dialogs.
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "dlgkit/menus.hpp"
#include "dlgkit/sheets.hpp"
#include "fortio/format.hpp"
#include "orvex/absorption/absorption_windows.hpp"
#include "orvex/absorption/psi_scan.hpp"
#include "orvex/absorption/xabs2.hpp"
#include "orvex/core/picture_menu.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/graphs.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/reflection_file.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/reflection_file_dialog.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/reduction/xcad4_job.hpp"
#include "orvex/core/help_pages.hpp"
#include "winkit/drawing.hpp"
#include "winkit/printing.hpp"
#include "winkit/screen.hpp"
#include "winkit/state.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

namespace fs = std::filesystem;

constexpr int psi_region = 62471;
constexpr int psi_printer = 62472;
// Stands between an item's text and its shortcut key in the menu strings below. It is a
// std::string so that + joins it to the literals; adding a plain char to a literal would move the
// pointer instead.
const std::string hint(1, '\x14');

// The window's callbacks take no arguments, so they reach their data through this one global
// state.
PsiScanState& st() { return PSI_SCAN_STATE; }

// Rounds to the nearest pixel, halves away from zero: 2.5 gives 3.
int near(double v) { return static_cast<int>(std::lround(v)); }

// The text is moved into the state before the update because the status cell was built on that
// same string. Updating another string would not reach the cell.
void show_status(std::string text) {
  st().status = std::move(text);
  winkit::WINDOWUPDATECHAR(st().status);
}

void show_info() {
  for (auto& line : st().info) winkit::WINDOWUPDATECHAR(line);
}

// The width stays unset until PSI_GUI has measured the screen; with none there is no picture to
// draw.
void redraw() {
  if (st().width > 0) F_PSIPLOT();
}

// Formats with a Fortran format string, so widths are fixed: (I4) turns 7 into three blanks and a
// 7.
template <class... Args>
std::string fmt(const char* format, const Args&... args) {
  return fortio::formatted(fortio::Format(format), args...);
}

// Commands that need curves do nothing while there are none.
bool no_data() { return st().no_data == 1; }

// Runs as the window's starting callback, so the reading happens with the window already set up
// and its messages appear in the status cell. It fills the state that the other commands work on.
int F_PSIOPEN() {
  show_status("Reading and processing psi-scan file ....");
  OVXSLEEP(1.0);
  PSI_PROCESS(st());
  if (no_data()) {
    show_status("Psi-scan file contains no suitable data");
  } else {
    show_status("Press <ENTER> to view next graph");
    redraw();
    UPDATEPSISTATUSBAR();
  }
  return 2;
}

// Serves both the Exit item and the close control. It returns 0 where the other commands return 2,
// which keep the window open.
int F_PSICLOSE() { return 0; }

int F_PSIF1() {
  // Graph 2 is one curve made from all the sets together, so there is no next set to show.
  if (no_data() || st().graph == 2) return 2;
  // Sets are numbered from 1 and wrap round: with 3 accepted sets the order is 1, 2, 3, 1.
  if (++st().current_set > st().accepted_sets) st().current_set = 1;
  redraw();
  return 2;
}

int F_PSI1() {
  PSI_SUMMARY();
  return 2;
}

// Shared by the display switches that need nothing but a redraw. Values other than 1 count as off
// and become 1.
int toggle(int& flag) {
  if (no_data()) return 2;
  flag = flag == 1 ? 0 : 1;
  redraw();
  return 2;
}

int F_PSI2() { return toggle(st().show_points); }
int F_PSI3() { return toggle(st().show_curve); }
int F_PSI31() { return toggle(st().show_grid); }

int F_PSI4() {
  if (no_data()) return 2;
  st().reverse_video = st().reverse_video == 1 ? 0 : 1;
  // Picks the palette from reverse_video, so it has to come after the flag changes and before the
  // redraw.
  PSI_SETCOLORS();
  redraw();
  return 2;
}

int F_PSI5() {
  if (no_data()) return 2;
  // Takes the first free name from psi001.bmp to psi999.bmp, so earlier pictures are not
  // overwritten. The loop ends after one attempt, whether or not the export worked.
  for (int n = 1; n <= 999; ++n) {
    std::string number = std::to_string(n);
    // Pads to three digits: 7 gets two zeros and becomes 007.
    number.insert(0, 3 - number.size(), '0');
    const std::string name = "psi" + number + ".bmp";
    std::error_code ec;
    if (fs::exists(FULLPATH(name), ec)) continue;
    winkit::SELECTGRAPHICSOBJECT(psi_region);
    // The corners are inclusive, hence the minus 1. The bitmap must be released after the export,
    // also when that fails.
    const int dib = winkit::GETSCREENDIB(0, 0, st().width - 1, st().height - 1);
    int error = 0;
    winkit::EXPORTBMP(dib, FULLPATH(name), error);
    winkit::RELEASESCREENDIB(dib);
    show_status(error <= 0 ? fmt("(' Written BMP file  ',A)", name)
                           : std::string(" Insufficient heap storage. Use lower resolution. "));
    return 2;
  }
  show_status("Cannot write more than 999 BMP files!");
  return 2;
}

int F_PSI6() {
  if (no_data()) return 2;
  winkit::SELECTGRAPHICSOBJECT(psi_region);
  winkit::COPYGRAPHICSTOCLIPBOARD(0, 0, st().width - 1, st().height - 1);
  show_status("Picture copied to clipboard");
  return 2;
}

int F_PSI7() {
  if (no_data()) return 2;
  PsiScanState& s = st();
  show_status("");
  const int width = s.width, height = s.height;
  // Remembers whether this command changed the colours, so that a user who already works in
  // reverse video keeps it afterwards.
  const bool switched = s.reverse_video == 0;
  // The drawing code scales with the width and height in the state, so these are swapped for a
  // larger 4:3 page during printing. They, the printer orientation and the colours are put back
  // below even if the printer was not opened.
  s.width = 3200;
  s.height = 2400;
  if (switched) {
    s.reverse_video = 1;
    PSI_SETCOLORS();
  }
  const int orientation = winkit::GETPRINTERORIENTATION();
  winkit::SETPRINTERORIENTATION(1);
  if (winkit::OPENGRPRINTER(psi_printer) == 1) {
    winkit::USERGBCOLOURS(psi_printer, 1);
    F_PSIPLOT();
    winkit::CLOSEGRPRINTER(psi_printer);
    show_status("Plot file finished");
  }
  winkit::SETPRINTERORIENTATION(orientation);
  s.width = width;
  s.height = height;
  if (switched) {
    s.reverse_video = 0;
    PSI_SETCOLORS();
  }
  redraw();
  return 2;
}

// The status is set after the redraw because F_PSIPLOT writes a status of its own, which would
// otherwise replace it.
int show_graph(int graph, std::string status) {
  if (no_data()) return 2;
  st().graph = graph;
  st().current_set = 1;
  redraw();
  show_status(std::move(status));
  return 2;
}

int F_PSI9() { return show_graph(1, "Press <ENTER> to view next graph"); }
int F_PSI13() { return show_graph(2, ""); }

int F_PSI14() {
  if (no_data()) return 2;
  // Graph 3 draws the corrected angles and values, so they are worked out afresh before it is
  // shown.
  CALCCORRPSISCAN(st());
  return show_graph(3, "Press <ENTER> to view next graph");
}

int F_PSI16() {
  if (no_data() || st().corrections_available == 0) return 2;
  st().graph = 4;
  st().current_set = 1;
  redraw();
  return 2;
}

int F_PSI8() {
  if (no_data()) return 2;
  // Only a cancelled dialog gives 2. Otherwise the transmission function is brought up, as the
  // graph that smoothing changes.
  if (PSI_SMOOTH() == 2) return 2;
  st().graph = 2;
  redraw();
  show_status("");
  return 2;
}

int F_PSI10() {
  if (no_data()) return 2;
  if (DISPLAYPSIPARAMETERBOX(st().mu, st().r) != 2) UPDATEPSISTATUSBAR();
  return 2;
}

int F_PSI15() {
  if (no_data()) return 2;
  PsiScanState& s = st();
  // Element 0 is unused: sets are numbered from 1, and the dialog offers at most 10. The dialog
  // works on this copy, so a cancel changes nothing in the state.
  int omit[11];
  std::copy(s.omit.begin(), s.omit.end(), omit);
  if (DISPLAYOMITPSISETBOX(omit, s.accepted_sets) == 2) return 2;
  std::copy(omit, omit + 11, s.omit.begin());
  s.graph = 2;
  s.current_set = 1;
  // The curves start again from the raw ones for each accepted set, including those omitted
  // earlier, so that a set can be brought back by clearing its box.
  for (int set = 1; set <= s.accepted_sets; ++set) s.curve[set] = s.raw_curve[set];
  PSI_TRFUNC(s);
  // The unsmoothed function stays in transmission, and smoothing works on the copy. A later change
  // of the window can therefore start from the original.
  for (int j = 1; j <= s.grid_count; ++j) s.working[j] = s.transmission[j];
  if (s.fourier_window > 0) PSI_FTSM(s.working, s.grid_count, s.fourier_window);
  // The arrays count from 1, so the range skips element 0. There must be at least one grid point:
  // on an empty range max_element returns the end, which may not be read.
  s.t_max = *std::max_element(s.working.begin() + 1, s.working.begin() + 1 + s.grid_count);
  s.t_min = *std::min_element(s.working.begin() + 1, s.working.begin() + 1 + s.grid_count);
  redraw();
  return 2;
}

int F_PSI11() {
  if (no_data()) return 2;
  st().theta_correction = st().theta_correction == 1 ? 0 : 1;
  // The blank after "no" makes both texts three characters wide. The curves do not change here, so
  // the status bar is refreshed without a redraw.
  st().theta_text = st().theta_correction == 1 ? "yes" : "no ";
  UPDATEPSISTATUSBAR();
  return 2;
}

int F_PSI12() {
  if (no_data()) return 2;
  PsiScanState& s = st();
  s.graph = 2;
  // The graph is redrawn with its six elements in a single colour while the file is processed. The
  // saved colours go back before PSI_APPLY runs, so that later drawings use the normal ones.
  const auto saved = PLOT_STATE.colours;
  for (int element = 1; element <= 6; ++element) REMAPCOLOUR(element, 8);
  redraw();
  PLOT_STATE.colours = saved;
  PSI_SETCOLORS();
  // Starts as a failure, so that an exception takes the same way out as an error returned by
  // PSI_APPLY.
  int error = 1;
  try {
    error = PSI_APPLY(FILE_NAME_TABLE[file_slot::current_reflection_file], FULLPATH("psi_scan.hkl"),
                      FULLPATH("psi_scan.cif"), PROJECT_STATE.structure_name, s);
  } catch (const std::exception& e) {
    // An unreadable file: psi_scan.hkl and psi_scan.cif stay as they were.
    OVXINFOMESSAGE(std::string("The reflection file could not be corrected: ") + e.what());
  }
  winkit::WINDOWUPDATEINT(s.corrections_available);  // the Applied Corrections item is no longer grey
  UPDATEPSISTATUSBAR();
  if (error == 1) return 2;
  // The applied factors and the summary are shown only when the matrix was read; otherwise the
  // transmission function stays on screen.
  if (s.matrix_read == 1) {
    s.graph = 4;
    s.current_set = 1;
    redraw();
    PSI_SUMMARY();
  }
  return 2;
}

int F_PSI17() {
  if (no_data()) return 2;
  st().full_listing = st().full_listing == 1 ? 0 : 1;
  return 2;
}

int F_PSI18() {
  if (no_data()) return 2;
  PsiScanState& s = st();
  int a = s.weight_anisotropic, i = s.weight_intensity, g = s.weight_angle;
  if (DISPLAYWEIGHTBOX("PSI_SCAN Weighting Function", a, i, g) == 2) return 2;
  // The three choices are reduced to 0 or 1 and joined into one flag: with only the intensity box
  // ticked they are 0, 1 and 0, so weighted is 1 and the status bar says yes.
  s.weight_anisotropic = a != 0 ? 1 : 0;
  s.weight_intensity = i != 0 ? 1 : 0;
  s.weight_angle = g != 0 ? 1 : 0;
  s.weighted = (s.weight_anisotropic | s.weight_intensity | s.weight_angle) != 0 ? 1 : 0;
  s.weighting_text = s.weighted == 1 ? "yes" : "no ";
  UPDATEPSISTATUSBAR();
  return 2;
}

int F_PSI19() {
  // Works without data as well, because the flag is used only after the window has closed, when
  // RUN_PSIABS decides whether to erase psi_hkl.psi.
  st().keep_extracted = st().keep_extracted == 1 ? 0 : 1;
  return 2;
}

int F_PSI20() {
  int status = 0;
  SET_REFIL_TYPE(status, 0);
  return 2;
}

int F_PSI21() {
  OVXINFOPAGE(general_info_file(), "About PSI_SCAN", 0, 0);
  return 2;
}

// One cell of the status bar: a label and a value in blue.
void status_cell(std::string_view label, std::string& value, int width, int grey) {
  using namespace dlgkit;
  // The value is taken by reference and must live as long as the window, because later updates
  // find the cell through that same string.
  OVXWRITESTRINGW(label, 12, 0);
  int r = 0, g = 0, b = 255;
  OVXTEXTCOLORW(r, g, b);
  OVXWRITESTRINGW(value, width, grey);
  OVXTEXTCOLORDEFAULTW();
  OVXCLOSEBOXW();  // the array's next cell
}

// Builds the whole window and stays in it until it is closed. Menus, cells and flags are bound to
// members of the state, so a callback that changes one also has to call for the matching update.
int OPENPSIGRAPHICSWINDOW(std::string_view caption) {
  using namespace dlgkit;
  PsiScanState& s = st();
  OVXOPENDIALOGBOXW(caption);
  OVXWINDOWPROPERTIESW("no_border");
  OVXMINIMIZEICONW("ovxico");
  OVXSETPOSITIONW(0, 0);
  OVXACCELERATORW("Enter", F_PSIF1);
  // An item with 1 opens a new menu, whose title stands before the bracket; items with 2 are added
  // to the menu opened last. Their order here is therefore the order on screen.
  OVXADDMENUITEMW(1, "&File[&Summary" + hint + "Ctrl+S]", 1, F_PSI1, nullptr);
  OVXADDMENUITEMW(2, "|,E&xit" + hint + "Alt+F4", 1, F_PSICLOSE, nullptr);
  OVXADDCHECKEDMENUITEMW(1, "&Display[Show &Datapoints]", s.show_points, 1, F_PSI2, nullptr);
  OVXADDCHECKEDMENUITEMW(2, "Show C&urve", s.show_curve, 1, F_PSI3, nullptr);
  OVXADDCHECKEDMENUITEMW(2, "Show &Grid", s.show_grid, 1, F_PSI31, nullptr);
  add_picture_menu({.reverse_video = F_PSI4,
                    .reverse_video_text = "Reverse video",
                    .save = F_PSI5,
                    .copy = F_PSI6,
                    .print = F_PSI7});
  OVXADDMENUITEMW(1, "&Graphs[&Experimental PsiScans" + hint + "Ctrl+R]", 1, F_PSI9, nullptr);
  OVXADDMENUITEMW(2, "&Corrected PsiScans" + hint + "Ctrl+C", 1, F_PSI14, nullptr);
  OVXADDMENUITEMW(2, "&Transmission Function" + hint + "Ctrl+T", 1, F_PSI13, nullptr);
  // Grey while corrections_available is 0. F_PSI12 announces the change of that variable after a
  // correction, which makes the item selectable.
  OVXADDMENUITEMGW(2, "~&Applied Corrections" + hint + "Ctrl+A", s.corrections_available, 1, F_PSI16, nullptr);
  OVXADDMENUITEMW(1, "&Processing[&Fourier Smoothing" + hint + "Ctrl+F]", 1, F_PSI8, nullptr);
  OVXADDMENUITEMW(2, "&Modify Parameters" + hint + "Ctrl+N", 1, F_PSI10, nullptr);
  OVXADDMENUITEMW(2, "&Omit PsiScan Set" + hint + "Ctrl+O", 1, F_PSI15, nullptr);
  OVXADDCHECKEDMENUITEMW(2, "|,&Apply Theta Correction", s.theta_correction, 1, F_PSI11, nullptr);
  OVXADDMENUITEMW(2, "Select &Reflection File", 1, F_PSI20, nullptr);
  OVXADDMENUITEMW(2, "Select &Weighting Scheme", 1, F_PSI18, nullptr);
  OVXADDCHECKEDMENUITEMW(2, "|,Full &Listing File" + hint + "Ctrl+L", s.full_listing, 1, F_PSI17, nullptr);
  OVXADDCHECKEDMENUITEMW(2, "Save PSI_HKL File" + hint + "Ctrl+H", s.keep_extracted, 1, F_PSI19, nullptr);
  OVXADDMENUITEMW(1, "&Help[&About PSI_SCAN]", 1, F_PSI21, nullptr);
  OVXADDPIVOTW();
  OVXSETCURSORW("CURSOR_ARROW");
  int handle = psi_region;
  OVXOPENGRAPHICSWINDOWW(s.width, s.height, "black", handle);
  // Registers the reading of the scans, so that it begins from the window and not before it.
  OVXSTARTINGCALLBACKW(F_PSIOPEN);
  OVXCLOSECONTROLW(F_PSICLOSE);
  OVXFORMFEEDW();
  OVXCENTERW();
  int enabled = 1;
  OVXBUTTONEXW("&Process Reflection File", 20, 0, 1, 0, enabled, F_PSI12);
  OVXFORMFEEDW();
  OVXOPENBOXARRAYW(3, 1, "scored", "");
  // The three info cells are filled by F_PSIPLOT: set number, reflection index and name of the
  // graph.
  status_cell("Psi-scan set no. ", s.info[0], 8, 1);
  status_cell("Reflection index", s.info[1], 12, 1);
  status_cell("Displayed graph", s.info[2], 46, 0);
  OVXFORMFEEDW();
  OVXOPENBOXARRAYW(3, 1, "scored", "");
  status_cell("Theta correction", s.theta_text, 8, 1);
  status_cell("Weighed function", s.weighting_text, 8, 1);
  status_cell("STATUS ", s.status, 46, 0);
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(0, result, control);
  return result;
}

// The plot style of graphs 1 and 2 from the display flags.
int plot_style() {
  // Gives 0 for points and curve together, 2 for points alone and 1 in the remaining cases, so
  // with both switched off the curve is still drawn.
  if (st().show_points == 1 && st().show_curve == 1) return 0;
  if (st().show_points == 1) return 2;
  return 1;
}

}  // namespace

// Also serves to restore the palette after DRAWPSILEGEND and F_PSIPLOT have borrowed the curve
// colour.
void PSI_SETCOLORS() {
  static constexpr int normal[6] = {10, 12, 15, 13, 14, 14};
  static constexpr int reverse[6] = {2, 4, 14, 5, 15, 15};
  const int* indices = st().reverse_video == 1 ? reverse : normal;
  // Elements count from 1 and the tables from 0. The table values are one lower than the number
  // handed over: the first normal entry, 10, is passed as 11.
  for (int element = 1; element <= 6; ++element) REMAPCOLOUR(element, indices[element - 1] + 1);
}

void UPDATEPSISTATUSBAR() {
  winkit::WINDOWUPDATECHAR(st().status);
  winkit::WINDOWUPDATECHAR(st().theta_text);
  winkit::WINDOWUPDATECHAR(st().weighting_text);
}

void DRAWPSILEGEND(int x, int y) {
  const PsiScanState& s = st();
  // Scales offsets laid out for a picture 901 pixels wide, so that the legend keeps its
  // proportions on screen and in print.
  const double u = s.width / 901.0;
  winkit::SETTEXTATTRIBUTE(1, s.width * 1.1 / 640, 0, 0);
  winkit::BOLDFONT(1);
  // The box takes its size from the picture: 900 by 600 gives a box of 120 by 60.
  const int bw = near(s.width / 7.5), bh = near(s.height / 10.0);
  const int background = s.reverse_video == 1 ? winkit::RGB(255, 255, 255) : winkit::RGB(0, 0, 0);
  // Filled first, so that grid lines and curves under the legend do not run through its text.
  winkit::FILLRECTANGLE(x, y, x + bw, y + bh, background);
  winkit::RECTANGLE(x, y, x + bw, y + bh, PLOT_STATE.colour(graph_colour::Title));
  const int m = near(5 * u);
  const struct {
    int index, reverse_index, height;
    // The colour indices must match those F_PSIPLOT uses for graph 3, 10 and 12 normally or 2 and
    // 4 in reverse video; otherwise the legend would name the wrong curve.
    const char* text;
  } rows[2] = {{10, 2, near(20 * u), "Exptl"}, {12, 4, near(40 * u), "Corr"}};
  for (const auto& row : rows) {
    REMAPCOLOUR(graph_colour::Curve, (s.reverse_video == 1 ? row.reverse_index : row.index) + 1);
    const int colour = PLOT_STATE.colour(graph_colour::Curve);
    winkit::DRAWLINE(x + m, y + row.height, x + near(bw / 3.0), y + row.height, colour);
    winkit::DRAWSTRING(row.text, x + (bw - 2 * m) / 2, y + near(10 * u) + row.height, colour);
  }
  // The rows left the curve colour changed, so the palette is set again before anything else is
  // drawn.
  PSI_SETCOLORS();
  winkit::BOLDFONT(0);
}

// Draws the graph chosen in the state. The switch collects x, y, titles and texts, and the common
// part below it sets the limits and plots. Without data only the text cells are refreshed.
int F_PSIPLOT() {
  PsiScanState& s = st();
  if (s.no_data == 0) {
    winkit::SELECTGRAPHICSOBJECT(psi_region);
    const int background = s.reverse_video == 1 ? winkit::RGB(255, 255, 255) : winkit::RGB(0, 0, 0);
    // Pictures more than 800 pixels wide, the print size among them, get lines of double width.
    winkit::SETLINEWIDTH(s.width < 801 ? 1 : 2);
    std::array<double, 2> widen{1.0, s.graph == 3 ? 5.0 : 2.0};
    std::vector<double> x, y;
    std::array<std::string, 3> texts{" ", "Phi(kappa) angle (deg)", "Transmission"};
    int style = plot_style(), marker = 1;
    const int set = s.current_set;
    // Copies grid points 1 to grid_count and leaves out the unused element 0. The value function
    // decides which curve is read, so graphs 1 and 2 share the same x values.
    auto grid_points = [&](auto value) {
      x.assign(s.plot_x.begin() + 1, s.plot_x.begin() + 1 + s.grid_count);
      y.clear();
      for (int j = 1; j <= s.grid_count; ++j) y.push_back(value(j));
    };
    auto set_info = [&] {
      // Fixed widths of four keep the cells steady: set 3 gives "   3", and the reflection 1 0 -2
      // gives "   1   0  -2".
      s.info[0] = fmt("(I4)", set);
      s.info[1] = fmt("(3I4)", s.set_hkl[set][0], s.set_hkl[set][1], s.set_hkl[set][2]);
    };
    switch (s.graph) {
    case 1:
      grid_points([&](int j) { return s.raw_curve[set][j]; });
      texts[2] = "Intensity";
      s.info[2] = "Experimental psi-scans (raw)";
      set_info();
      s.status = "Press <ENTER> to view next graph";
      break;
    case 2:
      grid_points([&](int j) { return s.working[j]; });
      // The transmission function belongs to no single set, so the cells for set and reflection
      // are emptied.
      s.info = {"", "",
                s.fourier_window == 0 ? "Current transmission function (no smoothing)"
                                      : "Current transmission function (smoothed)"};
      s.status.clear();
      break;
    case 3:
      // This graph uses elements 1 to grid_count - 1, one fewer than graphs 1 and 2: a grid of 73
      // gives 72 points. The corrected curve below must be cut in the same way, because it is
      // plotted with the same n.
      x.assign(s.corrected_angles.begin() + 1, s.corrected_angles.begin() + s.grid_count);
      y.assign(s.corrected_measured[set].begin() + 1, s.corrected_measured[set].begin() + s.grid_count);
      texts = {" ", "Psi(diffractometer) angle (deg)", "Intensity"};
      s.info[2] = "Experimental  vs  corrected psi-scans";
      set_info();
      style = 1;
      break;
    default:
      // These two vectors are used whole, from element 0, unlike the grid arrays.
      x = s.applied_phi;
      y = s.applied_factor;
      s.info[2] = s.weighted == 1 ? "Applied (weighted) correction factors" : "Applied (unweighted) correction factors";
      s.status = s.summary[30];
      style = 2;
      marker = 5;
      break;
    }
    // The shorter length is taken, so that neither vector is read past its end. With no points the
    // earlier picture is left alone.
    const int n = static_cast<int>(std::min(x.size(), y.size()));
    if (n > 0) {
      // Limits are set once, from the first curve. The corrected curve of graph 3 is drawn in the
      // same limits, so the two can be compared directly.
      SETPLOTLIMITS(x, y, n, widen);
      winkit::CLEARSCREENAREA(0, 0, s.width - 1, s.height - 1, background);
      if (s.show_grid == 1) GRAPHICSGRID(s.width, s.height);
      if (s.graph == 3) {
        REMAPCOLOUR(graph_colour::Curve, (s.reverse_video == 1 ? 2 : 10) + 1);
        WINPLOT(x, y, n, texts, s.width, s.height, 1, 0, marker);
        std::vector<double> corrected(s.corrected_values[set].begin() + 1,
                                      s.corrected_values[set].begin() + s.grid_count);
        std::vector<double> angles(s.corrected_angles.begin() + 1, s.corrected_angles.begin() + s.grid_count);
        REMAPCOLOUR(graph_colour::Curve, (s.reverse_video == 1 ? 4 : 12) + 1);
        // The titles are blank on this second pass, so that they are not printed over those of the
        // first.
        WINPLOT(angles, corrected, n, {" ", " ", " "}, s.width, s.height, 1, 0, marker);
        DRAWPSILEGEND(near(0.15 * s.width), near(0.72 * s.height));
        s.status = "Press <ENTER> to view next graph";
        // Needed because the two curves were drawn by remapping the curve colour; without it the
        // next graph would start with the last one.
        PSI_SETCOLORS();
      } else {
        WINPLOT(x, y, n, texts, s.width, s.height, style, 0, marker);
      }
      winkit::PERFORMGRAPHICSUPDATE();
    }
  }
  winkit::WINDOWUPDATECHAR(s.status);
  show_info();
  return 2;
}

int PSI_SMOOTH() {
  PsiScanState& s = st();
  if (DISPLAYPSIINTEGERBOX("Fourier Smoothing Function", "Fourier Window", s.fourier_window) == 2) return 2;
  // Smoothing starts from the stored transmission function each time, so a second call replaces
  // the first and does not add to it.
  for (int j = 1; j <= s.grid_count; ++j) s.working[j] = s.transmission[j];
  const std::string message = PSI_FTSM(s.working, s.grid_count, s.fourier_window);
  if (!message.empty()) {
    show_status(message);
    // The pause leaves the message readable, since F_PSI8 clears the status as soon as this
    // returns.
    OVXSLEEP(2.0);
    return 1;
  }
  s.t_max = *std::max_element(s.working.begin() + 1, s.working.begin() + 1 + s.grid_count);
  s.t_min = *std::min_element(s.working.begin() + 1, s.working.begin() + 1 + s.grid_count);
  UPDATEPSISTATUSBAR();
  return 1;
}

int DISPLAYPSIINTEGERBOX(std::string_view caption, std::string_view prompt, int& value) {
  using namespace dlgkit;
  // The box edits a copy, so value changes only when the dialog is accepted.
  int copy = value;
  OVXOPENDIALOGBOXW(caption);
  OVXCENTERW();
  std::string text(prompt);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // A prompt that is empty or all blanks is replaced by one blank, so OVXTEXTW is not handed an
  // empty label.
  if (text.empty()) text = " ";
  OVXTEXTW(text + "   ");
  OVXEDITINTEGEREXW(copy, 4, 1, 0, 100);
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  if (result != 1) return 2;
  value = copy;
  return 1;
}

int DISPLAYPSIPARAMETERBOX(double& mu, double& r) {
  using namespace dlgkit;
  double mu_copy = mu, r_copy = r;
  // Repeats until mu is above zero or the user cancels. A refused entry puts both boxes back to
  // the caller's values, so a changed r has to be typed again as well.
  for (;;) {
    OVXOPENDIALOGBOXW("PSI_SCAN Parameters");
    OVXWRITESTRINGW(std::string_view("Absorption coefficient mu (mm-1)   "), 25, 0);
    OVXMODIFYEDITBOXW("check_on_focus_loss");
    OVXEDITREALEXW(mu_copy, 6, 0.01, 0.001, 1000);
    OVXNEWLINEW();
    OVXWRITESTRINGW(std::string_view("Mean crystal semi-dimension (mm)   "), 25, 0);
    OVXMODIFYEDITBOXW("check_on_focus_loss");
    OVXEDITREALEXW(r_copy, 6, 0.001, 0, 100);
    int result = 0, control = 0;
    OVXCLOSEDIALOGBOXW(1, result, control);
    if (result != 1) return 2;
    if (mu_copy > 0) break;
    mu_copy = mu;
    r_copy = r;
  }
  mu = mu_copy;
  r = r_copy;
  return 1;
}

int DISPLAYOMITPSISETBOX(int (&omit)[11], int sets) {
  using namespace dlgkit;
  int copy[11];
  std::copy(omit, omit + 11, copy);
  OVXOPENDIALOGBOXW("Omit PsiScan Sets");
  OVXTEXTW("Select Psi-scan sets to be excluded from the");
  OVXNEWLINEW();
  OVXTEXTW("transmission function");
  OVXFORMFEEDW();
  OVXOPENBOXW("scored", "");
  // At most ten sets can be offered, since the array has places for 1 to 10. Sets beyond these
  // cannot be excluded here.
  for (int set = 1; set <= std::min(sets, 10); ++set) {
    OVXCHECKBOXW("Set " + std::to_string(set), copy[set]);
    // Three boxes to a row: sets 3, 6 and 9 end a line, and the others are followed by a gap.
    if (set % 3 == 0)
      OVXNEWLINEW();
    else if (set < sets)
      OVXWRITESTRINGW(std::string_view(" "), 7, 0);
  }
  OVXCLOSEBOXW();
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  if (result != 1) return 2;
  std::copy(copy, copy + 11, omit);
  return 1;
}

int DISPLAYWEIGHTBOX(std::string_view caption, int& anisotropic, int& intensity, int& angle) {
  using namespace dlgkit;
  int a = anisotropic, i = intensity, g = angle;
  OVXOPENDIALOGBOXW(caption);
  OVXCHECKBOXW("Apply anisotropic weighting", a);
  OVXFORMFEEDW();
  OVXCHECKBOXW("Apply intensity weighting", i);
  OVXFORMFEEDW();
  OVXCHECKBOXW("Apply scattering angle weighting", g);
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  if (result != 1) return 2;
  anisotropic = a;
  intensity = i;
  angle = g;
  return 1;
}

namespace {

// The lines of the summary box: each summary line, those that hold several parted at their line ends,
// and a line longer than `width` folded at blanks into lines indented under it. A word longer than that (a
// path) is not cut: it runs to the blank after it, and the box widens for it.
std::vector<std::string> summary_box_lines(const PsiScanState& s, int last, std::size_t width) {
  std::vector<std::string> out;
  for (int i = 1; i <= last; ++i) {
    std::istringstream parts(s.summary[i]);
    std::string line;
    // An empty line yields nothing from getline, so its place in the box is kept by a blank.
    if (s.summary[i].empty()) out.emplace_back(" ");
    while (std::getline(parts, line)) {
      // A line of blanks has no first character; the minimum turns that npos into the line's
      // length.
      const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
      const std::string lead(indent + 2, ' ');
      // Blanks up to this position belong to the indent. Cutting there would give an empty piece
      // and no progress.
      std::size_t floor = indent;
      while (line.size() > width) {
        // Looks back from position width, so a piece has at most width characters. For a line of
        // 100 with an indent of 2 and its last usable blank at 76, the first piece has 76
        // characters and the other 23 follow under an indent of 4.
        std::size_t cut = line.rfind(' ', width);
        // No blank within the width, so the first one after the long word is taken.
        if (cut == std::string::npos || cut <= floor) cut = line.find(' ', std::max(floor + 1, width));
        if (cut == std::string::npos) break;
        out.push_back(line.substr(0, cut));
        // The blanks at the cut are dropped, and the rest goes under an indent two deeper than
        // that of the original line. The floor then moves up to cover this new indent.
        line = lead + line.substr(std::min(line.find_first_not_of(' ', cut), line.size()));
        floor = lead.size();
      }
      out.push_back(line.empty() ? std::string(" ") : line);
    }
  }
  return out;
}

}  // namespace

void PSI_SUMMARY() {
  using namespace dlgkit;
  PsiScanState& s = st();
  int last = 0;
  for (int i = 1; i <= 29; ++i)
    if (s.summary[i].find_first_not_of(' ') != std::string::npos) last = i;
  if (last == 0) return;
  // As wide as the figures' lines, and as the count of left-out records, which names its file; longer notes
  // are folded.
  const std::vector<std::string> lines = summary_box_lines(s, last, 80);
  // At least 60 characters, and more if a line needs it. Each line is written with this common
  // width.
  int width = 60;
  for (const std::string& line : lines) width = std::max(width, static_cast<int>(line.size()));
  OVXOPENDIALOGBOXW("PSI_SCAN Summary");
  // A fixed-pitch font, so that columns of figures line up and a width counted in characters
  // holds.
  OVXFONTNAMEW("Courier New");
  for (const std::string& line : lines) {
    OVXWRITESTRINGW(std::string_view(line), width, 0);
    OVXNEWLINEW();
  }
  OVXDEFAULTFONTW();
  OVXCENTERW();
  OVXBUTTONW("&OK", 10, 1);
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(0, result, control);
  show_status("Press <F1> to view graphs");
  UPDATEPSISTATUSBAR();
}

void PSI_GUI() {
  int screen_width = 0, screen_height = 0;
  winkit::GETWINDOWSIZE(screen_width, screen_height);
  // The picture takes 80% of the measured width and 60% of the height: 1920 by 1080 gives 1536 by
  // 648. Both must be set before the window opens, because its size and the first drawing depend
  // on them.
  st().width = near(0.8 * screen_width);
  st().height = near(0.6 * screen_height);
  OPENPSIGRAPHICSWINDOW("PSI_SCAN - Empirical Absorption Correction for CAD4 data");
}

void PSI_SCANS() {
  PsiScanState& s = st();
  int mode = 1;
  SXMDLIN(mode);
  PSI_CELL(STRUCTURE_MODEL.cell, s);
  std::string error;
  // Without usable symmetry the work goes on with a default MergeSymmetry, so nothing from a
  // half-finished build is left in the state.
  if (!build_merge_symmetry(STRUCTURE_MODEL, s.symmetry, error)) s.symmetry = MergeSymmetry{};
  // Lets the calculation report through the status cell without knowing the window. RUN_PSIABS
  // removes the callback when the job is over.
  s.status_changed = [] { winkit::WINDOWUPDATECHAR(PSI_SCAN_STATE.status); };
  s.pause = nullptr;
  // The absorption coefficient is passed in mm-1, hence the division by 10. On failure the reason
  // is read from the status text.
  if (!PSI_INIT(FULLPATH("psi_hkl.psi"), FULLPATH("psi_scan.lst"), F_GETLAMBDA(), F_GETMU() / 10, F_GETMINCRYSTSIZE(),
                s)) {
    OVXINFOMESSAGE(s.status);
    return;
  }
  // An unknown crystal size becomes three zeros.
  s.crystal = struct_cif_crystal_size().value_or(std::array<double, 3>{});
  PSI_SETCOLORS();
  // The colours are set before the window opens, since its starting callback already draws. A
  // check result of 1 ends the work without a window.
  if (PSI_CHECK(s) != 1) PSI_GUI();
}

void RUN_PSIABS() {
  JOB_CONTROL.stop_flag = 0;
  auto finish = [] { OVXENDJOB(0); };
  int ierr = 0;
  OVXFILECHECK(FILE_NAME_TABLE[file_slot::ins], ierr, "");
  if (ierr != 0) return finish();
  // Each run begins with the project's .hkl file, whatever was selected in an earlier one; Select
  // Reflection File can change it later.
  FILE_NAME_TABLE[file_slot::current_reflection_file] = FILE_NAME_TABLE[file_slot::hkl];
  PROJECT_STATE.hkl_file_text = hkl_status_text(FILE_NAME_TABLE[file_slot::hkl]);
  OVXFILECHECK(reflection_file_to_check(), ierr, "");
  if (ierr != 0) return finish();
  std::error_code ec;
  // A psi_hkl.psi kept from an earlier run is used as it is, and the extraction is skipped.
  if (!fs::exists(FULLPATH("psi_hkl.psi"), ec)) {
    // The scans come out of the diffractometer's data file through the CAD4 reduction, without its panel.
    const std::string psi = FILE_NAME_TABLE[file_slot::psi];
    std::string data;
    // A psi.dat in the project comes before the file named in the table, which is tried only if it
    // is set and exists.
    if (fs::exists(FULLPATH("psi.dat"), ec))
      data = "psi.dat";
    else if (!psi.empty() && fs::exists(psi, ec))
      data = xtalmath::SHORTNAME(psi);
    if (data.empty()) {
      OVXINFOMESSAGE(no_psi_scan_data_text(psi));
      return finish();
    }
    const bool extracted = xcad4::XCAD4_EXTRACT(data, "psi_hkl.psi", 0);
    // The scratch files are removed before the result is tested, so a failed extraction does not
    // leave them behind.
    for (const char* scratch : {"file11.tmp", "file13.tmp", "file31.tmp", "file32.tmp"}) remove_scratch_file(scratch);
    if (!extracted) return finish();
    OVXFILECHECK(FULLPATH("psi_hkl.psi"), ierr, "");
    if (ierr != 0) return finish();
  }
  // The state is global and survives between runs, so it must be emptied before PSI_SCANS fills
  // it.
  PSI_CLEAR(PSI_SCAN_STATE);
  OVXSTARTJOB("PSIABS - Psi-scan Empirical Absorption Correction", 0);
  PSI_SCANS();
  OVXCLOSEIO_STREAMS();
  // The listing may not have been opened if the work stopped early, hence the test.
  if (PSI_SCAN_STATE.listing.is_open()) PSI_SCAN_STATE.listing.close();
  // The extracted scans are erased unless Save PSI_HKL File is ticked. This also holds for a file
  // that was already there when the run began.
  if (PSI_SCAN_STATE.keep_extracted == 0) ERASE_FILE(FULLPATH("psi_hkl.psi"));
  PSI_SCAN_STATE.status_changed = nullptr;
  finish();
}

}  // namespace orvex
