// The records of the solver's lists: each a view of its words in place, by name. A view holds the
// address of the record's first word and nothing else, so that reading a field through it costs what
// reading the word by its number did; the lists themselves stay where the phases put them, in the
// word areas, in the layout the phases hand each other.
#pragma once

#include <array>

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

// A phase given on a PHAS card (2 words from list pointer 3 + 5 to list pointer 4).
struct GivenPhaseRecord {
  static constexpr int WORDS = 2;
  SolverWord* w;

  SolverWord& index() const noexcept { return w[0]; }  // |h + 200 k + 40000 l|
  SolverWord& phase() const noexcept { return w[1]; }  // degrees, in the instructions' origin
};

// A symmetry operator (12 words from D(75)): the rotation by rows, then the translation.
struct OperatorRecord {
  static constexpr int WORDS = 12;
  SolverWord* w;

  SolverWord& rot(int row, int col) const noexcept { return w[3 * row + col]; }
  SolverWord& translation(int i) const noexcept { return w[9 + i]; }
  // The indices that (h, k, l) go to, (h k l) R, as whole numbers: each scaled by 1.001 before it is
  // truncated, so that a sum a rounding below a whole number counts as that number.
  std::array<int, 3> image(int h, int k, int l) const noexcept {
    std::array<int, 3> m{};
    for (int c = 0; c < 3; ++c)
      m[static_cast<std::size_t>(c)] = static_cast<int>(1.001 * (rot(0, c) * h + rot(1, c) * k + rot(2, c) * l));
    return m;
  }
};

// A lattice or inversion entry (4 words from list pointer 1 + 12): x -> sign (R x + t) + translation
// for every operator. The translation is kept plus 99.5 (a whole number plus a half that rounding
// cannot move below zero), except while the reflections are reduced, which take the offset off.
struct LatticeRecord {
  static constexpr int WORDS = 4;
  SolverWord* w;

  SolverWord& sign() const noexcept { return w[0]; }  // 1; -1 for the inversion's copies
  SolverWord& translation(int i) const noexcept { return w[1 + i]; }
};

// A one-phase seminvariant of the phase trials (3 words).
struct SeminvariantRecord {
  static constexpr int WORDS = 3;
  SolverWord* w;

  SolverWord& number() const noexcept { return w[0]; }  // the reflection's number in the phasing list
  // The Sigma-1 sum of sign * (E^2 - 1) over the E file; then divided by the sum of its size times E
  // over all of them.
  SolverWord& sigma1() const noexcept { return w[1]; }
  // The packed index (SXH1) while the sums are formed; then tanh(kappa x / 4) = 2 P+ - 1, near 1 for
  // a phase 0 and near -1 for 180.
  SolverWord& index() const noexcept { return w[2]; }
  SolverWord& certainty() const noexcept { return w[2]; }
};

// A triplet relation of a reflection (2 words), phi(h) = phi(a) + phi(b) + 360 shift, each word a
// member's number signed by the sign it enters with; the first word's fraction is 0.1 times the
// relation's weight, the second's its shift. An owner's relations end with a closing record.
struct TripletRecord {
  static constexpr int WORDS = 2;
  SolverWord* w;

  SolverWord& first() const noexcept { return w[0]; }   // +-(|a| + 0.1 g); 0 in a closing record
  SolverWord& second() const noexcept { return w[1]; }  // +-(|b| + shift)
  // The closing record: 0, the owner's number, and (in the annealing list, 3 words) its alpha(est).
  bool closing() const noexcept { return w[0] == 0.0f; }
  SolverWord& owner() const noexcept { return w[1]; }
  SolverWord& alpha() const noexcept { return w[2]; }
};

// A unique negative quartet (5 words): its strength, then its four members' numbers, each signed by
// the sign the member enters with. The members' fractions carry the relation's terms: the shift
// (twelfths of a turn), 0.4 q, g / 100 and the third member's shift.
struct QuartetRecord {
  static constexpr int WORDS = 5;
  SolverWord* w;

  SolverWord& strength() const noexcept { return w[0]; }
  SolverWord& member(int i) const noexcept { return w[1 + i]; }  // i = 0 .. 3
};

// A quartet seen from one of its members, its owner (4 words): the owner's number plus the shift, then
// the three others signed; the first of them carries 0.4 q g / 100 as its fraction.
struct OwnedQuartetRecord {
  static constexpr int WORDS = 4;
  SolverWord* w;

  SolverWord& owner() const noexcept { return w[0]; }
  SolverWord& partner(int i) const noexcept { return w[1 + i]; }  // i = 0 .. 2
};

// An entry of the quartets' index by reflection (2 words): a member's number and the first word of
// the quartet record it belongs to.
struct QuartetIndexRecord {
  static constexpr int WORDS = 2;
  SolverWord* w;

  SolverWord& number() const noexcept { return w[0]; }
  SolverWord& record() const noexcept { return w[1]; }
};

}  // namespace orvex
