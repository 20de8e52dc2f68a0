// The Wilson plot as a character graphic: the cubic through four points against hand-worked cubics, the
// plotter's rows, columns and crossings on straight lines whose positions are worked out here, and the
// legend of a fitted plot.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "wkob92/normal.hpp"
#include "wkob92/wilson_print.hpp"

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

TEST(WilsonPrint, CubicThroughFourPoints) {
  // y = 2x³ - x + 3 at x = 0, 1, 2, 4: 3, 4, 17, 127.
  std::array<double, 4> c{};
  wkob92::cubic_through({0, 1, 2, 4}, {3, 4, 17, 127}, c);
  EXPECT_NEAR(c[0], 2.0, 1e-12);
  EXPECT_NEAR(c[1], 0.0, 1e-12);
  EXPECT_NEAR(c[2], -1.0, 1e-12);
  EXPECT_NEAR(c[3], 3.0, 1e-12);
  // Two equal abscissae: the cubic term stays as it came in (1), the rest is fitted with it:
  // y = x³ + x² + 1 at x = 0, 0, 1, 2 gives 1, 1, 3, 13.
  c = {1.0, 0.0, 0.0, 0.0};
  wkob92::cubic_through({0, 0, 1, 2}, {1, 1, 3, 13}, c);
  EXPECT_NEAR(c[0], 1.0, 1e-12);
  EXPECT_NEAR(c[1], 1.0, 1e-12);
  EXPECT_NEAR(c[2], 0.0, 1e-12);
  EXPECT_NEAR(c[3], 1.0, 1e-12);
}

TEST(WilsonPrint, RowsColumnsCrossingsAndLegend) {
  // Two straight lines over v = 0..1: a rises across the columns, b falls; they meet at v = 0.5 (row 26)
  // in column 51. c lies beyond the horizontal range on both sides once b widens it.
  wkob92::PlotSeries a{'a', {}}, b{'b', {}};
  for (int i = 0; i <= 4; ++i) {
    const double v = 0.25 * i;
    a.points.push_back({v, v});
    b.points.push_back({v, 1.0 - v});
  }
  const std::vector<wkob92::LegendLine> legend = {{"legend one", "right one"}, {"legend two", "right two"}};
  std::ostringstream out;
  wkob92::character_plot(out, {a, b}, legend);
  const std::vector<std::string> lines = lines_of(out.str());
  // Blank line, labels, ticks, border, two side lines, then 51 rows.
  ASSERT_GE(lines.size(), 6u + 51u + 4u);
  EXPECT_EQ(lines[1].substr(0, 21), "      0.000     0.100");
  auto row = [&](int r) { return lines[static_cast<std::size_t>(5 + r)]; };
  auto at = [&](int r, int column) { return row(r)[static_cast<std::size_t>(8 + column)]; };
  EXPECT_EQ(row(1).substr(0, 9), " 0.000*  ");
  EXPECT_EQ(row(26).substr(0, 9), " 0.500*  ");
  EXPECT_EQ(row(2).substr(0, 9), "      *  ");
  EXPECT_EQ(at(1, 1), 'a');
  EXPECT_EQ(at(1, 101), 'b');
  EXPECT_EQ(at(26, 51), 'x');
  // v = 0.2 (row 11): a at column 1 + INT(20) = 21 (or 20 by rounding of 0.02 steps), b at 81 or so.
  EXPECT_TRUE(at(11, 21) == 'a' || at(11, 20) == 'a') << row(11);
  EXPECT_EQ(at(11, 104), '*');
  // The legend's last two rows: left part from character 87, right part after the row.
  EXPECT_EQ(row(50).substr(8 + 87, 10), "legend one");
  EXPECT_EQ(row(51).substr(8 + 87, 10), "legend two");
  EXPECT_EQ(row(51).substr(8 + 107), "right two     ");
  EXPECT_EQ(lines[5 + 51 + 3], std::string(6, ' ') + std::string(107, '*'));
}

TEST(WilsonPrint, LegendRepeatsTheFit) {
  wkob92::WilsonPlot plot;
  plot.slope = -6.0;
  plot.intercept = 0.4;
  plot.b = 3.0f;
  plot.scale = std::exp(-0.4f);
  for (int i = 0; i < 5; ++i) {
    wkob92::WilsonPoint p;
    p.mean_s2 = 0.05f + 0.05f * static_cast<float>(i);
    p.wilson = static_cast<float>(plot.slope * p.mean_s2 + plot.intercept + (i % 2 ? 0.05 : -0.05));
    plot.points.push_back(p);
  }
  std::ostringstream out;
  wkob92::print_wilson_plot(out, plot);
  const std::string text = out.str();
  const double u = 3.0 / (8.0 * std::numbers::pi * std::numbers::pi);  // 0.03800
  EXPECT_NE(text.find("*           u(iso) =     0.03800 *"), std::string::npos) << text;
  EXPECT_NE(text.find("*           b(iso) =     3.00000 *"), std::string::npos) << u;
  EXPECT_NE(text.find("*        intercept =     0.40000 *"), std::string::npos);
  EXPECT_NE(text.find("*            scale =     0.67032 *"), std::string::npos);
  EXPECT_NE(text.find("* scale*f(obs.)**2 =  f(abs.)**2 *"), std::string::npos);
  EXPECT_NE(text.find('w'), std::string::npos);
}

}  // namespace
