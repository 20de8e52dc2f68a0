// The %phase command: the converge-diverge stage chooses the starting set, then the multisolution
// tangent stage refines many trials and keeps the best sets of phases in list 16.
#pragma once

#include "wkob92/conver.hpp"
#include "wkob92/phaseset.hpp"
#include "wkob92/tangen_problem.hpp"

namespace wkob92 {

class Run;

// What the tangent stage works on, from the converge-diverge stage's state and the relationship lists
// of the structure file (the figures of merit read lists 26, 27, 20, 21, 11 and 10; the psi-zero test
// list 9).
PhasingProblem tangent_problem(const PhaseJob& job, StructureFile& file);
TangentSettings tangent_settings(const PhaseJob& job);

// The phasing reflections whose phases are structure seminvariants (PUNTS1).
CheckReflections PUNTS1(const PhaseJob& job);

// The command as the job loop calls it.
void CONTAN(Run& run, int& status);

// A phase search from random starting phases on every phasing reflection but four, with the given
// number of trials and of sets kept, every trial refined (no stop at a figure of merit); list 16 is
// replaced. For a map whose phase sets recycle to no convincing solution. 0, or -1 when the search could
// not run (its reason in the listing, or no reflections, or a fragment, which a random start cannot use).
int random_phase_search(Run& run, int trials, int sets);

}  // namespace wkob92
