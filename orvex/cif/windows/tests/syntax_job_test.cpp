// Publish > "&Check Syntax": the silent checker's count decides between the clean-file dialog and the
// interactive checker started on the file.
#include <gtest/gtest.h>

#include <filesystem>

#include "build_job_fixture.hpp"
#include "orvex/cif/syntax_job.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

class CifSyntaxJob : public test::CifJobFolder {};

TEST_F(CifSyntaxJob, ACleanFileGetsTheNoErrorsDialog) {
  write("archive.cif", "data_a\n_cell_length_a 5\n");
  gui::driver()
      .wait_for("Select CIF File")
      .press("&OK")
      .wait_for("CIF Syntax Check")
      .expect_unclipped()
      .grab(png("syntax_clean"))
      .press("&OK");
  RUN_CIF_CHECKER();
  keep_png("syntax_clean");
  EXPECT_NE(read("vcifs-args.txt").find(project_file("archive.cif")), std::string::npos);
  EXPECT_FALSE(fs::exists(project_ / "vcif-args.txt"));
  EXPECT_TRUE(boxes_.empty()) << boxes_;
}

TEST_F(CifSyntaxJob, ErrorsStartTheInteractiveCheckerOnTheFile) {
  write("a.cif", "data_a\n");
  write("Broken.cif", "data_b\n_cell_length_a @syntax-error@\n");
  gui::driver().wait_for("Select CIF File").select(1, 2).press("&OK");
  RUN_CIF_CHECKER();
  const std::string args = wait_for_file("vcif-args.txt");
  // Started in the structure folder with the file by its own name, whatever case it has on disk.
  EXPECT_EQ(args, std::to_string(project_.string().size()) + ":" + project_.string() + "\n" +
                      std::to_string(project_file("Broken.cif").size()) + ":" + project_file("Broken.cif") + "\n");
  EXPECT_TRUE(boxes_.empty()) << boxes_;
}

TEST_F(CifSyntaxJob, AMissingInteractiveCheckerIsNamedInABox) {
  fs::remove(folder_ / "programs" / "vcif");
  write("broken.cif", "data_b\n_cell_length_a @syntax-error@\n");
  gui::driver().wait_for("Select CIF File").press("&OK");
  RUN_CIF_CHECKER();
  ASSERT_EQ(boxes_.size(), 1u) << boxes_;
  EXPECT_NE(boxes_.front().text.find("Unable to start"), std::string::npos) << boxes_;
  EXPECT_NE(boxes_.front().text.find("vcif"), std::string::npos) << boxes_;
}

TEST_F(CifSyntaxJob, NoCifInTheFolder) {
  RUN_CIF_CHECKER();
  EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"No CIF files found"});
}

}  // namespace
}  // namespace orvex
