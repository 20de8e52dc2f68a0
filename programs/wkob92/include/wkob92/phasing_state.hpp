// What the phase command holds in memory: the strongest reflections of list 7 (the phasing set, numbered
// 1..NR in order of decreasing E; that number is a reflection's code) with their working values, and the
// phase relationships among them packed two or three words each, with an index by reflection so that
// every stage visits only the relationships of the reflection it is working on.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <vector>

#include "wkob92/lists.hpp"
#include "wkob92/numerics.hpp"

namespace wkob92 {

// The compact index of the phasing stages: c = h IKL + k IL + l, from the largest indices of list 7.
struct IndexPacking {
  int kmax = 0, lmax = 0;
  int il = 1;    // 2 lmax + 1
  int ikl = 1;   // (2 kmax + 1) IL
  int ioff = 0;  // IL kmax + lmax
  static IndexPacking from_largest(const std::array<int, 3>& largest);
  std::int32_t pack(Hkl hkl) const { return hkl.h * ikl + hkl.k * il + hkl.l; }
};
// The indices of a compact index; exact for h >= 0, the hemisphere list 7 keeps.
Hkl UNPACC(const IndexPacking& packing, std::int32_t c);

// Phase-restriction codes: 1 acentric, 2..13 centric with phase 15 (R - 1) or that plus 180; a negative
// code marks a phase fixed or excluded, a code beyond +-20 an eliminated reflection.
inline constexpr int restriction_acentric = 1;
inline constexpr int restriction_centric_0_180 = 13;
inline constexpr int eliminated_offset = 20;

// Phase codes handed to the tangent stage.
inline constexpr int phase_code_symbol = -1;
inline constexpr int phase_code_outside = -100;
inline constexpr float phase_outside = -99.0f;  // phase of a symbol / of a reflection outside the set

struct PhasingReflection {
  std::int32_t packed_index = 0;  // IndexPacking::pack of the list-7 indices
  int e_hundredths = 0;           // trunc((E + 0.005) 100)
  int restriction = 0;
  int test_phase = 0;         // known phase of list 7 in degrees (partial structure: its estimates)
  float e = 0.0f, ep = 0.0f;  // amplitudes of the reflection and of the known fragment
  int fragment_phase = 0;     // degrees
  float alpha = 0.0f;         // -1.0 marks a reflection held for origin fixing
  float triplet_alpha = 0.0f;
  float spread = 0.0f;
  float weight = 0.0f;
  float phase = 0.0f;        // degrees; 0.0 none
  float known_phase = 0.0f;  // degrees; 0.0 none, 360.0 stands for 0
  int phase_code = 0;

  // The word the listings and the tangent stage have always carried: packed index + 500000 Ecode.
  std::int32_t code_word() const { return packed_index + 500000 * e_hundredths; }
  float e_value() const { return static_cast<float>(e_hundredths) * 0.01f; }
  bool eliminated() const { return restriction > eliminated_offset || restriction < -eliminated_offset; }
};

// A reflection of the strong-and-weak set the tangent stage reloads.
struct StoredReflection {
  std::int32_t packed_index = 0;
  float e = 0.0f;  // rounded to hundredths
  int test_phase = 0;
  int restriction = 0;
};

struct PhasingState {
  int NR = 0;                 // reflections in the phasing set
  int NREF = 0;               // records of list 7
  int NWEAK = 0;              // weakest reflections kept for the tangent stage
  bool fragment = false;      // list 7 carries a known fragment (e, ep, fragment phases)
  bool known_phases = false;  // list 7 carries known (test) phases
  float sigma_ratio = 0.0f;   // sigma3 / sigma2^(3/2)
  IndexPacking packing;

  std::vector<PhasingReflection> reflections;  // code c at [c - 1]
  std::vector<int> order;                      // order list, position p at [p - 1]; 0 where empty
  int order_count = 1;                         // next free position at the front of the order list
  int starting_set = 0;                        // NSTART
  // Elimination record: value (alpha 10 / elimination count, 1.0e20 when never eliminated) and code.
  std::vector<float> elimination_value;
  std::vector<int> elimination_code;
  std::vector<StoredReflection> stored;  // strong then weak reflections (REFSTO mode 2)

  PhasingReflection& at(int code) { return reflections[static_cast<std::size_t>(code - 1)]; }
  const PhasingReflection& at(int code) const { return reflections[static_cast<std::size_t>(code - 1)]; }
  int& order_at(int position) { return order[static_cast<std::size_t>(position - 1)]; }
  int order_at(int position) const { return order[static_cast<std::size_t>(position - 1)]; }
  // Sizes every per-reflection array for nr reflections and clears their working values.
  void resize(int nr);
};

// Loads the reflections of list 7 into the state. Mode other than 2: the first NR records become the
// phasing set (resized to NR). Mode 2: the first NR records and the last NWEAK become `stored`.
// The packing constants come from the header's largest indices. With a fragment the sigma ratio is
// halved at the end of every call, as the fragment's triplet terms expect.
void REFSTO(int mode, const ReflectionList& list7, PhasingState& state);

// One decoded relationship: members K1..K4 (signed codes, 0 where absent), alpha and the phase class
// P in 15-degree steps, the relation being phi(K1) + phi(K2) + phi(K3) [+ phi(K4)] + 15 P = 0; decoded
// around a member h it reads phi(h) = phi(K1) + phi(K2) [+ phi(K3)] + 15 P. A negative alpha expects
// the sum near 180 degrees instead.
struct Relation {
  std::array<int, 4> k{};
  float alpha = 0.0f;
  int phase = 0;
  int words = 2;
};

// The second member field at or above which a two-word relationship is a two-phase seminvariant.
inline constexpr int two_phase_marker = 700;
inline constexpr int largest_alpha_code = 2047;

class RelationTable {
 public:
  // Appends a relationship; returns its table position (first word, from 0).
  int add(std::int32_t first_word, std::int32_t second_word);  // triplet or two-phase seminvariant
  int add_triplet(int k1, int k2, int k3, int alpha_code, int phase_class);
  int add_quartet(int k1, int k2, int k3, int k4, int alpha_code, int phase_class);
  // The per-reflection index for reflections 1..nr: every member |K| of every relationship.
  void build_index(int nr);

  // Table positions of the relationships of a reflection, in table order.
  std::span<const int> of(int code) const {
    const auto c = static_cast<std::size_t>(code);
    return {pos_.data() + cum_[c - 1], static_cast<std::size_t>(cum_[c] - cum_[c - 1])};
  }
  int index_entries() const { return cum_.empty() ? 0 : cum_.back(); }
  int words_used() const { return static_cast<int>(words_.size()); }
  int relationships() const { return relationships_; }
  std::int32_t word(int position) const { return words_[static_cast<std::size_t>(position)]; }
  std::span<const std::int32_t> words() const { return words_; }
  void clear();

 private:
  std::vector<std::int32_t> words_;
  std::vector<int> firsts_;  // table position of every relationship, in table order
  std::vector<int> cum_;     // cum_[i] relationships of reflections 1..i
  std::vector<int> pos_;
  int relationships_ = 0;
};

// Decodes the relationship at a table position. ref 0: members as stored; otherwise rewritten around
// reflection ref: the other members in their order, times -sign(member ref), the phase likewise.
// A corrupt table (a first word that is none, a reflection that is not a member) ends the program.
Relation DEPACC(const RelationTable& table, int ref, int position);

// What INTER records for the listings: the divergence mapping's contributions and the relationships
// subtracted by the convergence mapping.
struct InterRecord {
  std::array<int, 3> k{};
  int phase = 0;
  float alpha = 0.0f;
  float deviation = 0.0f;  // |t(alpha) - cos(known phase sum)| of a triplet with known phases
};
struct InterRecords {
  static constexpr std::size_t capacity = 80;
  std::vector<InterRecord> pairs, triplets, quartets;  // divergence mapping
  std::vector<InterRecord> subtracted;                 // convergence mapping
  void clear() {
    pairs.clear();
    triplets.clear();
    quartets.clear();
    subtracted.clear();
  }
};

// The settings and sums of INTER. The caller clears the sums before a call and reads them after.
struct InterContext {
  float alpha_sum = 0.0f;    // every contribution (modes 1 and 5)
  float triplet_sum = 0.0f;  // the part from relationships with two other members
  int print_level = 0;
  int list = 0;  // the `list` count of the divergence listing
  InterRecords records;
  std::ostream* listing = nullptr;
};

// Adds, removes or redistributes the contributions of reflection i's relationships:
// 1 first estimate, 2 and 4 subtract from the others, 3 divergence (give to the one unplaced member),
// 5 refinement with the current weights.
void INTER(int mode, int i, PhasingState& state, const RelationTable& table, InterContext& context);

// Ascending Shell sort of values[0..n) moving idx along.
void SORTCO(std::span<float> values, std::span<int> idx, int n);

}  // namespace wkob92
