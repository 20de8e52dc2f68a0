#include "wkob92/cluster_axes.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace wkob92 {

namespace {

using xtalmath::el;

// Row i (from 0) of a matrix.
Vec3 row(const Mat3& m, std::size_t i) { return {m[i], m[i + 3], m[i + 6]}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 times(const Mat3& m, const Vec3& v) { return {dot(row(m, 0), v), dot(row(m, 1), v), dot(row(m, 2), v)}; }
double g_dot(const Mat3& g, const Vec3& a, const Vec3& b) { return dot(a, times(g, b)); }
Vec3 scaled(const Vec3& v, double s) { return {v[0] * s, v[1] * s, v[2] * s}; }

// Eigenvalues of N in ascending order from its characteristic cubic, trigonometric form. N is similar to a
// symmetric matrix, so the three roots are real; a discriminant made positive by rounding (two roots that
// coincide) is read as zero rather than leaving the roots undefined.
Vec3 cubic_roots(const Mat3& n) {
  const double a = -(el(n, 1, 1) + el(n, 2, 2) + el(n, 3, 3));
  const double b = el(n, 1, 1) * el(n, 2, 2) - el(n, 1, 2) * el(n, 2, 1) + el(n, 1, 1) * el(n, 3, 3) -
                   el(n, 1, 3) * el(n, 3, 1) + el(n, 2, 2) * el(n, 3, 3) - el(n, 2, 3) * el(n, 3, 2);
  const double det = dot(row(n, 0), cross(row(n, 1), row(n, 2)));
  const double c = -det;
  const double p = (3.0 * b - a * a) / 3.0;
  const double q = (2.0 * a * a * a - 9.0 * a * b + 27.0 * c) / 27.0;
  if (!(p < 0.0)) return {-a / 3.0, -a / 3.0, -a / 3.0};
  const double r = std::sqrt(-p * p * p / 27.0);
  const double phi = std::acos(std::clamp(-(q / 2.0) / r, -1.0, 1.0));
  const double amplitude = 2.0 * std::sqrt(-p / 3.0);
  Vec3 roots{};
  for (int m = 0; m < 3; ++m)
    roots[static_cast<std::size_t>(m)] = amplitude * std::cos(phi / 3.0 + 2.0 * std::numbers::pi * m / 3.0) - a / 3.0;
  const double low = std::min({roots[0], roots[1], roots[2]});
  const double high = std::max({roots[0], roots[1], roots[2]});
  return {low, roots[0] + roots[1] + roots[2] - low - high, high};
}

// A fractional vector 1 Å long that is G-orthogonal to the given ones (none, one or two of them).
Vec3 complement(const Mat3& g, const std::vector<Vec3>& given) {
  if (given.size() >= 2) {
    const Vec3 w = cross(times(g, given[0]), times(g, given[1]));
    return scaled(w, 1.0 / std::sqrt(g_dot(g, w, w)));
  }
  Vec3 best{};
  double longest = -1.0;
  for (std::size_t axis = 0; axis < 3; ++axis) {
    Vec3 t{};
    t[axis] = 1.0;
    for (const Vec3& u : given) {
      const double along = g_dot(g, t, u);
      for (std::size_t i = 0; i < 3; ++i) t[i] -= along * u[i];
    }
    const double len = g_dot(g, t, t);
    if (len > longest) {
      longest = len;
      best = t;
    }
  }
  return scaled(best, 1.0 / std::sqrt(longest));
}

}  // namespace

std::vector<ClusterPoint> cluster_points(std::span<const ClusterPeak> peaks, std::span<const Vec3> bond_points,
                                         std::span<const int> bond_point_fragments, int fragment) {
  std::vector<ClusterPoint> out;
  out.reserve(peaks.size() + bond_points.size());
  for (std::size_t i = 0; i < peaks.size(); ++i)
    if (peaks[i].connected && (fragment <= 0 || peaks[i].fragment == fragment))
      out.push_back({peaks[i].x, static_cast<int>(i + 1)});
  for (std::size_t k = 0; k < bond_points.size() && k < bond_point_fragments.size(); ++k)
    if (fragment <= 0 || bond_point_fragments[k] == fragment) out.push_back({bond_points[k], 0});
  return out;
}

std::vector<ClusterPoint> cluster_points(const AtomSet& table, const Interpretation& result, int fragment) {
  std::vector<ClusterPeak> peaks(std::min(table.atoms.size(), result.labels.size()));
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    const auto& a = table.atoms[i].xyz;
    peaks[i].x = {a[0], a[1], a[2]};
    peaks[i].fragment = std::abs(result.labels[i]) % 100;
  }
  for (const auto& b : result.bonds)
    for (int serial : b)
      if (serial >= 1 && static_cast<std::size_t>(serial) <= peaks.size())
        peaks[static_cast<std::size_t>(serial - 1)].connected = true;
  return cluster_points(peaks, result.bond_points, result.bond_point_fragments, fragment);
}

ClusterAxes principal_axes(std::span<const ClusterPoint> points, const Mat3& g) {
  ClusterAxes out;
  if (!points.empty()) {
    for (const ClusterPoint& p : points)
      for (std::size_t i = 0; i < 3; ++i) out.centroid[i] += p.x[i];
    out.centroid = scaled(out.centroid, 1.0 / static_cast<double>(points.size()));
  }
  Mat3& n = out.moments;
  for (const ClusterPoint& p : points) {
    const Vec3 v{p.x[0] - out.centroid[0], p.x[1] - out.centroid[1], p.x[2] - out.centroid[2]};
    const Vec3 gv = times(g, v);
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t j = 0; j < 3; ++j) n[i + 3 * j] += v[i] * gv[j];
  }
  out.eigenvalues = cubic_roots(n);
  const Vec3& lambda = out.eigenvalues;
  const double size = std::max(std::abs(lambda[0]), std::abs(lambda[2]));
  // The right eigenvector of a simple eigenvalue is normal to the rows of N - lambda I: the cross product of
  // two of them (rows 2 and 3 for the smallest, 3 and 1 for the middle, 1 and 2 for the largest), or of the
  // best-conditioned pair when that one has lost its length. A multiple eigenvalue has no such vector.
  constexpr std::array<std::array<std::size_t, 2>, 3> pairs{{{1, 2}, {2, 0}, {0, 1}}};
  std::array<bool, 3> found{};
  for (std::size_t k = 0; k < 3; ++k) {
    const bool multiple = size == 0.0 || std::abs(lambda[k] - lambda[(k + 1) % 3]) <= 1e-7 * size ||
                          std::abs(lambda[k] - lambda[(k + 2) % 3]) <= 1e-7 * size;
    if (multiple) continue;
    Mat3 a = n;
    for (std::size_t i = 0; i < 3; ++i) a[4 * i] -= lambda[k];
    const Vec3 wanted = cross(row(a, pairs[k][0]), row(a, pairs[k][1]));
    Vec3 best = wanted;
    for (const auto& [r, s] : pairs) {
      const Vec3 c = cross(row(a, r), row(a, s));
      if (dot(c, c) > dot(best, best)) best = c;
    }
    const Vec3& chosen = dot(wanted, wanted) >= 1e-6 * dot(best, best) ? wanted : best;
    const double len = g_dot(g, chosen, chosen);
    if (!(len > 0.0) || !std::isfinite(len)) continue;
    out.vectors[k] = scaled(chosen, 1.0 / std::sqrt(len));
    found[k] = true;
  }
  // Vectors of distinct eigenvalues are G-orthogonal already; the others are any that complete the set.
  std::vector<Vec3> basis;
  for (std::size_t k = 0; k < 3; ++k) {
    if (!found[k]) continue;
    Vec3 w = out.vectors[k];
    for (const Vec3& u : basis) {
      const double along = g_dot(g, w, u);
      for (std::size_t i = 0; i < 3; ++i) w[i] -= along * u[i];
    }
    const double len = g_dot(g, w, w);
    if (len > 1e-6) {
      out.vectors[k] = scaled(w, 1.0 / std::sqrt(len));
      basis.push_back(out.vectors[k]);
    } else {
      found[k] = false;
    }
  }
  for (std::size_t k = 0; k < 3; ++k)
    if (!found[k]) {
      out.vectors[k] = complement(g, basis);
      basis.push_back(out.vectors[k]);
    }
  for (std::size_t k = 0; k < 3; ++k) out.duals[k] = times(g, out.vectors[k]);
  return out;
}

ClusterProjection project_cluster(std::span<const ClusterPoint> points, const Mat3& g) {
  ClusterProjection p;
  p.axes = principal_axes(points, g);
  p.eigenvalues = {p.axes.eigenvalues[2], p.axes.eigenvalues[1], p.axes.eigenvalues[0]};
  p.projected.reserve(points.size());
  p.low.fill(points.empty() ? 0.0 : 1e300);
  p.high.fill(points.empty() ? 0.0 : -1e300);
  for (const ClusterPoint& q : points) {
    const Vec3 v{q.x[0] - p.axes.centroid[0], q.x[1] - p.axes.centroid[1], q.x[2] - p.axes.centroid[2]};
    std::array<double, 3> along{};
    for (std::size_t k = 0; k < 3; ++k) {
      along[k] = dot(p.axes.duals[2 - k], v);
      p.low[k] = std::min(p.low[k], along[k]);
      p.high[k] = std::max(p.high[k], along[k]);
    }
    p.projected.push_back(along);
  }
  // The printer grid is 78 columns wide at most 9.8425 columns (2.5 cm) per Å; a cloud longer than 78 / 7.874
  // Å turns its long axis down the page, where the lines are not limited.
  const double long_extent = p.high[0] - p.low[0];
  if (long_extent > 0.0 && 78.0 / long_extent < 7.874) {
    p.across = 1;
    p.down = 0;
  }
  const auto a = static_cast<std::size_t>(p.across);
  const double extent = std::max(p.high[a] - p.low[a], p.high[a + 1] - p.low[a + 1]);
  p.columns_per_angstrom = extent > 0.0 ? std::min(78.0 / extent, 9.8425) : 9.8425;
  return p;
}

ClusterProjection project_cluster(std::span<const ClusterPoint> points, const CrystalData& crystal) {
  Mat3 g{};
  for (std::size_t k = 0; k < 9; ++k) g[k] = crystal.metric[k];
  return project_cluster(points, g);
}

}  // namespace wkob92
