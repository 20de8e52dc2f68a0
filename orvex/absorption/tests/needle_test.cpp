// The needle correction: its path lengths and grid rules, and runs whose transmission is known:
// beams perpendicular to the needle (a cylinder, integrated here), no absorption (the volume factor alone)
// and a capillary wall seen from the centre.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "orvex/absorption/needle.hpp"
#include "orvex_test/temp_folder.hpp"
#include "shape_reference.hpp"

namespace {

TEST(NeedleQuadrature, PanelGridRule) {
  const int cases[][2] = {{1, 2},   {2, 2},   {17, 16}, {18, 18}, {20, 16},
                          {24, 24}, {30, 24}, {32, 32}, {40, 32}, {7, 16}};
  for (const auto& c : cases) EXPECT_EQ(orvex::needle_panel_order(c[0]), c[1]) << c[0];
}

TEST(NeedleQuadrature, PathToTheCircle) {
  EXPECT_NEAR(orvex::ABSCYL_PATH(1, 0, 0, 0, 2), 2, 1e-12);
  EXPECT_NEAR(orvex::ABSCYL_PATH(1, 0, 1, 0, 2), 1, 1e-12);
  EXPECT_NEAR(orvex::ABSCYL_PATH(0, -1, 0, 1, 2), 3, 1e-12);
  EXPECT_NEAR(orvex::ABSCYL_PATH(2, 0, 0, 0, 2), 1, 1e-12);  // in units of the direction's length
}

struct NeedleRun {
  orvex_test::TempFolder folder;
  std::vector<std::string> window;
  orvex::NeedleResult result;
  std::vector<std::string> hkl;

  NeedleRun(orvex::NeedleControls controls, const std::string& reflections) {
    folder.write("in.hkl", reflections);
    const xtalmath::Mat3 ub{0.1, 0, 0, 0, 0.1, 0, 0, 0, 0.1};
    result = orvex::ABSCYL_MAIN(controls, ub, folder / "in.hkl", folder / "needle.lst", folder / "needle.hkl",
                                [&](std::string_view line) { window.emplace_back(line); });
    const std::string text = folder.read("needle.hkl");
    for (std::size_t start = 0; start < text.size();) {
      const auto end = text.find('\n', start);
      hkl.push_back(text.substr(start, end - start));
      start = end + 1;
    }
  }
  double factor(int record, double intensity) const { return std::stod(hkl[record].substr(12, 8)) / intensity; }
};

TEST(NeedleRun, BeamsAcrossTheNeedleSeeACylinder) {
  orvex::NeedleControls c;
  c.radius = 0.2;
  c.mu = 6.0;  // mu R = 1.2
  NeedleRun run(c, "   4   0   0 1000.00   10.00   7\n   0   0   0    0.00    0.00   0\n");
  ASSERT_EQ(run.result.status, orvex::NeedleResult::Status::done);
  ASSERT_EQ(run.hkl.size(), 2u);
  const double theta = std::asin(0.71073 * 0.4 / 2) * 180 / std::numbers::pi;
  const double t = absorption_test::cylinder_transmission(1.2, std::round(theta * 100) / 100);
  EXPECT_NEAR(run.factor(0, 1000) * t, 1.0, 0.002);
  EXPECT_EQ(run.hkl[0].substr(28, 4), "   1");  // every record carries batch 1
  EXPECT_EQ(run.hkl[1], "   0   0   0      0.      0.");
  const std::string listing = run.folder.read("needle.lst");
  const std::string header = "   H   K   L      Frel     sigma       theta   chi     phi     correction";
  const auto first = listing.find(header);
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(listing.find(header, first + 1), std::string::npos);
  EXPECT_NE(listing.find("    Reflections written =      1"), std::string::npos);
}

TEST(NeedleRun, WithoutAbsorptionOnlyTheVolumeAndTheCapillaryAct) {
  orvex::NeedleControls c;
  c.mu = 0;
  c.capillary = 0.05;
  c.mu_capillary = 2.0;
  NeedleRun run(c, "   0   4   3  100.00    1.00   1\n   4   0   0  100.00    1.00   1\n   0   0   0\n");
  ASSERT_EQ(run.result.status, orvex::NeedleResult::Status::done);
  // 0 4 3: theta from |g| = 0.5, chi = atan(3/4); both beams leave the centre through the wall.
  const double theta = std::round(std::asin(0.71073 * 0.5 / 2) * 180 / std::numbers::pi * 100) / 100;
  const double chi = std::round(std::atan(0.75) * 180 / std::numbers::pi * 100) / 100;
  const double volume = std::sqrt(1 - std::pow(std::sin(chi / 57.29578) * std::sin(theta / 57.29578), 2));
  // Both beams rise at the same angle out of the section plane: each crosses the wall along t / volume.
  EXPECT_NEAR(run.factor(0, 100), volume * std::exp(2.0 * 2 * 0.05 / volume), 1e-4);
  // Beams across the needle from the centre: the wall twice.
  EXPECT_NEAR(run.factor(1, 100), 1 / std::exp(-2.0 * 2 * 0.05), 1e-4);
  EXPECT_NEAR(run.result.capillary_max, std::exp(-2.0 * 2 * 0.05), 1e-6);
}

TEST(NeedleRun, IllegalGridStopsAfterTheHeader) {
  orvex::NeedleControls c;
  c.radial_points = 18;
  NeedleRun run(c, "   4   0   0 1000.00   10.00   7\n");
  EXPECT_EQ(run.result.status, orvex::NeedleResult::Status::bad_grid);
  EXPECT_TRUE(run.hkl.empty());
  EXPECT_NE(run.folder.read("needle.lst").find("    Grid (n1xn1xn2): n1 and n2 =      18  16"), std::string::npos);
}

}  // namespace
