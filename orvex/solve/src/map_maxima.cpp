// The maxima of the last E-map near given sites, from the map's own coefficients.
#include "map_maxima.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "parallel.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex::maps {

namespace {

constexpr double TWO_PI = 2.0 * std::numbers::pi;
// Two images of a site closer than this are one atom on a special position (A).
constexpr double SPECIAL = 0.3;

// One symmetry equivalent h' = h R of a map coefficient, with the coefficient turned by its phase shift:
// the map is the sum of A cos(2 pi h'.x + s) + B sin(2 pi h'.x + s) over them.
struct Term {
  double h[3];
  double a, b, shift;
};

// The coefficients on scratch unit D expanded into their equivalents, each once (a Friedel pair once, the
// map being real), as the map synthesis takes them.
std::vector<Term> map_terms(SolverState& st, const std::vector<SymOp>& ops) {
  std::vector<Term> terms;
  ScratchFile& file = st.scratch_d;
  file.rewind();
  std::vector<SolverWord> buf(SOLVER_VECTOR_SIZE);
  std::vector<double> seen;
  bool done = false;
  while (!done && file.read(buf)) {
    for (std::size_t i = 0; i + 3 <= buf.size(); i += 3) {
      const double p = buf[i];
      if (std::fabs(p) < 0.5) {
        done = true;
        break;
      }
      const double a = buf[i + 1], b = buf[i + 2];
      if (a * a + b * b < 1e-10) continue;
      int h, k, l;
      SXH2(p, h, k, l);
      seen.clear();
      for (const SymOp& o : ops) {
        const xtalmath::Vec3 image = solve::hkl_image(o, h, k, l);
        const int hp[3] = {static_cast<int>(1.001 * image[0]), static_cast<int>(1.001 * image[1]),
                           static_cast<int>(1.001 * image[2])};
        const double packed = std::fabs(hp[0] + 200.0 * (hp[1] + 200.0 * hp[2]));
        if (std::find(seen.begin(), seen.end(), packed) != seen.end()) continue;
        seen.push_back(packed);
        terms.push_back({{static_cast<double>(hp[0]), static_cast<double>(hp[1]), static_cast<double>(hp[2])},
                         a,
                         b,
                         TWO_PI * solve::phase_cycles(o, h, k, l)});
      }
    }
  }
  file.rewind();
  return terms;
}

// The map at x with its gradient and second derivatives by the fractional coordinates.
struct MapPoint {
  double value = 0;
  double grad[3] = {0, 0, 0};
  xtalmath::Mat3 hess{};
};

MapPoint map_at(const std::vector<Term>& terms, const double* x) {
  MapPoint m;
  for (const Term& t : terms) {
    const double theta = TWO_PI * (t.h[0] * x[0] + t.h[1] * x[1] + t.h[2] * x[2]) + t.shift;
    const double c = std::cos(theta), s = std::sin(theta);
    const double v = t.a * c + t.b * s, d = t.b * c - t.a * s;
    m.value += v;
    for (int i = 0; i < 3; ++i) {
      m.grad[i] += TWO_PI * t.h[i] * d;
      for (int j = 0; j <= i; ++j) m.hess(i + 1, j + 1) -= TWO_PI * TWO_PI * t.h[i] * t.h[j] * v;
    }
  }
  for (int i = 1; i <= 3; ++i)
    for (int j = i + 1; j <= 3; ++j) m.hess(i, j) = m.hess(j, i);
  return m;
}

// The Newton step -H^-1 g; false where H is not that of a maximum.
bool newton_step(const MapPoint& m, double* step) {
  const xtalmath::Mat3& a = m.hess;
  xtalmath::Mat3 inv = a.adjugate();
  const double det = a(1, 1) * inv(1, 1) + a(1, 2) * inv(2, 1) + a(1, 3) * inv(3, 1);
  // Negative definite: the leading minors alternate in sign.
  if (!(a(1, 1) < 0 && a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1) > 0 && det < 0)) return false;
  for (double& x : inv) x /= det;
  for (int i = 1; i <= 3; ++i) step[i - 1] = -(inv(i, 1) * m.grad[0] + inv(i, 2) * m.grad[1] + inv(i, 3) * m.grad[2]);
  return true;
}

// The maximum of the map near `start`, no further than `reach` from it; on a special position the mean of
// its images that coincide with it.
std::array<double, 3> climb(const std::vector<Term>& terms, const std::vector<SymOp>& ops,
                            const std::vector<LatticeEntry>& lattice, const Metric& metric, const xtalmath::Mat3& gs,
                            double reach, const std::array<double, 3>& start) {
  const auto length2 = [&](const double* d) { return metric.d2(d[0], d[1], d[2]); };
  double x[3] = {start[0], start[1], start[2]};
  MapPoint here = map_at(terms, x);
  for (int cycle = 0; cycle < 30; ++cycle) {
    double step[3];
    if (!newton_step(here, step)) {
      // Not yet on the top of a peak: up the slope, 0.05 A at a time.
      for (int i = 0; i < 3; ++i)
        step[i] = xtalmath::el(gs, i + 1, 1) * here.grad[0] + xtalmath::el(gs, i + 1, 2) * here.grad[1] +
                  xtalmath::el(gs, i + 1, 3) * here.grad[2];
      const double len = std::sqrt(length2(step));
      if (!(len > 0)) break;
      for (double& s : step) s *= 0.05 / len;
    }
    bool moved = false;
    for (int halving = 0; halving < 12; ++halving) {
      double trial[3], from_start[3];
      for (int i = 0; i < 3; ++i) {
        trial[i] = x[i] + step[i];
        from_start[i] = trial[i] - start[static_cast<std::size_t>(i)];
      }
      if (length2(from_start) <= reach * reach) {
        const MapPoint there = map_at(terms, trial);
        if (there.value >= here.value) {
          std::copy(trial, trial + 3, x);
          here = there;
          moved = true;
          break;
        }
      }
      for (double& s : step) s *= 0.5;
    }
    if (!moved || length2(step) < 1e-8) break;
  }
  // A site on a special position: the mean of its images that coincide with it.
  double sum[3] = {0, 0, 0};
  int count = 0;
  for (const LatticeEntry& l : lattice)
    for (const SymOp& o : ops) {
      const std::array<double, 3> y = apply_words(o, x);
      double d[3];
      for (int i = 0; i < 3; ++i)
        d[i] = wrap(l.e * y[static_cast<std::size_t>(i)] + l.t[static_cast<std::size_t>(i)] - x[i]);
      if (length2(d) < SPECIAL * SPECIAL) {
        for (int i = 0; i < 3; ++i) sum[i] += x[i] + d[i];
        ++count;
      }
    }
  std::array<double, 3> top{};
  for (int i = 0; i < 3; ++i) top[static_cast<std::size_t>(i)] = count > 1 ? sum[i] / count : x[i];
  return top;
}

}  // namespace

std::vector<std::array<double, 3>> map_maxima(SolverState& st, const std::vector<std::array<double, 3>>& sites,
                                              double reach) {
  std::vector<SymOp> ops;
  for (int o = 0; o < operator_count(st); ++o) ops.push_back(operator_at(st, o));
  std::vector<LatticeEntry> lattice;
  for (int l = 0; l < lattice_count(st); ++l) lattice.push_back(lattice_at(st, l));
  const Metric metric(st);
  const xtalmath::Mat3& gs = st.cell.reciprocal_metric();
  const std::vector<Term> terms = map_terms(st, ops);

  std::vector<std::array<double, 3>> out = sites;
  if (terms.empty()) return out;
  // Each site climbs on its own, the sites side by side.
  solve::thread_pool().run(
      static_cast<int>(out.size()), solve::solver_threads(st),
      [&](int k) {
        std::array<double, 3>& site = out[static_cast<std::size_t>(k)];
        site = climb(terms, ops, lattice, metric, gs, reach, site);
      },
      [&st] { SXCC_S97(st); });
  return out;
}

}  // namespace orvex::maps
