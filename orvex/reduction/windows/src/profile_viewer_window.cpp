/*
 * Shows one reflection profile at a time in a window whose callbacks all work on the single
 * PROFILE_VIEWER_STATE. RUN_PROFILES resets that state, builds the window and closes the data file
 * at the end. A search command sets mode and target, and DISPLAYNEXTREFL then reads on until a
 * reflection matches, makes it the current one, has F_PROFPLOT draw it and UPDATEPROFSTATUSBAR
 * fill the values. Display switches redraw the current reflection without reading the file. The
 * status line shares the info array with the value rows, so the indices there must agree with
 * row_labels.
 */
#include "orvex/reduction/profile_viewer_window.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "dlgkit/dlgkit.hpp"
#include "orvex/core/picture_menu.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/graphs.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/paths.hpp"
#include "winkit/drawing.hpp"
#include "winkit/menus.hpp"
#include "winkit/printing.hpp"
#include "winkit/screen.hpp"
#include "winkit/state.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

// The callbacks take no arguments, so whatever they share has to live here.
ProfileViewerState PROFILE_VIEWER_STATE;

namespace {

namespace fs = std::filesystem;
using profiles::FileKind;
using profiles::SearchMode;

ProfileViewerState& st() { return PROFILE_VIEWER_STATE; }

// Row n shows info[n]. Rows 0 and 1 describe the file, 2 to 10 take the nine values of
// reflection_info, 11 and 12 belong to the mouse, 13 is a blank spacer and 14 names the search
// mode. Moving a label means moving the index wherever it is written.
constexpr std::array<std::string_view, 15> row_labels{"File Type",
                                                      "Filename",
                                                      "Index",
                                                      "NREFL",
                                                      "Reflection Type",
                                                      "Intensity Code",
                                                      "Int. Intensity",
                                                      "Theta (deg)",
                                                      "Scanspeed (deg/s)",
                                                      "Scanwidth (deg)",
                                                      "Alpha1/2 split (deg)",
                                                      "Cursor posn (deg)",
                                                      "Cursor diff (deg)",
                                                      "",
                                                      "Search mode"};

// Refreshes the line at once, which lets DISPLAYNEXTREFL report progress from inside its reading
// loop.
void set_status(std::string text) {
  st().info[19] = std::move(text);
  winkit::WINDOWUPDATECHAR(st().info[19]);
}

// Loads the six plot colours for a dark or a white background. The plot colours count from 1 and
// the tables from 0, hence i + 1. A picture already drawn keeps its colours until F_PROFPLOT runs
// again.
void set_colours() {
  static constexpr std::array<int, 6> normal{10, 12, 15, 13, 14, 14}, reverse{2, 3, 14, 5, 15, 15};
  const auto& entries = st().reverse_video ? reverse : normal;
  for (int i = 0; i < 6; ++i) PLOT_STATE.colour(i + 1) = COLOUR_PALETTE[entries[static_cast<std::size_t>(i)]];
}

void clear_region() {
  winkit::SELECTGRAPHICSOBJECT(profile_region_handle);
  winkit::CLEARSCREENAREA(0, 0, st().width, st().height,
                          st().reverse_video ? winkit::RGB(255, 255, 255) : winkit::RGB(0, 0, 0));
}

// Guards the commands that need data, so that choosing one without an open file does nothing.
bool usable() { return st().file.kind() != FileKind::none; }

// Until a data file is open the region says what it is for and how to fill it.
void show_hint() {
  clear_region();
  static constexpr std::array<std::string_view, 2> lines{
      "The scan profile of a reflection shows here.",
      "Open a CAD4 (.dat) or Siemens P4 (.p4t) data file with File > Open Datafile."};
  const int ink = st().reverse_video ? winkit::RGB(64, 64, 64) : winkit::RGB(210, 210, 210);
  // Plain letters of the standard size, smaller when the longer line would not fit the region.
  winkit::SETTEXTATTRIBUTE(1, 1.2, 0, 0);
  winkit::BOLDFONT(0);
  int width = 0, ascent = 0, descent = 0;
  winkit::GETTEXTSIZE(lines[1], width, ascent, descent);
  // Leaves a margin of a twelfth of the width, at least 10 pixels, on both sides: a region of 1200
  // pixels has 1000 for the text.
  const int room = st().width - 2 * std::max(10, st().width / 12);
  if (width > room && width > 0) {
    // Shrinks the letters in proportion. A line of 1250 pixels in a room of 1000 gets the size 1.2
    // * 1000 / 1250 = 0.96. It is measured again afterwards because the position below depends on
    // the new width.
    winkit::SETTEXTATTRIBUTE(1, 1.2 * room / width, 0, 0);
    winkit::GETTEXTSIZE(lines[1], width, ascent, descent);
  }
  // The longer second line is centred and the first starts at the same x; the two stand one step
  // apart around the middle of the region.
  const int x = std::max(10, (st().width - width) / 2), step = ascent + descent + 6, y = st().height / 2;
  winkit::DRAWSTRING(lines[0], x, y - step / 2, ink);
  winkit::DRAWSTRING(lines[1], x, y + step / 2, ink);
  winkit::PERFORMGRAPHICSUPDATE();
}

// Clears all four check marks before setting one, so the search items of the menu behave like a
// group with a single choice.
void set_mode(SearchMode mode, int check) {
  st().mode = mode;
  st().checks.fill(0);
  st().checks[static_cast<std::size_t>(check)] = 1;
}

int GETPROFNREFL() {
  using namespace dlgkit;
  // Edits a copy, so Cancel keeps the number of the last search.
  int value = st().target.number;
  OVXOPENDIALOGBOXW("Select NREFL");
  OVXCENTERW();
  OVXTEXTW(" Reflection number ");
  OVXEDITINTEGEREXW(value, 7, 1, 1, 200000);
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  if (result != 1) return 2;
  st().target.number = value;
  return 1;
}

int GETPROFHKL() {
  using namespace dlgkit;
  // Asks again until three integers can be read or the user cancels: "1 0 -2" is accepted, while
  // "1 0" brings the dialog back.
  for (;;) {
    // The field edits this buffer in place, so it has to have its full length beforehand. The
    // blanks left over do not disturb the reading below.
    std::string text(80, ' ');
    OVXOPENDIALOGBOXW("Select HKL");
    OVXCENTERW();
    OVXTEXTW(" Reflection indices ");
    OVXEDITSTRINGW(gui::TextRef(text.data(), text.size()), 10);
    int result = 0, control = 0;
    OVXCLOSEDIALOGBOXW(1, result, control);
    if (result != 1) return 2;
    std::istringstream in(text);
    int h = 0, k = 0, l = 0;
    // The target changes only once all three indices are read, so a faulty entry cannot leave a
    // mixture of old and new ones.
    if (in >> h >> k >> l) {
      st().target.h = h, st().target.k = k, st().target.l = l;
      return 1;
    }
  }
}

int GETPROFZONE() {
  using namespace dlgkit;
  // Buttons in dialog order: <0 K L>, <H K 0>, <H 0 L>, <H 0 0>, <0 K 0>, <0 0 L>.
  static constexpr std::array<SearchMode, 6> modes{SearchMode::zone_0kl, SearchMode::zone_hk0, SearchMode::zone_h0l,
                                                   SearchMode::axis_h00, SearchMode::axis_0k0, SearchMode::axis_00l};
  std::array<int, 6> v{};
  // Presets the button of the current zone or axis. Any other mode, such as sequential, is not in
  // the table and falls back to the first button.
  const auto preset = std::find(modes.begin(), modes.end(), st().mode);
  v[preset == modes.end() ? 0 : static_cast<std::size_t>(preset - modes.begin())] = 1;
  OVXOPENDIALOGBOXW("Select Zone-Axis");
  OVXCENTERW();
  OVXOPENBOXW("scored,named", "Zone");
  OVXRADIOBUTTONW("<0 K L>", v[0]);
  OVXFORMFEEDW();
  OVXRADIOBUTTONW("<H K 0>", v[1]);
  OVXFORMFEEDW();
  OVXRADIOBUTTONW("<H 0 L>", v[2]);
  OVXCLOSEBOXW();
  OVXTABW();
  OVXOPENBOXW("scored,named", "Axis");
  OVXRADIOBUTTONW("<H 0 0>", v[3]);
  OVXFORMFEEDW();
  OVXRADIOBUTTONW("<0 K 0>", v[4]);
  OVXFORMFEEDW();
  OVXRADIOBUTTONW("<0 0 L>", v[5]);
  OVXCLOSEBOXW();
  // Ties the six buttons together across both boxes, since a zone and an axis cannot be chosen at
  // once.
  OVXGANGCONTROLW(6, v);
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  if (result != 1) return 2;
  // v and modes share their order, so the index of the pressed button gives the mode directly.
  for (std::size_t i = 0; i < 6; ++i)
    if (v[i] == 1) st().mode = modes[i];
  return 1;
}

// Runs when the window starts. The project's .dat file is preferred, then its .p4t file; without a
// usable one the region shows the hint.
int F_PROFOPEN() {
  const std::string dat = std::string(xtalmath::trim(FILE_NAME_TABLE[file_slot::dat]));
  const std::string p4t = std::string(xtalmath::trim(FILE_NAME_TABLE[file_slot::p4t]));
  std::error_code ec;
  const std::string file = fs::is_regular_file(dat, ec) ? dat : fs::is_regular_file(p4t, ec) ? p4t : "";
  if (!file.empty() && OPENPROFILEFILE(file) != FileKind::none) {
    DISPLAYNEXTREFL();
    UPDATEPROFSTATUSBAR();
    return 2;
  }
  show_hint();
  // Set only when neither file exists. After a failed opening the status line keeps the reason
  // OPENPROFILEFILE put there.
  if (file.empty()) set_status("No data file of this project: File > Open Datafile");
  return 2;
}

int F_PROF1() {
  // The file dialog fills a long blank-padded buffer, so the path has to be trimmed before use; an
  // entirely blank one means no choice.
  const std::string path(xtalmath::trim(st().file_name));
  if (path.empty()) return 2;
  if (OPENPROFILEFILE(path) != FileKind::none) {
    winkit::WINDOWUPDATECHAR(st().info[0]);
    winkit::WINDOWUPDATECHAR(st().info[1]);
    // Starts the search at the beginning of the new file, with the mode and target that were
    // already set.
    st().file.rewind();
    DISPLAYNEXTREFL();
  }
  return 2;
}

// Returns 0, which lets the window close, where the other commands return 2 to keep it open.
int F_PROFCLOSE() {
  st().file.close();
  return 0;
}

int F_PROFF1() {
  DISPLAYNEXTREFL();
  UPDATEPROFSTATUSBAR();
  return 2;
}

// Flips a switch between 0 and 1 and redraws from the current reflection, so the position in the
// file does not move.
int toggle_and_plot(int& flag) {
  if (!usable()) return 2;
  flag = 1 - flag;
  F_PROFPLOT();
  return 2;
}

int F_PROF2() { return toggle_and_plot(st().show_datapoints); }
int F_PROF3() { return toggle_and_plot(st().show_curve); }
int F_PROF4() { return toggle_and_plot(st().show_grid); }
// Changes the switch without redrawing; F_PROFPLOT reads it the next time a profile is drawn.
int F_PROF14() {
  if (usable()) st().smoothing = 1 - st().smoothing;
  return 2;
}
int F_PROF5() {
  if (!usable()) return 2;
  st().reverse_video = 1 - st().reverse_video;
  // Has to come before the plot, which draws with the colours set here.
  set_colours();
  F_PROFPLOT();
  return 2;
}

int F_PROF6() {
  if (!usable()) return 2;
  std::string name;
  // Takes the first free number: with prof001.bmp and prof002.bmp present the name becomes
  // prof003.bmp. If all 999 are taken, name stays empty and nothing is overwritten.
  for (int i = 1; i <= 999 && name.empty(); ++i) {
    char candidate[16];
    std::snprintf(candidate, sizeof candidate, "prof%03d.bmp", i);
    std::error_code ec;
    if (!fs::exists(FULLPATH(candidate), ec)) name = candidate;
  }
  if (name.empty()) {
    set_status("Cannot write more than 999 BMP files!");
    return 2;
  }
  winkit::SELECTGRAPHICSOBJECT(profile_region_handle);
  const int dib = winkit::GETSCREENDIB(0, 0, st().width - 1, st().height - 1);
  int error = 0;
  winkit::EXPORTBMP(dib, FULLPATH(name), error);
  // The bitmap is released whether or not the export succeeded.
  winkit::RELEASESCREENDIB(dib);
  set_status(error <= 0 ? " Written BMP file  " + name : " Insufficient heap storage. Use lower resolution. ");
  return 2;
}

int F_PROF7() {
  if (!usable()) return 2;
  winkit::SELECTGRAPHICSOBJECT(profile_region_handle);
  winkit::COPYGRAPHICSTOCLIPBOARD(0, 0, st().width, st().height);
  set_status("Picture copied to clipboard");
  return 2;
}

// Prints by lending the shared state to the plot routine: the size becomes 2300 by 2300 and the
// colours those for a white background. The window's own values are kept aside and must be put
// back on every path, or later plots in the window would use the printer's size.
int F_PROF8() {
  if (!usable()) return 2;
  set_status("");
  ProfileViewerState& s = st();
  const int width = s.width, height = s.height, reverse = s.reverse_video;
  s.width = s.height = 2300;
  if (!s.reverse_video) {
    s.reverse_video = 1;
    set_colours();
  }
  const int orientation = winkit::GETPRINTERORIENTATION();
  winkit::SETPRINTERORIENTATION(1);
  constexpr int printer_handle = 1;
  // If no printer is opened, the plot is skipped and only the restoring below takes place.
  if (winkit::OPENGRPRINTER(printer_handle) == 1) {
    winkit::USERGBCOLOURS(printer_handle, 1);
    F_PROFPLOT();
    winkit::CLOSEGRPRINTER(printer_handle);
    set_status("Plot file finished");
  }
  winkit::SETPRINTERORIENTATION(orientation);
  s.width = width, s.height = height, s.reverse_video = reverse;
  // Follows the restored reverse_video, from which it picks the colours.
  set_colours();
  return 2;
}

int F_PROF9() {
  if (!usable()) return 2;
  // No rewind here: sequential viewing goes on from the place where the last search stopped.
  set_mode(SearchMode::sequential, 0);
  UPDATEPROFSTATUSBAR();
  DISPLAYNEXTREFL();
  return 2;
}

// Rewinds first, so a match lying before the present position is found as well.
int search_from_start() {
  st().file.rewind();
  UPDATEPROFSTATUSBAR();
  DISPLAYNEXTREFL();
  return 2;
}

int F_PROF10() {
  if (!usable() || GETPROFZONE() != 1) return 2;
  // Only the marks are set, because GETPROFZONE has already stored the mode.
  st().checks = {0, 1, 0, 0};
  return search_from_start();
}

int F_PROF11() {
  if (!usable() || GETPROFHKL() != 1) return 2;
  set_mode(SearchMode::hkl, 2);
  return search_from_start();
}

int F_PROF12() {
  if (!usable() || GETPROFNREFL() != 1) return 2;
  set_mode(SearchMode::nref, 3);
  return search_from_start();
}

int F_PROF13() {
  if (!usable()) return 2;
  // Mode and target stay as they are, so this leads back to the first reflection that matches
  // them.
  st().file.rewind();
  DISPLAYNEXTREFL();
  return 2;
}

void refresh_all() {
  for (std::string& t : st().info) winkit::WINDOWUPDATECHAR(t);
}

}  // namespace

FileKind OPENPROFILEFILE(const std::string& path) {
  ProfileViewerState& s = st();
  // CAD4 is assumed and corrected below once open has recognised the kind of file.
  s.info[0] = "Enraf CAD4";
  s.info[1] = xtalmath::padded(short_name(path), 12);
  std::string message;
  const FileKind kind = s.file.open(path, message);
  if (kind == FileKind::p4) s.info[0] = "Siemens P4";
  if (!message.empty()) {
    s.info[19] = message;
    UPDATEPROFSTATUSBAR();
  }
  return kind;
}

int DISPLAYNEXTREFL() {
  ProfileViewerState& s = st();
  if (!usable()) return 0;
  s.info[18].clear();
  winkit::WINDOWUPDATECHAR(s.info[18]);
  set_status("Searching data file .....");
  if (s.profile_shown) F_PROFMOUSE();
  const bool slow = s.mode == SearchMode::hkl || s.mode == SearchMode::nref;
  if (slow) winkit::SETWAITINGCURSOR();
  // The search works on a copy. When the file ends without a match, the reflection on display
  // remains the current one and can still be redrawn.
  profiles::ViewerReflection r = s.current;
  for (;;) {
    std::string message;
    const profiles::ReadStatus status = s.file.next(r, message);
    if (status != profiles::ReadStatus::read) {
      if (slow) winkit::SETSTANDARDCURSOR();
      set_status(message);
      // A reading error may have left no file open; the value rows are then cleared as well.
      if (!usable()) UPDATEPROFSTATUSBAR();
      return static_cast<int>(status);
    }
    // Reports every fiftieth number only, which keeps the screen updates from slowing a long
    // search.
    if (slow && r.number % 50 == 0) {
      char text[40];
      std::snprintf(text, sizeof text, "Reading reflection number %5d", r.number);
      set_status(text);
    }
    if (profiles::wanted(s.mode, s.target, r)) break;
  }
  if (slow) winkit::SETSTANDARDCURSOR();
  s.current = r;
  s.profile_shown = 1;
  // The plot comes before the values, because UPDATEPROFSTATUSBAR wipes the region again for a
  // reflection that was not measured.
  F_PROFPLOT();
  UPDATEPROFSTATUSBAR();
  return 0;
}

int F_PROFPLOT() {
  ProfileViewerState& s = st();
  const std::optional<profiles::ProfilePlot> plot = profiles::profile_plot(s.current, s.smoothing == 1);
  // Enter steps to a further reflection only usefully in the sequential and zone-axis modes, so
  // the other two show no prompt.
  s.info[19] = (s.checks[0] || s.checks[1]) ? "Press <ENTER> to view next reflection" : "";
  if (!plot) {
    set_status("Error in profile data.");
    return 0;
  }
  winkit::WINDOWUPDATECHAR(s.info[19]);
  std::array<double, profiles::steps> x = plot->x, y = plot->y;
  const std::array<double, 2> xs{plot->x_min, plot->x_max}, ys{plot->y_min, plot->y_max};
  // The second factor leaves a fifth more room in the intensity range, while the scan angle keeps
  // its limits.
  const std::array<double, 2> widen{1.0, 1.2};
  SETPLOTLIMITS(xs, ys, 2, widen);
  clear_region();
  if (s.show_grid) GRAPHICSGRID(s.width, s.height);
  // 4 draws points and curve together, 2 the points alone, and 1 covers the remaining cases.
  const int style = s.show_datapoints && s.show_curve ? 4 : s.show_datapoints ? 2 : 1;
  WINPLOT(x, y, profiles::steps, {"", "Scan Angle (deg)", "Intensity (counts)"}, s.width, s.height, style, 0, 1);
  winkit::PERFORMGRAPHICSUPDATE();
  return 2;
}

int F_PROFMOUSE() {
  ProfileViewerState& s = st();
  const double width = s.current.scan_width;
  // Before the first reflection is read the width is 0 and no position could be turned into
  // degrees.
  if (width <= 0 || !usable()) return 2;
  const int flags = winkit::CLEARWININFO("GRAPHICS_MOUSE_FLAGS") & 31;
  const int x = winkit::CLEARWININFO("GRAPHICS_MOUSE_X");
  s.cursor = profiles::cursor_degrees(x, s.width, width);
  s.info[11] = s.cursor >= 0 ? profiles::degrees_text(s.cursor) : "";
  winkit::WINDOWUPDATECHAR(s.info[11]);
  if (flags == 1 || flags == 2) {
    // Clicks work in pairs: the first stores its position and empties the difference, the second
    // shows the distance between them and makes the next click a first one again.
    if (s.click_state == 0) {
      s.click_state = 1;
      s.first_click = x;
      s.info[12].clear();
    } else {
      s.click_state = 0;
      const int margin = static_cast<int>(std::lround(s.width / 10.0));
      // The plot takes nine tenths of the region's width. With 1000 pixels, a scan of 1.8 degrees
      // and clicks 300 pixels apart the result is 300 * 1.8 / 900 = 0.6 degrees. The lower limit
      // of 1 prevents a division by zero.
      s.info[12] = profiles::degrees_text(std::abs(s.first_click - x) * width / std::max(1, s.width - margin));
    }
    winkit::WINDOWUPDATECHAR(s.info[12]);
  }
  return 2;
}

void UPDATEPROFSTATUSBAR() {
  ProfileViewerState& s = st();
  // A number of 0 means that no reflection has been read yet, so there are no values to show even
  // with a file open.
  if (usable() && s.current.number != 0) {
    const std::array<std::string, 9> values = profiles::reflection_info(s.current, s.file.kind());
    for (std::size_t i = 0; i < values.size(); ++i) s.info[i + 2] = values[i];
    s.info[11] = s.cursor >= 0 ? profiles::degrees_text(s.cursor) : "";
    s.info[14] = std::string(profiles::search_mode_name(s.mode));
    if (profiles::reflection_type(s.current) == "Not measured") clear_region();
  } else {
    // Rows 0 and 1 and the status line are left alone, so the file's name and a message about it
    // stay visible.
    for (std::size_t i = 2; i < 15; ++i) s.info[i].clear();
    clear_region();
  }
  refresh_all();
}

void RUN_PROFILES() {
  ProfileViewerState& s = st();
  // Gives each start of the viewer the default switches and an empty search. It must precede the
  // window, whose controls are handed the fields of this state.
  s = ProfileViewerState{};
  set_colours();
  int screen_width = 0, screen_height = 0;
  winkit::GETWINDOWSIZE(screen_width, screen_height);
  // The region takes 65 % of the screen's width and 75 % of its height, 1248 by 810 pixels on a
  // screen of 1920 by 1080.
  s.width = static_cast<int>(std::lround(0.65 * screen_width));
  s.height = static_cast<int>(std::lround(0.75 * screen_height));

  using namespace dlgkit;
  const std::string hint = "\x14";
  OVXOPENDIALOGBOXW("PROFILES - Graphical Display of Reflection Profiles");
  OVXWINDOWPROPERTIESW("no_border");
  OVXMINIMIZEICONW("ovxico");
  OVXSETPOSITIONW(0, 0);
  OVXACCELERATORW("Enter", F_PROFF1);
  OVXACCELERATORW("Ctrl+V", F_PROF5);
  OVXACCELERATORW("Alt+F1", F_PROF6);
  OVXACCELERATORW("Alt+F2", F_PROF7);
  OVXACCELERATORW("Alt+F3", F_PROF8);
  OVXACCELERATORW("Alt+F4", F_PROFCLOSE);
  // The menu item receives the address of file_name's buffer, so the string must not be resized or
  // reassigned while the window is open.
  OVXADDMENUITEMFILEOPENW(1, "&File[&Open Datafile]", "Select Diffractometer Datafile",
                          gui::TextRef(s.file_name.data(), s.file_name.size()), F_PROF1);
  OVXADDMENUITEMW(2, "|,E&xit" + hint + "Alt+F4", 1, F_PROFCLOSE, nullptr);
  OVXADDCHECKEDMENUITEMW(1, "&Display[Show &Datapoints]", s.show_datapoints, 1, F_PROF2, nullptr);
  OVXADDCHECKEDMENUITEMW(2, "Show C&urve", s.show_curve, 1, F_PROF3, nullptr);
  OVXADDCHECKEDMENUITEMW(2, "Show &Grid", s.show_grid, 1, F_PROF4, nullptr);
  OVXADDCHECKEDMENUITEMW(2, "&Apply Profile Smoothing", s.smoothing, 1, F_PROF14, nullptr);
  add_picture_menu({.reverse_video = F_PROF5, .save = F_PROF6, .copy = F_PROF7, .print = F_PROF8});
  OVXADDCHECKEDMENUITEMW(1, "&Search[&Sequential]", s.checks[0], 1, F_PROF9, nullptr);
  OVXADDCHECKEDMENUITEMW(2, "&Zone-Axis", s.checks[1], 1, F_PROF10, nullptr);
  OVXADDCHECKEDMENUITEMW(2, "Specific &HKL", s.checks[2], 1, F_PROF11, nullptr);
  OVXADDCHECKEDMENUITEMW(2, "Specific &NREF", s.checks[3], 1, F_PROF12, nullptr);
  OVXADDMENUITEMW(2, "|,&Rewind Datafile", 1, F_PROF13, nullptr);
  OVXADDPIVOTW();
  int handle = profile_region_handle;
  OVXOPENGRAPHICSWINDOWEXW(s.width, s.height, "black,full_mouse_input", handle, 1, F_PROFMOUSE, nullptr);
  // Opening the project's file waits for this callback, since it draws into the graphics region,
  // which has to exist by then.
  OVXSTARTINGCALLBACKW(F_PROFOPEN);
  OVXCLOSECONTROLW(F_PROFCLOSE);
  // The values stand beside the profile, one label and value a row.
  OVXOPENBOXW("invisible", "");
  int r = 0, g = 0, b = 255;
  for (std::size_t row = 0; row < row_labels.size(); ++row) {
    OVXTEXTCOLORDEFAULTW();
    OVXWRITESTRINGW(row_labels[row], 20, 1);
    OVXTEXTCOLORW(r, g, b);
    // Wide enough for "Intensity control" and a 10-character intensity.
    OVXWRITESTRINGW(s.info[row], 18, 0);
    OVXFORMFEEDW();
  }
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXOPENBOXW("status,raised", "");
  OVXTEXTCOLORW(r, g, b);
  OVXWRITESTRINGW(s.info[19], 40, 0);
  OVXCLOSEBOXW();
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(0, result, control);
  // Closes the file for every way out of the window, also when F_PROFCLOSE has done so before.
  s.file.close();
  OVXENDJOB(1);
}

}  // namespace orvex
