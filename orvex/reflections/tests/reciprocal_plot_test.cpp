// The reciprocal-lattice plot's data and layout: reflection and structure-factor files read into plot
// values and classes, and lattice points placed by hand-worked steps from alert's reciprocal cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "orvex/reflections/reciprocal_plot.hpp"
#include "orvex_test/test_data.hpp"
#include "reflections_fixture.hpp"

namespace orvex {
namespace {

class ReciprocalPlot : public test::ReflectionFolder {};

TEST_F(ReciprocalPlot, ReflectionFileValuesClassesAndFriedelOpposites) {
  // Intensity mode, largest value 1000: thresholds nint(1000 x 0.5^(11 - i)).
  const std::string hkl =
      write("a.hkl",
            "   1   2   3 1000.00   10.00\n   2   0   0  -50.00    5.00\n"
            "   0   0   1   12.40    0.00\n   0   0   0    0.00    0.00\n   9   9   9 99999.0    1.00\n");
  RlPlotData d;
  ASSERT_EQ(read_rl_reflection_file(hkl, 0, d), 2);
  EXPECT_EQ(d.n, 3);
  EXPECT_EQ(d.nf, 6);
  EXPECT_EQ(d.maximum, 1000);
  EXPECT_EQ(d.value, (std::vector<int>{1000, 0, 12, 1000, 0, 12}));
  EXPECT_EQ(d.h[3], -1);
  EXPECT_EQ(d.l[5], -1);
  EXPECT_EQ(d.threshold, (std::array<int, 11>{1, 2, 4, 8, 16, 31, 63, 125, 250, 500, 1000}));
  EXPECT_EQ(rl_value_class(d, 0), 0);
  EXPECT_EQ(rl_value_class(d, 31), 6);
  EXPECT_EQ(rl_value_class(d, 1000), 10);
  // I/sigma mode: 1000/10 = 100, -50/5 = -10 (0 in the plot), a sigma of 0 taken as 0.1; f = 0.75 and the
  // lowest threshold 3.
  ASSERT_EQ(read_rl_reflection_file(hkl, 1, d), 2);
  EXPECT_EQ(d.value[0], 100);
  EXPECT_EQ(d.value[2], 124);
  EXPECT_EQ(d.maximum, 124);
  EXPECT_EQ(d.threshold[0], 3);
  EXPECT_EQ(d.threshold[9], 93);  // nint(124 x 0.75)
  // An unreadable line is left out and the reading goes on; 0 0 0 first means no reflection; a missing
  // file 0.
  EXPECT_EQ(read_rl_reflection_file(
                write("b.hkl", "   1   1   1   10.00    1.00\n   x\n   2   2   2   10.00    1.00\n"), 0, d),
            2);
  EXPECT_EQ(d.n, 2);
  EXPECT_EQ(read_rl_reflection_file(write("c.hkl", "   0   0   0    0.00    0.00\n"), 0, d), 1);
  EXPECT_EQ(read_rl_reflection_file(path("none.hkl"), 0, d), 0);
}

TEST_F(ReciprocalPlot, FriedelOppositesStopAtTheStore) {
  std::string text;
  char line[40];
  for (int i = 0; i < 150000; ++i) {
    std::snprintf(line, sizeof line, "%4d%4d%4d%8.2f%8.2f\n", 1 + i % 20, i / 20 % 50, i / 1000, 10.0, 1.0);
    text += line;
  }
  RlPlotData d;
  ASSERT_EQ(read_rl_reflection_file(write("big.hkl", text), 0, d), 2);
  EXPECT_EQ(d.n, 150000);
  EXPECT_EQ(d.nf, rl_max_reflections);
  EXPECT_EQ(d.h[rl_max_reflections - 1], -d.h[49999]);
}

TEST_F(ReciprocalPlot, StructureFactorFilesOfListCodesThreeFourAndSix) {
  RlPlotData d;
  std::string message;
  // The first usable code counts (5 is passed over); 5 0 0 is plotted, 0 0 0 skipped.
  const std::string four = write("4.fcf",
                                 "data_x\n_shelx_refln_list_code 5\n_shelx_refln_list_code 4\nloop_\n"
                                 "   5   0   0      100.00      144.00      4.00 o\n"
                                 "   0   0   0      100.00      144.00      4.00 o\n"
                                 "   1   1   0       81.00       64.00      0.00 o\n");
  EXPECT_EQ(rl_fcf_list_code(four), 4);
  ASSERT_EQ(read_rl_fcf(four, 1, 0, d, message), 2);
  EXPECT_EQ(d.value, (std::vector<int>{144, 64, 144, 64}));
  ASSERT_EQ(read_rl_fcf(four, 2, 0, d, message), 2);
  EXPECT_EQ(d.value[0], 100);
  // 10 |Fo^2 - Fc^2| / sigma: 10 x 44 / 4 = 110; a sigma of 0 counts as 0.1: 10 x 17 / 0.1 = 1700.
  ASSERT_EQ(read_rl_fcf(four, 3, 0, d, message), 2);
  EXPECT_EQ(d.value[0], 110);
  EXPECT_EQ(d.value[1], 1700);
  // Code 3: Fo, sigma(Fo), A, B: Fo^2 = 144, sigma(Fo^2) = 2 x 12 x 0.5 = 12, Fc^2 = 9 + 16 = 25.
  const std::string three = write("3.fcf",
                                  "_shelx_refln_list_code 3\n"
                                  "   1   0   0       12.00        0.50        3.00        4.00\n");
  ASSERT_EQ(read_rl_fcf(three, 3, 0, d, message), 2);
  EXPECT_EQ(d.value[0], 99);  // 10 x 119 / 12 = 99.2
  ASSERT_EQ(read_rl_fcf(three, 1, 1, d, message), 2);
  EXPECT_EQ(d.value[0], 12);  // 144 / 12
  // Code 6: exactly six fields, Fc squared.
  const std::string six = write("6.fcf",
                                "_shelx_refln_list_code 6\n 2 1 0 50.0 2.0 5.0\n 2 1 0 50.0 2.0\n"
                                " 2 x 0 50.0 2.0 5.0\n");
  ASSERT_EQ(read_rl_fcf(six, 2, 0, d, message), 2);
  EXPECT_EQ(d.n, 1);
  EXPECT_EQ(d.value[0], 25);
  EXPECT_EQ(read_rl_fcf(write("x.fcf", "_shelx_refln_list_code 5\n   1   0   0\n"), 1, 0, d, message), 0);
  EXPECT_EQ(message,
            "A CIF format is required for the FCF file:%nlUse SHELXL instruction LIST 3, 4 (or 6 with SHELXL97)");
}

// alert (P-1, 9.7438 9.9224 10.984 64.0859 78.3544 63.5035) on a 1280 x 1024 screen. Worked by hand:
// W = 1270, H = 959, ky = 959/479 = 2.00209, Rpix = nint(190 ky) = 380, cx = 640 + nint(20 x 1270/639) = 680,
// cy = nint(969/2) = 485. V = abc sqrt(1 - cos^2 a - cos^2 b - cos^2 g + 2 cos a cos b cos g) = 913.98 A^3,
// a* = bc sin(alpha)/V = 0.114679, c* = ab sin(gamma)/V = 0.101223, cos beta* = -0.00855 (obtuse: no skew).
// In the h0l layer the steps are nint(380 a*) = 44 across and nint(380 c*) = 38 down, so that
// 3 0 -2 lies at (680 + 132, 485 - 76), -5 0 4 at (680 - 220, 485 + 152) and 1 0 7 at (680 + 44, 485 + 266).
TEST_F(ReciprocalPlot, AlertLayerPositionsFromTheReciprocalCell) {
  RlPlotData d;
  ASSERT_EQ(read_rl_reflection_file(orvex_test::structure_file("alert", "hkl"), 0, d), 2);
  EXPECT_EQ(d.n, 11831);  // the file's 11832 lines end with 0 0 0
  const RlGeometry g = rl_geometry(1280, 1024, 1.0);
  EXPECT_EQ(g.width, 1270);
  EXPECT_EQ(g.height, 959);
  EXPECT_EQ(g.rpix, 380);
  EXPECT_EQ(g.cx, 680);
  EXPECT_EQ(g.cy, 485);
  const xtalmath::UnitCell cell(9.7438, 9.9224, 10.984, 64.0859, 78.3544, 63.5035);
  const RlLayerFrame f = rl_layer_frame(cell, g, 2, 0, {1.0, 1.5, 0.8});
  EXPECT_EQ(f.title, "Layer  h0l, + l down, + h to right");
  EXPECT_EQ(f.horizontal_step, 44);
  EXPECT_EQ(f.vertical_step, 38);
  EXPECT_EQ(f.tolerance, 19);
  EXPECT_FALSE(f.skewed);
  EXPECT_EQ(f.circle_radius, (std::array<int, 3>{380, 253, 475}));
  const std::vector<RlPoint> points = rl_layer_points(d, f, g, 2, 0, false);
  ASSERT_FALSE(points.empty());
  struct Expected {
    int h, l, x, y;
  };
  for (const Expected& e : {Expected{3, -2, 812, 409}, Expected{-5, 4, 460, 637}, Expected{1, 7, 724, 751}}) {
    const auto p =
        std::find_if(points.begin(), points.end(), [&](const RlPoint& q) { return q.h == e.h && q.l == e.l; });
    ASSERT_NE(p, points.end()) << e.h << " 0 " << e.l;
    EXPECT_EQ(p->x, e.x) << e.h << " 0 " << e.l;
    EXPECT_EQ(p->y, e.y) << e.h << " 0 " << e.l;
  }
  for (const RlPoint& p : points) EXPECT_EQ(p.k, 0);
  // The Friedel opposites fall on layer 0 too: more points with them.
  EXPECT_GT(rl_layer_points(d, f, g, 2, 0, true).size(), points.size());
  // A layer beyond a limit's resolution has no circle for it: t = 12 / 9.9224 = 1.209 > 1/1.0.
  EXPECT_EQ(rl_layer_frame(cell, g, 2, 12, {1.0, 1.5, 0.8}).circle_radius[0], 0);
}

// A hexagonal cell (a = b = 5, gamma 120): gamma* = 60 degrees, phi = 30, so the rows lean: the skew is
// (1, -0.5; 0, 0.866). Steps nint(380 / (5 sin 120)) = 88. h k 0 = 1 0 0 at (680, 573) skews to
// (680 - 44, 485 + 76) = (636, 561); 0 2 0 stays at (856, 485); 2 1 0 at (768, 661) goes to (680, 637).
TEST_F(ReciprocalPlot, ObliqueReciprocalAxesLean) {
  RlPlotData d;
  ASSERT_EQ(read_rl_reflection_file(write("hex.hkl",
                                          "   1   0   0   10.00    1.00\n   0   2   0   10.00    1.00\n"
                                          "   2   1   0   10.00    1.00\n   2   1   1   10.00    1.00\n"),
                                    0, d),
            2);
  const RlGeometry g = rl_geometry(1280, 1024, 1.0);
  const xtalmath::UnitCell hex(5, 5, 10, 90, 90, 120);
  const RlLayerFrame f = rl_layer_frame(hex, g, 3, 0, {1.0, 1.5, 0.8});
  EXPECT_EQ(f.title, "Layer  hk0, + h down, + k to right");
  EXPECT_TRUE(f.skewed);
  EXPECT_NEAR(f.skew[1], -0.5, 1e-9);
  EXPECT_NEAR(f.skew[3], std::sqrt(3.0) / 2, 1e-9);
  const std::vector<RlPoint> p = rl_layer_points(d, f, g, 3, 0, false);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(std::make_pair(p[0].x, p[0].y), std::make_pair(636, 561));
  EXPECT_EQ(std::make_pair(p[1].x, p[1].y), std::make_pair(856, 485));
  EXPECT_EQ(std::make_pair(p[2].x, p[2].y), std::make_pair(680, 637));
}

}  // namespace
}  // namespace orvex
