// Tests of the cell transformation with standard uncertainties, the volume su and index transformation.
#include "xtalmath/transform.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace xtalmath {
namespace {

// Column-major 3 x 3 from rows: row i of a transformation matrix is new axis i.
Mat3 rows(double a11, double a12, double a13, double a21, double a22, double a23, double a31, double a32, double a33) {
  return {a11, a21, a31, a12, a22, a32, a13, a23, a33};
}

constexpr Mat3 kUnit = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// sucrose.cif: _cell_length_a 7.716(3), _cell_length_b 8.664(2), _cell_length_c 10.812(4),
// _cell_angle_alpha 90, _cell_angle_beta 102.982(9), _cell_angle_gamma 90, _cell_volume 704.3(4).
constexpr Cell kSucrose = {7.716, 8.664, 10.812, 90, 102.982, 90};
constexpr Cell kSucroseSu = {0.003, 0.002, 0.004, 0, 0.009, 0};

// alert.cif: a 9.7438(15), b 9.9224(16), c 10.9840(19), alpha 64.086(6), beta 78.354(7),
// gamma 63.503(6), _cell_volume 854.8(2).
constexpr Cell kAlert = {9.7438, 9.9224, 10.9840, 64.086, 78.354, 63.503};
constexpr Cell kAlertSu = {0.0015, 0.0016, 0.0019, 0.006, 0.007, 0.006};

void expect_cell_near(const Cell& got, const Cell& want, double tol) {
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], want[i], tol) << "parameter " << i;
}

bool all_finite(const Cell& c) {
  for (double x : c)
    if (!std::isfinite(x)) return false;
  return true;
}

TEST(CellVolume, ReproducesThePublishedVolumes) {
  struct Case {
    const char* name;
    Cell cell, su;
    double cif_v, cif_sv;  // as the CIF rounds them: V to 0.1, su to one digit
  };
  const Case cases[] = {{"sucrose", kSucrose, kSucroseSu, 704.3, 0.4}, {"alert", kAlert, kAlertSu, 854.8, 0.2}};
  for (const Case& c : cases) {
    double v = 0, sv = 0;
    CELL_VESD(c.cell, c.su, v, sv);
    EXPECT_NEAR(v, c.cif_v, 0.05) << c.name;
    EXPECT_NEAR(sv, c.cif_sv, 0.05) << c.name;
  }
  // Monoclinic check by hand, alpha = gamma = 90: V = abc sin beta and
  // sV^2 = (bc sinB sa)^2 + (ac sinB sb)^2 + (ab sinB sc)^2 + (abc cosB sB)^2, sB in radians,
  // giving 704.3233864 and 0.4122764.
  double v = 0, sv = 0;
  CELL_VESD(kSucrose, kSucroseSu, v, sv);
  EXPECT_NEAR(v, 704.3233864, 1e-6);
  EXPECT_NEAR(sv, 0.4122764, 1e-6);

  CELL_VESD(kSucrose, Cell{}, v, sv);
  EXPECT_EQ(sv, 0.0);
}

TEST(CellVolume, CellsWithoutVolumeGiveZeros) {
  const Cell flat[] = {{10, 10, 10, 120, 120, 120}, {10, 10, 10, 170, 170, 170}, {10, 12, 14, 90, 90, 0}};
  for (const Cell& c : flat) {
    double v = -1, sv = -1;
    CELL_VESD(c, {0.01, 0.01, 0.01, 0.1, 0.1, 0.1}, v, sv);
    EXPECT_EQ(v, 0.0) << c[3];
    EXPECT_EQ(sv, 0.0) << c[3];
  }
}

TEST(CellTransform, UnitMatrixKeepsCellAndUncertainties) {
  Cell cell = kAlert, su = kAlertSu;
  double v = 0, sv = 0, v0 = 0, sv0 = 0;
  CELL_TR(cell, su, v, sv, kUnit);
  expect_cell_near(cell, kAlert, 1e-10);
  expect_cell_near(su, kAlertSu, 1e-12);
  CELL_VESD(kAlert, kAlertSu, v0, sv0);
  EXPECT_NEAR(v, v0, 1e-9);
  EXPECT_NEAR(sv, sv0, 1e-12);
}

TEST(CellTransform, InvertingTheHandGivesANegativeVolume) {
  // -a in place of a: the angles a makes become their supplements, V changes sign.
  Cell cell = kAlert, su = kAlertSu;
  double v = 0, sv = 0;
  CELL_TR(cell, su, v, sv, rows(-1, 0, 0, 0, 1, 0, 0, 0, 1));
  expect_cell_near(cell, {9.7438, 9.9224, 10.9840, 64.086, 180 - 78.354, 180 - 63.503}, 1e-10);
  expect_cell_near(su, kAlertSu, 1e-12);
  EXPECT_NEAR(v, -854.8103294, 1e-6);
  EXPECT_GT(sv, 0.0);
}

TEST(CellTransform, KnownSettingChanges) {
  struct Case {
    const char* name;
    Cell cell;
    Mat3 m;
    Cell want;
    double want_v;
  };
  const Case cases[] = {
      // a' = a + c, b' = b, c' = -c on sucrose (P21 with a new a and beta). With G the old
      // metric: a'^2 = a^2 + c^2 + 2ac cos beta, cos beta' = -(ac cos beta + c^2) / (a' c),
      // worked out with explicit Cartesian vectors: a' = 11.78786734, beta' = 140.3689887;
      // det M = -1.
      {"sucrose a+c, b, -c",
       kSucrose,
       rows(1, 0, 1, 0, 1, 0, 0, 0, -1),
       {11.78786734, 8.664, 10.812, 90, 140.3689887, 90},
       -704.3233864},
      // C-centred monoclinic to primitive, a' = (a + b)/2, b' = (-a + b)/2, c' = c on
      // (10, 12, 8, 90, 110, 90): a' = b' = sqrt(a^2 + b^2)/2 = 7.810249676,
      // cos gamma' = (b^2 - a^2) / (a^2 + b^2) = 44/244, cos alpha' = -a cos beta / (2 b'),
      // cos beta' = a cos beta / (2 a'); V' = V / 2 = 902.1049160 / 2.
      {"C to P",
       {10, 12, 8, 90, 110, 90},
       rows(0.5, 0.5, 0, -0.5, 0.5, 0, 0, 0, 1),
       {7.810249676, 7.810249676, 8, 77.35228108, 102.6477189, 79.61114218},
       451.0524580},
  };
  for (const Case& c : cases) {
    Cell cell = c.cell, su{};
    double v = 0, sv = 0;
    CELL_TR(cell, su, v, sv, c.m);
    expect_cell_near(cell, c.want, 1e-7);
    EXPECT_NEAR(v, c.want_v, 1e-6) << c.name;
    EXPECT_EQ(sv, 0.0);
  }

  // su of a' = a + c by hand: da'/da = (a + c cos beta)/a', da'/dc = (c + a cos beta)/a',
  // da'/dbeta = -ac sin beta / a'; with su (0.003, 0.004, 0.009 deg) this is 0.003531938.
  Cell cell = kSucrose, su = kSucroseSu;
  double v = 0, sv = 0;
  CELL_TR(cell, su, v, sv, rows(1, 0, 1, 0, 1, 0, 0, 0, -1));
  EXPECT_NEAR(su[0], 0.003531938, 1e-9);
  EXPECT_NEAR(su[1], 0.002, 1e-12);
  EXPECT_NEAR(su[2], 0.004, 1e-12);
  EXPECT_NEAR(su[3], 0.0, 1e-15);
  EXPECT_NEAR(su[5], 0.0, 1e-15);
}

TEST(CellTransform, UncertaintiesMatchAFiniteDifferenceJacobian) {
  // A general triclinic case: every new parameter depends on every old one. The analytic
  // derivatives must agree with central differences of the transformed cell.
  const Mat3 m = rows(1, 1, 0, 0, 1, 1, 1, 0, 1);
  auto transformed = [&m](const Cell& c) {
    Cell cell = c, su{};
    double v = 0, sv = 0;
    CELL_TR(cell, su, v, sv, m);
    return cell;
  };
  double jac[6][6];
  for (int q = 0; q < 6; ++q) {
    const double h = q < 3 ? 1e-5 : 1e-4;
    Cell up = kAlert, down = kAlert;
    up[q] += h;
    down[q] -= h;
    const Cell cu = transformed(up), cd = transformed(down);
    for (int p = 0; p < 6; ++p) jac[p][q] = (cu[p] - cd[p]) / (2 * h);
  }
  Cell cell = kAlert, su = kAlertSu;
  double v = 0, sv = 0;
  CELL_TR(cell, su, v, sv, m);
  for (int p = 0; p < 6; ++p) {
    double sum = 0;
    for (int q = 0; q < 6; ++q) sum += jac[p][q] * kAlertSu[q] * jac[p][q] * kAlertSu[q];
    EXPECT_NEAR(su[p], std::sqrt(sum), 1e-6 * std::sqrt(sum) + 1e-12) << "parameter " << p;
  }
  EXPECT_NEAR(v, 2 * 854.8103294, 1e-5);  // det M = 2
}

TEST(CellTransform, DegenerateMatricesGiveZeroVolumeWithoutNan) {
  struct Case {
    const char* name;
    Mat3 m;
  };
  const Case cases[] = {
      {"zero row", rows(1, 0, 0, 0, 1, 0, 0, 0, 0)},
      {"repeated axis", rows(1, 0, 0, 0, 1, 0, 1, 0, 0)},
      {"zero", Mat3{}},
  };
  for (const Case& c : cases) {
    Cell cell = kAlert, su = kAlertSu;
    double v = -1, sv = -1;
    CELL_TR(cell, su, v, sv, c.m);
    EXPECT_TRUE(all_finite(cell)) << c.name;
    EXPECT_TRUE(all_finite(su)) << c.name;
    EXPECT_EQ(v, 0.0) << c.name;
    EXPECT_TRUE(std::isfinite(sv)) << c.name;
  }
  // A new axis of length 0 has su 0 and makes the conventional 90 degrees with the others.
  Cell cell = kAlert, su = kAlertSu;
  double v = 0, sv = 0;
  CELL_TR(cell, su, v, sv, rows(1, 0, 0, 0, 1, 0, 0, 0, 0));
  EXPECT_EQ(cell[2], 0.0);
  EXPECT_EQ(su[2], 0.0);
  EXPECT_DOUBLE_EQ(cell[3], 90.0);
  EXPECT_DOUBLE_EQ(cell[4], 90.0);
  EXPECT_EQ(su[3], 0.0);
  EXPECT_EQ(su[4], 0.0);
  EXPECT_NEAR(cell[5], 63.503, 1e-10);
  EXPECT_EQ(sv, 0.0);
  // The repeated axis: c' = a, so beta' = 0 with su 0.
  cell = kAlert;
  su = kAlertSu;
  CELL_TR(cell, su, v, sv, rows(1, 0, 0, 0, 1, 0, 1, 0, 0));
  EXPECT_NEAR(cell[4], 0.0, 1e-6);
  EXPECT_EQ(su[4], 0.0);
}

TEST(IndexTransform, IndicesAndTheWholeNumberFlag) {
  struct Case {
    Mat3 m;
    Vec3 in, out;
    int flag;
  };
  const Mat3 half = rows(0.5, 0, 0, 0, 1, 0, 0, 0, 1);
  const Case cases[] = {
      {half, {3, 1, 1}, {1.5, 1, 1}, 1},
      {half, {4, 1, 1}, {2, 1, 1}, 0},
      {kUnit, {2.995, 1, 1}, {2.995, 1, 1}, 1},  // just below a whole number
      {kUnit, {3.005, 1, 1}, {3.005, 1, 1}, 0},  // just above
      {kUnit, {-2.995, 0, 0}, {-2.995, 0, 0}, 1},
      {kUnit, {1, 2, -3.005}, {1, 2, -3.005}, 0},
      // C-centred to primitive: h' = (h + k)/2, k' = (-h + k)/2 is whole for h + k even.
      {rows(0.5, 0.5, 0, -0.5, 0.5, 0, 0, 0, 1), {1, 3, 2}, {2, 1, 2}, 0},
      {rows(0.5, 0.5, 0, -0.5, 0.5, 0, 0, 0, 1), {1, 2, 2}, {1.5, 0.5, 2}, 1},
  };
  for (const Case& c : cases) {
    double h = c.in[0], k = c.in[1], l = c.in[2];
    std::array<double, 6> dcos{};
    int flag = -1;
    HKLTR(c.m, kUnit, h, k, l, dcos, flag);
    EXPECT_NEAR(h, c.out[0], 1e-12);
    EXPECT_NEAR(k, c.out[1], 1e-12);
    EXPECT_NEAR(l, c.out[2], 1e-12);
    EXPECT_EQ(flag, c.flag) << c.in[0] << " " << c.in[1] << " " << c.in[2];
    EXPECT_EQ(dcos, (std::array<double, 6>{}));
  }
}

TEST(IndexTransform, DirectionCosinesTravelWithTheReflection) {
  // u = (0.6, 0.8, 0), v = (0, 0, 1) interleaved; Md a quarter turn about z: (x, y) -> (-y, x).
  const Mat3 md = rows(0, -1, 0, 1, 0, 0, 0, 0, 1);
  std::array<double, 6> dcos = {0.6, 0, 0.8, 0, 0, 1};
  double h = 1, k = 2, l = 3;
  int flag = -1;
  HKLTR(kUnit, md, h, k, l, dcos, flag);
  const std::array<double, 6> want = {-0.8, 0, 0.6, 0, 0, 1};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(dcos[i], want[i], 1e-15) << i;
  EXPECT_EQ(flag, 0);

  // First three values all 0: left as they are.
  std::array<double, 6> partial = {0, 0, 0, 0.5, 0.5, 0.5};
  HKLTR(kUnit, md, h, k, l, partial, flag);
  EXPECT_EQ(partial, (std::array<double, 6>{0, 0, 0, 0.5, 0.5, 0.5}));
}

}  // namespace
}  // namespace xtalmath
