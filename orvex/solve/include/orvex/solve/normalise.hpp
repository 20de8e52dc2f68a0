// Normalisation of the merged reflections (phase 3 of the solution program): the scale curve, the
// E values and their statistics, the E file and the list of large E values.
//
// Phase 3 works in the word areas of the run as the later phases expect them: it reads the
// unique reflections from scratch unit A, writes the E file to unit D, builds LARGE_E_LIST in
// SOLVER_DATA behind list pointer 6 and a copy of it on unit B. SX2C (phases.hpp) runs the
// normalisation and then the parameter summary and starting phases of starting.hpp.
#pragma once

#include <array>
#include <span>

#include "orvex/solve/state.hpp"

namespace orvex::solve {

// Values of one run of SX2C that its two halves share.
struct NormaliseRun {
  int map_code = 0;         // m = |INT(FMAP code)|
  int fixed_end = 0;        // start of the last fixed entry; P + 4 while the block is empty
  double phase_start = 0;   // the phase clock before the statistics' time line
  bool list_ready = false;  // the large-E list stands from D(P + 8) (steps 9 and 10 ran)
};

// The Wilson fit of phase 2's sums (n, Σx, Σx², Σy, Σxy with x = sin²θ/λ² and y = ln <F²/ε> of a
// shell): b = minus the least-squares slope of y on x, divided by λ², so that F² exp(b sin²θ)
// removes the overall temperature factor (b λ² = 2B). 20/λ² when the fit is undefined.
double wilson_slope(const std::array<double, 5>& sums, double lambda) noexcept;

// The eleven-node interpolation of the scale curve: node n (1-based) and fraction f of sin²θ s on
// the grid g = 10 / (largest sin²θ + 0.001).
struct CurveNode {
  int n;
  double f;
};
CurveNode curve_node(double s, double g) noexcept;

// The ten thresholds of the large-E counts, |Emin|, |Emin| + 0.1, ... by repeated addition in
// single precision, as the counts (of E strictly above each) have always been made.
std::array<float, 10> large_e_thresholds(float emin) noexcept;

// The packed index of the equivalent of (h, k, l) under the operator whose 12 words start at
// `op`, as the E file and the lists make it: |INT(1.001 h') + 200 (INT(1.001 k') + 200 INT(1.001
// l'))|. False when an index of the equivalent exceeds 99.5 in magnitude.
bool equivalent_packed(const SolverWord* op, double h, double k, double l, double& packed) noexcept;

// The distinct packed indices of the symmetry equivalents of (h, k, l) under the operators of the
// run (in their order), at most `out.size()`; returns their number.
int distinct_equivalents(SolverState& st, double h, double k, double l, std::span<double> out);

// sin²θ of (h, k, l) from the cell's sin²θ terms.
double sin2theta(const SolverState& st, double h, double k, double l) noexcept;

// Phase 3 up to the E statistics: the scale curve and class, layer and zone factors, the E file,
// the large-E list and its copy, and the statistics in the listing. Ends the run (SXER_S97 or
// SXIT_S97) when the list overflows or is empty.
void normalise_reflections(SolverState& st, NormaliseRun& run);

}  // namespace orvex::solve
