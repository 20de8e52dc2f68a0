// The program's routine WEITAN.
// The weighted tangent formula: refines the phases of one trial over the relationships of the phasing
// set, corrected by the psi-zero relationships of the weak reflections.
#pragma once

#include <iosfwd>
#include <vector>

#include "wkob92/tangen_problem.hpp"

namespace wkob92 {

// The reflections a trial starts from: origin-fixing ones, symbols, and those with a given phase.
struct StartingSetIndex {
  std::vector<int> origin;
  std::vector<int> symbols;
  std::vector<int> given;
};

// The psi-zero relationships solved around each strong reflection n: phase(n) is expected near
// sign(weak) phi(|weak|) + sign(partner) phase(|partner|) + 15 shift, weak numbered from 1.
struct PsiZeroEntry {
  int weak = 0;
  int partner = 0;
  int shift = 0;
};
struct PsiZeroIndex {
  std::vector<std::uint32_t> start;  // N + 1 entries
  std::vector<PsiZeroEntry> entries;
};
// Empty when the psi-zero test is off or there are no weak reflections (NEWPSI1).
PsiZeroIndex build_psi_zero_index(const PhasingProblem& problem, bool psi_zero);

// What the refinement of every trial reads.
struct TangentContext {
  const PhasingProblem& problem;
  const TangentSettings& settings;
  const StartingSetIndex& start;
  SolvedIndex solved;
  PsiZeroIndex psi;
  TangentContext(const PhasingProblem& p, const TangentSettings& s, const StartingSetIndex& st);
};

// One trial's phases and weights (index n - 1) and the working arrays of its refinement; one per thread,
// reused from trial to trial.
struct TrialState {
  std::vector<int> phase;
  std::vector<float> weight;
  std::vector<int> fixed;
  std::vector<char> determined;
  std::vector<float> alpha2;
  // The weak reflections' current resultant, phase, expected resultant and scale.
  std::vector<float> psi, psi_scale, psi_expected;
  std::vector<int> psi_phase;
  void resize(int n, int w);
};

// Refines the phases in state (set by the trial's start) in place (WEITAN without the scoring). With
// detail, the cycles and the accepted reflections of the trial are listed there.
void refine_trial(const TangentContext& ctx, TrialState& state, std::ostream* detail = nullptr);

// The current psi-zero resultant of every weak reflection (NEWPSI4).
void update_weak_phases(const TangentContext& ctx, TrialState& state);

}  // namespace wkob92
