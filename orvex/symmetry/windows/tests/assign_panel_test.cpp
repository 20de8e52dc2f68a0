// The "Assign SpaceGroup Control Panel" driven headless, alone and as GETLAUEINFO asks it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "assign_project_fixture.hpp"
#include "gui/driver.hpp"
#include "orvex/symmetry/assign_cell.hpp"
#include "orvex/symmetry/assign_panel.hpp"
#include "orvex/symmetry/laue.hpp"

// Qt last: its keyword macros (slots, signals) would clash with names in the headers above.
#include <QApplication>
#include <QListWidget>

namespace orvex {
namespace {

// Queues the driver's answers first and then makes the call that opens the panel, checking what it
// left in the caller's variables or the global records. One test calls the box directly; the other
// goes through GETLAUEINFO, which takes the panel as a callback and decides which edits to keep.
// Driver errors are collected before the base fixture is taken down, so a failed script step fails
// its own test.
class PanelDialog : public assign_test::CellAndSystem {
 protected:
  void SetUp() override {
    gui::driver().clear();
    gui::driver().set_timeout(5000);
    CellAndSystem::SetUp();
  }
  void TearDown() override {
    EXPECT_TRUE(gui::driver().take_errors().empty());
    CellAndSystem::TearDown();
  }
};

TEST_F(PanelDialog, EditsComeBackOnOkAndOnCancel) {
  const std::array<std::string_view, 8> words = {"unknown",    "Triclinic", "Monoclinic", "Orthorhombic",
                                                 "Tetragonal", "Trigonal",  "Hexagonal",  "Cubic"};
  // Both buttons get the same edits on fresh variables and must hand back the same values; the
  // answer, 1 or 2, is what tells them apart.
  for (const char* button : {"&OK", "&Cancel"}) {
    std::array<float, 6> cell{8, 9, 10, 90, 105, 90};
    float c1 = 3, c2 = 6, c3 = 12, cm = 2, cr = 0.15f;
    int chiral = 0, index = 3;
    // Stays -1 if the callback finds no visible window of that title. The index counts from 1 and
    // the list's rows from 0, so 3 goes in and row 2 is expected.
    int selected_when_shown = -1;
    gui::driver()
        .wait_for("Assign SpaceGroup Control Panel")
        .call([&] {
          for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->windowTitle() == "Assign SpaceGroup Control Panel")
              for (QListWidget* list : top->findChildren<QListWidget*>()) selected_when_shown = list->currentRow();
        })
        .type(gui::FieldKind::Real, 3, "9.5")   // b
        .type(gui::FieldKind::Real, 9, "20")    // cut-off 3
        .type(gui::FieldKind::Real, 11, "0.3")  // R(int)
        .select(1, 5)
        .toggle("Chiral crystal ?")
        .press(button);
    const int answer =
        DISPLAYABSENBOX("Assign SpaceGroup Control Panel  ", cell, c1, c2, c3, cm, cr, chiral, words, index);
    EXPECT_EQ(answer, std::string(button) == "&OK" ? 1 : 2);
    EXPECT_EQ(selected_when_shown, 2);  // the third word, Monoclinic
    EXPECT_FLOAT_EQ(cell[1], 9.5f);
    EXPECT_FLOAT_EQ(c3, 20.0f);
    EXPECT_FLOAT_EQ(cr, 0.3f);
    EXPECT_EQ(chiral, 1);
    EXPECT_EQ(index, 5);
  }
}

TEST_F(PanelDialog, GetLaueInfoTakesTheChoiceAndTheMetric) {
  STRUCTURE_MODEL.cell = {8, 9, 10, 90, 90, 90};
  CRYSTAL_INFO.crystal_system = "unknown";
  ABSENCE_OPTIONS.chiral = 1;
  gui::driver().wait_for("Assign SpaceGroup Control Panel").select(1, 5).press("&OK");
  int status = -1;
  GETLAUEINFO(status, ask_assignment_panel);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(CRYSTAL_INFO.crystal_system, "Tetragonal");  // chosen over the derived Orthorhombic
  // The code follows the cell, not the choice: 8, 9, 10 with three right angles gives 3 although
  // Tetragonal was picked.
  EXPECT_EQ(LAUE_RESULTS.metric_code, 3);
  EXPECT_EQ(ABSENCE_OPTIONS.chiral, 0);

  CRYSTAL_INFO.crystal_system = "Cubic";
  // Picks word 3, Monoclinic, and cancels. The panel hands edits back on Cancel too, so
  // GETLAUEINFO has to drop them: status 1, Cubic unchanged.
  gui::driver().wait_for("Assign SpaceGroup Control Panel").select(1, 3).press("&Cancel");
  GETLAUEINFO(status, ask_assignment_panel);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(CRYSTAL_INFO.crystal_system, "Cubic");

  // An automatic run shows nothing and takes the system of the model cell.
  JOB_CONTROL.automatic_run = 1;
  STRUCTURE_MODEL.cell = {8, 9, 10, 90, 105, 90};
  CRYSTAL_INFO.crystal_system = "unknown";
  // No answer is queued for this call, and status still holds 1 from the cancelled one, so the 0
  // below must come from here.
  GETLAUEINFO(status, ask_assignment_panel);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(CRYSTAL_INFO.crystal_system, "Monoclinic");
  EXPECT_EQ(LAUE_RESULTS.metric_code, 2);
}

}  // namespace
}  // namespace orvex
