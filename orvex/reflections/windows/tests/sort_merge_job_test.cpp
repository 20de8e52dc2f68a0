// Data > HKL EDIT > "Sort and Merge" from the menu: the control panel, then the job that replaces the
// sorted file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "orvex/core/file_names.hpp"
#include "orvex/reflections/sort_merge_job.hpp"
#include "windows_project_fixture.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

class SortMerge : public test::WindowsProject {};

TEST_F(SortMerge, JobReplacesTheSortedFileAfterABackup) {
  project("alert");
  const std::string project_hkl = scratch_.read("alert.hkl");
  write("other.hkl", project_hkl);
  FILE_NAME_TABLE[file_slot::current_reflection_file] = path("other.hkl");
  boxes_.answer = 1;  // Yes: overwrite
  gui::driver()
      .wait_for("SORT-MERGE Control Panel")
      .toggle("List all equivalents")
      .grab(path("sort_panel.png"))
      .press("&OK");
  RUN_SORT();
  if (const char* keep = std::getenv("ORVEX_KEEP_PNG"))
    fs::copy_file(path("sort_panel.png"), keep, fs::copy_options::overwrite_existing);
  EXPECT_EQ(scratch_.read("alert.hkl"), project_hkl);            // the project file untouched
  EXPECT_EQ(scratch_.read("backup/other001.hkl"), project_hkl);  // the data as read kept
  const auto merged = lines(scratch_.read("other.hkl"));
  EXPECT_LT(merged.size(), 11831u);
  EXPECT_EQ(merged.back(), "   0   0   0    0.00    0.00   0");
  EXPECT_FALSE(fs::exists(path("alert.hks")));
  const std::string listing = scratch_.read("sort.lst");
  EXPECT_NE(listing.find("Summary of SORT-MERGE results"), std::string::npos);
  EXPECT_NE(listing.find(" Full listing of equivalent reflections for Laue class -1"), std::string::npos);
  EXPECT_NE(listing.find(" Number of equivalents ="), std::string::npos);
  ASSERT_FALSE(boxes_.empty());
  EXPECT_EQ(boxes_.back(), (Box{'Q', "The current reflection file will be overwritten%nlDo you wish to proceed ?"}));

  // Cancel: nothing replaced and the merged file removed.
  write("other.hkl", project_hkl);
  boxes_.answer = 3;
  gui::driver().wait_for("SORT-MERGE Control Panel").press("&OK");
  RUN_SORT();
  EXPECT_EQ(scratch_.read("other.hkl"), project_hkl);
  EXPECT_FALSE(fs::exists(path("alert.hks")));
}

// A file of twin groups (HKLF 5) cannot be merged by symmetry: the job stops with the file and its first
// component named, and no file is changed or left behind, the listing of an earlier run included.
TEST_F(SortMerge, AFileOfTwinGroupsIsRefusedAndNothingChanges) {
  project("alert");
  const std::string twinned =
      "   1   0   0  100.00    2.00   1\n   2   0   1  100.00    2.00  -2\n   2   0   0  100.00    2.00   1\n"
      "   0   0   0    0.00    0.00   0\n";
  write("twin.hkl", twinned);
  write("sort.lst", "an earlier listing\n");
  FILE_NAME_TABLE[file_slot::current_reflection_file] = path("twin.hkl");
  boxes_.answer = 1;
  gui::driver().wait_for("SORT-MERGE Control Panel").press("&OK");
  RUN_SORT();
  ASSERT_FALSE(boxes_.empty());
  EXPECT_EQ(boxes_.back().text,
            "SORT-MERGE stopped: twin.hkl holds twin components (HKLF 5), the first at line 2: the symmetry "
            "equivalents of twin groups cannot be merged, so nothing was sorted or merged");
  EXPECT_EQ(scratch_.read("twin.hkl"), twinned);
  EXPECT_EQ(scratch_.read("sort.lst"), "an earlier listing\n");
  EXPECT_FALSE(fs::exists(path("alert.hks")));
  EXPECT_FALSE(fs::exists(path("backup")));
}

}  // namespace
}  // namespace orvex
