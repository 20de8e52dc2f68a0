// Data > HKL EDIT > "Sort and Merge" from the menu: the control panel, then the job that replaces the
// sorted file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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

// Every file of the project folder with its size and a hash of what it holds, to show that a run changed none;
// the job's own log of the session, which every job adds to, aside.
std::map<std::string, std::string> folder_files(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().filename() != "orvex.log") {
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(in), {}};
      files[fs::relative(entry.path(), folder).string()] =
          std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes));
    }
  return files;
}

// A typo on the LATT card stops the model's reading there, before LATT and SYMM: merged, P 21 would pass for
// P -1. The job refuses, with the reader's words on the card and its own, and no file is changed.
TEST_F(SortMerge, AModelReadOnlyInPartIsRefusedAndNothingChanges) {
  project("sucrose");
  std::string ins = scratch_.read("sucrose.ins");
  ins.replace(ins.find("LATT -1"), 7, "LATT -l");
  write("sucrose.ins", ins);
  FILE_NAME_TABLE[file_slot::current_reflection_file] = path("sucrose.hkl");
  const auto before = folder_files(scratch_.path());
  boxes_.answer = 1;  // Yes, should it be asked
  gui::driver().wait_for("SORT-MERGE Control Panel").press("&OK");
  RUN_SORT();
  ASSERT_FALSE(boxes_.empty());
  // The reader has said what stopped it, in its own box before.
  EXPECT_TRUE(
      boxes_.has("sucrose.ins, line 11: -l is not a number (the lattice type on the LATT card): the model is read no "
                 "further"))
      << boxes_;
  EXPECT_EQ(boxes_.back().text,
            "The model of sucrose.ins was read only up to line 11, and Sort and Merge needs its symmetry (LATT and "
            "SYMM): nothing was sorted or merged and no file was changed.")
      << boxes_;
  EXPECT_EQ(folder_files(scratch_.path()), before);
}

// A CELL card of 100,000 fields parted by tabs: what lies beyond the columns read is quoted a line's worth, once.
TEST_F(SortMerge, ACardFarBeyondItsColumnsIsQuotedALinesWorthOnce) {
  project("sucrose");
  std::string ins = scratch_.read("sucrose.ins");
  const std::size_t cell = ins.find("CELL");
  std::string card = "CELL\t0.71073\t7.7160\t8.6638\t10.8118\t90.000\t102.982\t90.000";
  for (int i = 0; i < 99992; ++i) card += "\t0";
  ins.replace(cell, ins.find('\n', cell) - cell, card);
  write("sucrose.ins", ins);
  FILE_NAME_TABLE[file_slot::current_reflection_file] = path("sucrose.hkl");
  boxes_.answer = 2;  // No: the file is not replaced
  gui::driver().wait_for("SORT-MERGE Control Panel").press("&OK");
  RUN_SORT();
  // 60 characters of what follows column 80: the card's 56 characters, then a tab and a 0 after another.
  std::string zeros;
  for (int i = 0; i < 30; ++i) zeros += "0\t";
  long quoting = 0;
  for (const std::string& text : boxes_.texts()) {
    EXPECT_LT(text.size(), 400u) << text.substr(0, 400);
    if (text.find("is cut at column 80") != std::string::npos) {
      ++quoting;
      EXPECT_EQ(text, "sucrose.ins, line 9: the CELL card is cut at column 80, as the format reads it: \"" + zeros +
                          "...\" (columns 82-200040) is not read");
    }
  }
  EXPECT_EQ(quoting, 1) << boxes_;
}

}  // namespace
}  // namespace orvex
