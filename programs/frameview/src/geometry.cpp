/*
 * Works out Bragg angles in degrees two ways: from a pixel's position and the detector's swing,
 * and from a reflection's indices and the reciprocal cell. reflection_theta reads b.reciprocal,
 * which must already hold the result of reciprocal_cell; pixel_theta uses the rotation and beam
 * that read_kcd sets.
 */
#include "frameview/geometry.hpp"

#include <cmath>

namespace frameview {

std::array<float, 6> single_precision(const xtalmath::UnitCell& cell) {
  std::array<float, 6> p{};
  for (std::size_t i = 0; i < 6; ++i) p[i] = static_cast<float>(cell.parameters()[i]);
  return p;
}

ReciprocalCell reciprocal_cell(const xtalmath::UnitCell& cell) {
  const float pi = 3.1415927f, d = pi / 180.0f;
  const auto [a, b, c, alpha, beta, gamma] = single_precision(cell);
  const float ca = std::cos(alpha * d), cb = std::cos(beta * d), cg = std::cos(gamma * d);
  const float sa = std::sin(alpha * d), sb = std::sin(beta * d), sg = std::sin(gamma * d);
  // The cell must enclose a volume, as the lengths below divide by it; a cubic cell of 10 gives
  // 100 / 1000 = 0.1.
  const float v = a * b * c * std::sqrt(1 + 2 * ca * cb * cg - ca * ca - cb * cb - cg * cg);
  return {b * c * sa / v,
          a * c * sb / v,
          a * b * sg / v,
          (cb * cg - ca) / (sb * sg),
          (ca * cg - cb) / (sa * sg),
          (ca * cb - cg) / (sa * sb)};
}

float sin_theta_over_lambda(int h, int k, int l, const ReciprocalCell& r) {
  const float fh = static_cast<float>(h), fk = static_cast<float>(k), fl = static_cast<float>(l);
  const float q = fh * fh * r.a * r.a + fk * fk * r.b * r.b + fl * fl * r.c * r.c +
                  2 * fk * fl * r.b * r.c * r.cos_alpha + 2 * fh * fl * r.a * r.c * r.cos_beta +
                  2 * fh * fk * r.a * r.b * r.cos_gamma;
  return 0.5f * std::sqrt(std::max(0.0f, q));
}

float pixel_theta(const BeamGeometry& b, int column, int row) {
  std::array<float, 3> t{-(b.distance * 0.9091f), static_cast<float>(column + 1) * 0.1f - b.beam_x_mm,
                         b.beam_y_mm - static_cast<float>(row + 1) * 0.1f};
  const float n = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
  if (n == 0) return 0;
  for (float& x : t) x /= n;
  const xtalmath::Mat3f& R = b.rotation;
  std::array<float, 3> s{};
  for (int i = 1; i <= 3; ++i)
    s[static_cast<std::size_t>(i - 1)] = xtalmath::el(R, i, 1) * t[0] + xtalmath::el(R, i, 2) * t[1] +
                                         xtalmath::el(R, i, 3) * t[2] + b.beam[static_cast<std::size_t>(i - 1)];
  // This length is 2 sin(theta): a ray scattered through 90 degrees gives 1.414, hence 45 degrees.
  // Rounding could push half of it above 1, outside asin's range.
  const float len = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
  return std::asin(std::min(1.0f, len / 2)) / kDegToRad;
}

float reflection_theta(const BeamGeometry& b, int h, int k, int l) {
  // The clamp below reports 90 degrees for a reflection this wavelength cannot reach.
  const float s = sin_theta_over_lambda(h, k, l, b.reciprocal) * b.wavelength;
  return std::asin(std::clamp(s, -1.0f, 1.0f)) / kDegToRad;
}

// The angle is in radians; axis 2 turns x towards z, and any axis but 1 or 2 turns x towards y.
void rotate(float angle, int axis, float& x, float& y, float& z) {
  const float c = std::cos(angle), s = std::sin(angle);
  auto turn = [&](float& u, float& w) {
    const float a = u * c - w * s, b = u * s + w * c;
    u = a;
    w = b;
  };
  if (axis == 1)
    turn(y, z);
  else if (axis == 2)
    turn(x, z);
  else
    turn(x, y);
}

}  // namespace frameview
