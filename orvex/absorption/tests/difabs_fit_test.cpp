// The DIFABS absorption surface: its basis at hand-worked angles, and the Gauss-Newton cycles recovering
// a known surface from amplitudes that it absorbed.
#include "orvex/absorption/difabs_fit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "difabs_data.hpp"
#include "orvex_test/test_data.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex {
namespace {

TEST(DifabsSurface, BasisTermsInTheirPlaces) {
  const double pi = std::acos(-1.0);
  const DifabsBasis b = difabs_basis({pi / 6, pi / 4, pi / 3, -pi / 4, pi / 2});
  struct Case {
    int place;  // 1-based
    double value;
  };
  const double r2 = std::sqrt(0.5);
  const Case cases[] = {
      {1, 0.5},                               // sin phi_p
      {6, std::sin(pi)},                      // sin 6 phi_p
      {7, std::sqrt(3.0) / 2},                // cos phi_p
      {13, r2},                               // sin mu'_p
      {17, r2},                               // cos mu'_p
      {21, std::sin(pi / 6 + pi / 4)},        // sin(phi + mu')
      {25, std::sin(2 * (pi / 6 + pi / 4))},  // sin(2 phi + 2 mu')
      {28, std::cos(pi / 6 + pi / 4)},        // cos(phi + mu')
      {34, std::cos(4 * (pi / 6 + pi / 4))},  // cos(4 phi + 4 mu')
      {35, std::sqrt(3.0) / 2},               // sin phi_s
      {47, -r2},                              // sin mu'_s
      {69, 1.0},                              // sin theta
      {70, 0.0},                              // sin 2 theta
      {74, 0.0},                              // cos theta
      {75, -1.0},                             // cos 2 theta
  };
  for (const Case& c : cases)
    EXPECT_NEAR(b.values[static_cast<std::size_t>(c.place - 1)], c.value, 1e-12) << "place " << c.place;
}

// Amplitudes absorbed by a known surface (Fo = Fc / A) give the surface back (its coefficients, where
// they are determined), and the corrected amplitudes agree with Fc.
TEST(DifabsSurface, CyclesRecoverAKnownSurface) {
  for (const bool theta : {false, true}) {
    SCOPED_TRACE(theta ? "with theta" : "paths only");
    DifabsCoefficients known{};
    known[0] = 0.04;              // sin phi
    known[6] = -0.03;             // cos phi
    known[12] = 0.02;             // sin mu'
    known[17] = -0.015;           // cos 2 mu'
    known[22] = 0.01;             // sin(2 phi + mu')
    if (theta) known[39] = 0.03;  // cos theta
    std::mt19937 random(48);
    std::uniform_real_distribution<double> turn(0, 2 * std::acos(-1.0)), tilt(-1.5, 1.5), bragg(0.05, 0.6),
        amplitude(5, 100);
    struct Reflection {
      DifabsBasis basis;
      double fo, fc;
    };
    std::vector<Reflection> data;
    for (int i = 0; i < 800; ++i) {
      const DifabsBasis basis = difabs_basis({turn(random), tilt(random), turn(random), tilt(random), bragg(random)});
      const double fc = amplitude(random);
      data.push_back({basis, fc / difabs_factor(known, basis, theta).a, fc});
    }
    DifabsCoefficients c{};
    double r_first = 0;
    for (int cycle = 1; cycle <= 8; ++cycle) {
      DifabsNormalEquations equations(cycle, theta);
      EXPECT_EQ(equations.parameters(), theta && cycle > 1 ? 44 : 34);
      for (const Reflection& r : data) equations.add(c, r.basis, r.fo, r.fc);
      if (cycle == 1) r_first = equations.residuals().r();
      const DifabsCoefficients shift = equations.shifts();
      for (std::size_t k = 0; k < c.size(); ++k) c[k] += shift[k];
    }
    // The theta series over a narrow range of theta is nearly a combination of its own terms: its
    // coefficients are not determined one by one, only the surface is.
    if (!theta) {
      for (std::size_t k = 0; k < c.size(); ++k) EXPECT_NEAR(c[k], known[k], 1e-6) << "coefficient " << k + 1;
    }
    DifabsResiduals after;
    for (const Reflection& r : data) after.add(r.fc, difabs_factor(c, r.basis, theta).a * r.fo);
    EXPECT_GT(r_first, 0.02);
    EXPECT_LT(after.r(), theta ? 1e-4 : 1e-6);
  }
}

TEST(DifabsSurface, WithoutThetaDependenceTheThetaTermsStayZero) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> angle(0, 3);
  DifabsCoefficients c{};
  for (int cycle = 1; cycle <= 3; ++cycle) {
    DifabsNormalEquations equations(cycle, false);
    for (int i = 0; i < 200; ++i)
      equations.add(c, difabs_basis({angle(random), angle(random), angle(random), angle(random), angle(random)}),
                    10 + angle(random), 10 + angle(random));
    const DifabsCoefficients shift = equations.shifts();
    for (std::size_t k = 34; k < 44; ++k) EXPECT_EQ(shift[k], 0.0);
  }
}

// ---- the beams of bisecting geometry, hand-worked

TEST(DifabsBeams, ArctanNormAndBisectingPaths) {
  struct Arctan {
    double x, y, angle;
  };
  for (const Arctan& a : {Arctan{1, 1, 45}, Arctan{-1, 1, 135}, Arctan{-1, -1, 225}, Arctan{1, -1, -45},
                          Arctan{0, 1, 90}, Arctan{0, 0, 270}, Arctan{0, -2, 270}})
    EXPECT_NEAR(difabs_arctan(a.x, a.y), a.angle, 1e-4) << a.x << ' ' << a.y;
  EXPECT_DOUBLE_EQ(difabs_norm(-30), 330);
  EXPECT_DOUBLE_EQ(difabs_norm(725), 5);

  // chi 0: both beams in the phi plane, theta either side of phi; chi 90: the beams rise by theta.
  const double s30 = 0.5, c30 = std::sqrt(0.75);
  DifabsPaths p = difabs_bisect(0, 100, s30, c30);
  EXPECT_NEAR(p.phi_p, 130, 1e-3);
  EXPECT_NEAR(p.phi_s, 250, 1e-3);
  EXPECT_NEAR(p.mu_p, 0, 1e-9);
  p = difabs_bisect(90, 100, s30, c30);
  EXPECT_NEAR(p.phi_p, 100, 1e-3);
  EXPECT_NEAR(p.phi_s, 280, 1e-3);
  EXPECT_NEAR(p.mu_p, 30, 1e-3);
  EXPECT_NEAR(p.mu_s, 30, 1e-3);

  EXPECT_NEAR(difabs_rescaled(25, 0.71073), 5 * 7 * 0.71073, 1e-12);
  EXPECT_NEAR(difabs_rescaled(-25, 0.71073), -5 * 7 * 0.71073, 1e-12);
  EXPECT_NEAR(difabs_elevation_degrees(difabs_rescaled(-25, 0.71073), 0.71073), -25, 1e-12);

  // A scattering vector along the phi axis has phi 0 (chi -270, the arc tangent's 270 turned the CAD4's
  // way); one along x lies in the phi plane (chi 0) at phi -90.
  const xtalmath::Mat3 ub{0.1, 0, 0, 0, 0.1, 0, 0, 0, 0.1};
  const DifabsSetting along_axis = difabs_setting(ub, 0, 0, 1, 0.1);
  EXPECT_EQ(along_axis.phi, 0.0);
  EXPECT_NEAR(along_axis.chi, -270, 1e-9);
  const DifabsSetting along_x = difabs_setting(ub, 1, 0, 0, 0.1);
  EXPECT_NEAR(along_x.chi, 0, 1e-9);
  EXPECT_NEAR(along_x.phi, -90, 1e-4);
}

// ---- sucrose reflections absorbed by a known surface

TEST(DifabsSurface, SucroseReflectionsAbsorbedByAKnownSurfaceAreRestored) {
  const xtalmath::UnitCell cell(7.7160, 8.6638, 10.8118, 90, 102.982, 90);
  const double wavelength = 0.71073;
  // UB: the reciprocal axes in the Cartesian frame, turned by 20 degrees about x and 35 about z.
  const xtalmath::Mat3& f = cell.fractionalisation(xtalmath::Axes::a_along_x);
  const xtalmath::Mat3 b{f[0], f[3], f[6], f[1], f[4], f[7], f[2], f[5], f[8]};  // the transpose
  const double ax = 20 * 0.0174533, az = 35 * 0.0174533;
  const xtalmath::Mat3 rx{1, 0, 0, 0, std::cos(ax), std::sin(ax), 0, -std::sin(ax), std::cos(ax)};
  const xtalmath::Mat3 rz{std::cos(az), std::sin(az), 0, -std::sin(az), std::cos(az), 0, 0, 0, 1};
  auto mul = [](const xtalmath::Mat3& p, const xtalmath::Mat3& q) {
    xtalmath::Mat3 m{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) m[i + 3 * j] += p[i + 3 * k] * q[k + 3 * j];
    return m;
  };
  const xtalmath::Mat3 ub = mul(rz, mul(rx, b));

  DifabsCoefficients known{};
  known[0] = 0.05;    // sin phi
  known[7] = -0.03;   // cos 2 phi
  known[12] = 0.04;   // sin mu'
  known[16] = -0.02;  // cos mu'
  known[39] = 0.02;   // cos theta
  std::ifstream in(orvex_test::structure_file("sucrose", "hkl"));
  std::string line;
  std::vector<std::array<int, 3>> hkl;
  std::vector<double> unabsorbed, absorbed;
  std::vector<DifabsBasis> bases;
  while (std::getline(in, line) && hkl.size() < 6000) {
    int h = 0, k = 0, l = 0;
    double f2 = 0, sigma = 0;
    if (std::sscanf(line.c_str(), "%4d%4d%4d%8lf%8lf", &h, &k, &l, &f2, &sigma) != 5) continue;
    if (h == 0 && k == 0 && l == 0) break;
    if (f2 < 10 * sigma) continue;
    const double inverse_d = std::sqrt(cell.inverse_d2(h, k, l));
    const double sin_theta = wavelength * inverse_d / 2, cos_theta = std::sqrt(1 - sin_theta * sin_theta);
    const DifabsSetting setting = difabs_setting(ub, h, k, l, inverse_d);
    const DifabsBasis basis = difabs_basis(
        difabs_beams(difabs_bisect(setting.chi, setting.phi, sin_theta, cos_theta), sin_theta, cos_theta, wavelength));
    hkl.push_back({h, k, l});
    unabsorbed.push_back(std::sqrt(f2));
    absorbed.push_back(std::sqrt(f2) / difabs_factor(known, basis, true).a);
    bases.push_back(basis);
  }
  ASSERT_GT(hkl.size(), 3000u);
  DifabsCoefficients c{};
  for (int cycle = 1; cycle <= 7; ++cycle) {
    DifabsNormalEquations equations(cycle, true);
    for (std::size_t i = 0; i < hkl.size(); ++i) equations.add(c, bases[i], absorbed[i], unabsorbed[i]);
    const DifabsCoefficients shift = equations.shifts();
    for (std::size_t k = 0; k < c.size(); ++k) c[k] += shift[k];
  }
  std::vector<double> corrected(hkl.size());
  DifabsResiduals after;
  for (std::size_t i = 0; i < hkl.size(); ++i) {
    corrected[i] = difabs_factor(c, bases[i], true).a * absorbed[i];
    after.add(unabsorbed[i], corrected[i]);
  }
  auto squared = [](std::vector<double> f) {
    for (double& x : f) x *= x;
    return f;
  };
  const double r_true = difabs_data::r_int_2m(hkl, squared(unabsorbed)),
               r_absorbed = difabs_data::r_int_2m(hkl, squared(absorbed)),
               r_corrected = difabs_data::r_int_2m(hkl, squared(corrected));
  EXPECT_GT(r_absorbed, 1.5 * r_true);
  EXPECT_LT(std::abs(r_corrected - r_true), 0.1 * r_true) << r_true << ' ' << r_absorbed << ' ' << r_corrected;
  EXPECT_LT(after.r(), 1e-4);
}

}  // namespace
}  // namespace orvex
