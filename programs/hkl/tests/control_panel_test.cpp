// hkl's control panel and absence-conditions dialog driven headless, and the message that reports the
// accepted group to a window of class ORVEXMAIN.
#include "control_panel.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "gui/app.hpp"
#include "gui/driver.hpp"
#include "gui/winio.hpp"
#include "orvex_test/scoped_env.hpp"
#include "orvex_test/temp_folder.hpp"

namespace hkl {
namespace {

// Each test queues its clicks on the driver first and only then makes the call that opens the
// dialog, since that call does not return until the dialog is closed. The settings in s_ are
// edited in place, so a second call starts from what the first one left.
class ControlPanel : public testing::Test {
 protected:
  void SetUp() override {
    // The last argument 0 keeps a platform already set in the environment. Qt reads the variable
    // when the application is created, so this must come first.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    gui::ensure_application();
    // Class 2 is 2/m with b unique, which fits the cell: beta is its only angle off 90.
    s_.laue = 2;
    s_.cell = xtalmath::UnitCell(10.5086, 20.9035, 20.5072, 90, 94.13, 90);
  }
  // The driver is shared by the tests, so steps left over from a failed one must not run into the
  // next.
  void TearDown() override { gui::driver().clear(); }
  PanelSettings s_;
  orvex_test::TempFolder dir_{"hklpanel"};
};

TEST_F(ControlPanel, ListsChooseTheLatticeAndLaueClass) {
  gui::driver()
      .wait_for("AssignSpaceGroup Control Panel")
      .expect_unclipped()
      .grab(dir_.file("panel.png"))
      .select(1, 7)  // R-Centered(obv)
      .select(2, 5)  // mmm
      .press("OK");
  EXPECT_TRUE(confirm_settings(s_));
  EXPECT_TRUE(gui::driver().take_errors().empty());
  EXPECT_EQ(s_.lattice, Lattice::R_obverse);
  EXPECT_EQ(s_.laue, 5);
  // The picture is copied out only when HKL_PNG_DIR is set. Without overwrite_existing a second
  // run into the same folder would throw.
  if (const char* keep = std::getenv("HKL_PNG_DIR"))
    std::filesystem::copy_file(dir_ / "panel.png", std::filesystem::path(keep) / "panel.png",
                               std::filesystem::copy_options::overwrite_existing);

  // The lattice is R_obverse from the first run, so picking another item shows that Cancel drops
  // it.
  gui::driver().wait_for("AssignSpaceGroup Control Panel").select(1, 2).press("Cancel");
  EXPECT_FALSE(confirm_settings(s_));
  EXPECT_EQ(s_.lattice, Lattice::R_obverse);
}

TEST_F(ControlPanel, AbsenceConditionsOfTheClassAndTheChiralBox) {
  s_.chiral = 1;
  // The first visit accepts its condition with OK and the second abandons another with Cancel.
  // Flag 11 must outlast that Cancel while flag 24 stays 0.
  gui::driver()
      .wait_for("AssignSpaceGroup Control Panel")
      .press("Check/modify absence conditions")
      .wait_for("Absence Conditions")
      .expect_unclipped()
      .grab(dir_.file("conditions.png"))
      .toggle("0 k 0 ; k odd")
      .toggle("Check box if crystal is definitely chiral")
      .press("OK")
      .wait_for("AssignSpaceGroup Control Panel")
      .press("Check/modify absence conditions")
      .wait_for("Absence Conditions")
      .toggle("h 0 l ; l odd")
      .toggle("Check box if crystal is definitely chiral")
      .press("Cancel")
      .wait_for("AssignSpaceGroup Control Panel")
      .press("OK");
  EXPECT_TRUE(confirm_settings(s_));
  EXPECT_TRUE(gui::driver().take_errors().empty());
  EXPECT_EQ(s_.flags[11], 1);
  EXPECT_EQ(s_.flags[24], 0);  // cancelled
  EXPECT_EQ(s_.chiral, 0);     // cleared on opening, not taken on Cancel
  if (const char* keep = std::getenv("HKL_PNG_DIR"))
    std::filesystem::copy_file(dir_ / "conditions.png", std::filesystem::path(keep) / "conditions.png",
                               std::filesystem::copy_options::overwrite_existing);

  // Class -1 offers nothing: the chiral flag is cleared and no dialog opens.
  s_.laue = 1;
  // Set again because the check above left it 0, and the test would otherwise pass without any
  // clearing.
  s_.chiral = 1;
  modify_absence_conditions(s_);
  EXPECT_EQ(s_.chiral, 0);
}

TEST_F(ControlPanel, AcceptedGroupGoesToOrvexmain) {
  orvex_test::TempFolder runtime("xdg");
  std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
  orvex_test::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path().string());
  std::string received;
  // These steps run inside the loop of OVXCLOSEDIALOGBOXW below, and the pauses give a message
  // time to arrive before the window closes.
  gui::driver()
      .pause(50)
      .call([] { report_space_group("P 21/c"); })
      .pause(200)
      .call([] { report_space_group("   "); })  // no group: nothing is sent
      .pause(100)
      .close();
  dlgkit::OVXOPENDIALOGBOXW("orvex32");
  dlgkit::OVXDEFINECLASSNAMEW("ORVEXMAIN");
  // The bar after each text would show up a second message, such as one sent for the blank group.
  dlgkit::OVXDEFINEMESSAGECALLBACKW([&] {
    received += gui::callback_string("MESSAGE_TEXT") + "|";
    return 2;
  });
  dlgkit::OVXTEXTW("main window");
  int result = 0, control = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, control);
  // The text is padded to 80 characters: 18 for the keyword, a blank, 6 for the symbol and 55
  // blanks.
  EXPECT_EQ(received, "UPDATE_SPACE_GROUP P 21/c" + std::string(55, ' ') + "|");
}

}  // namespace
}  // namespace hkl
