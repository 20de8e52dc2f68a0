// The space-group frequency table: the installed sgfreq.dat, clamping of the number, groups the
// file does not list, and damaged files.
#include "orvex/core/sg_frequencies.hpp"

#include "orvex/core/project_state.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/test_data.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace orvex {
namespace {

namespace fs = std::filesystem;

// Collects the boxes, points the system-files folder where a test wants it and puts everything
// back afterwards, so that the lookup reads its file anew in each test.
class SgFrequencies : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = PROJECT_STATE;
    folder_ = fs::path(::testing::TempDir()) / ("sgfreq-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    reset_sgfreq();
  }
  void TearDown() override {
    reset_sgfreq();
    PROJECT_STATE = saved_;
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  std::string write(const std::string& name, const std::string& content) {
    const fs::path p = folder_ / name;
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }

  orvex_test::MessageBoxes boxes_{0};
  fs::path folder_;

 private:
  ProjectState saved_;
};

struct Row {
  int number, csd, icsd;
};

// Rows of the installed file: the CSD counts of the CCDC's 2026 statistics, the ICSD counts the suite
// has carried, unknown (-1) elsewhere.
const Row installed_rows[] = {
    {1, 14628, 118},    {2, 360320, 1514}, {4, 74867, 225},   {9, 14822, -1},  {14, 482555, 2866},
    {15, 117036, 1308}, {19, 99582, 362},  {27, 43, 0},       {33, 19399, -1}, {61, 45265, 451},
    {62, 14087, 2296},  {96, 2424, -1},    {225, 1520, 1721}, {230, 160, 269},
};

TEST_F(SgFrequencies, TheInstalledFileFromTheSystemFilesFolder) {
  PROJECT_STATE.system_files_folder = orvex_test::data_dir().string() + "/";
  for (const Row& r : installed_rows) {
    int csd = 0, icsd = 0;
    GETSGDBENTRIES(r.number, csd, icsd);
    EXPECT_EQ(csd, r.csd) << "group " << r.number;
    EXPECT_EQ(icsd, r.icsd) << "group " << r.number;
  }
  // Every group has its CSD count, and they add up to the release's 1,427,574 entries.
  long long total = 0;
  int icsd_known = 0;
  for (int n = 1; n <= SPACE_GROUP_COUNT; ++n) {
    int csd = 0, icsd = 0;
    GETSGDBENTRIES(n, csd, icsd);
    EXPECT_GE(csd, 0) << "group " << n;
    total += csd;
    icsd_known += icsd >= 0;
  }
  EXPECT_EQ(total, 1427574);
  EXPECT_EQ(icsd_known, 16);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(SgFrequencies, NumbersAreClampedAndUnlistedGroupsAreUnknown) {
  const std::string path = write("few.dat", "1 1867 118\n230 4 269\n14 69616 ?\n");
  ASSERT_TRUE(use_sgfreq_file(path));
  const Row cases[] = {
      {0, 1867, 118},  {-7, 1867, 118}, {300, 4, 269}, {231, 4, 269},
      {14, 69616, -1}, {3, -1, -1},     {100, -1, -1}, {229, -1, -1},
  };
  for (const Row& c : cases) {
    int csd = 0, icsd = 0;
    GETSGDBENTRIES(c.number, csd, icsd);
    EXPECT_EQ(csd, c.csd) << "number " << c.number;
    EXPECT_EQ(icsd, c.icsd) << "number " << c.number;
  }
}

TEST_F(SgFrequencies, DamagedLinesAreReportedTogetherAndTheRestIsRead) {
  const std::string path = write("sgfreq.dat",
                                 "# comment line\n"
                                 "  14  69616  2866   # P21/c\r\n"  // 2: comment after the values, CRLF
                                 "\n"
                                 "2,39150,1514\n"    // 4: commas
                                 "61 abc 7\n"        // 5: not a number
                                 "62 3005\n"         // 6: one count missing
                                 "0 5 5\n"           // 7: no such group
                                 "231 5 5\n"         // 8: no such group
                                 "19 17453.5 362\n"  // 9: not whole
                                 "20 -3 4\n"         // 10: negative count
                                 "14 1 1\n"          // 11: second line for 14
                                 "21 1 2 3\n"        // 12: a fourth number
                                 "22 ? 7\n"          // 13: an unknown CSD count
                                 "? 1 1\n"           // 14: the number unknown
                                 "225 60 1721");     // 15: no final newline
  SpaceGroupFrequencies t;
  ASSERT_TRUE(load_sgfreq(path, t));
  EXPECT_EQ(t.csd[13], 69616);
  EXPECT_EQ(t.icsd[13], 2866);
  EXPECT_EQ(t.csd[1], 39150);
  EXPECT_EQ(t.icsd[1], 1514);
  EXPECT_EQ(t.csd[224], 60);
  EXPECT_EQ(t.icsd[224], 1721);
  EXPECT_EQ(t.csd[21], SGFREQ_UNKNOWN);
  EXPECT_EQ(t.icsd[21], 7);
  for (int n : {19, 20, 21, 61, 62}) {
    EXPECT_EQ(t.csd[static_cast<std::size_t>(n - 1)], SGFREQ_UNKNOWN) << n;
    EXPECT_EQ(t.icsd[static_cast<std::size_t>(n - 1)], SGFREQ_UNKNOWN) << n;
  }

  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].kind, 'I');
  const std::string& text = boxes_[0].text;
  EXPECT_NE(text.find(path), std::string::npos);
  for (const char* part :
       {"line 5: \"abc\" is not a whole number", "line 6: fewer than three numbers",
        "line 7: space-group number 0 is not between 1 and 230",
        "line 8: space-group number 231 is not between 1 and 230", "line 9: \"17453.5\" is not a whole number",
        "line 10: a count is negative", "line 11: space group 14 is given a second time",
        "line 12: more than three numbers", "line 14: \"?\" is not a whole number"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n in: " << text;
  for (const char* good : {"line 2:", "line 4:", "line 13:", "line 15:"})
    EXPECT_EQ(text.find(good), std::string::npos) << good;
}

TEST_F(SgFrequencies, ManyDamagedLinesGiveOneShortBox) {
  std::string content;
  for (int k = 0; k < 25; ++k) content += "x\n";
  content += "230 4 269\n";
  SpaceGroupFrequencies t;
  ASSERT_TRUE(load_sgfreq(write("many.dat", content), t));
  EXPECT_EQ(t.csd[229], 4);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].text.find("line 10:"), std::string::npos);
  EXPECT_EQ(boxes_[0].text.find("line 11:"), std::string::npos);
  EXPECT_NE(boxes_[0].text.find("and 15 more damaged lines"), std::string::npos);
}

TEST_F(SgFrequencies, AMissingFileIsReportedOnceAndLeavesEveryGroupUnknown) {
  PROJECT_STATE.system_files_folder = folder_.string() + "/";
  int csd = 0, icsd = 0;
  GETSGDBENTRIES(14, csd, icsd);
  EXPECT_EQ(csd, -1);
  EXPECT_EQ(icsd, -1);
  GETSGDBENTRIES(2, csd, icsd);
  EXPECT_EQ(csd, -1);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text.rfind("Cannot open " + folder_.string() + "/sgfreq.dat", 0), 0u) << boxes_[0].text;
}

TEST_F(SgFrequencies, TheFileIsReadOnceUntilReset) {
  PROJECT_STATE.system_files_folder = folder_.string() + "/";
  // An installation that spells the name in capitals.
  write("SGFREQ.DAT", "14 100 200\n");
  int csd = 0, icsd = 0;
  GETSGDBENTRIES(14, csd, icsd);
  EXPECT_EQ(csd, 100);
  EXPECT_EQ(icsd, 200);
  write("SGFREQ.DAT", "14 300 400\n");
  GETSGDBENTRIES(14, csd, icsd);
  EXPECT_EQ(csd, 100);
  reset_sgfreq();
  GETSGDBENTRIES(14, csd, icsd);
  EXPECT_EQ(csd, 300);
  EXPECT_EQ(icsd, 400);
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
}  // namespace orvex
