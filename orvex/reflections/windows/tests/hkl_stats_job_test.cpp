// Data > "HKL STATS" from the menu: the data type asked when the instruction file does not give it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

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

// A project without its reflection file (none chosen, as the start-up leaves it): the box names the file the
// job looked for, never an empty name.
TEST_F(HklStats, WithoutTheReflectionFileTheBoxNamesIt) {
  project("p21c");
  fs::remove(path("p21c.hkl"));
  FILE_NAME_TABLE[file_slot::current_reflection_file].clear();
  HKLSTATS();
  EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"This program requires the file p21c.hkl, which is missing."});
  EXPECT_FALSE(fs::exists(path("hklstats.lst")));
}

// An instruction file that gives no cell: the theta shells would be made up, so the file is named (with the
// line of a CELL card that does not read) and nothing is asked or written.
TEST_F(HklStats, AnInstructionFileWithoutACellIsNamed) {
  struct Case {
    const char* what;
    std::string ins;
    const char* said;
  };
  const Case cases[] = {
      {"no CELL card", "TITL p21c\nZERR 4 0.001 0.001 0.001 0 0.01 0\nHKLF 4\nEND\n",
       "No CELL card in p21c.ins: HKL STATS needs the cell, and nothing is written."},
      {"random bytes", std::string("\x01\xff\x7f\n\x80\x02 \x10ZERR\n\x93\x04", 15),
       "No CELL card in p21c.ins: HKL STATS needs the cell, and nothing is written."},
      {"a CELL card that does not read", "TITL p21c\nREM x\nCELL 0.71073 10.5 twenty 20.4 90 93 90\nHKLF 4\n",
       "p21c.ins, line 3: the CELL card cannot be read: HKL STATS needs the cell, and nothing is written."},
      {"a zero cell", "TITL p21c\nCELL 0.71073 0 0 0 0 0 0\nHKLF 4\n",
       "The CELL card of p21c.ins (line 2) gives no cell (a cell edge of 0 or less: a = 0): HKL STATS needs the cell, "
       "and nothing is written."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    project("p21c");
    boxes_.clear();
    write("p21c.ins", c.ins);
    FILE_NAME_TABLE[file_slot::current_reflection_file] = FILE_NAME_TABLE[file_slot::hkl];
    HKLSTATS();  // no data-type window is driven: it must not open
    EXPECT_THAT(boxes_.texts(), ::testing::ElementsAre(c.said));
    EXPECT_FALSE(fs::exists(path("hklstats.lst")));
  }
}

}  // namespace
}  // namespace orvex
