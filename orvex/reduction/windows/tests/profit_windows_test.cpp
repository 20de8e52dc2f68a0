// Data > Serial Detectors > PROFIT driven headless: the options panel's answers reach the run, which writes
// the reflection file, the listing and dreduc.cif and shows its lines in the job output window; Cancel
// writes nothing; a project without a data file is told so.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "gui/driver.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/reduction/profit_windows.hpp"
#include "orvex_test/message_boxes.hpp"
#include "p4_data.hpp"
#include "syskit/resolve.hpp"
#include "windows_fixture.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

class ProfitWindows : public reduction_test::WindowedProject {
protected:
  void put_p4() const {
    const cad4_data::Source source = cad4_data::merged_source(
        orvex_test::structure_file("sucrose", "cif"), orvex_test::structure_file("sucrose", "hkl"), 20, 150);
    put("sucrose.p4t", cad4_data::make_p4_file(source, {}).text);
  }
};

TEST_F(ProfitWindows, ThePanelsAnswersMakeTheReflectionFileListingAndCif) {
  put_p4();
  gui::driver()
      .wait_for("PROFIT Options")
      .expect_unclipped()
      .grab((folder_ / "profit_options.png").string())
      .type_after("Output data file", "profit.hkl")
      .type_after("Left 2*theta scan range parameter, deg", "3")
      .press("&OK");
  RUN_WPROFIT();
  EXPECT_TRUE(fs::exists(folder_ / "profit.hkl"));
  EXPECT_FALSE(fs::exists(folder_ / "sucrose.hkl"));
  EXPECT_FALSE(fs::exists(folder_ / "profit3.tmp"));
  const std::string listing = read("profit.lst");
  EXPECT_NE(listing.find("- Data reduction successfully completed."), std::string::npos) << listing.substr(0, 400);
  EXPECT_NE(read("dreduc.cif").find("data_sucrose\n"), std::string::npos);
  bool shown = false;
  for (const std::string& line : window_lines()) shown = shown || line.find("Lehmann-Larsen  profile analysis completed") != std::string::npos;
  EXPECT_TRUE(shown);
  kept("profit_options");
}

TEST_F(ProfitWindows, CancelWritesNothing) {
  put_p4();
  gui::driver().wait_for("PROFIT Options").press("&Cancel");
  RUN_WPROFIT();
  EXPECT_FALSE(fs::exists(folder_ / "sucrose.hkl"));
  EXPECT_FALSE(fs::exists(folder_ / "profit.lst"));
}

TEST_F(ProfitWindows, WithoutADataFileOnlyTheMessageIsShown) {
  RUN_WPROFIT();
  EXPECT_TRUE(boxes_.has("No datafiles found")) << boxes_;
  EXPECT_FALSE(fs::exists(folder_ / "profit.lst"));
}

TEST_F(ProfitWindows, TwoKindsOfDataFileAreRefused) {
  put_p4();
  put("sucrose.dat", reduction_test::sucrose_file().text);
  RUN_WPROFIT();
  bool shown = false;
  for (const std::string& line : window_lines()) shown = shown || line == " ** More than one type of datafile with same prefix **";
  EXPECT_TRUE(shown);
  EXPECT_FALSE(fs::exists(folder_ / "profit.lst"));
}

}  // namespace
}  // namespace orvex
