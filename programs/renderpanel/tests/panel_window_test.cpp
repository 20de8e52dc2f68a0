// The Raster3D panel's window without Raster3D: the advice names the missing program and nothing is made,
// the bond radius follows the drawing style, and the scratch files go when the panel closes.
#include "panel.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "gui/driver.hpp"
#include "orvex_test/scoped_env.hpp"
#include "orvex_test/temp_folder.hpp"

namespace renderpanel {
namespace {

namespace fs = std::filesystem;

class PanelWindow : public ::testing::Test {
protected:
  void SetUp() override {
    old_ = fs::current_path();
    fs::create_directories(folder_ / "home");
    fs::create_directories(folder_ / "bin");
    std::ofstream(folder_ / "home" / "orvex.ini") << "ForeignProgDirectory=" << (folder_ / "bin").string() << "\n";
    std::ofstream(folder_ / "raster3d.dat") << "HETATM    1  C1  MOL A   1       0.000   0.000   0.000  1.00  4.00\nEND\n";
    fs::current_path(folder_.path());
    gui::driver().clear();
    gui::driver().set_timeout(5000);
  }
  void TearDown() override {
    fs::current_path(old_);
    const auto errors = gui::driver().take_errors();
    EXPECT_TRUE(errors.empty()) << errors.front();
  }
  orvex_test::TempFolder folder_;
  fs::path old_;
  orvex_test::ScopedEnv home_{"ORVEXDIR", (folder_ / "home").string()};
  orvex_test::ScopedEnv path_{"PATH", (folder_ / "bin").string()};
};

TEST_F(PanelWindow, WithoutRasterThreeDTheAdviceComes) {
  orvex_test::ScopedEnv messages("ORVEX_HEADLESS_MESSAGES", "stdout");
  std::ofstream("render.lst") << "an earlier listing\n";
  gui::driver().wait_for("Raster3D Control Panel").press("&Run Raster3D from GUI").press("&Exit");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(MAIN(), 0);
  const std::string said = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(said.find("Program rastep (Raster3D) not available"), std::string::npos) << said;
  EXPECT_FALSE(fs::exists("raster3d.r3d"));
  EXPECT_FALSE(fs::exists("raster3d.par"));
  EXPECT_FALSE(fs::exists("render.lst"));
  EXPECT_TRUE(fs::exists("raster3d.dat"));
}

TEST_F(PanelWindow, BondRadiusFollowsTheDrawingStyle) {
  gui::driver().wait_for("Raster3D Control Panel").expect(gui::FieldKind::Real, 1, "0.07");
  gui::driver().toggle("rod bonds").expect(gui::FieldKind::Real, 1, "0.2");
  gui::driver().toggle("van der Waals").expect(gui::FieldKind::Real, 1, "0.2");
  gui::driver().toggle("ball + stick").expect(gui::FieldKind::Real, 1, "0.07").press("&Exit");
  EXPECT_EQ(MAIN(), 0);
}

}  // namespace
}  // namespace renderpanel
