// Parameter summary and starting phases (second half of phase 3): the summary of the solution
// parameters, the PATSEE export of the large E values, the reduction to P1 for expanded data,
// phases from a partial structure with their RE, the fixed-phase block and the order of
// LARGE_E_LIST for the phase relations.
#pragma once

#include "orvex/solve/normalise.hpp"
#include "orvex/solve/state.hpp"

namespace orvex::solve {

// The summary lines of the solution parameters, to the listing and the job output window.
void write_parameter_summary(SolverState& st);

// The large E values inside the PSEE 2θ limit to the result file, the largest first.
void export_patsee(SolverState& st);

// Cuts the symmetry to the identity for data expanded to all equivalents (ESEL Emin <= 0).
void reduce_to_p1(SolverState& st);

// Phases and Fc/Eo of every list entry from the atoms of the instructions, and the RE line.
// Returns the number of entries with E >= Ek that entered RE.
int phase_from_partial_structure(SolverState& st);

// The number of atoms given with the instructions (the entries from list pointer 5 + 8 up to
// list pointer 6).
int atom_count(const SolverState& st) noexcept;

// Everything of phase 3 after the E statistics.
void start_phases(SolverState& st, NormaliseRun& run);

}  // namespace orvex::solve
