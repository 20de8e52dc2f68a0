// Data > "HKL RANGES" as orvex32 runs it on p21c: the count as the dialog opens, an absence condition
// chosen through the check box, a cancelled choice that unticks it again, and the picture looked at.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "orvex/core/routines.hpp"
#include "orvex/reflections/ranges_dialog.hpp"
#include "windows_project_fixture.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

class HklRangesDialog : public test::WindowsProject {};

TEST_F(HklRangesDialog, CountsOnOpeningAndWithAConditionChosen) {
  project("p21c");
  ASSERT_TRUE(menu_routine_available("GETHKL_LIMITS"));
  HklRangeState opened, excluded, cancelled;
  auto& d = gui::driver();
  // The defaults (theta 1 to 20 degrees) on p21c's cell, counted as the dialog opens.
  d.wait_for("Reflection Ranges")
      .expect_unclipped()
      .call([&] { opened = HKL_RANGE_STATE; })
      .grab(path("hkl_ranges.png"))
      .toggle("Exclude systematic absences")
      .wait_for("Select Absence Conditions")
      .expect_unclipped()
      .select(1, 17)  // H0L,L=2N: the c glide of P2(1)/c
      .press("&OK")
      .wait_for("Reflection Ranges")
      .call([&] { excluded = HKL_RANGE_STATE; })
      .toggle("Exclude systematic absences")
      .toggle("Exclude systematic absences")
      .wait_for("Select Absence Conditions")
      .press("&Cancel")
      .wait_for("Reflection Ranges")
      .call([&] { cancelled = HKL_RANGE_STATE; })
      .press("&Exit");
  GETHKL_LIMITS();

  EXPECT_DOUBLE_EQ(opened.cell[0], 10.5086);
  EXPECT_DOUBLE_EQ(opened.theta_min, 1.0);
  EXPECT_DOUBLE_EQ(opened.theta_max, 20.0);
  EXPECT_EQ(opened.exclude, 0);
  // The largest index along each axis is 2 sin(20 deg) / lambda = 0.9625 over the reciprocal length:
  // 0.9625 a sin(beta) = 10.09, 0.9625 b = 20.12, 0.9625 c sin(beta) = 19.69.
  EXPECT_EQ(opened.limits, (std::array<std::string, 6>{"  10", " -10", "  20", " -20", "  19", " -19"}));
  const long all = std::stol(opened.total);
  EXPECT_GT(all, 0);
  EXPECT_EQ(opened.total.size(), 12u);
  EXPECT_NE(opened.total[0], ' ');
  EXPECT_EQ(excluded.exclude, 1);
  EXPECT_EQ(excluded.condition_count, 1);
  EXPECT_EQ(excluded.flags[16], 1);
  EXPECT_LT(std::stol(excluded.total), all);
  // The cancelled choice unticks the box and counts everything again.
  EXPECT_EQ(cancelled.exclude, 0);
  EXPECT_EQ(std::stol(cancelled.total), all);
  if (const char* keep = std::getenv("ORVEX_KEEP_PNG"))
    fs::copy_file(path("hkl_ranges.png"), std::string(keep) + "_hkl_ranges.png", fs::copy_options::overwrite_existing);
}

// A project whose instruction file gives no cell: the window still opens for a cell to be typed, and the file
// is named first, with the line of a CELL card that does not read.
TEST_F(HklRangesDialog, AnInstructionFileWithoutACellIsNamed) {
  struct Case {
    const char* what;
    std::string ins;
    const char* said;
  };
  const Case cases[] = {
      {"no CELL card", "TITL p21c\nHKLF 4\nEND\n", "No CELL card in p21c.ins: type the cell in the window."},
      {"random bytes", std::string("\x01\xff\x7f\n\x80\x02 \x10ZERR\n\x93\x04", 15),
       "No CELL card in p21c.ins: type the cell in the window."},
      {"a CELL card that does not read", "TITL p21c\nCELL 0.71073 10.5 twenty 20.4 90 93 90\n",
       "p21c.ins, line 2: the CELL card cannot be read: type the cell in the window."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    project("p21c");
    boxes_.clear();
    write("p21c.ins", c.ins);
    gui::driver().wait_for("Reflection Ranges").press("&Exit");
    GETHKL_LIMITS();
    EXPECT_THAT(boxes_.texts(), ::testing::ElementsAre(c.said));
  }
}

}  // namespace
}  // namespace orvex
