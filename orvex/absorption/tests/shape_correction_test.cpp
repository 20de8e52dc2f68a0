// The spherical and cylindrical correction against transmissions integrated here over the crystal, and
// the corrected reflection file it writes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "orvex/absorption/shape_correction.hpp"
#include "shape_reference.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace {

using absorption_test::cylinder_transmission;
using absorption_test::gauss;

using orvex::CrystalShape;

// A sphere cut into slices perpendicular to the plane of the beams: discs of radius rho = sqrt(1 - z^2),
// in which every path scales with rho.
double sphere_transmission(double muR, double theta_deg) {
  // Gauss-Legendre nodes on -1..1 serve directly as slice heights z of a unit sphere, so the
  // weights need no rescaling.
  std::vector<double> x, w;
  gauss(32, x, w);
  double sum = 0;
  for (int i = 0; i < 32; ++i) {
    const double z = x[i], rho = std::sqrt(1 - z * z);
    // A disc of radius rho has area in proportion to rho^2 and transmits like a unit disc at mu R
    // times rho. The coarser 48 x 360 grid offsets the cost of 32 discs per call.
    sum += w[i] * rho * rho * cylinder_transmission(muR * rho, theta_deg, 48, 360);
  }
  // The slices add up pi rho^2 T, divided by the volume 4 pi / 3, which leaves 3/4. Without
  // absorption the sum is 4/3 and the result 1.
  return 0.75 * sum;
}

TEST(ShapeTransmission, CylinderAgreesWithIntegrationOverTheSection) {
  for (double muR : {0.1, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0, 6.0, 7.5, 9.0, 10.0}) {
    const double at_zero = cylinder_transmission(muR, 0);
    // 7.5 is exact in binary, so the loop does reach 90 degrees.
    for (double theta = 0; theta <= 90; theta += 7.5) {
      const double reference = cylinder_transmission(muR, theta);
      const orvex::ShapeFactors f = orvex::shape_factors(CrystalShape::cylinder, theta, muR);
      EXPECT_NEAR(f.transmission / reference, 1.0, 0.005) << "muR " << muR << " theta " << theta;
      // The relative factor is T(0) / T(theta): 1 at theta 0 and smaller at higher angles, where
      // the crystal transmits more.
      const double relative = at_zero / reference;
      EXPECT_NEAR(f.relative / relative, 1.0, 0.005) << "muR " << muR << " theta " << theta;
    }
  }
}

TEST(ShapeTransmission, SphereAgreesWithIntegrationOverTheVolume) {
  for (double muR : {0.1, 1.0, 2.5, 5.0, 10.0}) {
    // One object holds the shape and mu R and is then asked for angle after angle; shape_factors
    // takes all three at once.
    const orvex::ShapeTransmission sphere(CrystalShape::sphere, muR);
    const double at_zero = sphere_transmission(muR, 0);
    for (double theta : {7.5, 45.0, 90.0}) {
      const double reference = sphere_transmission(muR, theta);
      const orvex::ShapeFactors f = sphere.at(theta);
      EXPECT_NEAR(f.transmission / reference, 1.0, 0.005) << "muR " << muR << " theta " << theta;
      EXPECT_NEAR(f.relative * reference / at_zero, 1.0, 0.005) << "muR " << muR << " theta " << theta;
    }
  }
}

// International Tables C (1992), Table 6.3.3.3: A* of a sphere of mu R = 1.1 at theta 0, 5, ... 90 degrees.
TEST(ShapeTransmission, SphereAgreesWithThePublishedTable) {
  const double published[19] = {4.7035, 4.6886, 4.6442, 4.5729, 4.4790, 4.3686, 4.2474, 4.1211, 3.9945, 3.8710,
                                3.7540, 3.6455, 3.5470, 3.4605, 3.3870, 3.3276, 3.2838, 3.2566, 3.2474};
  const orvex::ShapeTransmission sphere(CrystalShape::sphere, 1.1);
  for (int i = 0; i < 19; ++i) {
    const orvex::ShapeFactors f = sphere.at(5.0 * i);
    // A* is 1 / T, so the product must be 1; at theta 0 the table's 4.7035 means T of about
    // 0.2126.
    EXPECT_NEAR(published[i] * f.transmission, 1.0, 0.005) << 5 * i;
    EXPECT_NEAR(f.relative * published[0] / published[i], 1.0, 0.005) << 5 * i;
  }
}

// Out of range, a cylinder answers -1, which no transmission can be, but a sphere above 10 answers
// 1, which leaves an intensity unchanged. NaN belongs here because it fails every ordered
// comparison, so a plain check against both limits would let it pass.
TEST(ShapeTransmission, OutsideItsRange) {
  struct Case {
    CrystalShape shape;
    double muR;
    double factor;
  };
  for (const Case& c : {Case{CrystalShape::cylinder, 0.05, -1}, Case{CrystalShape::cylinder, 10.01, -1},
                        Case{CrystalShape::sphere, 10.5, 1}, Case{CrystalShape::cylinder, NAN, -1}}) {
    const orvex::ShapeFactors f = orvex::shape_factors(c.shape, 30, c.muR);
    EXPECT_EQ(f.relative, c.factor) << c.muR;
    EXPECT_EQ(f.transmission, c.factor) << c.muR;
  }
  // A crystal that does not absorb needs no correction.
  EXPECT_EQ(orvex::shape_factors(CrystalShape::sphere, 40, 0.0).transmission, 1.0);
}

// A weakly absorbing sphere keeps its own mu R: the transmission of mu R 0.025 is not that of 0.1.
TEST(ShapeTransmission, WeakSphereKeepsItsOwnMuR) {
  for (double muR : {0.025, 0.05, 0.1, 0.21, 0.42}) {
    const orvex::ShapeTransmission sphere(CrystalShape::sphere, muR);
    for (double theta : {0.0, 15.0, 40.0, 75.0}) {
      // The tolerance is absolute. T is about 0.963 at mu R 0.025 and 0.861 at 0.1, so a value
      // held at 0.1 would miss by a hundred times the 0.001 allowed.
      EXPECT_NEAR(sphere.at(theta).transmission, sphere_transmission(muR, theta), 0.001)
          << "muR " << muR << " theta " << theta;
    }
  }
  // Radius 0.06 mm, mu 0.839 mm-1: for mu R << 1 the mean path through a sphere is 3R/2 both ways,
  // so T is about exp(-1.5 mu R) = 0.927 at every angle.
  const orvex::ShapeTransmission sphere(CrystalShape::sphere, 0.06 * 0.839);
  for (double theta : {0.0, 30.0, 60.0, 90.0})
    EXPECT_NEAR(sphere.at(theta).transmission, std::exp(-1.5 * 0.06 * 0.839), 0.002) << theta;
}

}  // namespace

namespace {

using absorption_test::cylinder_transmission;
using absorption_test::gauss;

// Blank lines inside the text are kept as empty strings, but a final newline adds no line:
// "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    // Without a last newline, end is npos, and npos + 1 would wrap to 0 and start the loop over
    // for ever.
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// Fields are cut by column, counted from 0, because neighbours may touch, as in "2-0.10000". stod
// throws if the columns hold no number.
double field(const std::string& line, std::size_t column, std::size_t width) {
  return std::stod(line.substr(column, width));
}

TEST(ShapeCorrection, CylinderFileKeepsCosinesAndEndsWithItsEndRecord) {
  orvex_test::TempFolder folder;
  // Cubic cell a = 10: sin(theta) = lambda sqrt(h2 + k2 + l2) / 20.
  folder.write("in.hkl",
               "   1   0   0 1000.00   10.00   1 0.10000 0.20000 0.30000 0.40000 0.50000 0.60000\n"
               "\n"
               "   4   4   4  500.00    5.00   2-0.10000 0.20000 0.30000 0.40000 0.50000 0.60000\n"
               "  this line is not a reflection\n"
               "   8   0   6  200.00    2.00   3 0.10000 0.20000 0.30000 0.40000 0.50000 0.60000\n"
               "   0   0   0    0.00    0.00   0\n"
               "   9   9   9  100.00    1.00   1 0.10000 0.20000 0.30000 0.40000 0.50000 0.60000\n");
  const xtalmath::UnitCell cell(10, 10, 10, 90, 90, 90);
  const double lambda = 0.71073, muR = 1.2;
  const auto result = orvex::correct_for_shape(CrystalShape::cylinder, muR, cell, lambda, folder / "in.hkl",
                                               folder / "cylindrical.hkl");
  ASSERT_EQ(result.status, orvex::ShapeCorrectionResult::Status::done);
  EXPECT_TRUE(result.cosines);
  EXPECT_EQ(result.corrected, 3);
  // Only the line of words counts as skipped; the blank one is passed over uncounted.
  EXPECT_EQ(result.skipped, 1);
  const auto out = lines_of(folder.read("cylindrical.hkl"));
  // Three reflections, the end record and the line behind it remain.
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[3], "   0   0   0      0.      0.");
  // What follows the end record goes along as it stands.
  EXPECT_EQ(out[4], "   9   9   9  100.00    1.00   1 0.10000 0.20000 0.30000 0.40000 0.50000 0.60000");
  const double t0 = cylinder_transmission(muR, 0);
  // h2 + k2 + l2 of 1 0 0, 4 4 4 and 8 0 6; the last gives sin(theta) = 0.355 and theta of about
  // 20.8 degrees.
  const int hkl2[3] = {1, 48, 100};
  const double in_i[3] = {1000, 500, 200};
  double t_low = 1, t_high = 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(out[i].size(), 80u) << out[i];
    const double theta = std::asin(lambda * std::sqrt(hkl2[i]) / 20) * 180 / std::numbers::pi;
    const double t = cylinder_transmission(muR, theta);
    t_low = std::min(t_low, t);
    t_high = std::max(t_high, t);
    // The file's intensities are multiplied by T(0) / T(theta), not by 1 / T, so the scale at
    // theta 0 stays as it was.
    EXPECT_NEAR(field(out[i], 12, 8) / in_i[i] / (t0 / t), 1.0, 0.005) << out[i];
    EXPECT_EQ(out[i].substr(28, 4), std::string("   ") + char('1' + i));
    // The cosines must come through character for character, including the minus sign that touches
    // the number before it.
    EXPECT_EQ(out[i].substr(32),
              std::string(i == 1 ? "-0.10000" : " 0.10000") + " 0.20000 0.30000 0.40000 0.50000 0.60000");
  }
  // The limits reported are absolute transmissions, though the intensities took the relative
  // factor.
  EXPECT_NEAR(result.t_min / t_low, 1.0, 0.005);
  EXPECT_NEAR(result.t_max / t_high, 1.0, 0.005);
  // The largest angle is that of 8 0 6. Had 9 9 9 behind the end record counted, it would be about
  // 33.6 degrees.
  EXPECT_NEAR(result.theta_max, std::asin(lambda * 10 / 20) * 180 / std::numbers::pi, 1e-9);
}

TEST(ShapeCorrection, UnusableInputWritesNothing) {
  orvex_test::TempFolder folder;
  const xtalmath::UnitCell cell(10, 10, 10, 90, 90, 90);
  // An output file from an earlier run must survive a failed one, so the input has to prove usable
  // before the output is opened for writing.
  folder.write("spherical.hkl", "old data\n");
  for (const char* input : {"", "\n\n   \n", "not a reflection file\nat all\n"}) {
    folder.write("in.hkl", input);
    const auto result =
        orvex::correct_for_shape(CrystalShape::sphere, 1.0, cell, 0.71073, folder / "in.hkl", folder / "spherical.hkl");
    EXPECT_EQ(result.status, orvex::ShapeCorrectionResult::Status::unreadable_input) << input;
    EXPECT_EQ(result.message, "Error reading HKL file");
    EXPECT_EQ(folder.read("spherical.hkl"), "old data\n");
  }
}

TEST(ShapeCorrection, CurveRunsOverTheAnglesRead) {
  const orvex::ShapeCurve curve = orvex::shape_curve(CrystalShape::sphere, 2.0, 10, 30, true);
  EXPECT_DOUBLE_EQ(curve.theta[0], 10);
  // The 100 points are 0.2 degrees apart, (30 - 10) / 100, so the curve starts at the lower angle
  // and stops one step short of the upper: 10 + 99 * 0.2 = 29.8.
  EXPECT_NEAR(curve.theta[99], 29.8, 1e-12);
  for (int i = 1; i < 100; ++i) EXPECT_GT(curve.value[i], curve.value[i - 1]);
}

}  // namespace
