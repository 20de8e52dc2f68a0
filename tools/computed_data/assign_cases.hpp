// The space groups on which the assignment of orvex32 and the hkl program are judged: every crystal system,
// every lattice centring, hexagonal, trigonal and rhombohedral settings, and the pairs that only the
// intensity distribution tells apart (C c and C 2/c, P n a 21 and P n m a, P 3 1 c and P -3 1 c). Each comes
// with a model size that lets its intensities follow Wilson's statistics.
#pragma once

#include <array>
#include <string_view>

#include "computed_data.hpp"

namespace computed_data {

struct Case {
  const char* group;        // gemmi's name of the model's group
  std::string_view symbol;  // the symbol the assignment should choose
  // Its enantiomorph, which no intensity without anomalous scattering can tell from it, or "".
  std::string_view enantiomorph;
  std::array<double, 6> cell;
  int atoms;
};

inline constexpr Case acceptance_cases[] = {
    {"P 1 21/c 1", "P 21/c", "", {9.12, 11.31, 13.24, 90, 103.5, 90}, 14},
    {"C 1 c 1", "C c", "", {11.82, 9.24, 10.61, 90, 105.7, 90}, 16},
    {"P n a 21", "P n a 21", "", {14.41, 11.62, 10.93, 90, 90, 90}, 30},
    {"P n m a", "P n m a", "", {9.63, 7.12, 11.84, 90, 90, 90}, 10},
    {"P b c a", "P b c a", "", {8.94, 10.71, 13.42, 90, 90, 90}, 8},
    {"P 43 21 2", "P 43 21 2", "P 41 21 2", {7.61, 7.61, 13.92, 90, 90, 90}, 6},
    {"I 41/a", "I 41/a", "", {11.23, 11.23, 9.41, 90, 90, 90}, 6},
    {"P 63/m", "P 63/m", "", {9.42, 9.42, 7.21, 90, 90, 120}, 6},
    {"P 3 1 c", "P 3 1 c", "", {12.23, 12.23, 10.52, 90, 90, 120}, 12},
    {"P -3 1 c", "P -3 1 c", "", {12.41, 12.41, 10.13, 90, 90, 120}, 10},
    {"R -3:H", "R -3", "", {12.12, 12.12, 9.31, 90, 90, 120}, 6},
    {"R -3 c:H", "R -3 c", "", {9.04, 9.04, 16.42, 90, 90, 120}, 6},
    {"P a -3", "P a -3", "", {9.32, 9.32, 9.32, 90, 90, 90}, 4},
    {"F m -3 m", "F m -3 m", "", {15.01, 15.01, 15.01, 90, 90, 90}, 10},
};

// The group is chosen within the Laue class the data show: every rhombohedral group (on hexagonal axes here;
// the tests give the data on rhombohedral axes too, with `r_primitive`), whose lower-class groups R 3 and R -3
// merge their data as well and are more common, and the group of lowest symmetry of every other Laue class
// with more than one group. Groups of one class that no reflection condition tells apart (R 3 2 and R 3 m)
// are told by the reflections their symmetry makes centric or stronger.
inline constexpr Case rhombohedral_cases[] = {
    {"R 3:H", "R 3", "", {12.4, 12.4, 14.1, 90, 90, 120}, 12},
    {"R -3:H", "R -3", "", {12.4, 12.4, 14.1, 90, 90, 120}, 6},
    {"R 3 2:H", "R 3 2", "", {12.4, 12.4, 14.1, 90, 90, 120}, 6},
    {"R 3 m:H", "R 3 m", "", {12.4, 12.4, 14.1, 90, 90, 120}, 6},
    {"R 3 c:H", "R 3 c", "", {12.4, 12.4, 28.2, 90, 90, 120}, 12},
    {"R -3 m:H", "R -3 m", "", {12.4, 12.4, 28.2, 90, 90, 120}, 6},
    {"R -3 c:H", "R -3 c", "", {12.4, 12.4, 28.2, 90, 90, 120}, 6},
};
inline constexpr Case lowest_of_their_class[] = {
    {"P 3 2 1", "P 3 2 1", "", {10.1, 10.1, 9.2, 90, 90, 120}, 8},
    {"P 3 1 2", "P 3 1 2", "", {10.1, 10.1, 9.2, 90, 90, 120}, 8},
    {"P 3 m 1", "P 3 m 1", "", {10.1, 10.1, 9.2, 90, 90, 120}, 8},
    {"P 3 1 m", "P 3 1 m", "", {10.1, 10.1, 9.2, 90, 90, 120}, 8},
    {"P 4 2 2", "P 4 2 2", "", {9.3, 9.3, 10.6, 90, 90, 90}, 6},
    {"P 4 m m", "P 4 m m", "", {9.3, 9.3, 10.6, 90, 90, 90}, 6},
    {"P -4 2 m", "P -4 2 m", "", {9.3, 9.3, 10.6, 90, 90, 90}, 6},
    {"P 6 2 2", "P 6 2 2", "", {11.4, 11.4, 9.6, 90, 90, 120}, 6},
    {"P 6 m m", "P 6 m m", "", {11.4, 11.4, 9.6, 90, 90, 120}, 6},
    {"P 4 3 2", "P 4 3 2", "", {11.8, 11.8, 11.8, 90, 90, 90}, 4},
    {"P -4 3 m", "P -4 3 m", "", {11.8, 11.8, 11.8, 90, 90, 90}, 4},
    {"P 2 2 2", "P 2 2 2", "", {7.3, 8.9, 10.2, 90, 90, 90}, 8},
};
// Crystals whose cell is exactly of a higher metric than their Laue class: a monoclinic one with beta 90.000,
// orthorhombic ones with two axes of one length (a = c, a = b), a tetragonal one with a = b = c. The classes
// that the metric allows below its own must be tried too.
inline constexpr Case exact_metric_cases[] = {
    {"P 1 21/c 1", "P 21/c", "", {10.0, 12.0, 12.5, 90, 90, 90}, 14},
    {"P n a 21", "P n a 21", "", {12.0, 10.0, 12.0, 90, 90, 90}, 14},
    {"P b c a", "P b c a", "", {12.0, 12.0, 20.0, 90, 90, 90}, 14},
    {"P 4 21 2", "P 4 21 2", "", {11.0, 11.0, 11.0, 90, 90, 90}, 8},
};
// The monoclinic crystal of the first of them with its two-fold axis along c and along a: in a cell of
// orthorhombic metric nothing but the intensities tells which axis is the unique one.
inline constexpr Case exact_metric_other_axes[] = {
    {"P 1 1 21/a", "P 1 1 21/a", "", {12.5, 10.0, 12.0, 90, 90, 90}, 14},
    {"P 21/b 1 1", "P 21/b 1 1", "", {12.0, 12.5, 10.0, 90, 90, 90}, 14},
};
// The rows of the primitive rhombohedral cell of an R lattice in its hexagonal (obverse) axes.
inline constexpr std::array<std::array<double, 3>, 3> r_primitive{
    {{2. / 3, 1. / 3, 1. / 3}, {-1. / 3, 1. / 3, 1. / 3}, {-1. / 3, -2. / 3, 1. / 3}}};

// The two strengths of the data: mean I/sigma of an ordinary data set and of a weak one.
inline constexpr double ordinary_strength = 20.0, weak_strength = 2.5;

// Whether `chosen` is the case's group (or its enantiomorph).
inline bool right_group(const Case& c, std::string_view chosen) {
  return chosen == c.symbol || (!c.enantiomorph.empty() && chosen == c.enantiomorph);
}

// The model of a case at a mean I/sigma, with its noise from `seed`.
inline RandomModel model_of(const Case& c, double mean_isigma, unsigned seed) {
  RandomModel m;
  m.group = c.group;
  m.cell = UnitCell(c.cell);
  m.atoms = c.atoms;
  m.mean_isigma = mean_isigma;
  m.seed = seed;
  return m;
}

}  // namespace computed_data
