#include "orvex/maps/contours.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

namespace orvex::maps {

double contour_interval(double minimum, double maximum) {
  return std::max(std::max(std::abs(minimum), std::abs(maximum)) / 20, 0.1);
}

std::vector<double> contour_levels(double interval) {
  std::vector<double> levels;
  for (int k = 1; k <= 49; ++k) levels.push_back(k * interval);
  for (int k = 1; k <= 49; ++k) levels.push_back(-k * interval);
  return levels;
}

std::vector<ContourLine> trace_contours(std::span<const float> section, int nx, int ny, double level) {
  std::vector<ContourLine> lines;
  if (nx < 2 || ny < 2 || section.size() < static_cast<std::size_t>(nx) * ny) return lines;
  auto g = [&](int i, int j) { return static_cast<double>(section[static_cast<std::size_t>(i) * ny + j]); };
  auto high = [&](int i, int j) { return g(i, j) >= level; };
  // Edges are keyed: horizontal (i, j)-(i+1, j) as 2 (i ny + j), vertical (i, j)-(i, j+1) as that + 1.
  auto h_edge = [&](int i, int j) { return 2 * (static_cast<std::int64_t>(i) * ny + j); };
  auto v_edge = [&](int i, int j) { return 2 * (static_cast<std::int64_t>(i) * ny + j) + 1; };
  auto point = [&](std::int64_t edge) {
    const std::int64_t cell = edge / 2;
    const int i = static_cast<int>(cell / ny), j = static_cast<int>(cell % ny);
    const int i2 = edge % 2 == 0 ? i + 1 : i, j2 = edge % 2 == 0 ? j : j + 1;
    const double a = g(i, j), b = g(i2, j2);
    const double t = a == b ? 0.5 : (a - level) / (a - b);
    return std::array<double, 2>{i + t * (i2 - i), j + t * (j2 - j)};
  };

  // Segments of each cell between the crossed edges, as pairs of edge keys.
  std::unordered_map<std::int64_t, std::vector<std::int64_t>> links;
  auto link = [&](std::int64_t a, std::int64_t b) {
    links[a].push_back(b);
    links[b].push_back(a);
  };
  for (int i = 0; i + 1 < nx; ++i)
    for (int j = 0; j + 1 < ny; ++j) {
      // Corners in turn: (i, j), (i+1, j), (i+1, j+1), (i, j+1); the edge after corner k joins it to k+1.
      const bool h[4] = {high(i, j), high(i + 1, j), high(i + 1, j + 1), high(i, j + 1)};
      const std::int64_t e[4] = {h_edge(i, j), v_edge(i + 1, j), h_edge(i, j + 1), v_edge(i, j)};
      std::vector<int> crossed;
      for (int k = 0; k < 4; ++k)
        if (h[k] != h[(k + 1) % 4]) crossed.push_back(k);
      if (crossed.size() == 2) {
        link(e[crossed[0]], e[crossed[1]]);
      } else if (crossed.size() == 4) {
        const double centre = (g(i, j) + g(i + 1, j) + g(i + 1, j + 1) + g(i, j + 1)) / 4;
        // A high centre joins the high corners across the cell: the lines cut off the low corners.
        const bool corner_low_first = !h[0];
        if ((centre >= level) == corner_low_first) {
          link(e[3], e[0]);  // around corner 0
          link(e[1], e[2]);  // around corner 2
        } else {
          link(e[0], e[1]);  // around corner 1
          link(e[2], e[3]);  // around corner 3
        }
      }
    }

  // Chains: from each end (an edge with one link) first, then the closed loops that remain.
  std::unordered_map<std::int64_t, bool> used;
  auto walk = [&](std::int64_t start) {
    ContourLine line;
    line.level = level;
    std::int64_t previous = -1, at = start;
    while (true) {
      used[at] = true;
      line.points.push_back(point(at));
      std::int64_t next = -1;
      for (std::int64_t n : links[at])
        if (n != previous && !used[n]) {
          next = n;
          break;
        }
      if (next < 0) {
        // A loop closes on its start.
        for (std::int64_t n : links[at])
          if (n == start && n != previous && line.points.size() > 2) {
            line.points.push_back(point(start));
            line.closed = true;
          }
        break;
      }
      previous = at;
      at = next;
    }
    lines.push_back(std::move(line));
  };
  std::vector<std::int64_t> keys;
  keys.reserve(links.size());
  for (const auto& [key, value] : links) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  for (std::int64_t key : keys)
    if (!used[key] && links[key].size() == 1) walk(key);
  for (std::int64_t key : keys)
    if (!used[key]) walk(key);
  return lines;
}

std::vector<ContourLine> trace_contours(std::span<const float> section, int nx, int ny, double level, int i1, int i2,
                                        int j1, int j2) {
  i1 = std::max(i1, 0);
  j1 = std::max(j1, 0);
  i2 = std::min(i2, nx - 1);
  j2 = std::min(j2, ny - 1);
  if (i2 <= i1 || j2 <= j1 || section.size() < static_cast<std::size_t>(nx) * ny) return {};
  const int wx = i2 - i1 + 1, wy = j2 - j1 + 1;
  std::vector<float> window(static_cast<std::size_t>(wx) * wy);
  for (int i = 0; i < wx; ++i)
    for (int j = 0; j < wy; ++j)
      window[static_cast<std::size_t>(i) * wy + j] = section[static_cast<std::size_t>(i + i1) * ny + (j + j1)];
  std::vector<ContourLine> lines = trace_contours(window, wx, wy, level);
  for (ContourLine& line : lines)
    for (auto& p : line.points) {
      p[0] += i1;
      p[1] += j1;
    }
  return lines;
}

}  // namespace orvex::maps
