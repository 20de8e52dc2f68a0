// The parameters of a solution run by card group: what the instruction cards set (with the
// defaults derived from the cell contents) and what one phase leaves for the next.
//
// Every value is single precision, as the phases have always rounded it: a listing or a result
// file prints them, so the rounding is part of the output. The lists (symmetry operators, atoms,
// reflections, relations, peaks) stay in the data area behind the list pointers.
#pragma once

#include <array>
#include <cmath>

#include "xtalmath/mat3f.hpp"

namespace orvex {

// Sentinels of the cards' numbers: a value beyond them was not given.
inline constexpr float PARAMETER_NOT_GIVEN = 9e9f;

// CELL, LATT and UNIT: the crystal. The cell itself is SolverState::cell; these are its terms as
// the phases work from them, made from it once when the CELL card is read.
struct CellSymmetry {
  float wavelength = 0;  // CELL λ in Å
  // The direct metric g11 g22 g33 2g23 2g13 2g12 (Å²).
  std::array<float, 6> metric{};
  // λ²/4 times the reciprocal metric: sin²θ = s[0]h² + s[1]k² + s[2]l² + s[3]kl + s[4]hl + s[5]hk.
  // Set once the cards are read.
  std::array<float, 6> sin2_terms{};
  // Cartesian (c along z) to fractional: m11 m21 m22 m31 m32 m33.
  std::array<float, 6> fractionalise{};
  float volume = 0;              // Å³
  float noncentrosymmetric = 0;  // 1.0 after a negative LATT or a reduction to P1, else 0
  // From the cell contents (UNIT): the scale of normalised structure factors, (Σf²)^-1/2 with
  // the lattice and operator multiplicity, and κ0 = Σf³ / (Σf²)^3/2 of the triplet probabilities.
  float e_scale = 0;
  float kappa0 = 0;
};

// DISP: the anomalous dispersion of each scattering type at the run's wavelength, by type number from 1
// (zero where no DISP card gave it, as at the tube lines the scattering types are made for). An atom
// scatters f0 + f' + i f''; the phases, which work with the size of an atom's scattering, take its
// modulus. A UNIT card holds a count for every type in at most 126 numbers, so no run has more types.
inline constexpr int MAX_SCATTERING_TYPES = 126;
struct TypeDispersion {
  float f1 = 0;  // f'
  float f2 = 0;  // f''
};
struct DispersionGroup {
  std::array<TypeDispersion, MAX_SCATTERING_TYPES> type{};

  const TypeDispersion& of(int t) const noexcept {
    static constexpr TypeDispersion none{};
    return t >= 1 && t <= MAX_SCATTERING_TYPES ? type[static_cast<std::size_t>(t - 1)] : none;
  }
  // |f0 + f' + i f''| of type t for a normal scattering factor f0; f0 itself without dispersion.
  double modulus(int t, double f0) const noexcept {
    const TypeDispersion& d = of(t);
    if (d.f1 == 0 && d.f2 == 0) return f0;
    return std::hypot(f0 + d.f1, static_cast<double>(d.f2));
  }
};

// MOVE and FRAG/SPIN: how the atoms of the cards are placed. Used while the cards are read.
struct AtomPlacement {
  std::array<float, 3> move_shift{};  // MOVE dx dy dz
  float move_sign = 1;                // MOVE sign (default 1.0)
  // FRAG: the fragment cell's Cartesian-to-fractional terms as CellSymmetry::fractionalise
  // (1 0 1 0 0 1 without a fragment cell).
  std::array<float, 6> fragment_frame{1, 0, 1, 0, 0, 1};
};

// HKLF: how the reflection records are read (the defaults filled in at the end of the cards).
struct HklfCard {
  float code = 0;             // HKLF code; below 0.1 the reflections follow the instructions
  float scale = 0;            // HKLF scale (default 1.0)
  xtalmath::Mat3f matrix{};   // index transformation (default the unit matrix)
  float condensed_start = 0;  // the card's 13th number: where condensed records start
};

// What the reading of the reflections found, for the normalisation.
struct DataLimits {
  std::array<float, 3> max_index{};    // largest |h|, |k|, |l|
  float max_sin2 = 0;                  // largest sin²θ of the data, at most 1
  std::array<float, 5> wilson_sums{};  // the sums of the Wilson plot
  float merge_words = 0;               // words the merging of equivalents used
  // Possible reflections in each of the 11 resolution nodes of the EGEN list.
  std::array<float, 11> egen_histogram{};
  // From the normalisation: mean |E²-1| in the zones 0kl, h0l, hk0 and the rest.
  std::array<float, 4> zone_e2_deviation{};
};

// ESEL, EGEN, OMIT and TEXP: the normalisation and the reflections it passes on.
// The largest ESEL dU (Å²) taken: the E values are raised by exp(8π² dU (sinθ/λ)²), and at a resolution of
// 0.5 Å, where (sinθ/λ)² = 1 Å⁻², a larger dU takes their fourth powers past single precision (e^88). No
// sharpening of real data asks for that much.
inline constexpr double LARGEST_ESEL_DELTA_U = 0.2;

struct EselGroup {
  // ESEL Emin (default 1.2); negative for difference data; ±9e9 for FMAP 1-3 and 5.
  float emin = 0;
  float emax = 0;                      // ESEL Emax (default 5.0; 2.5 for macromolecules)
  float del_u = 0;                     // ESEL dU (default 0.005)
  float renorm = 0;                    // ESEL renorm + 10 axis (default 0.7)
  float egen_dmin = 0, egen_dmax = 0;  // EGEN d(min), d(max): generated E values (none while dmin ≥ dmax)
  float omit_s_half = 0;               // OMIT s / 2 (default 2.0)
  float omit_limit = 0;                // OMIT 2θ(lim) as sin²θ, negative to keep the limit's sign (default 1.0)
  // TEXP na, the reflections phased from the given atoms: -9e9 when not given, 9e9 for all of
  // them; 0 once the phase trials are over.
  float texp_na = 0;
  float texp_nh = 0;  // TEXP nH
  float texp_ek = 0;  // TEXP Ek (default 1.5)
};

// PATT, VECT and PSEE, and the TREF words that share their places. A run has at most one of a
// Patterson search, a PSEE export and direct methods; the Patterson defaults are composed after
// the direct-methods defaults and a VECT run derives them at the end of the cards, so the shared
// values keep one place each and the names below say which meaning a phase reads.
struct PattersonGroup {
  // PATT int(|maxat|) + min(|Zmin|, 99) / 100; 0 without PATT or VECT; -9e9 marks a PSEE run.
  float maxat = 0;
  // PATT nv, the superposition vectors to try (default 1.1; 1.0 with VECT); in a PSEE run its
  // first number, the E values exported (default 200), whose sign chooses the map.
  float nv = 0;
  // PATT int(|Nsup|) + min(|dmin|, 99) / 100 with the sign of dmin. In a PSEE run the 2θ limit as
  // sin θ while the cards are read and as sin²θ (within the data) once the reflections are read.
  // With direct methods TREF kapscal: its size scales the triplet κ, its sign tunes the quartet
  // search.
  float nsup = 0;
  // PATT resl in Å (0 with VECT); with direct methods TREF wn: a trial's negative-quartet figure
  // above it adds to its CFOM.
  float resl = 0;

  bool psee() const noexcept { return maxat < -8e9f; }
  float& psee_count() noexcept { return nv; }
  float psee_count() const noexcept { return nv; }
  float& psee_sin_limit() noexcept { return nsup; }
  float& psee_sin2_limit() noexcept { return nsup; }
  float psee_sin2_limit() const noexcept { return nsup; }
  float& kapscal() noexcept { return nsup; }
  float kapscal() const noexcept { return nsup; }
  float& wn() noexcept { return resl; }
  float wn() const noexcept { return resl; }
};

// TREF, INIT and PHAN: the phase trials.
struct TrefGroup {
  float np = 0;          // TREF np, the trials (0 without TREF); a negative np runs one, of code -np
  float ne = 0;          // TREF nE, the reflections of largest E that are phased
  float ntan = 0;        // TREF ntan, cycles after the annealing; negative adds the σ1 term to the CFOM
  float init_nn = 0;     // INIT int(|nn| + 0.1) + wr / 10 + 0.1: nn and wr in one value
  float init_splus = 0;  // INIT s+ (default 0.8)
  float init_nf = 0;     // INIT int(|nf|) + s-: nf and s- in one value
  float phan_steps = 0;  // PHAN steps
  float phan_cool = 0;   // PHAN cool
  float phan_boltz = 0;  // PHAN Boltz
  float phan_ns = 0;     // PHAN ns
  float phan_mtpr = 0;   // PHAN mtpr
  float phan_mnqr = 0;   // PHAN mnqr
};

// FMAP, GRID, PLAN and MORE: the maps and their peaks.
struct MapGroup {
  // FMAP code, made positive when read (a 6, the default with PATT and PSEE, is kept as 2): below
  // 4 Patterson maps, 4 and above Fourier maps, from 7 on lowered by one at each peak-list
  // optimisation; 0 no map.
  float fmap_code = 0;
  float fmap_axis = 0;      // FMAP axis (±1 to 3) normal to the sections; 0 lets the map grid choose
  float fmap_sections = 0;  // FMAP nl, the sections (default 28); negative for the 103-point grid
  // GRID: first section and its step, then the first row and column and their steps (the map grid
  // writes its choice back).
  float grid_section = 0, grid_column = 0, grid_row = 0;
  float grid_section_step = 0, grid_column_step = 0, grid_row_step = 0;
  float plan_npeaks = 0;  // PLAN npeaks; negative (as the derived defaults are) assembles molecules
  float plan_del1 = 0;    // PLAN del1 (default 0.5)
  float plan_del2 = 0;    // PLAN del2 (default 1.5)
  float more_level = 0;   // MORE verbosity + 0.1 (default 1.0)
};

// What the phase relations leave for the phase trials: positions in the data area and a sum.
struct RelationLists {
  float alpha_sum = 0;      // Σ of the triplets' α over the reflections phased
  float triplet_end = 0;    // position after the last triplet
  float quartet_start = 0;  // position before the first negative quartet (2 words before it)
  float quartet_end = 0;    // position of the last negative quartet's record
  // The annealing's temperature factor β0 = -ln(Boltz) / ⟨α⟩, and ⟨α⟩ over the annealing
  // reflections that are not fixed.
  float beta0 = 0;
  float mean_alpha = 0;
};

// Every parameter group of a run.
struct RunParameters {
  CellSymmetry cellsym;
  DispersionGroup dispersion;
  AtomPlacement placement;
  HklfCard hklf;
  DataLimits limits;
  EselGroup esel;
  PattersonGroup patt;
  TrefGroup tref;
  MapGroup fmap;
  RelationLists relations;
};

}  // namespace orvex
