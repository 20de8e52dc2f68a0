/*
 * Turns reflections into map coefficients and sums them into density, either over a whole grid or
 * at chosen points. map_coefficients selects and weights the reflections, choose_grid finds a grid
 * that holds them, and fourier_synthesis fills it by FFT. FourierSeries expands the same
 * coefficients into a list of terms for direct sums, which give values, slopes and curvatures off
 * the grid, and climb uses these to walk to a peak's top. Both routes expand by symmetry
 * themselves, so each set of equivalent reflections should come in once.
 */
#include "orvex/maps/synthesis.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <limits>
#include <numeric>
#include <optional>

#include <fftw3.h>

#include "xtalmath/api.hpp"

namespace orvex::maps {

bool is_patterson(CoefficientKind kind) {
  return kind == CoefficientKind::patterson || kind == CoefficientKind::patterson_calculated;
}

// Scales amplitudes so that the mean of E squared is 1 within each resolution shell, after
// dividing out epsilon. The result keeps the order of the input, which map_coefficients relies on
// when it looks up e[i].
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
  // Shells hold at least 50 reflections where there are enough: 120 give 2 shells of 60, and 1000
  // or more give 20. With n at least 1 no shell is empty, so the mean never divides by 0.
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
  // The other kinds leave f000 at its default, so their maps are not raised by the constant term.
  if (kind == CoefficientKind::observed || kind == CoefficientKind::calculated || kind == CoefficientKind::two_fo_fc)
    set.f000 = f000;
  std::vector<double> e;
  // The shells are averaged over all reflections, including those that the loop below rejects.
  if (kind == CoefficientKind::normalised) e = normalised_amplitudes(reflections, group, cell);
  for (std::size_t i = 0; i < reflections.size(); ++i) {
    const Reflection& r = reflections[i];
    if (r.hkl == Miller{0, 0, 0}) continue;
    const double fc = std::abs(r.fc);
    const bool phased = !is_patterson(kind);
    // Without a calculated structure factor there is no phase to borrow, and the division below
    // would fail. A Patterson needs no phase and keeps the reflection.
    if (phased && fc == 0) continue;
    const double fo = std::max(r.fo, 0.0);
    // A sigma of 0 or less counts as a ratio of 0, so such a reflection is dropped by any positive
    // threshold.
    if (rejection.use_fo_sigma && (r.sigma_fo > 0 ? fo / r.sigma_fo : 0.0) < rejection.fo_sigma_min) continue;
    const double s = sin_theta_over_lambda(cell, r.hkl);
    if (s < rejection.sin_theta_min || (rejection.use_sin_theta_max && s > rejection.sin_theta_max)) continue;
    if (rejection.fc_fo_min > 0 && (fo > 0 ? fc / fo : 0.0) < rejection.fc_fo_min) continue;
    const std::complex<double> phase = phased ? r.fc / fc : std::complex<double>(1, 0);
    std::complex<double> value;
    switch (kind) {
    // A negative difference turns the phase by half a turn: Fo 8 and Fc 10 give -2 along the phase
    // of Fc.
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

// Tells whether n has no prime factor above 5, sizes that FFTW handles fast. n must be at least 1,
// since 0 would be divided forever.
bool smooth(int n) {
  for (int p : {2, 3, 5})
    while (n % p == 0) n /= p;
  return n == 1;
}

// Rounds up to a multiple of the factor, then goes on by whole factors until the size is smooth.
// For a minimum of 49 and a factor of 4 it passes 52 and 56 and returns 60. The factor must itself
// be smooth, or the search would not end.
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
  // The limits are taken over all equivalents, because symmetry can move a large index to another
  // axis.
  std::array<int, 3> hmax{};
  for (const MapCoefficient& t : terms)
    for (const SymOp& op : group.ops()) {
      const Miller h = op.apply_to_hkl(t.hkl);
      for (int i = 0; i < 3; ++i) hmax[i] = std::max(hmax[i], std::abs(h[i]));
    }
  const std::array<double, 3> edges{cell.a(), cell.b(), cell.c()};
  // The spacing is held to 0.01 or more, and the 1e-9 keeps rounding noise from adding a point.
  // The 2 * hmax + 1 is what lets every term pass the fit test in fourier_synthesis, even if the
  // spacing asked for is coarse.
  std::array<int, 3> minimum{}, factor = group.grid_factors();
  for (int i = 0; i < 3; ++i)
    minimum[i] = std::max(static_cast<int>(std::ceil(edges[i] / std::max(spacing[i], 0.01) - 1e-9)), 2 * hmax[i] + 1);
  // Coupled axes take the largest minimum and the common multiple of their factors, so they arrive
  // at the same count. Otherwise a rotation would carry grid points to places between them.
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
  // The remainder keeps the sign of i in C++, so n is added before the second one: on 8 points, -1
  // becomes 7.
  auto wrap = [](int i, int n) { return ((i % n) + n) % n; };
  return at(wrap(u, size_.nu), wrap(v, size_.nv), wrap(w, size_.nw));
}

double DensityMap::minimum() const { return values_.empty() ? 0.0 : *std::min_element(values_.begin(), values_.end()); }

double DensityMap::maximum() const { return values_.empty() ? 0.0 : *std::max_element(values_.begin(), values_.end()); }

namespace {

// Owns one FFTW array, freed by FFTW's own call to match its allocation. Copying is barred because
// two owners would free it twice.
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
  // The density is real, so FFTW needs only h from 0 to nu / 2; the rest follows from Friedel's
  // law. The u axis is the halved one and runs fastest.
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
    // For negative h the Friedel mate is stored instead. At h = 0 both mates lie in the stored
    // half, so both branches must run.
    if (h <= 0) {
      fftw_complex& s = slot(-h, -k, -l);
      s[0] = c.real();
      s[1] = c.imag();
    }
  };
  for (const MapCoefficient& t : coefficients.terms) {
    for (const SymOp& op : group.ops()) {
      const Miller h = op.apply_to_hkl(t.hkl);
      // An index at or beyond half the grid would alias with another: 8 points take indices up to
      // 3 either way. The map's values are still untouched on this failure.
      if (2 * std::abs(h[0]) >= g.nu || 2 * std::abs(h[1]) >= g.nv || 2 * std::abs(h[2]) >= g.nw) {
        error = "Reflection " + std::to_string(h[0]) + " " + std::to_string(h[1]) + " " + std::to_string(h[2]) +
                " does not fit the map grid.";
        return false;
      }
      std::complex<double> c = t.value;
      // An equivalent has the same amplitude, with its phase moved by the operation's translation.
      // Patterson coefficients are squared amplitudes and carry no such shift.
      if (!coefficients.patterson) c *= std::polar(1.0, -2 * std::numbers::pi * phase_turns(op, t.hkl));
      put(h[0], h[1], h[2], c);
    }
  }
  put(0, 0, 0, coefficients.f000);
  // FFTW_ESTIMATE plans without touching the arrays; a measuring plan would overwrite the
  // coefficients already laid down. Dimensions go slowest first, so u comes last. The transform
  // may spoil its input, which is scratch here.
  fftw_plan plan = fftw_plan_dft_c2r_3d(g.nw, g.nv, g.nu, half.data, map.values().data(), FFTW_ESTIMATE);
  fftw_execute(plan);
  fftw_destroy_plan(plan);
  // FFTW does not normalise, so dividing by the cell volume is the only scaling needed.
  const double scale = map.cell().inverse_volume();
  for (double& v : map.values()) v *= scale;
  return true;
}

FourierSeries::FourierSeries(const CoefficientSet& coefficients, const SpaceGroupOps& group,
                             const xtalmath::UnitCell& cell) {
  const double scale = cell.inverse_volume();
  constant_ = coefficients.f000 * scale;
  metric_ = cell.metric();
  std::vector<std::pair<Miller, std::complex<double>>> all;
  for (const MapCoefficient& t : coefficients.terms)
    for (const SymOp& op : group.ops()) {
      Miller h = op.apply_to_hkl(t.hkl);
      std::complex<double> c = t.value;
      if (!coefficients.patterson) c *= std::polar(1.0, -2 * std::numbers::pi * phase_turns(op, t.hkl));
      // Keeps one of each Friedel pair, the one not below 0 0 0, and conjugates to match: -1 2 0
      // becomes 1 -2 0.
      if (h < Miller{0, 0, 0}) {
        h = {-h[0], -h[1], -h[2]};
        c = std::conj(c);
      }
      all.emplace_back(h, c);
    }
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Equivalents that fell on the same indices are cut to one, matching the overwriting in
  // fourier_synthesis. This needs the sort just before it.
  all.erase(std::unique(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
            all.end());
  terms_.reserve(all.size());
  for (const auto& [h, c] : all) {
    // The factor 2 stands for the Friedel mate that was folded away. The 0 0 0 term has no mate
    // and so must come through f000, not among the terms.
    terms_.push_back({static_cast<double>(h[0]), static_cast<double>(h[1]), static_cast<double>(h[2]),
                      2 * scale * c.real(), 2 * scale * c.imag(), h[0], h[1], h[2]});
    for (std::size_t axis = 0; axis < 3; ++axis) index_limit_[axis] = std::max(index_limit_[axis], std::abs(h[axis]));
  }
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

// Adds the series to out at evenly spaced points. For each term the wave at the start is turned by
// the same complex factor from point to point, so a row costs two sine and cosine pairs per term
// however long it is.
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
      // The old real part is needed for the imaginary one, so the new one waits in r.
      const double r = zr * wr - zi * wi;
      zi = zr * wi + zi * wr;
      zr = r;
    }
  }
}

// Gives value, slope and curvature in fractional coordinates, all multiplied by sign, so that -1
// makes a trough look like a peak. waves is scratch space of the caller, kept between calls to
// save allocations.
FourierSeries::Local FourierSeries::local(const Fractional& x, double sign,
                                          std::vector<std::complex<double>>& waves) const {
  constexpr double two_pi = 2 * std::numbers::pi;
  // exp(2 pi i n x) for every index n along each axis, so that a term's phase factor is two products
  // rather than a sine and a cosine of its own.
  std::array<std::size_t, 3> first{};
  std::size_t count = 0;
  for (std::size_t axis = 0; axis < 3; ++axis) {
    // Points at index 0 of each axis, with negative indices before it. Limits of 2, 3 and 1 take 5
    // + 7 + 3 = 15 entries, with zeros at 2, 8 and 13.
    first[axis] = count + static_cast<std::size_t>(index_limit_[axis]);
    count += static_cast<std::size_t>(2 * index_limit_[axis] + 1);
  }
  waves.resize(count);
  for (std::size_t axis = 0; axis < 3; ++axis)
    for (int n = -index_limit_[axis]; n <= index_limit_[axis]; ++n)
      waves[first[axis] + static_cast<std::size_t>(n)] = std::polar(1.0, two_pi * n * x[axis]);
  const std::complex<double>* const along_h = waves.data() + first[0];
  const std::complex<double>* const along_k = waves.data() + first[1];
  const std::complex<double>* const along_l = waves.data() + first[2];
  double value = constant_;
  double g[3] = {0, 0, 0};
  double hess[6] = {0, 0, 0, 0, 0, 0};  // 11 22 33 12 13 23
  for (const Term& t : terms_) {
    const std::complex<double> wave = along_h[t.ih] * along_k[t.ik] * along_l[t.il];
    const double c = wave.real(), s = wave.imag();
    const double level = t.re * c + t.im * s;
    // Differentiating re cos + im sin gives this slope, and doing so again gives minus the level
    // itself; the indices of the term supply the direction.
    const double slope = two_pi * (t.im * c - t.re * s);
    const double curve = -two_pi * two_pi * level;
    value += level;
    g[0] += slope * t.h;
    g[1] += slope * t.k;
    g[2] += slope * t.l;
    hess[0] += curve * t.h * t.h;
    hess[1] += curve * t.k * t.k;
    hess[2] += curve * t.l * t.l;
    hess[3] += curve * t.h * t.k;
    hess[4] += curve * t.h * t.l;
    hess[5] += curve * t.k * t.l;
  }
  Local at;
  at.value = sign * value;
  for (std::size_t i = 0; i < 3; ++i) at.slope[i] = sign * g[i];
  at.curvature = {sign * hess[0], sign * hess[3], sign * hess[4], sign * hess[3], sign * hess[1],
                  sign * hess[5], sign * hess[4], sign * hess[5], sign * hess[2]};
  return at;
}

// Estimates how high the top near x is from a single evaluation, by the peak of the local
// quadratic. In one dimension a value of 4, slope 2 and curvature -10 give 4.2. Where the series
// does not curve down all round the quadratic has no top, and infinity is returned. The height
// keeps the sign factor, unlike the result of climb.
double FourierSeries::crest(const Fractional& x, double sign) const {
  std::vector<std::complex<double>> waves;
  const Local here = local(x, sign, waves);
  const xtalmath::Mat3& h = here.curvature;
  const double minor = h(1, 1) * h(2, 2) - h(1, 2) * h(2, 1);
  const auto inverse = h(1, 1) < 0 && minor > 0 && h.determinant() < 0 ? h.inverse() : std::nullopt;
  if (!inverse) return std::numeric_limits<double>::infinity();
  const auto d = *inverse * here.slope;
  return here.value - 0.5 * (d[0] * here.slope[0] + d[1] * here.slope[1] + d[2] * here.slope[2]);
}

// Moves x to the top and returns the density there with its own sign, so sign must be 1 or -1. x
// is not wrapped back into the cell.
double FourierSeries::climb(Fractional& x, double max_step, double sign) const {
  // Newton steps where the series curves down all round; elsewhere (the flank of a peak, the trough round a
  // heavy atom, which curves up along the trough) the curvature is shifted down by a multiple of the
  // metric until it does, which turns the step uphill and shortens it (Levenberg and Marquardt). A step
  // that does not gain is taken again with a larger shift, so the value never falls and the climb ends at
  // the top it started under.
  const auto negative_definite = [](const xtalmath::Mat3& m) {
    // Leading minors of signs minus, plus, minus are the test for a matrix that curves down in
    // every direction.
    const double minor = m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1);
    return m(1, 1) < 0 && minor > 0 && m.determinant() < 0;
  };
  const auto length = [this](const Fractional& d) {  // Å
    const Fractional gd = metric_ * d;
    return std::sqrt(std::max(0.0, d[0] * gd[0] + d[1] * gd[1] + d[2] * gd[2]));
  };
  std::vector<std::complex<double>> waves;
  Local here = local(x, sign, waves);
  double shift = 0;
  for (int iteration = 0; iteration < 60; ++iteration) {
    // The size of the curvature per Å^2, for the first shift that the step needs.
    double curvature = 0;
    // Dividing by the metric's diagonal turns fractional units into Å, so long and short axes
    // compare fairly.
    for (int i = 1; i <= 3; ++i) curvature = std::max(curvature, std::abs(here.curvature(i, i)) / metric_(i, i));
    const double least = 1e-3 * curvature;
    bool gained = false;
    for (int attempt = 0; attempt < 40 && !gained; ++attempt) {
      xtalmath::Mat3 shifted = here.curvature;
      // Subtracting the metric, not the identity, shifts the curvature equally in all directions
      // of real space, whatever the cell's shape.
      for (std::size_t i = 0; i < 9; ++i) shifted[i] -= shift * metric_[i];
      const auto inverse = negative_definite(shifted) ? shifted.inverse() : std::nullopt;
      if (!inverse) {
        // From 0 the shift starts at a thousandth of the curvature and doubles, passing the
        // curvature itself after ten doublings.
        shift = std::max(2 * shift, least);
        continue;
      }
      const auto d = *inverse * here.slope;
      Fractional step{-d[0], -d[1], -d[2]};
      // Only an unshifted step may end the climb, as a large shift makes steps short far from any
      // top.
      const double size = length(step);
      // A Newton step this small is the top to well within a thousandth of an Angstrom.
      if (shift == 0 && size < 1e-5) return sign * here.value;
      // Shortening keeps the direction and stops a flat curvature from throwing x onto another
      // peak.
      if (size > max_step)
        for (double& v : step) v *= max_step / size;
      const Fractional trial{x[0] + step[0], x[1] + step[1], x[2] + step[2]};
      const Local there = local(trial, sign, waves);
      // Equal values count as no gain, so rounding noise at the top cannot keep the climb going.
      if (there.value > here.value) {
        x = trial;
        here = there;
        gained = true;
        // A small shift drops to exactly 0, which brings back pure Newton steps and lets the size
        // test above end the climb.
        shift = shift / 4 < least ? 0 : shift / 4;
      } else {
        shift = std::max(4 * shift, least);
      }
    }
    // With no gain after 40 attempts, the present point is kept as the top.
    if (!gained) break;
  }
  return sign * here.value;
}

}  // namespace orvex::maps
