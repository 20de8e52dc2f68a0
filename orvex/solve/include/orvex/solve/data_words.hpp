// Names of the instruction parameters in the solver's data area (SOLVER_DATA) that the phases
// consult most.
//
// The area stays a numbered word array: the reader copies a card's numbers into runs of words, the
// phases pack lists behind the parameters and the listings print word positions. A name only
// spells one access, st.D(word::fmap_code) for st.D(54); words reached by an offset (the ESEL and
// TEXP numbers, GRID, MOVE, the metric) keep their numbers. Each name has one meaning. A word that
// holds different quantities in different kinds of run (direct methods, a Patterson search, a
// PATSEE export: a run has at most one of them), or before and after the reflections are read, has
// one name per meaning, all with the same number. Words 27-29 and 32, which the phase relations
// reuse for their own lists, stay numbered.
#pragma once

namespace orvex::word {

// ---- Cell and space group
inline constexpr int wavelength = 1;           // CELL λ in Å
inline constexpr int noncentrosymmetric = 23;  // 1.0 after a negative LATT or a reduction to P1, else 0

// ---- Patterson methods: PATT, VECT (superposition on given vectors) and PSEE
// PATT int(|maxat|) + min(|Zmin|, 99) / 100, the atoms the superposition may place and the least
// atomic number it counts; 0 without PATT or VECT; -9e9 marks a PSEE run.
inline constexpr int patt_maxat = 20;
inline constexpr int patt_nv = 21;     // PATT nv, the superposition vectors to try (default 1.1); 1.0 with VECT
inline constexpr int psee_count = 21;  // PSEE: its first number, the E values exported (default 200); sign: map kind
inline constexpr int patt_nsup = 22;   // PATT int(|Nsup|) + min(|dmin|, 99) / 100, with the sign of dmin
inline constexpr int patt_resl = 42;   // PATT resl in Å (0 with VECT)
// The 2θ limit of PSEE, as sin θ (half the angle) and, once the reflections are read, as sin²θ.
inline constexpr int psee_sin_limit = 22;   // sin θ of the limit while the cards are read (default λ / 2)
inline constexpr int psee_sin2_limit = 22;  // sin²θ of the limit, at most max_sin2, once the reflections are read

// ---- Direct methods: ESEL, TEXP, TREF, INIT
inline constexpr int esel_emin = 26;  // ESEL Emin (default 1.2); negative for difference data; ±9e9 for FMAP 1-3 and 5
// TEXP na, the reflections phased from the given atoms: -9e9 when not given, 9e9 for all of them;
// 0 once the phase trials are over.
inline constexpr int texp_na = 30;
// TREF kapscal: its size scales the triplet κ, its sign (negative by default in P1 and P-1 and for
// difference data) tunes the quartet search.
inline constexpr int tref_kapscal = 22;
inline constexpr int tref_np = 39;     // TREF np, the trials (0 without TREF); a negative np runs one, of code -np
inline constexpr int tref_ne = 40;     // TREF nE, the reflections of largest E that are phased
inline constexpr int tref_ntan = 41;   // TREF ntan, cycles after the annealing; negative adds the σ1 term to the CFOM
inline constexpr int tref_wn = 42;     // TREF wn: a trial's negative-quartet figure above it adds to its CFOM
inline constexpr int init_nn = 67;     // INIT int(|nn| + 0.1) + wr / 10 + 0.1: nn and wr in one word
inline constexpr int init_splus = 68;  // INIT s+ (default 0.8)
inline constexpr int init_nf = 69;     // INIT int(|nf|) + s-: nf and s- in one word

// ---- Maps and peaks: FMAP, PLAN
// FMAP code, made positive when read (a 6, the default with PATT and PSEE, is kept as 2): below 4
// Patterson maps, 4 and above Fourier maps, from 7 on lowered by one at each peak-list
// optimisation; 0 no map.
inline constexpr int fmap_code = 54;
inline constexpr int fmap_axis = 55;      // FMAP axis (±1 to 3) normal to the sections; 0 lets the map grid choose
inline constexpr int fmap_sections = 56;  // FMAP nl, the sections (default 28); negative for the 103-point grid
inline constexpr int plan_npeaks = 57;    // PLAN npeaks; negative (as the derived defaults are) assembles molecules

// ---- Data limits and verbosity
inline constexpr int move_sign = 64;   // MOVE sign, while the cards are read (default 1.0)
inline constexpr int max_sin2 = 64;    // once the reflections are read: the largest sin²θ of the data, at most 1
inline constexpr int more_level = 70;  // MORE verbosity + 0.1 (default 1.0)

}  // namespace orvex::word
