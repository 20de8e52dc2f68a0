// Phasing from a known fragment: the triplets are modified by the fragment's phases, every reflection
// gets a phase estimate from the fragment (Sim-weighted) and from the triplets in which the rest of the
// structure takes part, and the starting set is picked from the most reliable estimates.
#pragma once

#include <array>
#include <iosfwd>
#include <span>
#include <vector>

#include "wkob92/phasing_state.hpp"

namespace wkob92 {

// A triplet as list 8 gives it: members, alpha code (100 alpha) and expected phase sum in 15-degree steps.
struct TripletRecord {
  int k1 = 0, k2 = 0, k3 = 0;
  int alpha_code = 0;
  int phase_class = 0;
};

// Combines each triplet with the fragment's phases of its members (alpha and phase class rewritten);
// returns Q, the ratio of the new to the old alpha sums. Known phases with print level 1 print the
// mean cosines before and after.
float modify_triplets_by_fragment(std::span<TripletRecord> triplets, const PhasingState& state, bool centric,
                                  int print_level, std::ostream& listing);

// The fragment-and-triplet phase estimates and the ranking of the reflections by their reliability.
void XSIM(PhasingState& state, const RelationTable& table, std::ostream& listing);

// The counters of the symbol selection: centric, acentric and either kind.
struct SymbolCounters {
  int centric = 0;
  int acentric = 0;
  int either = 0;
};
// Picks the starting set from XSIM's ranking and gives its reflections phase codes; returns the size of
// the starting set (up to and including the symbols). The fragment fixes the origin.
int XCON(PhasingState& state, const RelationTable& table, bool centric_group, SymbolCounters counters, int& norig,
         std::array<int, 3>& origin, int& print_level, std::ostream& listing);

// Sorts idx[0..n) so that values[idx - 1] decrease (values indexed by reflection code); values unchanged.
void SORT3(std::span<const float> values, std::span<int> idx, int n);

// Error statistics of phi1 against phi2 (degrees) over idx[0..n) in that order, entries with w > 0 only.
void TSTP(std::span<const int> phi1, std::span<const int> phi2, std::span<const int> idx, std::span<const float> w,
          int n, std::ostream& listing);

}  // namespace wkob92
