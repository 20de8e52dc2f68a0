/*
 * Derives reciprocal cells and B matrices for the panel, from a direct cell's lengths and angles
 * or from an orientation matrix UB. Both routes end in b_matrix, which fills an upper triangular
 * B. Input that gives no usable cell is not raised as an error: the result comes back with fields
 * left at their defaults. The product, transpose and inverse pass straight through to xtalmath.
 */
#include "ccdpanel/cell_math.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "xtalmath/matrix.hpp"

namespace ccdpanel {

namespace {
constexpr double deg = std::numbers::pi / 180.0;

// Mixes two cells on purpose: r holds reciprocal values, while cos_alpha and c belong to the
// direct cell.
Mat3 b_matrix(const ReciprocalCell& r, double cos_alpha, double c) {
  const double sin_beta = std::sqrt(std::abs(1 - r.cos_beta * r.cos_beta));
  const double sin_gamma = std::sqrt(std::abs(1 - r.cos_gamma * r.cos_gamma));
  Mat3 b{};
  el(b, 1, 1) = r.a;
  el(b, 1, 2) = r.b * r.cos_gamma;
  el(b, 1, 3) = r.c * r.cos_beta;
  el(b, 2, 2) = r.b * sin_gamma;
  el(b, 2, 3) = -r.c * sin_beta * cos_alpha;
  el(b, 3, 3) = c > 0 ? 1.0 / c : 0.0;
  return b;
}
}  // namespace

Mat3 multiply(const Mat3& a, const Mat3& b) {
  Mat3 c{};
  xtalmath::LIB1_MM(a, b, c);
  return c;
}

Mat3 transpose(const Mat3& a) {
  Mat3 t{};
  xtalmath::LIB1_MT(a, t);
  return t;
}

std::optional<Mat3> inverse(const Mat3& a) {
  Mat3 inv{};
  double det = 0;
  xtalmath::LIB1_SMI3(a, inv, det);
  // Only a determinant of exactly zero counts as singular; a nearly singular matrix still gets an
  // inverse.
  if (det == 0) return std::nullopt;
  return inv;
}

Reciprocal reciprocal_of(const xtalmath::UnitCell& cell) {
  // Worked out here rather than taken from the cell: angles that close no cell still give numbers.
  const double a = cell.a(), b = cell.b(), c = cell.c();
  const double ca = std::cos(cell.alpha() * deg), cb = std::cos(cell.beta() * deg), cg = std::cos(cell.gamma() * deg);
  const double sa = std::sin(cell.alpha() * deg), sb = std::sin(cell.beta() * deg), sg = std::sin(cell.gamma() * deg);
  // This is the squared volume of a cell with unit edges, 1 when all angles are 90 degrees. For
  // edges 10, 20, 30 that gives v = 6000 and a reciprocal a of 600 / 6000 = 0.1. The absolute
  // value keeps the root real for angles that close no cell.
  const double d = std::abs(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
  const double v = a * b * c * std::sqrt(d);
  Reciprocal r;
  if (v <= 0) return r;
  r.cell.a = sa * b * c / v;
  r.cell.b = sb * a * c / v;
  r.cell.c = sg * a * b / v;
  r.cell.cos_alpha = (cb * cg - ca) / (sb * sg);
  r.cell.cos_beta = (ca * cg - cb) / (sa * sg);
  r.cell.cos_gamma = (ca * cb - cg) / (sa * sb);
  r.b = b_matrix(r.cell, ca, c);
  return r;
}

Orientation cell_from_ub(const Mat3& ub) {
  Orientation o;
  // UB^T UB is the reciprocal metric: its cell is the reciprocal cell.
  const xtalmath::UnitCell reciprocal = xtalmath::UnitCell::from_metric(multiply(transpose(ub), ub));
  ReciprocalCell& r = o.reciprocal.cell;
  r.a = reciprocal.a();
  r.b = reciprocal.b();
  r.c = reciprocal.c();
  if (r.a <= 0 || r.b <= 0 || r.c <= 0) return o;
  r.cos_alpha = reciprocal.cosines()[0];
  r.cos_beta = reciprocal.cosines()[1];
  r.cos_gamma = reciprocal.cosines()[2];
  const xtalmath::UnitCell direct = xtalmath::cell_from_ub(ub);
  if (!direct.is_valid()) return o;
  // Made again from its angles, as a cell typed into the record is.
  o.cell = xtalmath::UnitCell(direct.parameters());
  o.reciprocal.b = b_matrix(r, std::clamp(direct.cosines()[0], -1.0, 1.0), o.cell.c());
  return o;
}

void update_reciprocal(CcdPanelSettings& s) {
  const Reciprocal r = reciprocal_of(s.cell);
  s.reciprocal = r.cell;
  s.b = r.b;
}

}  // namespace ccdpanel
