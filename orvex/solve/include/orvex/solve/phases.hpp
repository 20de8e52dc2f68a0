// The phases of the solution program, called by the driver SHELXS97 in its fixed order. Each
// works on the state of the run; the sizes of its areas are SOLVER_DATA_SIZE (NA),
// SOLVER_WORK_SIZE (NB) and SOLVER_VECTOR_SIZE (NC) of state.hpp. A phase ends the run only
// through SXER_S97 or SXIT_S97, which throw SolverRunEnded for the driver.
#pragma once

#include "orvex/solve/state.hpp"

namespace orvex {

// Phase 1: read the instructions (shelxs.ins) and set up cell, symmetry and scattering types.
void SX2A(SolverState& st);
// Phase 2: reflection reading and screening, merging, resolution statistics.
void SX2B(SolverState& st);
// Phase 3: normalisation and E statistics, parameter summary and starting phases.
void SX2C(SolverState& st);
// Phase 4: triple phase relations and negative quartets.
void SX2D(SolverState& st);

}  // namespace orvex
