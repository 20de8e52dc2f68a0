// xtalmath transformations: new cells with their standard uncertainties, volumes, and indices.
#include "xtalmath/transform.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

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

namespace xtalmath {

namespace {

// The metric tensor's six numbers, G11 G22 G33 G12 G13 G23, and the small dense algebra of the tied
// propagation: at most six parameters, so plain arrays, the top-left n x n in use.
using Six = std::array<double, 6>;
using SixBySix = std::array<Six, 6>;
constexpr int row_of[6] = {1, 2, 3, 1, 1, 2};
constexpr int column_of[6] = {1, 2, 3, 2, 3, 3};

Six metric_numbers(const Mat3& g) {
  Six out{};
  for (int k = 0; k < 6; ++k) out[static_cast<std::size_t>(k)] = el(g, row_of[k], column_of[k]);
  return out;
}

Mat3 metric_of(const Six& g) {
  Mat3 out{};
  for (int k = 0; k < 6; ++k) {
    el(out, row_of[k], column_of[k]) = g[static_cast<std::size_t>(k)];
    el(out, column_of[k], row_of[k]) = g[static_cast<std::size_t>(k)];
  }
  return out;
}

// Every product of the operations: a list of generators (a 3-fold axis alone) stands for its whole group,
// which the metric must be averaged over. A list that does not close within 96 (no group) is taken as it is.
std::vector<Mat3> closed_group(std::span<const Mat3> rotations) {
  std::vector<Mat3> group(rotations.begin(), rotations.end());
  const auto known = [&group](const Mat3& w) {
    return std::any_of(group.begin(), group.end(), [&w](const Mat3& x) {
      for (std::size_t k = 0; k < 9; ++k)
        if (std::abs(x[k] - w[k]) > 1e-6) return false;
      return true;
    });
  };
  if (!known(Mat3::identity())) group.push_back(Mat3::identity());
  for (std::size_t i = 0; i < group.size() && group.size() <= 96; ++i)
    for (std::size_t j = 0; j <= i && group.size() <= 96; ++j)
      for (const Mat3& w : {group[i] * group[j], group[j] * group[i]})
        if (!known(w)) group.push_back(w);
  if (group.size() > 96) return {rotations.begin(), rotations.end()};
  return group;
}

// The metric made exactly symmetric, the mean of W^T G W over the group: a cell file rounds its lengths and
// angles, and the slopes of the fixed parameters are nought only on the symmetric metric itself.
Mat3 symmetrised(const Mat3& g, const std::vector<Mat3>& group) {
  Mat3 sum{};
  for (const Mat3& w : group) {
    const Mat3 image = w.transposed() * g * w;
    for (std::size_t k = 0; k < 9; ++k) sum[k] += image[k];
  }
  for (double& x : sum) x /= static_cast<double>(group.size());
  return sum;
}

// The directions in which the symmetry leaves the metric free: a basis of {G : W^T G W = G for every W},
// from the reduced row echelon form of those equations. Their number is returned.
int metric_freedom(std::span<const Mat3> rotations, SixBySix& basis) {
  std::vector<Six> equations;
  for (const Mat3& w : rotations) {
    const Mat3 wt = w.transposed();
    SixBySix image{};  // image[e] = W^T E W - E for the e-th unit direction E
    for (std::size_t e = 0; e < 6; ++e) {
      Six unit{};
      unit[e] = 1;
      const Six moved = metric_numbers(wt * metric_of(unit) * w);
      for (std::size_t q = 0; q < 6; ++q) image[e][q] = moved[q] - unit[q];
    }
    for (std::size_t q = 0; q < 6; ++q) {
      Six equation{};
      for (std::size_t e = 0; e < 6; ++e) equation[e] = image[e][q];
      equations.push_back(equation);
    }
  }
  std::array<bool, 6> pivot{};
  std::array<std::size_t, 6> pivot_row{};
  std::size_t rank = 0;
  for (std::size_t c = 0; c < 6 && rank < equations.size(); ++c) {
    std::size_t best = rank;
    for (std::size_t r = rank; r < equations.size(); ++r)
      if (std::abs(equations[r][c]) > std::abs(equations[best][c])) best = r;
    if (std::abs(equations[best][c]) < 1e-9) continue;
    std::swap(equations[rank], equations[best]);
    const double p = equations[rank][c];
    for (double& x : equations[rank]) x /= p;
    for (std::size_t r = 0; r < equations.size(); ++r) {
      if (r == rank || equations[r][c] == 0) continue;
      const double f = equations[r][c];
      for (std::size_t q = 0; q < 6; ++q) equations[r][q] -= f * equations[rank][q];
    }
    pivot[c] = true;
    pivot_row[c] = rank++;
  }
  int n = 0;
  for (std::size_t c = 0; c < 6; ++c) {
    if (pivot[c]) continue;
    Six b{};
    b[c] = 1;
    for (std::size_t q = 0; q < 6; ++q)
      if (pivot[q]) b[q] = -equations[pivot_row[q]][c];
    basis[static_cast<std::size_t>(n++)] = b;
  }
  return n;
}

// d(a, b, c, alpha, beta, gamma) / d(G11 G22 G33 G12 G13 G23), the angles in radians; false for a cell
// with an axis of no length or a straight angle, where the slopes are unbounded.
bool parameter_slopes(const Mat3& g, SixBySix& d) {
  d = {};
  Six len{};
  for (std::size_t i = 0; i < 3; ++i) {
    const double g2 = el(g, static_cast<int>(i) + 1, static_cast<int>(i) + 1);
    if (!(g2 > 0)) return false;
    len[i] = std::sqrt(g2);
    d[i][i] = 0.5 / len[i];
  }
  // alpha, beta, gamma: the two axes (from 1) and the number of their G(i, j) among the six.
  constexpr int pair[3][3] = {{2, 3, 5}, {1, 3, 4}, {1, 2, 3}};
  for (std::size_t k = 0; k < 3; ++k) {
    const int i = pair[k][0], j = pair[k][1];
    const double li = len[static_cast<std::size_t>(i - 1)], lj = len[static_cast<std::size_t>(j - 1)];
    const double cosine = el(g, i, j) / (li * lj);
    const double sine = std::sqrt(std::max(0.0, 1 - cosine * cosine));
    if (!(sine > 1e-12)) return false;
    Six& row = d[3 + k];
    row[static_cast<std::size_t>(pair[k][2])] = -1 / (sine * li * lj);
    row[static_cast<std::size_t>(i - 1)] = cosine / (2 * li * li * sine);
    row[static_cast<std::size_t>(j - 1)] = cosine / (2 * lj * lj * sine);
  }
  return true;
}

// The slopes of the six parameters along the free directions: J = dP/dG B, 6 x n.
SixBySix slopes_along(const SixBySix& d, const SixBySix& basis, int n) {
  SixBySix j{};
  for (std::size_t p = 0; p < 6; ++p)
    for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k)
      for (std::size_t q = 0; q < 6; ++q) j[p][k] += d[p][q] * basis[k][q];
  return j;
}

// The independent parameters: the first n rows of J (a, b, c before the angles) that no earlier chosen
// rows give, and how many rows are fixed (no slope at all).
struct Independent {
  std::array<int, 6> chosen{};
  int count = 0;
  int fixed = 0;
};
Independent independent_parameters(const SixBySix& j, int n) {
  const auto size = static_cast<std::size_t>(n);
  Independent out;
  double largest = 0;
  for (const Six& row : j)
    for (std::size_t k = 0; k < size; ++k) largest = std::max(largest, std::abs(row[k]));
  SixBySix unit{};  // orthonormal rows spanning the chosen ones
  for (std::size_t p = 0; p < 6; ++p) {
    double length = 0;
    for (std::size_t k = 0; k < size; ++k) length += j[p][k] * j[p][k];
    length = std::sqrt(length);
    if (!(length > 1e-9 * largest)) {
      ++out.fixed;
      continue;
    }
    Six rest = j[p];
    for (std::size_t c = 0; c < static_cast<std::size_t>(out.count); ++c) {
      double dot = 0;
      for (std::size_t k = 0; k < size; ++k) dot += rest[k] * unit[c][k];
      for (std::size_t k = 0; k < size; ++k) rest[k] -= dot * unit[c][k];
    }
    double left = 0;
    for (std::size_t k = 0; k < size; ++k) left += rest[k] * rest[k];
    left = std::sqrt(left);
    if (out.count >= n || left <= 1e-7 * length) continue;
    for (std::size_t k = 0; k < size; ++k) rest[k] /= left;
    unit[static_cast<std::size_t>(out.count)] = rest;
    out.chosen[static_cast<std::size_t>(out.count++)] = static_cast<int>(p);
  }
  return out;
}

// The inverse of the top-left n x n by Gauss-Jordan with partial pivoting; false when it is singular to
// rounding.
bool invert(SixBySix a, int n, SixBySix& inverse) {
  const auto size = static_cast<std::size_t>(n);
  inverse = {};
  for (std::size_t i = 0; i < size; ++i) inverse[i][i] = 1;
  double largest = 0;
  for (std::size_t i = 0; i < size; ++i)
    for (std::size_t k = 0; k < size; ++k) largest = std::max(largest, std::abs(a[i][k]));
  for (std::size_t c = 0; c < size; ++c) {
    std::size_t best = c;
    for (std::size_t r = c + 1; r < size; ++r)
      if (std::abs(a[r][c]) > std::abs(a[best][c])) best = r;
    if (!(std::abs(a[best][c]) > 1e-12 * largest)) return false;
    std::swap(a[c], a[best]);
    std::swap(inverse[c], inverse[best]);
    const double p = a[c][c];
    for (std::size_t k = 0; k < size; ++k) {
      a[c][k] /= p;
      inverse[c][k] /= p;
    }
    for (std::size_t r = 0; r < size; ++r) {
      if (r == c || a[r][c] == 0) continue;
      const double f = a[r][c];
      for (std::size_t k = 0; k < size; ++k) {
        a[r][k] -= f * a[c][k];
        inverse[r][k] -= f * inverse[c][k];
      }
    }
  }
  return true;
}

// The rows of J that `chosen` names, n x n.
SixBySix chosen_rows(const SixBySix& j, const Independent& chosen) {
  SixBySix out{};
  for (std::size_t r = 0; r < static_cast<std::size_t>(chosen.count); ++r)
    out[r] = j[static_cast<std::size_t>(chosen.chosen[r])];
  return out;
}

// The covariance of the metric's free coordinates when the chosen parameters, with rows `rows` of J, have
// the variances `variance` and no correlation: A diag(variance) A^T with A = rows^-1.
bool metric_covariance(const SixBySix& rows, const Six& variance, int n, SixBySix& covariance) {
  SixBySix a{};
  if (!invert(rows, n, a)) return false;
  covariance = {};
  const auto size = static_cast<std::size_t>(n);
  for (std::size_t k = 0; k < size; ++k)
    for (std::size_t l = 0; l < size; ++l)
      for (std::size_t r = 0; r < size; ++r) covariance[k][l] += a[k][r] * variance[r] * a[l][r];
  return true;
}

double spread(const Six& row, const SixBySix& covariance, int n) {
  double sum = 0;
  for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k)
    for (std::size_t l = 0; l < static_cast<std::size_t>(n); ++l) sum += row[k] * covariance[k][l] * row[l];
  return std::sqrt(std::max(0.0, sum));
}

double sum_of_absolute_cosines(const Cell& cell) {
  return std::abs(std::cos(cell[3] * deg)) + std::abs(std::cos(cell[4] * deg)) + std::abs(std::cos(cell[5] * deg));
}

// The variances of the new cell's independent parameters that give the old ones, uncorrelated
// (diag(K diag(w) K^T) = old, K = dP_old / dP_new); false where no such variances that are not negative exist.
bool new_variances(const SixBySix& old_rows, const SixBySix& new_rows, const Six& old_variance, int n, Six& w) {
  const auto size = static_cast<std::size_t>(n);
  SixBySix new_inverse{}, squares{}, squares_inverse{};
  if (!invert(new_rows, n, new_inverse)) return false;
  for (std::size_t r = 0; r < size; ++r)
    for (std::size_t c = 0; c < size; ++c) {
      double k = 0;
      for (std::size_t q = 0; q < size; ++q) k += old_rows[r][q] * new_inverse[q][c];
      squares[r][c] = k * k;
    }
  if (!invert(squares, n, squares_inverse)) return false;
  const double largest = *std::max_element(old_variance.begin(), old_variance.end());
  w = {};
  for (std::size_t r = 0; r < size; ++r) {
    for (std::size_t c = 0; c < size; ++c) w[r] += squares_inverse[r][c] * old_variance[c];
    if (w[r] < -1e-9 * largest) return false;
    w[r] = std::max(0.0, w[r]);
  }
  return true;
}

}  // namespace

void CELL_TR(Cell& cell, Cell& su, double& v, double& sv, const Mat3& m, std::span<const Mat3> rotations) {
  const Mat3 unit = Mat3::identity();
  if (rotations.empty()) rotations = std::span<const Mat3>(&unit, 1);
  const UnitCell old_cell(cell);
  if (!old_cell.is_valid() || std::abs(DET(m)) < 1e-6) {
    CELL_TR(cell, su, v, sv, m);
    return;
  }
  const std::vector<Mat3> group = closed_group(rotations);
  const Mat3 gn = m * old_cell.metric() * m.transposed();
  const Mat3 g = symmetrised(old_cell.metric(), group);
  SixBySix basis{}, new_basis{}, d_old{}, d_new{};
  const int n = metric_freedom(group, basis);
  if (n == 0 || !parameter_slopes(g, d_old) || !parameter_slopes(m * g * m.transposed(), d_new)) {
    CELL_TR(cell, su, v, sv, m);
    return;
  }
  for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k)
    new_basis[k] = metric_numbers(m * metric_of(basis[k]) * m.transposed());
  const SixBySix j_old = slopes_along(d_old, basis, n), j_new = slopes_along(d_new, new_basis, n);
  const Independent in_old = independent_parameters(j_old, n), in_new = independent_parameters(j_new, n);

  // The old s.u. of the independent parameters, as variances in radians for the angles.
  const CellTies ties = cell_ties(rotations);
  Six old_variance{};
  for (std::size_t r = 0; r < static_cast<std::size_t>(in_old.count); ++r) {
    const int p = in_old.chosen[r];
    double largest = 0;
    for (int q = 0; q < 6; ++q)
      if (tie_root(ties, q).first == tie_root(ties, p).first)
        largest = std::max(largest, su[static_cast<std::size_t>(q)] * (q < 3 ? 1.0 : deg));
    old_variance[r] = largest * largest;
  }

  Cell new_cell{};
  for (std::size_t i = 0; i < 3; ++i) new_cell[i] = std::sqrt(el(gn, static_cast<int>(i) + 1, static_cast<int>(i) + 1));
  new_cell[3] = std::acos(std::clamp(el(gn, 2, 3) / (new_cell[1] * new_cell[2]), -1.0, 1.0)) / deg;
  new_cell[4] = std::acos(std::clamp(el(gn, 1, 3) / (new_cell[0] * new_cell[2]), -1.0, 1.0)) / deg;
  new_cell[5] = std::acos(std::clamp(el(gn, 1, 2) / (new_cell[0] * new_cell[1]), -1.0, 1.0)) / deg;
  const bool new_is_conventional =
      in_new.fixed > in_old.fixed ||
      (in_new.fixed == in_old.fixed && sum_of_absolute_cosines(new_cell) < sum_of_absolute_cosines(cell) - 1e-6);

  SixBySix covariance{};
  Six w{};
  const bool from_new = new_is_conventional && in_new.count == n && in_old.count == n &&
                        new_variances(chosen_rows(j_old, in_old), chosen_rows(j_new, in_new), old_variance, n, w) &&
                        metric_covariance(chosen_rows(j_new, in_new), w, n, covariance);
  if (!from_new && (in_old.count != n || !metric_covariance(chosen_rows(j_old, in_old), old_variance, n, covariance))) {
    CELL_TR(cell, su, v, sv, m);
    return;
  }

  for (std::size_t p = 0; p < 6; ++p) su[p] = spread(j_new[p], covariance, n) / (p < 3 ? 1.0 : deg);
  cell = new_cell;
  // dV/dG = V/2 G^-1 (the off-diagonal numbers stand twice in G), along the free directions.
  const double volume = std::sqrt(std::max(0.0, gn.determinant()));
  Six slope{};
  if (const std::optional<Mat3> gi = gn.inverse(); gi && volume > 0) {
    Six dv{};
    for (int q = 0; q < 6; ++q)
      dv[static_cast<std::size_t>(q)] = volume * el(*gi, row_of[q], column_of[q]) * (q < 3 ? 0.5 : 1.0);
    for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k)
      for (std::size_t q = 0; q < 6; ++q) slope[k] += dv[q] * new_basis[k][q];
  }
  sv = spread(slope, covariance, n);
  v = std::copysign(volume, DET(m));
}

}  // namespace xtalmath
