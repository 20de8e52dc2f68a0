// Negative and enantiomorph-sensitive quartets: two psi-zero triplets that share their weak reflection h,
// (h, k, h - k) and (h, k', h - k'), give the four-phase invariant k + (h - k) - k' - (h - k'), whose cross
// vectors h, k - k' and k + k' - h are looked up among the reflections of list 7 and among those that
// symmetry makes absent or special. Weak cross vectors make the phase sum expected near 180 degrees.
#pragma once

#include <array>
#include <iosfwd>
#include <vector>

#include "wkob92/invariants.hpp"
#include "wkob92/triplets.hpp"

namespace wkob92 {

// What an index triple is to the quartet search.
enum class CrossKind : unsigned char {
  none,             // not in list 7 and not special
  strong,           // a strong reflection (number: strong entry)
  weak,             // a weak reflection (number: weak entry)
  listed,           // another reflection of list 7 (number: its place in list 7 from 1)
  absent,           // made absent by a screw axis or a glide plane
  missing_special,  // lies on a symmetry element and is not in list 7
};
struct CrossCell {
  CrossKind kind = CrossKind::none;
  bool special = false;  // on a symmetry element
  int number = 0;
  int e100 = 0;
};

// The cells of every index triple by |super-index|, as the quartet search reads them.
struct CrossTable {
  SuperIndex index;
  std::vector<CrossCell> cells;
  CrossCell& at(const Hkl& h) { return cells[static_cast<std::size_t>(std::abs(index.of(h)))]; }
  // Whether h lies inside the list's index ranges (and is not 000).
  bool holds(const Hkl& h) const;
};

// The table as the strong (1..nlar), weak and list-7 reflections fill it, with the absences and special
// reflections of the group's operators marked (print level 3 traces the marking).
CrossTable RECIP(const InvariantSelection& sel, std::ostream& listing);
// Marks the reflections that the operators make absent or special.
void GEEST(const InvariantSelection& sel, CrossTable& table, std::ostream& listing);

// One main term of a quartet: sign x (strong entry under operator).
struct QuartetTerm {
  int entry = 0, op = 1, sign = 1;
};
struct StoredQuartet {
  std::array<QuartetTerm, 4> terms;
  int g100 = 0;     // B0 in hundredths
  int delta = 0;    // symmetry phase shift, 15 degrees
  int b100 = 0;     // reliability in hundredths, the sort key
  int phi = 0;      // reference phase of the quartet
  int quality = 0;  // cross-vector quality d (negative quartets)
};

// List-20/21 records (stride 7): the signed entry numbers of the four terms and pack(1024, B100, delta).
RelationshipList quartet_list(const std::vector<StoredQuartet>& quartets);
struct QuartetRecord {
  std::array<int, 4> entries{};  // signed strong entry numbers
  int b100 = 0, delta = 0;
};
QuartetRecord unpack_quartet(const std::array<std::int32_t, 3>& words);

struct QuartetResult {
  std::vector<StoredQuartet> negative;      // by decreasing B
  std::vector<StoredQuartet> enantiomorph;  // in the order found
  int overflows = 0;
};
// The quality d = 6 - 3 missing - 2 missing special - absent of a quartet's two cross vectors (3 and more
// keep the quartet). Two cross vectors can never make it 0: when they do, the tables are inconsistent and
// the program stops (StructureFileError with "**** subroutine negq ****").
int quartet_quality(int missing, int missing_special, int absent);

// The search over the pairs of psi-zero triplets (as STRIP9 left them). At print level 2 the quartets that
// symmetry-equivalent decompositions reject or strengthen are traced ("quart. rejected  iedeb=", "sume=").
QuartetResult quartet_search(const InvariantSelection& sel, const std::vector<StoredTriplet>& psi_zero,
                             std::ostream& listing);

// The search, its statistics and lists 20 and 21; fills the quartet counts.
void NEGQ(const InvariantSelection& sel, const std::vector<StoredTriplet>& psi_zero, StructureFile& file,
          std::ostream& listing, RelationshipCounts& counts);

}  // namespace wkob92
