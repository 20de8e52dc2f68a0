// The tools' measurements on a generated spot against sums worked out from the generator's counts, and
// the geometry helpers against hand-worked values.
#include "frameview/measure.hpp"

#include "frameview/geometry.hpp"
#include "frameview/relief.hpp"
#include "generated_frame.hpp"
#include "orvex_test/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace frameview {
namespace {

using Measure = GeneratedFrame;

TEST_F(Measure, BoxStatisticsAreTheSumOfTheSpot) {
  // Spot 2: centre at region (250, 120), total 12000, width 1.8.
  long long sum = 0;
  int max = 0;
  for (int y = 120 - 12; y <= 120 + 12; ++y)
    for (int x = 250 - 12; x <= 250 + 12; ++x) {
      const int c = counts_[static_cast<std::size_t>(y) * 625 + static_cast<std::size_t>(x)] - layout_.background;
      sum += c;
      max = std::max(max, c);
    }
  const BoxStatistics s = box_statistics(v_, 250 + 12, 120 + 12, 250 - 12, 120 - 12);
  EXPECT_EQ(s.pixels, 25 * 25);
  EXPECT_EQ(s.sum, sum);
  EXPECT_EQ(s.maximum, max);
  EXPECT_EQ(s.minimum, 0);
  // The generator's known total, within the rounding of the counts.
  EXPECT_NEAR(static_cast<double>(s.sum), 12000.0, 40.0);
  // Clipped at the frame's edge.
  EXPECT_EQ(box_statistics(v_, -5, -5, 0, 0).pixels, 1);
}

TEST_F(Measure, LineProfileThroughASpotPeaksAtItsCentre) {
  // A horizontal line through spot 1 (region 100, 80) from column 70 to 129.
  const LineProfile p = line_profile(v_, 129, 80, 70, 80);
  EXPECT_FLOAT_EQ(p.column[0], 71.0f);
  EXPECT_FLOAT_EQ(p.column_min, 71.0f);
  EXPECT_NEAR(p.column_max, 130.0f, 1e-4);
  const auto peak = std::max_element(p.value.begin(), p.value.end()) - p.value.begin();
  EXPECT_NEAR(p.column[static_cast<std::size_t>(peak)], 101.0f, 0.6f);
  const float centre = static_cast<float>(counts_[80 * 625 + 100] - layout_.background);
  EXPECT_NEAR(p.value_max, centre, 0.05f * centre);
  EXPECT_FLOAT_EQ(p.value[0], static_cast<float>(counts_[80 * 625 + 70] - layout_.background));
  // A vertical line still steps the column by 0.01.
  const LineProfile q = line_profile(v_, 100, 60, 100, 100);
  EXPECT_NEAR(q.column[99] - q.column[0], 0.99f, 1e-4);
  EXPECT_GT(q.value_max, 0.5f * centre);
  EXPECT_LT(q.value_max, centre);
}

TEST_F(Measure, GridOfABoxPeaksAtSeventy) {
  const Grid3D g = fill_grid(v_, 85, 65, 115, 95);
  EXPECT_FLOAT_EQ(*std::max_element(g.begin(), g.end()), 70.0f);
  EXPECT_GE(*std::min_element(g.begin(), g.end()), 0.0f);
  const Grid3D flat = fill_grid(v_, 10, 10, 20, 20);
  EXPECT_FLOAT_EQ(*std::max_element(flat.begin(), flat.end()), 0.0f);
}

TEST(Names, NumberedFileNames) {
  orvex_test::TempFolder folder;
  folder.write("image001.bmp", "");
  folder.write("image002.bmp", "");
  EXPECT_EQ(numbered_file_name(folder.path(), "image", "bmp"), "image003.bmp");
  EXPECT_EQ(numbered_file_name(folder.path(), "abcdefgh", "bmp"), "abcdefgh.bmp");
  EXPECT_EQ(numbered_file_name(folder.path(), "abcdefghij", "bmp"), "abcdefgh.bmp");
}

TEST(Geometry, HandWorkedValues) {
  float x = 1, y = 0, z = 0;
  rotate(1.5708f, 3, x, y, z);
  EXPECT_NEAR(x, 0, 1e-4);
  EXPECT_NEAR(y, 1, 1e-4);
  x = 1, y = 0, z = 1;
  rotate(1.5708f, 1, x, y, z);
  EXPECT_FLOAT_EQ(x, 1);
  EXPECT_NEAR(y, -1, 1e-4);
  const auto r = reciprocal_cell({10, 10, 10, 90, 90, 90});
  EXPECT_NEAR(r.a, 0.1f, 1e-6);
  EXPECT_NEAR(r.b, 0.1f, 1e-6);
  EXPECT_NEAR(r.cos_alpha, 0.0f, 1e-6);
  EXPECT_NEAR(sin_theta_over_lambda(1, 0, 0, r), 0.05f, 1e-6);
  // Monoclinic beta = 120: a* = 1 / (a sin beta), cos beta* = -cos beta.
  const auto m = reciprocal_cell({5, 6, 7, 90, 120, 90});
  EXPECT_NEAR(m.a, 1 / (5 * std::sin(120 * 3.14159265 / 180)), 1e-6);
  EXPECT_NEAR(m.cos_beta, 0.5f, 1e-6);
  BeamGeometry b;
  b.distance = 40;
  b.beam_x_mm = 31.3f;
  b.beam_y_mm = 28.9f;
  EXPECT_NEAR(pixel_theta(b, 312, 288), 0.0f, 1e-3);
  // 10 mm off the beam along a row, with the distance in the program's units (0.9091 d).
  const double d = 40 * 0.9091, expected = 0.5 * std::atan(10.0 / d) * 180 / 3.14159265;
  EXPECT_NEAR(pixel_theta(b, 412, 288), expected, 1e-3);
}

}  // namespace
}  // namespace frameview

namespace frameview {
namespace {

TEST(Relief, APeakHidesTheLinesBehindIt) {
  Grid3D flat{};
  const std::array<float, 3> view{-1.0f, -5.0f, 1.0f};
  const auto plain = relief_lines(flat, view, 100.0f, 0.5f);
  Grid3D peak{};
  for (int i = 22; i <= 28; ++i)
    for (int j = 22; j <= 28; ++j) peak[static_cast<std::size_t>((i - 1) + 50 * (j - 1))] = 70.0f;
  const auto hidden = relief_lines(peak, view, 100.0f, 0.5f);
  // Every line of the flat grid shows; behind the peak the lines are cut away.
  float plain_top = 0, peak_top = 0, plain_length = 0, peak_length = 0;
  for (const auto& s : plain) {
    plain_top = std::max({plain_top, s[1], s[3]});
    plain_length += std::hypot(s[2] - s[0], s[3] - s[1]);
  }
  for (const auto& s : hidden) {
    peak_top = std::max({peak_top, s[1], s[3]});
    peak_length += std::hypot(s[2] - s[0], s[3] - s[1]);
  }
  EXPECT_GT(plain.size(), 2u * 50u * 50u);
  EXPECT_LE(plain_top, 781.0f);
  EXPECT_GT(plain_top, 391.0f);
  // The peak stands out of the drawing's middle, and the grid behind it loses drawn length although
  // the peak's own sides are added.
  EXPECT_LT(peak_length, plain_length * 1.2f);
  bool inside_peak = false;
  for (const auto& s : hidden)
    for (float x : {s[0], s[2]}) inside_peak |= x > 400 && x < 620;
  EXPECT_TRUE(inside_peak);
  for (const auto& s : hidden)
    for (float v : s) ASSERT_TRUE(std::isfinite(v));
}

}  // namespace
}  // namespace frameview
