// wkob92's graphics: one region in the status window, drawn in a fixed logical space of 639 x 479
// (959 x 575 while a printer page is open) that is scaled to the region's pixels. Everything the program
// shows goes through GRAPHS; the primitives below convert and draw, the helpers are the short requests
// the status pages and the molecular display make.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace wkob92 {

// Halves away from zero.
int nearest(double v);

// How the logical space meets the screen: set once when the status window opens.
struct ShellScale {
  double sx = 1.0;  // region width / 640
  double sy = 1.0;  // region height / 480
  int screen_width = 640;
  int screen_height = 480;
  int region = 1;                   // the region's handle
  std::string screen_font;          // KobScreenFont of orvex.ini, "" when unset
  std::filesystem::path help_text;  // the help pages (xkob92.txt)
  std::string structure_file;       // the structure file's name, for the picture file name
  std::filesystem::path folder;     // the structure folder, where picture files go
};
ShellScale& shell_scale();

// The driver's state, one for the run.
struct XwinState {
  int width = 639;
  int height = 479;
  std::string title = std::string(80, ' ');
  double aspect = 559.0 / 459.0;
  double x_origin = 80.0;
  double y_origin = 20.0;
  int line_height = 23;
  int colour = 0;
  int menu_redraw = 0;
  std::array<std::string, 8> legend{};
  int legend_count = 0;
  int printer = 0;
  int preset = 0;
  int preset_sub = 0;
  int edges = 0;
  int symmetry = 0;
  int scale = 1;
  int first_button = 1;
  int last_button = 41;
  int active_colour = 3;
  std::string message = std::string(80, ' ');
  int message_length = 0;
  int message_pending = 0;
};
XwinState& xwin();
// Everything back to the start of a run (the labels of the buttons too).
void reset_graphics();

// The two shared coordinate arrays of the requests.
struct Points {
  std::array<int, 100> x{};
  std::array<int, 100> y{};
};
Points& points();

// The palette: RGB value of a colour index 0..15; anything else is black.
int SETCOL(int colour);

// Primitives in logical coordinates.
void FILLRECTANGLE(int x1, int y1, int x2, int y2, int colour);
void CLEARSCREENAREA(int x1, int y1, int x2, int y2, int colour);
void RECTANGLE(int x1, int y1, int x2, int y2, int colour);
void DRAWLINE(int x1, int y1, int x2, int y2, int colour);
void ELLIPSE(int x, int y, int rx, int ry, int colour);
void FILLELLIPSE(int x, int y, int rx, int ry, int colour);
void POLYLINE(const int* x, const int* y, int n, int colour);
void FILLPOLYGON(const int* x, const int* y, int n, int colour);
// The first `length` characters of the text, bold, with their top at y.
void DRAWSTRING(std::string_view text, int x, int y, int colour, int length);
void SETTEXTATTRIBUTE();
// The font height in pixels for a screen width: 13, 15, 20, 27 for 640, 800, 1024, 1280.
int font_height(int screen_width);
// A three-dimensional bevel round a rectangle: state 0 raised, 1 pressed and then raised.
void TASTO(int x, int y, int w, int h, int state, int depth);
// A short pause of the click loop: the window keeps working through it.
void pause_tenth();

// Shows what was drawn and lets the window serve its events. Called between drawing steps of a long
// calculation it costs nothing more often than every 50 ms, and never waits.
void UPDATEGRAPHICS();

// The one request routine. The text holds at most 79 significant characters.
void GRAPHS(Points& p, int& count, int operation, std::string_view text, int colour);

// Requests.
int LUNG(std::string_view text);
void NEWPAGE();
void ZFLUSH();
void SETCOLR(int colour);
void LINEA(int x1, int y1, int x2, int y2, int colour);
void METTIPIXEL(int x, int y, int colour);
void CERCHIO(int x, int y, int r, int colour1, int filled, int colour2);
void PAINT(int x, int y, int colour, int c2, int r);
void PRINTMESS();
void TOPL();
// Operation 5 with the menu to draw; returns the result code.
int GETKEY(int choice);
int GETKEY1(int choice);
void DEFSWI();
// The message for the bottom line, shown by the next PRINTMESS.
void set_message(std::string_view text);

}  // namespace wkob92
