// xtalmath transformations: new cells with their standard uncertainties, volumes, and indices.
#include "xtalmath/transform.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "xtalmath/matrix.hpp"
#include "xtalmath/unit_cell.hpp"

namespace xtalmath {

namespace {

constexpr double deg = std::numbers::pi / 180.0;

// M X M^T: how the metric tensor, and each of its derivatives, follows a change of axes.
Mat3 congruent(const Mat3& m, const Mat3& mt, const Mat3& x) {
  Mat3 t{};
  LIB1_MM(m, x, t);
  LIB1_MM(t, mt, t);
  return t;
}

}  // namespace

void CELL_VESD(const Cell& cell, const Cell& su, double& v, double& sv) { CELL_VESD(cell, su, CellTies{}, v, sv); }

namespace {

// The group of parameter k and its sign against the group, following the links made so far.
std::pair<int, int> tie_root(const CellTies& t, int k) {
  int sign = 1;
  while (t.group[static_cast<std::size_t>(k)] != k) {
    sign *= t.sign[static_cast<std::size_t>(k)];
    k = t.group[static_cast<std::size_t>(k)];
  }
  return {k, sign};
}

// Parameter j moves as `sign` times parameter i.
void tie(CellTies& t, int i, int j, int sign) {
  const auto [ri, si] = tie_root(t, i);
  const auto [rj, sj] = tie_root(t, j);
  if (ri == rj) {
    // A parameter that must equal its own negative change (an angle its own supplement) is held.
    if (si * sign != sj) t.fixed[static_cast<std::size_t>(ri)] = true;
    return;
  }
  t.group[static_cast<std::size_t>(rj)] = ri;
  t.sign[static_cast<std::size_t>(rj)] = si * sign * sj;
  t.fixed[static_cast<std::size_t>(ri)] =
      t.fixed[static_cast<std::size_t>(ri)] || t.fixed[static_cast<std::size_t>(rj)];
}

// The axis that column j of r is, with its sign; {-1, 0} when it is no axis.
std::pair<int, int> image_axis(const Mat3& r, int j) {
  int axis = -1, sign = 0;
  for (int i = 0; i < 3; ++i) {
    const double x = el(r, i + 1, j + 1);
    if (std::abs(x) < 1e-6) continue;
    if (axis >= 0 || std::abs(std::abs(x) - 1.0) > 1e-6) return {-1, 0};
    axis = i;
    sign = x > 0 ? 1 : -1;
  }
  return {axis, sign};
}

// The angle parameter (3 alpha, 4 beta, 5 gamma) between axes p and q.
constexpr int angle_between(int p, int q) { return 3 + (3 - p - q); }

}  // namespace

CellTies cell_ties(std::span<const Mat3> rotations) {
  CellTies t;
  for (const Mat3& r : rotations) {
    std::array<std::pair<int, int>, 3> image{};
    for (int j = 0; j < 3; ++j) {
      image[static_cast<std::size_t>(j)] = image_axis(r, j);
      if (image[static_cast<std::size_t>(j)].first >= 0) tie(t, j, image[static_cast<std::size_t>(j)].first, 1);
    }
    for (int p = 0; p < 3; ++p)
      for (int q = p + 1; q < 3; ++q) {
        const auto [ip, sp] = image[static_cast<std::size_t>(p)];
        const auto [iq, sq] = image[static_cast<std::size_t>(q)];
        if (ip < 0 || iq < 0 || ip == iq) continue;
        // cos of the image angle = sp sq cos of this one: the same angle, or its supplement.
        tie(t, angle_between(p, q), angle_between(ip, iq), sp * sq);
      }
  }
  return t;
}

void CELL_VESD(const Cell& cell, const Cell& su, const CellTies& ties, double& v, double& sv) {
  const double a = cell[0], b = cell[1], c = cell[2];
  const double al = cell[3] * deg, be = cell[4] * deg, ga = cell[5] * deg;
  const double ca = std::cos(al), cb = std::cos(be), cg = std::cos(ga);
  const double w2 = 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg;
  // Coplanar axes have no volume, and the slope of V against an angle is unbounded there, so no
  // first-order su exists; angles that close no cell at all are treated alike. The bound is the
  // rounding error of w^2 itself: below it a flat cell would divide by a w of pure noise.
  if (!(w2 > 16 * std::numeric_limits<double>::epsilon())) {
    v = 0.0;
    sv = 0.0;
    return;
  }
  const double w = std::sqrt(w2);
  const double abc = a * b * c;
  v = abc * w;
  // dV/dp, the angles per degree.
  const double dv[6] = {b * c * w,
                        a * c * w,
                        a * b * w,
                        abc * std::sin(al) * (ca - cb * cg) / w * deg,
                        abc * std::sin(be) * (cb - ca * cg) / w * deg,
                        abc * std::sin(ga) * (cg - ca * cb) / w * deg};
  std::array<double, 6> slope{}, group_su{};
  for (int p = 0; p < 6; ++p) {
    const auto [root, sign] = tie_root(ties, p);
    const auto g = static_cast<std::size_t>(root);
    slope[g] += sign * dv[p];
    group_su[g] = std::max(group_su[g], su[static_cast<std::size_t>(p)]);
  }
  double sum = 0.0;
  for (std::size_t g = 0; g < 6; ++g) {
    if (ties.fixed[g]) continue;
    const double term = slope[g] * group_su[g];
    sum += term * term;
  }
  sv = std::sqrt(sum);
}

void CELL_TR(Cell& cell, Cell& su, double& v, double& sv, const Mat3& m) {
  const UnitCell old_cell(cell);
  const double a = cell[0], b = cell[1], c = cell[2];
  const double ca = old_cell.cosines()[0], cb = old_cell.cosines()[1], cg = old_cell.cosines()[2];
  const double sa = old_cell.sines()[0], sb = old_cell.sines()[1], sg = old_cell.sines()[2];
  const Mat3& g = old_cell.metric();
  // dG / d(a, b, c, alpha, beta, gamma), from G(i, j) = a_i a_j cos(angle i j).
  std::array<Mat3, 6> dg{};
  dg[0] = {2 * a, b * cg, c * cb, b * cg, 0, 0, c * cb, 0, 0};
  dg[1] = {0, a * cg, 0, a * cg, 2 * b, c * ca, 0, c * ca, 0};
  dg[2] = {0, 0, a * cb, 0, 0, b * ca, a * cb, b * ca, 2 * c};
  dg[3] = {0, 0, 0, 0, 0, -b * c * sa, 0, -b * c * sa, 0};
  dg[4] = {0, 0, -a * c * sb, 0, 0, 0, -a * c * sb, 0, 0};
  dg[5] = {0, -a * b * sg, 0, -a * b * sg, 0, 0, 0, 0, 0};

  Mat3 mt{};
  LIB1_MT(m, mt);
  const Mat3 gn = congruent(m, mt, g);
  std::array<Mat3, 6> dgn{};
  for (int q = 0; q < 6; ++q) dgn[q] = congruent(m, mt, dg[q]);

  // jac[p][q] = d(new parameter p) / d(old parameter q), angles in radians.
  double jac[6][6] = {};
  double len[3];
  for (int i = 0; i < 3; ++i) {
    len[i] = std::sqrt(std::max(0.0, el(gn, i + 1, i + 1)));
    if (len[i] > 0.0)
      for (int q = 0; q < 6; ++q) jac[i][q] = el(dgn[q], i + 1, i + 1) / (2.0 * len[i]);
  }
  double angle[3];
  constexpr int pair[3][2] = {{2, 3}, {1, 3}, {1, 2}};  // alpha', beta', gamma'
  for (int k = 0; k < 3; ++k) {
    const int i = pair[k][0], j = pair[k][1];
    const double lij = len[i - 1] * len[j - 1];
    if (lij == 0.0) {
      angle[k] = 0.5 * std::numbers::pi;  // no direction to measure from: the conventional 90
      continue;
    }
    const double cosv = std::clamp(el(gn, i, j) / lij, -1.0, 1.0);
    angle[k] = std::acos(cosv);
    const double sinv = std::sin(angle[k]);
    if (sinv == 0.0) continue;  // collinear axes: the slope of the angle is unbounded
    for (int q = 0; q < 6; ++q) {
      const double dlij = jac[i - 1][q] * len[j - 1] + len[i - 1] * jac[j - 1][q];
      const double dcos = (el(dgn[q], i, j) - el(gn, i, j) * dlij / lij) / lij;
      jac[3 + k][q] = -dcos / sinv;
    }
  }

  Cell su_new{};
  for (int p = 0; p < 6; ++p) {
    double sum = 0.0;
    for (int q = 0; q < 6; ++q) {
      const double term = jac[p][q] * (q < 3 ? su[q] : su[q] * deg);
      sum += term * term;
    }
    su_new[p] = p < 3 ? std::sqrt(sum) : std::sqrt(sum) / deg;
  }
  cell = {len[0], len[1], len[2], angle[0] / deg, angle[1] / deg, angle[2] / deg};
  su = su_new;

  CELL_VESD(cell, su, v, sv);
  const double d = DET(m);
  v = std::abs(d) < 1e-6 ? 0.0 : std::copysign(v, d);
}

void HKLTR(const Mat3& m, const Mat3& md, double& h, double& k, double& l, std::array<double, 6>& dcos, int& iflag) {
  Vec3 hkl{h, k, l};
  LIB1_MV(m, hkl, hkl);
  iflag = 0;
  for (double x : hkl)
    if (std::abs(std::fmod(x, 1.0)) > 0.01) iflag = 1;
  h = hkl[0];
  k = hkl[1];
  l = hkl[2];
  if (std::abs(dcos[0]) + std::abs(dcos[1]) + std::abs(dcos[2]) > 0.0) {
    Vec3 u{dcos[0], dcos[2], dcos[4]}, v{dcos[1], dcos[3], dcos[5]};
    LIB1_MV(md, u, u);
    LIB1_MV(md, v, v);
    dcos = {u[0], v[0], u[1], v[1], u[2], v[2]};
  }
}

}  // namespace xtalmath
