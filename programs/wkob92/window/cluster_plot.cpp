#include "cluster_plot.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <numeric>
#include <set>

#include "graphics.hpp"

namespace wkob92 {

namespace {

using Vec = std::array<double, 3>;
using Mat = std::array<Vec, 3>;

Vec cross(const Vec& a, const Vec& b) {
  Vec c{};
  for (std::size_t i = 0; i < 3; ++i) c[i] = a[(i + 1) % 3] * b[(i + 2) % 3] - a[(i + 2) % 3] * b[(i + 1) % 3];
  return c;
}
double dot(const Vec& a, const Vec& b) { return std::inner_product(a.begin(), a.end(), b.begin(), 0.0); }
Vec unit(const Vec& v) {
  const double n = std::sqrt(dot(v, v));
  return {v[0] / n, v[1] / n, v[2] / n};
}

// Upper triangle U with G = Uᵀ U, so that U x is the Cartesian vector (Å) of fractional x.
Mat orthogonaliser(const CrystalData& c) {
  const auto g = [&](int i, int j) { return static_cast<double>(c.metric[static_cast<std::size_t>(3 * j + i)]); };
  Mat u{};
  u[0][0] = std::sqrt(g(0, 0));
  u[0][1] = g(0, 1) / u[0][0];
  u[0][2] = g(0, 2) / u[0][0];
  u[1][1] = std::sqrt(g(1, 1) - u[0][1] * u[0][1]);
  u[1][2] = (g(1, 2) - u[0][1] * u[0][2]) / u[1][1];
  u[2][2] = std::sqrt(g(2, 2) - u[0][2] * u[0][2] - u[1][2] * u[1][2]);
  return u;
}

// A vector in the null space of M - lambda I: the longest cross product of two of its rows; zero when
// the eigenvalue is not simple.
Vec null_vector(const Mat& m, double lambda, double size) {
  Mat a = m;
  for (int i = 0; i < 3; ++i) a[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)] -= lambda;
  Vec best{};
  double longest = 0.0;
  for (const auto& [i, j] : {std::pair{1, 2}, std::pair{2, 0}, std::pair{0, 1}}) {
    const Vec c = cross(a[static_cast<std::size_t>(i)], a[static_cast<std::size_t>(j)]);
    const double n = dot(c, c);
    if (n > longest) {
      longest = n;
      best = c;
    }
  }
  return longest > 1e-18 * size * size * size * size ? unit(best) : Vec{};
}

Vec any_normal(const Vec& v) {
  const Vec trial = std::abs(v[0]) < 0.9 ? Vec{1, 0, 0} : Vec{0, 1, 0};
  return unit(cross(v, trial));
}

}  // namespace

std::vector<ClusterPoint> cluster_points(const AtomSet& table, const Interpretation& result, int fragment) {
  std::set<int> bonded;
  for (const auto& b : result.bonds) bonded.insert(b.begin(), b.end());
  std::vector<ClusterPoint> out;
  for (std::size_t i = 0; i < table.atoms.size() && i < result.labels.size(); ++i) {
    const int serial = static_cast<int>(i + 1);
    const int f = std::abs(result.labels[i]) % 100;
    if (!bonded.count(serial) || (fragment > 0 && f != fragment)) continue;
    const auto& a = table.atoms[i].xyz;
    out.push_back({{a[0], a[1], a[2]}, serial});
  }
  for (std::size_t k = 0; k < result.bond_points.size(); ++k)
    if (fragment == 0 || result.bond_point_fragments[k] == fragment) out.push_back({result.bond_points[k], 0});
  return out;
}

ClusterProjection project_cluster(const std::vector<ClusterPoint>& points, const CrystalData& crystal) {
  ClusterProjection p;
  const Mat u = orthogonaliser(crystal);
  std::vector<Vec> cart;
  cart.reserve(points.size());
  Vec centroid{};
  for (const ClusterPoint& q : points) {
    Vec c{};
    for (std::size_t i = 0; i < 3; ++i) c[i] = u[i][0] * q.x[0] + u[i][1] * q.x[1] + u[i][2] * q.x[2];
    cart.push_back(c);
    for (std::size_t i = 0; i < 3; ++i) centroid[i] += c[i] / static_cast<double>(points.size());
  }
  Mat m{};
  for (Vec& c : cart) {
    for (std::size_t i = 0; i < 3; ++i) c[i] -= centroid[i];
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t j = 0; j < 3; ++j) m[i][j] += c[i] * c[j];
  }
  // Eigenvalues of the symmetric moment matrix by the trigonometric solution of its cubic.
  const double q = (m[0][0] + m[1][1] + m[2][2]) / 3.0;
  const double off = m[0][1] * m[0][1] + m[0][2] * m[0][2] + m[1][2] * m[1][2];
  const double p2 = (m[0][0] - q) * (m[0][0] - q) + (m[1][1] - q) * (m[1][1] - q) + (m[2][2] - q) * (m[2][2] - q) + 2.0 * off;
  const double size = std::max(std::abs(q), 1e-12);
  std::array<double, 3> lambda{q, q, q};
  if (p2 > 1e-24 * size * size) {
    const double s = std::sqrt(p2 / 6.0);
    Mat b = m;
    for (std::size_t i = 0; i < 3; ++i) b[i][i] -= q;
    const double det = b[0][0] * (b[1][1] * b[2][2] - b[1][2] * b[2][1]) - b[0][1] * (b[1][0] * b[2][2] - b[1][2] * b[2][0]) +
                       b[0][2] * (b[1][0] * b[2][1] - b[1][1] * b[2][0]);
    const double r = std::clamp(det / (2.0 * s * s * s), -1.0, 1.0);
    const double phi = std::acos(r) / 3.0;
    lambda[0] = q + 2.0 * s * std::cos(phi);
    lambda[2] = q + 2.0 * s * std::cos(phi + 2.0 * std::numbers::pi / 3.0);
    lambda[1] = 3.0 * q - lambda[0] - lambda[2];
  }
  p.eigenvalues = lambda;
  Vec e0 = null_vector(m, lambda[0], size);
  if (dot(e0, e0) == 0.0) e0 = {1, 0, 0};
  Vec e1 = null_vector(m, lambda[1], size);
  e1 = {e1[0] - dot(e1, e0) * e0[0], e1[1] - dot(e1, e0) * e0[1], e1[2] - dot(e1, e0) * e0[2]};
  e1 = dot(e1, e1) > 1e-12 ? unit(e1) : any_normal(e0);
  p.axes = {e0, e1, cross(e0, e1)};
  p.low.fill(1e30);
  p.high.fill(-1e30);
  for (const Vec& c : cart) {
    Vec v{};
    for (std::size_t k = 0; k < 3; ++k) {
      v[k] = dot(p.axes[k], c);
      p.low[k] = std::min(p.low[k], v[k]);
      p.high[k] = std::max(p.high[k], v[k]);
    }
    p.projected.push_back(v);
  }
  // The printer grid: 78 columns; a molecule longer than about 10 Å runs down the page instead.
  const double long_extent = p.high[0] - p.low[0];
  if (long_extent > 0.0 && 78.0 / long_extent < 7.874) {
    p.across = 1;
    p.down = 0;
  }
  const double extent = std::max(p.high[static_cast<std::size_t>(p.across)] - p.low[static_cast<std::size_t>(p.across)],
                                 p.high[static_cast<std::size_t>(p.across + 1)] - p.low[static_cast<std::size_t>(p.across + 1)]);
  p.columns_per_angstrom = extent > 0.0 ? std::min(78.0 / extent, 9.8425) : 9.8425;
  return p;
}

bool draw_cluster_plot(const AtomSet& table, const Interpretation& result, const CrystalData& crystal, int fragment) {
  const std::vector<ClusterPoint> pts = cluster_points(table, result, fragment);
  if (pts.size() <= 3) return false;
  const ClusterProjection p = project_cluster(pts, crystal);
  const auto a = static_cast<std::size_t>(p.across), b = static_cast<std::size_t>(p.down);
  // The picture keeps the proportions of the molecule: one scale for both directions, fitted to the
  // plotting area under the two heading lines.
  // The buttons hold the strip left of x = 80 and the title the strip above y = 20.
  constexpr int left = 100, right = 620, top = 72, bottom = 466;
  const double wide = std::max(p.high[a] - p.low[a], 1e-6), tall = std::max(p.high[b] - p.low[b], 1e-6);
  const double px = std::min({(right - left) / wide, (bottom - top) / tall, 9.8425 * (right - left) / 78.0});
  const double x0 = left + ((right - left) - wide * px) / 2.0, y0 = top + ((bottom - top) - tall * px) / 2.0;
  const auto at = [&](std::size_t i) {
    return std::array<int, 2>{nearest(x0 + (p.projected[i][a] - p.low[a]) * px),
                              nearest(y0 + (p.high[b] - p.projected[i][b]) * px)};
  };
  NEWPAGE();
  const std::string heading = fragment <= 0 ? std::string("overall plot of the structure")
                                            : "partial plot for fragment " + std::to_string(fragment);
  DRAWSTRING(heading, left, 26, 15, LUNG(heading));
  char scale[64];
  std::snprintf(scale, sizeof scale, "projection on l.s.q. plane ---- scale :%6.2f cms/a", p.scale_cm());
  DRAWSTRING(scale, left, 46, 11, LUNG(scale));
  std::vector<int> where(table.atoms.size() + 1, -1);
  for (std::size_t i = 0; i < pts.size(); ++i)
    if (pts[i].serial > 0) where[static_cast<std::size_t>(pts[i].serial)] = static_cast<int>(i);
  for (const auto& bond : result.bonds) {
    const int i = where[static_cast<std::size_t>(bond[0])], j = where[static_cast<std::size_t>(bond[1])];
    if (i < 0 || j < 0) continue;
    const auto pi = at(static_cast<std::size_t>(i)), pj = at(static_cast<std::size_t>(j));
    LINEA(pi[0], pi[1], pj[0], pj[1], 7);
  }
  const bool marked = p.scale_cm() > 2.0;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const auto c = at(i);
    if (pts[i].serial == 0) {
      if (marked) CERCHIO(c[0], c[1], 2, 14, 1, 14);
      continue;
    }
    CERCHIO(c[0], c[1], 6, 15, 1, 12);
    const std::string label = std::to_string(pts[i].serial);
    DRAWSTRING(label, c[0] + 8, c[1] - 16, 15, static_cast<int>(label.size()));
  }
  UPDATEGRAPHICS();
  return true;
}

}  // namespace wkob92
