// The program driven headless: a command file with a %data job runs, the closing message names the
// results file, and the run leaves its listing and structure file; a command file with an error gets
// its message in the listing and the program still ends in order.
#include "status_window.hpp"

#include "graphics_clicks.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "gui/app.hpp"
#include "gui/driver.hpp"
#include "orvex_test/scoped_env.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "wkob92/shell.hpp"

namespace fs = std::filesystem;

namespace {

class StatusWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    gui::ensure_application();
    home_.write("orvex.ini", "SystemFilesDirectory=" + orvex_test::data_dir().string() + "\nStructureName=Demo\n");
  }
  void TearDown() override { gui::driver().clear(); }
  orvex_test::TempFolder home_{"wkob92home"};
  orvex_test::TempFolder dir_{"wkob92win"};
  orvex_test::ScopedEnv env_{"ORVEXDIR", home_.path().string()};
};

TEST_F(StatusWindow, RunsTheCommandFileAndShowsTheClosingMessage) {
  dir_.write("kob92.ins", "%data\ncell 5 6 7 90 100 90\nspac p 21/c\ncont c 8 o 4\n%end\n");
  dir_.write("Demo.ins", "TITL demo\nCELL 0.71073 5 6 7 90 100 90\nZERR 4 0.001 0.001 0.001 0 0.01 0\n");
  dir_.write("Demo.res", "TITL demo\nCELL 0.71073 1 1 1 90 90 90\nZERR 4 0 0 0 0 0 0\nEND\n");
  dir_.write(wkob92::scratch_file_name(32), "");
  dir_.write("scratch.tmp", "");  // another program's: it stays
  std::string png = dir_.file("closing.png");
  if (const char* keep = std::getenv("ORVEX_KEEP_PNG")) png = std::string(keep) + "wkob92_closing.png";
  // The end page waits for its Quit button.
  wkob92::test::click_button(10);
  gui::driver().wait_for("KOB92 Reference").expect_unclipped().grab(png).press("OK");
  EXPECT_EQ(wkob92::run_program({}, dir_.path()), 0);
  EXPECT_TRUE(gui::driver().take_errors().empty());
  const std::string listing = dir_.read("kob92.lst");
  EXPECT_NE(listing.find(" KOB92 : Data routine"), std::string::npos);
  EXPECT_NE(listing.find(" KOB92 ends OK"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir_ / "struct.bin"));
  EXPECT_FALSE(fs::exists(dir_ / wkob92::scratch_file_name(32)));
  EXPECT_TRUE(fs::exists(dir_ / "scratch.tmp"));
  EXPECT_NE(dir_.read("Demo.res").find("CELL 0.71073 5 6 7 90 100 90"), std::string::npos);
}

TEST_F(StatusWindow, AFaultyJobIsReportedAndTheProgramEndsInOrder) {
  dir_.write("kob92.ins", "%data\ncell 5 6 7 90 100\n%end\n");
  // The folder holds no Demo.res: none is said to be unchanged.
  // Nobody sees the window: the failed run waits neither on its end page nor for the closing message's OK,
  // whatever the script says.
  gui::driver().wait_for("KOB92 Status Window").key("Enter").wait_for("KOB92 Reference").press("OK");
  testing::internal::CaptureStdout();
  EXPECT_EQ(wkob92::run_program({}, dir_.path()), 1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find(
                "KOB92 Ended in Error\nKOB92 ended in error: no Demo.res was written."),
            std::string::npos);
  EXPECT_NE(dir_.read("kob92.lst").find(" error in directive : cell 5 6 7 90 100"), std::string::npos);
  EXPECT_NE(dir_.read("kob92.lst").find(" KOB92 ends in error"), std::string::npos);
}

TEST_F(StatusWindow, MissingFormDatIsFatalBeforeAnyWindow) {
  orvex_test::TempFolder empty;
  home_.write("orvex.ini", "SystemFilesDirectory=" + empty.path().string() + "\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(wkob92::run_program({}, dir_.path()), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Orvex Message\nFATAL: Cannot find file form.dat"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "kob92.lst"));
}

}  // namespace
