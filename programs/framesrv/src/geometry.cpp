/*
 * Single-precision 3x3 matrix and unit cell arithmetic for the diffraction geometry. Cells are
 * turned into reciprocal quantities and an upper triangular B matrix, and a UB matrix is turned
 * back into a cell. On top of these, goniostat chains the axis rotations,
 * rotation_into_diffraction finds the turn that makes a reflection diffract and adds it to the
 * setting, and beam_cosines expects such a setting. Element access through el is 1-based, while
 * vectors are indexed from 0.
 */
#include "framesrv/geometry.hpp"

#include <algorithm>
#include <cmath>

namespace framesrv {
namespace {

// A quarter of pi over 45 is pi over 180.
constexpr float deg_to_rad = 0.7853982F / 45.0F;
constexpr float rad_to_deg = 57.29578F;

// Rounding can carry a cosine just past 1, for which the arc functions return NaN.
float clamp1(float v) { return std::clamp(v, -1.0F, 1.0F); }

}  // namespace

std::array<float, 6> single_precision(const UnitCell& cell) {
  std::array<float, 6> p{};
  for (std::size_t i = 0; i < 6; ++i) p[i] = static_cast<float>(cell.parameters()[i]);
  return p;
}

UnitCell cell_of(const std::array<float, 6>& p) { return UnitCell(p[0], p[1], p[2], p[3], p[4], p[5]); }

Mat3f identity() { return {1, 0, 0, 0, 1, 0, 0, 0, 1}; }
Mat3f zero_matrix() { return Mat3f{}; }

Mat3f multiply(const Mat3f& a, const Mat3f& b) {
  Mat3f c{};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      float s = 0;
      for (int m = 1; m <= 3; ++m) s += el(a, i, m) * el(b, m, j);
      el(c, i, j) = s;
    }
  return c;
}

Mat3f transposed(const Mat3f& a) {
  Mat3f t{};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) el(t, i, j) = el(a, j, i);
  return t;
}

Vec3f times(const Mat3f& m, const Vec3f& v) {
  Vec3f r{};
  for (int i = 1; i <= 3; ++i) r[i - 1] = el(m, i, 1) * v[0] + el(m, i, 2) * v[1] + el(m, i, 3) * v[2];
  return r;
}

// The row vector times the matrix, which equals the transposed matrix applied to the vector by
// times.
Vec3f times_left(const Vec3f& v, const Mat3f& m) {
  Vec3f r{};
  for (int i = 1; i <= 3; ++i) r[i - 1] = el(m, 1, i) * v[0] + el(m, 2, i) * v[1] + el(m, 3, i) * v[2];
  return r;
}

// Derives the reciprocal cell and its metric tensor from the direct cell. Each reciprocal length
// is a face area over the volume: a right-angled cell of 10, 20, 40 has volume 8000, so a* is 800
// / 8000 = 0.1. The angles must form a real cell, or the root for the volume fails.
Metric metric(const UnitCell& cell) {
  constexpr float to_rad = 3.1415927F / 180.0F;
  const auto [a, b, c, alpha, beta, gamma] = single_precision(cell);
  const float ca = std::cos(alpha * to_rad), cb = std::cos(beta * to_rad), cg = std::cos(gamma * to_rad);
  const float sa = std::sin(alpha * to_rad), sb = std::sin(beta * to_rad), sg = std::sin(gamma * to_rad);
  Metric m;
  m.volume = a * b * c * std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
  const float as = b * c * sa / m.volume, bs = a * c * sb / m.volume, cs = a * b * sg / m.volume;
  const float cas = (cb * cg - ca) / (sb * sg), cbs = (ca * cg - cb) / (sa * sg), cgs = (ca * cb - cg) / (sa * sb);
  m.g_star = {as * as,       as * bs * cgs, as * cs * cbs,  // symmetric: columns as rows
              as * bs * cgs, bs * bs,       bs * cs * cas,  //
              as * cs * cbs, bs * cs * cas, cs * cs};
  m.reciprocal_lengths = {as, bs, cs};
  m.reciprocal_angles = {std::acos(cas) * 180.0F / 3.1415927F, std::acos(cbs) * 180.0F / 3.1415927F,
                         std::acos(cgs) * 180.0F / 3.1415927F};
  return m;
}

// In the product of UB transposed and UB the rotation U cancels, leaving the reciprocal metric
// tensor. Its diagonal holds the squared reciprocal lengths, its other elements the cosines, so
// the cell comes out whatever the crystal's orientation.
CellFromUb cell_from_ub(const Mat3f& ub) {
  const Mat3f g = multiply(transposed(ub), ub);
  const float as = std::sqrt(el(g, 1, 1)), bs = std::sqrt(el(g, 2, 2)), cs = std::sqrt(el(g, 3, 3));
  const float cas = el(g, 2, 3) / (bs * cs), cbs = el(g, 1, 3) / (as * cs), cgs = el(g, 1, 2) / (as * bs);
  const float sas = std::sqrt(1 - cas * cas), sbs = std::sqrt(1 - cbs * cbs), sgs = std::sqrt(1 - cgs * cgs);
  const float vs = as * bs * cs * std::sqrt(1 - cas * cas - cbs * cbs - cgs * cgs + 2 * cas * cbs * cgs);
  CellFromUb r;
  const float a = bs * cs * sas / vs, b = as * cs * sbs / vs, c = as * bs * sgs / vs;
  // The relation between direct and reciprocal cosines has the same form in both directions, so
  // the reciprocal ones go in here and the direct ones come out.
  const float ca = clamp1((cbs * cgs - cas) / (sbs * sgs));
  const float cb = clamp1((cas * cgs - cbs) / (sas * sgs));
  const float cg = clamp1((cas * cbs - cgs) / (sas * sbs));
  r.cell = cell_of({a, b, c, std::acos(ca) * rad_to_deg, std::acos(cb) * rad_to_deg, std::acos(cg) * rad_to_deg});
  // B is upper triangular: a* lies along x and b* in the xy plane. The cosine in element 2,3 is
  // that of the direct alpha, and the last diagonal element is the inverse of the direct c.
  el(r.b, 1, 1) = as;
  el(r.b, 1, 2) = bs * cgs;
  el(r.b, 1, 3) = cs * cbs;
  el(r.b, 2, 2) = bs * sgs;
  el(r.b, 2, 3) = -cs * sbs * ca;
  el(r.b, 3, 3) = 1 / c;
  r.reciprocal = {as, bs, cs, cas, cbs, cgs};
  return r;
}

// Builds the same B layout as cell_from_ub, but from a known cell.
BFromCell b_from_cell(const UnitCell& cell) {
  constexpr float to_rad = 0.017453292F;
  const auto [a, b, c, alpha, beta, gamma] = single_precision(cell);
  const float ca = std::cos(alpha * to_rad), cb = std::cos(beta * to_rad), cg = std::cos(gamma * to_rad);
  const float sa = std::sin(alpha * to_rad), sb = std::sin(beta * to_rad), sg = std::sin(gamma * to_rad);
  const float v = a * b * c * std::sqrt(2 * ca * cb * cg - ca * ca - cb * cb - cg * cg + 1);
  const float as = b * c * sa / v, bs = a * c * sb / v, cs = a * b * sg / v;
  const float cas = (cb * cg - ca) / (sb * sg), cbs = (ca * cg - cb) / (sa * sg), cgs = (ca * cb - cg) / (sa * sb);
  BFromCell r;
  r.reciprocal = {as, bs, cs, cas, cbs, cgs};
  el(r.b, 1, 1) = as;
  el(r.b, 1, 2) = bs * cgs;
  el(r.b, 1, 3) = cs * cbs;
  // The absolute value keeps a difference that rounding made slightly negative from turning the
  // root into NaN.
  el(r.b, 2, 2) = bs * std::sqrt(std::abs(1 - cgs * cgs));
  el(r.b, 2, 3) = -cs * std::sqrt(std::abs(1 - cbs * cbs)) * ca;
  el(r.b, 3, 3) = 1 / c;
  return r;
}

Mat3f rotate_y(float degrees, const Mat3f& a) {
  const float c = std::cos(degrees * deg_to_rad), s = std::sin(degrees * deg_to_rad);
  return multiply(Mat3f{c, 0, s, 0, 1, 0, -s, 0, c}, a);
}

Mat3f rotate_z(float degrees, const Mat3f& a) {
  const float c = std::cos(degrees * deg_to_rad), s = std::sin(degrees * deg_to_rad);
  return multiply(Mat3f{c, -s, 0, s, c, 0, 0, 0, 1}, a);
}

// The innermost turn acts first: phi, then kappa about an axis tilted by alpha, then omega. The
// two alpha turns only tilt the kappa axis; at kappa 0 they cancel and leave a turn of omega + phi
// about z.
Mat3f goniostat(const Mat3f& m, float omega, float kappa, float phi, float alpha) {
  return rotate_z(omega, rotate_y(-alpha, rotate_z(kappa, rotate_y(alpha, rotate_z(phi, m)))));
}

// Returns the turn in degrees and adds it to omega for code 1, or to phi for any other code. A
// return of 0 from one of the early exits leaves the setting unchanged.
float rotation_into_diffraction(const Vec3f& h, const Mat3f& ub, int scan_axis_code, Setting& s, float alpha,
                                float lambda) {
  if (scan_axis_code == 1) {
    const Vec3f x = times(goniostat(ub, s.omega, s.kappa, s.phi, alpha), h);
    const float rho2 = x[0] * x[0] + x[1] * x[1];
    // A vector along the omega axis cannot be turned onto the sphere by omega.
    if (rho2 <= 0) return 0;
    const float rho = std::sqrt(std::abs(rho2));
    // With the beam along x and a sphere of radius 1 / lambda, a vector diffracts when its x
    // component equals lambda times its squared length over 2. That component is u.
    const float u = lambda * (x[0] * x[0] + x[1] * x[1] + x[2] * x[2]) / 2;
    const float t = u / rho;
    const float v = rho * std::sqrt(std::abs(1 - t * t));
    // Both roots of x0 cos + x1 sin = u. The larger cosine is the smaller turn: x = (0, 0.1, 0) at
    // lambda 1 gives u = 0.005, cosines of about 0.99875 and -0.99875, a sine of 0.05 and a turn
    // of about 2.87 degrees.
    const float c1 = (u * x[0] + v * x[1]) / rho2, c2 = (u * x[0] - v * x[1]) / rho2;
    const float c = std::max(c1, c2);
    // When x[1] is zero the other form divides by x[0], which cannot be zero too because rho2 is
    // positive.
    const float sine = std::abs(x[1]) > 0 ? (u - x[0] * c) / x[1] : (x[1] * c - v) / x[0];
    // The arc sine alone would fold a turn of more than 90 degrees back into the first quadrant; the
    // cosine is known, so the turn comes out whole.
    const float delta = std::atan2(clamp1(sine), c) * rad_to_deg;
    s.omega += delta;
    return delta;
  }
  const Vec3f y = times(ub, h);
  const Mat3f r = goniostat(identity(), s.omega, s.kappa, s.phi, alpha);
  // Only the component along the beam matters, so only the first row of the rotation is used. The
  // condition becomes cosine * p + sine * q + rr = 0.
  const float p = y[0] * el(r, 1, 1) + y[1] * el(r, 1, 2);
  const float q = y[1] * el(r, 1, 1) - y[0] * el(r, 1, 2);
  const float rr = y[2] * el(r, 1, 3) - lambda * (y[0] * y[0] + y[1] * y[1] + y[2] * y[2]) / 2;
  // The iteration divides by q.
  if (q == 0) return 0;
  float cosine = 1, sine = 0;
  for (int iteration = 1; iteration <= 51; ++iteration) {
    // Solves for the sine with the last cosine, then renews the cosine, starting from no turn at
    // all. The cosine is kept non-negative, so the arc sine below covers the turn.
    sine = -(cosine * p + rr) / q;
    cosine = std::sqrt(std::abs(1 - sine * sine));
    if (std::abs(sine) > 1 || std::abs(cosine) > 1) return 0;
    if (std::abs(cosine * p + sine * q + rr) <= 1e-6F) break;
  }
  const float delta = std::asin(clamp1(sine)) * rad_to_deg;
  s.phi += delta;
  return delta;
}

// The setting should already be the diffracting one: only then does sd have the length 1 / lambda,
// so that scaling by lambda makes e1 true cosines.
BeamCosines beam_cosines(const Vec3f& h, const Setting& s, float alpha, const Mat3f& ub, const Vec3f& rlen,
                         float lambda) {
  const Mat3f r = goniostat(ub, s.omega, s.kappa, s.phi, alpha);
  const Vec3f x = times(r, h);
  const Vec3f s0{1 / lambda, 0, 0};
  const Vec3f sd{x[0] - s0[0], x[1] - s0[1], x[2] - s0[2]};
  const Mat3f rt = transposed(r);
  // Row i of the transposed matrix is the i-th reciprocal axis at this setting, so these are dot
  // products with the axes. Dividing by the axis lengths in rlen turns them into cosines.
  const Vec3f a = times(rt, s0), b = times(rt, sd);
  BeamCosines c;
  for (int i = 0; i < 3; ++i) {
    c.e0[i] = lambda * a[i] / rlen[i];
    c.e1[i] = lambda * b[i] / rlen[i];
  }
  return c;
}

// The result lies above -180 and up to 180: 190 becomes -170, and -180 becomes 180.
float fold180(float degrees) {
  float a = std::fmod(degrees, 360.0F);
  if (a <= -180) a += 360;
  if (a > 180) a -= 360;
  return a;
}

// The quadratic form is the squared length of the reciprocal vector, and half that length is
// sin(theta) / lambda. For 2 0 0 with a* = 0.1 the sum is 0.04 and the result 0.1.
float sin_theta_over_lambda(int h, int k, int l, const Mat3f& g) {
  const float v[3] = {static_cast<float>(h), static_cast<float>(k), static_cast<float>(l)};
  float s = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) s += el(g, i + 1, j + 1) * v[i] * v[j];
  return 0.5F * std::sqrt(s);
}

// The same value from lengths and cosines; each cross term is doubled because it stands for two
// equal elements of the symmetric tensor.
float sin_theta_over_lambda(int h, int k, int l, const ReciprocalCell& r) {
  const float fh = static_cast<float>(h), fk = static_cast<float>(k), fl = static_cast<float>(l);
  const float as = r.a, bs = r.b, cs = r.c;
  const float s = fh * fh * as * as + fk * fk * bs * bs + fl * fl * cs * cs + 2 * fh * fk * as * bs * r.cos_gamma +
                  2 * fh * fl * as * cs * r.cos_beta + 2 * fk * fl * bs * cs * r.cos_alpha;
  return 0.5F * std::sqrt(std::abs(s));
}

// The indices multiply uh from the left, so its rows belong to h, k and l. Reflection 0 0 0 has no
// direction and would divide by a zero length.
SettingAngles setting_angles(int h, int k, int l, const Mat3f& uh, const Mat3f& g_star, float lambda) {
  Vec3f x = times_left({static_cast<float>(h), static_cast<float>(k), static_cast<float>(l)}, uh);
  const float d_star = 2 * sin_theta_over_lambda(h, k, l, g_star);
  for (float& v : x) v = clamp1(v / d_star);
  SettingAngles a;
  // Bragg's law: the sine of theta is lambda times d* over 2. The angles stay in radians until the
  // folds at the end.
  a.two_theta = 2 * std::asin(lambda * d_star / 2);
  a.omega = 0;
  constexpr float pi = 3.1415929F;
  float chi = std::asin(-x[2]);
  chi = std::fmod(chi, 2 * pi);
  if (chi < -pi) chi += 2 * pi;
  if (chi > pi) chi -= 2 * pi;
  if (chi < -pi / 2) chi = -chi - pi;
  if (chi > pi / 2) chi = pi - chi;
  a.chi = chi;
  // Dividing both sides by cos(chi) >= 0 leaves the arc tangent as it is; near chi = -90 the single-precision
  // cosine comes out as a tiny negative number that would turn phi by 180 degrees, and exactly along z it
  // would divide by zero.
  a.phi = std::atan2(x[0], x[1]);
  a.two_theta = fold180(a.two_theta * rad_to_deg);
  a.omega = fold180(a.omega * rad_to_deg);
  a.chi = fold180(a.chi * rad_to_deg);
  a.phi = fold180(a.phi * rad_to_deg);
  return a;
}

}  // namespace framesrv
