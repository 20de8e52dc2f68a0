// xtalmath cell geometry: metric tensors, reciprocal cells, volumes, orthogonalisation and ADPs.
#include "xtalmath/cell.hpp"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

#include "xtalmath/matrix.hpp"
#include "xtalmath/unit_cell.hpp"

namespace xtalmath {

namespace {

constexpr double deg = std::numbers::pi / 180.0;

// The cell of a cosine-form array.
UnitCell from_cosine_form(const Cell& cell) {
  return UnitCell::from_cosines(cell[0], cell[1], cell[2], cell[3], cell[4], cell[5]);
}

// The reciprocal cell in cosine form.
Cell reciprocal_cosine_form(const UnitCell& u) {
  const Vec3& r = u.reciprocal_lengths();
  const Vec3& c = u.reciprocal_cosines();
  return {r[0], r[1], r[2], c[0], c[1], c[2]};
}

}  // namespace

void GETORTHMATRIX(const Cell& cell, Mat3& m) { m = UnitCell(cell).orthogonalisation(Axes::a_along_x); }

void GETRCELL(const Cell& cell, Cell& rcell) { rcell = reciprocal_cosine_form(UnitCell(cell)); }

void LIB1_AG(const Cell& cell, Mat3& g) { g = from_cosine_form(cell).metric(); }

void LIB1_GA(const Mat3& g, Cell& cell) {
  const UnitCell u = UnitCell::from_metric(g);
  cell = {u.a(), u.b(), u.c(), u.cosines()[0], u.cosines()[1], u.cosines()[2]};
}

void LIB1_VU(const Cell& cell, double& v, double& vi) {
  const UnitCell u = from_cosine_form(cell);
  v = u.volume();
  vi = u.inverse_volume();
}

void LIB1_AB(const Cell& cell, Cell& rcell, Mat3& g, Mat3& gs, double& v, double& vi) {
  const UnitCell u = from_cosine_form(cell);
  rcell = reciprocal_cosine_form(u);
  g = u.metric();
  gs = u.reciprocal_metric();
  v = u.volume();
  vi = u.inverse_volume();
}

void AB(const Cell& cell, Cell& rcell, Mat3& gs) {
  const UnitCell u = from_cosine_form(cell);
  rcell = reciprocal_cosine_form(u);
  gs = u.reciprocal_metric();
}

void LIB1_OM(const Cell& cell, const Cell& /*rcell*/, Mat3& o, Mat3& oi) {
  const UnitCell u = from_cosine_form(cell);
  o = u.orthogonalisation(Axes::c_along_z);
  oi = u.fractionalisation(Axes::c_along_z);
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
