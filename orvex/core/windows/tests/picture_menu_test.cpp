// The picture items of the plot windows as the window engine receives them, written out here from the
// windows' own menus: the texts, the shortcut labels after the character 20, separators and callbacks.
#include "orvex/core/picture_menu.hpp"

#include "dlgkit/menus.hpp"
#include "gui/winio.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvex {
namespace {

// Each callback gives its own number, so that a recorded line shows which one an item is bound to.
gui::Callback numbered(int n) {
  // The number is captured by value, because the callback is called after this function has
  // returned and its parameter is gone.
  return [n] { return n; };
}

// Turns a menu into comparable text, one line for each recorded format in the order received. An
// item with the format "%mn[[Save as C&BF]]&" bound to numbered(5) becomes "%mn[[Save as C&BF]]& |
// cb5".
std::vector<std::string> recorded(const PictureMenu& menu) {
  // The recorder has to exist before the menu is added, since the loop below reads what it
  // collected from that call.
  gui::Recorder recorder;
  add_picture_menu(menu);
  std::vector<std::string> lines;
  for (const auto& f : recorder.formats()) {
    std::string line = f.format + " |";
    // The second pair of parentheses runs the callback to get its number. A value of another kind
    // adds " ?", so an unexpected argument shows up as a mismatch instead of being dropped.
    for (const auto& v : f.values)
      line += v.kind() == gui::Value::Kind::Callback ? " cb" + std::to_string(v.as_callback()()) : " ?";
    lines.push_back(line);
  }
  return lines;
}

TEST(PictureMenu, ItemsOfThePlotWindows) {
  // The numbers differ so that two swapped bindings cannot compare equal; own is for the items
  // that after_save adds.
  const auto reverse = numbered(1), save = numbered(2), copy = numbered(3), print = numbered(4), own = numbered(5);
  struct Case {
    const char* window;
    PictureMenu menu;
    std::vector<std::string> expected;
  };
  // The literals are split after \x14 because a hex escape takes in every hex digit that follows:
  // the C of "Ctrl" or the A of "Alt" would become part of the character. Adjacent literals are
  // joined into one string, so only a comma starts the next expected line.
  const Case cases[] = {
      {"standards analysis (reverse video first, a separator before saving)",
       {.reverse_video = reverse, .save = save, .copy = copy, .print = print},
       {"%mn[[&Reverse video\x14"
        "Ctrl+V]]& | cb1",
        "%mn[[|,&Save as BMP File\x14"
        "Alt+F1]]& | cb2",
        "%mn[[&Copy to Clipboard\x14"
        "Alt+F2]]& | cb3",
        "%mn[[&Print Screen\x14"
        "Alt+F3]]& | cb4"}},
      {"psi scans (reverse video without an access letter)",
       {.reverse_video = reverse, .reverse_video_text = "Reverse video", .save = save, .copy = copy, .print = print},
       {"%mn[[Reverse video\x14"
        "Ctrl+V]]& | cb1",
        "%mn[[|,&Save as BMP File\x14"
        "Alt+F1]]& | cb2",
        "%mn[[&Copy to Clipboard\x14"
        "Alt+F2]]& | cb3",
        "%mn[[&Print Screen\x14"
        "Alt+F3]]& | cb4"}},
      {"contour (a print dialog)",
       {.save = save, .copy = copy, .print = print, .print_text = "&Print..."},
       {"%mn[[|,&Save as BMP File\x14"
        "Alt+F1]]& | cb2",
        "%mn[[&Copy to Clipboard\x14"
        "Alt+F2]]& | cb3",
        "%mn[[&Print...\x14"
        "Alt+F3]]& | cb4"}},
      {"graph window (saving opens the File menu, its own item before copying)",
       {.level = 1,
        .menu = "&File",
        .save = save,
        .save_text = "&Save as BMP file",
        .after_save = [&own] { dlgkit::OVXADDMENUITEMW(2, "Save as &PostScript File", 1, own, {}); },
        .separator_before_copy = true,
        .copy = copy,
        .print = print,
        .print_text = "P&rint Screen"},
       {"%mn[&File[&Save as BMP file\x14"
        "Alt+F1]]& | cb2",
        "%mn[[Save as &PostScript File]]& | cb5",
        "%mn[[|,&Copy to Clipboard\x14"
        "Alt+F2]]& | cb3",
        "%mn[[P&rint Screen\x14"
        "Alt+F3]]& | cb4"}},
      {"DODUVU (no print)",
       {.level = 1, .menu = "&Display", .save = save, .copy = copy},
       {"%mn[&Display[&Save as BMP File\x14"
        "Alt+F1]]& | cb2",
        "%mn[[&Copy to Clipboard\x14"
        "Alt+F2]]& | cb3"}},
      {"frame viewer (no shortcut labels)",
       {.save = save,
        .after_save = [&own] { dlgkit::OVXADDMENUITEMW(2, "Save as C&BF", 1, own, {}); },
        .copy = copy,
        .shortcut_labels = false},
       {"%mn[[|,&Save as BMP File]]& | cb2", "%mn[[Save as C&BF]]& | cb5", "%mn[[&Copy to Clipboard]]& | cb3"}},
  };
  // The whole vectors are compared, so a missing, extra or reordered item fails too. The
  // after_save lambdas hold own by reference and run here, while it is still in scope.
  for (const Case& c : cases) EXPECT_EQ(recorded(c.menu), c.expected) << c.window;
}

}  // namespace
}  // namespace orvex
