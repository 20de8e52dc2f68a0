// Data > "HKL STATS" from the menu: the data type asked when the instruction file does not give it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "orvex/core/file_names.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/reflections/hkl_stats_job.hpp"
#include "windows_project_fixture.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

class HklStats : public test::WindowsProject {};

TEST_F(HklStats, DataTypeIsAskedWithoutAnHklfCard) {
  project("t", false);
  for (auto [button, expected] :
       {std::pair<const char*, int>{"HKL data as F", 3}, {"HKL data as F-squared", 4}, {"Unknown HKL data type", 0}}) {
    gui::driver().wait_for("Select HKL DataType").toggle(button).press("&OK");
    EXPECT_EQ(GETHKLDATATYPE(), expected) << button;
  }
  gui::driver().wait_for("Select HKL DataType").press("&Cancel");
  EXPECT_EQ(GETHKLDATATYPE(), 0);
  write("t.ins", "TITL t\nHKLF 3\nEND\n");
  EXPECT_EQ(GETHKLDATATYPE(), 3);
  write("t.ins", "TITL t\nHKLF 5\nEND\n");
  EXPECT_EQ(GETHKLDATATYPE(), 4);
}

// Without an HKLF card the menu run asks, then lists; Cancel stops it before the job.
TEST_F(HklStats, MenuRunAsksForTheDataTypeThenLists) {
  project("p21c");
  int mode = 1;
  SXMDLIN(mode);
  std::string ins = scratch_.read("p21c.ins");
  ins.erase(ins.find("HKLF 4"), 6);
  write("p21c.ins", ins);
  FILE_NAME_TABLE[file_slot::current_reflection_file] = FILE_NAME_TABLE[file_slot::hkl];
  gui::driver().wait_for("Select HKL DataType").press("&Cancel");
  HKLSTATS();
  EXPECT_FALSE(fs::exists(path("hklstats.lst")));
  gui::driver().wait_for("Select HKL DataType").press("&OK");  // F-squared, as proposed
  HKLSTATS();
  const std::string listing = scratch_.read("hklstats.lst");
  EXPECT_NE(listing.find("            Totals:     42975"), std::string::npos);
  EXPECT_NE(listing.find(" Examination of systematic weaknesses and enhancements"), std::string::npos);
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
}  // namespace orvex
