// Analyse > "IDEAL" as the menu runs it, driven headless: the two files typed or browsed, ideal.ins written
// from their models, the fit's listing and XYZ file, the reuse of an existing ideal.ins, and the ways the
// job ends without touching the old input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "gui/driver.hpp"
#include "gui/output_window.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/hydex/ideal_windows.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "project_job_test.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

class IdealJob : public ProjectJobTest {
 protected:
  IdealJob() : ProjectJobTest("orvex-ideal", "alert") {}
  void SetUp() override {
    ProjectJobTest::SetUp();
    fs::copy_file(orvex_test::structure_file("alert", "res"), folder_ / "alert.res");
    scratch_.write("empty.res",
                   "TITL no atoms\nCELL 0.71073 10 10 10 90 90 90\nZERR 1 0 0 0 0 0 0\n"
                   "LATT 1\nSFAC C\nUNIT 1\nHKLF 4\nEND\n");
  }
};

TEST_F(IdealJob, TwoChosenFilesAreWrittenToIdealInsAndFitted) {
  gui::driver()
      .wait_for("IDEAL Input Files")
      .expect_unclipped()
      .grab((folder_ / "ideal_files.png").string())
      .file((folder_ / "alert.res").string())
      .press("&Browse...")
      .type(gui::FieldKind::Text, 2, (folder_ / "alert.res").string())
      .press("&OK");
  RUN_IDEAL();
  kept("ideal_files");
  const std::string input = scratch_.read("ideal.ins");
  ASSERT_FALSE(input.empty()) << boxes_;
  EXPECT_EQ(input.substr(0, 68),
            "CELL    9.7438    9.9224   10.9840   64.086   78.354   63.504\n"
            "ATOM  ");
  EXPECT_NE(input.find("ATOM  H21a   0.00087   0.44671   0.87532\n"), std::string::npos);
  EXPECT_EQ(input.substr(input.size() - 11), "END\nFINISH\n");
  // The same structure twice: every atom pairs with itself and the fit leaves no misfit.
  const std::string listing = scratch_.read("ideal.lst");
  EXPECT_NE(listing.find(" Final coordinates of fit for set 2"), std::string::npos);
  EXPECT_NE(listing.find("    0.000\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(folder_ / "IDEAL001.XYZ"));
  EXPECT_EQ(scratch_.read("IDEAL001.XYZ").substr(0, 4), " 92\n");
  // The shared model is the project's again.
  EXPECT_EQ(STRUCTURE_MODEL.labels[0], "C1");
}

TEST_F(IdealJob, AnExistingIdealInsIsUsedWhenTheUserKeepsIt) {
  // A fit of three pairs writes its XYZ file; one pair is refused, and no XYZ file is claimed.
  const struct {
    std::string input;
    bool fitted;
  } cases[] = {
      {"C1 0 0 0\nC2 1.5 0 0\nC3 1.5 1.5 0\nEND\nC1 0 0 1\nC2 1.5 0 1\nC3 1.5 1.5 1\nEND\nFINISH\n", true},
      {"C1 0 0 0\nC2 1.5 0 0\nEND\nC1 0 0 1\nN9 1.5 0 1\nEND\nFINISH\n", false},
  };
  boxes_.answer = 1;
  for (const auto& c : cases) {
    scratch_.write("ideal.ins", c.input);
    fs::remove(folder_ / "IDEAL001.XYZ");
    boxes_.clear();
    RUN_IDEAL();
    EXPECT_TRUE(boxes_.has("Use current version of ideal.ins ?")) << boxes_;
    EXPECT_EQ(fs::exists(folder_ / "IDEAL001.XYZ"), c.fitted) << c.input;
    EXPECT_EQ(boxes_.contains("at least 2 pairs"), !c.fitted) << boxes_;
    EXPECT_EQ(scratch_.read("ideal.lst").find("Final") != std::string::npos, c.fitted);
  }
}

TEST_F(IdealJob, CancelAnEmptyFieldOrAFileWithoutAtomsLeaveTheOldInputAlone) {
  const std::string old = "C1 0 0 0\nEND\nC1 0 0 0\nEND\nFINISH\n";
  scratch_.write("ideal.ins", old);
  gui::driver().wait_for("IDEAL Input Files").press("&Cancel");
  RUN_IDEAL();
  gui::driver()
      .wait_for("IDEAL Input Files")
      .type(gui::FieldKind::Text, 1, (folder_ / "alert.res").string())
      .press("&OK");
  RUN_IDEAL();
  gui::driver()
      .wait_for("IDEAL Input Files")
      .type(gui::FieldKind::Text, 1, (folder_ / "alert.res").string())
      .type(gui::FieldKind::Text, 2, (folder_ / "empty.res").string())
      .press("&OK");
  RUN_IDEAL();
  EXPECT_EQ(scratch_.read("ideal.ins"), old);
  EXPECT_FALSE(fs::exists(folder_ / "ideal.lst"));
  EXPECT_FALSE(fs::exists(folder_ / "IDEAL001.XYZ"));
  EXPECT_EQ(STRUCTURE_MODEL.labels[0], "C1") << boxes_;
}

}  // namespace
}  // namespace orvex
