#include "ccdpanel/cell_math.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ccdpanel {

namespace {
constexpr double deg = std::numbers::pi / 180.0;

Mat3 b_matrix(const ReciprocalCell& r, double cos_alpha, double c) {
  const double sin_beta = std::sqrt(std::abs(1 - r.cos_beta * r.cos_beta));
  const double sin_gamma = std::sqrt(std::abs(1 - r.cos_gamma * r.cos_gamma));
  Mat3 b{};
  at(b, 1, 1) = r.a;
  at(b, 1, 2) = r.b * r.cos_gamma;
  at(b, 1, 3) = r.c * r.cos_beta;
  at(b, 2, 2) = r.b * sin_gamma;
  at(b, 2, 3) = -r.c * sin_beta * cos_alpha;
  at(b, 3, 3) = c > 0 ? 1.0 / c : 0.0;
  return b;
}
}  // namespace

Mat3 multiply(const Mat3& a, const Mat3& b) {
  Mat3 c{};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      double sum = 0;
      for (int k = 1; k <= 3; ++k) sum += at(a, i, k) * at(b, k, j);
      at(c, i, j) = sum;
    }
  return c;
}

Mat3 transpose(const Mat3& a) {
  Mat3 t{};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) at(t, i, j) = at(a, j, i);
  return t;
}

double determinant(const Mat3& a) {
  return at(a, 1, 1) * (at(a, 2, 2) * at(a, 3, 3) - at(a, 2, 3) * at(a, 3, 2)) -
         at(a, 1, 2) * (at(a, 2, 1) * at(a, 3, 3) - at(a, 2, 3) * at(a, 3, 1)) +
         at(a, 1, 3) * (at(a, 2, 1) * at(a, 3, 2) - at(a, 2, 2) * at(a, 3, 1));
}

std::optional<Mat3> inverse(const Mat3& a) {
  const double det = determinant(a);
  if (det == 0) return std::nullopt;
  Mat3 inv{};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      // Cofactor of (j, i), from the cyclic neighbours of j and i.
      const int r1 = j % 3 + 1, r2 = (j + 1) % 3 + 1, c1 = i % 3 + 1, c2 = (i + 1) % 3 + 1;
      at(inv, i, j) = (at(a, r1, c1) * at(a, r2, c2) - at(a, r1, c2) * at(a, r2, c1)) / det;
    }
  return inv;
}

Reciprocal reciprocal_of(const Cell& cell) {
  const double ca = std::cos(cell.alpha * deg), cb = std::cos(cell.beta * deg), cg = std::cos(cell.gamma * deg);
  const double sa = std::sin(cell.alpha * deg), sb = std::sin(cell.beta * deg), sg = std::sin(cell.gamma * deg);
  const double d = std::abs(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
  const double v = cell.a * cell.b * cell.c * std::sqrt(d);
  Reciprocal r;
  if (v <= 0) return r;
  r.cell.a = sa * cell.b * cell.c / v;
  r.cell.b = sb * cell.a * cell.c / v;
  r.cell.c = sg * cell.a * cell.b / v;
  r.cell.cos_alpha = (cb * cg - ca) / (sb * sg);
  r.cell.cos_beta = (ca * cg - cb) / (sa * sg);
  r.cell.cos_gamma = (ca * cb - cg) / (sa * sb);
  r.b = b_matrix(r.cell, ca, cell.c);
  return r;
}

Orientation cell_from_ub(const Mat3& ub) {
  const Mat3 g = multiply(transpose(ub), ub);
  Orientation o;
  ReciprocalCell& r = o.reciprocal.cell;
  r.a = std::sqrt(at(g, 1, 1));
  r.b = std::sqrt(at(g, 2, 2));
  r.c = std::sqrt(at(g, 3, 3));
  if (r.a <= 0 || r.b <= 0 || r.c <= 0) return o;
  r.cos_alpha = at(g, 2, 3) / (r.b * r.c);
  r.cos_beta = at(g, 1, 3) / (r.a * r.c);
  r.cos_gamma = at(g, 1, 2) / (r.a * r.b);
  const double sa = std::sqrt(std::abs(1 - r.cos_alpha * r.cos_alpha));
  const double sb = std::sqrt(std::abs(1 - r.cos_beta * r.cos_beta));
  const double sg = std::sqrt(std::abs(1 - r.cos_gamma * r.cos_gamma));
  const double vstar =
      r.a * r.b * r.c *
      std::sqrt(std::abs(1 - r.cos_alpha * r.cos_alpha - r.cos_beta * r.cos_beta - r.cos_gamma * r.cos_gamma +
                         2 * r.cos_alpha * r.cos_beta * r.cos_gamma));
  if (vstar <= 0) return o;
  Cell& c = o.cell;
  c.a = sa * r.b * r.c / vstar;
  c.b = sb * r.a * r.c / vstar;
  c.c = sg * r.a * r.b / vstar;
  const auto angle = [](double cosine) { return std::acos(std::clamp(cosine, -1.0, 1.0)) / deg; };
  const double cos_alpha = (r.cos_beta * r.cos_gamma - r.cos_alpha) / (sb * sg);
  c.alpha = angle(cos_alpha);
  c.beta = angle((r.cos_alpha * r.cos_gamma - r.cos_beta) / (sa * sg));
  c.gamma = angle((r.cos_alpha * r.cos_beta - r.cos_gamma) / (sa * sb));
  o.reciprocal.b = b_matrix(r, std::clamp(cos_alpha, -1.0, 1.0), c.c);
  return o;
}

double cell_volume(const Cell& cell) {
  const double ca = std::cos(cell.alpha * deg), cb = std::cos(cell.beta * deg), cg = std::cos(cell.gamma * deg);
  return cell.a * cell.b * cell.c * std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
}

void update_reciprocal(CcdPanelSettings& s) {
  const Reciprocal r = reciprocal_of(s.cell);
  s.reciprocal = r.cell;
  s.b = r.b;
}

}  // namespace ccdpanel
