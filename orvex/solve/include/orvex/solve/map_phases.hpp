// The map, peak and result phases of the solution program, and the two steps of the map
// preparation that choose the map grid and optimise the peak list. Each works on the state of the
// run like the phases of phases.hpp; a phase ends the run only through SXER_S97 or SXIT_S97.
#pragma once

#include <span>

#include "orvex/solve/state.hpp"

namespace orvex {

// Phase 7: one Fourier or Patterson map from the coefficients on unit 32 (scratch_d), with its
// peak search. Reads the FMAP, GRID and PLAN parameters (st.fmap), the Patterson parameters
// (st.patt) and the lists of
// phase 1. Sets the method switch (field 20 of the control record at the start, then the end of
// the peak list) and the recycling switch (field 24: -1 Patterson, 0 last map, 1 another map
// cycle); names the peaks and leaves them from list pointer 6 + 8 to field 20. Ends the run itself
// after a PSEE map or a Patterson map without superposition vectors.
void SX2G(SolverState& st);

// Phase 8: the trial structure to the result file (job name .res) and the atom and peak table,
// or per molecule the plot, distance and symmetry tables, to the listing. Returns only when the
// recycling switch is negative (after writing the refinement-control block); otherwise ends the
// run.
void SX2H(SolverState& st);

// Part of phase 6 on its calls with a map code m != 0 while no map axis is chosen (|fmap_axis| <=
// 0.5): chooses the section axis, section count and grid (fmap_axis, fmap_sections, the GRID values)
// from the symmetry and the resolution, and lists them.
void choose_map_grid(SolverState& st);

// Part of phase 6 on its later calls with m >= 7 and list pointer 4 >= 0: lowers the map code,
// refines the peak list of phase 7 against the E values of unit 8 (scratch_b), prints RE and writes
// the weighted map coefficients with the model phases to unit 32 (scratch_d, left rewound).
// A pass shares its reflections among threads only when each gets reflections_per_thread or more; the
// tests lower it to run the shared sums on small lists (the result is the same either way).
void optimise_peak_list(SolverState& st, int reflections_per_thread = 1024);

// Column kernels of the map summation. SXF1: for i = 0, 2, 4 ... < n: a[i] += y, a[i+1] += x,
// then (y, x) <- (c y - s x, s y + c x). SXF2: the same on four words per step, the second value
// (y2, x2) going to a[i+2], a[i+3]. y, x (and y2, x2) hold the next value on return.
void SXF1(float* a, float c, float s, float& x, float& y, int n) noexcept;
void SXF2(float* a, float c, float s, float& x, float& y, float& x2, float& y2, int n) noexcept;

// One term of a column for SXF1: its step's cosine and sine and its first value (real part y, imaginary x).
struct ColumnRotation {
  float c, s, x, y;
};
// SXF1 for each term in turn on the same n words, to the same sums (each word takes the terms in their
// order), with the terms' recurrences side by side: each step of one waits on its own last step, which
// takes longer than the step itself, and the others' steps fill that time.
void add_rotations(float* a, std::span<const ColumnRotation> terms, int n) noexcept;

}  // namespace orvex
