// The tangent expansion's sums over a list that grows: each candidate's sums, kept from look to look
// and brought up to date with the records appended since, and the sums over the whole list (in the
// list's own packing of indices and record by record) against every pair of the list summed by hand;
// the list's index refused where the packed indices are no whole numbers or one is held twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "../src/tangent_sums.hpp"
#include "kernel_sets.hpp"

namespace orvex::solve {
namespace {

using Record = TangentSums::Record;

std::int64_t packed(int h, int k, int l) { return h + 200 * k + 40000 * l; }

// Every pair of the list, k + m = p (k <= m) and m - k = p, each term in single precision as the
// expansion writes it, summed in double in the order of k; the size of the terms for the tolerance.
struct HandSums {
  double tre = 0, tim = 0, size = 0;
  int pairs = 0;
};

HandSums by_hand(const std::vector<Record>& sorted, std::int64_t p) {
  HandSums s;
  for (const Record& k : sorted)
    for (const Record& m : sorted) {
      if (k.p <= m.p && static_cast<std::int64_t>(k.p) + static_cast<std::int64_t>(m.p) == p) {
        const float re = k.a * m.a - k.b * m.b, im = k.a * m.b + k.b * m.a;
        s.tre += re;
        s.tim += im;
        s.size += std::fabs(re) + std::fabs(im);
        ++s.pairs;
      }
    }
  for (const Record& k : sorted)
    for (const Record& m : sorted) {
      if (static_cast<std::int64_t>(m.p) - static_cast<std::int64_t>(k.p) == p) {
        const float re = m.a * k.a + m.b * k.b, im = m.b * k.a - m.a * k.b;
        s.tre += re;
        s.tim += im;
        s.size += std::fabs(re) + std::fabs(im);
        ++s.pairs;
      }
    }
  return s;
}

struct ListCase {
  const char* what;
  int most_h, most_k, most_l;  // the largest components of the list's indices (a candidate's are twice them)
  bool centrosymmetric;        // terms with no sine part, eighths: every sum exact in any order
  friend void PrintTo(const ListCase& c, std::ostream* os) { *os << c.what; }
};

class TangentSumsOnAList : public testing::TestWithParam<ListCase> {};

// The list grows in batches of records in random order; candidates are sums, differences and doubles
// of records (of two records of the same batch too) and indices the list holds no pair of. After each
// batch every candidate is looked at; one is phased in between, the others moving a place on.
TEST_P(TangentSumsOnAList, KeptSumsBroughtUpToDateAreThoseOfEveryPair) {
  const ListCase& c = GetParam();
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> uh(-c.most_h, c.most_h), uk(-c.most_k, c.most_k), ul(0, c.most_l);
  std::uniform_real_distribution<float> term(-3.0f, 3.0f);
  std::uniform_int_distribution<int> eighths(-32, 32);
  std::set<std::int64_t> seen;
  std::vector<Record> records;
  while (records.size() < 150) {
    const std::int64_t p = packed(uh(rng), uk(rng), ul(rng));
    if (p <= 0 || !seen.insert(p).second) continue;
    const float a = c.centrosymmetric ? static_cast<float>(eighths(rng)) / 8.0f : term(rng);
    const float b = c.centrosymmetric ? 0.0f : term(rng);
    records.push_back({static_cast<float>(p), a, b});
  }
  std::vector<float> candidates;
  const auto p_of = [&](std::size_t i) { return static_cast<std::int64_t>(records[i].p); };
  for (std::size_t i = 0; i + 1 < records.size(); i += 3) {
    candidates.push_back(static_cast<float>(p_of(i) + p_of(i + 1)));
    candidates.push_back(static_cast<float>(2 * p_of(i)));
    candidates.push_back(static_cast<float>(std::llabs(p_of(i) - p_of(i + 1))));
  }
  // Two records of the last batch, one twice, and indices no pair of the list makes.
  candidates.push_back(static_cast<float>(p_of(145) + p_of(146)));
  candidates.push_back(static_cast<float>(2 * p_of(147)));
  candidates.push_back(static_cast<float>(packed(0, 0, 3 * c.most_l + 1)));
  candidates.push_back(1.0f);

  TangentSums sums;
  sums.restart(candidates);
  std::vector<Record> list;
  int pairs_seen = 0;
  // Small batches are added to the kept sums, large ones make a candidate sum the whole list again.
  for (const std::size_t end : {40u, 41u, 90u, 140u, 145u, 150u}) {
    for (std::size_t i = list.size(); i < end; ++i) {
      sums.appended(records[i]);
      list.push_back(records[i]);
    }
    std::vector<Record> sorted = list;
    std::sort(sorted.begin(), sorted.end(), [](const Record& x, const Record& y) { return x.p < y.p; });
    ASSERT_TRUE(sums.index());
    for (std::size_t place = 0; place < candidates.size(); ++place) {
      const auto p = static_cast<std::int64_t>(candidates[place]);
      SCOPED_TRACE(testing::Message() << c.what << ", " << list.size() << " records, candidate " << p);
      const HandSums want = by_hand(sorted, p);
      pairs_seen += want.pairs;
      // The whole list's sums take the pairs in the hand's order: the same to the last bit, in each variant
      // of the kernels (words eight to a vector or one at a time, the bits counted by any instructions).
      for (const KernelSet set : runnable_kernel_sets()) {
        const KernelsAs kernels(set);
        EXPECT_EQ(sums.whole(p), std::make_pair(want.tre, want.tim)) << kernel_set_name(set);
        EXPECT_EQ(sums.whole_by_records(p), std::make_pair(want.tre, want.tim)) << kernel_set_name(set);
      }
      const auto [tre, tim] = sums.update(static_cast<int>(place), p);
      if (c.centrosymmetric) {
        EXPECT_EQ(tre, want.tre);
        EXPECT_EQ(tim, 0.0);
      } else {
        EXPECT_NEAR(tre, want.tre, 1e-12 * want.size);
        EXPECT_NEAR(tim, want.tim, 1e-12 * want.size);
      }
    }
    if (end == 140) {
      // The candidate in place 20 is phased into place 5: the kept sums move with their candidates.
      sums.shift(5, 20);
      const float phased = candidates[20];
      std::copy_backward(candidates.begin() + 5, candidates.begin() + 20, candidates.begin() + 21);
      candidates[5] = phased;
    }
  }
  EXPECT_GT(pairs_seen, 400);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, TangentSumsOnAList,
    testing::Values(ListCase{"centrosymmetric, a tight packing with terms by index", 8, 8, 8, true},
                    ListCase{"noncentrosymmetric, a tight packing with terms by index", 8, 8, 8, false},
                    ListCase{"a packing too big for terms by index", 33, 33, 12, false},
                    ListCase{"components too big for a packing of the list's own", 90, 20, 5, false},
                    ListCase{"components too big, centrosymmetric", 20, 90, 5, true},
                    ListCase{"sums that carry into the next component", 60, 60, 4, false}));

TEST(TangentSums, AListWithPackedIndicesNotWholeOrHeldTwiceIsNotIndexed) {
  const std::vector<std::vector<Record>> lists = {
      {{3.0f, 1.0f, 0.0f}, {12.5f, 1.0f, 0.0f}},                      // no whole number
      {{3.0f, 1.0f, 0.0f}, {7.0f, 0.5f, 0.0f}, {7.0f, 0.25f, 0.0f}},  // held twice
      {{3.0f, 1.0f, 0.0f}, {16777216.0f, 1.0f, 0.0f}},                // beyond single precision's whole numbers
      {{0.0f, 1.0f, 0.0f}, {3.0f, 1.0f, 0.0f}},                       // the dummy's index
  };
  for (const std::vector<Record>& list : lists) {
    TangentSums sums;
    const std::vector<float> candidates = {6.0f, 10.0f};
    sums.restart(candidates);
    for (const Record& r : list) sums.appended(r);
    EXPECT_FALSE(sums.index()) << list.back().p;
    EXPECT_FALSE(sums.indexed());
  }
  // A sound list after all: indexed.
  TangentSums sums;
  const std::vector<float> candidates = {6.0f};
  sums.restart(candidates);
  const std::vector<Record> list = {{3.0f, 1.0f, 0.0f}, {9.0f, 2.0f, 0.0f}};
  for (const Record& r : list) sums.appended(r);
  ASSERT_TRUE(sums.index());
  // 3 + 3 and 9 - 3.
  EXPECT_EQ(sums.update(0, 6), std::make_pair(1.0 + 2.0, 0.0));
}

// The sums of every candidate over the list as it stands, against every pair summed by hand: over the
// whole list exactly, and the kept sums brought up to date (eighths: exact in any order).
void expect_sums_by_hand(TangentSums& sums, const std::vector<Record>& list, const std::vector<float>& candidates) {
  std::vector<Record> sorted = list;
  std::sort(sorted.begin(), sorted.end(), [](const Record& x, const Record& y) { return x.p < y.p; });
  for (std::size_t place = 0; place < candidates.size(); ++place) {
    const auto p = static_cast<std::int64_t>(candidates[place]);
    SCOPED_TRACE(testing::Message() << list.size() << " records, candidate " << p);
    const HandSums want = by_hand(sorted, p);
    EXPECT_EQ(sums.whole(p), std::make_pair(want.tre, want.tim));
    EXPECT_EQ(sums.whole_by_records(p), std::make_pair(want.tre, want.tim));
    EXPECT_EQ(sums.update(static_cast<int>(place), p), std::make_pair(want.tre, want.tim));
  }
}

struct Batches {
  const char* what;
  std::vector<std::vector<std::int64_t>> batches;  // packed indices, appended a batch at a time
  friend void PrintTo(const Batches& c, std::ostream* os) { *os << c.what; }
};

class TangentSumsSortedIn : public testing::TestWithParam<Batches> {};

// Each batch is sorted into the list indexed before it: below, between and above the records indexed
// already, across the words of the bits, none at all. Every candidate is a sum or difference of two
// records of the whole list (or of none), looked at after each batch, so that the kept sums take the
// pairs of old and new records, and of two new ones, a batch at a time.
TEST_P(TangentSumsSortedIn, EachBatchTakesItsPlaceAmongTheRecordsIndexedBefore) {
  const Batches& c = GetParam();
  std::vector<Record> all;
  int term = 0;
  for (const std::vector<std::int64_t>& batch : c.batches)
    for (const std::int64_t p : batch) {
      ++term;
      all.push_back({static_cast<float>(p), static_cast<float>(term % 7 - 3) / 8.0f, 0.0f});
    }
  std::set<std::int64_t> wanted;
  for (const Record& k : all)
    for (const Record& m : all) {
      wanted.insert(static_cast<std::int64_t>(k.p) + static_cast<std::int64_t>(m.p));
      if (m.p > k.p) wanted.insert(static_cast<std::int64_t>(m.p) - static_cast<std::int64_t>(k.p));
    }
  wanted.insert(packed(0, 0, 7));  // no pair makes it
  const std::vector<float> candidates(wanted.begin(), wanted.end());
  TangentSums sums;
  sums.restart(candidates, all.size());
  std::vector<Record> list;
  for (const std::vector<std::int64_t>& batch : c.batches) {
    for (std::size_t i = 0; i < batch.size(); ++i) {
      sums.appended(all[list.size()]);
      list.push_back(all[list.size()]);
    }
    ASSERT_TRUE(sums.index());
    ASSERT_TRUE(sums.indexed());
    expect_sums_by_hand(sums, list, candidates);
  }
  // A list indexed in one go from the same records gives the same sums.
  TangentSums once;
  once.restart(candidates, 0);
  for (const Record& r : all) once.appended(r);
  ASSERT_TRUE(once.index());
  for (const float p : candidates) {
    const auto q = static_cast<std::int64_t>(p);
    EXPECT_EQ(once.whole(q), sums.whole(q)) << q;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Orders, TangentSumsSortedIn,
    testing::Values(
        Batches{"in the middle, then below, above, between and none",
                {{packed(2, 1, 1), packed(-2, 2, 1), packed(1, 0, 1)},
                 {packed(1, 0, 0), packed(3, 1, 0)},
                 {packed(2, 1, 2), packed(-3, 3, 2), packed(0, 0, 3)},
                 {packed(2, 2, 1), packed(1, 1, 0), packed(-1, 3, 2)},
                 {}}},
        Batches{"either side of the words of the bits", {{63, 64, 128}, {127, 65, 1}, {191, 192, 129, 62}, {256}}},
        Batches{"one record at a time, each below the last",
                {{packed(3, 3, 3)}, {packed(2, 2, 2)}, {packed(1, 1, 1)}, {packed(0, 0, 1)}, {1}}},
        Batches{"components too big for a packing of the list's own",
                {{packed(70, 1, 1), packed(-70, 2, 1)}, {packed(5, 0, 0)}, {packed(80, 3, 2), packed(10, -1, 1)}}}));

struct BadBatch {
  const char* what;
  std::vector<float> first, then;  // packed indices: the first batch is sound, the second is not
  friend void PrintTo(const BadBatch& c, std::ostream* os) { *os << c.what; }
};

class TangentSumsRefused : public testing::TestWithParam<BadBatch> {};

// A list indexed once stops being indexable when a batch brings a packed index it cannot hold: the
// index and the kept sums are forgotten, and stay so while the list holds the record. A new list is
// indexed again, with nothing of the old one in its sums.
TEST_P(TangentSumsRefused, AListThatStopsBeingIndexableIsIndexedAgainWhenItStartsAnew) {
  const BadBatch& c = GetParam();
  const std::vector<float> candidates = {24.0f, 6.0f, 10.0f};
  TangentSums sums;
  sums.restart(candidates, 16);
  std::vector<Record> list;
  for (const float p : c.first) {
    list.push_back({p, 0.5f, 0.0f});
    sums.appended(list.back());
  }
  ASSERT_TRUE(sums.index());
  expect_sums_by_hand(sums, list, candidates);
  for (const float p : c.then) sums.appended({p, 0.25f, 0.0f});
  EXPECT_FALSE(sums.index());
  EXPECT_FALSE(sums.indexed());
  sums.appended({40.0f, 1.0f, 0.0f});
  EXPECT_FALSE(sums.index());
  // Anew: 3 + 3 and 9 - 3 make 6; nothing makes 24 or 10 (the first list did).
  sums.restart(candidates, 16);
  const std::vector<Record> fresh = {{3.0f, 1.0f, 0.0f}, {9.0f, 2.0f, 0.0f}};
  for (const Record& r : fresh) sums.appended(r);
  ASSERT_TRUE(sums.index());
  expect_sums_by_hand(sums, fresh, candidates);
  EXPECT_EQ(sums.update(0, 24), std::make_pair(0.0, 0.0));
  EXPECT_EQ(sums.update(1, 6), std::make_pair(3.0, 0.0));
}

INSTANTIATE_TEST_SUITE_P(Batches, TangentSumsRefused,
                         testing::Values(BadBatch{"an index indexed before", {12.0f, 5.0f, 2.0f}, {7.0f, 5.0f}},
                                         BadBatch{"one index twice in the batch", {12.0f, 5.0f}, {7.0f, 7.0f}},
                                         BadBatch{"no whole number", {12.0f, 5.0f}, {8.0f, 12.5f}},
                                         BadBatch{"the dummy's index", {12.0f, 5.0f}, {0.0f}}));

// Sums made ahead of a look and not kept leave the candidate as it was: its next sums are those of a
// candidate never summed, to the last bit. Kept at the look, they are those the look itself makes.
TEST(TangentSums, SumsMadeAheadAndNotKeptLeaveTheCandidateAsItWas) {
  std::mt19937 rng(5);
  // Terms of sizes far apart, so that sums in double round and their order shows; indices close
  // together, so that a candidate has many pairs.
  std::uniform_real_distribution<float> term(-3.0f, 3.0f);
  std::uniform_int_distribution<int> uh(-4, 4), ul(0, 3), size(-30, 30);
  const auto sized = [&] { return std::ldexp(term(rng), size(rng)); };
  std::set<std::int64_t> seen;
  std::vector<Record> records;
  while (records.size() < 112) {
    const std::int64_t p = packed(uh(rng), uh(rng), ul(rng));
    if (p > 0 && seen.insert(p).second) records.push_back({static_cast<float>(p), sized(), sized()});
  }
  std::vector<float> candidates;
  for (std::size_t i = 0; i + 1 < 60; i += 2)
    candidates.push_back(static_cast<float>(static_cast<std::int64_t>(records[i].p + records[i + 1].p)));
  TangentSums ahead, never;
  for (TangentSums* s : {&ahead, &never}) s->restart(candidates, records.size());
  std::size_t end = 0;
  for (const std::size_t batch_end : {50u, 100u, 106u, 108u, 112u}) {
    for (; end < batch_end; ++end) {
      ahead.appended(records[end]);
      never.appended(records[end]);
    }
    ASSERT_TRUE(ahead.index());
    ASSERT_TRUE(never.index());
    for (std::size_t c = 0; c < candidates.size(); ++c) {
      const auto p = static_cast<std::int64_t>(candidates[c]);
      // Looked at every other batch only: the others summed ahead in vain.
      if ((c + batch_end / 2) % 2 == 0) {
        const TangentSums::Kept k = ahead.look(static_cast<int>(c), p);
        ahead.keep(static_cast<int>(c), k);
        EXPECT_EQ(std::make_pair(k.tre, k.tim), never.update(static_cast<int>(c), p)) << p;
      } else {
        ahead.look(static_cast<int>(c), p);
      }
    }
  }
}

}  // namespace
}  // namespace orvex::solve
