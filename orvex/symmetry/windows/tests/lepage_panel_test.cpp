// The LePage control panel, driven headless, and the window it builds, format by format.
#include <gtest/gtest.h>

#include <string>

#include "driven_dialog_fixture.hpp"
#include "gui/driver.hpp"
#include "gui/winio.hpp"
#include "orvex/symmetry/lepage_panel.hpp"

namespace orvex {
namespace {

// Opens the control panel on the fixture's values and checks what is copied back for each way of
// closing it. In the parameters, 0 to 5 are the cell, 6 the determinant, 7 the two-fold tolerance
// and 8 the metrical one; the flags are sub-cells, then super-cells. The fixture's last three
// values differ from the panel's defaults, which shows that opening the window resets them. The
// final test records the window's formats instead of driving it.
class LepagePanel : public DrivenDialogTest {
 protected:
  char lattice = 'P';
  LepageParameters p{7.716, 8.664, 10.812, 90, 102.98, 90, 3.0, 2.0, 0.5};
  std::array<int, 2> flags{0, 0};
};

TEST_F(LepagePanel, OkReturnsTheEditedValuesAndTheLetterOfTheChosenLattice) {
  gui::driver()
      .type(gui::FieldKind::Real, 1, "7.5")    // a
      .type(gui::FieldKind::Real, 4, "100.5")  // beta
      .type(gui::FieldKind::Real, 7, "0.8")    // two-fold tolerance
      .type(gui::FieldKind::Real, 8, "0.05")   // metrical tolerance
      .select(1, 7)                            // C-centred
      .toggle("Search for super-cells")
      .type(gui::FieldKind::Integer, 1, "3")
      .press("&OK");
  EXPECT_EQ(DISPLAYLEPAGEBOX(lattice, p, flags), 1);
  EXPECT_EQ(lattice, 'C');
  EXPECT_DOUBLE_EQ(p[0], 7.5);
  EXPECT_DOUBLE_EQ(p[1], 8.664);
  EXPECT_DOUBLE_EQ(p[4], 100.5);
  // The determinant is typed into an integer field but returned as a double. The fixture's own 3.0
  // is reset to 1.0 on opening, so this 3.0 is the typed one.
  EXPECT_DOUBLE_EQ(p[6], 3.0);
  EXPECT_DOUBLE_EQ(p[7], 0.8);
  EXPECT_DOUBLE_EQ(p[8], 0.05);
  EXPECT_EQ(flags, (std::array<int, 2>{0, 1}));
}

TEST_F(LepagePanel, EveryOpeningStartsFromTheDefaultTolerances) {
  gui::driver().press("&OK");
  lattice = 'I';
  EXPECT_EQ(DISPLAYLEPAGEBOX(lattice, p, flags), 1);
  EXPECT_EQ(lattice, 'I');
  EXPECT_DOUBLE_EQ(p[6], 1.0);
  EXPECT_DOUBLE_EQ(p[7], 1.0);
  EXPECT_DOUBLE_EQ(p[8], 0.1);
  EXPECT_DOUBLE_EQ(p[3], 90);
}

// The typed 6.0 is dropped and a stays 7.716, but the tolerances still change: the defaults are
// set on opening, whichever button follows. The close box answers 2, as Cancel does.
TEST_F(LepagePanel, CancelAndTheCloseBoxCopyNothingBackButTheCheckBoxes) {
  gui::driver().type(gui::FieldKind::Real, 1, "6.0").toggle("Search for sub-cells").press("&Cancel");
  lattice = 'F';
  EXPECT_EQ(DISPLAYLEPAGEBOX(lattice, p, flags), 2);
  EXPECT_EQ(lattice, 'F');
  EXPECT_DOUBLE_EQ(p[0], 7.716);
  EXPECT_DOUBLE_EQ(p[6], 1.0);
  EXPECT_DOUBLE_EQ(p[7], 1.0);
  EXPECT_DOUBLE_EQ(p[8], 0.1);
  EXPECT_EQ(flags, (std::array<int, 2>{1, 0}));

  gui::driver().close();
  EXPECT_EQ(DISPLAYLEPAGEBOX(lattice, p, flags), 2);
}

TEST_F(LepagePanel, TheTwoSearchesExcludeEachOther) {
  gui::driver().toggle("Search for sub-cells").toggle("Search for super-cells").press("&OK");
  EXPECT_EQ(DISPLAYLEPAGEBOX(lattice, p, flags), 1);
  // The box ticked last wins: ticking super-cells clears sub-cells.
  EXPECT_EQ(flags, (std::array<int, 2>{0, 1}));
}

TEST_F(LepagePanel, AnUnknownLetterOpensOnPrimitive) {
  gui::driver().press("&OK");
  lattice = 'Q';
  EXPECT_EQ(DISPLAYLEPAGEBOX(lattice, p, flags), 1);
  // The letter comes from the selected list item, so an unknown Q is replaced by P even though
  // nothing was chosen.
  EXPECT_EQ(lattice, 'P');
}

TEST(LepagePanelWindow, HoldsItsBoxesFieldsAndLattices) {
  gui::Recorder recorder(1);
  char lattice = 'R';
  LepageParameters p{5, 6, 7, 90, 90, 90, 2, 2, 2};
  std::array<int, 2> flags{0, 0};
  EXPECT_EQ(DISPLAYLEPAGEBOX(lattice, p, flags), 1);
  EXPECT_EQ(lattice, 'R');  // the list opened on "R-centred"
  std::string all;
  int real_fields = 0, list_boxes = 0;
  for (const gui::RecordedFormat& f : recorder.formats()) {
    // Formats and text values are joined into one string, so a caption is found whether it stands
    // in a format or is passed as a value.
    all += f.format;
    for (const gui::Value& v : f.values) {
      if (v.kind() == gui::Value::Kind::Text) all += "[" + v.as_text() + "]";
      if (v.kind() == gui::Value::Kind::RealRef) ++real_fields;
      if (v.kind() == gui::Value::Kind::TextList) {
        ++list_boxes;
        EXPECT_EQ(v.text_list().size(), 7u);  // the items themselves lived only while the window did
      }
    }
  }
  for (const char* text :
       {"LEPAGE Control Panel", "UNIT CELL", "ACCEPTANCE CRITERIA", "SUPER/SUB-CELLS", "Search for sub-cells",
        "Search for super-cells", "Determinant of cell transformation", "&OK", "&Cancel"})
    EXPECT_NE(all.find(text), std::string::npos) << text;
  // Six cell fields and two tolerances; the determinant is an integer field and is not counted
  // here.
  EXPECT_EQ(real_fields, 8);
  EXPECT_EQ(list_boxes, 1);
}

}  // namespace
}  // namespace orvex
