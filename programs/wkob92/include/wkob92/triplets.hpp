// Three-phase structure invariants among the selected reflections: sigma2 triplets of three strong
// reflections, psi-zero triplets of one weak and two strong ones and psi-e triplets of one reflection just
// below the strong set with two strong ones, with their reliabilities and the records of the relationship
// lists they are stored in.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <iosfwd>
#include <vector>

#include "wkob92/invariants.hpp"
#include "wkob92/lists.hpp"

namespace wkob92 {

// Super-index of an index triple: h M1 + k M2 + l; a Friedel pair has +P and -P. The tables indexed by it
// have pmax + 1 entries, as many as the largest indices of the reflection list need.
struct SuperIndex {
  int m1 = 1, m2 = 1;
  std::array<int, 3> largest{};
  int pmax = 0;
  explicit SuperIndex(const std::array<int, 3>& hkl_max);
  // Whether the largest indices are a reflection list's: from 0 to 63, what list 7 holds.
  static bool holds(const std::array<int, 3>& hkl_max);
  int of(const Hkl& h) const { return h.h * m1 + h.k * m2 + h.l; }
  // Whether k and l lie inside the list's ranges, so that a sum of super-indices is a reflection's.
  bool inside(int k, int l) const { return std::abs(k) <= largest[1] && std::abs(l) <= largest[2]; }
};

// h R of the row vector of indices.
Hkl rotate(const Hkl& h, const SymOp& op);
// h . T in units of 15 degrees, reduced into 0..23.
int phase_shift24(const Hkl& h, const SymOp& op);

// One reflection under one operator: its super-index (0 when an earlier operator gave the same one up to
// sign), its indices and the phase shift of the operator.
struct IndexEquivalent {
  int super = 0;
  Hkl hkl;
  int shift = 0;
};

// The equivalents of strong entries 1..count under every operator, entry (n - 1) nsym + s - 1, and the
// table by absolute super-index of the first (entry, operator) that reaches it: +(32 n + s) when its own
// super-index is positive, -(32 n + s) when negative, 0 for none.
struct EquivalentTables {
  std::vector<IndexEquivalent> equivalents;
  std::vector<std::int32_t> owner;  // by |super-index|, 0..pmax
  int nsym = 1;
  const IndexEquivalent& at(int entry, int op) const {
    return equivalents[static_cast<std::size_t>((entry - 1) * nsym + op - 1)];
  }
};
EquivalentTables build_equivalents(const InvariantSelection& sel, const SuperIndex& index, int count);

// A triplet as the store keeps it: its reliability (the sort key, not capped) and the three packed words.
struct StoredTriplet {
  float g = 0.0f;
  std::array<std::int32_t, 3> words{};
};

// The pieces of a triplet record: phi(r) + sigma phi(j under s) - s3 phi(r3 under s3') + 15 delta ~ 0 for
// a positive triplet, with phi the phases of the selected reflections as list 7 holds them.
struct TripletTerms {
  int r = 0, j = 0, r3 = 0;
  int sigma = 1, s3 = 1;  // signs of the second and third reflection
  int s = 1, s3op = 1;    // operators of the second and third reflection
  int delta = 0;          // symmetry phase shift, 15 degrees
  int g100 = 0;           // reliability G in hundredths, at most 2047
  int estimate100 = 0;    // |current estimate| in hundredths: G, or the p-10 estimate once made
  int phi = 0;            // reference phase of the triplet, whole degrees
};
std::array<std::int32_t, 3> pack_triplet(const TripletTerms& t);
TripletTerms unpack_triplet(const std::array<std::int32_t, 3>& words);

// Decreasing key, Shell's gaps n/2, n/4, ... 1, each pass repeated until nothing moves.
void SORTGN(std::vector<StoredTriplet>& store);

enum class TripletKind { sigma2, psi_zero, psi_e };

struct TripletResult {
  std::vector<StoredTriplet> store;  // sigma2: by decreasing G; the others in the order found
  int calculated = 0;
  int rejected = 0;
  int value = 0;  // sigma2: INT(1000 smallest stored G)
};

// The search of one kind. inconsistency_header is set once the header of the symmetry-inconsistent
// triplets has been listed.
TripletResult STRIP9(const InvariantSelection& sel, TripletKind kind, std::ostream& listing,
                     bool& inconsistency_header);

// List-9 records of psi-zero triplets (2 words, stride 3).
RelationshipList psi_zero_list(const InvariantSelection& sel, const std::vector<StoredTriplet>& store);
// List-8/10/11/24 records (3 words) with the header values given.
RelationshipList triplet_list(const std::vector<StoredTriplet>& store, std::size_t first, std::size_t count,
                              const std::array<int, 4>& p);

}  // namespace wkob92
