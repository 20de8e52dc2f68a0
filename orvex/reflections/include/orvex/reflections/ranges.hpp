// Reflection ranges: how many lattice points of a cell lie in a shell of the limiting sphere between two
// Bragg angles, and the extreme h, k and l among them, optionally without the reflections that a chosen
// systematic-absence condition forbids.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "orvex/symmetry/reflection_conditions.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex {

// The absence conditions of the selection list are absence_condition_labels, in list order.

// Whether h k l passes condition `number` (1 to 38): true outside the condition's zone.
bool absence_condition_passes(int number, int h, int k, int l);

// The largest search limit N that a count visits ((2N + 1)^3 index triples): beyond it the count is
// refused rather than left to run for minutes.
inline constexpr int hkl_range_max_search = 250;

struct HklRangeCount {
  int search_limit = 0;  // N
  bool counted = false;  // false when N exceeds hkl_range_max_search (nothing was counted)
  long total = 0;
  // H max, H min, K max, K min, L max, L min; -N for the maxima and N for the minima when nothing counts.
  std::array<int, 6> extremes{};
};

// TEST_HKL_LIMITS: the count for a cell (a, b, c in angstroms, angles in degrees), a wavelength (0 or
// less means 0.71073) and two Bragg angles in degrees (either order). With `exclude` the first of the
// ticked conditions (flags in list order) decides whether a reflection counts.
HklRangeCount count_hkl_ranges(const xtalmath::UnitCell& cell, double lambda, double theta1, double theta2,
                               bool exclude, std::span<const int, absence_condition_count> flags);

}  // namespace orvex
