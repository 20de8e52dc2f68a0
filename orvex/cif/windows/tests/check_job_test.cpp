// Publish > IUCr Validate as the menu runs it: the CIF chosen in the structure folder, the syntax check
// by the outside checker, the output window and iucrval.lst; and the ways the job ends without a run.
#include "orvex/cif/check_job.hpp"
#include "orvex/cif/install.hpp"

#include "gui/driver.hpp"
#include "gui/output_window.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/routines.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/spacegroups.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace orvex {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs the validation job in a temporary structure folder with the checker program that
// ORVEX_VCIFS_PROGRAM names. The job works on global state, so SetUp saves what it changes and
// TearDown puts it back.
class CheckJob : public ::testing::Test {
 protected:
  void SetUp() override {
    // A function-local static runs the loading once per process, and its result is kept: after a
    // failed load, each test of this fixture stops at the assertion below.
    static const bool tables = [] {
      READPROPERTIESFILE(orvex_test::data_dir().string());
      return load_sginfo(orvex_test::data_file("sginfo.dat").string(), SPACEGROUP_TABLE) == SginfoStatus::ok;
    }();
    ASSERT_TRUE(tables);
    saved_cwd_ = fs::current_path();
    saved_state_ = PROJECT_STATE;
    saved_names_ = FILE_NAME_TABLE;
    PROJECT_STATE.structure_folder = folder_.path().string();
    PROJECT_STATE.structure_name = "alert";
    // parent_path drops the trailing separator, so the slash is added again, in the form used for
    // the system files folder too.
    PROJECT_STATE.programs_folder = fs::path(ORVEX_VCIFS_PROGRAM).parent_path().string() + "/";
    PROJECT_STATE.system_files_folder = orvex_test::data_dir().string() + "/";
    OVXFILESETUP();
    fs::current_path(folder_.path());
    gui::driver().clear();
    gui::driver().set_timeout(5000);
  }
  void TearDown() override {
    EXPECT_TRUE(gui::driver().take_errors().empty());
    for (int h = 1; h <= JOB_CONTROL.output_window_handle; ++h) gui::delete_output_window(h);
    // The working folder is moved back while folder_ still exists; members are destroyed only
    // after TearDown.
    fs::current_path(saved_cwd_);
    PROJECT_STATE = saved_state_;
    FILE_NAME_TABLE = saved_names_;
  }

  void copy_published(const char* name) {
    fs::copy_file(orvex_test::structure_file(name, "cif"), folder_ / (std::string(name) + ".cif"));
  }
  // Lines of the window with the latest handle. Without such a window the list is empty, so a
  // Contains check fails while a Not(Contains) check passes.
  static std::vector<std::string> output_lines() {
    gui::OutputWindow* w = gui::find_output_window(JOB_CONTROL.output_window_handle);
    return w ? w->lines() : std::vector<std::string>{};
  }
  std::string listing() const { return folder_.read("iucrval.lst"); }

  orvex_test::TempFolder folder_;
  orvex_test::MessageBoxes boxes_;

 private:
  fs::path saved_cwd_;
  ProjectState saved_state_;
  FileNameTable saved_names_;
};

TEST_F(CheckJob, TheChosenCifIsValidatedIntoTheWindowAndTheListing) {
  copy_published("alert");
  copy_published("sucrose");
  // The handle count must grow during the run; otherwise the lines read below could come from a
  // window opened earlier.
  const int windows_before = JOB_CONTROL.output_window_handle;
  // Two CIFs are in the folder, and the first entry is picked; the listing must then name
  // alert.cif.
  gui::driver().wait_for("Select CIF File").expect_unclipped().select(1, 1).press("&OK");
  RUN_IUCRVAL();
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  EXPECT_GT(JOB_CONTROL.output_window_handle, windows_before);
  const std::vector<std::string> window = output_lines();
  EXPECT_THAT(window, Contains(HasSubstr(" >> Reading from DATA_ block 1550236")));
  EXPECT_THAT(window, Contains(" >> No (more) DATA_ statements found."));
  const std::string lst = listing();
  EXPECT_NE(lst.find(" >> Validating CIF file : alert.cif\n"), std::string::npos) << lst;
  EXPECT_NE(lst.find(" ALERT C - Observed and expected no. of reflns. differ by > 5%\n"), std::string::npos);
  EXPECT_NE(lst.find("      CHEMS_02  REFLT_03  RFACR_01\n"), std::string::npos) << lst;
  // The job has to sign off as the active module when it ends.
  EXPECT_EQ(active_module_text(), "none");
}

TEST_F(CheckJob, NoCifInTheFolderIsToldAndNothingIsWritten) {
  // No script is set, since the job must give its message without opening the file chooser.
  RUN_IUCRVAL();
  EXPECT_TRUE(boxes_.has("No CIF files found")) << boxes_;
  EXPECT_FALSE(fs::exists(folder_ / "iucrval.lst"));
}

TEST_F(CheckJob, CancelEndsTheJobWithoutAListing) {
  copy_published("alert");
  gui::driver().wait_for("Select CIF File").press("&Cancel");
  RUN_IUCRVAL();
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  EXPECT_FALSE(fs::exists(folder_ / "iucrval.lst"));
}

TEST_F(CheckJob, ACifWithSyntaxErrorsIsSentToTheSyntaxCheck) {
  // The semicolon in the first column opens a text field that is never closed, which is a syntax
  // error in a CIF.
  folder_.write("broken.cif", "data_broken\n_cell_volume 100\n;\nan unterminated text field\n");
  gui::driver().wait_for("Select CIF File").press("&OK");
  RUN_IUCRVAL();
  EXPECT_TRUE(boxes_.has("CIF has syntax errors - use CHECK SYNTAX to locate errors.")) << boxes_;
  EXPECT_FALSE(fs::exists(folder_ / "iucrval.lst"));
}

TEST_F(CheckJob, AMissingSyntaxCheckerIsReportedNeverTakenForAClearFile) {
  copy_published("alert");
  orvex_test::TempFolder no_programs;
  // An empty folder stands in for the programs folder, so the checker cannot be found although the
  // CIF itself is good. TearDown restores the setting.
  PROJECT_STATE.programs_folder = no_programs.path().string() + "/";
  gui::driver().wait_for("Select CIF File").press("&OK");
  RUN_IUCRVAL();
  ASSERT_EQ(boxes_.size(), 1u) << boxes_;
  EXPECT_THAT(boxes_.front().text, HasSubstr("The CIF syntax could not be checked"));
  EXPECT_THAT(boxes_.front().text, HasSubstr("is not installed"));
  EXPECT_FALSE(fs::exists(folder_ / "iucrval.lst"));
  // The missing listing alone would not show what the user was told, so the window is also
  // searched for a verdict that was never reached.
  EXPECT_THAT(output_lines(), Not(Contains(HasSubstr("has passed all tests"))));
}

TEST_F(CheckJob, TheFileChooserShowsItsTextsInFull) {
  copy_published("alert");
  const fs::path png = folder_ / "select_cif.png";
  gui::driver().wait_for("Select CIF File").expect_unclipped().grab(png.string()).press("&Cancel");
  RUN_IUCRVAL();
  EXPECT_TRUE(fs::exists(png));
  // The picture lies in the temporary folder; it is copied out only when the environment variable
  // gives a prefix for its name.
  if (const char* keep = std::getenv("ORVEX_KEEP_PNG"); keep && fs::exists(png))
    fs::copy_file(png, std::string(keep) + "_select_cif.png", fs::copy_options::overwrite_existing);
}

// A plain test without the fixture: it looks only at the table of menu routines and never starts
// the job.
TEST(CheckJobMenu, TheMenuItemRunsTheJob) {
  install_cif();
  EXPECT_NE(find_menu_routine("RUN_IUCRVAL"), nullptr);
  EXPECT_TRUE(menu_routine_available("RUN_IUCRVAL"));
  // The table outlives this test, so the seven names are set back to null and tests that run later
  // do not find them installed.
  for (const char* routine :
       {"RUN_CIFINP", "RUN_CIF_ARCHIVE", "RUN_CIF_DOC", "RUN_CIF_DEP", "RUN_CIF_CHECKER", "RUN_IUCRVAL", "RUN_VOVERI"})
    set_menu_routine(routine, nullptr);
}

}  // namespace
}  // namespace orvex
