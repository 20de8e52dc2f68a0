// The TRANSFORM and REDUCE jobs on a project folder: Cancel writes nothing, OK writes the job's files and
// lists them in the job output.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "lepage_project_fixture.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/symmetry/redux.hpp"
#include "orvex/symmetry/transform.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

// Puts a small C-centred project on disk for each test and drives the two jobs through callbacks
// that stand in for their dialogs. A callback's return value decides between Cancel and OK; the
// tests then compare the files in the folder with the text the job printed.
class SymmetryJobs : public lepage_test::LepageProject {
 protected:
  void SetUp() override {
    LepageProject::SetUp();
    READPROPERTIESFILE(orvex_test::data_dir().string());
    OVXFILESETUP();
    scratch_.write("lepage.ins",
                   "TITL job\nCELL 0.71073 12.0 8.0 10.0 90 105 90\nZERR 4 0.002 0.001 0.003 0 0.02 0\n"
                   "LATT 7\nSFAC C\nUNIT 8\nC1 1 0.1 0.2 0.3 11.0 0.05\nHKLF 4\n");
    // One reflection for each outcome under the matrix of the transform test: 2 0 0 becomes 1 1 0,
    // while 1 0 0 becomes 0.5 0.5 0 and has no whole indices. The 0 0 0 record ends the data.
    scratch_.write("lepage.hkl",
                   "   2   0   0  100.00    2.00\n   1   0   0    5.00    2.00\n   0   0   0    0.00    0.00\n");
  }
  static std::string run(const std::function<void()>& job) {
    testing::internal::CaptureStdout();
    job();
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(SymmetryJobs, TransformCancelWritesNothingAndOkWritesTheNewFiles) {
  // An empty optional is the dialog's Cancel.
  run([] { run_transform_job([](const xtalmath::UnitCell&) { return std::optional<TransformChoice>{}; }); });
  EXPECT_FALSE(fs::exists(folder_ / "new.ins"));
  EXPECT_FALSE(fs::exists(folder_ / "new.hkl"));

  const std::string out = run([] {
    run_transform_job([](const xtalmath::UnitCell& cell) {
      EXPECT_NEAR(cell.a(), 12.0, 1e-9);
      TransformChoice c;
      // The rows are the new axes in the old ones. Half steps along a and b are lattice
      // translations only because LATT 7 centres the C face; the determinant is 0.5, so the new
      // cell has half the volume.
      c.m = {0.5, 0.5, 0, 0.5, -0.5, 0, 0, 0, -1};
      return std::optional<TransformChoice>(c);
    });
  });
  EXPECT_TRUE(fs::exists(folder_ / "new.ins"));
  EXPECT_TRUE(fs::exists(folder_ / "new.hkl"));
  // Holds the 1 0 0 reflection, which new.hkl cannot index.
  EXPECT_TRUE(fs::exists(folder_ / "nonfit.hkl"));
  EXPECT_NE(out.find(" Transformed data written to file(s) new.ins  new.hkl"), std::string::npos) << out;
  // The model in memory is the project's again.
  EXPECT_NEAR(STRUCTURE_MODEL.a(), 12.0, 1e-9);
}

TEST_F(SymmetryJobs, ReduceWritesItsListingAndEchoesItUpToTheAngles) {
  // Here false is Cancel; the request comes by reference, already filled in from the project.
  run([] { run_redux_job([](ReduxRequest&) { return false; }); });
  EXPECT_FALSE(fs::exists(folder_ / "reduce.lst"));

  const std::string out = run([] {
    run_redux_job([](ReduxRequest& r) {
      EXPECT_NEAR(r.cell[0], 12.0, 1e-9);
      EXPECT_DOUBLE_EQ(r.max_length, 17.0);
      return true;
    });
  });
  ASSERT_TRUE(fs::exists(folder_ / "reduce.lst"));
  EXPECT_NE(scratch_.read("reduce.lst").find("Angles between vectors"), std::string::npos);
  EXPECT_NE(out.find(" Reduced CELL"), std::string::npos) << out;
  // The search is case-sensitive, so the lower-case "angles" of the closing hint does not match.
  EXPECT_EQ(out.find("Angles between vectors"), std::string::npos);
  EXPECT_NE(out.find(" For angles between vectors see reduce.lst."), std::string::npos);
}

}  // namespace
}  // namespace orvex
