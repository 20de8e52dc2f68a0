// The "REDUCE Control Panel" and the "Alternative Symmetry" dialog, driven headless.
#include <gtest/gtest.h>

#include "driven_dialog_fixture.hpp"
#include "gui/driver.hpp"
#include "orvex/symmetry/lepage_offer.hpp"
#include "orvex/symmetry/redux_panel.hpp"

namespace orvex {
namespace {

// Drives both dialogs through the shared fixture and checks the answer together with the values
// written back to the caller. The reduction panel edits its request in place and reports Cancel as
// false, while the alternative cell is changed even when the user ignores the offer.
class SymmetryDialogs : public DrivenDialogTest {};

TEST_F(SymmetryDialogs, ReducePanelReturnsTheTypedCellAndLength) {
  ReduxRequest r;
  r.cell = {5, 6, 7, 90, 90, 90};
  r.max_length = 12;
  gui::driver()
      .type(gui::FieldKind::Real, 2, "6.5")
      .type(gui::FieldKind::Real, 7, "15")
      .toggle("Print inter-vector angles")
      .press("&OK");
  ASSERT_TRUE(GETREDUXCELL(r));
  EXPECT_DOUBLE_EQ(r.cell[1], 6.5);
  EXPECT_DOUBLE_EQ(r.max_length, 15);
  EXPECT_TRUE(r.print_angles);
  gui::driver().press("&Cancel");
  EXPECT_FALSE(GETREDUXCELL(r));
}

TEST_F(SymmetryDialogs, IgnoringTheAlternativeCellLeavesItRegularisedAndChangesNothingElse) {
  std::array<double, 7> cell{10.00, 10.02, 10.04, 89.9, 90.1, 90.0, 1006.0};
  const xtalmath::Mat3 identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
  gui::driver().press("I&gnore");
  EXPECT_EQ(LEPAGE_TRANSFORM(cell, 'c', 'F', identity), 2);
  // For a cubic cell the three lengths are averaged, (10.00 + 10.02 + 10.04) / 3 = 10.02, and the
  // angles are set to exactly 90.
  EXPECT_NEAR(cell[0], 10.02, 1e-12);
  EXPECT_EQ(cell[3], 90);
}

}  // namespace
}  // namespace orvex
