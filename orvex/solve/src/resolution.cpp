// Resolution statistics: shell counts of the unique data, the possible unique reflections up to
// the data's resolution, the Wilson-plot sums and the EGEN list of possible reflections.
#include "orvex/solve/resolution.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "fortio/format.hpp"
#include "orvex/solve/operator_words.hpp"
#include "reflections_output.hpp"

namespace orvex::solve {

using reduction_detail::put;

// The result is one-based: 1 plus the number of limits whose sin²θ is exceeded. A reflection
// exactly on a limit stays in the inner shell because the test is strict. At a wavelength of 1.0 a
// limit of 1.0 Å stands at sin²θ = 0.25, so 0.25 does not pass it and 0.26 does. An undefined
// sin²θ fails each comparison and gives shell 1.
int ResolutionShells::d_shell(double sin2, double wavelength) noexcept {
  // d = λ / (2 sinθ) against each limit, compared as sin²θ as the possible reflections are, so
  // that a complete data set fills its shells exactly.
  int shell = 1;
  for (const double t : RESOLUTION_LIMITS) {
    const double st = wavelength / (2 * t);
    if (sin2 > st * st) ++shell;
  }
  return shell;
}

// Fills two independent tables from one unique reflection: fifteen Wilson shells, equal steps of
// 0.03 in (sinθ/λ)², and the d shells of the printed table. With sin²θ = 0.1 and a wavelength of
// 1.0, s2 is 3.33, so the Wilson shell is 3, whose centre resolution_statistics later takes as
// 0.105.
void ResolutionShells::add(double mean, int epsilon, double sin2, double wavelength, bool unobserved_) noexcept {
  // The shell index stays in the table whatever the numbers: a negative or undefined sin²θ (a cell
  // that closes no lattice) counts in the first shell.
  const double s2 = 33.3333 * sin2 / (wavelength * wavelength);
  // The cap of 14.1 gathers everything beyond the table in its last shell, 14. The test for a
  // positive value comes first because converting an undefined number to int has no defined
  // result.
  const int j = s2 > 0 ? static_cast<int>(std::min(14.1, s2)) : 0;
  wilson_count[static_cast<std::size_t>(j)] += 1;
  wilson_sum[static_cast<std::size_t>(j)] += mean / epsilon;
  const auto d = static_cast<std::size_t>(d_shell(sin2, wavelength) - 1);
  measured[d] += 1;
  // Unobserved reflections are counted in measured as well, so the observed count is obtained
  // later by subtraction.
  if (unobserved_) unobserved[d] += 1;
}

ResolutionResult resolution_statistics(const ResolutionShells& shells, const ReductionSymmetry& sym,
                                       const ResolutionSettings& s, std::string& listing,
                                       const std::function<void()>& poll) {
  ResolutionResult res;
  const double lambda = s.wavelength;
  const double q = s.max_sin2;
  const bool egen = s.egen_active();

  // n is the outermost shell that holds data, at least 1 even when all are empty. Empty shells
  // inside it are still printed.
  int n = 1;
  for (int j = 1; j <= 13; ++j)
    if (shells.measured[static_cast<std::size_t>(j - 1)] > 0) n = j;
  double dl = RESOLUTION_LIMITS[static_cast<std::size_t>(n - 1)];
  // EGEN may need reflections finer than the last shell limit, so the spacing follows the largest
  // sin²θ when that is smaller. The added 0.001 keeps the divisor above zero.
  if (egen) dl = std::min(dl, lambda / (2 * std::sqrt(q + 0.001)));
  int limit[3];
  // Indices beyond 99 cannot be packed, and the screening never lets them through.
  for (int i = 0; i < 3; ++i) limit[i] = std::min(static_cast<int>(s.cell[static_cast<std::size_t>(i)] / dl), 99);

  // A limit shorter than half the wavelength has a sine above 1. The square root is then held at
  // zero and 2θ comes out as 180 degrees.
  std::array<double, 13> sin2_limit{}, two_theta{}, observed{};
  for (int j = 0; j < n; ++j) {
    const double st = lambda / (2 * RESOLUTION_LIMITS[static_cast<std::size_t>(j)]);
    sin2_limit[static_cast<std::size_t>(j)] = st * st;
    two_theta[static_cast<std::size_t>(j)] =
        2 * std::atan2(st, std::sqrt(std::max(0.0, 1 - st * st))) * 180 / std::numbers::pi;
    observed[static_cast<std::size_t>(j)] = static_cast<double>(shells.measured[static_cast<std::size_t>(j)] -
                                                                shells.unobserved[static_cast<std::size_t>(j)]);
  }

  // Half (or a quarter) of the index space holds every representative.
  const auto& ops = sym.operators;
  // The lower bounds only spare work, but they must not cut off the equivalent that the loop below
  // selects, the one with the largest packed index. For two operators the signs of the y and z
  // diagonal terms decide which index can start at zero; three or six operators keep the negative
  // ranges of both h and k.
  int h0 = -limit[0], k0 = -limit[1];
  if (ops.size() == 2) {
    if (ops[1].rot[1][1] * ops[1].rot[2][2] >= 0)
      h0 = 0;
    else
      k0 = 0;
  } else if (ops.size() == 4 || ops.size() == 5 || ops.size() >= 7) {
    k0 = 0;
    if (ops.size() == 4 && ops[1].rot[0][1] == 0 && ops[2].rot[0][1] == 0) h0 = 0;
  }

  double egen_lo = 0, egen_hi = 0;
  if (egen) {
    const double a = lambda / (2 * s.egen_dmax), b = lambda / (2 * s.egen_dmin);
    egen_lo = a * a;
    egen_hi = std::min(q, b * b);
  }

  for (int l = 0; l <= limit[2]; ++l) {
    for (int k = k0; k <= limit[1]; ++k) {
      for (int h = h0; h <= limit[0]; ++h) {
        if (sym.lattice_absent({h, k, l})) continue;
        const std::int32_t p = packed_hkl(h, k, l);
        if (p <= 0) continue;
        bool skip = false;
        for (std::size_t o = 1; o < ops.size() && !skip; ++o) {
          const xtalmath::Vec3 image = hkl_image(ops[o], h, k, l);
          // The factor 1.001 precedes truncation so that an image of 2.9999 becomes 3, not 2. At
          // the bound of 99 it gives 99.099, which still truncates to 99.
          const int e0 = static_cast<int>(1.001 * image[0]), e1 = static_cast<int>(1.001 * image[1]),
                    e2 = static_cast<int>(1.001 * image[2]);
          std::int32_t pq = packed_hkl(e0, e1, e2);
          if (std::abs(pq) > p || std::abs(e0) > 99 || std::abs(e1) > 99 || std::abs(e2) > 99) {
            skip = true;
            break;
          }
        }
        if (skip) continue;
        // h is the representative of its equivalents here.
        const bool absent = sym.group.absent({h, k, l});
        const double s2 = sym.sin2theta(h, k, l);
        if (s2 < 0.0001) continue;
        // Each allowed reflection is shared linearly between two neighbouring histogram points: r
        // = 3.25 adds 0.75 to point 3 and 0.25 to point 4. As s2 is at most q here, r stays below
        // 10 and the upper point is at most 10.
        if (egen && s2 >= egen_lo && s2 <= egen_hi) {
          if (!absent) {
            const double r = 10 * s2 / (q + 0.001);
            const int b = static_cast<int>(r);
            if (b <= 9) {
              res.egen_histogram[static_cast<std::size_t>(b)] += 1 - (r - b);
              res.egen_histogram[static_cast<std::size_t>(b) + 1] += r - b;
              res.egen_pairs.push_back(static_cast<float>(p + 0.5));
              res.egen_pairs.push_back(static_cast<float>(s2));
            }
          } else if (s.esel_emin <= 0) {
            res.egen_pairs.push_back(static_cast<float>(p + 0.5));
            res.egen_pairs.push_back(static_cast<float>(s2));
          }
        }
        if (absent) continue;
        // This is the same strict comparison as in d_shell, so measured and theoretical counts
        // share their boundaries. Reflections beyond the last limit fall in entry n, which is not
        // printed.
        int shell = 0;
        while (shell < n && s2 > sin2_limit[static_cast<std::size_t>(shell)]) ++shell;
        res.theory[static_cast<std::size_t>(shell)] += 1;
      }
    }
    if (poll) poll();
  }
  res.shells = n;

  static const fortio::Format heading(
      "(///' NUMBER OF UNIQUE DATA AS A FUNCTION OF RESOLUTION ',"
      "'IN ANGSTROMS'//' Resolution  Inf',13F8.2)");
  static const fortio::Format obs_line("(/' N(observed) ',13F8.0)");
  static const fortio::Format meas_line("(/' N(measured) ',13F8.0)");
  static const fortio::Format theory_line("(/' N(theory)   ',13F8.0)");
  static const fortio::Format theta_line("(/' Two-theta   0.0',13F8.1)");
  std::vector<fortio::Value> values;
  values.reserve(13);
  const auto row = [&](const fortio::Format& f, auto value_of) {
    values.clear();
    for (int j = 0; j < n; ++j) values.emplace_back(static_cast<double>(value_of(static_cast<std::size_t>(j))));
    fortio::write(listing, f, std::span<const fortio::Value>(values));
    listing.push_back('\n');
  };
  row(heading, [](std::size_t j) { return RESOLUTION_LIMITS[j]; });
  row(obs_line, [&](std::size_t j) { return observed[j]; });
  row(meas_line, [&](std::size_t j) { return static_cast<double>(shells.measured[j]); });
  row(theory_line, [&](std::size_t j) { return static_cast<double>(res.theory[j]); });
  row(theta_line, [&](std::size_t j) { return two_theta[j]; });

  // Wilson plot: ln of the mean intensity over ε against s², from shells of 10 and more.
  for (std::size_t j = 0; j < 15; ++j) {
    const auto count = static_cast<double>(shells.wilson_count[j]);
    if (count < 9.5) continue;
    const double x = 0.015 + 0.03 * static_cast<double>(j);
    const double y = std::log(shells.wilson_sum[j] / count);
    res.wilson[0] += 1;
    res.wilson[1] += x;
    res.wilson[2] += x * x;
    res.wilson[3] += y;
    res.wilson[4] += x * y;
  }
  return res;
}

}  // namespace orvex::solve
