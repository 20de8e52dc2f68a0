// Data > "HKL RANGES": the Reflection Ranges dialog over count_hkl_ranges(), and the selection of
// absence conditions that the reduction front end shares.
#pragma once

#include <array>
#include <string>

#include "orvex/reflections/ranges.hpp"

namespace orvex {

// What the dialog shows; kept after it closes, but every opening starts again from the defaults.
struct HklRangeState {
  std::array<double, 6> cell{};  // the fields as typed: a cell being edited may close no lattice
  double wavelength = 0.71073;
  double theta_min = 1.0, theta_max = 20.0;
  int exclude = 0;
  int condition_count = 0;
  std::array<int, absence_condition_count> flags{};
  std::array<std::string, 6> limits;  // H max, H min, K max, K min, L max, L min, each (I4)
  std::string total;                  // (I12), left-justified
};
extern HklRangeState HKL_RANGE_STATE;

// GETHKL_LIMITS: the dialog "Reflection Ranges" with the project's cell; returns when it closes.
void GETHKL_LIMITS();
// The count over the dialog's values ("&Calculate", and once as the dialog opens). Returns 2.
int CB_HKLLIM1();
// "Exclude systematic absences": ticking asks for the conditions (none chosen unticks it); recounts.
int CB_HKLLIM2();
// "Select Absence Conditions": flags of the ticked conditions (all clear first); the number ticked,
// 0 after Cancel.
int DISPLAYABSHKLBOX(std::array<int, absence_condition_count>& flags);

}  // namespace orvex
