// Inside the instruction reader: what it keeps while reading the cards, and the crystallographic
// set-up (cell, symmetry, scattering types, cell contents, atoms) it calls.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "orvex/solve/state.hpp"

namespace orvex::detail {

// Instruction numbers of the reader's table.
enum Instruction : int {
  ZERR = 1,
  TITL,
  CELL,
  LATT,
  SYMM,
  SFAC,
  UNIT,
  OMIT,
  REM,
  ESEL,
  FMAP,
  GRID,
  MOLE,
  SPIN,
  FRAG,
  TREF,
  TEXP,
  HKLF,
  PHAS,
  MOVE,
  PATT,
  END,
  TIME,
  PHAN,
  PSEE,
  LIST,
  MORE,
  FVAR,
  SHEL,
  VLEN,
  WGHT,
  BLANK,
  EXTI,
  VOID,
  AFIX,
  SPEC,
  EQIV,
  HFIX,
  BASF,
  EGEN,
  INIT,
  PLAN,
  TEMP,
  SIZE,
  XHAB,
  SPAG,
  DISP,
  ATOM = 0
};

inline constexpr int not_given = -1;

// A field of a card that is not a number as every reader of the suite takes one ("2x", "nan", "1e").
struct CardWord {
  std::string text;
  int field = 0;      // of the card, from 1 after its name
  bool word = false;  // begins as no number does (a letter): the card's label where the card has one
};

struct ReaderState {
  std::string label = "X";      // first word of the card that is not a number
  int numbers = 0;              // numbers of the current card (in SOLVER_VECTOR_2)
  int fields = 0;               // fields of the current card
  std::vector<CardWord> words;  // its fields that are no numbers, in order
  int instruction = ATOM;
  int previous = ATOM;  // instruction of the card before
  double molecule = 0;  // MOLE number + 0.1; 0 when none given
  bool frag = false;    // FRAG coordinates in force
  bool spin = false;
  bool latt = false, sfac = false, unit = false;
  bool vect = false, atoms = false;
  bool patt = false, psee = false;
  bool plan = false;      // PLAN given
  bool plan_set = false;  // npeaks set by the end of input
  int vect_count = 0;
  // Counts of numbers given, not_given when the instruction was not read.
  int tref = not_given, texp = not_given, init = not_given, phan = not_given, patt_n = not_given;
  int esel = not_given;
  // Numbers of INIT and PATT as read, for composing them again once UNIT has set the defaults.
  double init_numbers[5] = {};
  double patt_numbers[6] = {};
  std::vector<int> disp_types;  // the scattering types a DISP card gave f', f'' and mu for
  int fvar_last = 127;          // last word of SOLVER_VECTOR_1 holding a free variable
  bool fvar_seen = false;

  // Defaults derived from the cell contents (UNIT).
  double R = 0;         // reflection count for TEXP na and TREF nE
  double X = 0, Q = 0;  // terms of the defaults, kept for difference data
  double kapscal = 0;
  double patt_dmin = 1.8, patt_zmin = 0, patt_maxat = 8, patt_nsup = 100, patt_nv = 1.1;
  double plan_default = 0;
  bool macromolecular = false;
  bool difference_applied = false;
};

// ---- set-up (setup.cpp)

// CELL: the run's cell and its terms (cellsym) from the card's 7 numbers.
void set_cell(SolverState& st);
// The six Cartesian-to-fractional terms m1..m6 of a cell: the lower triangle of its
// fractionalisation with c along z, row by row.
void cartesian_to_fractional(const xtalmath::UnitCell& cell, double m[6]);
// SYMM: one operator from the data part of the card.
void add_symm(SolverState& st, std::string_view data);
// The first SFAC card: lattice and inversion list and the checks of the symmetry.
void first_sfac(SolverState& st);
// SFAC in its two forms.
void sfac_symbols(SolverState& st, std::string_view card);
void sfac_explicit(SolverState& st, ReaderState& rs);
// DISP: f', f'' and mu of the scattering type the card names.
void set_dispersion(SolverState& st, ReaderState& rs);
// UNIT: cell contents, the listing lines and the derived defaults.
void set_unit(SolverState& st, ReaderState& rs);
// INIT from its numbers as read and the defaults known so far.
void compose_init(SolverState& st, const ReaderState& rs);
// Defaults for difference data (negative ESEL Emin), once UNIT has been read.
void difference_defaults(SolverState& st, ReaderState& rs);
// Compose the Patterson parameters (nv, nsup, resl, maxat) from the given
// numbers and defaults.
void compose_patt(SolverState& st, ReaderState& rs);
// An atom card and a VECT card.
void add_atom(SolverState& st, ReaderState& rs);
void add_vect(SolverState& st, ReaderState& rs);
// The cell's coefficients of sin(theta) squared, once the cards are read.
void set_sin_theta_terms(SolverState& st);

// A list entry would pass the end of SOLVER_DATA.
void check_room(SolverState& st, int last_word, std::string_view message);

}  // namespace orvex::detail
