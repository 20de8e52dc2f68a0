/*
 * Sorts reflections into nine shells of s = sin(theta)/lambda and turns the result into the text
 * of the listing's intensity statistics. The shell limits come from a sorted copy of s; one pass
 * over the reflections then gathers counts, extremes and sums, and the rest is formatting. Two
 * small helpers give the column of a sigma/I ratio and the angle in degrees.
 */
#include <algorithm>
#include <cmath>
#include <numeric>

#include "fortio/format.hpp"
#include "hkl/analysis.hpp"

namespace hkl {

namespace {

constexpr int shells = 10;
constexpr int classes = 5;

struct Shell {
  long count = 0;
  std::array<long, classes> by_class{};
  double inverse_ratio = 0;  // sum of I/sigma
};

// A limit belongs to the class below it: 0.01 gives class 0, 0.02 class 1. The four limits are
// also printed in the table's heading and, as F/sigma(F), above the totals, so they must change
// together.
int ratio_class(float r) {
  if (r <= 0.01f) return 0;
  if (r <= 0.03f) return 1;
  if (r <= 0.05f) return 2;
  if (r <= 0.66f) return 3;
  return 4;
}

// Bragg's law, sin(theta) = s lambda. The clamp keeps asin from giving NaN when the product passes
// 1.
double theta_of(double s, double wavelength) {
  return std::asin(std::clamp(s * wavelength, -1.0, 1.0)) * 180.0 / 3.14159265358979;
}

}  // namespace

std::vector<std::string> intensity_statistics_lines(const Reflections& r, double wavelength) {
  const std::size_t n = r.size();
  // The front, back and h[0] taken below need at least one reflection.
  if (n == 0) return {};

  // Upper bounds of s: the (step j)-th smallest value, the ninth the largest. Sets too small for nine
  // equal shells take the nearest ranks that exist.
  std::vector<float> sorted(r.stol);
  std::sort(sorted.begin(), sorted.end());
  std::array<float, 9> bound{};
  // 900 reflections give step 100 and ranks 100 to 800. With 14 the step rounds to 2, eight steps
  // pass the end, and the ranks become ceil(14 j / 9): 2, 4, 5, 7 and so on.
  const long step = std::lround(static_cast<double>(n) / 9.0);
  const bool even = step > 0 && static_cast<std::size_t>(step) * 8 <= n;
  for (std::size_t j = 1; j <= 8; ++j) {
    std::size_t rank = even ? static_cast<std::size_t>(step) * j
                            : static_cast<std::size_t>(std::ceil(static_cast<double>(n) * double(j) / 9.0));
    rank = std::clamp<std::size_t>(rank, 1, n);
    bound[j - 1] = sorted[rank - 1];
  }
  // The largest s closes the ninth shell, so the search below finds a bound for it and the shell
  // index stays at 8 or less.
  bound[8] = sorted.back();

  std::array<Shell, shells> table{};
  float imax = -1e30f, imin = 1e30f, fmax = -1e12f, fmin = 1e12f;
  int hmax = r.h[0], hmin = r.h[0], kmax = r.k[0], kmin = r.k[0], lmax = r.l[0], lmin = r.l[0];
  double isum = 0, fsum = 0;
  long low = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const float in = r.intensity[i], s = r.stol[i];
    // A weak reflection may be measured negative; the absolute value keeps the root real, so I =
    // -4 counts as F = 2.
    const float f = std::sqrt(std::fabs(in));
    imax = std::max(imax, in), imin = std::min(imin, in);
    fmax = std::max(fmax, f), fmin = std::min(fmin, f);
    hmax = std::max(hmax, r.h[i]), hmin = std::min(hmin, r.h[i]);
    kmax = std::max(kmax, r.k[i]), kmin = std::min(kmin, r.k[i]);
    lmax = std::max(lmax, r.l[i]), lmin = std::min(lmin, r.l[i]);
    isum += in;
    fsum += f;
    if (s <= 0.2f) ++low;
    // The floor of 0.01 avoids a division by zero: I = 0 with sigma 5 gives a ratio of 500.
    const float ratio = r.sigma[i] / std::max(std::fabs(in), 0.01f);
    // The first bound not below s decides. Where several bounds are equal the earliest shell takes
    // the reflections and the later ones stay empty.
    const auto shell = static_cast<std::size_t>(
        std::find_if(bound.begin(), bound.end(), [&](float b) { return b >= s; }) - bound.begin());
    Shell& sh = table[shell];
    ++sh.count;
    ++sh.by_class[static_cast<std::size_t>(ratio_class(ratio))];
    sh.inverse_ratio += 1.0 / ratio;
  }
  const float smin = sorted.front(), smax = sorted.back();

  const auto percentages = [](const Shell& sh) {
    // An empty shell is divided by 1 and so prints zeros.
    const double count = sh.count == 0 ? 1.0 : double(sh.count);
    std::array<double, classes> p{};
    for (std::size_t c = 0; c < classes; ++c) p[c] = 100.0 * double(sh.by_class[c]) / count;
    return p;
  };

  std::vector<std::string> lines{
      "", " Reflection statistics :", "", "   Th(min)   Th(max)   Nr_refl          percentage with sigma(I)/I :",
      std::string(31, ' ') + "<----- 0.01 ----- 0.03 ----- 0.05 ----- 0.66 -----> <I/sig(I)>"};
  static const fortio::Format shell_row("(F8.1,F10.1,I11,F8.1,4F11.1,F10.2)");
  for (std::size_t j = 0; j < 9; ++j) {
    const float lower = j == 0 ? smin : bound[j - 1];
    if (lower > smax) continue;
    const Shell& sh = table[j];
    const auto p = percentages(sh);
    const double mean = sh.inverse_ratio / (sh.count == 0 ? 1.0 : double(sh.count));
    lines.push_back(fortio::formatted(shell_row, theta_of(lower, wavelength), theta_of(bound[j], wavelength), sh.count,
                                      p[0], p[1], p[2], p[3], p[4], mean));
  }
  Shell total;
  // The I/sigma sums are left out, as the totals row prints no mean.
  for (const Shell& sh : table) {
    total.count += sh.count;
    for (std::size_t c = 0; c < classes; ++c) total.by_class[c] += sh.by_class[c];
  }
  const auto p = percentages(total);
  lines.emplace_back();
  // F/sigma(F) is twice I/sigma(I), so the limits 0.01, 0.03, 0.05 and 0.66 read here as 200,
  // 66.7, 40 and about 3.
  lines.push_back(" Percentage F/sigma(F):        <-----  200 ----- 66.7 ----- 40.0 -----  3.0 ----->");
  lines.push_back(fortio::formatted(fortio::Format("(12X,\"Totals:\",I10,F8.1,4F11.1)"), total.count, p[0], p[1], p[2],
                                    p[3], p[4]));
  lines.emplace_back();
  lines.emplace_back(" Range of values :");
  lines.push_back(std::string(27, ' ') + "max" + std::string(10, ' ') + " min" + std::string(10, ' ') + "mean");
  const double count = double(n);
  lines.push_back(fortio::formatted(fortio::Format("(3X,\"Fsq                \",3(F9.1,5X))"), double(imax),
                                    double(imin), isum / count));
  lines.push_back(fortio::formatted(fortio::Format("(3X,\"F                  \",3(F9.2,5X))"), double(fmax),
                                    double(fmin), fsum / count));
  lines.push_back(
      fortio::formatted(fortio::Format("(3X,\"Sin(theta)/lambda  \",2(F9.4,5X))"), double(smax), double(smin)));
  lines.push_back(fortio::formatted(fortio::Format("(3X,\"Theta  (deg)       \",2(F9.2,5X))"),
                                    theta_of(smax, wavelength), theta_of(smin, wavelength)));
  // d = 1/(2 s), so the column headed max holds the finest resolution, which is the smallest
  // number.
  lines.push_back(fortio::formatted(fortio::Format("(3X,\"Resolution (A)     \",2(F9.2,5X))"), 0.5 / double(smax),
                                    0.5 / double(smin)));
  for (auto [label, hi, lo] :
       {std::tuple{"H index            ", hmax, hmin}, std::tuple{"K index            ", kmax, kmin},
        std::tuple{"L index            ", lmax, lmin}})
    lines.push_back(fortio::formatted(fortio::Format("(3X,A19,2(I9,5X))"), label, hi, lo));
  // For an empty line find_last_not_of gives npos, and npos + 1 wraps to 0, so the erase leaves it
  // empty.
  for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
  lines.emplace_back();
  lines.push_back(
      fortio::formatted(fortio::Format("(3X,\"Number of reflections with sin(theta)/lambda < 0.2 = \",I4)"), low));
  return lines;
}

}  // namespace hkl
