// Reflection ranges: lattice points of a shell of the limiting sphere, counted index by index.
#include "orvex/reflections/ranges.hpp"

#include <algorithm>
#include <cmath>

#include "xtalmath/unit_cell.hpp"

namespace orvex {

namespace {

// Counts the reflections between two theta limits by trying the lattice points of an index cube,
// and finds the extreme indices among them. count_hkl_ranges derives the size of the cube from the
// cell and the wavelength, then keeps the points whose sin(theta)/lambda lies in the shell. When
// exclusion is asked for, the first flagged condition is put to absence_condition_passes, which
// looks it up by number in a table of zones and divisibility tests.
bool divides(int n, int x) { return x % n == 0; }

}  // namespace

bool absence_condition_passes(int number, int h, int k, int l) {
  const bool all = true, l0 = l == 0, h0 = h == 0, k0 = k == 0, kh = k == h, lh = l == h, lk = l == k;
  const bool axis_h = k0 && l0, axis_k = h0 && l0, axis_l = h0 && k0;
  struct Rule {
    bool zone;
    bool test;
  };
  // The position in the table is the condition number less one, so rows must not be moved; some
  // conditions stand under several numbers, and dropping a repeat would renumber those after it.
  const Rule rules[absence_condition_count] = {
      {all, divides(2, h + k)},     {all, divides(2, k + l)},
      {all, divides(2, h + l)},     {all, divides(2, h + k) && divides(2, h + l) && divides(2, k + l)},
      {all, divides(2, h + k + l)}, {all, divides(3, -h + k + l)},
      {all, divides(3, h - k + l)}, {all, divides(3, h - k)},
      {l0, divides(2, h)},          {l0, divides(2, k)},
      {l0, divides(2, h + k)},      {l0, divides(4, h + k)},
      {h0, divides(2, k)},          {h0, divides(2, l)},
      {h0, divides(2, k + l)},      {h0, divides(4, k + l)},
      {k0, divides(2, l)},          {k0, divides(2, h)},
      {k0, divides(2, h + l)},      {k0, divides(4, h + l)},
      {kh, divides(2, l)},          {k0, divides(2, l)},
      {kh, divides(2, l)},          {kh, divides(2, l)},
      {lh, divides(2, k)},          {lk, divides(2, h)},
      {kh, divides(4, 2 * h + l)},  {lh, divides(4, 2 * h + k)},
      {lk, divides(4, 2 * k + h)},  {axis_h, divides(2, h)},
      {axis_h, divides(4, h)},      {axis_k, divides(2, k)},
      {axis_k, divides(4, k)},      {axis_l, divides(2, l)},
      {axis_l, divides(4, l)},      {axis_l, divides(2, l)},
      {axis_l, divides(3, l)},      {axis_l, divides(6, l)},
  };
  if (number < 1 || number > absence_condition_count) return true;
  const Rule& r = rules[number - 1];
  // A reflection outside the zone passes untested. Condition 11 asks for h + k even where l = 0: 1
  // 0 0 fails, 1 1 0 passes, and so does 1 0 1, which is not in the zone.
  return !r.zone || r.test;
}

HklRangeCount count_hkl_ranges(const xtalmath::UnitCell& cell, double lambda, double theta1, double theta2,
                               bool exclude, std::span<const int, absence_condition_count> flags) {
  HklRangeCount out;
  if (!(lambda > 0)) lambda = 0.71073;
  constexpr double pi = 3.1415927;
  // The two theta limits may come in either order.
  const double smax = std::sin(std::max(theta1, theta2) * pi / 180.0) / lambda;
  const double smin = std::sin(std::min(theta1, theta2) * pi / 180.0) / lambda;
  const double edge = std::max({cell.a(), cell.b(), cell.c()});
  // No index can exceed edge / d = 2 * edge * smax, and 2.2 adds a tenth for margin. Edge 10,
  // theta 30 and lambda 0.71073 give smax 0.7035 and a limit of 15, where the bound is 14.07.
  const double limit = std::round(edge * smax * 2.2);
  // A limit that does not fit (a cell edge or wavelength gone wild) is refused like one too large.
  if (!(std::abs(limit) <= hkl_range_max_search)) {
    // The refused limit is reported when it fits an int, otherwise 0; counted has not been set at
    // this point.
    out.search_limit = std::isfinite(limit) && std::abs(limit) < 1e9 ? static_cast<int>(limit) : 0;
    return out;
  }
  const int n = static_cast<int>(limit);
  out.search_limit = n;
  out.counted = true;
  // Maxima start at -n and minima at n, so the first reflection kept replaces them; if none is
  // kept, they stay crossed.
  out.extremes = {-n, n, -n, n, -n, n};
  // The first ticked condition is the one that decides.
  int decisive = 0;
  if (exclude)
    for (int c = 0; c < absence_condition_count; ++c)
      if (flags[static_cast<std::size_t>(c)] != 0) {
        decisive = c + 1;
        break;
      }
  // The cube has (2n + 1)^3 points, 29791 for n = 15, which is why the limit is capped above. Both
  // members of a Friedel pair are visited and counted.
  for (int h = -n; h <= n; ++h)
    for (int k = -n; k <= n; ++k)
      for (int l = -n; l <= n; ++l) {
        // Half of 1/d is sin(theta)/lambda, the measure of smin and smax; the inner max keeps a
        // slightly negative rounded value out of the root.
        const double s = 0.5 * std::sqrt(std::max(cell.inverse_d2(h, k, l), 0.0));
        if (s > smax || s < smin) continue;
        if (decisive != 0 && !absence_condition_passes(decisive, h, k, l)) continue;
        ++out.total;
        std::array<int, 6>& e = out.extremes;
        e[0] = std::max(e[0], h);
        e[1] = std::min(e[1], h);
        e[2] = std::max(e[2], k);
        e[3] = std::min(e[3], k);
        e[4] = std::max(e[4], l);
        e[5] = std::min(e[5], l);
      }
  return out;
}

}  // namespace orvex
