#include "frameview/geometry.hpp"

#include <cmath>

namespace frameview {

std::array<float, 6> reciprocal_cell(const std::array<float, 6>& c) {
  const float pi = 3.1415927f, d = pi / 180.0f;
  const float ca = std::cos(c[3] * d), cb = std::cos(c[4] * d), cg = std::cos(c[5] * d);
  const float sa = std::sin(c[3] * d), sb = std::sin(c[4] * d), sg = std::sin(c[5] * d);
  const float v = c[0] * c[1] * c[2] * std::sqrt(1 + 2 * ca * cb * cg - ca * ca - cb * cb - cg * cg);
  return {c[1] * c[2] * sa / v,       c[0] * c[2] * sb / v,       c[0] * c[1] * sg / v,
          (cb * cg - ca) / (sb * sg), (ca * cg - cb) / (sa * sg), (ca * cb - cg) / (sa * sb)};
}

float sin_theta_over_lambda(int h, int k, int l, const std::array<float, 6>& r) {
  const float fh = static_cast<float>(h), fk = static_cast<float>(k), fl = static_cast<float>(l);
  const float q = fh * fh * r[0] * r[0] + fk * fk * r[1] * r[1] + fl * fl * r[2] * r[2] +
                  2 * fk * fl * r[1] * r[2] * r[3] + 2 * fh * fl * r[0] * r[2] * r[4] +
                  2 * fh * fk * r[0] * r[1] * r[5];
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
  const float len = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
  return std::asin(std::min(1.0f, len / 2)) / kDegToRad;
}

float reflection_theta(const BeamGeometry& b, int h, int k, int l) {
  const float s = sin_theta_over_lambda(h, k, l, b.reciprocal) * b.wavelength;
  return std::asin(std::clamp(s, -1.0f, 1.0f)) / kDegToRad;
}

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
