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

}  // namespace wkob92
