#include "orvex/symmetry/centricity_evidence.hpp"

#include "orvex/symmetry/centring.hpp"
#include "orvex/symmetry/laue.hpp"

#include "fortio/format.hpp"

#include <gemmi/elem.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace orvex {

namespace {

struct General {
  double s2, intensity, sigma;
  std::int32_t group;  // its group of equivalents
};

// Indices of equal size put a reflection on a mirror, a diagonal two-fold axis or a zone that such an axis
// makes centric in some group; hexagonal axes add the rows with h = -2k and k = -2h.
bool general(int h, int k, int l) {
  const int ah = std::abs(h), ak = std::abs(k), al = std::abs(l);
  return ah != 0 && ak != 0 && al != 0 && ah != ak && ah != al && ak != al && h != -2 * k && k != -2 * h;
}

constexpr double sqrt2 = std::numbers::sqrt2;
constexpr double sqrt_2pi = 2.5066282746310002;

// ln Phi(z), also far out in the lower tail.
double log_normal_cdf(double z) {
  if (z > -30.0) return std::log(0.5 * std::erfc(-z / sqrt2));
  return -0.5 * z * z - std::log(-z) - 0.5 * std::log(2.0 * std::numbers::pi);
}

// exp(r^2 / 2) Phi(-r), without overflow for large r.
double scaled_tail(double r) {
  if (r < 20.0) return std::exp(0.5 * r * r) * 0.5 * std::erfc(r / sqrt2);
  return 1.0 / (r * sqrt_2pi) * (1.0 - 1.0 / (r * r));
}

// ln of the integral over [a, b] of exp(f(x)), by Simpson's rule in 128 intervals, the largest exponent
// taken out first so that nothing underflows.
template <class F>
double log_simpson(F f, double a, double b) {
  constexpr int n = 128;
  const double h = (b - a) / n;
  double e[n + 1];
  double largest = -1e300;
  for (int i = 0; i <= n; ++i) largest = std::max(largest, e[i] = f(a + i * h));
  double sum = 0;
  for (int i = 0; i <= n; ++i) sum += (i == 0 || i == n ? 1.0 : i % 2 ? 4.0 : 2.0) * std::exp(e[i] - largest);
  return largest + std::log(sum * h / 3.0);
}

// The two distributions in units of Sigma (y = I / Sigma, r = sigma / Sigma), each convolved with the
// Gaussian noise of the measurement: the logs of their densities at y, and of their probabilities of y <= 0
// for an intensity that was not above zero. The centric one goes over v = sqrt(I), which takes the
// 1/sqrt(I) of its distribution away, and over the window where the noise lets v lie. NaN when the noise
// leaves no room for it (an intensity far below zero).
double log_acentric(double y, double r) { return 0.5 * r * r - y + log_normal_cdf(y / r - r); }

double log_centric(double y, double r) {
  const double lo = std::sqrt(std::max(0.0, y - 8.0 * r)), hi = std::sqrt(std::max(0.0, y + 8.0 * r));
  if (!(hi > lo)) return std::nan("");
  const double log_p = log_simpson(
      [&](double v) {
        const double z = (y - v * v) / r;
        return -0.5 * v * v - 0.5 * z * z;
      },
      lo, hi);
  return log_p + 0.5 * std::log(2.0 / std::numbers::pi) - std::log(r * sqrt_2pi);
}

double log_acentric_not_above_zero(double r) { return std::log(std::max(0.5 - scaled_tail(r), 1e-300)); }

double log_centric_not_above_zero(double r) {
  const double log_p =
      log_simpson([&](double v) { return -0.5 * v * v + log_normal_cdf(-v * v / r); }, 0.0, std::sqrt(8.0 * r));
  return log_p + 0.5 * std::log(2.0 / std::numbers::pi);
}

constexpr double largest_vote = 3.0;     // of one reflection, in ln of the ratio
constexpr double not_above_zero = 0.01;  // what the reflection reader keeps of an intensity at or below 0

}  // namespace

CentricityEvidence centricity_evidence(const ReflectionSpan& r, const xtalmath::UnitCell& cell, int lattice_column,
                                       int laue_code) {
  CentricityEvidence e;
  if (!cell.is_valid() || r.size() == 0) return e;
  // Equivalents tell little new about the distribution: each group of them counts once, with the mean vote
  // of its members, so that a handful of unique reflections does not look like many. Their intensities are
  // not averaged first, since the reader keeps a negative one as 0.01 and a mean of such values would lift
  // the weakest groups.
  LaueMerger merger;
  merger.merge(std::clamp(laue_code, 1, laue_setting_count), r);
  const auto sorted = merger.sorted();
  std::vector<General> g;
  g.reserve(sorted.size());
  std::int32_t groups = 0;
  for (std::size_t start = 0; start < sorted.size();) {
    std::size_t end = start + 1;
    while (end < sorted.size() && sorted[end].reduced == sorted[start].reduced) ++end;
    int h = 0, k = 0, l = 0;
    unpack_hkl(sorted[start].reduced, h, k, l);
    if (general(h, k, l) && !lattice_forbids(lattice_column, h, k, l)) {
      for (std::size_t j = start; j < end; ++j) {
        const auto m = static_cast<std::size_t>(sorted[j].index);
        if (r.sigma[m] > 0) g.push_back({cell.inverse_d2(r.h[m], r.k[m], r.l[m]), r.intensity[m], r.sigma[m], groups});
      }
      ++groups;
    }
    start = end;
  }
  const std::size_t n = g.size();
  if (groups < 100) return e;
  std::sort(g.begin(), g.end(), [](const General& x, const General& y) { return x.s2 < y.s2; });

  // Shells of equal population, thin enough that the intensity falls little across one.
  const std::size_t shells = std::clamp<std::size_t>(n / 200, 4, 50);
  std::vector<double> votes(static_cast<std::size_t>(groups), 0.0), squares(static_cast<std::size_t>(groups), 0.0);
  std::vector<std::int32_t> voters(static_cast<std::size_t>(groups), 0);
  for (std::size_t s = 0; s < shells; ++s) {
    const std::size_t from = n * s / shells, to = n * (s + 1) / shells;
    const double count = static_cast<double>(to - from);
    double sum_i = 0, sum_v = 0;
    for (std::size_t j = from; j < to; ++j) {
      sum_i += g[j].intensity;
      sum_v += g[j].sigma * g[j].sigma;
    }
    const double mean = sum_i / count;
    if (!(mean > 1.5 * std::sqrt(sum_v / count))) continue;
    for (std::size_t j = from; j < to; ++j) {
      const double y = g[j].intensity / mean, rr = g[j].sigma / mean;
      const auto group = static_cast<std::size_t>(g[j].group);
      const double vote = g[j].intensity <= not_above_zero
                              ? log_centric_not_above_zero(rr) - log_acentric_not_above_zero(rr)
                              : log_centric(y, rr) - log_acentric(y, rr);
      if (!std::isfinite(vote)) continue;
      votes[group] += std::clamp(vote, -largest_vote, largest_vote);
      squares[group] += y * y - rr * rr;
      ++voters[group];
    }
  }
  double odds = 0, sum_square = 0, sum_fourth = 0;
  for (std::size_t k = 0; k < votes.size(); ++k)
    if (voters[k] > 0) {
      odds += votes[k] / voters[k];
      const double square = squares[k] / voters[k];
      sum_square += square;
      sum_fourth += square * square;
      ++e.reflections;
    }
  if (e.reflections == 0) return e;
  const double count = e.reflections;
  e.second_moment = sum_square / count;
  const double spread = std::sqrt(std::max(0.0, sum_fourth / count - e.second_moment * e.second_moment) / count);
  e.below_wilson = e.second_moment < 2.0 - 3.0 * spread;
  e.log_odds = odds;
  e.p_centric = 1.0 / (1.0 + std::exp(-std::clamp(odds, -700.0, 700.0)));
  return e;
}

ZoneFit zone_fit(const ReflectionSpan& r, const xtalmath::UnitCell& cell, int laue_code,
                 std::span<const symkit::Group* const> groups) {
  ZoneFit fit;
  fit.log_likelihood.assign(groups.size(), 0.0);
  if (!cell.is_valid() || r.size() == 0 || groups.size() < 2) return fit;
  LaueMerger merger;
  merger.merge(std::clamp(laue_code, 1, laue_setting_count), r);
  const auto sorted = merger.sorted();

  // Wilson's Sigma from the general reflections, shell by shell; the special ones (those any group makes
  // centric or of epsilon above 1, and that none forbids) are judged.
  struct Special {
    double s2, intensity, sigma;
    std::int32_t group;
    std::size_t kind;  // index into `kinds`
  };
  std::vector<General> general_ones;
  std::vector<Special> special;
  // The (epsilon, centric) of each group for a kind of special reflection.
  std::vector<std::vector<std::pair<int, bool>>> kinds;
  std::int32_t unique = 0;
  for (std::size_t start = 0; start < sorted.size();) {
    std::size_t end = start + 1;
    while (end < sorted.size() && sorted[end].reduced == sorted[start].reduced) ++end;
    int h = 0, k = 0, l = 0;
    unpack_hkl(sorted[start].reduced, h, k, l);
    const xtalmath::Miller hkl{h, k, l};
    bool absent = false, differ = false;
    std::vector<std::pair<int, bool>> kind;
    for (const symkit::Group* g : groups) {
      absent = absent || g->absent(hkl);
      kind.emplace_back(g->epsilon(hkl), g->centric(hkl));
      differ = differ || kind.back() != kind.front();
    }
    const bool is_general = general(h, k, l);
    if (!absent && (is_general || differ)) {
      std::size_t index = 0;
      if (!is_general) {
        index = static_cast<std::size_t>(std::find(kinds.begin(), kinds.end(), kind) - kinds.begin());
        if (index == kinds.size()) kinds.push_back(kind);
      }
      for (std::size_t j = start; j < end; ++j) {
        const auto m = static_cast<std::size_t>(sorted[j].index);
        if (!(r.sigma[m] > 0)) continue;
        const double s2 = cell.inverse_d2(r.h[m], r.k[m], r.l[m]);
        if (is_general)
          general_ones.push_back({s2, r.intensity[m], r.sigma[m], unique});
        else
          special.push_back({s2, r.intensity[m], r.sigma[m], unique, index});
      }
      ++unique;
    }
    start = end;
  }
  if (general_ones.size() < 400 || special.empty()) return fit;
  std::sort(general_ones.begin(), general_ones.end(), [](const General& x, const General& y) { return x.s2 < y.s2; });
  const std::size_t n = general_ones.size();
  const std::size_t shells = std::clamp<std::size_t>(n / 200, 4, 50);
  std::vector<double> upper(shells), mean(shells), noise(shells);
  for (std::size_t s = 0; s < shells; ++s) {
    const std::size_t from = n * s / shells, to = n * (s + 1) / shells;
    double sum_i = 0, sum_v = 0;
    for (std::size_t j = from; j < to; ++j) {
      sum_i += general_ones[j].intensity;
      sum_v += general_ones[j].sigma * general_ones[j].sigma;
    }
    const double count = static_cast<double>(to - from);
    upper[s] = general_ones[to - 1].s2;
    mean[s] = sum_i / count;
    noise[s] = std::sqrt(sum_v / count);
  }

  // Each reflection's log-likelihood under each group, the best of them taken out and a group's loss held
  // within `largest_vote`, so that no outlier decides; equivalents count once, with their mean.
  std::vector<std::vector<double>> votes(groups.size(), std::vector<double>(static_cast<std::size_t>(unique), 0.0));
  std::vector<std::int32_t> voters(static_cast<std::size_t>(unique), 0);
  std::vector<double> ll(groups.size());
  for (const Special& x : special) {
    std::size_t s = static_cast<std::size_t>(std::lower_bound(upper.begin(), upper.end(), x.s2) - upper.begin());
    s = std::min(s, shells - 1);
    if (!(mean[s] > 1.5 * noise[s])) continue;
    const double y = x.intensity / mean[s], rr = x.sigma / mean[s];
    bool finite = true;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      const auto [epsilon, centric] = kinds[x.kind][g];
      const double e = std::max(epsilon, 1);
      if (x.intensity <= not_above_zero)
        ll[g] = centric ? log_centric_not_above_zero(rr / e) : log_acentric_not_above_zero(rr / e);
      else
        ll[g] = (centric ? log_centric(y / e, rr / e) : log_acentric(y / e, rr / e)) - std::log(e);
      finite = finite && std::isfinite(ll[g]);
    }
    if (!finite) continue;
    const double best = *std::max_element(ll.begin(), ll.end());
    const auto u = static_cast<std::size_t>(x.group);
    for (std::size_t g = 0; g < groups.size(); ++g) votes[g][u] += std::max(ll[g] - best, -largest_vote);
    ++voters[u];
  }
  for (std::size_t u = 0; u < voters.size(); ++u) {
    if (voters[u] == 0) continue;
    ++fit.reflections;
    for (std::size_t g = 0; g < groups.size(); ++g) fit.log_likelihood[g] += votes[g][u] / voters[u];
  }
  return fit;
}

std::vector<bool> zone_misfits(const ZoneFit& fit) {
  std::vector<bool> out(fit.log_likelihood.size(), false);
  if (fit.reflections == 0 || fit.log_likelihood.empty()) return out;
  const double best = *std::max_element(fit.log_likelihood.begin(), fit.log_likelihood.end());
  for (std::size_t g = 0; g < out.size(); ++g) out[g] = fit.log_likelihood[g] < best - zone_misfit_log_odds;
  return out;
}

std::string centricity_evidence_line(const CentricityEvidence& e) {
  if (e.below_wilson)
    return fortio::formatted(
        fortio::Format("(\" Intensity distribution of\",I7,\" unique general reflections: \","
                       "\"<I^2>/<I>^2 =\",F5.2,\", below any crystal of many atoms (2 acentric, \","
                       "\"3 centric; a few heavy atoms or a twin): it does not tell the centricity\")"),
        e.reflections, e.second_moment);
  return fortio::formatted(fortio::Format("(\" Intensity distribution of\",I7,\" unique general reflections: \","
                                          "\"P(centrosymmetric) =\",F5.2)"),
                           e.reflections, e.p_centric);
}

double heaviest_element_share(std::span<const std::pair<std::string, double>> contents) {
  double all = 0, heaviest = 0;
  int heaviest_z = 0;
  bool lighter = false;  // another element than the heaviest scatters at all
  for (const auto& [symbol, count] : contents) {
    const gemmi::Element element(symbol);
    const int z = element.atomic_number();
    if (element.is_hydrogen() || z == 0 || count <= 0) continue;
    const double power = count * z * z;
    all += power;
    if (z > heaviest_z) {
      lighter = lighter || heaviest_z > 0;
      heaviest_z = z;
      heaviest = power;
    } else if (z == heaviest_z) {
      heaviest += power;
    } else {
      lighter = true;
    }
  }
  return all > 0 && lighter ? heaviest / all : 0;
}

std::string heavy_element_line(double share) {
  return fortio::formatted(fortio::Format("(\" One element holds\",F5.2,\" of the scattering power of the cell \","
                                          "\"contents: the intensities do not tell the centricity, the \","
                                          "\"structure does (AUTO-START tests the atoms it finds)\")"),
                           share);
}

}  // namespace orvex
