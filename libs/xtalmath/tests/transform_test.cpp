// Tests of the cell transformation with standard uncertainties, the volume su and index transformation.
#include "xtalmath/transform.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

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

// The volume by the textbook formula and its s.u. by numerical differentiation, with the lengths that the
// symmetry ties varied as one parameter: an arithmetic of its own, not the library's derivatives.
double volume_of(const Cell& c) {
  const double r = std::acos(-1.0) / 180.0;
  const double ca = std::cos(c[3] * r), cb = std::cos(c[4] * r), cg = std::cos(c[5] * r);
  return c[0] * c[1] * c[2] * std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
}
double tied_volume_su(const Cell& cell, const Cell& su, const std::vector<std::vector<int>>& groups) {
  double sum = 0;
  for (const auto& group : groups) {
    const double h = 1e-6;
    Cell up = cell, down = cell;
    for (int p : group) {
      up[static_cast<std::size_t>(p)] += h;
      down[static_cast<std::size_t>(p)] -= h;
    }
    const double slope = (volume_of(up) - volume_of(down)) / (2 * h);
    const double term = slope * su[static_cast<std::size_t>(group.front())];
    sum += term * term;
  }
  return std::sqrt(sum);
}

TEST(CellVolume, LengthsThatTheSymmetryTiesMoveTogether) {
  // Rotation parts of the operators, row by row.
  const Mat3 two_b = rows(-1, 0, 0, 0, 1, 0, 0, 0, -1);     // -x, y, -z
  const Mat3 four_c = rows(0, -1, 0, 1, 0, 0, 0, 0, 1);     // -y, x, z
  const Mat3 three_c = rows(0, -1, 0, 1, -1, 0, 0, 0, 1);   // -y, x-y, z
  const Mat3 three_c2 = rows(-1, 1, 0, -1, 0, 0, 0, 0, 1);  // -x+y, -x, z
  const Mat3 three_d = rows(0, 0, 1, 1, 0, 0, 0, 1, 0);     // z, x, y
  struct Case {
    const char* name;
    std::vector<Mat3> rotations;
    Cell cell, su;
    std::vector<std::vector<int>> groups;  // the parameters that move as one, for the arithmetic
    double published_su;                   // the s.u. rounded as a CIF gives it; 0 where not compared
  };
  const Case cases[] = {
      // sucrose, P21: nothing tied; gamma and alpha held at 90 by the 2-fold axis.
      {"monoclinic", {kUnit, two_b}, kSucrose, kSucroseSu, {{0}, {1}, {2}, {4}}, 0.4},
      {"tetragonal",
       {kUnit, four_c, rows(-1, 0, 0, 0, -1, 0, 0, 0, 1), rows(0, 1, 0, -1, 0, 0, 0, 0, 1)},
       {12.3456, 12.3456, 21.8331, 90, 90, 90},
       {0.0021, 0.0021, 0.0043, 0, 0, 0},
       {{0, 1}, {2}},
       0},
      {"trigonal",
       {kUnit, three_c, three_c2},
       {14.9142, 14.9142, 17.2734, 90, 90, 120},
       {0.0013, 0.0013, 0.0018, 0, 0, 0},
       {{0, 1}, {2}},
       0},
      {"cubic",
       {kUnit, three_d, four_c},
       {10.5, 10.5, 10.5, 90, 90, 90},
       {0.002, 0.002, 0.002, 0, 0, 0},
       {{0, 1, 2}},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CellTies ties = cell_ties(c.rotations);
    double v = 0, sv = 0;
    CELL_VESD(c.cell, c.su, ties, v, sv);
    EXPECT_NEAR(v, volume_of(c.cell), 1e-9 * v);
    EXPECT_NEAR(sv, tied_volume_su(c.cell, c.su, c.groups), 1e-6 * sv);
    if (c.published_su > 0) {
      EXPECT_NEAR(sv, c.published_su, 0.05);
    }
  }
  // By hand for the tetragonal cell, V = a^2 c: sV^2 = (2 a c sa)^2 + (a^2 sc)^2, where a and b taken
  // apart would give only 2 (a c sa)^2 for the lengths.
  const double a = 12.3456, c = 21.8331, sa = 0.0021, sc = 0.0043;
  double v = 0, tied = 0, apart = 0;
  CELL_VESD({a, a, c, 90, 90, 90}, {sa, sa, sc, 0, 0, 0}, cell_ties(std::vector<Mat3>{four_c}), v, tied);
  CELL_VESD({a, a, c, 90, 90, 90}, {sa, sa, sc, 0, 0, 0}, v, apart);
  EXPECT_NEAR(tied, std::hypot(2 * a * c * sa, a * a * sc), 1e-9);
  EXPECT_NEAR(apart, std::sqrt(2 * std::pow(a * c * sa, 2) + std::pow(a * a * sc, 2)), 1e-9);
}

TEST(CellVolume, TiesOfTheOperators) {
  const auto ties_of = [](std::vector<Mat3> r) { return cell_ties(r); };
  // A 3-fold axis along the body diagonal of rhombohedral axes ties the lengths and the angles.
  const CellTies r = ties_of({rows(0, 0, 1, 1, 0, 0, 0, 1, 0)});
  double v = 0, sv = 0;
  const Cell rh{7.5, 7.5, 7.5, 80, 80, 80}, su{0.001, 0.001, 0.001, 0.01, 0.01, 0.01};
  CELL_VESD(rh, su, r, v, sv);
  EXPECT_NEAR(sv, tied_volume_su(rh, su, {{0, 1, 2}, {3, 4, 5}}), 1e-6 * sv);
  // A 2-fold axis along b holds alpha and gamma (each its own supplement) and ties nothing.
  const CellTies m = ties_of({rows(-1, 0, 0, 0, 1, 0, 0, 0, -1)});
  EXPECT_TRUE(m.fixed[3]);
  EXPECT_TRUE(m.fixed[5]);
  EXPECT_FALSE(m.fixed[4]);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(m.group[static_cast<std::size_t>(k)], k);
  // The identity and the inversion tie nothing.
  const CellTies none = ties_of({kUnit, rows(-1, 0, 0, 0, -1, 0, 0, 0, -1)});
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(none.group[static_cast<std::size_t>(k)], k);
    EXPECT_FALSE(none.fixed[static_cast<std::size_t>(k)]);
  }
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

// The new cell by the textbook route: G' = M G M^T, then lengths and angles from G'.
Cell cell_in_new_axes(const Cell& p, const Mat3& m) {
  const double r = std::acos(-1.0) / 180.0;
  const double ca = std::cos(p[3] * r), cb = std::cos(p[4] * r), cg = std::cos(p[5] * r);
  const double g[3][3] = {{p[0] * p[0], p[0] * p[1] * cg, p[0] * p[2] * cb},
                          {p[0] * p[1] * cg, p[1] * p[1], p[1] * p[2] * ca},
                          {p[0] * p[2] * cb, p[1] * p[2] * ca, p[2] * p[2]}};
  double gn[3][3] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) gn[i][j] += el(m, i + 1, k + 1) * g[k][l] * el(m, j + 1, l + 1);
  const double a = std::sqrt(gn[0][0]), b = std::sqrt(gn[1][1]), c = std::sqrt(gn[2][2]);
  return {
      a, b, c, std::acos(gn[1][2] / (b * c)) / r, std::acos(gn[0][2] / (a * c)) / r, std::acos(gn[0][1] / (a * b)) / r};
}

// The s.u. of the new cell worked out here by central differences: each group of old parameters that the
// symmetry ties moves as one with the s.u. of its first member, the groups uncorrelated; parameters the
// symmetry fixes are in no group.
Cell tied_su_by_hand(const Cell& cell, const Cell& su, const std::vector<std::vector<int>>& groups, const Mat3& m) {
  Cell variance{};
  for (const auto& group : groups) {
    const double h = group.front() < 3 ? 1e-6 : 1e-5;
    Cell up = cell, down = cell;
    for (int p : group) {
      up[static_cast<std::size_t>(p)] += h;
      down[static_cast<std::size_t>(p)] -= h;
    }
    const Cell cu = cell_in_new_axes(up, m), cd = cell_in_new_axes(down, m);
    for (std::size_t q = 0; q < 6; ++q) {
      const double term = (cu[q] - cd[q]) / (2 * h) * su[static_cast<std::size_t>(group.front())];
      variance[q] += term * term;
    }
  }
  Cell out{};
  for (std::size_t q = 0; q < 6; ++q) out[q] = std::sqrt(variance[q]);
  return out;
}

// Changes of axes with the ties of the symmetry, and the way back. The forward s.u. are those of the
// uncorrelated parameters of the conventional cell carried over by hand; the way back gives the s.u. one
// started with, where the parameters taken apart gave sucrose 0.0022 0.0021 0.0037 0.006 0.007 0.018.
TEST(CellTransform, TheSymmetrysTiesHoldAndARoundTripGivesTheStart) {
  const Mat3 two_b = rows(-1, 0, 0, 0, 1, 0, 0, 0, -1);
  const Mat3 three_c = rows(0, -1, 0, 1, -1, 0, 0, 0, 1), three_c2 = rows(-1, 1, 0, -1, 0, 0, 0, 0, 1);
  const Mat3 four_c = rows(0, -1, 0, 1, 0, 0, 0, 0, 1);
  const Mat3 three_d = rows(0, 0, 1, 1, 0, 0, 0, 1, 0);
  // The same operations in the new axes, worked out as the images of the new axes: after P->C on a 2-fold
  // along b, a' = a + b goes to -a + b = -b', b' = a - b to -a', c' = -c to -c'; in rhombohedral axes the
  // 3-fold takes a to b to c.
  const Mat3 two_b_in_c = rows(0, -1, 0, -1, 0, 0, 0, 0, -1);
  const Mat3 three_rh = rows(0, 0, 1, 1, 0, 0, 0, 1, 0);
  const Mat3 p_to_c = rows(1, 1, 0, 1, -1, 0, 0, 0, -1), c_to_p = rows(0.5, 0.5, 0, 0.5, -0.5, 0, 0, 0, -1);
  const Mat3 r_to_p = rows(2.0 / 3, 1.0 / 3, 1.0 / 3, -1.0 / 3, 1.0 / 3, 1.0 / 3, -1.0 / 3, -2.0 / 3, 1.0 / 3);
  const Mat3 p_to_r = rows(1, -1, 0, 0, 1, -1, 1, 1, 1);
  const Mat3 p_to_f = rows(-1, 1, 1, 1, -1, 1, 1, 1, -1), f_to_p = rows(0, 0.5, 0.5, 0.5, 0, 0.5, 0.5, 0.5, 0);
  struct Case {
    const char* name;
    Cell cell, su;
    std::vector<Mat3> rotations, rotations_after;
    std::vector<std::vector<int>> groups;  // the tied old parameters, for the arithmetic by hand
    Mat3 there, back;
  };
  // sucrose.ins: CELL 7.7160 8.6638 10.8118 90 102.982 90, ZERR 0.0027 0.0024 0.0037 0 0.009 0, P21.
  const Cell sucrose{7.7160, 8.6638, 10.8118, 90, 102.982, 90}, sucrose_su{0.0027, 0.0024, 0.0037, 0, 0.009, 0};
  const Case cases[] = {
      {"monoclinic P->C->P",
       sucrose,
       sucrose_su,
       {kUnit, two_b},
       {kUnit, two_b_in_c},
       {{0}, {1}, {2}, {4}},
       p_to_c,
       c_to_p},
      // A 3-fold along c: a and b one parameter, the angles fixed at 90 and 120.
      {"trigonal R->P->R",
       {14.9142, 14.9142, 17.2734, 90, 90, 120},
       {0.0013, 0.0013, 0.0018, 0, 0, 0},
       {kUnit, three_c, three_c2},
       {kUnit, three_rh},
       {{0, 1}, {2}},
       r_to_p,
       p_to_r},
      // A C-centred monoclinic cell and its primitive cell (the 2-fold along b of the C cell: the primitive
      // axes (a + b)/2 and (a - b)/2 change places under it, as in the first case).
      {"monoclinic C->P->C",
       {12.5, 8.0, 10.0, 90, 105, 90},
       {0.002, 0.001, 0.003, 0, 0.02, 0},
       {kUnit, two_b},
       {kUnit, two_b_in_c},
       {{0}, {1}, {2}, {4}},
       c_to_p,
       p_to_c},
      // Cubic F and its primitive rhombohedral cell of 60 degree angles: one parameter only.
      {"cubic F->P->F",
       {10.5, 10.5, 10.5, 90, 90, 90},
       {0.002, 0.002, 0.002, 0, 0, 0},
       {kUnit, three_d, four_c},
       {kUnit, rows(0, 0, 1, 1, 0, 0, 0, 1, 0)},
       {{0, 1, 2}},
       f_to_p,
       p_to_f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cell cell = c.cell, su = c.su;
    double v = 0, sv = 0;
    CELL_TR(cell, su, v, sv, c.there, c.rotations);
    const Cell want = tied_su_by_hand(c.cell, c.su, c.groups, c.there);
    for (std::size_t q = 0; q < 6; ++q) EXPECT_NEAR(su[q], want[q], 1e-4 * want[q] + 1e-12) << "parameter " << q;
    // The volume's s.u. by hand: |det M| times the old volume's, with the old lengths tied as the volume
    // test above has them.
    double v0 = 0, sv0 = 0;
    CELL_VESD(c.cell, c.su, cell_ties(c.rotations), v0, sv0);
    EXPECT_NEAR(std::abs(v), std::abs(c.there.determinant()) * v0, 1e-9 * v0);
    EXPECT_NEAR(sv, std::abs(c.there.determinant()) * sv0, 1e-6 * sv0 + 1e-12);
    // The way back, from the new cell with these s.u. and its operations in the new axes.
    Cell back = cell, back_su = want;
    CELL_TR(back, back_su, v, sv, c.back, c.rotations_after);
    for (std::size_t q = 0; q < 6; ++q) {
      EXPECT_NEAR(back[q], c.cell[q], 1e-9) << "parameter " << q;
      EXPECT_NEAR(back_su[q], c.su[q], 1e-6 * c.su[q] + 1e-12) << "s.u. " << q;
    }
  }

  // R->P: three equal lengths with equal s.u., three equal angles likewise; P->C on sucrose: a' and b' one
  // s.u., alpha' and beta' one s.u.
  Cell rh{14.9142, 14.9142, 17.2734, 90, 90, 120}, rh_su{0.0013, 0.0013, 0.0018, 0, 0, 0};
  double v = 0, sv = 0;
  CELL_TR(rh, rh_su, v, sv, r_to_p, std::vector<Mat3>{kUnit, three_c});
  EXPECT_EQ(rh_su[0], rh_su[1]);
  EXPECT_EQ(rh_su[1], rh_su[2]);
  EXPECT_NEAR(rh_su[3], rh_su[4], 1e-15);
  EXPECT_NEAR(rh_su[4], rh_su[5], 1e-15);
  // A file that gives the fixed angles an s.u. all the same (and the tied lengths two): the angles stay
  // fixed at s.u. 0, and the two lengths move as one with the larger.
  Cell hex{14.9142, 14.9142, 17.2734, 90, 90, 120}, hex_su{0.0012, 0.0013, 0.0018, 0.01, 0.01, 0.02};
  CELL_TR(hex, hex_su, v, sv, kUnit, std::vector<Mat3>{kUnit, three_c});
  expect_cell_near(hex_su, {0.0013, 0.0013, 0.0018, 0, 0, 0}, 1e-12);
  Cell mono = sucrose, mono_su = sucrose_su;
  CELL_TR(mono, mono_su, v, sv, p_to_c, std::vector<Mat3>{kUnit, two_b});
  EXPECT_NEAR(mono_su[0], mono_su[1], 1e-15);
  EXPECT_NEAR(mono_su[3], mono_su[4], 1e-15);
  EXPECT_GT(mono_su[5], 0.0);
}

// Between two cells alike in the symmetry's fixed angles (P21/c and P21/n) the one nearer right angles is
// taken as the refined one, either way round; a triclinic cell with the identity alone keeps the plain
// propagation of the form without operations when it goes to a cell farther from right angles.
TEST(CellTransform, TheCellNearerRightAnglesCarriesTheUncorrelatedParameters) {
  const Mat3 two_b = rows(-1, 0, 0, 0, 1, 0, 0, 0, -1);
  const Mat3 a_plus_c = rows(1, 0, 1, 0, 1, 0, 0, 0, 1), a_minus_c = rows(1, 0, -1, 0, 1, 0, 0, 0, 1);
  const Cell sucrose{7.7160, 8.6638, 10.8118, 90, 102.982, 90}, sucrose_su{0.0027, 0.0024, 0.0037, 0, 0.009, 0};
  Cell cell = sucrose, su = sucrose_su;
  double v = 0, sv = 0;
  CELL_TR(cell, su, v, sv, a_plus_c, std::vector<Mat3>{kUnit, two_b});  // beta' 39.6: farther from 90
  const Cell want = tied_su_by_hand(sucrose, sucrose_su, {{0}, {1}, {2}, {4}}, a_plus_c);
  for (std::size_t q = 0; q < 6; ++q) EXPECT_NEAR(su[q], want[q], 1e-4 * want[q] + 1e-12) << q;
  CELL_TR(cell, su, v, sv, a_minus_c, std::vector<Mat3>{kUnit, two_b});
  for (std::size_t q = 0; q < 6; ++q) EXPECT_NEAR(su[q], sucrose_su[q], 1e-6 * sucrose_su[q] + 1e-12) << q;

  const Mat3 m = rows(1, 0, 0, 0, 1, 0, 0, 1, 1);
  Cell tri = kAlert, tri_su = kAlertSu, plain = kAlert, plain_su = kAlertSu;
  CELL_TR(tri, tri_su, v, sv, m, std::vector<Mat3>{kUnit});
  CELL_TR(plain, plain_su, v, sv, m);
  expect_cell_near(tri_su, plain_su, 1e-9);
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
