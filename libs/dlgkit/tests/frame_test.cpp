// Opening, completing and characterising a window; the plain helpers.
#include "compose.hpp"
#include "dlgkit/frame.hpp"
#include "recorded.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>

using namespace dlgkit;
using namespace dlgkit_test;

// Rows compare whole lines: the format, then " |", then the values passed with it, so a format
// without values ends in "& |". Text travels two ways here. The caption and class name are values
// of a "@" format, while properties and style are written into the format inside brackets,
// trimmed, and blank properties drop the brackets as well.
TEST(DlgkitFrame, AttributeFormats) {
  check_golden({
      {"class name, whole", [](Vars&) { OVXDEFINECLASSNAMEW("ORVEXMAIN  "); }, {"%nc@& | text 'ORVEXMAIN  '"}},
      {"message callback", [](Vars&) { OVXDEFINEMESSAGECALLBACKW(cb1); }, {"%rm& | cb1"}},
      {"starting callback", [](Vars&) { OVXSTARTINGCALLBACKW(cb2); }, {"%sc& | cb2"}},
      {"close control", [](Vars&) { OVXCLOSECONTROLW(cb1); }, {"%cc& | cb1"}},
      {"caption trimmed", [](Vars&) { OVXWINDOWCAPTIONW("Cell  "); }, {"%`ca@& | text 'Cell'"}},
      {"blank caption passed empty", [](Vars&) { OVXWINDOWCAPTIONW("    "); }, {"%`ca@& | text ''"}},
      {"long caption untrimmed", [](Vars&) { OVXWINDOWCAPTIONLONGW("Cell  "); }, {"%ca@& | text 'Cell  '"}},
      {"window handle", [](Vars& v) { OVXWINDOWHANDLEW(v.handle); }, {"%hw& | int& handle"}},
      {"properties", [](Vars&) { OVXWINDOWPROPERTIESW("topmost,no_sysmenu   "); }, {"%ww[topmost,no_sysmenu]& |"}},
      {"blank properties", [](Vars&) { OVXWINDOWPROPERTIESW("     "); }, {"%ww& |"}},
      {"style", [](Vars&) { OVXWINDOWSTYLEW("no_border  "); }, {"%sy[no_border]& |"}},
      {"size", [](Vars&) { OVXWINDOWSIZEW(300, 200); }, {"%sz& | int 300, int 200"}},
      {"last control handle", [](Vars& v) { OVXLASTCONTROLHANDLEW(v.handle); }, {"%lc& | int& handle"}},
      {"no screen saver", [](Vars&) { OVXNOSCREENSAVERW(); }, {"%ns& |"}},
  });
}

// The bar and the blank before it come from record(), so "  |" stands for a format of exactly one
// blank. In mode 2 the control variable is bound by address, which is why the line names ctl
// instead of showing its value 1.
TEST(DlgkitFrame, CompletingModes) {
  // Modes 0 and the others append one blank, so their lines read "<blank> |".
  check_golden({
      {"mode 0", [](Vars& v) { OVXCLOSEDIALOGBOXW(0, v.result, v.ctl); }, {"  |"}},
      {"mode 1: OK and Cancel below everything",
       [](Vars& v) { OVXCLOSEDIALOGBOXW(1, v.result, v.ctl); },
       {"%ff%nl%rj%`10bt[&OK]  %10bt[&Cancel] |"}},
      {"mode 2: modeless with control variable",
       [](Vars& v) { OVXCLOSEDIALOGBOXW(2, v.result, v.ctl); },
       {"%lw | int& ctl"}},
      {"mode 7 as mode 0", [](Vars& v) { OVXCLOSEDIALOGBOXW(7, v.result, v.ctl); }, {"  |"}},
      {"mode -1 as mode 0", [](Vars& v) { OVXCLOSEDIALOGBOXW(-1, v.result, v.ctl); }, {"  |"}},
  });
}

// The recorder is built with 4 and result starts at -1, so a mode that failed to write result
// would show up as -1. Mode 7 stands for the values outside 0 to 2.
TEST(DlgkitFrame, CompletingGivesTheEngineResult) {
  for (int mode : {0, 1, 2, 7}) {
    gui::Recorder rec(4);
    int result = -1, ctl = 0;
    OVXCLOSEDIALOGBOXW(mode, result, ctl);
    EXPECT_EQ(result, 4) << "mode " << mode;
  }
}

TEST(DlgkitFrame, OpenDialogBox) {
  // Which font line appears depends on the fonts installed here, so it is worked out from the
  // engine's own list and not written into the table.
  const auto font = dialog_font_lines(engine_has_ms_sans_serif());
  // Builds the full expected sequence: style, font, colours, then the caption if there is one. The
  // lines are compared as a vector, so a change of order in the opening call fails too.
  auto expect = [&](std::vector<std::string> tail) {
    std::vector<std::string> lines{"%sy[3d_thin,thin_border]& |"};
    lines.insert(lines.end(), font.begin(), font.end());
    lines.push_back("%bg[btnface]%tc[btntext]& |");
    lines.insert(lines.end(), tail.begin(), tail.end());
    return lines;
  };
  // The D's begin at character 81, so a cut made too late would show them. The last row uses 79
  // C's, two blanks and an x: cutting at 80 leaves one trailing blank, which must then be trimmed.
  // Trimming before the cut would leave that blank in the caption.
  const std::string ninety = std::string(80, 'C') + std::string(10, 'D');
  check_golden({
      {"caption trimmed", [](Vars&) { OVXOPENDIALOGBOXW("Cell refinement    "); },
       expect({"%`ca@& | text 'Cell refinement'"})},
      {"blank caption: no caption format", [](Vars&) { OVXOPENDIALOGBOXW("        "); }, expect({})},
      {"90 characters cut to 80", [=](Vars&) { OVXOPENDIALOGBOXW(ninety); },
       expect({"%`ca@& | text '" + std::string(80, 'C') + "'"})},
      {"cut at 80 leaves no trailing blanks", [](Vars&) { OVXOPENDIALOGBOXW(std::string(79, 'C') + "  x"); },
       expect({"%`ca@& | text '" + std::string(79, 'C') + "'"})},
  });
}

// Passing the flag directly covers both forms on any machine, whereas the opening test sees just
// the one that fits the installed fonts.
TEST(DlgkitFrame, DialogFontBothForms) {
  Vars v;
  EXPECT_EQ(record([] { detail::append_dialog_font(true); }, v), dialog_font_lines(true));
  EXPECT_EQ(record([] { detail::append_dialog_font(false); }, v), dialog_font_lines(false));
}

TEST(DlgkitFrame, FontListComparison) {
  // The fourth name has 83 characters, to test the comparison over 80. The empty fifth name ends
  // the list ahead of "Hidden".
  const std::vector<std::string> fonts{"Arial", "MS Sans Serif   ", "DejaVu Sans", std::string(80, 'L') + "ong", "",
                                       "Hidden"};
  int asked = 0;
  auto listed = [&](std::string_view name) {
    // Reset per lookup, so the count checked below belongs to the last call alone.
    asked = 0;
    return detail::font_listed(name, [&](int i) {
      ++asked;
      // Past the vector the reader answers with an empty name, which is how a list ends, so a
      // lookup cannot run on for ever.
      return i < static_cast<int>(fonts.size()) ? fonts[static_cast<std::size_t>(i)] : std::string();
    });
  };
  EXPECT_TRUE(listed("MS Sans Serif"));
  EXPECT_TRUE(listed("MS Sans Serif      ")) << "trailing blanks carry no meaning";
  EXPECT_FALSE(listed("ms sans serif")) << "case matters";
  EXPECT_FALSE(listed(" Arial")) << "leading blanks matter";
  EXPECT_TRUE(listed(std::string(80, 'L'))) << "a name is compared over its first 80 characters";
  EXPECT_FALSE(listed("Hidden")) << "the list ends at the first empty name";
  EXPECT_TRUE(listed("Arial"));
  // "Arial" matches at index 0, yet indexes 1 to 4 are still read, and the empty name at 4 stops
  // the walk: five calls.
  EXPECT_EQ(asked, 5) << "the list is read to its end after a match";
  // From index 1 on this reader gives "Arial" without end. Since a match does not stop the
  // reading, the blank name at index 0 is what lets the call return.
  EXPECT_FALSE(detail::font_listed("Arial", [](int i) { return i == 0 ? std::string("   ") : std::string("Arial"); }))
      << "an all-blank name ends the list";
}

TEST(DlgkitFrame, FontPresentOverTheEngineList) {
  const std::string first = gui::font_name(0);
  // Placed before the skip, so that the absent name is checked even where the engine lists no
  // fonts.
  EXPECT_EQ(OVXFONTPRESENT("No Such Font Family"), 0);
  if (first.empty()) GTEST_SKIP() << "the engine lists no fonts";
  EXPECT_EQ(OVXFONTPRESENT(first), 1);
  std::string swapped = first;
  for (char& c : swapped)
    c = std::isupper(static_cast<unsigned char>(c)) ? char(std::tolower(c)) : char(std::toupper(c));
  bool swapped_listed = false;
  // The engine may list both spellings, and then 1 would be the right answer for the swapped one.
  // The check below runs just when the swapped name differs and is not listed itself.
  for (int i = 0; !gui::font_name(i).empty(); ++i) swapped_listed = swapped_listed || gui::font_name(i) == swapped;
  if (swapped != first && !swapped_listed) {
    EXPECT_EQ(OVXFONTPRESENT(swapped), 0) << "case matters";
  }
}

TEST(DlgkitFrame, RefreshKeepsTheWindowOpen) { EXPECT_EQ(OVXREFRESH(), 1); }

TEST(DlgkitFrame, CommandLineIsBlankPaddedAndCut) {
  const std::string line = gui::command_line();
  std::array<char, 200> wide;
  // Filling with 'x' makes an unwritten character visible, so missing padding cannot pass
  // unnoticed.
  wide.fill('x');
  OVXGETCOMMANDLINE(wide);
  // A line of 30 characters gives those 30 and 170 blanks; one of 250 gives its first 200 and
  // none. Taking the minimum keeps the unsigned subtraction from wrapping when the line is longer
  // than the buffer.
  const std::string expect_wide =
      line.substr(0, wide.size()) + std::string(wide.size() - std::min(line.size(), wide.size()), ' ');
  EXPECT_EQ(std::string(wide.data(), wide.size()), expect_wide);

  std::array<char, 3> narrow;
  narrow.fill('x');
  OVXGETCOMMANDLINE(narrow);
  // The padded text serves here as well: a two-character line must give those two and one blank,
  // which a plain substr of the line would not.
  EXPECT_EQ(std::string(narrow.data(), 3), expect_wide.substr(0, 3));
}
