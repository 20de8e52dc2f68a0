// Refine > SHELXL-97 through its windows: the panel's cards written into the instruction file before the
// run, the running window's Cancel, and the backup list's double click restoring one file once.
#include "orvex/refine/shelxl_windows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "gui/driver.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/routines.hpp"
#include "orvex/refine/folder_tidy_window.hpp"
#include "orvex/refine/install.hpp"
#include "../../tests/shelxl_project.hpp"
#include "syskit/file_info.hpp"

// Qt after the suite's headers: its "slots" keyword would take their members' name.
#include <QApplication>
#include <QLabel>

namespace orvex {
namespace {

namespace fs = std::filesystem;
using orvex_test::read_file;

class ShelxlWindows : public test::ShelxlProject {
 protected:
  void SetUp() override {
    ShelxlProject::SetUp();
    saved_job_ = JOB_CONTROL;
    JOB_CONTROL = JobControl{};
    gui::driver().clear();
    gui::driver().set_timeout(5000);
  }
  void TearDown() override {
    const auto errors = gui::driver().take_errors();
    EXPECT_TRUE(errors.empty()) << errors.front();
    JOB_CONTROL = saved_job_;
    ShelxlProject::TearDown();
  }
  JobControl saved_job_;
};

TEST_F(ShelxlWindows, ThePanelsCardsGoIntoTheInstructionsBeforeTheRun) {
  // The label can be found only once the routines are registered.
  install_refine();
  const MenuRoutine* routine = find_menu_routine("RUN_SHELXL97 (0)");
  ASSERT_NE(routine, nullptr);
  gui::driver().wait_for("SHELXL-97 Refinement").type(gui::FieldKind::Integer, 1, "4");
  gui::driver().toggle("CIF of the refinement (ACTA)").press("&Refine");
  const MenuRoutine run = *routine;
  run();
  const std::string ins = read_file(folder_ / "abc.ins");
  EXPECT_NE(ins.find("\nL.S. 4\nFMAP 2\nPLAN 20\nBOND $H\n"), std::string::npos) << ins;
  // One toggle leaves the card out, so the ACTA box is ticked when the panel opens.
  EXPECT_EQ(ins.find("ACTA"), std::string::npos);
  EXPECT_TRUE(syskit::is_file(folder_ / "shelxl-args.txt"));
  EXPECT_TRUE(syskit::is_file(folder_ / "shelxl.lst"));
  EXPECT_NE(read_file(folder_ / "abc.res").find("REM R1 ="), std::string::npos);
}

TEST_F(ShelxlWindows, CancelOnThePanelChangesNothing) {
  // The whole file is kept for comparison, so a single changed card would show.
  const std::string before = read_file(folder_ / "abc.ins");
  gui::driver().wait_for("SHELXL-97 Refinement").type(gui::FieldKind::Integer, 1, "3").press("&Cancel");
  RUN_SHELXL97(0);
  EXPECT_EQ(read_file(folder_ / "abc.ins"), before);
  EXPECT_FALSE(fs::exists(folder_ / "shelxl-args.txt"));
}

// Without the program the advice comes before the panel, whose cards would change the instructions.
TEST_F(ShelxlWindows, WithoutTheProgramTheAdviceComesAndNothingIsWritten) {
  fs::remove(fs::path(PROJECT_STATE.programs_folder) / "shelxl");
  const std::string before = read_file(folder_ / "abc.ins");
  gui::driver().wait_for("SHELX Programs").press("&Close");
  RUN_SHELXL97(0);
  // Nothing is left in the script: the advice window came and was closed. No steps were given for
  // the refinement panel, which must not appear.
  EXPECT_TRUE(gui::driver().idle());
  EXPECT_EQ(read_file(folder_ / "abc.ins"), before);
  EXPECT_FALSE(fs::exists(folder_ / "shelxl-args.txt"));
  EXPECT_FALSE(fs::exists(folder_ / "backup"));
}

TEST_F(ShelxlWindows, CancelWhileItRunsKeepsTheEarlierResults) {
  // A complete first run supplies the earlier results. No panel is scripted, because argument 1
  // starts the program without it.
  RUN_SHELXL97(1);
  const std::string res = read_file(folder_ / "abc.res"), lst = read_file(folder_ / "shelxl.lst");
  // Set only after the first run, so that just the second one is held open long enough for its
  // Cancel button to be pressed.
  orvex_test::ScopedEnv pause("ORVEX_STANDIN_PAUSE", "30");
  gui::driver().wait_for("SHELXL-97").pause(300).press("&Cancel");
  RUN_SHELXL97(1);
  EXPECT_EQ(read_file(folder_ / "abc.res"), res);
  EXPECT_EQ(read_file(folder_ / "shelxl.lst"), lst);
  EXPECT_NE(read_file(folder_ / "orvex.log").find("SHELXL cancelled"), std::string::npos);
}

TEST_F(ShelxlWindows, ADoubleClickInTheBackupListRestoresThatFile) {
  fs::create_directories(folder_ / "backup");
  write(folder_ / "backup" / "shelx001.res", "TITL first\n");
  write(folder_ / "backup" / "shelx002.res", "TITL second\n");
  // The 2 picks the second row, shelx002.res, as the restored text confirms.
  gui::driver().wait_for("Backup File List").double_click(1, 2);
  RESTOREBACKUP();
  EXPECT_EQ(read_file(folder_ / "abc.ins"), "TITL second\n");
  EXPECT_TRUE(boxes_.has("Current INS file is now backed up with shelx002.res")) << boxes_;
  // Exactly one message: a double click handled twice would restore again and add a second box.
  EXPECT_EQ(boxes_.size(), 1u) << boxes_;

  const std::string restored = read_file(folder_ / "abc.ins");
  gui::driver().wait_for("Backup File List").press("&Cancel");
  RESTOREBACKUP();
  EXPECT_EQ(read_file(folder_ / "abc.ins"), restored);

  // With the folder gone there is no list to show, so no window is scripted and only the message
  // comes.
  fs::remove_all(folder_ / "backup");
  RESTOREBACKUP();
  EXPECT_TRUE(boxes_.has("No backup files found for this project"));
}

TEST_F(ShelxlWindows, TheTidyAsksFileByFileAndDeletesOnlyOnYes) {
  const fs::path system = root_ / "system";
  fs::create_directories(system);
  PROJECT_STATE.system_files_folder = system.string() + "/";
  // The system folder is still empty here, so the request file cannot be opened.
  RUN_TIDY();
  EXPECT_TRUE(boxes_.has("Cannot open request file TIDY.DEF")) << boxes_;

  // The count of the files in the window's words, in the singular for one.
  std::vector<std::string> labels;
  // Runs as a driver step while the window is open, since its labels can be read only then. It
  // appends to the list, which is why the list is cleared before the second window.
  const auto shown = [&labels] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->isVisible() && top->windowTitle() == "Orvex Tidy Facility")
        for (QLabel* l : top->findChildren<QLabel*>()) labels.push_back(l->text().trimmed().toStdString());
  };
  const auto said = [&labels](const char* count) {
    return std::find(labels.begin(), labels.end(), count) != labels.end();
  };
  // NAME stands for the project name and case does not matter: the two entries keep abc.ins and
  // abc.hkl, so they are not counted among the files to delete.
  write(system / "TIDY.DEF", "# keep list\nNAME.INS name.hkl\n");
  write(folder_ / "a.tmp", "a\n");
  write(folder_ / "b.tmp", "b\n");
  // The files are asked for in turn: Yes removes a.tmp, No keeps b.tmp. The count is read before
  // the first answer, while both are still there.
  gui::driver().wait_for("Orvex Tidy Facility").call(shown).press("&Yes").press("&No");
  RUN_TIDY();
  EXPECT_TRUE(said("2 files to delete")) << ::testing::PrintToString(labels);
  EXPECT_FALSE(fs::exists(folder_ / "a.tmp"));
  EXPECT_TRUE(fs::exists(folder_ / "b.tmp"));
  EXPECT_TRUE(fs::exists(folder_ / "abc.ins"));
  EXPECT_TRUE(fs::exists(folder_ / "abc.hkl"));

  labels.clear();
  // Only b.tmp is left over from the first round, which gives the singular.
  gui::driver().wait_for("Orvex Tidy Facility").call(shown).press("&No");
  RUN_TIDY();
  EXPECT_TRUE(said("1 file to delete")) << ::testing::PrintToString(labels);
  EXPECT_TRUE(fs::exists(folder_ / "b.tmp"));

  // Now every remaining file is on the keep list, so the tidy reports that in a box and opens no
  // window.
  fs::remove(folder_ / "b.tmp");
  RUN_TIDY();
  EXPECT_TRUE(boxes_.contains("Nothing to do !")) << boxes_;
  EXPECT_TRUE(boxes_.contains("Every file in " + PROJECT_STATE.structure_folder)) << boxes_;
}

}  // namespace
}  // namespace orvex
