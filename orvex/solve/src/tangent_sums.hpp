// The tangent expansion's sums over the list of phased reflections, looked up in a bit set of the
// list's packed indices. The list only grows, and the terms of a record never change: a candidate
// looked at again after the list has grown a little is brought up to date with the records appended
// since its last look instead of summed over the whole list once more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace orvex::solve {

class TangentSums {
 public:
  struct Record {
    float p, a, b;  // packed index, the two tangent terms
  };

  // A new list: no records, and a place for the kept sums of each candidate (its packed index given),
  // all empty. The list grows to `most_records` at most, with packed indices up to `largest` (0 where
  // not known): room for them and their index is taken once, so that a growing list moves nothing.
  void restart(std::span<const float> candidates, std::size_t most_records = 0, std::int64_t largest = 0);
  // A record appended to the list; its order of appending tells the records a candidate's kept
  // sums hold from those that came after them.
  void appended(const Record& r);
  // Indexes the list in the order of its packed indices: the records appended since the last index
  // are sorted in, those indexed before stay indexed. False, the index and the kept sums forgotten,
  // where a packed index is no whole number from 1 below 2^24 or two records share one: the caller
  // then walks the list (and a later index looks at the whole list again).
  bool index();
  bool indexed() const { return indexed_; }

  // The sums of packed index p over all pairs of the list, k + m = p and m - k = p, in the order of
  // the records. Only while indexed.
  std::pair<double, double> whole(std::int64_t p) const;
  // The same, a record at a time (the list's index looked up for each partner) also where the list
  // has a packing of its own.
  std::pair<double, double> whole_by_records(std::int64_t p) const;
  // The sums of a candidate, and the records appended before those they hold none of.
  struct Kept {
    double tre = 0, tim = 0;
    int covers = 0;
  };
  // The same pairs for the candidate in place c: its kept sums with the pairs of the records
  // appended since added, which it keeps for its next look. Places are independent of each other:
  // several threads may bring different ones up to date at once. Only while indexed.
  std::pair<double, double> update(int c, std::int64_t p) {
    const Kept k = look(c, p);
    keep(c, k);
    return {k.tre, k.tim};
  }
  // The same sums, not kept: a candidate summed ahead of its look keeps them at its look, and one the
  // look does not reach sums the same pairs at its next look as if it had never been summed.
  Kept look(int c, std::int64_t p) const;
  void keep(int c, const Kept& k) { kept_[static_cast<std::size_t>(c)] = k; }
  // The candidate in place `to` leaves; those in places from .. to - 1 move one place on.
  void shift(int from, int to);

 private:
  bool held(std::int64_t q) const {
    const auto u = static_cast<std::uint64_t>(q);
    // One unsigned comparison takes both ends of the set: a negative index wraps to beyond its top.
    return u < static_cast<std::uint64_t>(held_.size()) * 64 && (held_[u >> 6] >> (u & 63) & 1U) != 0;
  }
  int record(std::int64_t q) const;  // the place in the sorted list of a packed index it holds
  int dense_record(std::int64_t c) const;
  std::pair<double, double> dense_whole(std::int64_t c) const;
  // Inlined into each variant of dense_whole, so that the one for the processor's population count has it too.
  template <class TermOf>
  __attribute__((always_inline)) std::pair<double, double> dense_pairs(std::int64_t c, const TermOf& term_of) const;
  bool sort_in(std::size_t from);
  void pack_densely();
  void unpack();
  // The index as three components, where each is below 100 in size.
  struct Components {
    std::int32_t h1, h2, h3;
  };
  static Components components(std::int64_t p);
  std::int64_t dense_key(const Components& h) const {
    return h.h1 + stride1_ * (h.h2 + stride2_ * static_cast<std::int64_t>(h.h3));
  }

  std::vector<Record> appended_;  // the list in the order of appending
  std::vector<Kept> kept_;        // per candidate place
  // The sorted list: packed indices as integers, tangent terms and the order of appending, from 0; one
  // bit per packed index the list holds, and per word of bits those set in the words before it. The
  // first `sorted_` records appended are in it.
  std::vector<std::int32_t> key_, order_;
  std::vector<float> a_, b_;
  std::vector<std::uint64_t> held_;
  std::vector<std::int32_t> held_before_;
  std::size_t sorted_ = 0;
  std::int64_t largest_ = 0;  // the largest packed index the list will hold, 0 where not told
  bool indexed_ = false;
  struct Fresh {
    std::int32_t key, order;
  };
  std::vector<Fresh> fresh_;  // the records appended since the last index, sorted
  // The same list in a packing as tight as its components allow, where the packed indices' own is no
  // tighter than that of the pairs' sums and differences (a component of three list or candidate
  // indices added stays below 200 in size): a candidate's partners are then found 64 packed indices at
  // a time, the list's bits ANDed with those of itself, reversed for the sums, moved by the candidate.
  // Each with a word of no bits before and after; strides 0 where unpacked.
  std::int64_t stride1_ = 0, stride2_ = 0;
  std::int32_t candidate1_ = 0, candidate2_ = 0;  // the largest components of a candidate
  std::int32_t most1_ = 0, most2_ = 0;            // and of a candidate or a record of the list
  std::vector<std::uint64_t> dense_, dense_reversed_;
  std::vector<std::int32_t> dense_before_;
  struct Term {
    float a, b;
  };
  // The order of appending by packed index, where the list and the packing are small enough: a
  // record keeps its place as others are sorted in, so only those appended since are placed.
  static constexpr std::int64_t DENSE_PLACES_MOST = std::int64_t{1} << 19;  // packed indices, 1 MB
  std::vector<std::uint16_t> dense_places_;
  std::size_t dense_placed_ = 0;   // the records (in the order of appending) in the packing's bits
  std::size_t places_placed_ = 0;  // and in its places
};

}  // namespace orvex::solve
