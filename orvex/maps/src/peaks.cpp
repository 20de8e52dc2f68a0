#include "orvex/maps/peaks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orvex::maps {

double lattice_distance(const Fractional& a, const Fractional& b, const xtalmath::UnitCell& cell) {
  const auto& g = cell.metric();
  Fractional d{};
  for (int i = 0; i < 3; ++i) d[i] = a[i] - b[i] - std::round(a[i] - b[i]);
  double best = std::numeric_limits<double>::infinity();
  // Rounding each component finds the nearest translate of a near-orthogonal cell; the neighbours
  // cover oblique ones.
  for (int i = -1; i <= 1; ++i)
    for (int j = -1; j <= 1; ++j)
      for (int k = -1; k <= 1; ++k) {
        const double v[3] = {d[0] + i, d[1] + j, d[2] + k};
        double s = 0;
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 3; ++c) s += v[r] * g[c * 3 + r] * v[c];
        best = std::min(best, s);
      }
  return std::sqrt(std::max(best, 0.0));
}

double symmetry_distance(const Fractional& a, const Fractional& b, const SpaceGroupOps& group,
                         const xtalmath::UnitCell& cell) {
  double best = std::numeric_limits<double>::infinity();
  for (const SymOp& op : group.ops()) best = std::min(best, lattice_distance(a, op.apply(b), cell));
  return best;
}

namespace {

// The vertex offset (-0.5 .. 0.5) and height of a parabola through three equally spaced values.
std::pair<double, double> parabola(double minus, double centre, double plus) {
  const double curvature = minus - 2 * centre + plus;
  if (curvature >= 0) return {0.0, centre};
  const double offset = std::clamp(0.5 * (minus - plus) / curvature, -0.5, 0.5);
  return {offset, centre + 0.25 * (plus - minus) * offset};
}

// The same for a Gaussian through three positive values (a parabola of their logarithms): an atom's
// peak is close to a Gaussian, and a parabola through a sharp one misses much of its top.
std::pair<double, double> vertex(double minus, double centre, double plus) {
  if (minus <= 0 || centre <= 0 || plus <= 0) return parabola(minus, centre, plus);
  const auto [offset, top] = parabola(std::log(minus), std::log(centre), std::log(plus));
  return {offset, std::exp(top)};
}

}  // namespace

std::vector<Peak> find_peaks(const DensityMap& map, const SpaceGroupOps& group, const PeakSearch& search,
                             const FourierSeries* series) {
  const GridSize g = map.size();
  const double sign = search.negated ? -1.0 : 1.0;
  const auto at = [&](int u, int v, int w) { return sign * map.at_wrapped(u, v, w); };
  struct Candidate {
    int u, v, w;
    double value;
  };
  std::vector<Candidate> maxima;
  for (int w = 0; w < g.nw; ++w)
    for (int v = 0; v < g.nv; ++v)
      for (int u = 0; u < g.nu; ++u) {
        const double value = sign * map.at(u, v, w);
        if (value < search.min_height) continue;
        bool highest = true;
        for (int dw = -1; dw <= 1 && highest; ++dw)
          for (int dv = -1; dv <= 1 && highest; ++dv)
            for (int du = -1; du <= 1; ++du) {
              if ((du | dv | dw) == 0) continue;
              if (at(u + du, v + dv, w + dw) > value) {
                highest = false;
                break;
              }
            }
        if (highest) maxima.push_back({u, v, w, value});
      }
  std::sort(maxima.begin(), maxima.end(), [](const Candidate& a, const Candidate& b) { return a.value > b.value; });

  std::vector<Peak> peaks;
  const Fractional origin{0, 0, 0};
  const std::size_t wanted = static_cast<std::size_t>(std::max(search.max_peaks, 0));
  for (const Candidate& c : maxima) {
    if (wanted == 0) break;
    // Interpolated heights reorder the grid's maxima a little: go on while a candidate could still
    // climb above the lowest peak kept.
    if (peaks.size() == wanted && (peaks.back().height <= 0 || c.value < 0.5 * peaks.back().height)) break;
    const int grid[3] = {c.u, c.v, c.w};
    const int n[3] = {g.nu, g.nv, g.nw};
    Peak p;
    p.height = c.value;
    for (int axis = 0; axis < 3; ++axis) {
      int lo[3] = {c.u, c.v, c.w}, hi[3] = {c.u, c.v, c.w};
      --lo[axis];
      ++hi[axis];
      // A hole is no Gaussian: through a neighbour near 0 the logarithms' parabola would dig far below it.
      const auto [offset, top] = search.negated ? parabola(at(lo[0], lo[1], lo[2]), c.value, at(hi[0], hi[1], hi[2]))
                                                : vertex(at(lo[0], lo[1], lo[2]), c.value, at(hi[0], hi[1], hi[2]));
      p.xyz[axis] = wrap_unit((grid[axis] + offset) / n[axis]);
      // Separable: the corrections of the three axes multiply (add, for a peak not above 0 or a hole).
      if (c.value > 0 && !search.negated)
        p.height *= top / c.value;
      else
        p.height += top - c.value;
    }
    if (series) {
      // A peak and a hole alike go to the extremum of the series itself: the grid and a parabola through
      // it miss much of a sharp top and of the ripple beside a heavy atom. Once the list is full, a
      // candidate whose top by the series' own curvature lies well below its last entry is not climbed:
      // the many small maxima of a difference map would take most of the time.
      if (peaks.size() == wanted && series->crest(p.xyz, sign) < 0.9 * peaks.back().height) continue;
      Fractional x = p.xyz;
      const xtalmath::UnitCell& cell = map.cell();
      const double step = 0.5 * std::max({cell.a() / g.nu, cell.b() / g.nv, cell.c() / g.nw});
      p.height = sign * series->climb(x, step, sign);
      for (int axis = 0; axis < 3; ++axis) p.xyz[axis] = wrap_unit(x[axis]);
    }
    if (search.exclude_origin > 0 && symmetry_distance(p.xyz, origin, group, map.cell()) < search.exclude_origin)
      continue;
    auto near = [&](const Peak& q) { return symmetry_distance(p.xyz, q.xyz, group, map.cell()) < search.min_distance; };
    if (std::any_of(peaks.begin(), peaks.end(), [&](const Peak& q) { return q.height >= p.height && near(q); }))
      continue;
    std::erase_if(peaks, near);
    peaks.insert(std::upper_bound(peaks.begin(), peaks.end(), p,
                                  [](const Peak& a, const Peak& b) { return a.height > b.height; }),
                 p);
    if (peaks.size() > wanted) peaks.pop_back();
  }
  if (search.negated)
    for (Peak& p : peaks) p.height = -p.height;
  return peaks;
}

std::string peak_atom_lines(std::span<const Peak> peaks, int sfac_q_type) {
  std::string out;
  char line[96];
  // Q999 is the last name that fits the four-character label.
  const std::size_t count = std::min<std::size_t>(peaks.size(), max_q_peaks);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string label = "Q" + std::to_string(i + 1);
    std::snprintf(line, sizeof line, "%-4s%3d%8.4f%8.4f%8.4f%10.6f  0.05%8.2f\n", label.c_str(), sfac_q_type,
                  peaks[i].xyz[0], peaks[i].xyz[1], peaks[i].xyz[2], 11.0, peaks[i].height);
    out += line;
  }
  return out;
}

}  // namespace orvex::maps
