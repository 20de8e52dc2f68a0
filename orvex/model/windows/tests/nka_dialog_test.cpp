// The NKA export's dialog: what is typed in it reaches the file, Cancel writes nothing.
#include "orvex/model/nka_dialog.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "gui/driver.hpp"
#include "shelx_test_support.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

// Gives the export a sucrose structure as the project's demo.res, and checks after every test that
// the driver met no errors.
class NkaDialog : public model_test::DemoProject {
 protected:
  void SetUp() override {
    DemoProject::SetUp();
    fs::copy_file(orvex_test::structure_file("sucrose", "res"), dir / "demo.res");
    gui::driver().clear();
  }
  void TearDown() override {
    EXPECT_TRUE(gui::driver().take_errors().empty());
    DemoProject::TearDown();
  }
};

TEST_F(NkaDialog, TheTypedSettingsAreWrittenAndCancelWritesNothing) {
  gui::driver()
      .wait_for("Input file for NKA")
      .expect(gui::FieldKind::Integer, 1, "1")
      .type(gui::FieldKind::Integer, 1, "3")
      .type(gui::FieldKind::Real, 1, "100.0")
      .press("&OK");
  WRITENKAFILE();
  const auto nka = model_test::lines_of(dir.read("nka.adp"));
  ASSERT_GT(nka.size(), 3u);
  EXPECT_EQ(nka[0], "NAT    45");
  EXPECT_EQ(nka[1], "TCEL   3  100.0   7.7160   8.6638  10.8118  90.000 102.982  90.000");

  // Without this removal the first run's file would still exist and hide what Cancel does.
  fs::remove(dir / "nka.adp");
  gui::driver().wait_for("Input file for NKA").press("&Cancel");
  WRITENKAFILE();
  EXPECT_FALSE(fs::exists(dir / "nka.adp"));
}

}  // namespace
}  // namespace orvex
