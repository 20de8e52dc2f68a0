// The cell and crystal system of the assignment: the metric Laue class of a cell, the codes of a crystal
// system, and the "Assign SpaceGroup Control Panel" driven headless.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>

#include <memory>
#include <string>
#include <vector>

#include "gui/driver.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/symmetry/assign.hpp"
#include "orvex/symmetry/assign_cell.hpp"
#include "orvex/symmetry/assign_panel.hpp"

namespace orvex {
namespace {

// The class depends on which lengths are equal, not only on how many: 10.02 10 10 has b equal to c
// but gives 3, while 10.02 10.02 10 gives 5, so the tetragonal pair must be a and b. In the first
// tolerance row the lengths differ by 0.005 and the angles stay within 0.1 of 90, which still
// counts as cubic, 14.
TEST(AssignPanel, MetricLaueClassOfACell) {
  struct Case {
    std::array<float, 6> cell;
    int code;
  };
  const Case cases[] = {
      {{10, 10, 10, 90, 90, 90}, 14},
      {{10, 10, 12, 90, 90, 120}, 12},
      {{7, 7, 7, 80, 80, 80}, 7},
      {{10, 10, 12, 90, 90, 90}, 5},
      {{8, 9, 10, 90, 90, 90}, 3},
      {{8, 9, 10, 90, 105, 90}, 2},
      {{8, 9, 10, 91, 92, 93}, 1},
      // Within the tolerances (0.01 on lengths, 0.1 degrees), as single-precision numbers compare.
      {{10.005f, 10.0f, 10.0f, 90.05f, 89.95f, 90.1f}, 14},
      {{10.02f, 10.0f, 10.0f, 90, 90, 90}, 3},
      {{10.02f, 10.02f, 10.0f, 90, 90, 90}, 5},
      {{8, 9, 10, 90, 90.1f, 90}, 3},
      {{8, 9, 10, 90, 90.2f, 90}, 2},
      {{1, 1, 1, 90, 90, 90}, 14},  // the model's default cell
  };
  for (const Case& c : cases) EXPECT_EQ(metric_laue_code(c.cell), c.code) << c.cell[0] << " " << c.cell[4];
}

TEST(AssignPanel, CrystalSystemWordsAndCodes) {
  // The result is a position counted from 1 in the panel's list of eight words, with "unknown" as
  // 1 and 0 for a word that matches nothing. Trailing blanks and letter case make no difference,
  // and Rhombohedral shares position 6 with Trigonal.
  EXPECT_EQ(lattice_setting_index("Monoclinic"), 3);
  EXPECT_EQ(lattice_setting_index("Monoclinic  "), 3);
  EXPECT_EQ(lattice_setting_index("unknown"), 1);
  EXPECT_EQ(lattice_setting_index("Rhombohedral"), 6);
  EXPECT_EQ(lattice_setting_index("cubic"), 8);
  EXPECT_EQ(lattice_setting_index("anorthic"), 0);

  struct Case {
    const char* system;
    int metric;
    AssignmentCodes codes;
  };
  // The word decides the system code; the metric only separates the two trigonal cases, 7 giving
  // axes 1 and 12 giving axes 2. Hexagonal with the same metric 12 gives axes 3, and "unknown"
  // gives zeros even for a cubic cell.
  const Case cases[] = {{"Triclinic", 1, {1, 0, 0}},   {"Monoclinic", 2, {2, 0, 0}},  {"Orthorhombic", 3, {3, 0, 0}},
                        {"Tetragonal", 5, {4, 0, 1}},  {"Trigonal", 7, {5, 1, 0}},    {"Trigonal", 12, {5, 2, 0}},
                        {"Hexagonal", 12, {5, 3, 0}},  {"Cubic", 14, {6, 0, 2}},      {"unknown", 14, {0, 0, 0}}};
  for (const Case& c : cases) {
    const AssignmentCodes a = assignment_codes(c.system, c.metric);
    EXPECT_EQ(a.system, c.codes.system) << c.system;
    EXPECT_EQ(a.axes, c.codes.axes) << c.system;
    EXPECT_EQ(a.high_symmetry, c.codes.high_symmetry) << c.system;
  }
}

class PanelDialog : public ::testing::Test {
protected:
  void SetUp() override {
    gui::driver().clear();
    gui::driver().set_timeout(5000);
    // The options are global and the tests change them, so TearDown needs this copy to put them
    // back.
    saved_options_ = ABSENCE_OPTIONS;
  }
  void TearDown() override {
    // The test bodies never look at the driver's errors, so a scripted step that failed is
    // reported here.
    EXPECT_TRUE(gui::driver().take_errors().empty());
    ABSENCE_OPTIONS = saved_options_;
    // Left at 1, this would keep the panel from opening in a later test that waits for it.
    JOB_CONTROL.automatic_run = 0;
    STRUCTURE_MODEL.reset();
    CRYSTAL_INFO = CrystalInfo{};
  }
  AbsenceOptions saved_options_;
};

TEST_F(PanelDialog, EditsComeBackOnOkAndOnCancel) {
  const std::array<std::string_view, 8> words = {"unknown", "Triclinic", "Monoclinic", "Orthorhombic",
                                                 "Tetragonal", "Trigonal", "Hexagonal", "Cubic"};
  // Both buttons must hand back the edited values; only the answer differs. The variables are
  // declared inside the loop so that the second pass does not start from the first one's edits.
  for (const char* button : {"&OK", "&Cancel"}) {
    std::array<float, 6> cell{8, 9, 10, 90, 105, 90};
    float c1 = 3, c2 = 6, c3 = 12, cm = 2, cr = 0.15f;
    int chiral = 0, index = 3;
    int selected_when_shown = -1;
    // The steps are queued before the call because it returns only once the panel has been
    // answered. The row is read before the select step changes it.
    gui::driver()
        .wait_for("Assign SpaceGroup Control Panel")
        .call([&] {
          for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->windowTitle() == "Assign SpaceGroup Control Panel")
              for (QListWidget* list : top->findChildren<QListWidget*>()) selected_when_shown = list->currentRow();
        })
        .type(gui::FieldKind::Real, 3, "9.5")    // b
        .type(gui::FieldKind::Real, 9, "20")     // cut-off 3
        .type(gui::FieldKind::Real, 11, "0.3")   // R(int)
        .select(1, 5)
        .toggle("Chiral crystal ?")
        .press(button);
    const int answer = DISPLAYABSENBOX("Assign SpaceGroup Control Panel  ", cell, c1, c2, c3, cm, cr, chiral, words, index);
    EXPECT_EQ(answer, std::string(button) == "&OK" ? 1 : 2);
    // List rows count from 0, so index 3 shows as row 2.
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
  // Neither outcome uses -1, so the check for 0 proves that the status was written.
  int status = -1;
  GETLAUEINFO(status, ask_assignment_panel);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(CRYSTAL_INFO.crystal_system, "Tetragonal");  // chosen over the derived Orthorhombic
  // The metric code still comes from the cell, 8 9 10 with right angles, and not from the chosen
  // Tetragonal.
  EXPECT_EQ(LAUE_RESULTS.metric_code, 3);
  // The flag was set to 1 above and the script leaves the tick box alone, so the call itself
  // clears it.
  EXPECT_EQ(ABSENCE_OPTIONS.chiral, 0);

  CRYSTAL_INFO.crystal_system = "Cubic";
  gui::driver().wait_for("Assign SpaceGroup Control Panel").select(1, 3).press("&Cancel");
  GETLAUEINFO(status, ask_assignment_panel);
  EXPECT_EQ(status, 1);
  // The panel returns its edits on Cancel too, so the caller has to drop them: row 3, Monoclinic,
  // was selected and Cubic stays.
  EXPECT_EQ(CRYSTAL_INFO.crystal_system, "Cubic");

  // An automatic run shows nothing and takes the system of the model cell.
  JOB_CONTROL.automatic_run = 1;
  STRUCTURE_MODEL.cell = {8, 9, 10, 90, 105, 90};
  // Without this reset the Cubic left from the cancelled run would stand, and the system would not
  // have to be derived from beta = 105.
  CRYSTAL_INFO.crystal_system = "unknown";
  GETLAUEINFO(status, ask_assignment_panel);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(CRYSTAL_INFO.crystal_system, "Monoclinic");
  EXPECT_EQ(LAUE_RESULTS.metric_code, 2);
}

}  // namespace
}  // namespace orvex
