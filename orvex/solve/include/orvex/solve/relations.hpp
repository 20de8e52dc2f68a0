// Phase relations of the solution program (phase 4): triple phase relations among the large E
// values, their weights and reliabilities, the annealing and R(alpha) relation lists, and the
// negative quartets.
//
// All searches merge lists sorted by packed index (h + 200k + 40000l, linear in the indices, so
// that h = k + m holds for the packed values too), never all pairs of reflections.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "orvex/solve/state.hpp"

namespace orvex::solve {

// fmod(x, 1) to the bit without the library's call: for 0 < x < 2^31, x less its whole part is exact.
// The relation search takes the shifts of millions of relations modulo one.
inline double cycle_fraction(double x) noexcept {
  if (x > 0.0 && x < 2147483648.0) return x - static_cast<double>(static_cast<std::int32_t>(x));
  return std::fmod(x, 1.0);
}

// A shift of the opposite reflection, with its small positive bias: (1.008 - f) mod 1.
inline double negated_shift(double f) noexcept { return cycle_fraction(1.008 - f); }

// fmod(x, 10) to the bit without the library's call, for the E of a list word (E + 10 times a code): for
// 0 < x < 1000, x less ten times a whole number is exact, and one step mends a quotient rounded up to the
// next whole number.
inline double e_part(double x) noexcept {
  if (!(x > 0.0 && x < 1000.0)) return std::fmod(x, 10.0);
  const double r = x - 10.0 * static_cast<double>(static_cast<int>(x / 10.0));
  return r < 0.0 ? r + 10.0 : r;
}

// One symmetry equivalent ±h' of a list entry: the positive packed index, the entry's serial with
// the sign of the phase of the equivalent (negative when -h' was taken in a non-centrosymmetric
// space group) and the phase shift of the equivalent in cycles (with its small positive bias).
struct EquivalentItem {
  std::int32_t packed;
  std::int32_t serial;  // signed
  double shift;
};

// The places of the packed indices of a list sorted by ascending packed index, in a table open by
// their hash: a search that asks for a few hundred indices looks them up instead of sweeping a
// list of thousands each time. The buffers serve one list after another.
class PackedIndex {
 public:
  // Indexes items[i].packed; usable() is false when an index is not positive or not above the one
  // before (one that occurs twice would leave a look-up not knowing which of them a sweep meets), and
  // before the first list. A search with an index not usable sweeps the list.
  template <class Item>
  void assign(std::span<const Item> items) {
    usable_ = items.empty() || items.front().packed > 0;
    for (std::size_t i = 1; i < items.size() && usable_; ++i) usable_ = items[i].packed > items[i - 1].packed;
    if (usable_) {
      size_for(items.size());
      for (std::size_t i = 0; i < items.size(); ++i) insert(items[i].packed, i);
    }
  }
  bool usable() const noexcept { return usable_; }
  // The place of packed index p, or -1 when it is not in the list.
  std::ptrdiff_t find(std::int64_t p) const noexcept {
    if (p <= 0 || p > INT32_MAX) return -1;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = hash(p) >> drop_;; s = (s + 1) & mask) {
      const Slot slot = slots_[s];
      if (slot.packed == p) return static_cast<std::ptrdiff_t>(slot.place);
      if (slot.packed == 0) return -1;
    }
  }
  // A hash whose every bit depends on every bit of the index: the indices of a structure fall on a
  // few lattice rows, which a bare multiplication leaves crowded in the table.
  static std::uint32_t hash(std::int64_t p) noexcept {
    auto x = static_cast<std::uint32_t>(p);
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
  }

 private:
  struct Slot {
    std::int32_t packed;  // 0: empty
    std::uint32_t place;
  };
  void size_for(std::size_t n);
  void insert(std::int32_t p, std::size_t place) noexcept;

  std::vector<Slot> slots_{1, Slot{0, 0}};
  int drop_ = 32;        // the hash's bits not used
  bool usable_ = false;  // nothing assigned yet
};

// The equivalents of the list entries with serials 1 to n (serial s at D(P + 4 + 4s)), sorted by
// ascending packed index. Polls the Stop button once per entry.
void build_equivalents(SolverState& st, int n, std::vector<EquivalentItem>& out);

// The packed indices of a list sorted by ascending packed index, as bits in a space where the sum and the
// difference of two indices are the sum and difference of their places, and the order of places is that of
// the indices: each component gets room for twice its largest size either way, so that a sum or difference
// that leaves the list's box never falls on a place of the list. A reflection's relations are then found by
// a few hundred words of bits, 64 places at a time, instead of a look-up for each item of the list.
class PackedBits {
 public:
  // Takes a list of positive packed indices, each above the one before; refuses one that is not, or whose
  // space would take more than `most_places` bits (then usable() is false).
  void assign(std::span<const EquivalentItem> items, std::int64_t most_places = std::int64_t{1} << 24);
  bool usable() const noexcept { return usable_; }
  // Whether the relations of h are within the space: each component within twice the list's largest.
  bool covers(std::int32_t packed_h) const noexcept;
  // For h that the space covers: pair(k, m) for the places k < m of the items with k + m = h, by k ascending.
  template <class Pair>
  void sums(std::int32_t packed_h, const Pair& pair) const;
  // For h that the space covers: pair(k, m) for the places of the items with m - k = h, by k ascending.
  template <class Pair>
  void differences(std::int32_t packed_h, const Pair& pair) const;

 private:
  std::int64_t key(const PackedComponents& c) const noexcept {
    return (c.h + off_[0]) + width_[0] * ((c.k + off_[1]) + width_[1] * static_cast<std::int64_t>(c.l + off_[2]));
  }
  // The 64 bits from bit `from` on (bits outside the space read as none).
  static std::uint64_t bits_at(const std::vector<std::uint64_t>& words, std::int64_t from,
                               std::int64_t places) noexcept {
    if (from <= -64 || from >= places) return 0;
    const std::int64_t w = from >> 6;  // floor, for a negative start too
    const int s = static_cast<int>(from & 63);
    const auto word = [&](std::int64_t i) {
      return i >= 0 && i < static_cast<std::int64_t>(words.size()) ? words[static_cast<std::size_t>(i)] : 0;
    };
    return s == 0 ? word(w) : (word(w) >> s | word(w + 1) << (64 - s));
  }
  // The item at place q (a bit that is set).
  std::uint32_t item_at(std::int64_t q) const noexcept {
    const std::uint64_t below = bits_[static_cast<std::size_t>(q >> 6)] & ((std::uint64_t{1} << (q & 63)) - 1);
    return rank_[static_cast<std::size_t>(q >> 6)] + static_cast<std::uint32_t>(std::popcount(below));
  }

  bool usable_ = false;
  int largest_[3] = {0, 0, 0};
  int off_[3] = {0, 0, 0};
  std::int64_t width_[3] = {1, 1, 1};
  std::int64_t places_ = 0;  // the space's size
  std::int64_t first_ = 0;   // the lowest place of the list, and the highest
  std::int64_t last_ = -1;
  std::vector<std::uint64_t> bits_;      // bit q: place q holds an item
  std::vector<std::uint64_t> reversed_;  // bit q: place places_ - 1 - q holds one
  std::vector<std::uint32_t> rank_;      // the items below each word
};

template <class Pair>
void PackedBits::sums(std::int32_t packed_h, const Pair& pair) const {
  // k + m = h: key(k) + key(m) = key(h) + key(0), and k < m where 2 key(k) < that.
  const std::int64_t t = key(unpack_components(packed_h)) + key({0, 0, 0});
  const std::int64_t top = std::min(last_, (t - 1) / 2);
  // Bit q of the partners' word: bit t - q of the list's, bit places_ - 1 - t + q of the reversed.
  const std::int64_t shift = places_ - 1 - t;
  for (std::int64_t w = first_ >> 6; w <= top >> 6 && top >= first_; ++w) {
    std::uint64_t hits = bits_[static_cast<std::size_t>(w)] & bits_at(reversed_, shift + 64 * w, places_);
    if (w == top >> 6 && (top & 63) != 63) hits &= (std::uint64_t{1} << ((top & 63) + 1)) - 1;
    for (; hits != 0; hits &= hits - 1) {
      const std::int64_t q = 64 * w + std::countr_zero(hits);
      pair(item_at(q), item_at(t - q));
    }
  }
}

template <class Pair>
void PackedBits::differences(std::int32_t packed_h, const Pair& pair) const {
  // m - k = h: key(m) = key(k) + key(h) - key(0).
  const std::int64_t u = key(unpack_components(packed_h)) - key({0, 0, 0});
  const std::int64_t top = std::min(last_, last_ - u);
  for (std::int64_t w = first_ >> 6; w <= top >> 6 && top >= first_; ++w) {
    std::uint64_t hits = bits_[static_cast<std::size_t>(w)] & bits_at(bits_, 64 * w + u, places_);
    for (; hits != 0; hits &= hits - 1) {
      const std::int64_t q = 64 * w + std::countr_zero(hits);
      pair(item_at(q), item_at(q + u));
    }
  }
}

// The list's places for the relation search: its bits where they serve, else its hash table.
struct RelationIndex {
  PackedIndex places;
  PackedBits bits;
  void assign(std::span<const EquivalentItem> items) {
    places.assign(items);
    bits.assign(items);
  }
};

// A relation φ(h) = sign(a) φ(|a|) + sign(b) φ(|b|) + 360 shift, |a| <= |b|.
struct RelationPair {
  std::int32_t a;
  std::int32_t b;
  double shift;
};

// The relations of reflection h (positive packed index, serial s_h) among the equivalents: the
// sums packed(k) + packed(m) = packed(h) with k ascending, then the differences packed(m) -
// packed(k) = packed(h) with k ascending (k then enters with its phase and shift negated).
// In a centrosymmetric space group a is made positive and b negative; relations of a reflection
// with its own opposite, and those in which h itself enters with a plus sign, are left out.
// Appends to `out`.
// `index` holds the list's places.
void find_relations(std::span<const EquivalentItem> list, const RelationIndex& index, std::int32_t packed_h,
                    std::int32_t serial_h, bool centrosymmetric, std::vector<RelationPair>& out);

// A weighted relation: the pair, its weight g (sqrt of the number of its equivalent forms, less
// for k = m, 0 when the forms contradict each other).
struct WeightedRelation {
  RelationPair pair;
  double g;
};

// The reliability sums of one reflection's relations.
struct Reliability {
  double s_kappa = 0.0001;  // Σκ²
  double alpha = 0;         // α(est) = sqrt(S)
};

// Quartet candidate of h: a signed packed index c (h + c weak), its signed serial with the shift,
// and the squared weakness v² of h + c.
struct QuartetCandidate {
  std::int32_t packed;
  std::int32_t serial;
  double shift;
  double v2;
};

// A weak reflection equivalent: positive packed index and weakness v = E exp(sin²θ / λ²).
struct WeakItem {
  std::int32_t packed;
  float v;
};

// Collects the quartet candidates of h from the weak list and the equivalent list (both sorted by
// ascending packed index): k with h + k weak (sign +), then k with h - k weak (sign -, k below h,
// and above h). Only k with |serial| < serial_h count, each equivalent once (the first pairing);
// `mark` (one entry per equivalent, initially 0) records serial_h for the ones taken. The
// candidates come out in descending signed packed index. At most `limit` are collected. `weak_index`
// holds the weak list's places.
void collect_candidates(std::span<const WeakItem> weak, const PackedIndex& weak_index,
                        std::span<const EquivalentItem> list, std::int32_t packed_h, std::int32_t serial_h,
                        std::span<std::int32_t> mark, std::size_t limit, std::vector<QuartetCandidate>& out);

// The triples of candidates i1 < i2 < i3 (indices into the list, which is in descending signed
// packed index) with c1 + c2 + c3 = -packed(h), in the order of a search that takes each c1 in turn,
// then c2 forward from it and c3 backward from the end: by i1, then by i2. The searches of one
// thread share the matcher's buffers.
class QuartetMatcher {
 public:
  struct Triple {
    std::uint32_t i1, i2, i3;
  };
  const std::vector<Triple>& match(std::span<const QuartetCandidate> c, std::int32_t packed_h);

 private:
  void walk_pairs(std::int64_t target);
  void look_up_pairs(std::int64_t target);

  std::vector<std::int64_t> p_;        // the packed indices side by side, the only words the search reads
  std::vector<std::uint64_t> filter_;  // a bit per hash of the indices present; all clear between searches
  std::vector<Triple> triples_;
};

// Calls found(i1, i2, i3) for the triples of QuartetMatcher::match, in its order.
template <class Found>
void match_quartets(std::span<const QuartetCandidate> c, std::int32_t packed_h, Found&& found) {
  QuartetMatcher matcher;
  for (const QuartetMatcher::Triple& t : matcher.match(c, packed_h)) found(t.i1, t.i2, t.i3);
}

// Signed unpacking: the indices of a packed index of either sign.
void unpack_signed(std::int32_t packed, int& h, int& k, int& l) noexcept;

// The negative-quartet search and its hand-over (the end of phase 4), given the equivalents of
// the nE set and the sizes of the sets.
struct QuartetInput {
  std::vector<EquivalentItem>* equivalents;  // of the nE set; cut here when kapscal >= 0
  int n_fixed = 0;                           // entries in the fixed block
  int n_annealing = 0;                       // entries in the annealing set (fixed ones included)
  int n_e = 0;                               // entries in the nE set
  int ne_parameter = 0;                      // nE' of the instructions
  int triplet_end = 0;                       // T: W position of the final (0, 0) pair of the annealing groups
  int counter_base = 0;                      // first free word of D for the reflection index counters
  double annealing_sum = 0;                  // Σ sqrt(Σκ²) over the non-fixed annealing reflections
  int* highest_data = nullptr;               // highest word of D used, raised here
  int* highest_work = nullptr;               // highest word of W used, raised here
};
void find_negative_quartets(SolverState& st, const QuartetInput& in);

}  // namespace orvex::solve
