// Fixing the origin and the enantiomorph: the seminvariant group of the space group (which reflections
// can fix the origin, with what moduli, and how many are needed), the search for an origin-fixing set
// among the phasing reflections, and the choice of the reflection that fixes the enantiomorph.
#pragma once

#include <array>
#include <iosfwd>
#include <vector>

#include "wkob92/phasing_state.hpp"
#include "wkob92/symbols.hpp"

namespace wkob92 {

struct SeminvariantGroup {
  int NORIG = 0;                           // reflections needed to fix the origin (0 to 3)
  int MAXACEN = 0;                         // acentric reflections admitted in an origin set
  std::array<int, 3> modulus{};            // 0 stands for an infinite modulus (a polar direction)
  std::vector<std::array<int, 3>> vector;  // seminvariant vector of reflection code c at [c - 1]
  std::array<int, 4> enantiomorph{};       // candidate codes, slot 1 ([0]) in force; negative: sign reversed
  int centre = 0;                          // 1 centrosymmetric, 0 not, -1 enantiomorphic (fixed by the group)
  int lattice_index = 1;                   // 1 P, 2 A, 3 B, 4 C, 5 I, 6 F, 7 R

  const std::array<int, 3>& of(int code) const { return vector[static_cast<std::size_t>(code - 1)]; }
  // A structure seminvariant: its phase does not depend on the origin.
  bool null_vector(int code) const { return of(code) == std::array<int, 3>{}; }
};

// The restriction code of a reflection without its working marks (sign, elimination offset).
inline int base_restriction(int r) {
  const int a = r < 0 ? -r : r;
  return a > eliminated_offset ? a - eliminated_offset : a;
}

// 0 when (a, b, c) is a seminvariant direction modulo m for every stored operator.
int TEST9(const SymmetryData& symmetry, int a, int b, int c, int m);
// The smallest divisor d >= 2 common to the non-zero arguments; 1 when none.
int JFAC(int a, int b, int c);

// The seminvariant group and the restriction codes of the phasing reflections of state.
void GROUP(const SymmetryData& symmetry, PhasingState& state, SeminvariantGroup& group);

// Looks for NORIG reflections that fix the origin (the first set in code order; with a fragment, in
// the order of the order list). Returns false when none exists; the set found is stored into list
// when store is set. With NORIG 0 the answer is true at once.
bool ORIGIN(const PhasingState& state, const SeminvariantGroup& group, bool store, std::array<int, 3>& list);

// Whether a given set of reflections fixes the origin, by the group's rules.
bool fixes_origin(const SeminvariantGroup& group, const std::vector<int>& codes);

// Chooses the enantiomorph-fixing reflection into slot 1 after the starting set is known. status -1,
// with the listing's message, when none can be found.
void STARTS(int symbols, PhasingState& state, const RelationTable& table, SeminvariantGroup& group, int print_level,
            std::ostream& listing, int& status);

}  // namespace wkob92
