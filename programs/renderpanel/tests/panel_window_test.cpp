// The Raster3D panel's window without Raster3D: the advice names the missing program and nothing is made,
// the bond radius follows the drawing style, and the scratch files go when the panel closes.
#include "panel.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "gui/driver.hpp"
#include "orvex_test/scoped_env.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

// Qt last: its keywords would rename members of the headers above.
#include <QApplication>
#include <QLabel>
#include <QWidget>

namespace renderpanel {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own as working folder, with a settings file, a one-atom scene
// and an empty programs folder. PATH is narrowed to that same folder, so a Raster3D installed on
// the machine is not found.
class PanelWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Remembered because TearDown must leave the temporary folder again before it is removed.
    old_ = fs::current_path();
    fs::create_directories(folder_ / "home");
    fs::create_directories(folder_ / "bin");
    std::ofstream(folder_ / "home" / "orvex.ini") << "ForeignProgDirectory=" << (folder_ / "bin").string() << "\n";
    std::ofstream(folder_ / "raster3d.dat")
        << "HETATM    1  C1  MOL A   1       0.000   0.000   0.000  1.00  4.00\nEND\n";
    fs::current_path(folder_.path());
    // The driver is shared by all tests, so steps left over from an earlier one are dropped first.
    gui::driver().clear();
    gui::driver().set_timeout(5000);
  }
  void TearDown() override {
    fs::current_path(old_);
    const auto errors = gui::driver().take_errors();
    EXPECT_TRUE(errors.empty()) << errors.front();
  }
  // Must stay ahead of home_ and path_, whose initialisers use it. Members are destroyed in
  // reverse order, so the environment is put back before the folder goes.
  orvex_test::TempFolder folder_;
  fs::path old_;
  orvex_test::ScopedEnv home_{"ORVEXDIR", (folder_ / "home").string()};
  orvex_test::ScopedEnv path_{"PATH", (folder_ / "bin").string()};
};

TEST_F(PanelWindow, WithoutRasterThreeDTheAdviceComes) {
  // Sends message boxes to standard output, where the capture below can read the advice.
  orvex_test::ScopedEnv messages("ORVEX_HEADLESS_MESSAGES", "stdout");
  std::ofstream("render.lst") << "an earlier listing\n";
  // The steps are queued before MAIN, which then plays them while its window is open.
  gui::driver().wait_for("Raster3D Control Panel").press("&Run Raster3D from GUI").press("&Exit");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(MAIN(), 0);
  const std::string said = ::testing::internal::GetCapturedStdout();
  // rastep is the program missed first because the default style is thermal ellipsoids.
  EXPECT_NE(said.find("Program rastep (Raster3D) not available"), std::string::npos) << said;
  EXPECT_FALSE(fs::exists("raster3d.r3d"));
  EXPECT_FALSE(fs::exists("raster3d.par"));
  // The listing was made by the test beforehand, so its absence shows that closing the panel
  // removes it. The scene is input and has to stay.
  EXPECT_FALSE(fs::exists("render.lst"));
  EXPECT_TRUE(fs::exists("raster3d.dat"));
}

// Starts from the default 0.07, which rods change to 0.2. Van der Waals leaves the field as it is,
// and ball and stick brings 0.07 back.
TEST_F(PanelWindow, BondRadiusFollowsTheDrawingStyle) {
  gui::driver().wait_for("Raster3D Control Panel").expect(gui::FieldKind::Real, 1, "0.07");
  gui::driver().toggle("rod bonds").expect(gui::FieldKind::Real, 1, "0.2");
  gui::driver().toggle("van der Waals").expect(gui::FieldKind::Real, 1, "0.2");
  gui::driver().toggle("ball + stick").expect(gui::FieldKind::Real, 1, "0.07").press("&Exit");
  EXPECT_EQ(MAIN(), 0);
}

// Without its programs folder the panel stops before it builds any window, and says why on the terminal.
TEST_F(PanelWindow, WithoutItsProgramsFolderThePanelStopsBeforeAnyWindow) {
  struct Case {
    // A text of "-" stands for removing the file; other text becomes its content.
    std::optional<std::string> ini;  // orvex.ini, none: ORVEXDIR unset
    std::string reason;
  };
  // The second case has the key in lower case, which does not match. The order matters little, as
  // each round sets up its own condition, but the last one leaves no orvex.ini behind.
  const Case cases[] = {
      {std::nullopt, "the environment variable ORVEXDIR is not set"},
      {"[Directories]\nforeignprogdirectory=/opt\nSysExec(10)=/usr/bin/eog\n",
       "names no programs folder (ForeignProgDirectory=)"},
      {"-", "cannot read "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    // Lives for one round, so ORVEXDIR is back in place for the next case.
    std::optional<orvex_test::ScopedEnv> unset;
    if (!c.ini)
      unset.emplace("ORVEXDIR", std::nullopt);
    else if (*c.ini == "-")
      fs::remove(folder_ / "home" / "orvex.ini");
    else
      std::ofstream(folder_ / "home" / "orvex.ini") << *c.ini;
    // Made anew in each round to show that the scratch files go even when the panel stops early.
    std::ofstream("raster3d.out") << "x\n";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MAIN(), 1);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("renderpanel: "), std::string::npos) << said;
    EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    // Widgets may exist from other tests in the same process, so the check is that none is
    // visible.
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(w->isVisible()) << w->windowTitle().toStdString();
    EXPECT_FALSE(fs::exists("raster3d.out"));
    EXPECT_FALSE(fs::exists("raster3d.par"));
  }
}

// Help > Info on Raster3D shows the panel's help text, from the programs folder as the settings name it.
TEST_F(PanelWindow, InfoOnRasterThreeDShowsTheHelpText) {
  // The programs folder is the first place help_file looks in, so this copy is the one shown.
  fs::copy_file(orvex_test::data_dir() / "help" / "renderpanel.hlp", folder_ / "bin" / "renderpanel.hlp");
  std::string shown;
  const std::string png = folder_.file("renderpanel_help.png");
  gui::driver()
      .wait_for("Raster3D Control Panel")
      .menu("Help > Info on Raster3D")
      .wait_for("Raster3D Implementation")
      .expect_unclipped()
      .call([&] {
        // The labels are read while the help window is open, as its text cannot be collected after
        // MAIN has returned.
        for (QWidget* w : QApplication::topLevelWidgets())
          if (w->isVisible() && w->windowTitle() == "Raster3D Implementation")
            for (QLabel* l : w->findChildren<QLabel*>()) shown += l->text().toStdString() + "\n";
      })
      .grab(png)
      .press("&Dismiss")
      .wait_for("Raster3D Control Panel")
      .press("&Exit");
  EXPECT_EQ(MAIN(), 0);
  EXPECT_NE(shown.find("Raster3D Control Panel (renderpanel)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("render.lst and raster3d.par are removed when the panel closes."), std::string::npos) << shown;
  // The picture lies in the temporary folder and would vanish with it; overwriting lets the test
  // be repeated with the same target.
  if (const char* keep = std::getenv("ORVEX_KEEP_PNG"))
    fs::copy_file(png, std::string(keep) + "_renderpanel_help.png", fs::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace renderpanel
