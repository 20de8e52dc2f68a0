// Denzo logs made up with profile blocks of known shape: the log's place, box sizes and batch, the blocks
// that are drawn, the sectors' places and the clicks, against hand-worked values.
#include "profview/profiles.hpp"

#include "log_fixture.hpp"
#include "orvex_test/temp_folder.hpp"

#include <gtest/gtest.h>

namespace profview {
namespace {

using profview_test::log_text;
using profview_test::SectorBlock;

TEST(ProfileNames, PathsOfTheFrame) {
  // The trailing blanks must go, the folder keeps its capitals, and only the file name is lowered.
  const auto p = frame_paths("C:\\DATA\\S01F0001.KCD   ");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->frame, "C:\\DATA\\S01F0001.KCD");
  EXPECT_EQ(p->file_name, "s01f0001.kcd");
  EXPECT_EQ(p->prefix, "s01f");
  EXPECT_EQ(p->log, "C:\\DATA\\denzos01f.log");
  EXPECT_EQ(p->postscript, "C:\\DATA\\S01F0001.ps");
  EXPECT_EQ(frame_paths("s01f0001.kcd")->log, "denzos01f.log");
  // Three separate reasons to refuse: a blank path, no ".kcd", and a file name without an "f".
  EXPECT_FALSE(frame_paths("   "));
  EXPECT_FALSE(frame_paths("/data/s01f0001.img"));
  EXPECT_FALSE(frame_paths("/data/s010001.kcd"));
  EXPECT_EQ(relief_argument(*p, 2, 1), "C:\\DATA\\S01F0001.KCD  21");
}

// Writes a made-up log where frame_paths will look for it. The log's name is fixed, so a frame
// passed to log_for must have the prefix s01f; the frame itself need not exist, since ProfileLog
// opens only the log.
class Logs : public ::testing::Test {
 protected:
  ProfileLog log_for(const std::string& text, const std::string& frame = "s01f0002.kcd") {
    folder_.write("denzos01f.log", text);
    return ProfileLog(*frame_paths(folder_.file(frame)));
  }
  orvex_test::TempFolder folder_;
};

TEST_F(Logs, BatchTogetherAndTitle) {
  // The second frame is asked for, so two "pixels needed" lines come before its name and the batch
  // is 1 + 2 = 3. The first frame's block lies before that line and must not be returned.
  auto log = log_for(log_text(2.4, 2.4, 3, {{"s01f0001.kcd", {{}}}, {"s01f0002.kcd", {{2, 3, 17}}}}));
  ASSERT_EQ(log.problem(), LogProblem::None);
  EXPECT_EQ(log.hbox(), 24);
  EXPECT_EQ(log.vbox(), 24);
  EXPECT_EQ(log.frames_together(), 3);
  EXPECT_EQ(log.batch(), 3);
  EXPECT_EQ(log.title(), "Spot profiles for scan s01f  : integration batch #   3   processed together   3");
  const auto blocks = log.blocks();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].row, 2);
  EXPECT_EQ(blocks[0].column, 3);
  EXPECT_EQ(blocks[0].contributors, 17);
  EXPECT_EQ(blocks[0].a(12, 12), 99);
  // The disc of radius 5 about column 12 starts at column 7, and |7 - 12 - 1| = 6.
  EXPECT_EQ(spot_radius(blocks[0]), 6);
}

TEST_F(Logs, FieldWidthFollowsTheBoxSize) {
  // 26 and 27 pixels lie on either side of the change from three columns a value to two.
  for (double size : {2.6, 2.7}) {
    auto log = log_for(log_text(size, size, 1, {{"s01f0002.kcd", {{1, 1, 5}}}}));
    ASSERT_EQ(log.problem(), LogProblem::None) << size;
    const auto blocks = log.blocks();
    ASSERT_EQ(blocks.size(), 1u) << size;
    const int n = log.hbox(), m = n / 2, c = n / 2;
    EXPECT_EQ(blocks[0].a(m, c), 99) << size;
    // Two columns from the peak the squared distance is 4, so the value is 99 exp(-0.5), rounded
    // to 60.
    EXPECT_EQ(blocks[0].a(m + 2, c), static_cast<int>(std::lround(99 * std::exp(-4.0 / 8)))) << size;
    EXPECT_EQ(blocks[0].a(1, 1), 0) << size;
  }
  // 17 and 48 pixels are the first sizes outside the accepted 18 to 47.
  for (double size : {1.7, 4.8})
    EXPECT_EQ(log_for(log_text(size, 2.4, 1, {{"s01f0002.kcd", {{}}}})).problem(), LogProblem::BoxSize) << size;
  // Vertical sizes beyond any box (found by fuzzing: one asked for gigabytes).
  for (double size : {-2.4, 4.8})
    EXPECT_EQ(log_for(log_text(2.4, size, 1, {{"s01f0002.kcd", {{}}}})).problem(), LogProblem::BoxSize) << size;
}

// The block with 0 contributors is passed over without ending the reading, and the two after it
// keep their order.
TEST_F(Logs, BlocksWithoutContributorsAreLeftOut) {
  auto log = log_for(log_text(2.4, 2.4, 1, {{"s01f0002.kcd", {{1, 1, 0}, {1, 2, 8}, {3, 3, 4}}}}));
  const auto blocks = log.blocks();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].column, 2);
  EXPECT_EQ(blocks[1].row, 3);
  // The log names only s01f0001.kcd, while log_for asks for s01f0002.kcd by default.
  EXPECT_EQ(log_for(log_text(2.4, 2.4, 1, {{"s01f0001.kcd", {{}}}})).problem(), LogProblem::FrameMissing);
  orvex_test::TempFolder empty;
  EXPECT_EQ(ProfileLog(*frame_paths(empty.file("s01f0001.kcd"))).problem(), LogProblem::CannotOpen);
}

TEST(Sectors, ViewportsAndClicks) {
  const Viewport s = screen_viewport(1, 3);
  EXPECT_DOUBLE_EQ(s.x1, 0.65);
  EXPECT_DOUBLE_EQ(s.y2, 0.96);
  EXPECT_DOUBLE_EQ(screen_viewport(3, 1).x1, 0.01);
  EXPECT_DOUBLE_EQ(postscript_viewport(2, 3).x2, 0.75);
  EXPECT_DOUBLE_EQ(postscript_viewport(2, 2).y1, 0.33);
  // The first three clicks sit on the edges of the bands, the last three one pixel outside them;
  // row 0 stands for no sector.
  struct Click {
    int x, y, row, column;
  } clicks[] = {{200, 217, 1, 1}, {201, 218, 2, 2}, {580, 600, 3, 3},
                {6, 100, 0, 0},   {100, 27, 0, 0},  {581, 300, 0, 0}};
  for (const Click& c : clicks) {
    const auto at = sector_at(c.x, c.y);
    if (c.row == 0)
      EXPECT_FALSE(at) << c.x << " " << c.y;
    else {
      ASSERT_TRUE(at) << c.x << " " << c.y;
      EXPECT_EQ(at->first, c.row);
      EXPECT_EQ(at->second, c.column);
    }
  }
}

TEST(Contours, TransposedArrayAndLevels) {
  Block b;
  b.hbox = b.vbox = 2;
  b.values = {1, -2, 3, 4};  // A(1,1)=1, A(2,1)=-2, A(1,2)=3, A(2,2)=4
  b.mask = {0, 0, 0, 0};
  const auto d = contour_array(b, false);
  // D(2,1) = A(1,2) = 3 comes second because p runs fastest; D(1,2) = A(2,1) = -2 is raised to 0.
  EXPECT_EQ(d, (std::vector<float>{1, 3, 0, 4}));
  const auto k = contour_array(b, true);
  EXPECT_EQ(k, (std::vector<float>{1, 3, -2, 4}));
  const auto l = contour_levels(k);
  EXPECT_FLOAT_EQ(l[0], -2);
  EXPECT_FLOAT_EQ(l[9], 4);
  // The fourth level is -2 + 3 x 6 / 9 = 0.
  EXPECT_FLOAT_EQ(l[3], 0);
  EXPECT_EQ(contour_levels({}), (std::array<float, 10>{}));  // a box of no points (read from a damaged file)
}

}  // namespace
}  // namespace profview
