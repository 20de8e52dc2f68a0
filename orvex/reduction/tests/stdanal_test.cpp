// The standards analysis against decays put into generated CAD4 data, and its numerical pieces against
// values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iomanip>
#include <sstream>

#include "orvex/reduction/stdanal.hpp"
#include "orvex/reduction/xcad4.hpp"
#include "orvex_test/cif_block.hpp"
#include "stdanal_fixture.hpp"

namespace orvex::stdanal {
namespace {

using reduction_test::reduced_standards;

struct DecayCase {
  const char* name;
  double per_group;
  int step_group;
  double step;
  Function function;
  int order;
};

// The scaling function at every measurement of every standard against the crystal's decay at that time,
// which the generator knows; the first group is measured on the undecayed crystal.
TEST(Stdanal, FittedScalingFunctionRecoversAKnownDecayAtEveryStandard) {
  const DecayCase cases[] = {
      {"linear decay, straight line", 0.01, 0, 0, Function::line, 1},
      {"linear decay, polynomial", 0.01, 0, 0, Function::polynomial, 1},
      {"step decay, linear interpolation", 0, 4, 0.05, Function::interpolation, 1},
      {"linear and step decay, linear interpolation", 0.003, 3, 0.08, Function::interpolation, 1},
  };
  for (const DecayCase& c : cases) {
    SCOPED_TRACE(c.name);
    cad4_data::Options options;
    options.decay_per_group = c.per_group;
    options.decay_step_group = c.step_group;
    options.decay_step = c.step;
    const cad4_data::Cad4File file = cad4_data::make_cad4_file(reduction_test::sucrose_source(), options);
    const StandardsData data = read_standards(reduced_standards(file));
    ASSERT_TRUE(data.error.empty()) << data.error;
    ASSERT_EQ(data.standards.size(), 3u);
    const Decay decay(data, c.function, c.order);
    int checked = 0;
    double lowest = 1;
    for (const cad4_data::Measurement& m : file.measurements) {
      if (m.role != cad4_data::Role::standard) continue;
      double t = static_cast<double>(m.time) / 3600.0;
      const double f = decay.factor({m.h, m.k, m.l}, m.intensity, t);
      EXPECT_NEAR(f / m.decay, 1.0, 0.005) << m.h << ' ' << m.k << ' ' << m.l << " at " << m.time << " s";
      lowest = std::min(lowest, m.decay);
      ++checked;
    }
    EXPECT_EQ(checked, 3 * file.standards_groups);
    EXPECT_LT(lowest, 0.97);  // the decay is large enough for the check to mean something
  }
}

TEST(Stdanal, StandardsFileIsNormalisedAndItsClockContinuedAfterARestart) {
  const std::string text =
      "   1   0   0    200.00      4.00         1        60\n"
      "   0   2   0    400.00     10.00         2       120\n"
      "   0   0   0      0.00      0.00         3       130\n"
      "   1   0 x 0    100.00      4.00         4       140\n"
      "   1   0   0    190.00      4.00         5      3600\n"
      "   0   2   0    380.00     10.00         6        60\n";
  const StandardsData d = read_standards(text);
  ASSERT_TRUE(d.error.empty());
  EXPECT_EQ(d.misread, 1);
  EXPECT_TRUE(d.time_reset);
  ASSERT_EQ(d.standards.size(), 2u);
  const Standard& a = d.standards[0];
  EXPECT_DOUBLE_EQ(a.intensity[0], 1000);
  EXPECT_DOUBLE_EQ(a.intensity[1], 950);
  EXPECT_DOUBLE_EQ(a.sigma[0], 20);
  EXPECT_DOUBLE_EQ(a.imax, 200);
  EXPECT_DOUBLE_EQ(a.imin, 190);
  EXPECT_NEAR(a.r, 50.0 / 1950.0, 1e-12);  // |1000 - 975| + |950 - 975| over 1950
  // 60 s after the restart continues from 3600 s.
  EXPECT_DOUBLE_EQ(d.standards[1].time[1], 3660.0 / 3600.0);
}

TEST(Stdanal, StandardsFileWithoutStandardsOrWithTooManyMeasurementsStops) {
  EXPECT_EQ(read_standards("   0   0   0      1.00      1.00         1        60\n").error,
            "No standards found in file");
  std::string many;
  for (int j = 0; j <= max_measurements; ++j)
    many += "   1   0   0    200.00      4.00         1" + std::string(10 - std::to_string(j).size(), ' ') +
            std::to_string(j) + "\n";
  EXPECT_EQ(read_standards(many).error, "More than NDIM2 standards on file - aborted");
}

TEST(Stdanal, StraightLineFitMatchesHandWorkedValues) {
  // Points on 1000 - 20 t with unit sigmas: slope -20, chi-square 0; sigma(B) = 1/sqrt(sum (t - 1)^2) = 1/sqrt(2).
  const LineFit f = fit_line({0, 1, 2}, {1000, 980, 960}, {1, 1, 1});
  EXPECT_NEAR(f.a, 1000, 1e-9);
  EXPECT_NEAR(f.b, -20, 1e-9);
  EXPECT_NEAR(f.chi2, 0, 1e-9);
  EXPECT_NEAR(f.sigb, 1 / std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(f.siga, std::sqrt((1 + 9.0 / (3 * 2)) / 3), 1e-12);
  // Off the line: (0, 1), (1, 3), (2, 2) give B = 0.5, I(0) = 1.5 and residuals -0.5, 1, -0.5.
  const LineFit g = fit_line({0, 1, 2}, {1, 3, 2}, {1, 1, 1});
  EXPECT_NEAR(g.b, 0.5, 1e-12);
  EXPECT_NEAR(g.a, 1.5, 1e-12);
  EXPECT_NEAR(g.chi2, 1.5, 1e-12);
}

TEST(Stdanal, PolynomialFitFindsTheDegreeAndTheCoefficients) {
  std::vector<double> x, y, s;
  for (int i = 0; i < 12; ++i) {
    x.push_back(i * 0.5);
    y.push_back(1000 - 3 * x.back() + 0.5 * x.back() * x.back());
    s.push_back(2);
  }
  const PolynomialFit q = fit_polynomial_of(3, x, y, s);
  ASSERT_EQ(q.coef.size(), 3u);
  EXPECT_NEAR(q.coef[0], 1000, 1e-6);
  EXPECT_NEAR(q.coef[1], -3, 1e-6);
  EXPECT_NEAR(q.coef[2], 0.5, 1e-6);
  // A straight line's sigma of the intercept as the hand-worked formula gives it.
  const PolynomialFit l = fit_polynomial_of(2, {0, 1, 2}, {1, 3, 2}, {1, 1, 1});
  EXPECT_NEAR(l.coef[0], 1.5, 1e-9);
  EXPECT_NEAR(l.sig[0], std::sqrt((1 + 9.0 / 6) / 3), 1e-9);
  EXPECT_NEAR(l.sig[1], 1 / std::sqrt(2.0), 1e-9);
  // Exact quadratic data: chi-square falls to (near) zero at 3 coefficients and does not grow after.
  EXPECT_GE(fit_polynomial(x, y, s).coef.size(), 3u);
  EXPECT_NEAR(polynomial_value({1, 2, 3}, 2), 17, 1e-12);
}

TEST(Stdanal, APolynomialFitOfHugeSigmasSettles) {
  // A damaged standards file (the fuzz target's input): a sigma of 1.3e91 beside sigmas of 10. The rotations
  // of the decomposition never settled, and the exception ended the program: the product of two squared
  // column norms of 1e-180 was below the smallest double. Each standard is fitted now, the one of two
  // measurements (sigma 2.6e89 after the normalisation) through both.
  const std::string st =
      "    1   0inf0   1000.00     10.00         1         0\n   0   2   0    500.00     13e90         2         0\n"
      "   1   0   0    980.00     10.00         3      3600\n   0   2   5    500.00     10.00        0    \n\n"
      " 1     0\n   0   2      2         0\n   1   0-9999999999900     10.00         3      3600\n"
      "   0   $50001      3600   3\n";
  const StandardsData data = read_standards(st);
  ASSERT_FALSE(data.standards.empty());
  const Decay decay(data, Function::polynomial, 1, Weighting{false, true, true});
  int pairs = 0;
  for (std::size_t i = 0; i < data.standards.size(); ++i) {
    double t = 0.5;
    EXPECT_FALSE(std::isnan(decay.curve(i, t))) << i;
    EXPECT_FALSE(decay.polynomials()[i].unconverged_order.has_value()) << i;
    const Standard& s = data.standards[i];
    if (s.time.size() != 2 || s.time[0] == s.time[1]) continue;
    ++pairs;
    for (std::size_t j = 0; j < 2; ++j)
      EXPECT_NEAR(polynomial_value(decay.polynomials()[i].coef, s.time[j]), s.intensity[j], 1e-6) << i;
  }
  EXPECT_EQ(pairs, 1);
}

// Standards of a damaged file whose sigmas read 1e-150: the rows of the least squares are scaled by 1e150, and
// the squares of a column pass the largest double, so the decomposition of that order cannot converge. The
// search ends there and says so, and the fit is the straight line. Measured at 0, 200, 400 and 600 h (and 10000 h
// later) with 1000, 990, 970 and 960, all weights equal: by hand, t mean 300, I mean 980, sum (t - 300)(I - 980)
// = -14000 and sum (t - 300)^2 = 200000, so B = -0.07 and I(0) = 980 + 0.07 x 300 = 1001 (1701 for the later
// times); the residuals -1, 3, -3, 1 give chi-square 20 / sigma^2. With its times from 0 h the line is the
// decomposition's of order 1 and order 2 fails; from 10000 h, or with sigmas of 1e-160, order 1 fails too, and
// the line is the one in closed form (whose chi-square, 2e321, is beyond any double).
// Sigmas of 1e+300 go the other way: the squares of the rows (1e-600) are below the smallest double, the
// decomposition has nothing to fit (it gave every coefficient 0 and chi-square 0, and so chose order 5), and
// the sums beyond the range are a failed fit of order 1: the line in closed form, whose chi-square of 20e-600
// is 0 as a double.
TEST(Stdanal, AFitWhoseDecompositionDoesNotConvergeSaysSoAndKeepsTheStraightLine) {
  struct Case {
    double start;  // hours
    double sigma;
    int failed;
    double intercept;
  };
  const Case cases[] = {
      {0, 1e-150, 2, 1001}, {10000, 1e-150, 1, 1701}, {0, 1e-160, 1, 1001}, {0, 1e300, 1, 1001}, {0, 1e200, 1, 1001}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " h, sigma " + std::to_string(c.sigma));
    const std::vector<double> x{c.start, c.start + 200, c.start + 400, c.start + 600}, y{1000, 990, 970, 960},
        s(4, c.sigma);
    const PolynomialFit f = fit_polynomial(x, y, s);
    ASSERT_TRUE(f.unconverged_order.has_value());
    EXPECT_EQ(*f.unconverged_order, c.failed);
    ASSERT_EQ(f.order(), 1);
    EXPECT_NEAR(f.coef[0], c.intercept, 1e-6);
    EXPECT_NEAR(f.coef[1], -0.07, 1e-9);
    if (c.sigma == 1e-150) {
      EXPECT_NEAR(f.chi2, 20e300, 1e292);
    } else if (c.sigma > 1) {
      EXPECT_EQ(f.chi2, 0.0);
    } else {
      EXPECT_TRUE(std::isinf(f.chi2)) << f.chi2;
    }
    const std::string failed = std::to_string(c.failed);
    EXPECT_EQ(unconverged_fit_text(f),
              (c.sigma > 1 ? "the sums of the fit of order " + failed + " are beyond the range of numbers"
                           : "the fit of order " + failed + " did not converge") +
                  ": the standards are fitted with a straight line");
  }
  // A fit that chi-square chose says nothing; one that kept a later order names it.
  PolynomialFit quadratic;
  quadratic.coef = {1000, -1, 0.01};
  EXPECT_EQ(unconverged_fit_text(quadratic), "");
  quadratic.unconverged_order = 3;
  EXPECT_EQ(unconverged_fit_text(quadratic),
            "the fit of order 3 did not converge: the standards are fitted with a polynomial of order 2");
}

TEST(Stdanal, PolynomialFitOfFewerDistinctTimesThanCoefficientsStillFits) {
  // A standard whose other measurements were misread, and one measured three times at one moment: more
  // coefficients than the points can fix (the decomposition once never converged and ended the program).
  // Any such fit goes through the measurements, or through their weighted mean at a shared time.
  struct Case {
    const char* what;
    std::vector<double> x, y, s;
    std::vector<std::pair<double, double>> through;
  };
  const Case cases[] = {
      {"two measurements", {1, 2}, {1000, 980}, {20, 20}, {{1, 1000}, {2, 980}}},
      {"three at one time", {3, 3, 3}, {990, 1000, 1010}, {10, 10, 10}, {{3, 1000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int m = 2; m <= 6; ++m) {
      SCOPED_TRACE(m);
      const auto coef = fit_polynomial_of(m, c.x, c.y, c.s).coef;
      for (const auto& [at, value] : c.through) EXPECT_NEAR(polynomial_value(coef, at), value, 1e-6);
    }
    const auto coef = fit_polynomial(c.x, c.y, c.s).coef;
    for (const auto& [at, value] : c.through) EXPECT_NEAR(polynomial_value(coef, at), value, 1e-6);
  }
}

TEST(Stdanal, PolynomialFitOfManyMeasurementsAtOneTimeConverges) {
  // Twenty-three measurements at one time among four: the rotations' test of orthogonality once asked for
  // less than the rounding of a sum of 26 products can give, so they went on for ever and ended the program.
  std::vector<double> x{0, 1}, y{1000, 980}, s(26, 10.0);
  for (int i = 0; i < 23; ++i) {
    x.push_back(2);
    y.push_back(i == 0 ? 960 : i == 4 ? 0.01 : 0);
  }
  x.push_back(3);
  y.push_back(980);
  const double mean_at_2 = 960.01 / 23;
  // Three coefficients: least squares, against the normal equations solved by Cramer's rule.
  double n[3][3]{}, r[3]{};
  for (std::size_t i = 0; i < x.size(); ++i)
    for (int j = 0; j < 3; ++j) {
      r[j] += std::pow(x[i], j) * y[i];
      for (int k = 0; k < 3; ++k) n[j][k] += std::pow(x[i], j + k);
    }
  const auto det = [](const double(&m)[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  };
  const auto q = fit_polynomial_of(3, x, y, s).coef;
  ASSERT_EQ(q.size(), 3u);
  for (int j = 0; j < 3; ++j) {
    double m[3][3];
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) m[a][b] = b == j ? r[a] : n[a][b];
    EXPECT_NEAR(q[static_cast<std::size_t>(j)], det(m) / det(n), 1e-6) << j;
  }
  // Four coefficients and more: through the lone measurements and the mean of the shared time.
  const std::pair<double, double> through[] = {{0, 1000}, {1, 980}, {2, mean_at_2}, {3, 980}};
  for (int m = 4; m <= 6; ++m) {
    SCOPED_TRACE(m);
    const auto coef = fit_polynomial_of(m, x, y, s).coef;
    for (const auto& [at, value] : through) EXPECT_NEAR(polynomial_value(coef, at), value, 1e-6);
  }
}

TEST(Stdanal, InterpolationFollowsTheMeasurementsAndHoldsItsEnds) {
  const StandardsData d = read_standards(
      "   1   0   0   1000.00     10.00         1         0\n"
      "   1   0   0    900.00     10.00         2      3600\n"
      "   1   0   0    800.00     10.00         3      7200\n"
      "   1   0   0    850.00     10.00         4     10800\n");
  const Decay linear(d, Function::interpolation, 1);
  double t = 0.5;
  EXPECT_NEAR(linear.curve(0, t), 950, 1e-9);
  t = 2.5;
  EXPECT_NEAR(linear.curve(0, t), 825, 1e-9);
  t = -1;
  EXPECT_NEAR(linear.factor({1, 0, 0}, 0, t), 1.0, 1e-12);
  EXPECT_DOUBLE_EQ(t, 0);
  t = 7;
  EXPECT_NEAR(linear.curve(0, t), 850, 1e-9);
  EXPECT_DOUBLE_EQ(t, 3);
  // Quadratic through (0, 1000), (1, 900), (2, 800) is the straight line; through 1, 2, 3 it is the
  // parabola 900 - 100 (t-1) + 75 (t-1)(t-2).
  const Decay quadratic(d, Function::interpolation, 2);
  t = 0.5;
  EXPECT_NEAR(quadratic.curve(0, t), 950, 1e-9);
  t = 2.5;
  EXPECT_NEAR(quadratic.curve(0, t), 900 - 150 + 75 * 1.5 * 0.5, 1e-9);
  double y = 0, dy = 0;
  EXPECT_FALSE(interpolate({1, 1}, {2, 3}, 1.5, y, dy));
}

TEST(Stdanal, WeightsFavourTheStandardLikeTheReflection) {
  const StandardsData d = read_standards(
      "   1   0   0   1000.00     10.00         1         0\n"
      "   0   0   3   1000.00     10.00         2         0\n"
      "   1   0   0    900.00     10.00         3      3600\n"
      "   0   0   3    500.00     10.00         4      3600\n");
  const Decay plain(d, Function::line);
  double t = 1;
  EXPECT_NEAR(plain.factor({1, 0, 0}, 0, t), 0.7, 1e-9);
  const Metric cubic = xtalmath::UnitCell(10, 10, 10, 90, 90, 90).reciprocal_metric();
  EXPECT_NEAR(xtalmath::el(cubic, 1, 1), 0.01, 1e-12);
  EXPECT_NEAR(xtalmath::el(cubic, 1, 2), 0, 1e-12);
  // Anisotropic weights: 1 for 1 0 0 itself, 1/(1 + 100) for the perpendicular 0 0 3.
  const Decay aniso(d, Function::line, 1, {.aniso = true}, cubic);
  EXPECT_NEAR(aniso.factor({1, 0, 0}, 0, t), (0.9 + 0.5 / 101) / (1 + 1.0 / 101), 1e-9);
  // Angle weights: |d*| 0.1 against 0.3, difference 0.2, weight 1/(1 + 100 x 0.04) = 0.2.
  const Decay angle(d, Function::line, 1, {.angle = true}, cubic);
  EXPECT_NEAR(angle.factor({1, 0, 0}, 0, t), (0.9 + 0.5 * 0.2) / 1.2, 1e-9);
  // A monoclinic cell against its inverse worked by hand: a* = 1/(a sin beta).
  const Metric mono = xtalmath::UnitCell(5, 6, 7, 90, 100, 90).reciprocal_metric();
  const double sb = std::sin(100 * std::numbers::pi / 180);
  EXPECT_NEAR(xtalmath::el(mono, 1, 1), 1 / (25 * sb * sb), 1e-12);
  EXPECT_NEAR(xtalmath::el(mono, 2, 2), 1 / 36.0, 1e-12);
}

// An uncorrected file made from the generator's decayed intensities: scaling must give back the undecayed
// intensity of every reflection and keep batch and cosines. The generator's crystal loses its intensity in
// a step at each standards group while the fitted line runs smoothly through the steps, so a reflection may
// lie up to one step (plus the fit's 0.3 %) off.
TEST(Stdanal, ScalingTheReflectionFileUndoesTheDecay) {
  cad4_data::Options options;
  options.decay_per_group = 0.01;
  const cad4_data::Cad4File file = cad4_data::make_cad4_file(reduction_test::sucrose_source(), options);
  const Decay decay(read_standards(reduced_standards(file)), Function::line);
  std::string unc;
  int normal = 0;
  for (const cad4_data::Measurement& m : file.measurements) {
    if (m.role != cad4_data::Role::normal) continue;
    char line[160];
    std::snprintf(line, sizeof line, "%4d%4d%4d%10.2f%10.2f%1d%10ld%5d%8.5f%8.5f%8.5f%8.5f%8.5f%8.5f\n", m.h, m.k, m.l,
                  m.intensity * m.decay, 10.0, 3, m.time, m.sequence % 100000, 0.1, -0.2, 0.3, 0.4, -0.5, 0.6);
    unc += line;
    ++normal;
  }
  const Scaling s = scale_reflections(unc, decay);
  ASSERT_TRUE(s.error.empty()) << s.error;
  EXPECT_TRUE(s.cosines);
  EXPECT_EQ(s.count, normal);
  EXPECT_EQ(s.findings.front(), "      >>> Direction cosines present");
  std::istringstream in(s.hkl);
  std::string line;
  std::size_t i = 0;
  for (const cad4_data::Measurement& m : file.measurements) {
    if (m.role != cad4_data::Role::normal) continue;
    ASSERT_TRUE(std::getline(in, line));
    ASSERT_EQ(line.size(), 80u) << line;
    EXPECT_EQ(line.substr(0, 12),
              (std::ostringstream() << std::setw(4) << m.h << std::setw(4) << m.k << std::setw(4) << m.l).str());
    const double intensity = std::stod(line.substr(12, 8));
    EXPECT_NEAR(intensity / m.intensity, 1.0, options.decay_per_group + 0.003 + 0.01 / m.intensity) << line;
    EXPECT_EQ(line.substr(28, 4), "   3");
    EXPECT_EQ(line.substr(32, 16), " 0.10000-0.20000");
    ++i;
  }
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "   0   0   0    0.00    0.00   1");
  EXPECT_NEAR(1 / s.cf_min, 1 / (1 - 0.01 * (file.standards_groups - 1)), options.decay_per_group + 0.003);
  // After scaling every standard stays within 0.5 % of its mean.
  for (const auto& d : s.deviation) {
    EXPECT_LT(d[0], 0.5);
    EXPECT_GT(d[1], -0.5);
  }
}

TEST(Stdanal, ScalingReportsTheFileItFoundAndStopsOnANonPositiveFactor) {
  const StandardsData d = read_standards(
      "   1   0   0   1000.00     10.00         1         0\n"
      "   1   0   0    500.00     10.00         2      3600\n");
  const Decay line(d, Function::line);
  // No cosines, a restarted clock, a misread line; the data run past the last standard.
  const Scaling s = scale_reflections(
      "   2   0   0    100.00      4.001      3000    1\n"
      "   2   0   0    1x0.00      4.001      1900    2\n"
      "   0   2   0    100.00      4.002       900    3\n"
      "   0   0   0      0.00      0.00       0    0\n",
      line);
  ASSERT_TRUE(s.error.empty());
  EXPECT_EQ(s.count, 2);
  EXPECT_EQ(s.hkl,
            "   2   0   0  171.43    6.86   1\n"  // 1000 - 500 x 5/6 h: factor 0.58333
            "   0   2   0  218.18    8.73   2\n"  // 900 s after the restart is 3900 s: factor 0.45833
            "   0   0   0    0.00    0.00   1\n");
  const std::vector<std::string> findings{"      >>> No direction cosines", "      >>> Time has been reset in datafile",
                                          "      >>> Data file not terminated with standards",
                                          "      >>>     1 misread record(s) in data file"};
  EXPECT_EQ(s.findings, findings);
  // The straight line reaches 0 at two hours: nothing is written.
  const Scaling late = scale_reflections("   2   0   0    100.00      4.001      7200    1\n", line);
  EXPECT_FALSE(late.error.empty());
  EXPECT_TRUE(late.hkl.empty());
}

// Two standards measured 3 and 4 times over 2 and 3 hours: 3 intervals ((2 + 3) / 2 = 2.5, rounded away from
// zero), of (40 + 60) / 2 = 50 minutes; 100 reflections give 33 per interval; a smallest factor of 0.9 is a
// decay of 10 %.
TEST(Stdanal, StandardsCifReadsInGemmiWithHandWorkedItems) {
  const StandardsData d = read_standards(
      "   1   0   0   1000.00     10.00         1         0\n"
      "   0   2   0    500.00     10.00         2         0\n"
      "   1   0   0    950.00     10.00         3      3600\n"
      "   0   2   0    480.00     10.00         4      3600\n"
      "   1   0   0    900.00     10.00         5      7200\n"
      "   0   2   0    460.00     10.00         6      7200\n"
      "   0   2   0    450.00     10.00         7     10800\n");
  Scaling scaling;
  scaling.count = 100;
  scaling.cf_min = 0.9;
  scaling.cf_max = 1.0;
  const std::string text = standards_cif(d, scaling, Function::interpolation, 3, "sucrose");
  const std::vector<orvex_test::CifBlock> blocks = orvex_test::read_cif_text(text);
  ASSERT_EQ(blocks.size(), 1u);
  const orvex_test::CifBlock& b = blocks[0];
  EXPECT_EQ(b.name(), "sucrose");
  EXPECT_EQ(*b.value("_diffrn_standards_number"), "2");
  EXPECT_EQ(*b.value("_diffrn_standards_interval_count"), "33");
  EXPECT_EQ(*b.value("_diffrn_standards_interval_time"), "50");
  EXPECT_EQ(orvex_test::cif_text(*b.value("_diffrn_standards_corr_method")), "STDANAL cubic interpolation");
  EXPECT_EQ(*b.value("_diffrn_standards_corr_fact_max"), "1.111");
  EXPECT_EQ(*b.value("_diffrn_standards_corr_fact_min"), "1.000");
  EXPECT_EQ(*b.value("_diffrn_standards_decay_%"), "10");
  const auto t =
      b.loop({"_diffrn_standard_refln_index_h", "_diffrn_standard_refln_index_k", "_diffrn_standard_refln_index_l"});
  ASSERT_TRUE(t.has_value());
  ASSERT_EQ(t->size(), 2u);
  EXPECT_EQ((*t)[1][1], "2");
  // Every value starts in column 37.
  EXPECT_NE(text.find("\n_diffrn_standards_decay_%              10\n"), std::string::npos) << text;
  // Nothing is written when no reflection was scaled.
  EXPECT_TRUE(standards_cif(d, Scaling{}, Function::line, 1, "sucrose").empty());
}

}  // namespace
}  // namespace orvex::stdanal
