/*
 * Reads a frame's averaged profiles from its Denzo log and draws them as contour plots in a
 * window, with a PostScript copy of the frame the program was started with. MAIN checks the log,
 * keeps everything in one State on its stack and lends that to the window's callbacks. The start
 * callback calls plot; a message with another frame replaces the log and calls plot again; a click
 * starts the relief viewer for the sector hit. Between drawings a null plot device stays open,
 * which the next plot, or MAIN at the end, closes.
 */
#include "profview_window.hpp"

#include "dlgkit/dlgkit.hpp"
#include "gui/app.hpp"
#include "gui/start_words.hpp"
#include "plotkit/pgplot.hpp"
#include "profview/profiles.hpp"
#include "syskit/process.hpp"
#include "winkit/drawing.hpp"
#include "winkit/state.hpp"

#include <cstdio>
#include <iostream>
#include <optional>

namespace profview {

namespace {

using namespace dlgkit;

constexpr int kRegion = 1;

struct State {
  FramePaths paths;
  std::optional<ProfileLog> log;
  // True until the first message arrives, so only the starting frame is written as PostScript.
  bool postscript = true;
  std::string relief;
  std::string title;
};

// Points at MAIN's local State while the window runs and is null otherwise. It must be reset
// before MAIN returns, or shown_title() would read a dead object.
State* the_state = nullptr;

const char* why(LogProblem p) {
  switch (p) {
  case LogProblem::CannotOpen: return "the Denzo log cannot be opened";
  case LogProblem::BoxSize: return "the log's horizontal box size is outside 18 to 47 pixels";
  case LogProblem::FrameMissing: return "the log does not name the frame";
  case LogProblem::BadMask: return "a mask line of the log cannot be read";
  default: return "";
  }
}

void draw_blocks(const std::vector<Block>& blocks, bool postscript) {
  // PGPLOT's transformation from array indices to world coordinates, here the identity: element
  // (7, 3) is drawn at x = 7, y = 3.
  const std::array<float, 6> tr{0, 1, 0, 0, 0, 1};
  for (const Block& b : blocks) {
    const std::vector<float> d = contour_array(b, postscript);
    const auto levels = contour_levels(d);
    const Viewport vp = postscript ? postscript_viewport(b.row, b.column) : screen_viewport(b.row, b.column);
    plotkit::PGSVP(vp.x1, vp.x2, vp.y1, vp.y2);
    // The vertical limits are given from vbox down to 0, so y grows downwards and the array's
    // first row lies at the top.
    plotkit::PGSWIN(0, b.hbox, b.vbox, 0);
    plotkit::PGSLW(postscript ? 3 : 1);
    plotkit::PGSCI(1);
    plotkit::PGBOX("BC", 0.0, 0, "BC", 0.0, 0);
    plotkit::PGSLW(1);
    plotkit::PGSCI(11);
    plotkit::PGCONT(std::span<const float>(d), b.hbox, b.vbox, 1, b.hbox, 1, b.vbox,
                    std::span<const float>(levels.data(), 5), 5, std::span<const float, 6>(tr));
    // The ten levels are drawn in two halves, the first five in colour 11 and the last five in
    // colour 12.
    plotkit::PGSCI(12);
    plotkit::PGCONT(std::span<const float>(d), b.hbox, b.vbox, 1, b.hbox, 1, b.vbox,
                    std::span<const float>(levels.data() + 5, 5), 5, std::span<const float, 6>(tr));
    if (!postscript) {
      plotkit::PGSCI(13);
      // Fill style 2 draws the circle as an outline, so that the contours inside stay visible;
      // style 1 is restored afterwards.
      plotkit::PGSFS(2);
      plotkit::PGCIRC(b.hbox / 2, b.vbox / 2, spot_radius(b));
      plotkit::PGSFS(1);
      plotkit::PGSCI(4);
      char text[64];
      std::snprintf(text, sizeof text, "%4d contributors", b.contributors);
      plotkit::PGTEXT(0.1, 0.95 * b.hbox, text);
      // Row 2, column 3 gives " 2 3". With y growing downwards, the label at y = 2 sits near the
      // top edge.
      std::snprintf(text, sizeof text, "%2d%2d", b.row, b.column);
      plotkit::PGTEXT(0.1, 2.0, text);
    }
    plotkit::PGSCI(1);
  }
}

void title_strip(const std::string& title) {
  plotkit::PGSVP(0, 1, 0.9, 1);
  plotkit::PGSWIN(0, 1, 0, 1);
  // Smaller letters than the plots', so that the whole title fits the strip.
  plotkit::PGSCH(0.8);
  plotkit::PGTEXT(0.01, 0.75, title);
  plotkit::PGSCH(1.0);
}

// Opens a device with white as colour 0 and black as colour 1, and starts buffering. After true
// the caller owes PGEBUF and then PGCLOS; after false nothing is open.
bool open_device(std::string_view device) {
  if (plotkit::PGOPEN(device) <= 0) return false;
  plotkit::PGSCR(0, 1, 1, 1);
  plotkit::PGSCR(1, 0, 0, 0);
  plotkit::PGBBUF();
  return true;
}

int plot(State& s) {
  plotkit::PGCLOS();  // the null device held open between drawings
  if (!s.log) return 2;
  // Works on a copy, so that s.log stays as loaded and the PostScript drawing below starts from
  // the same state as the screen's.
  ProfileLog log = *s.log;
  s.title = log.title();
  winkit::SELECTGRAPHICSOBJECT(kRegion);
  plotkit::PGCWIN(605, 605, 256);
  if (open_device("/CW2")) {
    plotkit::PGERAS();
    draw_blocks(log.blocks(), false);
    title_strip(s.title);
    plotkit::PGEBUF();
    plotkit::PGCLOS();
  }
  if (s.postscript) {
    ProfileLog again = *s.log;
    if (open_device(s.paths.postscript + "/CPS")) {
      draw_blocks(again.blocks(), true);
      title_strip(s.title);
      plotkit::PGEBUF();
      plotkit::PGCLOS();
    }
  }
  // Stays open on purpose when plot returns; the next plot or the end of MAIN closes it.
  if (plotkit::PGOPEN("/NULL") > 0) {
    plotkit::PGSVP(0, 1, 0.9, 1);
    plotkit::PGSWIN(0, 1, 0, 1);
  }
  return 2;
}

int click(State& s) {
  if (winkit::CLEARWINSTRING("CALLBACK_REASON") != "MOUSE_LEFT_CLICK") return 2;
  const auto sector = sector_at(winkit::CLEARWININFO("GRAPHICS_MOUSE_X"), winkit::CLEARWININFO("GRAPHICS_MOUSE_Y"));
  if (!sector) return 2;
  // A viewer that cannot be started is reported on standard error, and the window carries on.
  try {
    syskit::start_process(syskit::Command(s.relief, {relief_argument(s.paths, sector->first, sector->second)}));
  } catch (const std::exception& e) {
    std::cerr << "PROFVIEW: " << s.relief << " cannot be started: " << e.what() << '\n';
  }
  return 2;
}

int message(State& s) {
  s.postscript = false;
  const std::string text = winkit::CLEARWINSTRING("MESSAGE_TEXT");
  // Trailing blanks are cut off before the name is examined; a message of blanks alone is ignored.
  const auto end = text.find_last_not_of(' ');
  if (end == std::string::npos) return 2;
  const auto paths = frame_paths(text.substr(0, end + 1));
  if (!paths) {
    std::cout << text.substr(0, end + 1) << std::endl;
    return 2;
  }
  // The new log is read into a local and replaces s.log only when it has no problem, so a bad
  // frame leaves the loaded profiles in place.
  ProfileLog log(*paths);
  s.paths = *paths;
  if (log.problem() == LogProblem::FrameMissing) return 2;  // the drawing stays
  if (log.problem() != LogProblem::None) {
    std::cerr << "PROFVIEW: " << paths->frame << ": " << why(log.problem()) << '\n';
    return 2;
  }
  s.log = std::move(log);
  return plot(s);
}

}  // namespace

std::string shown_title() { return the_state ? the_state->title : std::string{}; }

int MAIN(const std::string& argument, const std::string& relief) {
  const auto paths = frame_paths(argument);
  if (!paths) {
    gui::say_at_start("PROFVIEW",
                      "PROFVIEW: no KappaCCD frame named; usage: profview FRAME.kcd, a frame whose name holds an \"f\" "
                      "(s01f0001.kcd), beside its Denzo log");
    return 1;
  }
  State s;
  s.paths = *paths;
  s.relief = relief;
  ProfileLog log(*paths);
  if (log.problem() != LogProblem::None) {
    std::cerr << "PROFVIEW: " << paths->frame << ": " << why(log.problem()) << " (" << paths->log << ")\n";
    return 1;
  }
  s.log = std::move(log);
  // Comes after the log check, so a missing log still gives 1 where there is no display.
  if (gui::unattended()) {
    std::cerr << "PROFVIEW: no display to show the profiles of " << paths->frame << " on\n";
    return 0;
  }
  the_state = &s;
  OVXWINDOWCAPTIONW("Denzo Integration Profiles");
  OVXWINDOWPROPERTIESW("no_border,independent,no_maxminbox");
  OVXMINIMIZEICONW("ICON");
  OVXDEFINECLASSNAMEW("PROFVIEWMAIN");
  // The callbacks hold s by reference, which works because MAIN does not return before the window
  // has closed.
  OVXDEFINEMESSAGECALLBACKW([&s] { return message(s); });
  OVXCLOSECONTROLW([] { return 0; });
  OVXSTARTINGCALLBACKW([&s] { return plot(s); });
  OVXOPENBOXW("depressed", " ");
  int r = 255, g = 255, b = 255;
  OVXBACKGROUNDCONTROLCOLORW(r, g, b);
  OVXWRITESTRINGW("This Window displays contor plots of the averaged profiles from the Denzo integration log files.",
                  75, 0);
  OVXFORMFEEDW();
  OVXWRITESTRINGW("The profiles are averaged over nine sectors of the image. Click a sector to view the 3D-profile.",
                  75, 0);
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  int region = kRegion;
  OVXOPENGRAPHICSWINDOWEXW(605, 605, "white", region, 1, [&s] { return click(s); }, {});
  int result = 0, ctl = 0;
  OVXCLOSEDIALOGBOXW(0, result, ctl);
  plotkit::PGCLOS();
  the_state = nullptr;
  return 0;
}

}  // namespace profview
