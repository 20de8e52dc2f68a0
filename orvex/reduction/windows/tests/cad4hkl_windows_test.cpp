// Data > Serial Detectors > CAD4 Utilities > "Datcol HKL File" driven headless: the panel's entries reach the
// prediction, Cancel writes nothing, and a project without a model is told so.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "gui/driver.hpp"
#include "windows_fixture.hpp"
#include "gui/output_window.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/reduction/cad4hkl_windows.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "syskit/resolve.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

// The properties file is read once for the whole suite, before its first test, rather than for
// each test.
class Cad4HklWindows : public reduction_test::WindowedProject {
 protected:
  static void SetUpTestSuite() { READPROPERTIESFILE(orvex_test::data_dir().string()); }
};

TEST_F(Cad4HklWindows, ThePanelsEntriesMakeTheList) {
  // The refined result serves as the project's instruction file, which gives the command the atoms
  // it needs for a prediction.
  fs::copy_file(orvex_test::structure_file("sucrose", "res"), folder_ / "sucrose.ins");
  // The driver's steps are queued first, because the panel opens and is answered inside
  // RUN_CAD4HKL.
  gui::driver()
      .wait_for("DATCOL HKL Control Panel")
      .expect_unclipped()
      .grab((folder_ / "cad4hkl_panel.png").string())
      .type_after("Minimum theta", "2")
      .type_after("Maximum theta", "12")
      .press("&OK");
  RUN_CAD4HKL();
  const std::string listing = syskit::read_whole_file(folder_ / "cad4hkl.lst");
  // 2 and 12 degrees are taken as theta: sin(2)/0.71073 = 0.049, sin(12)/0.71073 = 0.293.
  EXPECT_NE(listing.find("   Sin(theta)/lambda range   =   0.049 ->   0.293\n"), std::string::npos)
      << listing.substr(0, 300);
  EXPECT_NE(listing.find(" Number of reflections output= "), std::string::npos);
  EXPECT_TRUE(fs::exists(folder_ / "datcol.hkl"));
  kept("cad4hkl_panel");

  // Second run in the same folder, this time cancelled. The list from the first run is removed
  // beforehand, so finding no datcol.hkl afterwards shows that Cancel wrote none.
  gui::driver().wait_for("DATCOL HKL Control Panel").press("&Cancel");
  fs::remove(folder_ / "datcol.hkl");
  RUN_CAD4HKL();
  EXPECT_FALSE(fs::exists(folder_ / "datcol.hkl"));
}

// The instruction file has a cell and an element but no atoms. No panel steps are scripted, since
// the command should stop at the message box before opening its panel.
TEST_F(Cad4HklWindows, WithoutAModelNothingIsAsked) {
  std::ofstream(folder_ / "sucrose.ins") << "TITL empty\nCELL 0.71073 10 10 10 90 90 90\nSFAC C\nUNIT 1\nHKLF 4\nEND\n";
  RUN_CAD4HKL();
  EXPECT_TRUE(boxes_.has("This option requires a refined model")) << boxes_;
  // The refusal must also leave no list behind.
  EXPECT_FALSE(fs::exists(folder_ / "datcol.hkl"));
}

}  // namespace
}  // namespace orvex
