// Tests of the xtalmath sorting routines and the random-number generator.
#include "xtalmath/random.hpp"
#include "xtalmath/sort.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace {

using namespace xtalmath;

std::vector<int> sortrx(const std::vector<double>& data) {
  std::vector<int> index(data.size(), 0);
  SORTRX(static_cast<int>(data.size()), data, index);
  return index;
}

// index must be a permutation of 1..n that lists data in ascending order.
void expect_ascending_permutation(const std::vector<double>& data, const std::vector<int>& index) {
  std::vector<int> sorted = index;
  std::sort(sorted.begin(), sorted.end());
  std::vector<int> identity(index.size());
  std::iota(identity.begin(), identity.end(), 1);
  ASSERT_EQ(sorted, identity);
  for (std::size_t k = 1; k < index.size(); ++k)
    ASSERT_LE(data[static_cast<std::size_t>(index[k - 1] - 1)], data[static_cast<std::size_t>(index[k] - 1)]) << k;
}

// Small deterministic test data with many ties (a linear congruential sequence).
std::vector<double> scrambled(std::size_t n, unsigned distinct) {
  std::vector<double> data(n);
  std::uint32_t x = 12345;
  for (double& d : data) {
    x = x * 1103515245u + 12345u;
    d = static_cast<double>((x >> 16) % distinct) - 3.0;
  }
  return data;
}

TEST(SortRx, SmallCases) {
  EXPECT_EQ(sortrx({3.0, 1.0, 2.0}), (std::vector<int>{2, 3, 1}));
  EXPECT_EQ(sortrx({7.5}), (std::vector<int>{1}));
  // Nine or fewer values see only the insertion pass, which keeps equal values in their order:
  // 0 at 5, the 1s at 2 and 4, the 2s at 1 and 3.
  EXPECT_EQ(sortrx({2.0, 1.0, 2.0, 1.0, 0.0}), (std::vector<int>{5, 2, 4, 1, 3}));
}

TEST(SortRx, TenValuesGoThroughOnePartition) {
  // data  = 5 3 5 1 5 2 5 0 4 5 (positions 1..10), worked by hand:
  // L=1, R=10, P=5; data 5, 5, 5 need no exchange, pivot value 5 (entry 5).
  // I stops at 3 (5), J at 9 (4): exchange -> 1 2 9 4 5 6 7 8 3 10
  // I stops at 5 (5), J at 8 (0): exchange -> 1 2 9 4 8 6 7 5 3 10
  // I stops at 7 (5), J at 7 (5): I >= J. Both parts (6 and 3 values) are short: stack empty.
  // Insertion pass over values 5 3 4 1 0 2 5 5 5 5 moves 2, 9, 4, 8, 6 into place:
  // 8 4 6 2 9 1 7 5 3 10, the 5s in the order 1 7 5 3 10 that the partition left.
  const std::vector<double> data{5, 3, 5, 1, 5, 2, 5, 0, 4, 5};
  EXPECT_EQ(sortrx(data), (std::vector<int>{8, 4, 6, 2, 9, 1, 7, 5, 3, 10}));
}

TEST(SortRx, LargeInputsGiveAscendingPermutations) {
  std::vector<double> descending(500);
  std::iota(descending.rbegin(), descending.rend(), 0.0);
  const std::vector<std::vector<double>> inputs{
      scrambled(1000, 7),
      scrambled(20000, 1000),
      std::vector<double>(300, 1.5),  // all equal: the partition must still move on
      descending,
  };
  for (const auto& data : inputs) {
    const std::vector<double> before = data;
    const std::vector<int> index = sortrx(data);
    expect_ascending_permutation(data, index);
    EXPECT_EQ(data, before);
  }
  std::vector<int> index = sortrx(descending);
  EXPECT_EQ(index.front(), 500);
  EXPECT_EQ(index.back(), 1);
}

TEST(SortRx, NotANumberNeverLeavesTheArray) {
  std::vector<double> data = scrambled(200, 9);
  for (std::size_t k = 0; k < data.size(); k += 7) data[k] = std::numeric_limits<double>::quiet_NaN();
  std::vector<int> index = sortrx(data);
  std::sort(index.begin(), index.end());
  for (std::size_t k = 0; k < index.size(); ++k) EXPECT_EQ(index[k], static_cast<int>(k) + 1);
}

TEST(SortRx, BadArguments) {
  std::vector<double> data{1.0, 2.0};
  std::vector<int> index(1);
  EXPECT_THROW(SORTRX(2, data, index), std::invalid_argument);
  EXPECT_THROW(SORTRX(3, data, std::span<int>(index.data(), 1)), std::invalid_argument);
  EXPECT_NO_THROW(SORTRX(0, data, index));
}

TEST(Lib1Sort, ShellSortCarriesIdx) {
  // key 3 1 3 2 1, n = 5: m = 8, first gap min(3*8/4 - 1, 5) = 5, halved to 2:
  //   i=3: key(5)=1 < key(3)=3, moved past 3 (pos 3) and 3 (pos 1): key 1 1 3 2 3, idx 5 2 1 4 3
  // gap 1: i=3: key(4)=2 < 3, moved past 3: key 1 1 2 3 3, idx 5 2 4 1 3. The 1s end up 5 before 2.
  std::vector<int> key{3, 1, 3, 2, 1};
  std::vector<int> idx{1, 2, 3, 4, 5};
  LIB1_SORT(key, idx, 5);
  EXPECT_EQ(key, (std::vector<int>{1, 1, 2, 3, 3}));
  EXPECT_EQ(idx, (std::vector<int>{5, 2, 4, 1, 3}));
}

TEST(Lib1Sort, LargeInputsSortAndKeepPairs) {
  for (std::size_t n : {2u, 3u, 10u, 17u, 1000u, 4096u, 4097u}) {
    const std::vector<double> source = scrambled(n, 50);
    std::vector<int> key(n);
    std::vector<int> idx(n);
    for (std::size_t k = 0; k < n; ++k) {
      key[k] = static_cast<int>(source[k]);
      idx[k] = static_cast<int>(k);
    }
    LIB1_SORT(key, idx, static_cast<int>(n));
    EXPECT_TRUE(std::is_sorted(key.begin(), key.end())) << n;
    std::vector<int> seen(n, 0);
    for (std::size_t k = 0; k < n; ++k) {
      const auto from = static_cast<std::size_t>(idx[k]);
      ASSERT_LT(from, n);
      ++seen[from];
      EXPECT_EQ(key[k], static_cast<int>(source[from])) << n << ' ' << k;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<std::ptrdiff_t>(n)) << n;
  }
}

TEST(Lib1Sort, BadArguments) {
  std::vector<int> key{2, 1};
  std::vector<int> idx{1};
  EXPECT_THROW(LIB1_SORT(key, idx, 2), std::invalid_argument);
  EXPECT_NO_THROW(LIB1_SORT(key, idx, 1));
  EXPECT_EQ(key, (std::vector<int>{2, 1}));
}

// Expected values computed apart from this library by a short Python script written from the
// generator's description: state s := 16807 s mod (2^31 - 1) in exact integers, from s = 1
// 40 steps with steps 9..40 stored in table entries 32 down to 1, y := entry 1; per draw one
// step, j := y // 2^26, y := entry j+1, entry j+1 := s, result min(float32(y) * 2^-31,
// float32(0.99999988)) with float32 rounding by struct.pack('f'). The first value agrees with
// the 0.41599935 that Numerical Recipes' ran1 gives for idum = -1 (the same generator).
constexpr float first_draws[] = {0.415999353f, 0.091964893f, 0.75641048f, 0.52970022f, 0.930436492f};
constexpr int first_seeds[] = {530511967, 2110010672, 1551901393, 1617819336, 1399125485};

TEST(Ran, FirstCallWithAPositiveSeedStartsTheStandardSequence) {
  // Must be the first draw of a process: run it in a fresh copy of this program.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        int iseed = 987654;
        const float r = RAN(iseed);
        std::exit(r == first_draws[0] && iseed == first_seeds[0] ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Ran, SequenceFromMinusOne) {
  int iseed = -1;
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(RAN(iseed), first_draws[k]) << k;
    EXPECT_EQ(iseed, first_seeds[k]) << k;
  }
}

TEST(Ran, RestartsAndContinuation) {
  for (int start : {-1, 0}) {
    int iseed = 123;
    RAN(iseed);  // some earlier use of the generator
    iseed = start;
    EXPECT_EQ(RAN(iseed), first_draws[0]) << start;
    EXPECT_EQ(RAN(iseed), first_draws[1]) << start;
  }
  // Once running, a positive seed is no restart: the draw still comes from the running table
  // (a restart would give the first value again), and the seed steps on from what was passed.
  int iseed = -1;
  RAN(iseed);
  iseed = 1;
  EXPECT_EQ(RAN(iseed), first_draws[1]);
  EXPECT_EQ(iseed, 16807);
}

TEST(Ran, ParkMillerCheckValue) {
  // Park and Miller (CACM 31, 1988) give 1043618065 as the state 10000 steps after seed 1;
  // 40 steps fill the table, so that is the seed returned by the 9960th draw.
  int iseed = -1;
  for (int k = 0; k < 9960; ++k) RAN(iseed);
  EXPECT_EQ(iseed, 1043618065);
}

TEST(Ran, NeverOneAndBadStarts) {
  // Seed found with the same script: for -2126828911 the first draw returns the table entry
  // holding 2147483584 = 2^31 - 64, which rounds to 2^31 in single precision; the cap applies.
  int iseed = -2126828911;
  EXPECT_EQ(RAN(iseed), 0.99999988f);

  iseed = -1;
  for (int k = 0; k < 100000; ++k) {
    const float r = RAN(iseed);
    ASSERT_GE(r, 0.0f);
    ASSERT_LT(r, 1.0f);
  }

  // +-(2^31 - 1) is the modulus itself and -(-2^31) does not fit: all start as 1 would.
  for (int start :
       {-std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
    iseed = start;
    EXPECT_EQ(RAN(iseed), first_draws[0]) << start;
  }
}

}  // namespace
