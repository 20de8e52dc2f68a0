#include "orvex/hydex/contour.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "fortio/format.hpp"
#include "xtalmath/matrix.hpp"

namespace orvex::hydex {

namespace {

using Point = std::array<long, 2>;
constexpr int N = CONTOUR_GRID;
constexpr double BORDER = 10000.0;

long nearest(double v) { return std::lround(v); }

}  // namespace

std::vector<Stroke> contour_level(const std::array<double, N * N>& grid, double level, bool dashed, int colour) {
  // V(i, j) with i, j counted from 1 as the grid is.
  const auto v = [&](int i, int j) { return grid[static_cast<std::size_t>((i - 1) + N * (j - 1))]; };
  const auto along = [](double before, double a, double b, double after) {
    return (-before + 9 * a + 9 * b - after) / 16;
  };
  std::vector<Point> points;  // consecutive pairs are segments
  std::set<std::pair<Point, Point>> seen;
  for (int j = 2; j <= N - 2; ++j)
    for (int i = 2; i <= N - 2; ++i) {
      // The eight points around the cell, from corner (i, j) round to (i + 1/2, j), and its centre.
      std::array<double, 8> value{
          v(i, j),         along(v(i, j - 1), v(i, j), v(i, j + 1), v(i, j + 2)),
          v(i, j + 1),     along(v(i - 1, j + 1), v(i, j + 1), v(i + 1, j + 1), v(i + 2, j + 1)),
          v(i + 1, j + 1), along(v(i + 1, j - 1), v(i + 1, j), v(i + 1, j + 1), v(i + 1, j + 2)),
          v(i + 1, j),     along(v(i - 1, j), v(i, j), v(i + 1, j), v(i + 2, j))};
      const double centre_value =
          (4 * (value[1] + value[3] + value[5] + value[7]) - (value[0] + value[2] + value[4] + value[6])) / 12 - level;
      for (double& x : value) x -= level;
      const double cx = (i - 1) * 200.0 - 99.5, cy = j * 200.0 - 299.5;
      static constexpr double dx[8] = {-100, -100, -100, 0, 100, 100, 100, 0};
      static constexpr double dy[8] = {-100, 0, 100, 100, 100, 0, -100, -100};
      for (int k = 0; k < 8; ++k) {
        const int l = (k + 1) % 8;
        // The triangle's three vertices: x, y and the value less the level.
        const std::array<xtalmath::Vec3, 3> corner{{{cx, cy, centre_value},
                                                    {cx + dx[k], cy + dy[k], value[static_cast<std::size_t>(k)]},
                                                    {cx + dx[l], cy + dy[l], value[static_cast<std::size_t>(l)]}}};
        // The level's crossings of the triangle's edges; one that passes through a vertex is met on two
        // edges, so the distinct points are kept and a segment needs two of them.
        Point found[3];
        int count = 0;
        for (int e = 0; e < 3; ++e) {
          // Measured from the same end whichever cell the edge is met in, so that the neighbours' points
          // round alike and the segments chain.
          auto a = corner[static_cast<std::size_t>(e)];
          auto b = corner[static_cast<std::size_t>((e + 1) % 3)];
          if (std::make_pair(b[0], b[1]) < std::make_pair(a[0], a[1])) std::swap(a, b);
          if (a[2] * b[2] > 0) continue;
          const double t = a[2] == b[2] ? 0.0 : a[2] / (a[2] - b[2]);
          const Point p{nearest(a[0] + t * (b[0] - a[0])), nearest(a[1] + t * (b[1] - a[1]))};
          if (std::find(found, found + count, p) == found + count) found[count++] = p;
        }
        // A level that runs exactly along an edge meets it from the triangles on both sides: once is enough.
        if (count == 2 && seen.insert(std::minmax(found[0], found[1])).second) {
          points.push_back(found[0]);
          points.push_back(found[1]);
        }
      }
    }

  std::vector<Stroke> strokes;
  while (!points.empty()) {
    // A line that reaches the border is drawn from there, so that it is one stroke.
    std::size_t start = 0;
    for (std::size_t k = points.size(); k > 0; --k) {
      const Point& p = points[k - 1];
      if (p[0] <= 0 || p[1] <= 0 || p[0] >= BORDER || p[1] >= BORDER) {
        start = k - 1;
        break;
      }
    }
    Point current = points[start];
    strokes.push_back({static_cast<double>(current[0]), static_cast<double>(current[1]), false, colour, true});
    for (int segment = 0;; ++segment) {
      const auto at = std::find(points.begin(), points.end(), current);
      if (at == points.end()) break;
      const auto k = static_cast<std::size_t>(at - points.begin());
      const std::size_t first = k - k % 2;
      const Point next = points[k % 2 == 0 ? k + 1 : k - 1];
      points[first] = points[points.size() - 2];
      points[first + 1] = points[points.size() - 1];
      points.resize(points.size() - 2);
      current = next;
      strokes.push_back({static_cast<double>(current[0]), static_cast<double>(current[1]), !dashed || segment % 2 == 1,
                         colour, true});
    }
  }
  return strokes;
}

ContourMap contour_map(const PotentialField& field, const std::vector<std::string>& labels, const PlotRequest& request,
                       const RunSettings& settings) {
  ContourMap map;
  const double w = request.scale;
  map.extent = w <= 4.0 ? 2 * w : 8.0;
  const double extent = map.extent;
  xtalmath::Mat3 pt{}, q{}, qi{};
  xtalmath::LIB1_MT(request.orientation.p, pt);
  xtalmath::LIB1_MM(pt, orthogonalisation(field.metric.cell), q);
  double det = 0;
  xtalmath::LIB1_SMI3(q, qi, det);
  xtalmath::Vec3 centre{};
  xtalmath::LIB1_MV(q, request.centre, centre);

  double smallest = 1000.1;
  for (int j = 1; j <= N; ++j)
    for (int i = 1; i <= N; ++i) {
      const xtalmath::Vec3 plot{centre[0] - w + i * w / 26, centre[1] - w + j * w / 26, centre[2]};
      Frac x{};
      xtalmath::LIB1_MV(qi, plot, x);
      const double e = field.energy(x, request.site, EnergyMode::contour).value;
      map.energy[static_cast<std::size_t>((i - 1) + N * (j - 1))] = e;
      smallest = std::min(smallest, std::abs(e));
    }
  // An energy of exactly zero somewhere would give no finite factor.
  map.factor = 9.1 / std::max(smallest, 1.0e-6);
  map.factor_text = fortio::formatted(fortio::Format("(5X,' P.E. multiplied by ',F9.4)"), map.factor);
  for (double& e : map.energy) e = std::min(e * map.factor, 999.1);

  const auto to_plot = [&](double p) { return (p * 0.0001 + 0.02) * extent; };
  const std::vector<double>& levels = request.contours.levels;
  for (std::size_t q_index = 0; q_index < levels.size(); ++q_index) {
    std::size_t last = q_index;
    for (std::size_t k = 0; k < levels.size(); ++k)
      if (levels[k] <= levels[q_index]) last = k;
    for (Stroke s : contour_level(map.energy, levels[q_index], levels[q_index] > request.contours.dashed_above,
                                  static_cast<int>(last % 8))) {
      s.x = to_plot(s.x);
      s.y = to_plot(s.y);
      map.strokes.push_back(s);
    }
  }

  // Atoms go through the contours' own mapping: a position u Angstrom from the left edge lies at grid
  // index u 26 / w, whose corner stands at 200 i - 399.5 plot units.
  const auto place = [&](double u) { return to_plot(200.0 * u * 26.0 / w - 399.5); };
  std::vector<xtalmath::Vec3> at(field.atoms.size());
  for (std::size_t a = 0; a < field.atoms.size(); ++a) {
    xtalmath::LIB1_MV(q, field.atoms[a].xyz, at[a]);
    at[a][0] += w - centre[0];
    at[a][1] += w - centre[1];
  }
  const auto radius = [&](std::size_t a) {
    return field.slots[static_cast<std::size_t>(field.atoms[a].slot - 1)].radius;
  };
  for (std::size_t a = 0; a < field.atoms.size(); ++a) {
    const double u = at[a][0], v = at[a][1];
    if (u < 0 || u > 2 * w || v < 0 || v > 2 * w) continue;
    const double s = 0.025;
    map.strokes.push_back({place(u + s), place(v + s), false, ATOM_COLOUR, false});
    map.strokes.push_back({place(u - s), place(v + s), true, ATOM_COLOUR, false});
    map.strokes.push_back({place(u - s), place(v - s), true, ATOM_COLOUR, false});
    map.strokes.push_back({place(u + s), place(v - s), true, ATOM_COLOUR, false});
    map.strokes.push_back({place(u + s), place(v + s), true, ATOM_COLOUR, false});
    for (std::size_t b = 0; b < field.atoms.size(); ++b)
      if (b != a && field.metric.distance(field.atoms[a].xyz, field.atoms[b].xyz) <= radius(a) + radius(b) + 0.25) {
        map.strokes.push_back({place(u), place(v), false, BOND_COLOUR, false});
        map.strokes.push_back({place(at[b][0]), place(at[b][1]), true, BOND_COLOUR, false});
      }
    if (settings.label_atoms)
      map.labels.push_back({place(u + s), place(v + s), a < labels.size() ? labels[a] : std::string()});
  }
  map.strokes.push_back({0, 0, false, FRAME_COLOUR, false});
  for (const auto& [x, y] :
       std::array<std::pair<double, double>, 4>{{{0, extent}, {extent, extent}, {extent, 0}, {0, 0}}})
    map.strokes.push_back({x, y, true, FRAME_COLOUR, false});
  return map;
}

}  // namespace orvex::hydex
