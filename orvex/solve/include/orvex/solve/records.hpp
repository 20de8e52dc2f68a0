// The records of the solver's lists: each a view of its words in place, by name. A view holds the
// address of the record's first word and nothing else, so that reading a field through it costs what
// reading the word by its number did; the lists themselves stay where the phases put them, in the
// word areas, in the layout the phases hand each other.
#pragma once

namespace orvex {

// One word of the areas: a single-precision real. Names packed with SXPS_S97 keep their four
// bytes in it.
using SolverWord = float;

// An atom or peak of the atom list (8 words). The later words change meaning as the list goes from
// the atom cards through the peak search to the result file; each name gives the meaning they have
// longest, and the alias beside it the other.
struct AtomRecord {
  static constexpr int WORDS = 8;
  SolverWord* w;

  SolverWord& label() const noexcept { return w[0]; }  // name packed by SXPS_S97, or a peak number
  // 1000 * scattering type + molecule; a Patterson vector's number packed by SXPN_S97.
  SolverWord& code() const noexcept { return w[1]; }
  SolverWord& x(int i) const noexcept { return w[2 + i]; }  // fractional coordinates, i = 0, 1, 2
  // Site occupation; a new peak's 1 / (copies merged into it); a Patterson vector's weight; the
  // weight written to the result file.
  SolverWord& occupancy() const noexcept { return w[5]; }
  // Peak height; an atom card's sixth number; the atomic number during the peak-list optimisation;
  // the covalent radius in the result file's connectivity.
  SolverWord& height() const noexcept { return w[6]; }
  SolverWord& atomic_number() const noexcept { return w[6]; }
  SolverWord& radius() const noexcept { return w[6]; }
  // The square of the distance within which a new peak merges with this one; a Patterson vector's
  // length; an atom card's seventh number; the molecule number in the result file.
  SolverWord& reach() const noexcept { return w[7]; }
  SolverWord& length() const noexcept { return w[7]; }
  SolverWord& molecule() const noexcept { return w[7]; }
};

// A weighted position of the Patterson superposition (5 words): an equivalent of a kept peak, or
// an origin shift that the superposition proposes.
struct EquivalentRecord {
  static constexpr int WORDS = 5;
  SolverWord* w;

  SolverWord& weight() const noexcept { return w[0]; }  // the peak's height; the shift's score
  // The kept peak's number, negative for the inverted copy (0 for a shift).
  SolverWord& number() const noexcept { return w[1]; }
  SolverWord& x(int i) const noexcept { return w[2 + i]; }
};

// A scattering type (5 words from list pointer 2).
struct TypeRecord {
  static constexpr int WORDS = 5;
  SolverWord* w;

  SolverWord& atomic_number() const noexcept { return w[0]; }
  SolverWord& radius() const noexcept { return w[1]; }      // covalent radius
  SolverWord& label() const noexcept { return w[2]; }       // element name packed by SXPS_S97
  SolverWord& absorption() const noexcept { return w[3]; }  // mass absorption
  SolverWord& weight() const noexcept { return w[4]; }      // atomic weight; then atoms per cell
};

// A unique reflection of the phasing list (4 words from list pointer 6 + 8).
struct ReflectionRecord {
  static constexpr int WORDS = 4;
  SolverWord* w;

  SolverWord& index() const noexcept { return w[0]; }  // h, k, l packed by SXH1
  // |E|, plus 10 times the restriction code of a reflection whose phase is restricted.
  SolverWord& e_code() const noexcept { return w[1]; }
  SolverWord& phase() const noexcept { return w[2]; }  // degrees; below -8e9 none
  // Epsilon as the normalisation leaves it; then a weight or a sort key, by phase.
  SolverWord& epsilon() const noexcept { return w[3]; }
  SolverWord& weight() const noexcept { return w[3]; }
  // While the tangent expansion runs: E cos(phi) and E sin(phi) in the phase and weight words.
  SolverWord& e_cos() const noexcept { return w[2]; }
  SolverWord& e_sin() const noexcept { return w[3]; }
};

// A symmetry operator (12 words from D(75)): the rotation by rows, then the translation.
struct OperatorRecord {
  static constexpr int WORDS = 12;
  SolverWord* w;

  SolverWord& rot(int row, int col) const noexcept { return w[3 * row + col]; }
  SolverWord& translation(int i) const noexcept { return w[9 + i]; }
};

}  // namespace orvex
