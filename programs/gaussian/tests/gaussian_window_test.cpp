// gaussian's invisible window driven headless: the lines it sends to the log window and its error box.
#include "gaussian_window.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gui/app.hpp"
#include "gui/driver.hpp"
#include "orvex_test/temp_folder.hpp"

namespace fs = std::filesystem;

namespace {

std::string trimmed(std::string_view s) {
  const auto end = s.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(s.substr(0, end + 1));
}

class GaussianWindow : public ::testing::Test {
protected:
  void SetUp() override { gui::ensure_application(); }
  void TearDown() override { gui::driver().clear(); }
  orvex_test::TempFolder dir_{"gaussianwin"};
  std::vector<std::string> sent_;
  gaussian::LogSender sender() {
    return [this](std::string_view line) {
      EXPECT_EQ(line.size(), 255u);
      sent_.push_back(trimmed(line));
    };
  }
};

TEST_F(GaussianWindow, ReportsStartAndFinishToTheLogWindow) {
  dir_.write("faces.def",
             "CELL 10 10 10 90 90 90\nFACE 1 0 0 0.1\nFACE -1 0 0 0.1\nFACE 0 1 0 0.1\nFACE 0 -1 0 0.1\n"
             "FACE 0 0 1 0.1\nFACE 0 0 -1 0.1\nABSC 2.0\n");
  dir_.write("import_hkl.unimerge", "    2    0    0   1000.00     10.00    1  0.34202  0.93969  0.00000  0.34202 -0.93969  0.00000\n");
  EXPECT_EQ(gaussian::run_program({"", "", "UNIMERGE"}, dir_.path(), sender()), 0);
  const std::vector<std::string> expected = {"", " Starting GAUSSIAN absorption correction ....", "", "",
                                             " Finished GAUSSIAN absorption correction"};
  EXPECT_EQ(sent_, expected);
  EXPECT_TRUE(fs::exists(dir_ / "gaussian_hkl.unimerge"));
  EXPECT_TRUE(gui::driver().take_errors().empty());
}

TEST_F(GaussianWindow, BadInputShowsTheErrorBoxAndDoesNotFinish) {
  dir_.write("faces.def", "CELL 10 10 10 90 90 90\nFACE 1 0 0 0.1\n");
  dir_.write("import_hkl.unimerge", "    2    0    0   1000.00     10.00    1\n");
  gui::driver()
      .wait_for("GAUSSIAN Error Message")
      .expect_unclipped()
      .grab(dir_.file("error.png"))
      .press("OK");
  EXPECT_EQ(gaussian::run_program({"", "", "UNIMERGE"}, dir_.path(), sender()), 1);
  EXPECT_TRUE(gui::driver().take_errors().empty());
  ASSERT_EQ(sent_.size(), 3u);
  EXPECT_FALSE(fs::exists(dir_ / "gaussian_hkl.unimerge"));
  EXPECT_FALSE(fs::exists(dir_ / "gaussian.lst"));
  if (const char* keep = std::getenv("GAUSSIAN_PNG_DIR"))
    fs::copy_file(dir_ / "error.png", fs::path(keep) / "error.png", fs::copy_options::overwrite_existing);
}

}  // namespace
