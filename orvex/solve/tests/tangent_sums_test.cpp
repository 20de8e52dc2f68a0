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

std::vector<float> words_of(const std::vector<Record>& sorted) {
  std::vector<float> w;
  for (const Record& r : sorted) w.insert(w.end(), {r.p, r.a, r.b});
  return w;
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
    const std::vector<float> words = words_of(sorted);
    ASSERT_TRUE(sums.index(words.data(), static_cast<int>(sorted.size())));
    for (std::size_t place = 0; place < candidates.size(); ++place) {
      const auto p = static_cast<std::int64_t>(candidates[place]);
      SCOPED_TRACE(testing::Message() << c.what << ", " << list.size() << " records, candidate " << p);
      const HandSums want = by_hand(sorted, p);
      pairs_seen += want.pairs;
      // The whole list's sums take the pairs in the hand's order: the same to the last bit.
      EXPECT_EQ(sums.whole(p), std::make_pair(want.tre, want.tim));
      EXPECT_EQ(sums.whole_by_records(p), std::make_pair(want.tre, want.tim));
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
    const std::vector<float> words = words_of(list);
    EXPECT_FALSE(sums.index(words.data(), static_cast<int>(list.size()))) << list.back().p;
    EXPECT_FALSE(sums.indexed());
  }
  // A sound list after all: indexed.
  TangentSums sums;
  const std::vector<float> candidates = {6.0f};
  sums.restart(candidates);
  const std::vector<Record> list = {{3.0f, 1.0f, 0.0f}, {9.0f, 2.0f, 0.0f}};
  for (const Record& r : list) sums.appended(r);
  const std::vector<float> words = words_of(list);
  ASSERT_TRUE(sums.index(words.data(), 2));
  // 3 + 3 and 9 - 3.
  EXPECT_EQ(sums.update(0, 6), std::make_pair(1.0 + 2.0, 0.0));
}

}  // namespace
}  // namespace orvex::solve
