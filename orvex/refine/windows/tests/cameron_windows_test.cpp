// Graphics > CAMERON with a stand-in for the program: the result file chosen in the choice box brings its
// peaks into cameron.l5i and its name into camstart.ini; Cancel writes nothing; without the program the
// advice comes and nothing is written.
#include "orvex/refine/cameron_windows.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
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

class CameronWindows : public test::FrontEndWindows {
 protected:
  void SetUp() override {
    FrontEndWindows::SetUp();
    use_structure("sucrose");
    fs::copy_file(orvex_test::structure_file("sucrose", "res"), folder_ / "abc.res");
  }
};

TEST_F(CameronWindows, TheResultFileBringsItsPeaks) {
  test::shown_in_full(gui::driver().wait_for("Orvex Message"), "cameron_choice").press("Use &RES File");
  RUN_CAMERON();
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  const std::string l5i = read_file(folder_ / "cameron.l5i");
  EXPECT_NE(l5i.find("READ NATOM =     65,"), std::string::npos) << l5i.substr(0, 200);  // 45 atoms, 20 peaks
  EXPECT_NE(l5i.find("ATOM Q      20.000000"), std::string::npos);
  std::istringstream camstart(read_file(folder_ / "camstart.ini"));
  std::string line;
  for (int k = 0; k < 4; ++k) std::getline(camstart, line);
  EXPECT_EQ(line.substr(0, line.find_last_not_of(' ') + 1), (folder_ / "abc.res").string());
  const fs::path record = folder_ / "cameron-args.txt";
  test::appears(record);
  EXPECT_EQ(test::standin_record(record), std::vector<std::string>{folder_.string()});
}

TEST_F(CameronWindows, CancelWritesNothing) {
  gui::driver().wait_for("Orvex Message").press("&Cancel");
  RUN_CAMERON();
  EXPECT_FALSE(fs::exists(folder_ / "cameron.ini"));
  EXPECT_FALSE(fs::exists(folder_ / "cameron.l5i"));
}

TEST_F(CameronWindows, WithoutTheProgramTheAdviceComesAndNothingIsWritten) {
  fs::remove(root_ / "bin" / "cameron");
  RUN_CAMERON();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_THAT(boxes_.front().text, ::testing::StartsWith("Program CAMERON not available"));
  EXPECT_FALSE(fs::exists(folder_ / "cameron.ini"));
  EXPECT_TRUE(gui::driver().idle());
}

}  // namespace
}  // namespace orvex
