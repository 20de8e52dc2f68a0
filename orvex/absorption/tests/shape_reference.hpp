// Transmissions of a cylinder integrated directly, the reference of the absorption tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace absorption_test {

// Gauss-Legendre on -1..1, for the reference integrals of this test.
inline void gauss(int n, std::vector<double>& x, std::vector<double>& w) {
  x.resize(n);
  w.resize(n);
  for (int i = 0; i < n; ++i) {
    double z = std::cos(std::numbers::pi * (i + 0.75) / (n + 0.5)), dp = 1;
    for (int it = 0; it < 100; ++it) {
      double p0 = 1, p1 = z;
      for (int j = 2; j <= n; ++j) {
        const double p2 = ((2.0 * j - 1) * z * p1 - (j - 1.0) * p0) / j;
        p0 = p1;
        p1 = p2;
      }
      dp = n * (z * p1 - p0) / (z * z - 1);
      z -= p1 / dp;
    }
    x[i] = z;
    w[i] = 2 / ((1 - z * z) * dp * dp);
  }
}

// Path from p (inside the unit circle) along d to the circle.
inline double chord(double px, double py, double dx, double dy) {
  const double b = px * dx + py * dy;
  return -b + std::sqrt(std::max(0.0, b * b - (px * px + py * py - 1)));
}

// Transmission of a cylinder of radius 1 and absorption mu (= mu R) with both beams perpendicular to its
// axis, integrated over the cross-section in polar coordinates: r by Gauss-Legendre, the angle by the
// trapezoid rule (periodic, so it converges fast).
inline double cylinder_transmission(double muR, double theta_deg, int radii = 96, int angles = 720) {
  std::vector<double> x, w;
  gauss(radii, x, w);
  const double two_theta = 2 * theta_deg * std::numbers::pi / 180;
  const double ix = 1, iy = 0, ox = std::cos(two_theta), oy = std::sin(two_theta);
  double sum = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double r = 0.5 * (x[i] + 1);
    double ring = 0;
    for (int a = 0; a < angles; ++a) {
      const double phi = 2 * std::numbers::pi * a / angles;
      const double px = r * std::cos(phi), py = r * std::sin(phi);
      ring += std::exp(-muR * (chord(px, py, -ix, -iy) + chord(px, py, ox, oy)));
    }
    sum += 0.5 * w[i] * r * ring * (2 * std::numbers::pi / angles);
  }
  return sum / std::numbers::pi;
}

}  // namespace absorption_test
