// Tests of the cell geometry routines: metric, reciprocal cell, volume, orthogonalisation, ADPs.
#include "xtalmath/cell.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "xtalmath/matrix.hpp"

namespace xtalmath {
namespace {

// Element (i, j) of a column-major matrix held in a writable array (el() of api.hpp cannot choose
// between its two span overloads for one).
double& at(std::span<double> m, int i, int j, int n = 3) { return m[(i - 1) + n * (j - 1)]; }

// Triclinic cell of alert.cif (P-1, 150 K): _cell_length_a 9.7438(15), b 9.9224(16),
// c 10.9840(19), alpha 64.086(6), beta 78.354(7), gamma 63.503(6), _cell_volume 854.8(2).
constexpr Cell kAlert = {9.7438, 9.9224, 10.9840, 64.086, 78.354, 63.503};

// Reference values for kAlert, worked out apart from the library: G built from the cell,
// G* = G^-1 by Gauss-Jordan elimination, a*_i = sqrt(G*_ii), cos alpha* = G*_23 / (b* c*) ...,
// V = sqrt(det G).
constexpr double kAlertV = 854.8103293931729;
constexpr Vec3 kAlertRecip = {0.1146792945, 0.1226267474, 0.1012226844};
constexpr Vec3 kAlertRecipCos = {-0.3958314832, -0.008555238083, -0.4063093297};

Cell cosine_form(const Cell& c) { return {c[0], c[1], c[2], COSD(c[3]), COSD(c[4]), COSD(c[5])}; }

Mat3 metric_of(const Cell& c) {
  Mat3 g{};
  LIB1_AG(cosine_form(c), g);
  return g;
}

// Mt M, the metric of the axes that the columns of M hold.
Mat3 gram(const Mat3& m) {
  Mat3 mt{}, g{};
  LIB1_MT(m, mt);
  LIB1_MM(mt, m, g);
  return g;
}

void expect_mat_near(const Mat3& got, const Mat3& want, double tol) {
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(got[k], want[k], tol) << "element " << k % 3 + 1 << "," << k / 3 + 1;
}

constexpr Mat3 kUnit = {1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST(CellMetric, MetricTensorAndBack) {
  const Mat3 g = metric_of(kAlert);
  // G(1,2) = a b cos gamma and so on, with cos gamma = cos(63.503 deg) = 0.446204...
  EXPECT_NEAR(el(g, 1, 1), 9.7438 * 9.7438, 1e-12);
  EXPECT_NEAR(el(g, 1, 2), 9.7438 * 9.9224 * std::cos(63.503 * std::numbers::pi / 180), 1e-12);
  EXPECT_EQ(el(g, 1, 2), el(g, 2, 1));
  EXPECT_EQ(el(g, 2, 3), el(g, 3, 2));
  Cell back{};
  LIB1_GA(g, back);
  const Cell want = cosine_form(kAlert);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(back[i], want[i], 1e-12);
}

TEST(CellMetric, VolumeOfTheAlertCell) {
  double v = 0, vi = 0;
  LIB1_VU(cosine_form(kAlert), v, vi);
  EXPECT_NEAR(v, kAlertV, 1e-9);
  EXPECT_NEAR(v, 854.8, 0.05);  // the CIF's _cell_volume
  EXPECT_NEAR(v * vi, 1.0, 1e-15);
}

TEST(CellMetric, ReciprocalCellFromGetrcell) {
  Cell r{};
  GETRCELL(kAlert, r);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(r[i], kAlertRecip[i], 1e-9);
    EXPECT_NEAR(r[i + 3], kAlertRecipCos[i], 1e-9);
  }
}

TEST(CellMetric, ReciprocalCellAndMetricFromLib1Ab) {
  Cell r{};
  Mat3 g{}, gs{}, prod{};
  double v = 0, vi = 0;
  LIB1_AB(cosine_form(kAlert), r, g, gs, v, vi);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(r[i], kAlertRecip[i], 1e-9);
    EXPECT_NEAR(r[i + 3], kAlertRecipCos[i], 1e-9);
  }
  LIB1_MM(g, gs, prod);
  expect_mat_near(prod, kUnit, 1e-12);
  EXPECT_NEAR(v, kAlertV, 1e-9);
  EXPECT_NEAR(vi, 1.0 / kAlertV, 1e-15);
  // The reciprocal cell's volume is 1/V: sqrt(det G*).
  EXPECT_NEAR(std::sqrt(DET(gs)), 1.0 / kAlertV, 1e-15);

  Cell r2{};
  Mat3 gs2{};
  AB(cosine_form(kAlert), r2, gs2);
  EXPECT_EQ(r2, r);
  EXPECT_EQ(gs2, gs);
}

TEST(CellMetric, CubicCellGivesTenthsAndZeroCosines) {
  Cell r{};
  GETRCELL({10, 10, 10, 90, 90, 90}, r);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(r[i], 0.1, 1e-15);
    EXPECT_NEAR(r[i + 3], 0.0, 1e-15);  // cosines, not 90
  }
  Mat3 m{};
  GETORTHMATRIX({10, 10, 10, 90, 90, 90}, m);
  expect_mat_near(m, {10, 0, 0, 0, 10, 0, 0, 0, 10}, 1e-6);
}

TEST(CellOrthogonalisation, GetorthmatrixHoldsTheAxes) {
  Mat3 m{};
  GETORTHMATRIX(kAlert, m);
  // x along a, y in the a,b plane: an upper triangle.
  EXPECT_EQ(at(m, 2, 1), 0.0);
  EXPECT_EQ(at(m, 3, 1), 0.0);
  EXPECT_EQ(at(m, 3, 2), 0.0);
  EXPECT_GT(at(m, 3, 3), 0.0);  // right-handed
  expect_mat_near(gram(m), metric_of(kAlert), 1e-10);
  EXPECT_NEAR(DET(m), kAlertV, 1e-9);
}

TEST(CellOrthogonalisation, Lib1OmHoldsTheAxesAndItsInverse) {
  Cell r{};
  GETRCELL(kAlert, r);
  Mat3 o{}, oi{}, prod{};
  LIB1_OM(cosine_form(kAlert), r, o, oi);
  // c along z: a lower triangle with (0, 0, c) as third column.
  EXPECT_EQ(at(o, 1, 2), 0.0);
  EXPECT_EQ(at(o, 1, 3), 0.0);
  EXPECT_EQ(at(o, 2, 3), 0.0);
  EXPECT_EQ(at(o, 3, 3), kAlert[2]);
  expect_mat_near(gram(o), metric_of(kAlert), 1e-10);
  EXPECT_NEAR(DET(o), kAlertV, 1e-9);
  LIB1_MM(oi, o, prod);
  expect_mat_near(prod, kUnit, 1e-14);
  LIB1_MM(o, oi, prod);
  expect_mat_near(prod, kUnit, 1e-14);
}

TEST(CellOrthogonalisation, UijOrthOnlyReordersInAnOrthonormalFrame) {
  std::array<double, 6> u = {0.011, 0.022, 0.033, 0.0023, 0.0013, 0.0012};  // U11 U22 U33 U23 U13 U12
  UIJ_ORTH(u, {1, 1, 1}, kUnit);
  const std::array<double, 6> want = {0.011, 0.022, 0.033, 0.0012, 0.0013, 0.0023};  // U11 U22 U33 U12 U13 U23
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(u[i], want[i]);
}

TEST(CellOrthogonalisation, IsotropicUStaysIsotropicInANonOrthogonalCell) {
  // U_cart = M N U N M^T with N = diag(a*, b*, c*). Isotropic motion is U_cart = Uiso I, so
  // N U N = Uiso M^-1 M^-T = Uiso G^-1 = Uiso G*, i.e. U_ij = Uiso G*_ij / (a*_i a*_j)
  // = Uiso cos(angle*_ij) off the diagonal and Uiso on it (Grosse-Kunstleve & Adams 2002,
  // J. Appl. Cryst. 35, 477).
  const double uiso = 0.0253;
  std::array<double, 6> u = {
      uiso, uiso, uiso, uiso * kAlertRecipCos[0], uiso * kAlertRecipCos[1], uiso * kAlertRecipCos[2]};
  Mat3 m{};
  GETORTHMATRIX(kAlert, m);
  UIJ_ORTH(u, kAlertRecip, m);
  const std::array<double, 6> want = {uiso, uiso, uiso, 0, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(u[i], want[i], 1e-10) << i;
}

TEST(CellHelpers, FracBringsIntoTheUnitInterval) {
  struct Case {
    double in, out;
  };
  const Case cases[] = {{-0.25, 0.75},  {1.0, 0.0},    {2.5, 0.5},  {0.0, 0.0},     {-3.0, 0.0},
                        {0.999, 0.999}, {-1e-20, 0.0}, {1e20, 0.0}, {-7.125, 0.875}};
  for (const Case& c : cases) {
    double x = c.in;
    LIB1_FRAC(x);
    EXPECT_DOUBLE_EQ(x, c.out) << c.in;
    EXPECT_GE(x, 0.0);
    EXPECT_LT(x, 1.0);
  }
  double inf = INFINITY;
  LIB1_FRAC(inf);  // must return rather than count for ever
  EXPECT_TRUE(std::isinf(inf));
}

TEST(CellHelpers, RingIsRegularWithTheBondLength) {
  // A regular hexagon's circumradius equals its side: benzene's 1.39 A ring sits on r = 1.39.
  std::vector<double> xyz(18);
  LIB1_RING(xyz, 6, 1.39);
  for (int k = 0; k < 6; ++k) {
    const double* p = &xyz[3 * k];
    const double* q = &xyz[3 * ((k + 1) % 6)];
    EXPECT_NEAR(std::hypot(p[0], p[1]), 1.39, 1e-12);
    EXPECT_EQ(p[2], 0.0);
    EXPECT_NEAR(std::hypot(p[0] - q[0], p[1] - q[1]), 1.39, 1e-12);
  }
  EXPECT_NEAR(xyz[0], 1.39, 1e-12);
  EXPECT_NEAR(xyz[1], 0.0, 1e-12);

  // Pentagon: r = d / (2 sin 36 deg) = 1.5 / 1.1755705 = 1.2759762.
  std::vector<double> five(15);
  LIB1_RING(five, 5, 1.5);
  EXPECT_NEAR(std::hypot(five[6], five[7]), 1.2759762, 1e-6);

  std::vector<double> one = {7, 7, 7};
  LIB1_RING(one, 1, 1.5);
  EXPECT_EQ(one, (std::vector<double>{0, 0, 0}));
  std::vector<double> short_array(9);
  EXPECT_THROW(LIB1_RING(short_array, 6, 1.39), std::invalid_argument);
}

TEST(CellHelpers, SineAndCosineInDegrees) {
  EXPECT_NEAR(SIND(30), 0.5, 1e-15);
  EXPECT_NEAR(COSD(60), 0.5, 1e-15);
  EXPECT_NEAR(SIND(-90), -1.0, 1e-15);
  EXPECT_NEAR(COSD(90), 0.0, 1e-15);
  EXPECT_NEAR(COSD(180), -1.0, 1e-15);
}

TEST(CellDegenerate, NoInfOrNanFromCellsWithoutVolume) {
  const Cell cells[] = {
      {10, 10, 10, 120, 120, 120},  // three axes in one plane
      {10, 10, 10, 90, 90, 0},      // a and b collinear
      {10, 10, 10, 170, 170, 170},  // angles that close no cell
      {0, 10, 10, 90, 90, 90},      // an axis of length 0
  };
  for (const Cell& c : cells) {
    Mat3 m{}, o{}, oi{}, g{}, gs{};
    Cell r{}, rc{};
    double v = 1, vi = 1;
    GETORTHMATRIX(c, m);
    GETRCELL(c, r);
    LIB1_AB(cosine_form(c), rc, g, gs, v, vi);
    LIB1_OM(cosine_form(c), r, o, oi);
    for (double x : m) EXPECT_TRUE(std::isfinite(x)) << c[0] << " " << c[5];
    for (double x : r) EXPECT_TRUE(std::isfinite(x));
    for (double x : rc) EXPECT_TRUE(std::isfinite(x));
    for (double x : gs) EXPECT_TRUE(std::isfinite(x));
    for (double x : oi) EXPECT_TRUE(std::isfinite(x));
    EXPECT_NEAR(v, 0.0, 1e-3);  // against 1000 for the cube on these axes
    EXPECT_TRUE(std::isfinite(vi));
  }
  // A zero on the diagonal of O leaves nothing to invert: OI comes back 0.
  Mat3 o{}, oi{};
  oi.fill(5.0);
  LIB1_OM(cosine_form({0, 10, 10, 90, 90, 90}), {0, 0.1, 0.1, 0, 0, 0}, o, oi);
  EXPECT_EQ(oi, Mat3{});
}

}  // namespace
}  // namespace xtalmath
