// The small routines of the tangent stage against their closed forms: magic integers and their
// intervals, the gamma function of n/2, the multiplicative generator and its jump ahead.
#include <gtest/gtest.h>

#include <cmath>

#include "wkob92/fom.hpp"
#include "wkob92/tangen.hpp"
#include "wkob92/weitan.hpp"

namespace {

using namespace wkob92;

TEST(Tangen, MagicIntegersAndTheirIntervals) {
  struct Case {
    int symbols;
    std::vector<int> m;
    int intervals;
    double dx;
  };
  // The published sequences of magic integers for one to four symbols.
  const Case cases[] = {
      {1, {1}, 4, 90.0},
      {2, {3, 2}, 14, 360.0 / 14},
      {3, {5, 4, 3}, 18, 20.0},
      {4, {9, 8, 7, 5}, 30, 12.0},
  };
  for (const Case& c : cases) {
    const MagicIntegers mi = MAGIC(c.symbols);
    EXPECT_EQ(mi.m, c.m) << c.symbols;
    EXPECT_EQ(mi.intervals, c.intervals) << c.symbols;
    EXPECT_NEAR(mi.dx, c.dx, 1e-9) << c.symbols;
  }
}

TEST(Tangen, FibonacciAndGammaOfHalfIntegers) {
  std::array<int, 15> f{};
  EXPECT_EQ(IU(1, f), 1);
  EXPECT_EQ(IU(2, f), 1);
  EXPECT_EQ(IU(7, f), 13);
  EXPECT_EQ(f[6], 13);
  EXPECT_EQ(f[4], 5);
  for (int n = 1; n <= 12; ++n) EXPECT_NEAR(GAMFU(n), std::tgamma(n / 2.0), 1e-9 * std::tgamma(n / 2.0)) << n;
}

TEST(Tangen, GeneratorIsMultiplicationModuloTwoToThe31AndJumpsAhead) {
  std::int32_t seed = 67543;
  std::uint64_t expect = 67543;
  for (int i = 1; i <= 1000; ++i) {
    double r = 0.0;
    seed = RANDU(seed, r);
    expect = (expect * 65539u) % 2147483648u;
    ASSERT_EQ(static_cast<std::uint64_t>(seed), expect) << i;
    ASSERT_DOUBLE_EQ(r, static_cast<double>(expect) / 2147483648.0);
  }
  EXPECT_EQ(RANDU_ahead(67543, 1000), seed);
  EXPECT_EQ(RANDU_ahead(67543, 0), 67543);
}

TEST(Tangen, CombinedFigureMapping) {
  EXPECT_DOUBLE_EQ(alcomb_mapped(0.8), 1.0);
  EXPECT_DOUBLE_EQ(alcomb_mapped(0.3), 1.0);
  EXPECT_NEAR(alcomb_mapped(1.8), std::exp(-1.0), 1e-12);
  EXPECT_EQ(alcomb_mapped(30.0), 0.0);  // the power exceeds 87
}

TEST(Tangen, RelationshipsSolvedAroundEachMember) {
  // (3, -7, 12) with shift 5: around 7 the others are 3 and 12 with shift 5; around 3 they are 7, -12
  // with shift 19.
  PhaseRelation r;
  r.terms = {3, -7, 12, 0};
  r.shift = 5;
  r.g = 1.5f;
  SolvedRelation s = solve_around(r, 7);
  EXPECT_EQ(s.count, 2);
  EXPECT_EQ(s.others[0], 3);
  EXPECT_EQ(s.others[1], 12);
  EXPECT_EQ(s.shift, 5);
  s = solve_around(r, 3);
  EXPECT_EQ(s.others[0], 7);
  EXPECT_EQ(s.others[1], -12);
  EXPECT_EQ(s.shift, 19);

  const SolvedIndex index = build_solved_index(12, {r, PhaseRelation{{1, 2, 3, 0}, 1.0f, 0}});
  EXPECT_EQ(index.end(3) - index.begin(3), 2u);
  EXPECT_EQ(index.end(12) - index.begin(12), 1u);
  EXPECT_TRUE(index.empty(5));
  EXPECT_EQ(index.entries.size(), 6u);
}

}  // namespace
