// Property sheets, drawing regions, bitmaps, icons, cursors, timer and sound.
#include "dlgkit/sheets.hpp"
#include "recorded.hpp"

#include <gtest/gtest.h>

using namespace dlgkit;
using namespace dlgkit_test;

namespace {

// Builds the argument part of an expected sheet record: n references numbered from 0, with the
// separator put before each one but the first. handles(3) gives "int& v0, int& v1, int& v2"; an n
// of 0 or less gives an empty string.
std::string handles(int n) {
  std::string s;
  for (int k = 0; k < n; ++k) s += (k ? ", int& v" : "int& v") + std::to_string(k);
  return s;
}

// The region cases pass 400 and 300 as literals, so a change of size there has to be made here
// too.
const std::string kSize = "int 400, int 300";

}  // namespace

// Each case pairs a call with the records it must leave; an empty list means that the call may
// record nothing. The page count goes into the format, and 1 and 10 are refused while 2, 3 and 9
// pass. The grave forms bind one handle more than they have pages: 9 pages take v0 to v9, so v
// needs at least ten elements, and 3 pages over a span of 3 are refused.
TEST(DlgkitSheets, PropertySheets) {
  check_golden({
      {"page", [](Vars& v) { OVXCREATEPROPSHEETW(v.handle); }, {"%sh& | int& handle"}},
      {"sheet of 3", [](Vars& v) { OVXLOADPROPERTYSHEETSW(3, v.v); }, {"%3ps& | " + handles(3)}},
      {"sheet with callback",
       [](Vars& v) { OVXLOADPROPERTYSHEETSEXW(2, v.v, cb1); },
       {"%^2ps& | " + handles(2) + ", cb1"}},
      {"grave sheet binds one more", [](Vars& v) { OVXLOADPROPERTYSHEETSEX1W(2, v.v); }, {"%`2ps& | " + handles(3)}},
      {"grave sheet of 9 with callback",
       [](Vars& v) { OVXLOADPROPERTYSHEETSEX2W(9, v.v, cb2); },
       {"%^`9ps& | " + handles(10) + ", cb2"}},
      {"sheet of 1", [](Vars& v) { OVXLOADPROPERTYSHEETSW(1, v.v); }, {}},
      {"sheet of 10",
       [](Vars& v) {
         // Both calls share one empty list, so a record from either of them fails the case.
         OVXLOADPROPERTYSHEETSW(10, v.v);
         OVXLOADPROPERTYSHEETSEX2W(10, v.v, cb1);
       },
       {}},
      {"grave sheet without its extra element",
       [](Vars& v) { OVXLOADPROPERTYSHEETSEX1W(3, std::span(v.v).first(3)); },
       {}},
      {"sheet over fewer handles than pages",
       [](Vars& v) { OVXLOADPROPERTYSHEETSEXW(4, std::span(v.v).first(3), cb1); },
       {}},
  });
}

// The caller's options follow the fixed words inside the brackets without their trailing blanks;
// four blanks leave "[rgb_colours,]", comma included. The kind picks the callbacks: 1 binds cb1
// alone, 2 binds the text '+' and then cb1 and cb2, and the other kinds tried (0, 3, 5) record
// nothing. Argument order matters as much as the format: the user surface 77 comes before the
// handle, the callbacks after it.
TEST(DlgkitSheets, DrawingRegions) {
  check_golden({
      {"region",
       [](Vars& v) { OVXOPENGRAPHICSWINDOWW(400, 300, "full_mouse_input  ", v.handle); },
       {"%`gr[rgb_colours,full_mouse_input]& | " + kSize + ", int& handle"}},
      {"region, blank options",
       [](Vars& v) { OVXOPENGRAPHICSWINDOWW(400, 300, "    ", v.handle); },
       {"%`gr[rgb_colours,]& | " + kSize + ", int& handle"}},
      {"region, one callback",
       [](Vars& v) { OVXOPENGRAPHICSWINDOWEXW(400, 300, "grey", v.handle, 1, cb1, cb2); },
       {"%`^gr[rgb_colours,grey]& | " + kSize + ", int& handle, cb1"}},
      {"region, two callbacks",
       [](Vars& v) { OVXOPENGRAPHICSWINDOWEXW(400, 300, "grey", v.handle, 2, cb1, cb2); },
       {"%`^gr[rgb_colours,grey]& | " + kSize + ", int& handle, text '+', cb1, cb2"}},
      {"region, kind 0", [](Vars& v) { OVXOPENGRAPHICSWINDOWEXW(400, 300, "grey", v.handle, 0, cb1, cb2); }, {}},
      {"region without handle",
       [](Vars&) { OVXOPENGRAPHICSWINDOWEX1W(400, 300, "black", 1, cb1, cb2); },
       {"%^gr[rgb_colours,black]& | " + kSize + ", cb1"}},
      {"region without handle, two callbacks",
       [](Vars&) { OVXOPENGRAPHICSWINDOWEX1W(400, 300, "", 2, cb1, cb2); },
       {"%^gr[rgb_colours,]& | " + kSize + ", text '+', cb1, cb2"}},
      {"region without handle, kind 3", [](Vars&) { OVXOPENGRAPHICSWINDOWEX1W(400, 300, "", 3, cb1, cb2); }, {}},
      {"user surface: surface before handle",
       [](Vars& v) { OVXOPENUSGRAPHICSWINDOWW(400, 300, "", v.handle, 77); },
       {"%`gr[rgb_colours,user_surface,]& | " + kSize + ", int 77, int& handle"}},
      {"user surface with callbacks",
       [](Vars& v) { OVXOPENUSGRAPHICSWINDOWEXW(400, 300, "user_resize", v.handle, 2, cb1, cb2, 77); },
       {"%`^gr[rgb_colours,user_surface,user_resize]& | " + kSize + ", int 77, int& handle, text '+', cb1, cb2"}},
      {"user surface, kind 5",
       [](Vars& v) { OVXOPENUSGRAPHICSWINDOWEXW(400, 300, "", v.handle, 5, cb1, cb2, 77); },
       {}},
      {"OpenGL",
       [](Vars& v) { OVXOPENGL_GRAPHICSWINDOWW(400, 300, "", v.handle); },
       {"%`og[static,]& | " + kSize + ", int& handle"}},
      {"OpenGL with callback",
       [](Vars& v) { OVXOPENGL_GRAPHICSWINDOWEXW(400, 300, "user_resize", v.handle, 1, cb1, cb2); },
       {"%`^og[static,user_resize]& | " + kSize + ", int& handle, cb1"}},
      {"OpenGL, kind 3", [](Vars& v) { OVXOPENGL_GRAPHICSWINDOWEXW(400, 300, "", v.handle, 3, cb1, cb2); }, {}},
  });
}

// The last four letters of the 80 differ from the 76 before them, so a cut one place late would
// leave an X and fail. Only the button with a tip keeps long texts whole, here 100 and 200
// characters.
TEST(DlgkitSheets, BitmapsAndIcons) {
  const std::string eighty = std::string(76, 'b') + "XYZW";
  const std::string long_name(100, 'n'), long_help(200, 'h');
  check_golden({
      {"bitmap", [](Vars&) { OVXLOADBITMAPW("toolbar1   "); }, {"%bm[toolbar1]& |"}},
      {"bitmap name of 80: the first 76",
       [=](Vars&) { OVXLOADBITMAPW(eighty); },
       {"%bm[" + std::string(76, 'b') + "]& |"}},
      {"bitmap button", [](Vars&) { OVXLOADBITMAPEXW("tb01 ", cb1); }, {"%^bm[tb01]& | cb1"}},
      {"bitmap button, name of 80",
       [=](Vars&) { OVXLOADBITMAPEXW(eighty, cb1); },
       {"%^bm[" + std::string(76, 'b') + "]& | cb1"}},
      {"bitmap button with tip",
       [](Vars&) { OVXLOADBITMAPEX1W("tb01  ", "Open a structure   ", cb2); },
       {"%^?bm[tb01][Open a structure]& | cb2"}},
      {"bitmap button with tip, long texts kept",
       [=](Vars&) { OVXLOADBITMAPEX1W(long_name, long_help, cb1); },
       {"%^?bm[" + long_name + "][" + long_help + "]& | cb1"}},
      {"icon", [](Vars&) { OVXLOADICONW("orvex  "); }, {"%ic[orvex]& |"}},
      {"icon name of 80", [=](Vars&) { OVXLOADICONW(eighty); }, {"%ic[" + std::string(76, 'b') + "]& |"}},
      {"minimised icon", [](Vars&) { OVXMINIMIZEICONW("orvex"); }, {"%mi[orvex]& |"}},
  });
}

// The numbers are the standard Windows cursor identifiers, which the record must show as plain
// integers.
TEST(DlgkitSheets, Cursors) {
  const std::pair<const char*, int> table[] = {
      {"CURSOR_ARROW", 32512},    {"CURSOR_IBEAM", 32513},  {"CURSOR_WAIT", 32514},   {"CURSOR_CROSS", 32515},
      {"CURSOR_UPARROW", 32516},  {"CURSOR_SIZE", 32640},   {"CURSOR_ICON", 32641},   {"CURSOR_SIZENWSE", 32642},
      {"CURSOR_SIZENESW", 32643}, {"CURSOR_SIZEWE", 32644}, {"CURSOR_SIZENS", 32645},
  };
  // Fresh variables for each row keep one call's state out of the next.
  for (const auto& [name, id] : table) {
    Vars v;
    // The three added blanks make every row check as well that trailing blanks are ignored.
    EXPECT_EQ(record([&] { OVXSETCURSORW(std::string(name) + "   "); }, v),
              std::vector<std::string>{"%`cu& | int " + std::to_string(id)})
        << name;
  }
  // Apart from trailing blanks a name must match exactly: other case, a leading blank or an
  // unlisted name records nothing. The switchable form takes no name; it passes the arrow and
  // cross numbers from the table, then the state by reference.
  check_golden({
      {"small letters", [](Vars&) { OVXSETCURSORW("cursor_wait"); }, {}},
      {"leading blank", [](Vars&) { OVXSETCURSORW(" CURSOR_WAIT"); }, {}},
      {"unknown", [](Vars&) { OVXSETCURSORW("CURSOR_HAND"); }, {}},
      {"switchable", [](Vars& v) { OVXSWITCHABLECURSORW(v.state); }, {"%`2cu& | int 32512, int 32515, int& state"}},
  });
}

// The interval is recorded as a real ahead of its callback. The sound call takes no argument, so
// its text, quotes included, is fixed.
TEST(DlgkitSheets, TimerAndSound) {
  check_golden({
      {"timer", [](Vars&) { OVXTIMERFUNCTION(0.5, cb1); }, {"%dl& | real 0.5, cb1"}},
      {"beep on opening", [](Vars&) { OVXSOUNDW(); }, {"%sc& | text 'BEEP[EXCLAMATION]'"}},
  });
}
