/*
 * Builds and runs the viewer's main window: MAIN fills one App, lays out pages, menus and picture
 * regions bound to its fields, and hands control to the window's event loop. Menu items change the
 * check marks in App, checks_to_flags copies them into the Viewer, and fopen or plot then reads or
 * paints with them. fopen reads the frame named in the viewer's paths, so callers set that name
 * first; plot writes the pixels, then the colour bar and overlays, and redraws an open tool
 * window. Mouse releases on the picture set a box that plot_tool shows in a separate window.
 * Handlers return 2 to keep a window open and 0 to let it close.
 */
#include "viewer_window.hpp"

#include "dlgkit/dlgkit.hpp"
#include "fortio/format.hpp"
#include "fortio/list_read.hpp"
#include "frameview/compressed.hpp"
#include "frameview/denzo.hpp"
#include "frameview/display.hpp"
#include "frameview/geometry.hpp"
#include "frameview/kcd.hpp"
#include "frameview/measure.hpp"
#include "frameview/relief.hpp"
#include "gui/message_box.hpp"
#include "gui/region.hpp"
#include "orvex/core/picture_menu.hpp"
#include "plotkit/pgplot.hpp"
#include "syskit/memory.hpp"
#include "syskit/process.hpp"
#include "syskit/resolve.hpp"
#include "winkit/drawing.hpp"
#include "winkit/events.hpp"
#include "winkit/menus.hpp"
#include "winkit/messages.hpp"
#include "winkit/printing.hpp"
#include "winkit/state.hpp"
#include "winkit/system.hpp"

#include <QImage>
#include <QWidget>
#include <sys/utsname.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <optional>

namespace frameview {

namespace {

using namespace dlgkit;

// Ids of the picture and colour bar regions, as passed to SELECTGRAPHICSOBJECT and
// gui::region_image.
constexpr int kImage = 1, kBar = 2;
// Each id names the tool's drawing region and is also the value App::tool_window takes while that
// tool is open.
constexpr int kZoomWindow = 100, kProfileWindow = 200, kReliefWindow = 300;
constexpr const char* kTitle = "FRAMEVIEW ImageTool";

// The check marks of the menus, each bound to its item.
struct Checks {
  // The three exposure marks form one group, as do the two monochrome marks with the four tables
  // below; menu() keeps a single mark set in each group. The defaults are a valid choice: both
  // exposures, first table.
  int both = 1, first = 0, second = 0;
  int white_on_black = 0, black_on_white = 0;
  std::array<int, 4> table{1, 0, 0, 0};
  int auto_scaling = 1, sensitivity = 0, dark = 1;
  int beam = 0, bad_pixels = 0, overflows = 0;
  int find_hkl = 0, boxes = 0;
  int zoom = 0, profile = 0, relief = 0;
};

// The state shared by all the callbacks, which hold references to it. Controls are bound to its
// fields directly, so a field must keep its address while a window showing it is open.
struct App {
  Viewer v;
  Programs programs;
  Checks checks;
  // The two boxes are ganged on the Display page, so checks_to_flags needs to copy only the
  // logarithmic one.
  int logarithmic = 1, linear = 0;
  int integration_ring = 1, integration_box = 1;
  std::array<int, 3> pages{};
  std::array<std::string, kHeaderLines + 1> shown;  // the header lines as the pages show them, unpadded
  // The file dialog edits these 255 characters in place through a TextRef made in MAIN. The string
  // must not be resized or reassigned afterwards; the blank tail is cut off on a copy.
  std::string open_name = std::string(255, ' ');
  // Id of the open tool window (kZoomWindow, kProfileWindow or kReliefWindow), or -1 when none is
  // open.
  int tool_window = -1;
  // Bound to the windows that stay open beside the main window, so they live as long as the program.
  int tool_ctl = 0, tool_result = 0, tool_handle = 0;
  int info_ctl = 0, info_result = 0;
  std::array<int, 2> info_pages{};
  std::optional<syskit::Process> profview;
  bool frame_shown = false;  // the picture holds a frame (and keeps it when the next one is refused)
};

// Set only while MAIN runs, because the App it points to is a local variable there.
App* the_app = nullptr;

// An empty or all-blank text shows no box at all.
void info(std::string_view text) {
  if (text.find_first_not_of(' ') == std::string_view::npos) return;
  gui::message_box("Orvex Message", text, gui::Icon::information, gui::Buttons::ok);
}

bool exists(const std::string& path) { return !path.empty() && syskit::resolve_case(path).has_value(); }

// The menus' check marks into the viewer's switches.
void checks_to_flags(App& a) {
  DisplayFlags& f = a.v.flags;
  const Checks& c = a.checks;
  // The first set mark wins, and with neither single exposure marked both are used, so
  // Checks::both is never read here.
  f.exposures = c.first ? Exposures::First : c.second ? Exposures::Second : Exposures::Both;
  // Tested in order, with the first table as the fallback when no mark is set. The table[0] mark
  // itself therefore decides nothing.
  f.colour = c.white_on_black   ? ColourMode::WhiteOnBlack
             : c.black_on_white ? ColourMode::BlackOnWhite
             : c.table[1]       ? ColourMode::Table2
             : c.table[2]       ? ColourMode::Table3
             : c.table[3]       ? ColourMode::Table4
                                : ColourMode::Table1;
  f.auto_scaling = c.auto_scaling;
  f.correct_sensitivity = c.sensitivity;
  f.subtract_dark = c.dark;
  f.show_beam = c.beam;
  f.show_bad_pixels = c.bad_pixels;
  f.show_overflows = c.overflows;
  f.find_hkl = c.find_hkl;
  f.integration_boxes = c.boxes;
  f.integration_ring = a.integration_ring;
  f.integration_box = a.integration_box;
  // set_tool leaves at most one of these marks on; if two were ever set, zoom would win over
  // profile and profile over relief.
  f.tool = c.zoom ? Tool::Zoom : c.profile ? Tool::Profile2D : c.relief ? Tool::Profile3D : Tool::None;
  a.v.levels.logarithmic = a.logarithmic;
}

// Lists every mark in Checks, so one call suits any change of several marks at once. A mark added
// to Checks has to be added here too, or its menu item would not be refreshed.
void show_checks(App& a) {
  Checks& c = a.checks;
  for (int* p :
       {&c.both,      &c.first,    &c.second,       &c.white_on_black, &c.black_on_white, &c.table[0], &c.table[1],
        &c.table[2],  &c.table[3], &c.auto_scaling, &c.sensitivity,    &c.dark,           &c.beam,     &c.bad_pixels,
        &c.overflows, &c.find_hkl, &c.boxes,        &c.zoom,           &c.profile,        &c.relief})
    winkit::WINDOWUPDATEINT(*p);
}

void show_status(App& a) { winkit::WINDOWUPDATECHAR(a.v.status); }

// Works before the main window exists as well: there is then no region widget, and only the stored
// caption changes. MAIN relies on this to get the window's first title.
void set_caption(App& a) {
  a.v.caption = a.v.paths.frame.empty() ? std::string(kTitle) : std::string(kTitle) + " - " + a.v.paths.frame;
  if (QWidget* w = gui::region_widget(kImage)) w->window()->setWindowTitle(QString::fromStdString(a.v.caption));
}

int plot(App& a);
int plot_tool(App& a);
int draw_tool(App& a);

void draw_overlays(App& a) {
  const auto shapes = overlay_shapes(a.v);
  // Done before the flag is copied back, so that the menu mark follows the viewer if
  // overlay_shapes changes integration_boxes.
  a.checks.boxes = a.v.flags.integration_boxes;
  winkit::WINDOWUPDATEINT(a.checks.boxes);
  if (!winkit::SELECTGRAPHICSOBJECT(kImage)) return;
  for (const Shape& s : shapes) {
    const int c = winkit::RGB(s.colour.red, s.colour.green, s.colour.blue);
    switch (s.kind) {
    // For circles x2 is the radius, passed for both axes; y2 is not used.
    case Shape::Kind::Circle: winkit::DRAWELLIPSE(s.x1, s.y1, s.x2, s.x2, c); break;
    case Shape::Kind::FilledCircle: winkit::DRAWFILLEDELLIPSE(s.x1, s.y1, s.x2, s.x2, c); break;
    case Shape::Kind::Line: winkit::DRAWLINE(s.x1, s.y1, s.x2, s.y2, c); break;
    case Shape::Kind::Rectangle: winkit::RECTANGLE(s.x1, s.y1, s.x2, s.y2, c); break;
    }
  }
}

// Until a frame is shown, the black picture says what to open, or why the frame is not shown: on a
// laptop's screen the status line lies below the window's fold.
void say_in_picture(App& a, const std::string& text) {
  const QImage* img = gui::region_image(kImage);
  // Once a frame has been shown it stays in the picture when a later one is refused, so the text
  // must not paint over it.
  if (a.frame_shown || !img || !winkit::SELECTGRAPHICSOBJECT(kImage)) return;
  winkit::FILLRECTANGLE(0, 0, img->width() - 1, img->height() - 1, winkit::RGB(0, 0, 0));
  winkit::SCALEFONT(1.6);
  // The room for a line is the picture less a margin at each side: 625 pixels wide leaves 625 - 60
  // = 565.
  const int margin = 30, room = img->width() - 2 * margin;
  int width = 0, ascent = 0, descent = 0, y = 80;
  std::string line;
  // Writes the collected line and moves down one and a half text heights, so an ascent of 16 with
  // a descent of 4 gives a step of 30. Both heights come from the latest GETTEXTSIZE call, so a
  // line has to be measured before it is drawn.
  const auto draw = [&] {
    winkit::DRAWSTRING(line, margin, y, winkit::RGB(255, 255, 255));
    y += (ascent + descent) * 3 / 2;
    line.clear();
  };
  // Words, a size such as "625 x 576" kept as one.
  std::vector<std::string> words;
  // For the last word find returns npos and min turns that into the text's length; the next start
  // then lies beyond the end and stops the loop.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    std::string word = text.substr(at, end - at);
    at = end + 1;
    // "625 x 576" is joined in two steps: the "x" is added to "625", and since the last entry then
    // ends in " x", "576" is added as well.
    if (!words.empty() && (word == "x" || words.back().ends_with(" x")))
      words.back() += " " + word;
    else
      words.push_back(std::move(word));
  }
  for (const std::string& word : words) {
    const std::string longer = line.empty() ? word : line + " " + word;
    winkit::GETTEXTSIZE(longer, width, ascent, descent);
    // The test for an empty line lets a single word wider than the room stand on a line of its own
    // instead of drawing an empty line before it.
    if (width > room && !line.empty()) {
      draw();
      line = word;
    } else {
      line = longer;
    }
  }
  if (!line.empty()) draw();
  // The larger font would otherwise carry over to later text.
  winkit::SCALEFONT(1.0);
  winkit::PERFORMGRAPHICSUPDATE();
}

int plot_bar(App& a) {
  QImage* bar = gui::region_image(kBar);
  if (!bar) return 2;
  // The bar is mapped into a buffer exactly 20 pixels wide and then copied row by row, because the
  // region's own rows may have another length in memory.
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(20 * bar->height()));
  map_colour_bar(a.v, pixels.data(), bar->height());
  for (int j = 0; j < bar->height(); ++j)
    std::copy_n(&pixels[static_cast<std::size_t>(j * 20)], std::min(20, bar->width()),
                reinterpret_cast<std::uint32_t*>(bar->scanLine(j)));
  gui::update_region(kBar);
  return 2;
}

// The frame's picture straight into the region's own pixels, then the colour bar and the overlays.
int plot(App& a) {
  const double start = winkit::CLOCK();
  winkit::SETWAITINGCURSOR();
  // Menu handlers change only the marks, so the flags have to be brought up to date before
  // anything is mapped or drawn.
  checks_to_flags(a);
  // map_frame writes straight into the image's memory as 32-bit pixels. A region of another
  // format, or one smaller than the frame in either direction, is left alone, as the write would
  // run past its end.
  if (QImage* img = gui::region_image(kImage); img && img->format() == QImage::Format_RGB32 &&
                                               img->width() >= a.v.size.columns && img->height() >= a.v.size.rows) {
    // The row stride is passed in pixels, hence the byte count divided by 4; it can be larger than
    // the frame's width.
    map_frame(a.v, reinterpret_cast<std::uint32_t*>(img->bits()), static_cast<int>(img->bytesPerLine() / 4));
    gui::update_region(kImage);
  }
  plot_bar(a);
  // The overlays come after the frame, which overwrites the whole area they lie on.
  draw_overlays(a);
  winkit::SETSTANDARDCURSOR();
  a.v.status = fortio::formatted(fortio::Format("(A,F6.2,A)"), "CPU time for plot = ", winkit::CLOCK() - start, " sec");
  show_status(a);
  // The zoom window copies its colours from the picture, and the zoom and relief tools outline
  // their box on it, so an open tool has to be drawn again after each new picture.
  if (a.tool_window != -1) draw_tool(a);
  return 2;
}

// Trims the trailing blanks of each line into the strings bound to the pages and refreshes them.
// Lines are numbered from 1, so entry 0 stays unused. On an all-blank line find_last_not_of gives
// npos, and npos + 1 wraps to 0, which leaves an empty string.
void redraw_header(App& a) {
  for (std::size_t n = 1; n <= kHeaderLines; ++n) {
    const std::string& h = a.v.header[n];
    a.shown[n] = h.substr(0, h.find_last_not_of(' ') + 1);
    winkit::WINDOWUPDATECHAR(a.shown[n]);
  }
}

// Moves the text to the left edge and brings it to exactly 80 characters, padding a short line and
// cutting a long one. A blank line comes back as 80 blanks.
std::string left_justified(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  std::string r = b == std::string::npos ? std::string{} : s.substr(b);
  r.resize(80, ' ');
  return r;
}

// Reads and shows the frame named in v.paths.frame, with its dark and Denzo names derived anew. It
// returns 2 on failure as well; the outcome is found in frame_loaded and the status text.
int fopen(App& a) {
  Viewer& v = a.v;
  // A compressed frame is read from a private unpacked copy; the file on disk is only ever read.
  std::optional<UnpackedFrame> unpacked;
  if (is_compressed_frame(v.paths.frame)) {
    // This runs before any viewer state is reset, so a file that cannot be unpacked leaves the
    // frame on show as it was.
    Unpacking u = unpack_frame(v.paths.frame, a.programs.gzip);
    if (!u.frame) {
      // Reading compressed frames works, so the box names what went wrong with this one.
      info("Compressed file could not be read:%nl" + u.problem);
      v.status = u.problem;
      show_status(a);
      return 2;
    }
    // Held in a variable of the whole function, so that the unpacked copy is still there when
    // read_kcd runs further down.
    unpacked = std::move(u.frame);
  }
  winkit::SETWAITINGCURSOR();
  // While this is false image_mouse ignores the mouse, and menu() accepts only Exit and About.
  v.frame_loaded = false;
  // The exposure, sensitivity and dark items set only their marks before calling fopen, so the
  // read would use the old choice without this.
  checks_to_flags(a);
  // The companion names are built from the frame's name without its compression suffix.
  v.paths.dark = dark_name(uncompressed_name(v.paths.frame));
  v.paths.denzo = denzo_name(uncompressed_name(v.paths.frame));
  // Blanked first, so that no line of the former frame remains if the new one has fewer lines or
  // is refused.
  for (int n = 1; n <= kHeaderLines; ++n) v.header[static_cast<std::size_t>(n)] = std::string(80, ' ');
  redraw_header(a);
  v.beam.distance = 0;
  v.denzo_present = read_denzo_file(v) == DenzoRead::Read;
  ReadStatus status;
  if (unpacked) {
    // read_kcd takes its path from the viewer, so the unpacked copy's path is put there for the
    // one call. The user's name goes back at once, because the title, the stepping and the refusal
    // text all use it.
    const std::string frame = v.paths.frame;
    v.paths.frame = unpacked->path().string();
    status = read_kcd(v);
    v.paths.frame = frame;
  } else {
    status = read_kcd(v);
  }
  winkit::WINDOWUPDATEINT(v.levels.scale_max);
  write_statistics_lines(v);
  if (status == ReadStatus::Ok) {
    plot(a);
    v.frame_loaded = true;
    a.frame_shown = true;
  }
  // A frame that is not shown says why, under the name the user chose (not the unpacked copy's).
  if (status == ReadStatus::Ok) {
    // Removes the plotting time that plot() has just written there.
    v.status.clear();
  } else {
    v.status = refusal_status(v.paths.frame, v.refusal);
    say_in_picture(a, v.status);
  }
  show_status(a);
  // These lines hold the values on the Display page, the image statistics and the Denzo trailer,
  // and are moved to the left edge for display. The KCD header lines, 3 to 27, keep their own
  // layout.
  for (int n = 40; n <= 78; ++n)
    v.header[static_cast<std::size_t>(n)] = left_justified(v.header[static_cast<std::size_t>(n)]);
  redraw_header(a);
  set_caption(a);
  winkit::SETSTANDARDCURSOR();
  return 2;
}

// The message is addressed by name and not through App::profview, so it does not depend on this
// program having started the receiver.
void send_to_profview(const std::string& path) { winkit::SENDSYSTEMMESSAGE("PROFVIEWMAIN", path); }

// Next or previous image (set = false) or scan set.
int step(App& a, int direction, bool set) {
  Viewer& v = a.v;
  // A compressed set is stepped through on the frames' plain names, each keeping the suffix.
  const std::string plain = uncompressed_name(v.paths.frame);
  std::string name = set ? increment_scan_set(plain, direction) : increment_file_name(plain, direction);
  if (!name.empty()) name += compression_suffix(v.paths.frame);
  // An empty name, or one that is not on disk, changes only the status line; the current frame and
  // its paths stay as they are.
  if (!exists(name)) {
    v.status = set ? (direction > 0 ? "Next set does not exist" : "Previous set does not exist")
                   : (direction > 0 ? "Next image does not exist" : "Previous image does not exist");
    show_status(a);
    return 2;
  }
  v.paths.frame = name;
  set_caption(a);
  // A step within a set keeps the dark frame already loaded, while a new set asks for its own to
  // be read.
  if (set) {
    v.paths.dark = dark_name(uncompressed_name(name));
    v.flags.reload_dark = true;
    v.paths.denzo = denzo_name(uncompressed_name(name));
  }
  fopen(a);
  send_to_profview(v.paths.frame);
  return 2;
}

// ---- Tools ---------------------------------------------------------------------------------------

std::string pixel_readout(const Viewer& v, int column, int row) {
  // The pointer counts pixels from 0 and the image from 1, hence the + 1 on both. The display
  // offset is subtracted from the stored value.
  const int intensity = v.image(column + 1, row + 1) - v.levels.offset;
  // Distances count the pixel itself at 0.11 mm each: column 0 reads 0.11 and column 99 reads
  // 11.00.
  return fortio::formatted(fortio::Format("(A,I3,2X,A,I3,2X,A,I5,2X,A,F5.2,2X,A,F5.2,2X,A,F4.1)"), "Pixel-v = ", row,
                           "Pixel-h = ", column, "Intensity = ", intensity, "mm-v = ", (row + 1) * 0.11,
                           "mm-h = ", (column + 1) * 0.11, "theta = ", pixel_theta(v.beam, column, row));
}

std::string label_of(const DenzoReflection& r, bool rejected_counts) {
  // A negative sigma marks a rejected reflection. The status line asks for that label, while the
  // relief window passes false and shows full or partial.
  if (rejected_counts && r.sigma() < 0.0f) return "rejected reflection";
  return r.flag == 0 ? "full reflection" : "partial reflection";
}

// The reflections within 5 pixels of the pointer; the last in the list wins.
const DenzoReflection* near_reflection(const Viewer& v, int column, int row) {
  const DenzoReflection* found = nullptr;
  // The test is a square around the pointer: a reflection at column 100.4 rounds to 100 and is
  // found from columns 95 to 105.
  for (const DenzoReflection& r : v.denzo.list)
    if (std::abs(static_cast<int>(std::lround(r.column())) - column) < 6 &&
        std::abs(static_cast<int>(std::lround(r.row())) - row) < 6)
      found = &r;
  return found;
}

// Sets the tool's box around a pixel, both ends included, and cuts it at the frame's edges without
// shifting it. With half = 32 at column 10 the box runs from 0 to 42, so boxes near an edge are
// smaller.
void clamp_box(App& a, int column, int row, int half) {
  ToolState& t = a.v.tool;
  const int w = a.v.size.columns, h = a.v.size.rows;
  t.x1 = column - half < 1 ? 0 : column - half;
  t.x2 = column + half >= w - 1 ? w - 1 : column + half;
  t.y1 = row - half < 1 ? 0 : row - half;
  t.y2 = row + half >= h - 1 ? h - 1 : row + half;
}

int image_mouse(App& a) {
  Viewer& v = a.v;
  // The picture may be blank or only partly set up until a frame is loaded, so its pixels are not
  // read before that.
  if (!v.frame_loaded) return 2;
  const std::string reason = winkit::CLEARWINSTRING("CALLBACK_REASON");
  if (reason.find("MOUSE") == std::string::npos) return 2;
  // Positions outside the frame are pulled to its edge, so that every later pixel access stays in
  // range.
  const int column = std::clamp(winkit::CLEARWININFO("GRAPHICS_MOUSE_X"), 0, v.size.columns - 1);
  const int row = std::clamp(winkit::CLEARWININFO("GRAPHICS_MOUSE_Y"), 0, v.size.rows - 1);
  ToolState& t = v.tool;
  t.mouse_column = column;
  t.mouse_row = row;
  const bool release = reason == "MOUSE_LEFT_RELEASE";
  if (release && a.checks.zoom) {
    t.zoom_column = column;
    t.zoom_row = row;
    // Each new click on the picture starts again at the lowest magnification, where the box
    // reaches 512 / 16 = 32 pixels to each side.
    t.zoom_factor = 8;
    clamp_box(a, column, row, 512 / (2 * t.zoom_factor));
    return plot_tool(a);
  }
  // The line comes from the area selected by dragging, in the selection mode that set_tool turned
  // on. The ends are clamped but not sorted, so the line may run in any direction.
  if (release && a.checks.profile) {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    winkit::SELECTGRAPHICSOBJECT(kImage);
    winkit::GETGRAPHICSSELECTEDAREA(x1, y1, x2, y2);
    t.x1 = std::clamp(x1, 0, v.size.columns - 1);
    t.x2 = std::clamp(x2, 0, v.size.columns - 1);
    t.y1 = std::clamp(y1, 0, v.size.rows - 1);
    t.y2 = std::clamp(y2, 0, v.size.rows - 1);
    return plot_tool(a);
  }
  if (release && a.checks.relief) {
    const int half = t.boxsize_3d / 2;
    int mx = column, my = row;
    // mx and my start at the pointer and come back as the brightest pixel, used only for the
    // message; the box itself stays centred on the pointer.
    max_pixel(v, mx, my, half);
    t.message[0] = fortio::formatted(fortio::Format("(A,I4,5X,A,I4,A,I2)"), "Maximum intensity at  Pixel-v = ", my,
                                     "Pixel-h = ", mx, "     Box = ", t.boxsize_3d);
    clamp_box(a, column, row, half);
    // Cleared first, or the previous reflection would still be named when none is near.
    t.message[1].clear();
    if (v.denzo_present)
      if (const DenzoReflection* r = near_reflection(v, column, row))
        t.message[1] = fortio::formatted(fortio::Format("(A,3I5,5X,A,F10.2,5X,A19)"), "hkl = ", r->h, r->k, r->l,
                                         "theta = ", reflection_theta(v.beam, r->h, r->k, r->l), label_of(*r, false));
    // An already open relief window only gets redrawn by this call, so the two texts bound to it
    // are refreshed separately afterwards. draw_relief sees to the third.
    plot_tool(a);
    winkit::WINDOWUPDATECHAR(t.message[0]);
    winkit::WINDOWUPDATECHAR(t.message[1]);
    return 2;
  }
  // Reached only when no tool is on. A release near no reflection leaves the status as it was,
  // while moves and other events go on to the pixel readout.
  if (release && v.denzo_present) {
    if (const DenzoReflection* r = near_reflection(v, column, row)) {
      const float theta = reflection_theta(v.beam, r->h, r->k, r->l);
      // The second theta figure is the difference between the angle at the pointer and the one
      // computed from the indices.
      v.status = fortio::formatted(fortio::Format("(A,3I4,2X,A,2F6.2,2X,A,2X,A,F10.1,2X,A,F8.1)"), "hkl = ", r->h, r->k,
                                   r->l, "theta = ", theta, pixel_theta(v.beam, column, row) - theta,
                                   label_of(*r, true), "Fsq = ", r->intensity(), "sigma = ", r->sigma());
      show_status(a);
    }
    return 2;
  }
  v.status = pixel_readout(v, column, row);
  show_status(a);
  return 2;
}

int close_tool(App& a) {
  winkit::SELECTGRAPHICSOBJECT(kImage);
  winkit::SETGRAPHICSSELECTION(0);
  const int was = a.tool_window;
  // Cleared before the replots below, because plot() would otherwise draw into the window that is
  // closing.
  a.tool_window = -1;
  if (was == kZoomWindow) {
    a.checks.zoom = 0;
    // Plotting again removes the yellow box from the picture. The profile tool draws nothing there
    // and needs no new plot.
    plot(a);
  } else if (was == kProfileWindow) {
    a.checks.profile = 0;
  } else if (was == kReliefWindow) {
    a.checks.relief = 0;
    plot(a);
  }
  show_checks(a);
  return 0;
}

void draw_zoom(App& a) {
  ToolState& t = a.v.tool;
  const int f = t.zoom_factor;
  winkit::SELECTGRAPHICSOBJECT(kImage);
  // Outlined only at the lowest factor, so the picture keeps showing the first area and not each
  // closer step. The outline lies one pixel outside the box and so does not appear in the
  // magnified copy.
  if (f == 8) winkit::RECTANGLE(t.x1 - 1, t.y1 - 1, t.x2 + 1, t.y2 + 1, winkit::RGB(255, 255, 0));
  const QImage* img = gui::region_image(kImage);
  if (!img || !winkit::SELECTGRAPHICSOBJECT(kZoomWindow)) return;
  winkit::BOLDFONT(1);
  for (int y = t.y1; y <= t.y2; ++y)
    for (int x = t.x1; x <= t.x2; ++x) {
      // Colours are taken from the picture as displayed, overlays included, and not mapped again
      // from the intensities.
      const QRgb c = img->pixel(x, y);
      const int px = (x - t.x1) * f, py = (y - t.y1) * f;
      winkit::FILLRECTANGLE(px, py, px + f - 1, py + f - 1, winkit::RGB(qRed(c), qGreen(c), qBlue(c)));
      // At 64 screen pixels to a frame pixel there is room for the number, written in the inverse
      // of the pixel's colour to stand out. The image counts from 1, hence the + 1.
      if (f == 64)
        winkit::DRAWSTRING(std::to_string(a.v.image(x + 1, y + 1)), px + 30 - 28, py + 32,
                           winkit::RGB(255 - qRed(c), 255 - qGreen(c), 255 - qBlue(c)));
    }
  winkit::BOLDFONT(0);
}

void draw_profile(App& a) {
  const ToolState& t = a.v.tool;
  const LineProfile p = line_profile(a.v, t.x1, t.y1, t.x2, t.y2);
  if (!winkit::SELECTGRAPHICSOBJECT(kProfileWindow)) return;
  plotkit::PGCWIN(600, 300, 256);
  if (plotkit::PGOPEN("/CW2") <= 0) return;
  // PGPLOT takes colour 0 as background and 1 as foreground. Setting them to white and black
  // before PGERAS makes the cleared page white.
  plotkit::PGSCR(0, 1, 1, 1);
  plotkit::PGSCR(1, 0, 0, 0);
  plotkit::PGERAS();
  // A flat profile would give a vertical range of zero, so 50 to 50 is widened to 50 to 51.
  plotkit::PGSWIN(p.column_min, p.column_max, p.value_min, p.value_max > p.value_min ? p.value_max : p.value_min + 1);
  plotkit::PGSVP(0.08, 0.97, 0.15, 0.97);
  plotkit::PGSCI(1);
  plotkit::PGSCH(1.5);
  plotkit::PGBOX("BCNST", 0.0, 0, "BCNST", 0.0, 0);
  plotkit::PGLAB("X-pixel position", "Intensity", " ");
  // The count is fixed, so line_profile has to supply at least 100 samples in both arrays.
  plotkit::PGLINE(100, std::span<const float>(p.column), std::span<const float>(p.value));
  plotkit::PGUPDT();
  plotkit::PGCLOS();
}

void draw_relief(App& a) {
  ToolState& t = a.v.tool;
  winkit::SELECTGRAPHICSOBJECT(kImage);
  winkit::RECTANGLE(t.x1, t.y1, t.x2, t.y2, winkit::RGB(255, 255, 0));
  const BoxStatistics box = box_statistics(a.v, t.x1, t.y1, t.x2, t.y2);
  t.message[2] = fortio::formatted(fortio::Format("(A,I10,A,I6,A,I6)"), "Box sum = ", box.sum,
                                   "   maximum = ", box.maximum, "   pixels = ", box.pixels);
  winkit::WINDOWUPDATECHAR(t.message[2]);
  const Grid3D g = fill_grid(a.v, t.x1, t.y1, t.x2, t.y2);
  // The lines come in canvas units with y upwards: the point (512, 390) lands at column 200 and
  // row 399 - 200 = 199.
  const auto lines = relief_lines(g, t.view, t.clamp, t.height_factor);
  if (!winkit::SELECTGRAPHICSOBJECT(kReliefWindow)) return;
  winkit::CLEARSCREENAREA(0, 0, 399, 399, winkit::RGB(0, 0, 0));
  const int white = winkit::RGB(255, 255, 255);
  // The canvas of 1024 x 780 units onto the 400 x 400 region, y up.
  for (const auto& s : lines)
    winkit::DRAWLINE(static_cast<int>(s[0] * 400 / 1024), 399 - static_cast<int>(s[1] * 400 / 780),
                     static_cast<int>(s[2] * 400 / 1024), 399 - static_cast<int>(s[3] * 400 / 780), white);
}

// Draws whichever tool is open, and nothing when tool_window is -1. It serves as the tool window's
// starting callback and also redraws it later.
int draw_tool(App& a) {
  if (a.tool_window == kZoomWindow)
    draw_zoom(a);
  else if (a.tool_window == kProfileWindow)
    draw_profile(a);
  else if (a.tool_window == kReliefWindow)
    draw_relief(a);
  return 2;
}

int tool_mouse(App& a) {
  const std::string reason = winkit::CLEARWINSTRING("CALL_BACK_REASON");
  if (reason.find("MOUSE") == std::string::npos) return 2;
  const int column = std::min(winkit::CLEARWININFO("GRAPHICS_MOUSE_X"), 399);
  const int row = std::min(winkit::CLEARWININFO("GRAPHICS_MOUSE_Y"), 399);
  // Worked example: 13 becomes 5 and then 1, which sets left and leaves right unset.
  int flags = winkit::CLEARWININFO("GRAPHICS_MOUSE_FLAGS") % 32;
  if (flags >= 8) flags -= 8;
  if (flags >= 4) flags -= 4;
  const bool right = flags >= 2, left = flags % 2 == 1;
  ToolState& t = a.v.tool;
  if (a.tool_window == kZoomWindow) {
    if (reason == "MOUSE_LEFT_RELEASE" && t.zoom_factor < 64) {
      // The factor is doubled only on the next line, so 4 times the old factor equals twice the
      // new one: going from 8 to 16 gives 512 / 32 = 16 pixels to each side.
      clamp_box(a, t.zoom_column, t.zoom_row, 512 / (4 * t.zoom_factor));
      t.zoom_factor *= 2;
      draw_tool(a);
    } else if (reason == "MOUSE_RIGHT_RELEASE" && t.zoom_factor > 8) {
      // Here the factor is halved first and the box then follows from the new value: back from 16
      // to 8 gives 512 / 16 = 32.
      t.zoom_factor /= 2;
      clamp_box(a, t.zoom_column, t.zoom_row, 512 / (2 * t.zoom_factor));
      draw_tool(a);
    }
  } else if (a.tool_window == kReliefWindow) {
    if (reason == "MOUSE_LEFT_CLICK") {
      t.anchor_column = column;
      t.anchor_row = row;
    } else if (reason == "MOUSE_MOVE" && left && !right) {
      t.dragging = true;
      const int dx = column - t.anchor_column, dy = row - t.anchor_row;
      // The anchor follows the pointer, so each move turns the view only by the distance since the
      // last event and not since the click.
      t.anchor_column = column;
      t.anchor_row = row;
      // Drag distances are scaled by the region's 400 pixels: 200 to the right passes -1.0 to the
      // rotation, and 40 downwards raises the third view coordinate by 1.0.
      rotate(-2.0f * static_cast<float>(dx) / 400.0f, 3, t.view[0], t.view[1], t.view[2]);
      t.view[2] += 10.0f * static_cast<float>(dy) / 400.0f;
      draw_tool(a);
    } else if (reason == "MOUSE_LEFT_RELEASE") {
      t.dragging = false;
    }
  }
  return 2;
}

int plot_tool(App& a) {
  ToolState& t = a.v.tool;
  // Relief is the fallback, so this relies on being called with one of the three tool marks set,
  // as image_mouse does.
  const int wanted = a.checks.zoom ? kZoomWindow : a.checks.profile ? kProfileWindow : kReliefWindow;
  const int ex = std::abs(t.x2 - t.x1), ey = std::abs(t.y2 - t.y1);
  // For zoom and profile a box of a single point has nothing to show. The relief tool is let
  // through even then.
  if (wanted != kReliefWindow && ex == 0 && ey == 0) return 2;
  const char* caption = "FRAMEVIEW - Reflection 3D-Profile";
  int w = 400, h = 400;
  if (wanted == kZoomWindow) {
    if (ex == 0 || ey == 0) return 2;
    caption = "FRAMEVIEW ImageTool - Zoom Window";
    w = h = 512;
  } else if (wanted == kProfileWindow) {
    // A profile line has to be longer than 10 pixels after rounding: 6 across and 8 down gives
    // exactly 10 and is ignored.
    if (std::lround(std::sqrt(static_cast<double>(ex * ex + ey * ey))) <= 10) return 2;
    caption = "FRAMEVIEW ImageTool - 2D-Profile";
    w = 600;
    h = 300;
  }
  // A tool window of another kind is closed first, so that the new tool draws into a window of its own.
  if (a.tool_window != -1 && a.tool_window != wanted) {
    // Setting the control variable to 0 and refreshing it closes the window.
    a.tool_ctl = 0;
    winkit::WINDOWUPDATEINT(a.tool_ctl);
    a.tool_window = -1;
  }
  // An open window of the same kind is only redrawn, so a relief keeps the viewpoint the user has
  // turned it to; the defaults below apply to a new window.
  if (a.tool_window == wanted) return draw_tool(a);
  if (wanted == kReliefWindow) {
    t.view = {-1.0f, -5.0f, 1.0f};
    t.clamp = 100.0f;
    t.scale = 1.0f;
    t.height_factor = 0.5f;
    t.dragging = false;
  }
  // Set before the window is built, because the starting callback draw_tool uses it to choose what
  // to draw.
  a.tool_window = wanted;
  OVXWINDOWPROPERTIESW("independent,topmost,no_border,no_maxminbox");
  OVXWINDOWCAPTIONW(caption);
  OVXMINIMIZEICONW("icon");
  int r = 0, g = 0, b = 0;
  OVXBACKGROUNDCOLORW(r, g, b);
  OVXSETCURSORW("CURSOR_ARROW");
  a.tool_handle = wanted;
  OVXOPENGRAPHICSWINDOWEXW(w, h, "black,full_mouse_input", a.tool_handle, 1, [&a] { return tool_mouse(a); }, {});
  if (wanted == kReliefWindow) {
    OVXFORMFEEDW();
    OVXOPENBOXW("depressed,status", " ");
    OVXSTANDARDFONTW();
    // Light letters on the window's black.
    int wr = 255, wg = 255, wb = 255;
    OVXTEXTCOLORW(wr, wg, wb);
    OVXWRITESTRINGW(t.message[0], 60, 0);
    OVXFORMFEEDW();
    OVXWRITESTRINGW(t.message[1], 60, 0);
    OVXFORMFEEDW();
    OVXWRITESTRINGW(t.message[2], 60, 0);
    OVXTEXTCOLORDEFAULTW();
    OVXCLOSEBOXW();
  }
  // The first drawing waits for this callback, since the region cannot be selected before the
  // window exists.
  OVXSTARTINGCALLBACKW([&a] { return draw_tool(a); });
  OVXCLOSECONTROLW([&a] { return close_tool(a); });
  a.tool_ctl = 1;
  OVXCLOSEDIALOGBOXW(2, a.tool_result, a.tool_ctl);
  return 2;
}

// ---- Dialogs -------------------------------------------------------------------------------------

void colour_intensity(App& a) {
  // The dialog edits a copy, so cancelling leaves the setting untouched.
  double factor = a.v.levels.colour_intensity;
  OVXOPENDIALOGBOXW("Set Colour Intensity");
  OVXWRITESTRINGW("The colour saturation level for the Colour Tables may be modified", 45, 0);
  OVXFORMFEEDW();
  OVXWRITESTRINGW("by adjusting this parameter to values between 0.5 and 1.0.", 45, 0);
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXWRITESTRINGW("Colour intensity : ", 12, 0);
  OVXEDITREALEXW(factor, 6, 0.05, 0.5, 1.0);
  int result = 0, ctl = 0;
  OVXCLOSEDIALOGBOXW(1, result, ctl);
  if (result != 1) return;
  a.v.levels.colour_intensity = static_cast<float>(std::clamp(factor, 0.5, 1.0));
  plot(a);
}

// 1 when cancelled or closed, else 0.
int integration_display(App& a) {
  OVXOPENDIALOGBOXW("Show Integrations");
  OVXWRITESTRINGW("When the Denzo .x files corresponding to the displayed ", 40, 0);
  OVXFORMFEEDW();
  OVXWRITESTRINGW("frame are present, the integration boxes may be shown.", 40, 0);
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXCHECKBOXW("Show integration box", a.integration_box);
  OVXFORMFEEDW();
  OVXCHECKBOXW("Show integration ring", a.integration_ring);
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXWRITESTRINGW("Colour codings for integration status", 40, 0);
  OVXFORMFEEDW();
  // The legend in the status colours on the overlay's dark blue, drawn as the frame shows them.
  int legend = 7;
  OVXOPENBOXW("depressed", " ");
  OVXOPENGRAPHICSWINDOWW(340, 84, "black", legend);
  OVXCLOSEBOXW();
  // The region can be drawn on only once the dialog is up, so the legend is painted from the
  // starting callback. The id is captured by value.
  OVXSTARTINGCALLBACKW([legend] {
    if (!winkit::SELECTGRAPHICSOBJECT(legend)) return 2;
    winkit::CLEARSCREENAREA(0, 0, 339, 83, winkit::RGB(0, 0, 150));
    struct Line {
      const char* label;
      int colour;
      const char* text;
    } lines[] = {{"PARTIAL", winkit::RGB(0, 255, 255), "reflection spread over several frames"},
                 {"FULL", winkit::RGB(255, 0, 0), "reflection in this frame only"},
                 {"REJECTED", winkit::RGB(255, 255, 0), "reflection near edge or bad pixels"}};
    int y = 22;
    for (const Line& l : lines) {
      winkit::BOLDFONT(1);
      winkit::DRAWSTRING(l.label, 8, y, l.colour);
      winkit::BOLDFONT(0);
      winkit::DRAWSTRING(l.text, 92, y, winkit::RGB(255, 255, 255));
      y += 24;
    }
    return 2;
  });
  int result = 0, ctl = 0;
  OVXCLOSEDIALOGBOXW(1, result, ctl);
  return result == 1 ? 0 : 1;
}

void find_hkl(App& a) {
  // Kept outside the loop, so text that could not be read is still in the field when the dialog
  // comes up again.
  std::string field(80, ' ');
  HklTarget target;
  for (;;) {
    OVXOPENDIALOGBOXW("Find HKL from Denzo files");
    OVXWRITESTRINGW("Reflection indices :", 20, 0);
    OVXEDITSTRINGW(gui::TextRef(field.data(), field.size()), 20);
    int result = 0, ctl = 0;
    OVXCLOSEDIALOGBOXW(1, result, ctl);
    if (result != 1) {
      // menu() ticked the item before calling, so a cancelled search has to untick it.
      a.checks.find_hkl = 0;
      show_checks(a);
      return;
    }
    int h = 0, k = 0, l = 0;
    // Only three readable integers end the loop; with fewer values, or text that makes read_list
    // throw, the dialog is simply shown again.
    try {
      if (fortio::read_list(field, h, k, l) == 3) {
        target = {h, k, l};
        break;
      }
    } catch (const std::exception&) {}
  }
  a.v.target = target;
  const auto folder = std::filesystem::path(a.v.paths.frame).parent_path();
  HklSearch s;
  {
    double fraction = 0;
    // Serves two ends: 0 means that no progress window exists yet, and once one is open this is
    // its control variable.
    int ctl = 0;
    auto progress = [&](double f) {
      // The window is created on the first progress report, so a search that never reports shows
      // none.
      if (ctl == 0) {
        OVXWINDOWPROPERTIESW("topmost,no_maxminbox,no_sysmenu");
        OVXWINDOWCAPTIONW("Searching the Denzo .x files ...");
        int r = 0, g = 0, b = 155;
        OVXPROGRESSBARW(40, fraction, r, g, b);
        int result = 0;
        ctl = 1;
        OVXCLOSEDIALOGBOXW(2, result, ctl);
      }
      fraction = f;
      winkit::WINDOWUPDATEREAL(fraction);
      // Lets window events be handled during the search, which otherwise occupies the program
      // until it is done.
      winkit::TEMP_YIELD();
    };
    s = find_reflection(folder, target, progress);
    if (ctl) {
      ctl = 0;
      winkit::WINDOWUPDATEINT(ctl);
    }
  }
  if (s.files == 0) {
    info("No Denzo .X files found");
  } else if (!s.unreadable.empty()) {
    info("Error opening file : " + s.unreadable.string());
    return;
  } else if (s.hits == 0) {
    info("Reflection not found");
  }
  // With nothing found the mark is taken off again.
  if (s.files == 0 || s.hits == 0) {
    a.checks.find_hkl = 0;
    show_checks(a);
    return;
  }
  a.v.paths.frame = s.first_frame.string();
  OVXOPENDIALOGBOXW("Find HKL from Denzo files");
  OVXOPENBOXW("depressed", " ");
  OVXFONTNAMEW("Courier New");
  // The indices are shown as typed, without the field's trailing blanks.
  const std::string typed = field.substr(0, field.find_last_not_of(' ') + 1);
  const std::string title = "Reflection   " + typed + "   was found in the " + "following integration file(s) :";
  const std::string heading = found_heading(s);
  // Every row as wide as the widest, so that the box and the dialog take the whole of each line.
  std::size_t width = std::max(title.size(), heading.size());
  for (const std::string& l : s.lines) width = std::max(width, l.size());
  const int chars = static_cast<int>(width);
  OVXWRITESTRINGW(title, chars, 0);
  OVXFORMFEEDW();
  OVXWRITESTRINGW(heading, chars, 0);
  OVXFORMFEEDW();
  for (const std::string& l : s.lines) {
    OVXWRITESTRINGW(l, chars, 0);
    OVXFORMFEEDW();
  }
  if (s.hits > 20) OVXWRITESTRINGW("etc ....", chars, 0);
  OVXDEFAULTFONTW();
  OVXCLOSEBOXW();
  int result = 0, ctl = 0;
  OVXCLOSEDIALOGBOXW(1, result, ctl);
  if (result == 1) fopen(a);
}

// Lets the user change the detector alignment and the relief box size. The fields edit copies,
// written back together only on acceptance. Nothing is saved to a file or replotted here.
void calibration(App& a) {
  DetectorAlignment& d = a.v.alignment;
  double values[7] = {d.detzerox, d.detzeroy, d.detzeroz, d.detrotx, d.detroty, d.detrotz, d.pixel_size};
  int box = a.v.tool.boxsize_3d;
  const char* labels[7] = {"DETZEROX (mm)", "DETZEROY (mm)", "DETZEROZ (mm)", "DETROTX (deg)",
                           "DETROTY (deg)", "DETROTZ (deg)", "PIXELSIZE (mm)"};
  OVXOPENDIALOGBOXW("CCD Calibration");
  OVXOPENBOXW("depressed", " ");
  for (int i = 0; i < 7; ++i) {
    OVXWRITESTRINGW(labels[i], 18, 0);
    OVXEDITREALW(values[i], 10);
    OVXFORMFEEDW();
  }
  OVXWRITESTRINGW("BOXSIZE_3D (pixels)", 18, 0);
  OVXEDITINTEGERW(box, 10);
  OVXCLOSEBOXW();
  int result = 0, ctl = 0;
  OVXCLOSEDIALOGBOXW(1, result, ctl);
  if (result != 1) return;
  d.detzerox = values[0];
  d.detzeroy = values[1];
  d.detzeroz = values[2];
  d.detrotx = values[3];
  d.detroty = values[4];
  d.detrotz = values[5];
  d.pixel_size = static_cast<float>(values[6]);
  a.v.tool.boxsize_3d = box;
}

void image_info(App& a) {
  Viewer& v = a.v;
  // The statistics lines are written anew, so they have to be left-justified and trimmed again
  // before the page shows them.
  write_statistics_lines(v);
  for (int n = 44; n <= 52; ++n)
    v.header[static_cast<std::size_t>(n)] = left_justified(v.header[static_cast<std::size_t>(n)]);
  redraw_header(a);
  int blue_r = 0, blue_g = 0, blue_b = 255;
  // The sheets belong to a window that outlives this call, so their handles are kept in App.
  std::array<int, 2>& pages = a.info_pages;
  OVXCREATEPROPSHEETW(pages[0]);
  OVXOPENDIALOGBOXW("Image information");
  OVXOPENBOXW("depressed", " ");
  const std::pair<const char*, int> rows[] = {{"Maximum pixel intensity :", 45}, {"Minimum pixel intensity :", 46},
                                              {"Number of cold pixels :", 47},   {"Number of zinger pixels :", 48},
                                              {"Number of zero pixels :", 52},   {"Average dark pixel :", 49},
                                              {"Average image pixel:", 50},      {"X-Y position of max pixel :", 51}};
  for (const auto& [label, line] : rows) {
    OVXTEXTCOLORDEFAULTW();
    OVXWRITESTRINGW(label, 20, 0);
    OVXTEXTCOLORW(blue_r, blue_g, blue_b);
    OVXWRITESTRINGW(a.shown[static_cast<std::size_t>(line)], 17, 0);
    OVXFORMFEEDW();
  }
  OVXTEXTCOLORDEFAULTW();
  OVXCLOSEBOXW();
  int result = 0, ctl = 0;
  OVXCLOSEDIALOGBOXW(0, result, ctl);
  OVXCREATEPROPSHEETW(pages[1]);
  OVXOPENDIALOGBOXW("Definitions");
  OVXOPENBOXW("depressed", " ");
  for (const char* line :
       {"Cold pixels are defined as pixels which have zero intensity",
        "in either the image or the dark frame (if loaded). They may", "be counted twice for each image.",
        "Zero pixels are defined as pixels with zero intensity at the",
        "same point in the image and the dark frame (if loaded).",
        "The average dark pixel should have a value of ca 100,",
        " depending on your detector. If a dark frame has not been", "loaded, it will be set to -1"}) {
    OVXWRITESTRINGW(line, 42, 0);
    OVXFORMFEEDW();
  }
  OVXCLOSEBOXW();
  OVXCLOSEDIALOGBOXW(0, result, ctl);
  OVXWINDOWCAPTIONW(std::string(kTitle) + " - Image Info");
  OVXWINDOWPROPERTIESW("topmost,no_maxminbox,independent");
  OVXMINIMIZEICONW("icon");
  OVXLOADPROPERTYSHEETSW(2, pages);
  a.info_ctl = 1;
  OVXCLOSEDIALOGBOXW(2, a.info_result, a.info_ctl);
}

void about(App&) {
  utsname u{};
  std::string system = uname(&u) == 0 ? std::string(u.sysname) : "Linux";
  std::string version = uname(&u) == 0 ? std::string(u.release) : "";
  // Both names are brought to 20 characters, so that the version starts at the same column
  // whatever the system is called.
  system.resize(20, ' ');
  version.resize(20, ' ');
  const auto mem = syskit::memory_info();
  // The share of memory in use, in whole percent: 16 GB in all with 4 GB available gives 75. A
  // total of zero gives 0 and avoids dividing by it.
  const int load =
      mem.total_bytes
          ? static_cast<int>(std::lround(100.0 * static_cast<double>(mem.total_bytes - mem.available_bytes) /
                                         static_cast<double>(mem.total_bytes)))
          : 0;
  OVXOPENDIALOGBOXW("About " + std::string(kTitle));
  OVXOPENBOXW("depressed", " ");
  OVXWRITESTRINGW("Orvex 1.0   System Program : " + std::string(kTitle), 45, 0);
  OVXFORMFEEDW();
  OVXWRITESTRINGW(std::string("Build date : ") + __DATE__, 45, 0);
  OVXFORMFEEDW();
  OVXWRITESTRINGW("Running under : " + system + version, 45, 0);
  OVXFORMFEEDW();
  OVXWRITESTRINGW(fortio::formatted(fortio::Format("(A,I9,A)"), "Physical Memory available : ",
                                    static_cast<long long>(mem.total_bytes / 1000), " KB"),
                  45, 0);
  OVXFORMFEEDW();
  OVXWRITESTRINGW(fortio::formatted(fortio::Format("(A,I3,A)"), "Current memory load : ", load, " %"), 45, 0);
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXRIGHTJUSTIFYW();
  OVXBUTTONW("OK", 8, 1);
  int result = 0, ctl = 0;
  OVXCLOSEDIALOGBOXW(0, result, ctl);
}

// An outside program started without waiting; a start that fails is said.
void start(const std::string& program, const std::string& argument, std::optional<syskit::Process>* keep = nullptr) {
  // A failed start arrives as an exception. It becomes a message box here, so menu() can carry on
  // as usual.
  try {
    auto p = syskit::start_process(syskit::Command(program, {argument}));
    if (keep) *keep = std::move(p);
  } catch (const std::exception& e) {
    info("Unable to start " + program + "%nl" + e.what());
  }
}

// Turns one tool on or off and the other two off. A tool window already open is not touched here;
// plot_tool replaces it once the new tool has a box to show.
void set_tool(App& a, int Checks::*chosen) {
  Checks& c = a.checks;
  // Worked out before all three marks are cleared; afterwards the chosen tool could no longer be
  // switched off.
  const int now = !(c.*chosen);
  c.zoom = c.profile = c.relief = 0;
  c.*chosen = now;
  c.find_hkl = 0;
  winkit::SELECTGRAPHICSOBJECT(kImage);
  // Only the profile tool needs an area selected by dragging, which image_mouse reads on release.
  // The others work from the click alone and have selection turned off.
  winkit::SETGRAPHICSSELECTION(c.profile ? 2 : 0);
  show_checks(a);
}

// Carries out a menu item, found by its exact caption, ampersands and dots included. A caption
// changed in MAIN has to be changed here as well, or the item silently does nothing.
int menu(App& a, std::string_view item) {
  Checks& c = a.checks;
  Viewer& v = a.v;
  auto is = [&](std::string_view s) { return item == s; };
  if (is("E&xit")) return 0;
  if (is("&About FRAMEVIEW ImageTool ...")) {
    about(a);
    return 2;
  }
  // Everything below works on the current frame. Opening a file has its own callback in MAIN and
  // so is possible without one.
  if (!v.frame_loaded) return 2;
  if (is("Open &Denzo File")) {
    if (v.denzo_present)
      start(a.programs.editor, v.paths.denzo);
    else
      info("No Denzo integration files found");
  } else if (is("Save as C&BF")) {
    start(a.programs.cbf, v.paths.frame);
  } else if (is("&Save as BMP File")) {
    const std::string name = numbered_file_name(".", "image", "bmp");
    winkit::SELECTGRAPHICSOBJECT(kImage);
    const int dib = winkit::GETSCREENDIB(0, 0, v.size.columns - 1, v.size.rows - 1);
    int error = 0;
    // A zero handle or an empty name skips the export and is reported as a failure. The bitmap is
    // released whether or not the export succeeded.
    if (dib && !name.empty()) winkit::EXPORTBMP(dib, name, error);
    if (dib) winkit::RELEASESCREENDIB(dib);
    v.status = (dib && !name.empty() && error == 0) ? "Written BMP file : " + name : "BMP file could not be written";
    show_status(a);
  } else if (is("&Copy to Clipboard")) {
    winkit::SELECTGRAPHICSOBJECT(kImage);
    winkit::COPYGRAPHICSTOCLIPBOARD(0, 0, v.size.columns - 1, v.size.rows - 1);
  } else if (is("Image 1+2") || is("Image 1") || is("Image 2")) {
    // The exposures are chosen when the frame is read, so this needs a new read and not just a new
    // plot.
    c.both = is("Image 1+2");
    c.first = is("Image 1");
    c.second = is("Image 2");
    show_checks(a);
    fopen(a);
  } else if (is("&White on Black") || is("&Black on White") || item.rfind("Colour Table", 0) == 0) {
    c.white_on_black = is("&White on Black");
    c.black_on_white = is("&Black on White");
    // At most one caption matches, so choosing a monochrome mode clears all four tables.
    for (int i = 0; i < 4; ++i) c.table[static_cast<std::size_t>(i)] = is("Colour Table" + std::to_string(i + 1));
    show_checks(a);
    // set_default_levels sees only the viewer, so the new colour mode has to be copied there
    // first.
    checks_to_flags(a);
    set_default_levels(v);
    winkit::WINDOWUPDATEINT(v.levels.scale_max);
    plot(a);
  } else if (is("&Colour Intensity ...")) {
    colour_intensity(a);
  } else if (is("&Use Auto Scaling")) {
    // Only the mark changes at once; the viewer's flag follows with the next plot or read.
    c.auto_scaling = !c.auto_scaling;
    show_checks(a);
  } else if (is("&Correct for Sensitivity")) {
    c.sensitivity = !c.sensitivity;
    show_checks(a);
    fopen(a);
  } else if (is("&Subtract Dark Image")) {
    c.dark = !c.dark;
    // Turning the correction on asks for the dark frame to be read again and not reused.
    if (c.dark) v.flags.reload_dark = true;
    show_checks(a);
    fopen(a);
  } else if (is("&Image Info ...")) {
    image_info(a);
  } else if (is("&Find Denzo HKL")) {
    if (!v.denzo_present) {
      info("No Denzo integration files found");
      return 2;
    }
    c.find_hkl = !c.find_hkl;
    show_checks(a);
    if (c.find_hkl) {
      // Searching for a reflection and showing the integration boxes exclude each other, here and
      // in the boxes item below.
      c.boxes = 0;
      show_checks(a);
      find_hkl(a);
    }
  } else if (is("Denzo Integration Boxes")) {
    if (!v.denzo_present) {
      info("No Denzo integration files found");
      return 2;
    }
    c.boxes = !c.boxes;
    if (c.boxes) {
      c.find_hkl = 0;
      // Cancelling the dialog takes back the mark just set.
      if (integration_display(a) != 0) c.boxes = !c.boxes;
    }
    show_checks(a);
    plot(a);
  } else if (is("Show &Primary Beam")) {
    c.beam = !c.beam;
    show_checks(a);
    plot(a);
  } else if (is("Show &Bad Pixels")) {
    // Without a list of bad pixels there is nothing to mark, and the item stays unticked.
    if (!v.bad_pixels.empty()) {
      c.bad_pixels = !c.bad_pixels;
      show_checks(a);
      plot(a);
    }
  } else if (is("Denzo Integration Profiles")) {
    start(a.programs.profview, v.paths.frame, &a.profview);
  } else if (is("Show &Sensitivity Map")) {
    // The map is opened like any frame and takes the current frame's place, name included.
    v.paths.frame = (a.programs.calibration / "sensical.kcd").string();
    fopen(a);
  } else if (is("Show &Overflows")) {
    c.overflows = !c.overflows;
    show_checks(a);
    plot(a);
  } else if (is("&CCD Calibration")) {
    // Offered only when an alignment file was read, so that there are values to edit.
    if (v.alignment.read) calibration(a);
  } else if (is("&Zoom Window")) {
    set_tool(a, &Checks::zoom);
  } else if (is("&2D Reflection Profile")) {
    set_tool(a, &Checks::profile);
  } else if (is("&3D Reflection Profile")) {
    set_tool(a, &Checks::relief);
  }
  return 2;
}

// ---- Pages and the main window -------------------------------------------------------------------

void value_line(App& a, const char* label, int line) {
  int r = 0, g = 0, b = 255;
  OVXWRITESTRINGW(label, 8, 0);
  OVXTEXTCOLORW(r, g, b);
  // Bound to the string in App, which redraw_header refreshes after each read.
  OVXWRITESTRINGW(a.shown[static_cast<std::size_t>(line)], 12, 0);
  OVXTEXTCOLORDEFAULTW();
  OVXFORMFEEDW();
}

void display_page(App& a) {
  OVXCREATEPROPSHEETW(a.pages[0]);
  OVXOPENDIALOGBOXW("Display");
  value_line(a, "Theta : ", 40);
  value_line(a, "Omega : ", 41);
  value_line(a, "Phi : ", 42);
  value_line(a, "Kappa : ", 43);
  value_line(a, "Dx : ", 44);
  OVXWRITESTRINGW("Offset :", 8, 0);
  // The field edits the level in place; the picture follows only at the next plot, for instance
  // with the Redisplay button.
  OVXEDITINTEGEREXW(a.v.levels.offset, 5, 5, -1000, 1000);
  OVXFORMFEEDW();
  OVXWRITESTRINGW("Scale max :", 8, 0);
  OVXEDITINTEGEREXW(a.v.levels.scale_max, 5, 5, 1, 65535);
  OVXFORMFEEDW();
  int no_grey = 1;
  // Shared by both scale boxes. The marks have to reach the viewer before the default levels are
  // chosen, and the Scale max field is refreshed to show the result.
  auto levels = [&a] {
    checks_to_flags(a);
    set_default_levels(a.v);
    winkit::WINDOWUPDATEINT(a.v.levels.scale_max);
    return plot(a);
  };
  OVXCHECKBOXEXW("Logarithmic", a.logarithmic, 1, 0, no_grey, levels);
  OVXCHECKBOXEXW("Linear", a.linear, 1, 0, no_grey, levels);
  // Ties the two boxes together, so that choosing one clears the other.
  OVXGANGW(2, {a.logarithmic, a.linear});
  OVXFORMFEEDW();
  OVXCENTERW();
  OVXBUTTONEXW("Redisplay image", 15, 1, 1, 0, no_grey, [&a] { return plot(a); });
  OVXFORMFEEDW();
  OVXCENTERW();
  OVXBUTTONEXW("Reload image", 15, 0, 1, 0, no_grey, [&a] { return fopen(a); });
  OVXFORMFEEDW();
  OVXNEWLINEW();
  const std::pair<const char*, std::function<int()>> steps[] = {{"Next image", [&a] { return step(a, 1, false); }},
                                                                {"Previous image", [&a] { return step(a, -1, false); }},
                                                                {"Next set", [&a] { return step(a, 1, true); }},
                                                                {"Previous set", [&a] { return step(a, -1, true); }}};
  for (const auto& [caption, cb] : steps) {
    OVXCENTERW();
    OVXBUTTONEXW(caption, 15, 0, 1, 0, no_grey, cb);
    OVXFORMFEEDW();
  }
  int result = 0, ctl = 0;
  OVXCLOSEDIALOGBOXW(0, result, ctl);
}

void header_page(App& a, int& handle, const char* title, int first, int last) {
  OVXCREATEPROPSHEETW(handle);
  OVXOPENDIALOGBOXW(title);
  OVXOPENBOXW("depressed", " ");
  OVXFONTNAMEW("Courier New");
  // The lines change with every frame and a header line holds up to 80 characters (a Denzo trailer line
  // is kept as it stands), so each row takes that room from the start: a narrower row cut them off. The
  // row is built on 80 blanks, so that it is measured by the font's own advance rather than by its
  // rounded average character width, which falls short over 80 characters; the first frame read fills it.
  for (int n = first; n <= last; ++n) {
    // Taken by reference, because the page has to be bound to App's own string for redraw_header
    // to update it.
    std::string& line = a.shown[static_cast<std::size_t>(n)];
    if (line.empty()) line.assign(80, ' ');
    OVXWRITESTRINGW(line, 80, 0);
    OVXFORMFEEDW();
  }
  OVXDEFAULTFONTW();
  OVXCLOSEBOXW();
  int result = 0, ctl = 0;
  OVXCLOSEDIALOGBOXW(0, result, ctl);
}

void initialise(App& a, const std::string& argument) {
  Viewer& v = a.v;
  // Comes first, because a reset after the calibration files were read would discard what they
  // supplied.
  v.reset();
  read_sensitivity_file(v, a.programs.calibration);
  read_bad_pixel_file(v, a.programs.calibration);
  read_alignment_file(v, a.programs.calibration);
  // Kept to 255 characters, the same length as the file dialog's buffer.
  const std::string arg = argument.substr(0, std::min<std::size_t>(255, argument.size()));
  if (arg.find_first_not_of(' ') != std::string::npos) {
    v.paths.frame = arg.substr(0, arg.find_last_not_of(' ') + 1);
  } else {
    // Without an argument the first frame of the current folder is taken if it exists; otherwise
    // the empty name makes MAIN's starting callback show a hint. No frame is read here, as there
    // is no window yet.
    v.paths.frame = exists("s01f0001.kcd") ? "s01f0001.kcd" : "";
  }
  v.paths.dark = dark_name(uncompressed_name(v.paths.frame));
  v.paths.denzo = denzo_name(uncompressed_name(v.paths.frame));
  set_default_beam(v);
}

}  // namespace

// Null unless MAIN is running. The pointer must not be kept beyond MAIN's return, when the viewer
// it points to is gone.
const Viewer* running_viewer() { return the_app ? &the_app->v : nullptr; }

int MAIN(const std::string& argument, const Programs& programs) {
  // Every callback below captures this local by reference, which holds because the closing call at
  // the end does not return until the main window is closed.
  App a;
  a.programs = programs;
  the_app = &a;
  initialise(a, argument);
  // The three pages are built before the main window, which takes them in further down through
  // OVXLOADPROPERTYSHEETSW.
  display_page(a);
  header_page(a, a.pages[1], "KCD Header", 3, 27);
  header_page(a, a.pages[2], "Denzo Header", 53, 78);
  set_caption(a);
  OVXOPENDIALOGBOXW(a.v.caption);
  OVXWINDOWSTYLEW("3d_thin,no_border");
  OVXMINIMIZEICONW("icon");
  OVXCLOSECONTROLW([] { return 0; });
  OVXDEFINECLASSNAMEW("FRAMEVIEWMAIN");
  OVXDEFINEMESSAGECALLBACKW([] { return 2; });
  OVXFILTERW("Nonius KappaCCD file", "*.kcd", 1);
  // The compressed file types are offered only when the program that unpacks them can be found.
  if (unpacker_present(a.programs.gzip)) {
    OVXFILTERW("Compressed KappaCCD file", "*.kcd.Z", 0);
    OVXFILTERW("Gzipped KappaCCD file", "*.kcd.gz", 0);
  }
  // Makes a handler for one caption. The inner function holds its own copy of the text, since it
  // is called long after the temporary string has gone.
  auto cb = [&a](std::string item) { return [&a, item] { return menu(a, item); }; };
  auto open = [&a] {
    // A blank buffer means that no file was chosen: npos + 1 wraps to 0 and the copy comes out
    // empty.
    const std::string chosen = a.open_name.substr(0, a.open_name.find_last_not_of(' ') + 1);
    if (chosen.empty()) return 2;
    a.v.paths.frame = chosen;
    return fopen(a);
  };
  OVXADDMENUITEMFILEOPENW(1, "&File[&Open KCD File ...]", "Select KCD File",
                          gui::TextRef(a.open_name.data(), a.open_name.size()), open);
  OVXADDMENUITEMW(2, "Open &Denzo File", 1, cb("Open &Denzo File"), {});
  orvex::add_picture_menu({.save = cb("&Save as BMP File"),
                           .after_save = [&cb] { OVXADDMENUITEMW(2, "Save as C&BF", 1, cb("Save as C&BF"), {}); },
                           .copy = cb("&Copy to Clipboard"),
                           .shortcut_labels = false});
  OVXADDMENUITEMW(2, "|,E&xit", 1, cb("E&xit"), {});
  Checks& c = a.checks;
  OVXADDMENUITEMW(1, "&Display[&Colour Intensity ...]", 1, cb("&Colour Intensity ..."), {});
  // The mark passed with an item is the one its handler changes and show_checks refreshes.
  OVXADDMENUITEMGW(2, "|,#Image 1+2", c.both, 1, cb("Image 1+2"), {});
  OVXADDCHECKEDMENUITEMW(2, "Image 1", c.first, 1, cb("Image 1"), {});
  OVXADDCHECKEDMENUITEMW(2, "Image 2", c.second, 1, cb("Image 2"), {});
  OVXADDMENUITEMGW(2, "|,#&White on Black", c.white_on_black, 1, cb("&White on Black"), {});
  OVXADDCHECKEDMENUITEMW(2, "&Black on White", c.black_on_white, 1, cb("&Black on White"), {});
  for (int i = 0; i < 4; ++i) {
    const std::string t = "Colour Table" + std::to_string(i + 1);
    OVXADDCHECKEDMENUITEMW(2, t, c.table[static_cast<std::size_t>(i)], 1, cb(t), {});
  }
  OVXADDMENUITEMGW(2, "|,#&Use Auto Scaling", c.auto_scaling, 1, cb("&Use Auto Scaling"), {});
  OVXADDCHECKEDMENUITEMW(2, "&Correct for Sensitivity", c.sensitivity, 1, cb("&Correct for Sensitivity"), {});
  OVXADDCHECKEDMENUITEMW(2, "&Subtract Dark Image", c.dark, 1, cb("&Subtract Dark Image"), {});
  OVXADDMENUITEMW(1, "&Utilities[&Image Info ...]", 1, cb("&Image Info ..."), {});
  OVXADDMENUITEMGW(2, "|,#Show &Primary Beam", c.beam, 1, cb("Show &Primary Beam"), {});
  OVXADDCHECKEDMENUITEMW(2, "Show &Bad Pixels", c.bad_pixels, 1, cb("Show &Bad Pixels"), {});
  OVXADDCHECKEDMENUITEMW(2, "Show &Overflows", c.overflows, 1, cb("Show &Overflows"), {});
  OVXADDMENUITEMW(2, "Show &Sensitivity Map", 1, cb("Show &Sensitivity Map"), {});
  OVXADDMENUITEMW(2, "&CCD Calibration", 1, cb("&CCD Calibration"), {});
  OVXADDMENUITEMGW(2, "|,#&Find Denzo HKL", c.find_hkl, 1, cb("&Find Denzo HKL"), {});
  OVXADDCHECKEDMENUITEMW(2, "Denzo Integration Boxes", c.boxes, 1, cb("Denzo Integration Boxes"), {});
  OVXADDMENUITEMW(2, "Denzo Integration Profiles", 1, cb("Denzo Integration Profiles"), {});
  OVXADDMENUITEMGW(2, "|,#&Zoom Window", c.zoom, 1, cb("&Zoom Window"), {});
  OVXADDCHECKEDMENUITEMW(2, "&2D Reflection Profile", c.profile, 1, cb("&2D Reflection Profile"), {});
  OVXADDCHECKEDMENUITEMW(2, "&3D Reflection Profile", c.relief, 1, cb("&3D Reflection Profile"), {});
  OVXADDMENUITEMW(1, "&Help[&About FRAMEVIEW ImageTool ...]", 1, cb("&About FRAMEVIEW ImageTool ..."), {});

  int image = kImage, bar = kBar;
  OVXOPENBOXW("invisible", " ");
  // The region takes the frame size the viewer has at this point and is not resized afterwards;
  // plot() checks it against each frame.
  OVXOPENGRAPHICSWINDOWEXW(a.v.size.columns, a.v.size.rows, "black,full_mouse_input", image, 1,
                           [&a] { return image_mouse(a); }, {});
  OVXOPENGRAPHICSWINDOWW(20, a.v.size.rows, "black", bar);
  OVXCLOSEBOXW();
  OVXLOADPROPERTYSHEETSW(3, a.pages);
  OVXFORMFEEDW();
  OVXOPENBOXW("status,depressed", " ");
  int r = 0, g = 0, b = 255;
  OVXTEXTCOLORW(r, g, b);
  OVXFONTNAMEW("Courier New");
  OVXWRITESTRINGW(a.v.status, 110, 0);
  OVXDEFAULTFONTW();
  OVXTEXTCOLORDEFAULTW();
  OVXCLOSEBOXW();
  // The first frame is read only here, once the regions to paint and the texts to refresh exist.
  OVXSTARTINGCALLBACKW([&a] {
    set_caption(a);
    plot_bar(a);
    if (exists(a.v.paths.frame)) {
      fopen(a);
    } else {
      // Started bare (or on a frame that is not there): the black picture says what to open.
      a.v.status =
          a.v.paths.frame.empty()
              ? std::string(
                    "No frame is open. Choose File > Open KCD File ... to show a KappaCCD frame "
                    "(*.kcd).")
              : refusal_status(a.v.paths.frame, "it is not there") + ". Choose a frame with File > Open KCD File ...";
      show_status(a);
      say_in_picture(a, a.v.status);
    }
    return 2;
  });
  int result = 0, ctl = 0;
  // Runs the window until the user closes it; everything above only described it.
  OVXCLOSEDIALOGBOXW(0, result, ctl);
  // Cleared before the App is destroyed, so that running_viewer cannot hand out a dead pointer.
  the_app = nullptr;
  return 0;
}

}  // namespace frameview
