/*
 * Converts drawing requests in a fixed logical space into pixels and passes them to winkit. A
 * helper such as LINEA or CERCHIO sets the colour, puts its coordinates in an array pair and calls
 * GRAPHS, which picks the operation and draws through the primitives, where px and py apply the
 * scale. The requests share the state behind xwin(), so the colour, page size and menu_redraw set
 * by one act on the next. Menu input takes the same route: GETKEY sends operation 5, which hands
 * over to menu_request.
 */
#include "graphics.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "menus.hpp"
#include "orvex/core/system_utils.hpp"
#include "winkit/drawing.hpp"
#include "winkit/printing.hpp"
#include "winkit/events.hpp"
#include "winkit/system.hpp"

namespace wkob92 {

namespace {

// TASTO takes its lit edge from the entry eight places after the active colour, so the order
// matters: 3 pairs with 11 and 7 with 15.
constexpr std::array<std::array<int, 3>, 16> palette{{{0, 0, 0},
                                                      {0, 0, 155},
                                                      {0, 155, 0},
                                                      {0, 185, 185},
                                                      {155, 0, 135},
                                                      {185, 0, 185},
                                                      {180, 180, 0},
                                                      {195, 195, 195},
                                                      {100, 100, 100},
                                                      {0, 0, 255},
                                                      {0, 255, 0},
                                                      {0, 255, 255},
                                                      {255, 0, 0},
                                                      {255, 0, 255},
                                                      {255, 255, 0},
                                                      {255, 255, 255}}};

// The scale of the surface drawn on: the region's, or the page's while a printer page is open.
double sx() {
  const XwinState& s = xwin();
  if (s.printer == 0) return shell_scale().sx;
  // A printer page is measured at each call; print_request has set width to 959 by then, so the
  // page is divided into 960 logical columns.
  int w = 0, h = 0;
  winkit::GETGRAPHICALRESOLUTION(w, h);
  return w / static_cast<double>(s.width + 1);
}
double sy() {
  const XwinState& s = xwin();
  if (s.printer == 0) return shell_scale().sy;
  int w = 0, h = 0;
  winkit::GETGRAPHICALRESOLUTION(w, h);
  return h / static_cast<double>(s.height + 1);
}
int px(int x) { return nearest(x * sx()); }
int py(int y) { return nearest(y * sy()); }

std::string cut79(std::string_view text) { return std::string(text.substr(0, std::min<std::size_t>(79, text.size()))); }

void draw_title_strip() {
  XwinState& s = xwin();
  FILLRECTANGLE(81, 0, s.width, 20, 3);
  TASTO(81, 0, s.width - 81, 20, 1, 1);
}

}  // namespace

int nearest(double v) { return static_cast<int>(v >= 0 ? v + 0.5 : v - 0.5); }

ShellScale& shell_scale() {
  static ShellScale s;
  return s;
}

XwinState& xwin() {
  static XwinState s;
  return s;
}

Points& points() {
  static Points p;
  return p;
}

void reset_graphics() {
  xwin() = XwinState{};
  points() = Points{};
  reset_button_labels();
}

int SETCOL(int colour) {
  if (colour < 0 || colour > 15) return winkit::RGB(0, 0, 0);
  const auto& c = palette[static_cast<std::size_t>(colour)];
  return winkit::RGB(c[0], c[1], c[2]);
}

void FILLRECTANGLE(int x1, int y1, int x2, int y2, int colour) {
  winkit::FILLRECTANGLE(px(x1), py(y1), px(x2), py(y2), SETCOL(colour));
}

void CLEARSCREENAREA(int x1, int y1, int x2, int y2, int colour) {
  int bottom = py(y2);
  const int screen = shell_scale().screen_height;
  // Rounding can leave the lower edge a few pixels short, so an edge within 5 pixels of the screen
  // height is moved onto it: with a height of 480 and no scaling, logical 479 becomes 480.
  if (xwin().printer == 0 && std::abs(bottom - screen) <= 5) bottom = screen;
  winkit::CLEARSCREENAREA(px(x1), py(y1), px(x2), bottom, SETCOL(colour));
}

void RECTANGLE(int x1, int y1, int x2, int y2, int colour) {
  winkit::RECTANGLE(px(x1), py(y1), px(x2), py(y2), SETCOL(colour));
}

void DRAWLINE(int x1, int y1, int x2, int y2, int colour) {
  winkit::DRAWLINE(px(x1), py(y1), px(x2), py(y2), SETCOL(colour));
}

void ELLIPSE(int x, int y, int rx, int ry, int colour) {
  winkit::DRAWELLIPSE(px(x), py(y), nearest(rx * sx()), nearest(ry * sy()), SETCOL(colour));
}

void FILLELLIPSE(int x, int y, int rx, int ry, int colour) {
  winkit::DRAWFILLEDELLIPSE(px(x), py(y), nearest(rx * sx()), nearest(ry * sy()), SETCOL(colour));
}

namespace {
// The first n points in pixels, in two arrays kept for the next call.
struct PixelPoints {
  std::vector<int> x, y;
};
// The reference is to one static buffer that the next call overwrites, so it must be used up at
// once. A negative n would become a huge size, which is why both callers return early for n <= 0.
const PixelPoints& in_pixels(const int* x, const int* y, int n) {
  static PixelPoints p;
  p.x.resize(static_cast<std::size_t>(n));
  p.y.resize(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < p.x.size(); ++i) {
    p.x[i] = px(x[i]);
    p.y[i] = py(y[i]);
  }
  return p;
}
}  // namespace

void POLYLINE(const int* x, const int* y, int n, int colour) {
  if (n <= 0) return;
  const PixelPoints& p = in_pixels(x, y, n);
  winkit::DRAWPOLYLINE(p.x, p.y, n, SETCOL(colour));
}

void FILLPOLYGON(const int* x, const int* y, int n, int colour) {
  if (n <= 0) return;
  const PixelPoints& p = in_pixels(x, y, n);
  winkit::DRAWFILLEDPOLYGON(p.x, p.y, n, SETCOL(colour));
}

int font_height(int screen_width) {
  switch (screen_width) {
  case 640: return 13;
  case 800: return 15;
  case 1024: return 20;
  case 1280: return 27;
  default: return nearest(screen_width / 50.0);
  }
}

// The configured font wins if it is present, then Arial, then the plain text setting. On a 640
// pixel wide screen the size stays at 1.0 whatever the region's own scale; a printer page uses its
// own.
void SETTEXTATTRIBUTE() {
  const ShellScale& sc = shell_scale();
  const double s = xwin().printer != 0 ? sx() : sc.screen_width == 640 ? 1.0 : sc.sx;
  if (!sc.screen_font.empty() && orvex::ISFONTPRESENT(sc.screen_font) != 0) {
    winkit::SELECTFONT(sc.screen_font);
    winkit::SCALEFONT(s);
  } else if (orvex::ISFONTPRESENT("Arial") != 0) {
    winkit::SELECTFONT("Arial");
    winkit::SCALEFONT(s);
  } else {
    winkit::SETTEXTATTRIBUTE(1, s, 0, 0);
  }
}

void DRAWSTRING(std::string_view text, int x, int y, int colour, int length) {
  if (length <= 0) return;
  const std::string_view shown = text.substr(0, std::min<std::size_t>(static_cast<std::size_t>(length), text.size()));
  winkit::BOLDFONT(1);
  int width = 0, ascent = 0, descent = 0;
  // The ascent moves the given top of the text down to its baseline. An empty string is measured
  // as X so that there is something to measure.
  winkit::GETTEXTSIZE(shown.empty() ? "X" : shown, width, ascent, descent);
  winkit::DRAWSTRING(shown, px(x), py(y) + ascent, SETCOL(colour));
}

// The frame is two L-shaped polygons as wide as depth: lower covers the bottom and right edges,
// upper the left and top. Dark above and bright below looks pressed, the reverse raised. State 1
// shows the pressed look, waits a tenth of a second and falls through to the raised one.
void TASTO(int x, int y, int w, int h, int state, int depth) {
  const int d = depth;
  const std::array<int, 6> lower_x{x, x + d, x + w - d, x + w - d, x + w, x + w};
  const std::array<int, 6> lower_y{y + h, y + h - d, y + h - d, y + d, y, y + h};
  const std::array<int, 6> upper_x{x, x + d, x + d, x + w - d, x + w, x};
  const std::array<int, 6> upper_y{y + h, y + h - d, y + d, y + d, y, y};
  const int bright = xwin().active_colour + 8;
  const auto look = [&](int lower, int upper) {
    FILLPOLYGON(lower_x.data(), lower_y.data(), 6, lower);
    FILLPOLYGON(upper_x.data(), upper_y.data(), 6, upper);
  };
  if (state == 1) {
    look(bright, 8);
    UPDATEGRAPHICS();
    pause_tenth();
  }
  look(8, bright);
}

void pause_tenth() { winkit::SLEEP(0.1); }

void UPDATEGRAPHICS() {
  winkit::PERFORMGRAPHICSUPDATE();
  winkit::TEMP_YIELD();
}

// count changes meaning with the operation: text length for 1, 9 and 15, diameter for 10 and 11,
// number of points for 13 and 14, number of entries for 16, and for 5 the menu going in and the
// result coming out. The operations tested first set the caller's variable to 0.
void GRAPHS(Points& p, int& count, int operation, std::string_view text_in, int colour) {
  XwinState& s = xwin();
  if (operation == 0 || operation == 2 || operation == 3 || operation == 6 || operation == 7 || operation == 8 ||
      operation == 12)
    count = 0;
  const std::string text = cut79(text_in);
  switch (operation) {
  case -1:
  case 0:
  case 8: break;
  case 1:
    s.title = std::string(text_in.substr(0, std::min<std::size_t>(80, text_in.size())));
    s.title.resize(80, ' ');
    s.x_origin = 80.0;
    s.y_origin = 20.0;
    SETTEXTATTRIBUTE();
    winkit::CLEARSCREEN();
    s.active_colour = 3;
    draw_title_strip();
    FILLRECTANGLE(0, 0, 80, 20, 3);
    TASTO(0, 0, 80, 20, 1, 1);
    DRAWSTRING("  KOB92", 4, 4, 4, 7);
    DRAWSTRING(text, 84, 4, 4, count);
    s.menu_redraw = 1;
    break;
  case 2:
    DRAWLINE(p.x[0], p.y[0], p.x[1], p.y[1], s.colour);
    // A line reaching the menu strip or the title strip may have damaged it, so the next menu
    // request is told to redraw.
    if (p.x[0] <= 80 || p.x[1] <= 80 || p.y[0] <= 20 || p.y[1] <= 20) s.menu_redraw = 1;
    break;
  case 3:
    draw_title_strip();
    DRAWSTRING(s.title, 84, 4, 4, 80);
    break;
  case 5: count = menu_request(p, count); break;
  case 6:
    if (s.printer == 0) CLEARSCREENAREA(81, 21, s.width, s.height, 0);
    break;
  case 7: CLEARSCREENAREA(0, 21, s.width, s.height, 0); break;
  case 9: {
    // The sign of p.x[0] is a flag: a negative value also clears the left strip and draws an arrow
    // before the text. With -20 and an origin of 80 the text starts at 100 and the arrow spans 70
    // to 93.
    const int x = nearest(std::abs(p.x[0]) + s.x_origin);
    const int y = p.y[0] > s.height ? s.height - 7 : p.y[0];
    if (p.x[0] < 0) {
      CLEARSCREENAREA(0, 21, 80, s.height, 0);
      const std::array<int, 8> ax{x - 30, x - 15, x - 15, x - 7, x - 15, x - 15, x - 30, x - 30};
      const std::array<int, 8> ay{y + 5, y + 5, y, y + 8, y + 16, y + 11, y + 11, y + 5};
      POLYLINE(ax.data(), ay.data(), 8, s.colour);
      FILLPOLYGON(ax.data(), ay.data(), 8, s.colour);
    }
    FILLRECTANGLE(x, y, s.width, y + s.line_height - 5, 0);
    DRAWSTRING(text, x, y, s.colour, std::max(count, 0));
    break;
  }
  case 10:
  case 11: {
    const int r = count / 2;
    const int rx = s.printer != 0 ? nearest(2.0 * r) : r;
    if (operation == 10)
      ELLIPSE(p.x[0] + r, p.y[0] + r, rx, r, s.colour);
    else
      FILLELLIPSE(p.x[0] + r, p.y[0] + r, rx, r, s.colour);
    if (p.x[0] < 81 || p.y[0] < 21) s.menu_redraw = 1;
    break;
  }
  case 12: s.colour = colour; break;
  case 13: POLYLINE(p.x.data(), p.y.data(), std::clamp(count, 0, 100), colour); break;
  case 14: FILLPOLYGON(p.x.data(), p.y.data(), std::clamp(count, 0, 100), colour); break;
  case 15:
    FILLRECTANGLE(81, s.height - 13, s.width, s.height, 0);
    DRAWSTRING(text, 81, s.height - 13, s.colour, std::max(count, 0));
    UPDATEGRAPHICS();
    break;
  case 16:
    s.legend_count = std::clamp(count, 0, 8);
    for (int k = 1; k <= s.legend_count; ++k) {
      // Entries lie three characters apart and two are kept, so the third entry starts at 6.
      // Entries past the end of the text become empty.
      const std::size_t at = static_cast<std::size_t>(3 * k - 3);
      s.legend[static_cast<std::size_t>(k - 1)] = at < text.size() ? text.substr(at, 2) : std::string();
    }
    break;
  default: std::fputs("xwin\n", stderr); winkit::ABORTPROGRAM(1);
  }
}

int LUNG(std::string_view text) {
  const auto at = text.find_last_not_of(' ');
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

namespace {
// GRAPHS takes its count by reference, and operations 3 and 8 write 0 back, so this shared
// variable stays 0 between calls.
int zero = 0;
// The drawing helpers keep their points to themselves: the shared arrays may hold the clicks a picker
// is collecting while it draws.
Points& scratch() {
  static Points p;
  return p;
}
}  // namespace

void NEWPAGE() {
  int count = 0;
  GRAPHS(points(), count, 6, "", 0);
}

void ZFLUSH() {
  SETCOLR(1);
  int count = 0;
  GRAPHS(points(), count, 7, "", 0);
}

void SETCOLR(int colour) {
  int count = 0;
  GRAPHS(points(), count, 12, "", colour);
}

void LINEA(int x1, int y1, int x2, int y2, int colour) {
  // Operation 2 draws in the stored colour and ignores its colour argument, so the colour has to
  // be set first.
  SETCOLR(colour);
  Points& p = scratch();
  p.x[0] = x1;
  p.y[0] = y1;
  p.x[1] = x2;
  p.y[1] = y2;
  int count = 0;
  GRAPHS(p, count, 2, "", colour);
}

void METTIPIXEL(int x, int y, int colour) { LINEA(x, y, x, y, colour); }

// Turns centre and radius into the corner and diameter that operations 10 and 11 expect: radius 6
// at x = 100 gives corner 94 and count 12. An outline uses colour1, a filled disc colour2.
void CERCHIO(int x, int y, int r, int colour1, int filled, int colour2) {
  Points& p = scratch();
  p.x[0] = x - r;
  p.y[0] = y - r;
  int count = 2 * r;
  SETCOLR(filled == 0 ? colour1 : colour2);
  GRAPHS(p, count, filled == 0 ? 10 : 11, "", filled == 0 ? colour1 : colour2);
}

void PAINT(int x, int y, int colour, int c2, int r) {
  Points& p = scratch();
  p.x[0] = x - r;
  p.y[0] = y - r;
  int count = 2 * r;
  SETCOLR(colour);
  GRAPHS(p, count, 11, "", c2);
}

void set_message(std::string_view text) {
  XwinState& s = xwin();
  s.message = std::string(text.substr(0, std::min<std::size_t>(80, text.size())));
  // The length is taken before the padding, so PRINTMESS draws only the real text.
  s.message_length = static_cast<int>(s.message.size());
  s.message.resize(80, ' ');
  s.message_pending = 1;
}

void PRINTMESS() {
  XwinState& s = xwin();
  SETCOLR(14);
  int count = std::clamp(s.message_length, 0, 79);
  GRAPHS(points(), count, 15, std::string_view(s.message).substr(0, static_cast<std::size_t>(count)), 0);
  s.message_pending = 0;
}

void TOPL() { GRAPHS(points(), zero, 3, "", 0); }

int GETKEY(int choice) {
  int count = choice;
  GRAPHS(points(), count, 5, "", 0);
  return count;
}

int GETKEY1(int choice) {
  GETKEY(choice);
  return 1;
}

// Operation 8 only resets the count, so this puts the three display switches back without drawing
// anything.
void DEFSWI() {
  XwinState& s = xwin();
  s.edges = 0;
  s.symmetry = 0;
  s.scale = 1;
  GRAPHS(points(), zero, 8, "", 0);
}

}  // namespace wkob92
