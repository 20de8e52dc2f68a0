// The program's routine P10.
// The p-10 estimates of the triplets: each triplet's weight G is multiplied by a factor gathered from the
// strongest reflections ("free vectors") through the magnitudes of the cross reflections they form with the
// triplet's three reflections. Large positive estimates strengthen a triplet, negative ones mark a phase
// sum expected near 180 degrees, those near zero an enantiomorph-sensitive triplet.
#pragma once

#include <iosfwd>
#include <vector>

#include "wkob92/invariants.hpp"
#include "wkob92/triplets.hpp"

namespace wkob92 {

struct P10Estimates {
  std::vector<StoredTriplet> triplets;  // by decreasing estimate, the estimate as key
  int positive = 0;                     // triplets 0 .. positive - 1
  std::size_t negative_first = 0, enantiomorph_first = 0;
  int negative_calculated = 0, negative_stored = 0;
  int enantiomorph_calculated = 0, enantiomorph_stored = 0;
};

struct P10Thresholds {
  float positive = 0.6f, enantiomorph = 0.2f, negative = -0.2f;
};
// The kinds over triplets already sorted by decreasing estimate: the positive ones at or above their
// threshold, the negative ones at or below theirs (the 500 most negative kept), the enantiomorph-sensitive
// ones within +-threshold (lowered by 0.05 until at most 500 remain).
void split_estimates(P10Estimates& est, P10Thresholds th);

// Re-estimates the triplets (keys G, as list 8 holds them) with the selection's free vectors.
P10Estimates p10_estimates(const InvariantSelection& sel, std::vector<StoredTriplet> triplets);

// The triplets of list 8 as the store keeps them: G from the records as key.
std::vector<StoredTriplet> RETR9(StructureFile& file);

// Re-estimates list 8, lists the statistics and writes lists 8, 10 and 11; fills the first three counts.
void P10N(const InvariantSelection& sel, StructureFile& file, std::ostream& listing, RelationshipCounts& counts);

}  // namespace wkob92
