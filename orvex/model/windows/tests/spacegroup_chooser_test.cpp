// The space-group chooser window, driven headless: what its list shows and what it returns for
// OK, Cancel and the close box. Counts: those of the installed sgfreq.dat (CSD and ICSD entries per
// group); an ICSD count that is not known is shown blank.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "gui/driver.hpp"
#include "orvex/model/spacegroup_chooser.hpp"
#include "orvex/model/spacegroups.hpp"
#include "orvex/core/sg_frequencies.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex {
namespace {

// What the window showed, read while it was open.
struct Shown {
  bool found = false;
  std::vector<std::string> lines;
  std::vector<std::string> labels;
  bool fixed_pitch = false;
  bool counts_visible = false;  // the longest line fits the list without scrolling sideways
  int list_count = 0;
};

void read_window(Shown& shown) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible() || top->windowTitle() != "Select Space Group") continue;
    shown.found = true;
    const auto lists = top->findChildren<QListWidget*>();
    shown.list_count = static_cast<int>(lists.size());
    if (lists.size() == 1) {
      for (int k = 0; k < lists[0]->count(); ++k) shown.lines.push_back(lists[0]->item(k)->text().toStdString());
      shown.fixed_pitch = QFontInfo(lists[0]->font()).fixedPitch();
      int widest = 0;
      for (const std::string& line : shown.lines)
        widest = std::max(widest, QFontMetrics(lists[0]->font()).horizontalAdvance(QString::fromStdString(line)));
      shown.counts_visible = widest <= lists[0]->viewport()->width();
    }
    for (QLabel* l : top->findChildren<QLabel*>()) shown.labels.push_back(l->text().toStdString());
  }
}

class Chooser : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(load_sginfo(orvex_test::data_file("sginfo.dat"), SPACEGROUP_TABLE), SginfoStatus::ok);
  }
  void SetUp() override {
    ASSERT_TRUE(use_sgfreq_file(orvex_test::data_file("sgfreq.dat")));
    gui::driver().clear();
    gui::driver().set_timeout(5000);
  }
  void TearDown() override {
    EXPECT_TRUE(gui::driver().take_errors().empty());
    EXPECT_TRUE(boxes_.empty()) << boxes_;
    reset_sgfreq();
  }

  // The list item (1-based) of the first entry with this name in the table.
  static int item_of(const std::string& name) {
    for (int k = 0; k < SPACEGROUP_TABLE.count(); ++k)
      if (SPACEGROUP_TABLE.entries[static_cast<std::size_t>(k)].symbol == name) return k + 1;
    ADD_FAILURE() << name << " is not in the table";
    return 1;
  }

  orvex_test::MessageBoxes boxes_{0};
};

TEST_F(Chooser, OkReturnsTheSymbolOfTheSelectedEntry) {
  struct Case {
    const char* name;      // as the table spells it
    const char* returned;  // what the window hands back
    int number;            // International Tables number
  };
  const Case cases[] = {
      {"P21/c", "P21/c", 14},
      {"Fm-3m", "Fm-3m", 225},
      {"Ia-3d", "Ia-3d", 230},
      // A name with an alternative comes back as the first name, which the lookup finds again.
      {"P21=P1211", "P21", 4},
      {"C2/c=C12/c1", "C2/c", 15},
  };
  for (const Case& c : cases) {
    gui::driver().select(1, item_of(c.name)).press("&OK");
    std::string symbol = "garbage";
    GETSPACEGROUPNAME(symbol);
    EXPECT_EQ(symbol, c.returned);
    std::string lookup = symbol;
    EXPECT_EQ(SYMMPOS(lookup).number, c.number) << symbol;
  }
}

TEST_F(Chooser, TheListShowsEveryEntryWithItsCounts) {
  Shown shown;
  const orvex_test::TempFolder dir;
  gui::driver().select(1, item_of("P21/c")).call([&] { read_window(shown); });
  gui::driver().grab(dir.file("spacegroup_chooser.png"));
  gui::driver().press("&OK");
  std::string symbol;
  GETSPACEGROUPNAME(symbol);
  EXPECT_EQ(symbol, "P21/c");
  EXPECT_TRUE(std::filesystem::exists(dir / "spacegroup_chooser.png"));

  ASSERT_TRUE(shown.found);
  EXPECT_EQ(shown.list_count, 1);
  ASSERT_EQ(static_cast<int>(shown.lines.size()), SPACEGROUP_TABLE.count());
  EXPECT_TRUE(shown.fixed_pitch);
  EXPECT_TRUE(shown.counts_visible);
  EXPECT_EQ(shown.labels, (std::vector<std::string>{"This dialog box gives the space group number, Hermann-Mauguin",
                                                    "symbol and number of occurrences in CSD and ICSD databases"}));

  // Columns: number 2-4, symbol 6-16, CSD 20-25, ICSD 26-31 (the list drops trailing blanks).
  struct Line {
    const char* name;
    const char* text;
  };
  const Line lines[] = {
      {"P1", "   1 P1             14628   118"},
      {"P-1", "   2 P-1           360320  1514"},
      {"P21/c", "  14 P21/c         482555  2866"},
      {"P21/n", "  14 P21/n         482555  2866"},
      {"C2/c=C12/c1", "  15 C2/c=C12/c1   117036  1308"},
      {"Pnma", "  62 Pnma           14087  2296"},
      {"Fm-3m", " 225 Fm-3m           1520  1721"},
      {"Ia-3d", " 230 Ia-3d            160   269"},
      // An ICSD count not known: blank, not 0 or -1.
      {"P2=P121", "   3 P2=P121          256"},
      {"Pbca", "  61 Pbca           45265   451"},
      {"Pna21", "  33 Pna21          19399"},
  };
  for (const Line& l : lines) EXPECT_EQ(shown.lines[static_cast<std::size_t>(item_of(l.name) - 1)], l.text) << l.name;
}

TEST_F(Chooser, CancelCloseBoxOrNoSelectionGiveUnknown) {
  struct Case {
    const char* how;
    bool select;
  };
  for (const Case c : {Case{"&Cancel", true}, Case{"close box", true}, Case{"&OK", false}}) {
    if (c.select) gui::driver().select(1, item_of("P21/c"));
    if (std::string(c.how) == "close box")
      gui::driver().close();
    else
      gui::driver().press(c.how);
    std::string symbol = "P21/c";
    GETSPACEGROUPNAME(symbol);
    EXPECT_EQ(symbol, "unknown") << c.how;
  }
}

TEST_F(Chooser, UnknownCountsWithoutAFrequencyFile) {
  // Every count unknown: the lines hold the number and symbol only, and the choice still works.
  reset_sgfreq();
  boxes_.clear();
  const orvex_test::TempFolder dir;
  const std::filesystem::path missing = dir / "no-such-sgfreq.dat";
  EXPECT_FALSE(use_sgfreq_file(missing.string()));
  ASSERT_EQ(boxes_.size(), 1u);
  boxes_.clear();
  Shown shown;
  gui::driver().select(1, item_of("P21/c")).call([&] { read_window(shown); }).press("&OK");
  std::string symbol;
  GETSPACEGROUPNAME(symbol);
  EXPECT_EQ(symbol, "P21/c");
  ASSERT_EQ(static_cast<int>(shown.lines.size()), SPACEGROUP_TABLE.count());
  EXPECT_EQ(shown.lines[static_cast<std::size_t>(item_of("P21/c") - 1)], "  14 P21/c");
}

}  // namespace
}  // namespace orvex
