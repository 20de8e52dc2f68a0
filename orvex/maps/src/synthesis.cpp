#include "orvex/maps/synthesis.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include <fftw3.h>

#include "xtalmath/api.hpp"

namespace orvex::maps {

bool is_patterson(CoefficientKind kind) {
  return kind == CoefficientKind::patterson || kind == CoefficientKind::patterson_calculated;
}

std::vector<double> normalised_amplitudes(std::span<const Reflection> reflections, const SpaceGroupOps& group,
                                          const xtalmath::UnitCell& cell) {
  const std::size_t n = reflections.size();
  std::vector<double> e(n, 0.0);
  if (n == 0) return e;
  std::vector<double> s2(n), weighted(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Reflection& r = reflections[i];
    s2[i] = cell.inverse_d2(r.hkl[0], r.hkl[1], r.hkl[2]);
    weighted[i] = r.fo * r.fo / group.epsilon(r.hkl);
  }
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return s2[a] < s2[b]; });
  const std::size_t shells = std::clamp<std::size_t>(n / 50, 1, 20);
  for (std::size_t s = 0; s < shells; ++s) {
    const std::size_t begin = s * n / shells, end = (s + 1) * n / shells;
    double mean = 0;
    for (std::size_t i = begin; i < end; ++i) mean += weighted[order[i]];
    mean /= static_cast<double>(end - begin);
    for (std::size_t i = begin; i < end; ++i) e[order[i]] = mean > 0 ? std::sqrt(weighted[order[i]] / mean) : 0.0;
  }
  return e;
}

CoefficientSet map_coefficients(std::span<const Reflection> reflections, CoefficientKind kind,
                                const SpaceGroupOps& group, const xtalmath::UnitCell& cell, const Rejection& rejection,
                                double f000) {
  CoefficientSet set;
  set.patterson = is_patterson(kind);
  if (kind == CoefficientKind::observed || kind == CoefficientKind::calculated || kind == CoefficientKind::two_fo_fc)
    set.f000 = f000;
  std::vector<double> e;
  if (kind == CoefficientKind::normalised) e = normalised_amplitudes(reflections, group, cell);
  for (std::size_t i = 0; i < reflections.size(); ++i) {
    const Reflection& r = reflections[i];
    if (r.hkl == Miller{0, 0, 0}) continue;
    const double fc = std::abs(r.fc);
    const bool phased = !is_patterson(kind);
    if (phased && fc == 0) continue;
    const double fo = std::max(r.fo, 0.0);
    if (rejection.use_fo_sigma && (r.sigma_fo > 0 ? fo / r.sigma_fo : 0.0) < rejection.fo_sigma_min) continue;
    const double s = sin_theta_over_lambda(cell, r.hkl);
    if (s < rejection.sin_theta_min || (rejection.use_sin_theta_max && s > rejection.sin_theta_max)) continue;
    if (rejection.fc_fo_min > 0 && (fo > 0 ? fc / fo : 0.0) < rejection.fc_fo_min) continue;
    const std::complex<double> phase = phased ? r.fc / fc : std::complex<double>(1, 0);
    std::complex<double> value;
    switch (kind) {
    case CoefficientKind::difference: value = (fo - fc) * phase; break;
    case CoefficientKind::observed: value = fo * phase; break;
    case CoefficientKind::calculated: value = r.fc; break;
    case CoefficientKind::two_fo_fc: value = (2 * fo - fc) * phase; break;
    case CoefficientKind::normalised: value = e[i] * phase; break;
    case CoefficientKind::patterson: value = fo * fo; break;
    case CoefficientKind::patterson_calculated: value = fc * fc; break;
    }
    if (value == std::complex<double>()) continue;
    set.terms.push_back({r.hkl, value});
    ++set.used;
  }
  return set;
}

namespace {

bool smooth(int n) {
  for (int p : {2, 3, 5})
    while (n % p == 0) n /= p;
  return n == 1;
}

int grid_count(int minimum, int factor) {
  int n = std::max(minimum, factor);
  n = (n + factor - 1) / factor * factor;
  while (!smooth(n)) n += factor;
  return n;
}

}  // namespace

GridSize choose_grid(const xtalmath::UnitCell& cell, const SpaceGroupOps& group, double spacing,
                     std::span<const MapCoefficient> terms) {
  return choose_grid(cell, group, {spacing, spacing, spacing}, terms);
}

GridSize choose_grid(const xtalmath::UnitCell& cell, const SpaceGroupOps& group, const std::array<double, 3>& spacing,
                     std::span<const MapCoefficient> terms) {
  std::array<int, 3> hmax{};
  for (const MapCoefficient& t : terms)
    for (const SymOp& op : group.ops()) {
      const Miller h = op.apply_to_hkl(t.hkl);
      for (int i = 0; i < 3; ++i) hmax[i] = std::max(hmax[i], std::abs(h[i]));
    }
  const std::array<double, 3> edges{cell.a(), cell.b(), cell.c()};
  std::array<int, 3> minimum{}, factor = group.grid_factors();
  for (int i = 0; i < 3; ++i)
    minimum[i] = std::max(static_cast<int>(std::ceil(edges[i] / std::max(spacing[i], 0.01) - 1e-9)), 2 * hmax[i] + 1);
  const auto coupled = group.coupled_axes();
  std::array<int, 3> n{};
  for (int i = 0; i < 3; ++i) {
    int m = minimum[i], f = factor[i];
    for (int j = 0; j < 3; ++j)
      if (coupled[i][j]) {
        m = std::max(m, minimum[j]);
        f = std::lcm(f, factor[j]);
      }
    n[i] = grid_count(m, f);
  }
  return {n[0], n[1], n[2]};
}

double DensityMap::at_wrapped(int u, int v, int w) const {
  auto wrap = [](int i, int n) { return ((i % n) + n) % n; };
  return at(wrap(u, size_.nu), wrap(v, size_.nv), wrap(w, size_.nw));
}

double DensityMap::minimum() const { return values_.empty() ? 0.0 : *std::min_element(values_.begin(), values_.end()); }

double DensityMap::maximum() const { return values_.empty() ? 0.0 : *std::max_element(values_.begin(), values_.end()); }

namespace {

struct FftwComplex {
  explicit FftwComplex(std::size_t n) : data(fftw_alloc_complex(n)) {}
  ~FftwComplex() { fftw_free(data); }
  FftwComplex(const FftwComplex&) = delete;
  FftwComplex& operator=(const FftwComplex&) = delete;
  fftw_complex* data;
};

}  // namespace

bool fourier_synthesis(const CoefficientSet& coefficients, const SpaceGroupOps& group, DensityMap& map,
                       std::string& error) {
  const GridSize g = map.size();
  if (g.nu < 1 || g.nv < 1 || g.nw < 1) {
    error = "The map grid has no points.";
    return false;
  }
  const int nh = g.nu / 2 + 1;
  const std::size_t count = static_cast<std::size_t>(nh) * g.nv * g.nw;
  FftwComplex half(count);
  std::fill_n(reinterpret_cast<double*>(half.data), 2 * count, 0.0);
  auto slot = [&](int h, int k, int l) -> fftw_complex& {
    const int kk = ((k % g.nv) + g.nv) % g.nv, ll = ((l % g.nw) + g.nw) % g.nw;
    return half.data[(static_cast<std::size_t>(ll) * g.nv + kk) * nh + h];
  };
  // The transform sums exp(+2 pi i h.x): the conjugate of each coefficient goes in.
  auto put = [&](int h, int k, int l, std::complex<double> c) {
    if (h >= 0) {
      fftw_complex& s = slot(h, k, l);
      s[0] = c.real();
      s[1] = -c.imag();
    }
    if (h <= 0) {
      fftw_complex& s = slot(-h, -k, -l);
      s[0] = c.real();
      s[1] = c.imag();
    }
  };
  for (const MapCoefficient& t : coefficients.terms) {
    for (const SymOp& op : group.ops()) {
      const Miller h = op.apply_to_hkl(t.hkl);
      if (2 * std::abs(h[0]) >= g.nu || 2 * std::abs(h[1]) >= g.nv || 2 * std::abs(h[2]) >= g.nw) {
        error = "Reflection " + std::to_string(h[0]) + " " + std::to_string(h[1]) + " " + std::to_string(h[2]) +
                " does not fit the map grid.";
        return false;
      }
      std::complex<double> c = t.value;
      if (!coefficients.patterson) c *= std::polar(1.0, -2 * std::numbers::pi * phase_turns(op, t.hkl));
      put(h[0], h[1], h[2], c);
    }
  }
  put(0, 0, 0, coefficients.f000);
  fftw_plan plan = fftw_plan_dft_c2r_3d(g.nw, g.nv, g.nu, half.data, map.values().data(), FFTW_ESTIMATE);
  fftw_execute(plan);
  fftw_destroy_plan(plan);
  const double scale = map.cell().inverse_volume();
  for (double& v : map.values()) v *= scale;
  return true;
}

FourierSeries::FourierSeries(const CoefficientSet& coefficients, const SpaceGroupOps& group,
                             const xtalmath::UnitCell& cell) {
  const double scale = cell.inverse_volume();
  constant_ = coefficients.f000 * scale;
  std::vector<std::pair<Miller, std::complex<double>>> all;
  for (const MapCoefficient& t : coefficients.terms)
    for (const SymOp& op : group.ops()) {
      Miller h = op.apply_to_hkl(t.hkl);
      std::complex<double> c = t.value;
      if (!coefficients.patterson) c *= std::polar(1.0, -2 * std::numbers::pi * phase_turns(op, t.hkl));
      if (h < Miller{0, 0, 0}) {
        h = {-h[0], -h[1], -h[2]};
        c = std::conj(c);
      }
      all.emplace_back(h, c);
    }
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  all.erase(std::unique(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
            all.end());
  terms_.reserve(all.size());
  for (const auto& [h, c] : all)
    terms_.push_back({static_cast<double>(h[0]), static_cast<double>(h[1]), static_cast<double>(h[2]),
                      2 * scale * c.real(), 2 * scale * c.imag()});
}

double FourierSeries::value(const Fractional& x) const {
  // rho = constant + sum 2/V Re(C exp(-2 pi i h.x)) = constant + sum re cos + im sin.
  double sum = constant_;
  for (const Term& t : terms_) {
    const double phase = 2 * std::numbers::pi * (t.h * x[0] + t.k * x[1] + t.l * x[2]);
    sum += t.re * std::cos(phase) + t.im * std::sin(phase);
  }
  return sum;
}

void FourierSeries::add_row(const Fractional& start, const Fractional& step, std::span<double> out) const {
  constexpr double two_pi = 2 * std::numbers::pi;
  for (double& v : out) v += constant_;
  for (const Term& t : terms_) {
    const double phase = two_pi * (t.h * start[0] + t.k * start[1] + t.l * start[2]);
    const double delta = two_pi * (t.h * step[0] + t.k * step[1] + t.l * step[2]);
    double zr = std::cos(phase), zi = std::sin(phase);
    const double wr = std::cos(delta), wi = std::sin(delta);
    for (double& v : out) {
      v += t.re * zr + t.im * zi;
      const double r = zr * wr - zi * wi;
      zi = zr * wi + zi * wr;
      zr = r;
    }
  }
}

bool FourierSeries::climb(Fractional& x, double max_step) const {
  using xtalmath::el;
  constexpr double two_pi = 2 * std::numbers::pi;
  // Expanded along the first row, in the order the steps have always been worked out.
  const auto determinant = [](const xtalmath::Mat3& m) {
    return el(m, 1, 1) * (el(m, 2, 2) * el(m, 3, 3) - el(m, 2, 3) * el(m, 3, 2)) -
           el(m, 1, 2) * (el(m, 2, 1) * el(m, 3, 3) - el(m, 2, 3) * el(m, 3, 1)) +
           el(m, 1, 3) * (el(m, 2, 1) * el(m, 3, 2) - el(m, 2, 2) * el(m, 3, 1));
  };
  Fractional at = x;
  for (int iteration = 0; iteration < 8; ++iteration) {
    double g[3] = {0, 0, 0};
    xtalmath::Mat3 hess{};
    for (const Term& t : terms_) {
      const double phase = two_pi * (t.h * at[0] + t.k * at[1] + t.l * at[2]);
      const double c = std::cos(phase), s = std::sin(phase);
      const double slope = two_pi * (t.im * c - t.re * s);
      const double curve = -two_pi * two_pi * (t.re * c + t.im * s);
      const double h[3] = {t.h, t.k, t.l};
      for (int i = 0; i < 3; ++i) {
        g[i] += slope * h[i];
        for (int j = i; j < 3; ++j) el(hess, i + 1, j + 1) += curve * h[i] * h[j];
      }
    }
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j < i; ++j) el(hess, i, j) = el(hess, j, i);
    // Solve H d = -g (Cramer); H must be negative definite at a maximum.
    const double det = determinant(hess);
    const double minor = el(hess, 1, 1) * el(hess, 2, 2) - el(hess, 1, 2) * el(hess, 2, 1);
    if (!(el(hess, 1, 1) < 0 && minor > 0 && det < 0)) return false;
    double d[3];
    for (int col = 1; col <= 3; ++col) {
      xtalmath::Mat3 m = hess;
      for (int i = 1; i <= 3; ++i) el(m, i, col) = -g[i - 1];
      d[col - 1] = determinant(m) / det;
    }
    double largest = 0;
    for (double v : d) largest = std::max(largest, std::abs(v));
    const double shrink = largest > max_step ? max_step / largest : 1.0;
    for (int i = 0; i < 3; ++i) at[i] += d[i] * shrink;
    if (largest < 1e-7) break;
  }
  x = at;
  return true;
}

}  // namespace orvex::maps
