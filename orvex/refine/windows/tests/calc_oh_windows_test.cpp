// Maps > CALC-OH through its panel, with a stand-in for the program: two of sucrose's oxygen atoms chosen
// for an X-OH search give charges.ins with their labels and every atom's charge; Cancel leaves neither
// parst.ins nor charges.ins; without the program the advice comes and nothing is written.
#include "orvex/refine/calc_oh_windows.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <numeric>
#include <sstream>
#include <thread>

#include "gui/driver.hpp"
#include "parst_pictures.hpp"

namespace orvex {
namespace {

using test::appears;
using test::lines_of;
using test::numbers_after;
namespace fs = std::filesystem;
using orvex_test::read_file;

class CalcOhWindows : public test::FrontEndWindows {
 protected:
  void SetUp() override {
    FrontEndWindows::SetUp();
    use_structure("sucrose");
  }
};

TEST_F(CalcOhWindows, TwoChosenOxygensAndEveryAtomsChargeGoIntoChargesIns) {
  test::shown_in_full(gui::driver().wait_for("CALC-OH Control Panel"), "calc_oh_panel")
      .select(1, 1)
      .select(1, 4)
      .toggle("Search for X-OH hydrogens")
      .press("&OK");
  RUN_HYDROGEN();
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  const std::vector<std::string> lines = lines_of(read_file(folder_ / "charges.ins"));
  ASSERT_EQ(lines.size(), 3u + 45u);
  EXPECT_EQ(lines[0], "  2  5.00  0.85  0  2");
  EXPECT_EQ(lines[1], " O1      0.450");
  EXPECT_EQ(lines[2], " O4      0.450");
  double sum = 0;
  for (std::size_t k = 3; k < lines.size(); ++k) sum += std::stod(lines[k].substr(7));
  EXPECT_NEAR(sum, 0.0, 45 * 0.0005);
  EXPECT_EQ(lines[3].substr(0, 7), " O1    ");
  const fs::path record = folder_ / "hydrogen-args.txt";
  test::appears(record);
  EXPECT_TRUE(fs::exists(record));
}

TEST_F(CalcOhWindows, CancelLeavesNoInputFiles) {
  gui::driver().wait_for("CALC-OH Control Panel").press("&Cancel");
  RUN_HYDROGEN();
  EXPECT_FALSE(fs::exists(folder_ / "parst.ins"));
  EXPECT_FALSE(fs::exists(folder_ / "charges.ins"));
  EXPECT_FALSE(fs::exists(folder_ / "hydrogen-args.txt"));
}

TEST_F(CalcOhWindows, WithoutTheProgramTheAdviceComesAndNothingIsWritten) {
  fs::remove(root_ / "bin" / "hydrogen");
  RUN_HYDROGEN();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_THAT(boxes_.front().text, ::testing::HasSubstr("Program CALC-OH not available"));
  EXPECT_FALSE(fs::exists(folder_ / "parst.ins"));
  EXPECT_TRUE(gui::driver().idle());
}

}  // namespace
}  // namespace orvex
