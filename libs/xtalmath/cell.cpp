// xtalmath cell geometry: metric tensors, reciprocal cells, volumes, orthogonalisation and ADPs.
#include "xtalmath/cell.hpp"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

#include "xtalmath/matrix.hpp"

namespace xtalmath {

namespace {

constexpr double deg = std::numbers::pi / 180.0;

// Square root of a quantity that is non-negative in theory; rounding in a degenerate cell
// can leave a tiny negative residue.
double root(double x) { return x > 0.0 ? std::sqrt(x) : 0.0; }

// Quotient that stands for an undefined value by 0 rather than by inf or NaN.
double ratio(double num, double den) { return den != 0.0 ? num / den : 0.0; }

// 1 - cos^2 alpha - cos^2 beta - cos^2 gamma + 2 cos alpha cos beta cos gamma, the square of
// V / abc.
double volume_factor(double ca, double cb, double cg) {
  return 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg;
}

}  // namespace

void GETORTHMATRIX(const Cell& cell, Mat3& m) {
  const double a = cell[0], b = cell[1], c = cell[2];
  const double ca = std::cos(cell[3] * deg);
  const double cb = std::cos(cell[4] * deg);
  const double cg = std::cos(cell[5] * deg);
  const double sb = root(1.0 - cb * cb);
  const double sg = root(1.0 - cg * cg);
  const double t = ratio(ca - cb * cg, sg);
  m = {a,      0.0,    0.0,  // column 1
       b * cg, b * sg, 0.0,  // column 2
       c * cb, c * t,  c * root(sb * sb - t * t)};
}

void GETRCELL(const Cell& cell, Cell& rcell) {
  const double a = cell[0], b = cell[1], c = cell[2];
  const double al = cell[3] * deg, be = cell[4] * deg, ga = cell[5] * deg;
  const double ca = std::cos(al), cb = std::cos(be), cg = std::cos(ga);
  const double sa = std::sin(al), sb = std::sin(be), sg = std::sin(ga);
  const double v = a * b * c * root(volume_factor(ca, cb, cg));
  rcell = {ratio(b * c * sa, v),        ratio(a * c * sb, v),        ratio(a * b * sg, v),
           ratio(cb * cg - ca, sb * sg), ratio(ca * cg - cb, sa * sg), ratio(ca * cb - cg, sa * sb)};
}

void LIB1_AG(const Cell& cell, Mat3& g) {
  const double a = cell[0], b = cell[1], c = cell[2];
  const double ab = a * b * cell[5], ac = a * c * cell[4], bc = b * c * cell[3];
  g = {a * a, ab, ac,  //
       ab, b * b, bc,  //
       ac, bc, c * c};
}

void LIB1_GA(const Mat3& g, Cell& cell) {
  const double a = root(el(g, 1, 1)), b = root(el(g, 2, 2)), c = root(el(g, 3, 3));
  cell = {a, b, c, ratio(el(g, 2, 3), b * c), ratio(el(g, 1, 3), a * c), ratio(el(g, 1, 2), a * b)};
}

void LIB1_VU(const Cell& cell, double& v, double& vi) {
  v = cell[0] * cell[1] * cell[2] * root(volume_factor(cell[3], cell[4], cell[5]));
  vi = ratio(1.0, v);
}

void LIB1_AB(const Cell& cell, Cell& rcell, Mat3& g, Mat3& gs, double& v, double& vi) {
  double det = 0.0;
  LIB1_AG(cell, g);
  LIB1_SMI3(g, gs, det);
  LIB1_GA(gs, rcell);
  LIB1_VU(cell, v, vi);
}

void AB(const Cell& cell, Cell& rcell, Mat3& gs) {
  Mat3 g{};
  double det = 0.0;
  LIB1_AG(cell, g);
  LIB1_SMI3(g, gs, det);
  LIB1_GA(gs, rcell);
}

void LIB1_OM(const Cell& cell, const Cell& rcell, Mat3& o, Mat3& oi) {
  const double a = cell[0], b = cell[1], c = cell[2];
  const double ca = cell[3], cb = cell[4], cgs = rcell[5];
  const double sb = std::sqrt(std::abs(1.0 - cb * cb));
  const double sgs = std::sqrt(std::abs(1.0 - cgs * cgs));
  const double sa = std::sqrt(std::abs(1.0 - ca * ca));
  o = {a * sb * sgs, -a * sb * cgs, a * cb,  // column 1
       0.0, b * sa, b * ca,                  // column 2
       0.0, 0.0, c};                         // column 3
  oi = {};
  if (el(o, 1, 1) == 0.0 || el(o, 2, 2) == 0.0 || el(o, 3, 3) == 0.0) return;
  el(oi, 1, 1) = 1.0 / el(o, 1, 1);
  el(oi, 2, 2) = 1.0 / el(o, 2, 2);
  el(oi, 3, 3) = 1.0 / el(o, 3, 3);
  el(oi, 2, 1) = -el(oi, 2, 2) * el(oi, 1, 1) * el(o, 2, 1);
  el(oi, 3, 2) = -el(oi, 2, 2) * el(oi, 3, 3) * el(o, 3, 2);
  el(oi, 3, 1) = -el(oi, 3, 3) * (el(oi, 1, 1) * el(o, 3, 1) + el(oi, 2, 1) * el(o, 3, 2));
}

void UIJ_ORTH(std::array<double, 6>& u, const Vec3& rc, const Mat3& m) {
  Mat3 us = {u[0], u[5], u[4],  //
             u[5], u[1], u[3],  //
             u[4], u[3], u[2]};
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 3; ++i) el(us, i, j) *= rc[i - 1] * rc[j - 1];
  Mat3 mt{}, mu{}, cart{};
  LIB1_MT(m, mt);
  LIB1_MM(m, us, mu);
  LIB1_MM(mu, mt, cart);
  u = {el(cart, 1, 1), el(cart, 2, 2), el(cart, 3, 3), el(cart, 1, 2), el(cart, 1, 3), el(cart, 2, 3)};
}

void LIB1_FRAC(double& x) {
  // x - floor(x) rounds as stepping by whole units does, for every finite x, without a loop as
  // long as |x| (endless once x + 1 == x). A tiny negative x gives 1 after rounding, hence the
  // second step.
  if (!std::isfinite(x)) return;
  x -= std::floor(x);
  if (x >= 1.0) x -= 1.0;
}

void LIB1_RING(std::span<double> xyz, int n, double d) {
  if (n < 1) return;
  const auto need = static_cast<std::size_t>(3) * static_cast<std::size_t>(n);
  if (xyz.size() < need)
    throw std::invalid_argument("LIB1_RING: xyz holds " + std::to_string(xyz.size()) + " values, " +
                                std::to_string(need) + " needed");
  const double step = 2.0 * std::numbers::pi / n;
  // One atom is no ring: sin(pi) is a rounding residue and would throw it 1e16 d away.
  const double r = n == 1 ? 0.0 : d / (2.0 * std::sin(0.5 * step));
  for (int k = 0; k < n; ++k) {
    xyz[3 * k] = r * std::cos(k * step);
    xyz[3 * k + 1] = r * std::sin(k * step);
    xyz[3 * k + 2] = 0.0;
  }
}

double SIND(double angle) { return std::sin(angle * deg); }

double COSD(double angle) { return std::cos(angle * deg); }

}  // namespace xtalmath
