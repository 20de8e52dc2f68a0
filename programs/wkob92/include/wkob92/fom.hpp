// Figures of merit of a refined phase set: how far the reliabilities its phases give are from those the
// relationships lead one to expect, and how the seminvariant, negative, psi-zero and enantiomorph tests
// come out; the combined figure CFOM ranks the sets.
#pragma once

#include <array>
#include <iosfwd>
#include <vector>

#include "wkob92/phaseset.hpp"
#include "wkob92/tangen_problem.hpp"

namespace wkob92 {

// The expected alpha of every strong reflection and the expected resultant of every weak one, computed
// once per command from the E values alone (RIALFNEW).
struct ExpectedAlphas {
  std::vector<double> alpha;          // a_est, index n - 1
  std::vector<double> sigma;          // its standard deviation
  std::vector<int> relations;         // m(n): relationships with at least two other terms
  std::vector<double> weak_expected;  // e(g), index w - 1
  std::vector<double> weak_scale;     // s(g)
  double total_variance = 0.0;
};
ExpectedAlphas expected_alphas(const PhasingProblem& problem, const SolvedIndex& solved);

// The fifteen components in the order the listings show them: mabs, nalf(1..4), ss1, ss2, nqu, ntr,
// nps(0..3), entr, enqu.
using FigureComponents = std::array<double, 15>;

struct SetFigures {
  FomRow row;
  FigureComponents components{};
  double alcomb = 0.0;  // before its exponential mapping
  // Numerator and denominator of ss1, ss2, nqu, ntr, entr and enqu, in that order.
  std::array<std::array<double, 2>, 6> fractions{};
};

// Scores one refined set (ABSNEW and FOMSP without the storage). Phases and weights are those of the
// trial (index n - 1); the weights become their magnitudes and a phase of weight 0.1 or less is cleared,
// as the set will be stored.
SetFigures score_phase_set(const PhasingProblem& problem, const SolvedIndex& solved, const ExpectedAlphas& expected,
                           const TangentSettings& settings, std::vector<int>& phase, std::vector<float>& weight,
                           int trial);

// The mapping of a raw figure onto 0..1: 1 up to 0.8, then exp(-(x - 0.8)^1.5).
double alcomb_mapped(double alcomb);

// The minimum and maximum of every figure over the sets scored.
struct FigureTrackers {
  std::array<double, 6> min_main, max_main;  // mabs, ALCOMB', PSCOMB', R(x,y), CPHASE', CFOM
  FigureComponents min_components, max_components;
  FigureTrackers();
  void add(const SetFigures& f);
};

// The per-set listing of the print-all switch: the numerators and denominators of the phase-dependent
// figures, the running minimum and maximum of the fifteen components and the set's own line.
void print_set_figures(std::ostream& out, const SetFigures& f, const FigureTrackers& trackers);

}  // namespace wkob92
