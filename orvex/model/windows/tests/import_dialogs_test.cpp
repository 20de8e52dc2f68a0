// The Model-menu imports driven headless: the file chosen in "Input File Name" and the entry list of a
// CSD-FDAT file, with its selection, radio buttons and double click.
#include "orvex/model/import_dialogs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gui/driver.hpp"
#include "gui/output_window.hpp"
#include "orvex/core/jobs.hpp"
#include "shelx_test_support.hpp"
#include "xtalmath/text.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using model_test::contains;
using model_test::formats_folder;

// Runs the import routines in a demo project folder that holds fresh copies of three sample files.
// Each test queues its dialog steps on the shared driver first and calls the RUN_ routine
// afterwards, because the steps have to be waiting when the dialogs open. The outcome is then read
// from the job window, the message boxes and the files in the folder.
class ImportMenu : public model_test::DemoProject {
 protected:
  void SetUp() override {
    DemoProject::SetUp();
    fs::copy_file(formats_folder() / "alert.xr", dir / "alert.xr");
    fs::copy_file(formats_folder() / "demo.fdat", dir / "demo.fdat");
    fs::copy_file(formats_folder() / "demo.jnl", dir / "demo.jnl");
    // The driver is shared between tests, so steps still queued from earlier would otherwise act
    // on this test's dialogs.
    gui::driver().clear();
  }
  void TearDown() override {
    DemoProject::TearDown();
    // STRUCTURE_MODEL is global and outlives the fixture; setting the flag after the base teardown
    // leaves 1 as its final value.
    STRUCTURE_MODEL.quiet = 1;
  }
  // With no output window the result is an empty list, so a text check fails normally instead of
  // dereferencing null.
  std::vector<std::string> job_window() {
    auto* w = gui::find_output_window(JOB_CONTROL.output_window_handle);
    return w ? w->lines() : std::vector<std::string>{};
  }
  // Queues the steps as far as the open entry list and returns the driver, so a test can chain its
  // own choice. The window title shows the file name in capitals although it is typed in lower
  // case.
  gui::Driver& choose_fdat() {
    return gui::driver()
        .wait_for("Input File Name")
        .type(gui::FieldKind::Text, 1, "demo.fdat")
        .press("&OK")
        .wait_for("CSD-FDAT file : DEMO.FDAT");
  }
};

TEST_F(ImportMenu, CssrFileChosenIsImported) {
  gui::driver().wait_for("Input File Name").type(gui::FieldKind::Text, 1, "alert.xr").press("&OK");
  RUN_XR2SX();
  EXPECT_TRUE(gui::driver().take_errors().empty());
  EXPECT_TRUE(contains(job_window(), " New SHELX format file import01.ins written.")) << boxes;
  EXPECT_TRUE(fs::exists(dir / "import01.ins"));
}

TEST_F(ImportMenu, GxModelChosenBecomesTheNextImportFile) {
  std::ofstream(dir / "m.ma") << " TITLE gx import test\n CELL 10 11 12 0.0 0.0 -0.5\n LATT P A\n"
                                 " CONTENTS 8C\n ATOM C(1) 0.1 0.2 0.3 1.0 0.01\n";
  // Occupies the first import number, so the converted model has to go to import02.ins.
  std::ofstream(dir / "import01.ins") << "TITL taken\nEND\n";
  gui::driver().wait_for("Input File Name").type(gui::FieldKind::Text, 1, "m.ma").press("&OK");
  RUN_MATOINS();
  EXPECT_TRUE(gui::driver().take_errors().empty());
  EXPECT_TRUE(boxes.has("New SHELX file import02.ins written")) << boxes;
  std::ifstream ins(dir / "import02.ins");
  std::string title;
  std::getline(ins, title);
  EXPECT_EQ(title.substr(0, 20), "TITL  gx import test");
}

// Each routine opens its own file dialog and so needs its own Cancel, queued just before the call.
TEST_F(ImportMenu, NoFileChosenImportsNothing) {
  gui::driver().wait_for("Input File Name").press("&Cancel");
  RUN_XR2SX();
  gui::driver().wait_for("Input File Name").press("&Cancel");
  RUN_CAM2SX();
  EXPECT_TRUE(gui::driver().take_errors().empty());
  EXPECT_FALSE(fs::exists(dir / "import01.ins"));
  EXPECT_FALSE(fs::exists(dir / "abcdef01.ins"));
  EXPECT_TRUE(boxes.empty()) << boxes;
}

// No select step is queued, yet one file results: the first entry, ABCDEF01, is already chosen
// when the list opens.
TEST_F(ImportMenu, FdatEntrySelectedInTheList) {
  choose_fdat().press("&OK");
  RUN_CAM2SX();
  EXPECT_TRUE(gui::driver().take_errors().empty());
  const auto window = job_window();
  EXPECT_TRUE(contains(window, "OUTPUT FILE abcdef01.ins"));
  EXPECT_TRUE(contains(window, "Number of SHELX files written =    1"));
  EXPECT_TRUE(fs::exists(dir / "abcdef01.ins"));
  EXPECT_FALSE(fs::exists(dir / "xyz123.ins"));
}

// The toggle overrides the single selection, so both entries are written and the count rises from
// 1 to 2.
TEST_F(ImportMenu, FdatAllEntries) {
  choose_fdat().toggle("Convert all structures").press("&OK");
  RUN_CAM2SX();
  EXPECT_TRUE(gui::driver().take_errors().empty());
  EXPECT_TRUE(contains(job_window(), "Number of SHELX files written =    2"));
  EXPECT_TRUE(fs::exists(dir / "abcdef01.ins"));
  EXPECT_TRUE(fs::exists(dir / "xyz123.ins"));
}

// The double click on entry 1 ends the dialog by itself; no OK is queued after it.
TEST_F(ImportMenu, FdatDoubleClickClosesWithoutConverting) {
  choose_fdat().double_click(1, 1);
  RUN_CAM2SX();
  EXPECT_TRUE(gui::driver().take_errors().empty());
  EXPECT_FALSE(fs::exists(dir / "abcdef01.ins"));
  EXPECT_FALSE(fs::exists(dir / "xyz123.ins"));
}

TEST_F(ImportMenu, FdatSelectionShowsCommentsAndJournal) {
  choose_fdat()
      .call([] {
        // Read while the dialog is still open, because the later selection of entry 2 replaces
        // this journal text. The compound name runs over two comments and breaks inside a word:
        // CHLORO-C, then ALCIUM.
        const CsdImportState& s = CSD_IMPORT_STATE;
        EXPECT_EQ(s.comments[0], xtalmath::padded("CHLORO-C", 80));
        EXPECT_EQ(s.comments[1], xtalmath::padded("ALCIUM TEST COMPOUND WRITTEN BY HAND FOR THE IMPORT TESTS", 80));
        EXPECT_EQ(s.journal_count, 2);
        EXPECT_EQ(s.journal[0], xtalmath::padded("ABCDEF01 J.Test.Chem.", 120));
        EXPECT_EQ(s.journal[1], xtalmath::padded("Volume 12, pages 345-350 continued line of the reference", 120));
      })
      .select(1, 2)
      .press("&Cancel");
  RUN_CAM2SX();
  EXPECT_TRUE(gui::driver().take_errors().empty());
  // The state outlasts the cancelled dialog: entry 2 has a one-line reference, so the journal
  // count drops from 2 to 1.
  const CsdImportState& s = CSD_IMPORT_STATE;
  EXPECT_EQ(s.selected, 2);
  EXPECT_EQ(s.journal[0], xtalmath::padded("XYZ123   Acta Test", 120));
  EXPECT_EQ(s.journal_count, 1);
  EXPECT_FALSE(fs::exists(dir / "abcdef01.ins"));
}

}  // namespace
}  // namespace orvex
