// The CAD4 angle calculator window over the project's orientation matrix.
#include "orvex/model/cad4_angles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>

#include "gui/driver.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/project_state.hpp"
#include "shelx_test_support.hpp"

namespace orvex {
namespace {

using orvex_test::MessageBoxes;
using orvex_test::TempFolder;
using xtalmath::el;
// Checks the CAD4 angle calculator through the global CAD4_ANGLES, first by calling the button's
// handler directly and then by driving the window over a matrix read from the project. The
// expected angles come from asin in radians, and dividing by deg turns them into degrees.
constexpr double deg = std::numbers::pi / 180;

// The project lives in a fresh temporary folder, so demo.omx is absent until a test writes it.
class Cad4Project : public ::testing::Test {
 protected:
  void SetUp() override {
    PROJECT_STATE.structure_folder = dir.path().string();
    PROJECT_STATE.structure_name = "demo";
    OVXFILESETUP();
  }
  TempFolder dir;
};

TEST(Cad4Angles, CalculatorButton) {
  MessageBoxes boxes;
  // The calculator is global, so values from another test are wiped first.
  CAD4_ANGLES = Cad4AngleCalculator{};
  CAD4_ANGLES.ub = {0.1, 0, 0, 0, 0.1, 0, 0, 0, 0.1};
  CAD4_ANGLES.l = 2;
  EXPECT_EQ(F_GETANG(), 1);
  // sin(theta) = lambda |h| / 2 = 0.71073 x 0.2 / 2 = 0.071073.
  EXPECT_NEAR(CAD4_ANGLES.theta, std::asin(0.071073) / deg, 1e-9);
  // Here the sine would be 0.71073 x 4 / 2 = 1.42, which no angle has; theta falls back to 0.
  CAD4_ANGLES.l = 40;
  F_GETANG();
  EXPECT_TRUE(boxes.has("Impossible value for theta"));
  EXPECT_EQ(CAD4_ANGLES.theta, 0);
}

TEST_F(Cad4Project, CalculatorWindow) {
  {
    // No .omx: the file check speaks and no window opens.
    MessageBoxes boxes;
    GET_CAD4_ANGLES();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, 'F');
    EXPECT_NE(boxes[0].text.find("XCAD4"), std::string::npos);
  }
  // A cubic cell of 10 A: 0 0 2 has theta = asin(lambda / 10), chi 90 in both settings.
  dir.write("demo.omx", "0.1 0 0\n0 0.1 0\n0 0 0.1\n");
  gui::driver().clear();
  // The steps are queued before the call, which returns only after Close. The third integer field
  // is l.
  gui::driver()
      .wait_for("CAD4 Diffractometer Angles")
      .type(gui::FieldKind::Integer, 3, "2")
      .press("C&alculate angles")
      .press("&Close");
  GET_CAD4_ANGLES();
  EXPECT_TRUE(gui::driver().take_errors().empty());
  EXPECT_NEAR(CAD4_ANGLES.theta, std::asin(0.071073) / deg, 1e-9);
  EXPECT_NEAR(CAD4_ANGLES.chi_euler, 90, 1e-9);
  EXPECT_NEAR(CAD4_ANGLES.chi_bisect, 90, 1e-9);
  // Shows that the matrix was taken from demo.omx.
  EXPECT_EQ(el(CAD4_ANGLES.ub, 3, 3), 0.1);
}

}  // namespace
}  // namespace orvex
