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

// A weak reflection equivalent: positive packed index and weakness v = E exp(sin²θ / λ²).
struct WeakItem {
  std::int32_t packed;
  float v;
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

// The 64 bits from bit s on of an array of words (s from -64 on; a word of none before the array and one after
// it), and those of the words that follow, by a shift the same for all (none shifts in no bits).
struct BitWindow {
  const std::uint64_t* x;
  int shift;
  BitWindow(const std::uint64_t* bits, std::int64_t s) : x(bits + (s >> 6)), shift(static_cast<int>(s & 63)) {}
  std::uint64_t operator[](std::int64_t i) const { return x[i] >> shift | (x[i + 1] << 1) << (63 - shift); }
  BitWindow from(std::int64_t i) const {  // its words from word i on
    BitWindow later = *this;
    later.x += i;
    return later;
  }
};

// The largest size of each component of the packed indices of some lists (h + 200k + 40000l).
struct PackedBox {
  int largest[3] = {0, 0, 0};
  template <class Item>
  void take(std::span<const Item> items) noexcept {
    for (const Item& item : items) {
      const PackedComponents c = unpack_components(item.packed);
      largest[0] = std::max(largest[0], std::abs(c.h));
      largest[1] = std::max(largest[1], std::abs(c.k));
      largest[2] = std::max(largest[2], std::abs(c.l));
    }
  }
};

// The packed indices of a list sorted by ascending packed index, as bits in a space where the sum and the
// difference of two indices are the sum and difference of their places, and the order of places is that of
// the indices: each component of a box gets room for twice its largest size either way, so that a sum or
// difference that leaves the box never falls on a place of a list in it. A reflection's relations are then
// found by a few hundred words of bits, 64 places at a time, instead of a look-up for each item of a list.
// Two lists compared must be given the same box.
class PackedBits {
 public:
  static constexpr std::int64_t MOST_PLACES = std::int64_t{1} << 24;
  // Takes a list of positive packed indices, each above the one before, in the given box (which holds
  // them) or in its own; refuses one that is not, or whose space would take more than `most_places` bits
  // (then usable() is false).
  template <class Item>
  void assign(std::span<const Item> items, const PackedBox& box, std::int64_t most_places = MOST_PLACES);
  template <class Item>
  void assign(std::span<const Item> items, std::int64_t most_places = MOST_PLACES) {
    PackedBox box;
    box.take(items);
    assign(items, box, most_places);
  }
  bool usable() const noexcept { return usable_; }
  // Whether the relations of h are within the space: each component within twice the box's largest.
  bool covers(std::int32_t packed_h) const noexcept {
    if (!usable_ || packed_h <= 0) return false;
    const PackedComponents c = unpack_components(packed_h);
    return std::abs(c.h) <= 2 * largest_[0] && std::abs(c.k) <= 2 * largest_[1] && std::abs(c.l) <= 2 * largest_[2];
  }
  // The place of a packed index the space covers, and of the index 0.
  std::int64_t place(std::int32_t packed) const noexcept { return key(unpack_components(packed)); }
  std::int64_t zero() const noexcept { return key({0, 0, 0}); }
  std::int64_t first() const noexcept { return first_; }
  std::int64_t last() const noexcept { return last_; }

  // f(i, j) for the items i of this list at places q in [lo, hi] and the items j of `other` at q + u, by q
  // ascending or descending.
  template <class F>
  void shifted(const PackedBits& other, std::int64_t u, std::int64_t lo, std::int64_t hi, bool descending,
               const F& f) const;
  // f(i, j) for the items i of this list at places q in [lo, hi] and the items j of `other` at t - q, by q
  // ascending.
  template <class F>
  void mirrored(const PackedBits& other, std::int64_t t, std::int64_t lo, std::int64_t hi, const F& f) const;

  // For h that the space covers: pair(k, m) for the places k < m of the items with k + m = h, by k ascending.
  template <class Pair>
  __attribute__((always_inline)) void sums(std::int32_t packed_h, const Pair& pair) const {
    const std::int64_t t = place(packed_h) + zero();  // key(k) + key(m) = key(h) + key(0)
    mirrored(*this, t, first_, (t - 1) / 2, pair);    // k < m: 2 key(k) < t
  }
  // For h that the space covers: pair(k, m) for the places of the items with m - k = h, by k ascending.
  template <class Pair>
  __attribute__((always_inline)) void differences(std::int32_t packed_h, const Pair& pair) const {
    const std::int64_t u = place(packed_h) - zero();  // key(m) = key(k) + key(h) - key(0)
    shifted(*this, u, first_, last_ - u, false, pair);
  }

 private:
  std::int64_t key(const PackedComponents& c) const noexcept {
    return (c.h + off_[0]) + width_[0] * ((c.k + off_[1]) + width_[1] * static_cast<std::int64_t>(c.l + off_[2]));
  }
  // The words of the bits, a word of none before them and one after (for BitWindow).
  const std::uint64_t* bits() const noexcept { return bits_.data() + 1; }
  const std::uint64_t* reversed() const noexcept { return reversed_.data() + 1; }
  // The bits of word w of the list within places [lo, hi].
  std::uint64_t word_within(std::int64_t w, std::int64_t lo, std::int64_t hi) const noexcept {
    std::uint64_t x = bits()[w];
    if (lo > 64 * w) x &= ~std::uint64_t{0} << (lo - 64 * w);
    if (hi < 64 * w + 63) x &= (std::uint64_t{1} << (hi - 64 * w + 1)) - 1;
    return x;
  }
  // The item at place q (a bit that is set).
  std::uint32_t item_at(std::int64_t q) const noexcept {
    const std::uint64_t below = bits()[q >> 6] & ((std::uint64_t{1} << (q & 63)) - 1);
    return rank_[static_cast<std::size_t>(q >> 6)] + static_cast<std::uint32_t>(std::popcount(below));
  }

  bool usable_ = false;
  int largest_[3] = {0, 0, 0};
  int off_[3] = {0, 0, 0};
  std::int64_t width_[3] = {1, 1, 1};
  std::int64_t places_ = 0;  // the space's size
  std::int64_t first_ = 0;   // the lowest place of the list, and the highest
  std::int64_t last_ = -1;
  std::vector<std::uint64_t> bits_;      // bit q of bits(): place q holds an item
  std::vector<std::uint64_t> reversed_;  // bit q of reversed(): place places_ - 1 - q holds one
  std::vector<std::uint32_t> rank_;      // the items below each word
};

template <class Item>
void PackedBits::assign(std::span<const Item> items, const PackedBox& box, std::int64_t most_places) {
  usable_ = false;
  bool ordered = items.empty() || items.front().packed > 0;
  for (std::size_t i = 1; i < items.size() && ordered; ++i) ordered = items[i].packed > items[i - 1].packed;
  if (!ordered) return;
  places_ = 1;
  for (int d = 0; d < 3; ++d) {
    largest_[d] = box.largest[d];
    off_[d] = 2 * largest_[d];
    width_[d] = 4 * static_cast<std::int64_t>(largest_[d]) + 1;
    places_ *= width_[d];
  }
  if (places_ > most_places) return;
  const std::size_t words = static_cast<std::size_t>((places_ + 63) / 64);
  bits_.assign(words + 2, 0);
  reversed_.assign(words + 2, 0);
  rank_.assign(words, 0);
  first_ = places_;
  last_ = -1;
  for (const Item& item : items) {
    const std::int64_t q = key(unpack_components(item.packed));
    bits_[static_cast<std::size_t>((q >> 6) + 1)] |= std::uint64_t{1} << (q & 63);
    const std::int64_t r = places_ - 1 - q;
    reversed_[static_cast<std::size_t>((r >> 6) + 1)] |= std::uint64_t{1} << (r & 63);
    first_ = std::min(first_, q);
    last_ = std::max(last_, q);
  }
  std::uint32_t below = 0;
  for (std::size_t w = 0; w < words; ++w) {
    rank_[w] = below;
    below += static_cast<std::uint32_t>(std::popcount(bits_[w + 1]));
  }
  usable_ = true;
}

template <class F>
__attribute__((always_inline)) inline void PackedBits::shifted(const PackedBits& other, std::int64_t u, std::int64_t lo,
                                                               std::int64_t hi, bool descending, const F& f) const {
  // Only places whose partners can lie in the other list: the window then reads within its words.
  lo = std::max({lo, first_, other.first_ - u});
  hi = std::min({hi, last_, other.last_ - u});
  if (hi < lo) return;
  const std::int64_t w0 = lo >> 6;
  const BitWindow partner(other.bits(), 64 * w0 + u);
  const auto hits_of = [&](std::int64_t w) { return word_within(w, lo, hi) & partner[w - w0]; };
  if (!descending) {
    for (std::int64_t w = w0; w <= hi >> 6; ++w)
      for (std::uint64_t hits = hits_of(w); hits != 0; hits &= hits - 1) {
        const std::int64_t q = 64 * w + std::countr_zero(hits);
        f(item_at(q), other.item_at(q + u));
      }
    return;
  }
  for (std::int64_t w = hi >> 6; w >= w0; --w)
    for (std::uint64_t hits = hits_of(w); hits != 0;) {
      const int bit = 63 - std::countl_zero(hits);
      hits &= ~(std::uint64_t{1} << bit);
      const std::int64_t q = 64 * w + bit;
      f(item_at(q), other.item_at(q + u));
    }
}

template <class F>
__attribute__((always_inline)) inline void PackedBits::mirrored(const PackedBits& other, std::int64_t t,
                                                                std::int64_t lo, std::int64_t hi, const F& f) const {
  lo = std::max({lo, first_, t - other.last_});
  hi = std::min({hi, last_, t - other.first_});
  if (hi < lo) return;
  // Bit q of the partners' word: bit t - q of the other list's, bit places - 1 - t + q of its reversed.
  const std::int64_t w0 = lo >> 6;
  const BitWindow partner(other.reversed(), other.places_ - 1 - t + 64 * w0);
  for (std::int64_t w = w0; w <= hi >> 6; ++w)
    for (std::uint64_t hits = word_within(w, lo, hi) & partner[w - w0]; hits != 0; hits &= hits - 1) {
      const std::int64_t q = 64 * w + std::countr_zero(hits);
      f(item_at(q), other.item_at(t - q));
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

// Collects the quartet candidates of h from the weak list and the equivalent list (both sorted by
// ascending packed index): k with h + k weak (sign +), then k with h - k weak (sign -, k below h,
// and above h). Only k with |serial| < serial_h count, each equivalent once (the first pairing);
// `mark` (one entry per equivalent, initially 0) records serial_h for the ones taken. The
// candidates come out in descending signed packed index. At most `limit` are collected. `index`
// holds the two lists' places.
struct CandidateIndex {
  PackedIndex weak_places;
  PackedBits weak_bits, list_bits;  // in one box
  void assign(std::span<const WeakItem> weak, std::span<const EquivalentItem> list) {
    weak_places.assign(weak);
    PackedBox box;
    box.take(weak);
    box.take(list);
    weak_bits.assign(weak, box);
    list_bits.assign(list, box);
  }
  bool bits_cover(std::int32_t packed_h) const noexcept { return weak_bits.usable() && list_bits.covers(packed_h); }
};
void collect_candidates(std::span<const WeakItem> weak, const CandidateIndex& index,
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
