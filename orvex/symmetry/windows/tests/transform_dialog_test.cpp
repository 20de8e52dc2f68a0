// The "Model and Data Transformation" dialog, driven headless.
#include "orvex/symmetry/transform_dialog.hpp"

#include <gtest/gtest.h>

#include "driven_dialog_fixture.hpp"
#include "gui/driver.hpp"
#include "xtalmath/api.hpp"

namespace orvex {
namespace {

using xtalmath::el;

// Opens the transformation dialog with starting values that it should not return, then checks what
// each button writes. Real fields 1 to 9 are the matrix row by row and 10 is the first shift
// component. OK returns 1 with the matrix and shift, Cancel and the close box return 3.
class TransformDialog : public DrivenDialogTest {
 protected:
  const xtalmath::UnitCell cell{12.0, 8.0, 10.0, 90, 105, 90};
  xtalmath::Mat3 m{};
  xtalmath::Vec3 shift{9, 9, 9};
  int group = -1, preset = -1;
};

TEST_F(TransformDialog, AStandardMatrixAndAnEditedElementComeBackOnOk) {
  gui::driver().toggle("C->P").type(gui::FieldKind::Real, 10, "0.25").press("&OK");
  ASSERT_EQ(DISPLAYCELLTRANSBOX(cell, m, group, preset, shift), 1);
  EXPECT_EQ(preset, 14);
  EXPECT_EQ(group, 0);
  // The determinant is 0.5: the primitive cell has half the volume of the C-centred one.
  const double expected[3][3] = {{0.5, 0.5, 0}, {0.5, -0.5, 0}, {0, 0, -1}};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_DOUBLE_EQ(el(m, i, j), expected[i - 1][j - 1]) << i << j;
  EXPECT_DOUBLE_EQ(shift[0], 0.25);
  EXPECT_DOUBLE_EQ(shift[1], 0.0);
}

TEST_F(TransformDialog, AStandardMatrixFillsTheFieldsAndTestKeepsThem) {
  gui::driver()
      .toggle("C->P")
      .press("&Test")
      .expect(gui::FieldKind::Real, 1, "0.5")
      .expect(gui::FieldKind::Real, 9, "-1")
      .press("&OK");
  ASSERT_EQ(DISPLAYCELLTRANSBOX(cell, m, group, preset, shift), 1);
}

TEST_F(TransformDialog, EveryOpeningStartsFromTheIdentityAndCancelWritesNothing) {
  gui::driver().press("&OK");
  ASSERT_EQ(DISPLAYCELLTRANSBOX(cell, m, group, preset, shift), 1);
  EXPECT_EQ(m, (xtalmath::Mat3{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(preset, 1);
  EXPECT_EQ(shift, (xtalmath::Vec3{0, 0, 0}));

  xtalmath::Mat3 untouched{2, 2, 2, 2, 2, 2, 2, 2, 2};
  gui::driver().toggle("P->F").press("&Cancel");
  EXPECT_EQ(DISPLAYCELLTRANSBOX(cell, untouched, group, preset, shift), 3);
  // Cancel leaves the matrix at its 2s but does clear the choice: preset was 1 after the first
  // opening and is now 0.
  EXPECT_EQ(untouched[0], 2);
  EXPECT_EQ(group, 0);
  EXPECT_EQ(preset, 0);
  gui::driver().close();
  EXPECT_EQ(DISPLAYCELLTRANSBOX(cell, untouched, group, preset, shift), 3);
}

}  // namespace
}  // namespace orvex
