// xtalmath unit cell: the six parameters of a cell and everything that follows from them.
#include "xtalmath/unit_cell.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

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
double volume_factor(double ca, double cb, double cg) { return 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg; }

// (V / abc)^2 below this is a flat cell: axes in one plane to within rounding leave about 1e-15.
constexpr double flat = 1e-12;

const char* fault_of(const std::array<double, 6>& p, double factor) {
  if (!(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])))
    return "a cell edge that is no finite number";
  if (!(p[0] > 0.0 && p[1] > 0.0 && p[2] > 0.0)) return "a cell edge of 0 or less";
  for (int k = 3; k < 6; ++k)
    if (!(p[k] > 0.0 && p[k] < 180.0)) return "a cell angle outside 0 to 180 degrees";
  if (!(factor >= flat)) return "cell angles that close no cell";
  return nullptr;
}

// Inverse of a lower triangle; 0 when a diagonal element is 0.
Mat3 lower_inverse(const Mat3& o) {
  Mat3 oi{};
  if (el(o, 1, 1) == 0.0 || el(o, 2, 2) == 0.0 || el(o, 3, 3) == 0.0) return oi;
  el(oi, 1, 1) = 1.0 / el(o, 1, 1);
  el(oi, 2, 2) = 1.0 / el(o, 2, 2);
  el(oi, 3, 3) = 1.0 / el(o, 3, 3);
  el(oi, 2, 1) = -el(oi, 2, 2) * el(oi, 1, 1) * el(o, 2, 1);
  el(oi, 3, 2) = -el(oi, 2, 2) * el(oi, 3, 3) * el(o, 3, 2);
  el(oi, 3, 1) = -el(oi, 3, 3) * (el(oi, 1, 1) * el(o, 3, 1) + el(oi, 2, 1) * el(o, 3, 2));
  return oi;
}

Mat3 transposed(const Mat3& m) { return {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]}; }

}  // namespace

UnitCell::UnitCell(double a, double b, double c, double alpha, double beta, double gamma)
    : UnitCell({a, b, c, alpha, beta, gamma},
               Trig{{std::cos(alpha * deg), std::cos(beta * deg), std::cos(gamma * deg)},
                    {std::sin(alpha * deg), std::sin(beta * deg), std::sin(gamma * deg)}}) {}

UnitCell::UnitCell(const std::array<double, 6>& parameters, const Trig& trig)
    : p_(parameters), cos_(trig.cos), sin_(trig.sin) {
  derive();
}

UnitCell UnitCell::from_cosines(double a, double b, double c, double cos_alpha, double cos_beta, double cos_gamma) {
  const Vec3 cosines = {cos_alpha, cos_beta, cos_gamma};
  std::array<double, 6> p = {a, b, c, 0, 0, 0};
  Trig trig{cosines, {}};
  for (int k = 0; k < 3; ++k) {
    p[3 + k] = std::acos(std::clamp(cosines[k], -1.0, 1.0)) * 180.0 / std::numbers::pi;
    trig.sin[k] = root(1.0 - cosines[k] * cosines[k]);
  }
  return UnitCell(p, trig);
}

UnitCell UnitCell::from_metric(const Mat3& g) {
  const double a = root(el(g, 1, 1)), b = root(el(g, 2, 2)), c = root(el(g, 3, 3));
  return from_cosines(a, b, c, ratio(el(g, 2, 3), b * c), ratio(el(g, 1, 3), a * c), ratio(el(g, 1, 2), a * b));
}

void UnitCell::derive() {
  const double a = p_[0], b = p_[1], c = p_[2];
  const double ca = cos_[0], cb = cos_[1], cg = cos_[2];
  const double sa = sin_[0], sb = sin_[1], sg = sin_[2];
  const double factor = volume_factor(ca, cb, cg);
  fault_ = fault_of(p_, factor);

  // An invalid cell spans no volume and so has no reciprocal lattice: V, a*, b*, c* and all
  // that follows from them stay 0, however close to a number its formula would come.
  volume_ = fault_ ? 0.0 : a * b * c * root(factor);
  inverse_volume_ = ratio(1.0, volume_);
  const double ab = a * b * cg, ac = a * c * cb, bc = b * c * ca;
  g_ = {a * a, ab,    ac,  //
        ab,    b * b, bc,  //
        ac,    bc,    c * c};

  // Reciprocal cell: a* = b c sin(alpha) / V ..., cos(alpha*) = (cos beta cos gamma - cos alpha)
  // / (sin beta sin gamma) ..., and G* from them.
  rlen_ = {ratio(b * c * sa, volume_), ratio(a * c * sb, volume_), ratio(a * b * sg, volume_)};
  rcos_ = {ratio(cb * cg - ca, sb * sg), ratio(ca * cg - cb, sa * sg), ratio(ca * cb - cg, sa * sb)};
  const double as = rlen_[0], bs = rlen_[1], cs = rlen_[2];
  const double gs12 = as * bs * rcos_[2], gs13 = as * cs * rcos_[1], gs23 = bs * cs * rcos_[0];
  gs_ = {as * as, gs12,    gs13,  //
         gs12,    bs * bs, gs23,  //
         gs13,    gs23,    cs * cs};
  t_ = {as * as, bs * bs, cs * cs, 2.0 * gs23, 2.0 * gs13, 2.0 * gs12};

  // a along x: the columns are a, b and c in the Cartesian frame.
  const double t = ratio(ca - cb * cg, sg);
  orth_[0] = {a,      0.0,    0.0,  //
              b * cg, b * sg, 0.0,  //
              c * cb, c * t,  c * root(sb * sb - t * t)};
  frac_[0] = transposed(lower_inverse(transposed(orth_[0])));

  // c along z. Its inverse is written out as the solution program has always formed it, since
  // that program's printed results follow its single-precision rounding of these terms.
  const double cgs = rcos_[2];
  const double sgs = std::sqrt(std::abs(1.0 - cgs * cgs));
  Mat3& o = orth_[1];
  o = {a * sb * sgs, -a * sb * cgs, a * cb,  // column 1
       0.0,          b * sa,        b * ca,  // column 2
       0.0,          0.0,           c};      // column 3
  Mat3& oi = frac_[1];
  oi = {};
  if (el(o, 1, 1) != 0.0 && el(o, 2, 2) != 0.0 && el(o, 3, 3) != 0.0) {
    el(oi, 1, 1) = 1.0 / (a * sb * sgs);
    el(oi, 2, 2) = 1.0 / (b * sa);
    el(oi, 2, 1) = el(oi, 2, 2) * cgs / sgs;
    el(oi, 3, 3) = 1.0 / c;
    el(oi, 3, 2) = -el(oi, 3, 3) * ca / sa;
    el(oi, 3, 1) = (-cb * sa - ca * sb * cgs) / (c * sa * sb * sgs);
  }
}

Vec3 UnitCell::reciprocal_angles() const noexcept {
  Vec3 angles{};
  for (int k = 0; k < 3; ++k) angles[k] = std::acos(std::clamp(rcos_[k], -1.0, 1.0)) / deg;
  return angles;
}

UnitCell cell_from_ub(const Mat3& ub) {
  Mat3 gs{};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      el(gs, i, j) = el(ub, 1, i) * el(ub, 1, j) + el(ub, 2, i) * el(ub, 2, j) + el(ub, 3, i) * el(ub, 3, j);
  const UnitCell reciprocal = UnitCell::from_metric(gs);
  const Vec3& l = reciprocal.reciprocal_lengths();
  const Vec3& c = reciprocal.reciprocal_cosines();
  return UnitCell::from_cosines(l[0], l[1], l[2], c[0], c[1], c[2]);
}

}  // namespace xtalmath
