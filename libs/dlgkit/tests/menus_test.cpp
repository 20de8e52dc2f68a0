// Menus, accelerators, tool-bar box and tool tips.
#include "dlgkit/menus.hpp"
#include "recorded.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace dlgkit;
using namespace dlgkit_test;

namespace {

// A help file that exists for the life of the test.
class HelpFile {
 public:
  // The process id keeps test programs running side by side from sharing a file. Within one
  // process the name is always the same, so two objects must not be alive together: the first one
  // destroyed would remove the other's file. The temporary stream closes at the end of its
  // statement, so the file is complete once the constructor returns.
  HelpFile() : path_(std::filesystem::path(testing::TempDir()) / ("dlgkit_" + std::to_string(getpid()) + ".hlp")) {
    std::ofstream(path_) << "help\n";
  }
  ~HelpFile() { std::filesystem::remove(path_); }
  std::string name() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// Every export of the family at one level, with text "Item" where it takes one.
void every_menu_export(int level, Vars& v, const std::string& helpfile) {
  // The order of these nine calls is the order of the lines that the level 6 test expects. An
  // export added here needs its line there at the same place.
  OVXADDMENUITEMW(level, "Item", 1, cb1, cb2);
  OVXADDMENUITEMGW(level, "Item", v.state, 1, cb1, cb2);
  OVXADDCHECKEDMENUITEMW(level, level == 1 ? "Menu[Item]" : "Item", v.check, 1, cb1, cb2);
  OVXADDGREYEDCHECKEDMENUITEMW(level, "Item", v.grey, v.check, 1, cb1, cb2);
  OVXADDDYNAMICMENUITEMW(level, "Item", v.state);
  // Needs the name of an existing file; with a missing one the item would be absent whatever the
  // level, and the level tests would prove nothing about it.
  OVXADDHELPMENUITEMW(level, "Item", helpfile);
  OVXADDMENUITEMEXITW(level);
  OVXADDMENUITEMHYPERTEXTBACKW(level);
  OVXADDMENUITEMFILEOPENW(level, "Item", "T", v.file, cb1);
}

}  // namespace

// The text is wrapped in as many bracket pairs as its level, after trailing blanks are trimmed.
// Kind 1 passes the first callback, kind 2 passes a '+' and then both, and other kinds place
// nothing. A checked item gets its "#" from the call: at level 1 behind the last "[" of the text,
// so a text without one is refused, and at deeper levels at the front. The greyed and checked form
// adds no mark, so its rows carry "~#" in the text themselves.
TEST(DlgkitMenus, Items) {
  check_golden({
      {"level 1, one callback",
       [](Vars&) { OVXADDMENUITEMW(1, "&File[&Open]   ", 1, cb1, cb2); },
       {"%mn[&File[&Open]]& | cb1"}},
      {"level 1, two callbacks",
       [](Vars&) { OVXADDMENUITEMW(1, "&File[&Open]", 2, cb1, cb2); },
       {"%mn[&File[&Open]]& | text '+', cb1, cb2"}},
      {"level 3 separator", [](Vars&) { OVXADDMENUITEMW(3, "|,PATTY", 1, cb1, cb2); }, {"%mn[[[|,PATTY]]]& | cb1"}},
      {"kind 3", [](Vars&) { OVXADDMENUITEMW(1, "&File[&Open]", 3, cb1, cb2); }, {}},
      {"state",
       [](Vars& v) { OVXADDMENUITEMGW(2, "~Item  ", v.state, 1, cb1, cb2); },
       {"%mn[[~Item]]& | int& state, cb1"}},
      {"state, two callbacks",
       [](Vars& v) { OVXADDMENUITEMGW(2, "~Item", v.state, 2, cb1, cb2); },
       {"%mn[[~Item]]& | int& state, text '+', cb1, cb2"}},
      {"state, kind 0", [](Vars& v) { OVXADDMENUITEMGW(2, "~Item", v.state, 0, cb1, cb2); }, {}},
      {"checked, level 1",
       [](Vars& v) { OVXADDCHECKEDMENUITEMW(1, "&Options[Show &grid]", v.check, 1, cb1, cb2); },
       {"%mn[&Options[#Show &grid]]& | int& check, cb1"}},
      {"checked, mark after the last of two brackets",
       [](Vars& v) { OVXADDCHECKEDMENUITEMW(1, "&View[Atoms[Labels]]", v.check, 2, cb1, cb2); },
       {"%mn[&View[Atoms[#Labels]]]& | int& check, text '+', cb1, cb2"}},
      {"checked, level 1 without bracket",
       [](Vars& v) { OVXADDCHECKEDMENUITEMW(1, "&View", v.check, 1, cb1, cb2); },
       {}},
      {"checked, level 3",
       [](Vars& v) { OVXADDCHECKEDMENUITEMW(3, "Labels  ", v.check, 1, cb1, cb2); },
       {"%mn[[[#Labels]]]& | int& check, cb1"}},
      {"checked, kind 3", [](Vars& v) { OVXADDCHECKEDMENUITEMW(3, "Labels", v.check, 3, cb1, cb2); }, {}},
      {"greyed and checked",
       [](Vars& v) { OVXADDGREYEDCHECKEDMENUITEMW(4, "~#Item", v.grey, v.check, 1, cb1, cb2); },
       {"%mn[[[[~#Item]]]]& | int& grey, int& check, cb1"}},
      {"greyed and checked, two callbacks",
       [](Vars& v) { OVXADDGREYEDCHECKEDMENUITEMW(2, "~#Item", v.grey, v.check, 2, cb1, cb2); },
       {"%mn[[~#Item]]& | int& grey, int& check, text '+', cb1, cb2"}},
      {"dynamic", [](Vars& v) { OVXADDDYNAMICMENUITEMW(2, "Recent  ", v.state); }, {"%mn[[Recent]]& | int& state"}},
      {"exit", [](Vars&) { OVXADDMENUITEMEXITW(2); }, {"%mn[[E&xit]]& | text 'EXIT'"}},
      {"hypertext back", [](Vars&) { OVXADDMENUITEMHYPERTEXTBACKW(1); }, {"%mn[&Back]& | text 'PREVIOUS_TEXT'"}},
      {"file open",
       [](Vars& v) { OVXADDMENUITEMFILEOPENW(2, "&Open...", "Open structure   ", v.file, cb1); },
       {"%mn[[&Open...]]& | text 'FILE_OPENR[Open structure]', text& file [80], cb1"}},
  });
}

// Each refusal has its own cause: no such file, no name, or a path that exists but is a folder.
TEST(DlgkitMenus, HelpItemOnlyForAnExistingFile) {
  HelpFile help;
  // Trailing blanks are disregarded when looking for the file but kept in the value passed on, so
  // the first row expects all five of them.
  const std::string padded = help.name() + "     ";
  check_golden({
      {"existing file, name passed whole",
       [&](Vars&) { OVXADDHELPMENUITEMW(1, "&Help[Contents]", padded); },
       {"%mn[&Help[Contents]]& | text 'HELP_CONTENTS', text '" + padded + "'"}},
      {"missing file", [&](Vars&) { OVXADDHELPMENUITEMW(1, "&Help[Contents]", help.name() + ".none"); }, {}},
      {"blank name", [&](Vars&) { OVXADDHELPMENUITEMW(1, "&Help[Contents]", "    "); }, {}},
      {"a folder is no help file", [&](Vars&) { OVXADDHELPMENUITEMW(1, "&Help[Contents]", testing::TempDir()); }, {}},
  });
}

TEST(DlgkitMenus, LevelsOutsideOneToSixPlaceNothing) {
  // A real file, so that the level is the sole reason for the help item to be absent.
  HelpFile help;
  // 0 and 7 are the nearest levels outside the range; -1 covers a negative one, which could
  // otherwise end up as a huge bracket count.
  for (int level : {0, 7, -1}) {
    Vars v;
    EXPECT_TRUE(record([&] { every_menu_export(level, v, help.name()); }, v).empty()) << "level " << level;
  }
}

TEST(DlgkitMenus, LevelSixHasSixBracketsEachSide) {
  HelpFile help;
  Vars v;
  // One line per call of every_menu_export, in its order. The third line has a "#" that the
  // checked export adds, while the fourth has none because the greyed form takes its text as
  // given.
  const std::vector<std::string> expected{
      "%mn[[[[[[Item]]]]]]& | cb1",
      "%mn[[[[[[Item]]]]]]& | int& state, cb1",
      "%mn[[[[[[#Item]]]]]]& | int& check, cb1",
      "%mn[[[[[[Item]]]]]]& | int& grey, int& check, cb1",
      "%mn[[[[[[Item]]]]]]& | int& state",
      "%mn[[[[[[Item]]]]]]& | text 'HELP_CONTENTS', text '" + help.name() + "'",
      "%mn[[[[[[E&xit]]]]]]& | text 'EXIT'",
      "%mn[[[[[[&Back]]]]]]& | text 'PREVIOUS_TEXT'",
      "%mn[[[[[[Item]]]]]]& | text 'FILE_OPENR[T]', text& file [80], cb1",
  };
  EXPECT_EQ(record([&] { every_menu_export(6, v, help.name()); }, v), expected);
}

TEST(DlgkitMenus, LongestTextThatFitsIs76MinusTwiceTheLevel) {
  for (int level = 1; level <= 6; ++level) {
    // Text and brackets together may fill 76 characters: at level 1 that is 74 + 2, at level 6 it
    // is 64 + 12.
    const std::size_t longest = 76 - 2 * static_cast<std::size_t>(level);
    const std::string open(static_cast<std::size_t>(level), '['), close(static_cast<std::size_t>(level), ']');
    // An exact fit, one character too many, and far too many must all give the same line. The text
    // is what gets shortened; the closing brackets are always complete, since a cut through them
    // would leave the format unbalanced.
    for (std::size_t extra : {0, 1, 30}) {
      Vars v;
      const auto lines = record([&] { OVXADDMENUITEMW(level, std::string(longest + extra, 'm'), 1, cb1, cb2); }, v);
      EXPECT_EQ(lines, std::vector<std::string>{"%mn" + open + std::string(longest, 'm') + close + "& | cb1"})
          << "level " << level << ", " << longest + extra << " characters";
    }
  }
}

// Three steps in a fixed order: the text is cut to 80 characters, the last "[" is looked for in
// what remains, and the level's limit of 74 is applied at the end. In the first case the bracket
// is found, so the item is placed, though the last step then cuts the bracket off. In the second
// the bracket sits at position 81 and is gone before the search, so the text is refused like a
// level 1 text without one.
TEST(DlgkitMenus, CheckedTextKeepsItsFirst80Characters) {
  Vars v;
  // A bracket in position 80 leaves no room for the mark: the text is placed as it is (and, as
  // every level-1 text, within 74 characters).
  EXPECT_EQ(record([&] { OVXADDCHECKEDMENUITEMW(1, std::string(79, 'a') + "[", v.check, 1, cb1, cb2); }, v),
            std::vector<std::string>{"%mn[" + std::string(74, 'a') + "]& | int& check, cb1"});
  // A bracket beyond position 80 is not seen.
  EXPECT_TRUE(
      record([&] { OVXADDCHECKEDMENUITEMW(1, std::string(80, 'a') + "[b]", v.check, 1, cb1, cb2); }, v).empty());
}

// The accelerator key keeps its trailing blanks, unlike the menu texts. Both help calls bind the
// caller's state by reference and must append identical lines, so a change to one has to be made
// to the other.
TEST(DlgkitMenus, AcceleratorsToolBarAndTips) {
  check_golden({
      {"accelerator, key whole", [](Vars&) { OVXACCELERATORW("ESC  ", cb1); }, {"%ac@& | text 'ESC  ', cb1"}},
      {"tool-bar box", [](Vars&) { OVXTOOLBARBOXW(1.5); }, {"%bx& | real 1.5"}},
      {"tool tips", [](Vars& v) { OVXTOOLTIPHELPW(v.state); }, {"%th[delay]& | int& state, int 100"}},
      {"context help, same operation",
       [](Vars& v) { OVXCONTEXTHELPW(v.state); },
       {"%th[delay]& | int& state, int 100"}},
  });
}
