// Phase 6 of the solution program: the entry of the E-Fourier recycling. On its first call it
// extends the phases of the best trial to the other large E values by the tangent formula and
// writes the phased reflections as map coefficients; on every call with a map code it may choose
// the map grid, and on the later calls it optimises the peak list of the last map.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
#define ORVEX_WIDE_PARTNERS 1
#endif

#include "fortio/record.hpp"
#include "orvex/solve/map_phases.hpp"
#include "orvex/solve/phases.hpp"
#include "orvex/solve/relations.hpp"
#include "kernel_targets.hpp"
#include "parallel.hpp"
#include "tangent_sums.hpp"

namespace orvex::solve {

namespace {

using fortio::F;
using fortio::I;
using fortio::lit;

constexpr int NB = SOLVER_WORK_SIZE;
constexpr double DEG = std::numbers::pi / 180.0;
constexpr float SENTINEL = 8.999999e9f;

inline int itrunc(double x) noexcept { return static_cast<int>(x); }

}  // namespace

void TangentSums::appended(const Record& r) {
  appended_.push_back(r);
  // Index sorts out a packed index that is no whole number.
  const Components h = std::fabs(r.p) < 16777216.0f ? components(static_cast<std::int64_t>(r.p)) : Components{};
  most1_ = std::max(most1_, std::abs(h.h1));
  most2_ = std::max(most2_, std::abs(h.h2));
}

void TangentSums::restart(std::span<const float> candidates, std::size_t most_records, std::int64_t largest) {
  appended_.clear();
  appended_.reserve(most_records);
  for (auto* v : {&key_, &order_}) {
    v->clear();
    v->reserve(most_records);
  }
  for (auto* v : {&a_, &b_}) {
    v->clear();
    v->reserve(most_records);
  }
  fresh_.reserve(most_records);
  // Room for the index of the largest packed index once, so that a growing list takes no memory
  // twice (the packing's when it is first packed).
  largest_ = largest > 0 && largest < 16777216 ? largest : 0;
  if (largest_ > 0) {
    held_.reserve(static_cast<std::size_t>(largest_) / 64 + 1);
    held_before_.reserve(held_.capacity());
  }
  kept_.assign(candidates.size(), Kept{});
  held_.clear();
  held_before_.clear();
  sorted_ = 0;
  indexed_ = false;
  unpack();
  candidate1_ = candidate2_ = 0;
  for (const float p : candidates) {
    if (!(std::fabs(p) < 16777216.0f) || std::trunc(p) != p) continue;  // walked
    const Components h = components(static_cast<std::int64_t>(p));
    candidate1_ = std::max(candidate1_, std::abs(h.h1));
    candidate2_ = std::max(candidate2_, std::abs(h.h2));
  }
  most1_ = candidate1_;
  most2_ = candidate2_;
}

TangentSums::Components TangentSums::components(std::int64_t p) {
  const auto floor_div = [](std::int64_t x, std::int64_t d) { return x >= 0 ? x / d : -((d - 1 - x) / d); };
  // |h1 + 200 h2| is below 20000.
  const std::int64_t h3 = floor_div(p + 20000, 40000);
  const std::int64_t rest = p - 40000 * h3;
  const std::int64_t h2 = floor_div(rest + 100, 200);
  return {static_cast<std::int32_t>(rest - 200 * h2), static_cast<std::int32_t>(h2), static_cast<std::int32_t>(h3)};
}

void TangentSums::unpack() {
  stride1_ = stride2_ = 0;
  dense_.clear();
  dense_placed_ = places_placed_ = 0;
}

void TangentSums::pack_densely() {
  const std::int64_t was1 = stride1_, was2 = stride2_;
  // Three indices' components added stay clear of the next stride in both packings: an index is a
  // sum or difference of two others in the one where it is in the other, and the order is the same.
  if (3 * most1_ >= 200 || 3 * most2_ >= 200) return unpack();
  stride1_ = 3 * most1_ + 1;
  stride2_ = 3 * most2_ + 1;
  const std::int64_t words = key_.empty() ? 1 : dense_key(components(key_.back())) / 64 + 1;
  const std::int64_t top = 64 * words - 1;
  if (largest_ > 0) {
    // The largest index's last component with the largest others, which three packed indices
    // added stay within.
    const std::int64_t most_words = dense_key({most1_, most2_, components(largest_).h3 + 1}) / 64 + 1;
    dense_.reserve(static_cast<std::size_t>(most_words) + 2);
    dense_reversed_.reserve(dense_.capacity());
    dense_before_.reserve(dense_.capacity());
    if (64 * most_words <= DENSE_PLACES_MOST) dense_places_.reserve(static_cast<std::size_t>(64 * most_words));
  }
  // The records placed before stay where they are while the packing and its size do; their places
  // while the packing does.
  if (stride1_ != was1 || stride2_ != was2) places_placed_ = 0;
  if (stride1_ != was1 || stride2_ != was2 || dense_.size() != static_cast<std::size_t>(words) + 2) {
    dense_.assign(static_cast<std::size_t>(words) + 2, 0);
    dense_reversed_.assign(dense_.size(), 0);
    dense_placed_ = 0;
  }
  for (std::size_t j = dense_placed_; j < appended_.size(); ++j) {
    const std::int64_t c = dense_key(components(static_cast<std::int64_t>(appended_[j].p))), r = top - c;
    dense_[static_cast<std::size_t>(c / 64 + 1)] |= std::uint64_t{1} << (c % 64);
    dense_reversed_[static_cast<std::size_t>(r / 64 + 1)] |= std::uint64_t{1} << (r % 64);
  }
  dense_placed_ = appended_.size();
  dense_before_.assign(static_cast<std::size_t>(words), 0);
  for (std::size_t w = 1; w < dense_before_.size(); ++w)
    dense_before_[w] = dense_before_[w - 1] + static_cast<std::int32_t>(std::popcount(dense_[w]));
  // The places by packed index, where they take little memory, so that a pair needs no count of bits.
  // The packed indices the list does not hold are never read.
  if (64 * words > DENSE_PLACES_MOST || appended_.size() > 65536) {
    dense_places_ = {};
    places_placed_ = 0;
    return;
  }
  if (dense_places_.size() < static_cast<std::size_t>(64 * words)) {
    // Room to grow, so that the list's next few sweeps need no new block of memory (where the
    // largest index was not told).
    if (dense_places_.capacity() < static_cast<std::size_t>(64 * words))
      dense_places_.reserve(static_cast<std::size_t>(80 * words));
    dense_places_.resize(static_cast<std::size_t>(64 * words));
  }
  for (std::size_t j = places_placed_; j < appended_.size(); ++j)
    dense_places_[static_cast<std::size_t>(dense_key(components(static_cast<std::int64_t>(appended_[j].p))))] =
        static_cast<std::uint16_t>(j);
  places_placed_ = appended_.size();
}

inline int TangentSums::record(std::int64_t q) const {
  const auto u = static_cast<std::uint64_t>(q);
  const std::uint64_t below = held_[u >> 6] & ((std::uint64_t{1} << (u & 63)) - 1);
  return held_before_[u >> 6] + std::popcount(below);
}

inline int TangentSums::dense_record(std::int64_t c) const {
  const auto u = static_cast<std::uint64_t>(c);
  const std::uint64_t below = dense_[(u >> 6) + 1] & ((std::uint64_t{1} << (u & 63)) - 1);
  return dense_before_[u >> 6] + std::popcount(below);
}

bool TangentSums::index() {
  return on_bit_kernels([&]() ORVEX_KERNEL_BODY -> bool {
    const bool sound = sort_in(indexed_ ? sorted_ : 0);
    if (sound) {
      pack_densely();
    } else {
      unpack();
      std::fill(kept_.begin(), kept_.end(), Kept{});
    }
    indexed_ = sound;
    return sound;
  });
}

// The records appended from `from` on sorted into the list indexed before (none from 0): they are
// sorted among themselves and merged in from the end, so that the others move up in place; the bits
// and their counts from the word of the lowest of them on.
bool TangentSums::sort_in(std::size_t from) {
  return on_bit_kernels([&]() ORVEX_KERNEL_BODY -> bool {
    if (from == 0) {
      key_.clear();
      a_.clear();
      b_.clear();
      order_.clear();
      held_.clear();
      held_before_.clear();
    }
    sorted_ = 0;
    fresh_.clear();
    std::int32_t lowest = 0, highest = 0;
    for (std::size_t j = from; j < appended_.size(); ++j) {
      const float p = appended_[j].p;
      // Below 2^24 a float is a whole number where its truncation is the same.
      if (!(p >= 1.0f && p < 16777216.0f && static_cast<float>(static_cast<std::int32_t>(p)) == p)) return false;
      const auto q = static_cast<std::int32_t>(p);
      if (held(q)) return false;
      fresh_.push_back({q, static_cast<std::int32_t>(j)});
      lowest = fresh_.size() == 1 ? q : std::min(lowest, q);
      highest = std::max(highest, q);
    }
    std::sort(fresh_.begin(), fresh_.end(), [](const Fresh& x, const Fresh& y) { return x.key < y.key; });
    for (std::size_t i = 1; i < fresh_.size(); ++i)
      if (fresh_[i].key == fresh_[i - 1].key) return false;
    const std::size_t old = key_.size(), n = appended_.size();
    key_.resize(n);
    a_.resize(n);
    b_.resize(n);
    order_.resize(n);
    std::size_t out = n, left = old;
    for (std::size_t i = fresh_.size(); i-- > 0;) {
      const Fresh f = fresh_[i];
      for (; left > 0 && key_[left - 1] > f.key; --left) {
        --out;
        key_[out] = key_[left - 1];
        a_[out] = a_[left - 1];
        b_[out] = b_[left - 1];
        order_[out] = order_[left - 1];
      }
      --out;
      key_[out] = f.key;
      a_[out] = appended_[static_cast<std::size_t>(f.order)].a;
      b_[out] = appended_[static_cast<std::size_t>(f.order)].b;
      order_[out] = f.order;
    }
    const std::size_t words = static_cast<std::size_t>(std::max(highest, n > 0 ? key_[n - 1] : 0)) / 64 + 1;
    if (held_.size() < words) held_.resize(words, 0);
    for (const Fresh& f : fresh_) held_[static_cast<std::size_t>(f.key) / 64] |= std::uint64_t{1} << (f.key % 64);
    // The counts change after the word of the lowest record sorted in; those of new words are all new.
    const std::size_t changed =
        std::min(held_before_.size(), fresh_.empty() ? held_before_.size() : static_cast<std::size_t>(lowest) / 64 + 1);
    held_before_.resize(held_.size(), 0);
    for (std::size_t w = std::max<std::size_t>(changed, 1); w < held_.size(); ++w)
      held_before_[w] = held_before_[w - 1] + static_cast<std::int32_t>(std::popcount(held_[w - 1]));
    sorted_ = n;
    return true;
  });
}

std::pair<double, double> TangentSums::whole(std::int64_t p) const {
  if (stride1_ > 0) {
    const Components h = components(p);
    if (3 * std::abs(h.h1) < stride1_ && 3 * std::abs(h.h2) < stride2_ && dense_key(h) > 0)
      return dense_whole(dense_key(h));
  }
  return whole_by_records(p);
}

std::pair<double, double> TangentSums::dense_whole(std::int64_t c) const {
  return on_bit_kernels([&]() ORVEX_KERNEL_BODY -> std::pair<double, double> {
    const float* const ca = a_.data();
    const float* const cb = b_.data();
    if (!dense_places_.empty()) {
      const std::uint16_t* const places = dense_places_.data();
      const Record* const records = appended_.data();
      return dense_pairs(c, [=](std::int64_t key) {
        const Record& r = records[places[key]];
        return Term{r.a, r.b};
      });
    }
    return dense_pairs(c, [&](std::int64_t key) {
      const int i = dense_record(key);
      return Term{ca[i], cb[i]};
    });
  });
}

// The partners are found in blocks of words: the block's words of partners first, then the places of
// their bits, then the terms summed in the order of the places. Most words have no partner: the first
// stage takes them eight to a vector, and the second goes only to the words that have any, the first
// places of each without a test on their number, so that a branch that depends on the bits ends a
// block's stage rather than each word's places.
namespace {
constexpr int PARTNER_BLOCK = 64;                                    // words
constexpr int PLACES_AT_ONCE = 4;                                    // places taken from a word without a test
constexpr int PARTNER_PLACES = 64 * PARTNER_BLOCK + PLACES_AT_ONCE;  // the most a block writes

// hits[i] = bits[i] & window[i] for the `count` words of a block; a bit per word that has any.
__attribute__((always_inline)) inline std::uint64_t partner_words(const std::uint64_t* bits, BitWindow window,
                                                                  int count, std::uint64_t* hits) {
  std::uint64_t full = 0;
  for (int i = 0; i < count; ++i) {
    hits[i] = bits[i] & window[i];
    full |= std::uint64_t{hits[i] != 0} << i;
  }
  return full;
}

#ifdef ORVEX_WIDE_PARTNERS
// The same, eight words to a vector: most words of a block have no partner, and this stage then takes
// most of the time.
__attribute__((target("avx512f"))) std::uint64_t partner_words_wide(const std::uint64_t* bits, BitWindow window,
                                                                    int count, std::uint64_t* hits) {
  const __m128i right = _mm_cvtsi32_si128(window.shift), left = _mm_cvtsi32_si128(63 - window.shift);
  const std::uint64_t* const x = window.x;
  std::uint64_t full = 0;
  for (int i = 0; i < count; i += 8) {
    const auto lanes = static_cast<__mmask8>(count - i >= 8 ? 0xff : (1U << (count - i)) - 1);
    const __m512i low = _mm512_maskz_loadu_epi64(lanes, x + i), high = _mm512_maskz_loadu_epi64(lanes, x + i + 1);
    // The zero-masked shifts: GCC 12's plain ones warn of an undefined value they start from.
    const __m512i moved = _mm512_or_si512(_mm512_maskz_srl_epi64(lanes, low, right),
                                          _mm512_maskz_sll_epi64(lanes, _mm512_maskz_slli_epi64(lanes, high, 1), left));
    const __m512i h = _mm512_and_si512(_mm512_maskz_loadu_epi64(lanes, bits + i), moved);
    _mm512_mask_storeu_epi64(hits + i, lanes, h);
    full |= std::uint64_t{_mm512_test_epi64_mask(h, h)} << i;
  }
  return full;
}
#endif

__attribute__((always_inline)) inline std::uint64_t partner_words_of(const std::uint64_t* bits, BitWindow window,
                                                                     int count, std::uint64_t* hits) {
#ifdef ORVEX_WIDE_PARTNERS
  if (solver_kernels() == KernelSet::avx512) return partner_words_wide(bits, window, count, hits);
#endif
  return partner_words(bits, window, count, hits);
}

// The places of the bits of words[0 .. count) (`full` the words that have any) from `base` on, in
// order, into places; their number.
__attribute__((always_inline)) inline int places_of_bits(const std::uint64_t* words, std::uint64_t full,
                                                         std::int64_t base, std::int32_t* places) {
  int n = 0;
  for (; full != 0; full &= full - 1) {
    const int i = std::countr_zero(full);
    std::uint64_t hits = words[i];
    const auto first = static_cast<std::int32_t>(base + 64 * i);
    const int found = std::popcount(hits);
    // The first places without a test on their number: those past the last are overwritten by the next
    // word's (the top bit set only keeps the count of zeros defined).
    for (int j = 0; j < PLACES_AT_ONCE; ++j) {
      places[n + j] = first + std::countr_zero(hits | std::uint64_t{1} << 63);
      hits &= hits - 1;
    }
    for (int j = PLACES_AT_ONCE; hits != 0; ++j, hits &= hits - 1) places[n + j] = first + std::countr_zero(hits);
    n += found;
  }
  return n;
}

// Keeps the two sums in registers: else the compiler pairs them in a slot of the stack, and each
// addition waits for the last to be stored and loaded again.
__attribute__((always_inline)) inline void in_registers(double& tre, double& tim) {
#if defined(__x86_64__) && defined(__GNUC__)
  __asm__("" : "+x"(tre), "+x"(tim));
#else
  (void)tre;
  (void)tim;
#endif
}
}  // namespace

template <class TermOf>
inline std::pair<double, double> TangentSums::dense_pairs(std::int64_t c, const TermOf& term_of) const {
  const std::uint64_t* const bits = dense_.data() + 1;
  const std::uint64_t* const reversed = dense_reversed_.data() + 1;
  const auto words = static_cast<std::int64_t>(dense_before_.size());
  const std::int64_t top = 64 * words - 1;
  double tre = 0, tim = 0;
  std::uint64_t hits[PARTNER_BLOCK];
  std::int32_t places[PARTNER_PLACES];
  // Sums k + m = h, k <= m, in the order of k.
  const std::int64_t last = std::min(c / 2, top);
  const std::int64_t first = std::max<std::int64_t>(0, (c - top) >> 6);
  const BitWindow partner(reversed, top - c + 64 * first);  // starts from -64 up to top
  for (std::int64_t from = first; from <= last >> 6; from += PARTNER_BLOCK) {
    const int count = static_cast<int>(std::min<std::int64_t>(PARTNER_BLOCK, (last >> 6) + 1 - from));
    std::uint64_t full = partner_words_of(bits + from, partner.from(from - first), count, hits);
    if (from + count - 1 == last >> 6 && (last & 63) != 63) {
      hits[count - 1] &= (std::uint64_t{1} << ((last & 63) + 1)) - 1;
      if (hits[count - 1] == 0) full &= ~(std::uint64_t{1} << (count - 1));
    }
    const int n = places_of_bits(hits, full, 64 * from, places);
    for (int i = 0; i < n; ++i) {
      const std::int64_t key = places[i];
      const Term k = term_of(key), m = term_of(c - key);
      tre += k.a * m.a - k.b * m.b;
      tim += k.a * m.b + k.b * m.a;
      in_registers(tre, tim);
    }
  }
  // Differences m - k = h, in the order of k.
  const BitWindow moved(bits, c);
  const std::int64_t ends = top - c >= 0 ? (top - c) / 64 + 1 : 0;  // the words w with 64 w + c <= top
  for (std::int64_t from = 0; from < ends; from += PARTNER_BLOCK) {
    const int count = static_cast<int>(std::min<std::int64_t>(PARTNER_BLOCK, ends - from));
    const std::uint64_t full = partner_words_of(bits + from, moved.from(from), count, hits);
    const int n = places_of_bits(hits, full, 64 * from, places);
    for (int i = 0; i < n; ++i) {
      const std::int64_t key = places[i];
      const Term k = term_of(key), m = term_of(key + c);
      tre += m.a * k.a + m.b * k.b;
      tim += m.b * k.a - m.a * k.b;
      in_registers(tre, tim);
    }
  }
  return {tre, tim};
}

std::pair<double, double> TangentSums::whole_by_records(std::int64_t p) const {
  return on_bit_kernels([&]() ORVEX_KERNEL_BODY -> std::pair<double, double> {
    const std::int32_t* const key = key_.data();
    const float* const ca = a_.data();
    const float* const cb = b_.data();
    const int n = static_cast<int>(key_.size());
    const std::int64_t top = static_cast<std::int64_t>(held_.size()) * 64;
    double tre = 0, tim = 0;
    // Sums k + m = h, k <= m: k from the first record up, as a walk of the list takes them.
    for (int k = 0; k < n && 2 * static_cast<std::int64_t>(key[k]) <= p; ++k) {
      const std::int64_t q = p - key[k];
      if (!held(q)) continue;
      const int m = record(q);
      tre += ca[k] * ca[m] - cb[k] * cb[m];
      tim += ca[k] * cb[m] + cb[k] * ca[m];
    }
    // Differences m - k = h.
    for (int k = 0; k < n; ++k) {
      const std::int64_t q = key[k] + p;
      if (q >= top) break;
      if (!held(q)) continue;
      const int m = record(q);
      tre += ca[m] * ca[k] + cb[m] * cb[k];
      tim += cb[m] * ca[k] - ca[m] * cb[k];
    }
    return {tre, tim};
  });
}

TangentSums::Kept TangentSums::look(int c, std::int64_t p) const {
  return on_bit_kernels([&]() ORVEX_KERNEL_BODY -> Kept {
    const Kept& kept = kept_[static_cast<std::size_t>(c)];
    const int n = static_cast<int>(appended_.size());
    // A first look, or one after the list has grown much, sums the whole list as a walk of it would, to
    // the last bit: a pass over the list's bits then costs less than three look-ups for each record
    // appended since the last look.
    if (kept.covers == 0 || 16 * (n - kept.covers) > n) {
      const auto [tre, tim] = whole(p);
      return {tre, tim, n};
    }
    const float* const ca = a_.data();
    const float* const cb = b_.data();
    const std::int32_t* const order = order_.data();
    const int old = kept.covers;
    double tre = kept.tre, tim = kept.tim;
    // Each pair with a record appended since the last look, once; every term is the walk's own.
    for (int j = old; j < n; ++j) {
      const std::int64_t key = static_cast<std::int32_t>(appended_[static_cast<std::size_t>(j)].p);
      const float a = appended_[static_cast<std::size_t>(j)].a, b = appended_[static_cast<std::size_t>(j)].b;
      // Sums k + m = h: a pair of two new records from the one of the lower index only.
      std::int64_t q = p - key;
      if (held(q)) {
        const int m = record(q);
        if (key <= q) {
          tre += a * ca[m] - b * cb[m];
          tim += a * cb[m] + b * ca[m];
        } else if (order[m] < old) {
          tre += ca[m] * a - cb[m] * b;
          tim += ca[m] * b + cb[m] * a;
        }
      }
      // Differences m - k = h, the new record as k, the other old or new ...
      q = key + p;
      if (held(q)) {
        const int m = record(q);
        tre += ca[m] * a + cb[m] * b;
        tim += cb[m] * a - ca[m] * b;
      }
      // ... and as m, the other old (a new one has its pair above).
      q = key - p;
      if (held(q)) {
        const int k = record(q);
        if (order[k] < old) {
          tre += a * ca[k] + b * cb[k];
          tim += b * ca[k] - a * cb[k];
        }
      }
    }
    return {tre, tim, n};
  });
}

void TangentSums::shift(int from, int to) {
  const auto first = kept_.begin() + from, last = kept_.begin() + to;
  std::move_backward(first, last, last + 1);
  *first = Kept{};
}

namespace {

class Expansion {
 public:
  explicit Expansion(SolverState& st) : st_(st) {}
  void run();

 private:
  void append_equivalents(int from, int to);
  // The largest packed index of an equivalent of a reflection of the block or a candidate: of any
  // record of the list.
  std::int64_t largest_equivalent(int reflection_end) const;
  void sort_list();
  int first_above(double p) const;  // first record (from 2) with packed > p; the sentinel at worst
  // The tangent sums of the candidate at word r over the pairs of the list: looked up in the list's
  // index, those kept from its last look brought up to date, where the index holds the list and the
  // candidate's packed index is a whole number; else walked.
  std::pair<double, double> sums(int r);
  // The same sums, not yet kept: `covers` below 0 where the list was walked, which keeps nothing.
  TangentSums::Kept sums_ahead(int r) const;
  // The sums of the reflection with packed index p over the pairs of the list, walked.
  std::pair<double, double> walked_sums(double p) const;
  // Indexes the sorted list; false (sums walk the list) where a packed index is no whole number below
  // 2^24 or two records share one, which the walk treats its own way.
  bool index_list();
  int place(int r) const { return (r - P_ - 8) / 4; }  // of the reflection at word r in the block

  // Record i (from 1) of the list in the work area: packed index, then the two tangent terms.
  static int rec_word(int i) { return 3 * (i - 1) + 1; }
  float rec_p(int i) const { return st_.W(rec_word(i)); }
  float rec_a(int i) const { return st_.W(rec_word(i) + 1); }
  float rec_b(int i) const { return st_.W(rec_word(i) + 2); }

  SolverState& st_;
  int P_ = 0;
  int n_rec_ = 1;       // records in the list (the dummy included, the sentinel not)
  int sorted_end_ = 1;  // the records up to this one are in the order of their packed indices
  struct ListRecord {
    float p, a, b;
  };
  std::vector<ListRecord> added_;  // the records appended since the last sort
  TangentSums index_;              // the list indexed, and the sums kept per place of the block
  int list_end_ = 3;               // last word of the last record
  bool full_ = false;
  // The threads of the sweeps' batches: those of the thread that runs the expansion, kept from one
  // expansion to the next, as a run expands once for each cycle of the recycling and each candidate set.
  WorkerPool& pool_ = thread_pool();
};

std::int64_t Expansion::largest_equivalent(int reflection_end) const {
  std::int64_t largest = 0;
  const int nops = st_.operator_count();
  for (int r = P_ + 8; r <= reflection_end; r += 4) {
    int h, k, l;
    SXH2(st_.reflection(r).index(), h, k, l);
    for (int op = 0; op < nops; ++op) {
      const OperatorRecord sym = st_.operator_at(SolverState::operator_word(op + 1));
      const auto [h1, h2, h3] = sym.image(h, k, l);
      largest = std::max<std::int64_t>(largest, std::llabs(h1 + 200LL * h2 + 40000LL * h3));
    }
  }
  return largest;
}

void Expansion::append_equivalents(int from, int to) {
  // Equivalents of the phased entries from..to (word positions of the entries).
  const int nops = st_.operator_count();
  const float noncentro = st_.cellsym.noncentrosymmetric;
  for (int r = from; r <= to; r += 4) {
    SXCC_S97(st_);
    int h, k, l;
    SXH2(st_.reflection(r).index(), h, k, l);
    const double a = st_.reflection(r).e_cos(), b = st_.reflection(r).e_sin();
    const int first = n_rec_ + 1;
    for (int op = 0; op < nops; ++op) {
      if (list_end_ + 3 > NB - 6) {
        full_ = true;
        return;
      }
      const OperatorRecord sym = st_.operator_at(SolverState::operator_word(op + 1));
      const auto [h1, h2, h3] = sym.image(h, k, l);
      double p = h1 + 200.0 * h2 + 40000.0 * h3;
      const double s =
          2.0 * std::numbers::pi * (h * sym.translation(0) + k * sym.translation(1) + l * sym.translation(2));
      const double ca = a * std::cos(s) + b * std::sin(s);
      double cb = b * std::cos(s) - a * std::sin(s);
      if (p < 0) {
        p = -p;
        cb = -cb;
      }
      bool seen = false;
      for (int i = first; i <= n_rec_ && !seen; ++i) seen = std::fabs(rec_p(i) - p) < 0.5;
      if (seen) continue;
      ++n_rec_;
      list_end_ = 3 * n_rec_;
      st_.W(list_end_ - 2) = static_cast<float>(p);
      st_.W(list_end_ - 1) = static_cast<float>(ca);
      st_.W(list_end_) = static_cast<float>(cb * noncentro);
      index_.appended({rec_p(n_rec_), rec_a(n_rec_), rec_b(n_rec_)});
    }
  }
}

void Expansion::sort_list() {
  // While the index holds the list the sums look their pairs up in it, and nothing reads the list in
  // the work area in order: it is sorted only for a walk.
  if (index_list()) return;
  // The records up to sorted_end_ are in order from the last sort: the new ones, sorted on their own,
  // are merged in after those of the same index, which is the order a stable sort of the whole list
  // gives, and so the order sorts after each sweep would have given.
  using Rec = ListRecord;
  const auto rec = [this](int i) { return Rec{rec_p(i), rec_a(i), rec_b(i)}; };
  const auto by_index = [](const Rec& x, const Rec& y) { return x.p < y.p; };
  const int old_end = std::max(sorted_end_, 1);
  std::vector<Rec>& added = added_;
  added.clear();
  for (int i = old_end + 1; i <= n_rec_; ++i) added.push_back(rec(i));
  std::stable_sort(added.begin(), added.end(), by_index);
  // Merged from the end, so that the old records move up in place.
  int out = n_rec_, from = old_end;
  for (auto next = added.rbegin(); next != added.rend(); --out) {
    if (from >= 2 && by_index(*next, rec(from))) {
      const Rec r = rec(from--);
      st_.W(rec_word(out)) = r.p;
      st_.W(rec_word(out) + 1) = r.a;
      st_.W(rec_word(out) + 2) = r.b;
    } else {
      st_.W(rec_word(out)) = next->p;
      st_.W(rec_word(out) + 1) = next->a;
      st_.W(rec_word(out) + 2) = next->b;
      ++next;
    }
  }
  sorted_end_ = n_rec_;
  st_.W(rec_word(n_rec_ + 1)) = SENTINEL;
  st_.W(rec_word(n_rec_ + 1) + 1) = 0.0f;
  st_.W(rec_word(n_rec_ + 1) + 2) = 0.0f;
}

int Expansion::first_above(double p) const {
  int lo = 2, hi = n_rec_ + 1;  // n_rec_ + 1 is the sentinel
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (rec_p(mid) > p)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

std::pair<double, double> Expansion::sums(int r) {
  const TangentSums::Kept k = sums_ahead(r);
  if (k.covers >= 0) index_.keep(place(r), k);
  return {k.tre, k.tim};
}

TangentSums::Kept Expansion::sums_ahead(int r) const {
  const double p = st_.reflection(r).index();
  const double whole = std::nearbyint(p);
  if (index_.indexed() && whole == p && std::fabs(p) < 16777216.0)
    return index_.look(place(r), static_cast<std::int64_t>(whole));
  const auto [tre, tim] = walked_sums(p);
  return {tre, tim, -1};
}

std::pair<double, double> Expansion::walked_sums(double p) const {
  double tre = 0, tim = 0;
  // Sums k + m = h.
  {
    int k = 2, m = first_above(p - 0.5) - 1;
    if (m > n_rec_) m = n_rec_;
    while (k <= m && m >= 2) {
      const double s = static_cast<double>(rec_p(k)) + rec_p(m);
      if (std::fabs(s - p) < 0.5) {
        tre += rec_a(k) * rec_a(m) - rec_b(k) * rec_b(m);
        tim += rec_a(k) * rec_b(m) + rec_b(k) * rec_a(m);
        ++k;
      } else if (s < p) {
        ++k;
      } else {
        --m;
      }
    }
  }
  // Differences m - k = h.
  {
    int k = 2, m = std::max(first_above(p - 0.5) - 1, 2);
    while (k <= n_rec_ && m <= n_rec_) {
      const double d = static_cast<double>(rec_p(m)) - rec_p(k);
      if (std::fabs(d - p) < 0.5) {
        tre += rec_a(m) * rec_a(k) + rec_b(m) * rec_b(k);
        tim += rec_b(m) * rec_a(k) - rec_a(m) * rec_b(k);
        ++k;
      } else if (d < p) {
        ++m;
      } else {
        ++k;
      }
    }
  }
  return {tre, tim};
}

bool Expansion::index_list() { return index_.index(); }

void Expansion::run() {
  P_ = st_.ctl.list_pointer(6);
  int block_end = st_.ctl.list_pointer(4);  // start of the last phased entry
  const int reflection_end = st_.ctl.reflection_end();
  // Step 1: coefficients.
  for (int r = P_ + 8; r <= block_end; r += 4) {
    const double e = std::fmod(st_.reflection(r).e_code(), 10.0f);
    const double phi = st_.reflection(r).phase() * DEG;
    st_.reflection(r).e_cos() = static_cast<float>(e * std::cos(phi));
    // Centrosymmetric: exactly 0 (sin 180 degrees is not, in floating point).
    st_.reflection(r).e_sin() = static_cast<float>(st_.cellsym.noncentrosymmetric * e * std::sin(phi));
  }
  if (st_.esel.texp_na <= 8e9f) {
    const double kappa0 = st_.cellsym.kappa0;
    const float noncentro = st_.cellsym.noncentrosymmetric;
    st_.W(rec_word(1)) = st_.W(rec_word(1) + 1) = st_.W(rec_word(1) + 2) = 0.0f;
    n_rec_ = 1;
    sorted_end_ = 1;
    list_end_ = 3;
    std::vector<float> candidates;
    for (int r = P_ + 8; r <= reflection_end; r += 4) candidates.push_back(st_.reflection(r).index());
    // Each reflection adds an equivalent for each operator at most, within the work area.
    const std::size_t most_records =
        std::min(candidates.size() * static_cast<std::size_t>(st_.operator_count()), static_cast<std::size_t>(NB / 3));
    index_.restart(candidates, most_records, largest_equivalent(reflection_end));
    append_equivalents(P_ + 8, block_end);
    sort_list();
    double a = 10.0;
    std::vector<TangentSums::Kept> known;  // the sums of a sweep's candidates made ahead
    double last_rate = 1.0;                // candidates looked at for each phased in the last sweep
    for (;;) {
      double alpha_max = 0;
      int phased = 0;
      const int sweep_start = block_end + 4;
      // The list stays as it is for the whole sweep and a phased candidate only moves those
      // before it, so the sums of the next candidates can be made ahead, a batch at a time on
      // all threads, and kept as each is looked at: a candidate the sweep does not reach (it ends
      // after 100 phased) sums the same pairs at its next look as if it had not been summed. A batch
      // holds the candidates still wanted for 100 phased at the rate of the last sweep at first (most
      // sweeps phase alike), then at the rate of this one with a margin, as a candidate summed in
      // vain costs less than another round.
      int known_end = 0;
      int looked = 0;
      const int candidates = reflection_end >= sweep_start ? (reflection_end - sweep_start) / 4 + 1 : 0;
      const int threads = solver_threads(st_);
      if (threads > 1) known.resize(static_cast<std::size_t>(candidates));
      const auto sums_of = [&](int r) {
        if (threads <= 1) return sums(r);
        const int i = (r - sweep_start) / 4;
        if (i >= known_end) {
          const int wanted = std::max(1, 100 - phased);
          const int ahead =
              i == 0 ? std::clamp(static_cast<int>(std::ceil(wanted * last_rate)), wanted, 8 * wanted)
                     : std::clamp(static_cast<int>(1.25 * wanted * i / std::max(phased, 1)) + 4, wanted, 8 * wanted);
          const int from = known_end, to = std::min(candidates, known_end + ahead);
          // Several parts a thread, so that a thread the system holds back delays little.
          const int part = std::max(1, (to - from) / (4 * threads));
          pool_.run((to - from + part - 1) / part, threads, [&](int k) {
            for (int j = from + part * k; j < std::min(to, from + part * (k + 1)); ++j)
              known[static_cast<std::size_t>(j)] = sums_ahead(sweep_start + 4 * j);
          });
          known_end = to;
        }
        const TangentSums::Kept& k = known[static_cast<std::size_t>(i)];
        if (k.covers >= 0) index_.keep(place(r), k);
        return std::make_pair(k.tre, k.tim);
      };
      for (int r = sweep_start; r <= reflection_end && phased < 100; r += 4) {
        SXCC_S97(st_);
        const double p = st_.reflection(r).index();
        const float w2 = st_.reflection(r).e_code();
        const double e = std::fmod(w2, 10.0f);
        const auto [tre0, tim0] = sums_of(r);
        ++looked;
        double tre = tre0, tim = tim0;
        if (w2 >= 10.0f) {
          const double c = 15.0 * itrunc(w2 * 0.1f) * DEG;
          const double cs = std::cos(c), sn = std::sin(c);
          const double d = sn * tim + cs * tre;
          tre = d * cs;
          tim = d * sn;
        }
        const double tm = std::sqrt(tre * tre + tim * tim);
        const double alpha = kappa0 * tm * e;
        alpha_max = std::max(alpha_max, alpha);
        if (alpha < a || tm <= 0) continue;
        // The candidate joins the phased block; the entries before it move one place on (their
        // words 1 and 2; words 3 and 4 stay with their place).
        const int slot = block_end + 4;
        for (int q = r; q > slot; q -= 4) {
          st_.reflection(q).index() = st_.reflection(q - 4).index();
          st_.reflection(q).e_code() = st_.reflection(q - 4).e_code();
        }
        index_.shift(place(slot), place(r));
        st_.reflection(slot).index() = static_cast<float>(p);
        st_.reflection(slot).e_code() = w2;
        st_.reflection(slot).e_cos() = static_cast<float>(e * tre / tm);
        st_.reflection(slot).e_sin() = static_cast<float>(noncentro * e * tim / tm);
        block_end = slot;
        ++phased;
      }
      last_rate = static_cast<double>(looked) / std::max(phased, 1);
      a *= 0.8;
      if (alpha_max < 0.1 || block_end >= reflection_end) break;
      if (phased > 0) {
        append_equivalents(block_end - 4 * (phased - 1), block_end);
        sort_list();
      } else {
        a = 0.8 * alpha_max;
      }
    }
    std::string line;
    st_.list("");
    st_.list("");
    fortio::Record(line) << lit(" Tangent expanded to") << I(5) << (block_end - P_ - 4) / 4 << lit("  out of")
                         << (reflection_end - P_ - 4) / 4 << lit("  E greater than") << F(7, 3)
                         << static_cast<double>(std::fabs(st_.esel.emin));
    st_.list(line);
    line.clear();
    fortio::Record(line) << lit(" Highest memory used =") << I(6) << reflection_end + 3 << lit(" /") << list_end_;
    if (full_ || list_end_ > NB - 4) line += " TPR search restricted by memory";
    st_.list(line);
    SXTM(st_, st_.ctl.phase_clock, st_.ctl.listing_unit());
  }
  // Step 6: the coefficient file.
  ScratchFile& unit_d = st_.scratch(st_.ctl.scratch_unit_d());
  unit_d.rewind();
  int b = 1;
  for (int r = P_ + 8; r <= block_end; r += 4) {
    st_.V1(b) = st_.reflection(r).index();
    st_.V1(b + 1) = st_.reflection(r).e_cos();
    st_.V1(b + 2) = st_.reflection(r).e_sin();
    b += 3;
    if (b > 4095) {
      unit_d.write(st_.v1.all());
      b = 1;
    }
  }
  st_.V1(b) = 0.0f;
  st_.V1(b + 1) = 0.0f;
  st_.V1(b + 2) = 0.0f;
  unit_d.write(st_.v1.all());
  unit_d.rewind();
  st_.ctl.list_pointer(4) = -1;
}

}  // namespace

}  // namespace orvex::solve

namespace orvex {

void SX2F(SolverState& st) {
  const int m = static_cast<int>(st.fmap.fmap_code);
  const int P = st.ctl.list_pointer(6);
  if (m >= 4 && m != 5 && st.ctl.list_pointer(4) > P - 4) {
    solve::Expansion expansion(st);
    expansion.run();
  }
  if (m != 0) {
    if (std::fabs(st.fmap.fmap_axis) <= 0.5f) choose_map_grid(st);
    if (m >= 7 && st.ctl.list_pointer(4) >= 0) optimise_peak_list(st);
  }
  st.ctl.list_pointer(4) = 0;
  // The bonding distance of each atom given in the instructions, for the peak search.
  const int lp6 = st.ctl.list_pointer(6);
  const int type_base = st.ctl.type_base();
  for (int w = st.ctl.list_pointer(5) + 8; w <= lp6; w += 8) {
    if (SXUS_S97(st.atom(w).label()) == "VECT") break;
    const int t = static_cast<int>(st.atom(w).code() * 0.001f);
    const double r = st.type_record(type_base + 5 * t).radius();
    st.atom(w).reach() = static_cast<float>((r + 0.1) * (r + 0.1));
  }
}

}  // namespace orvex
