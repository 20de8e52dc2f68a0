// Merging of equivalents: weighted means, their uncertainties, R(int), R(sigma), inconsistent
// equivalents, observed or not, the record codes and the merged data of LIST 3 and 4.
#include "orvex/solve/merge.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace orvex::solve {
namespace {

using Op = xtalmath::SymOp;  // translations in 24ths

const Op identity{{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {0, 0, 0}};
const Op screw_b{{{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, {0, 12, 0}};  // -x, 1/2+y, -z

ReductionSymmetry make_symmetry(bool noncentro, bool screw) {
  ReductionSymmetry s;
  s.operators.push_back(identity);
  if (screw) s.operators.push_back(screw_b);
  s.lattice.push_back({0, 0, 0});
  s.noncentrosymmetric = noncentro;
  s.metric = {0.0025, 0.0025, 0.0025, 0, 0, 0};  // cubic 10 Å at 1 Å
  EXPECT_TRUE(s.make_group());
  return s;
}

struct Item {
  int h, k, l;
  double intensity, sigma;
};

struct Merged {
  std::string listing, window, result;
  std::vector<UniqueReflectionRecord> records;
  MergeStatistics stats;
  ResolutionShells shells;
};

Merged merge(const ReductionSymmetry& sym, const std::vector<Item>& items, MergeSettings s = {}) {
  Merged m;
  HklfSettings hklf;
  std::string screen_listing;
  ReflectionScreen screen(sym, hklf, screen_listing);
  for (const Item& it : items) screen.screen(it.h, it.k, it.l, it.intensity, it.sigma);
  s.wavelength = 1;
  m.stats = merge_equivalents(screen.accepted(), screen.counts(), screen.counts().violations, sym, s, m.shells,
                              m.records, m.listing, m.window, m.result);
  return m;
}

// Two measurements 100(5) and 140(5): weights 4 and 5.6, mean 123.33, sum of deviations 40,
// esd 40 / (2 × 1) = 20 against σ 3.54: inconsistent, σ becomes 20, sigma code 2 × 16.
TEST(Merge, TwoInconsistentMeasurements) {
  const Merged m = merge(make_symmetry(true, false), {{1, 2, 3, 100, 5}, {-1, -2, -3, 140, 5}});
  ASSERT_EQ(m.records.size(), 1u);
  const auto& r = m.records[0];
  EXPECT_EQ(r.packed, 1 + 400 + 120000);
  EXPECT_NEAR(r.amplitude, std::sqrt(1184 / 9.6), 1e-4);
  EXPECT_FLOAT_EQ(r.codes, 1 + 32);
  EXPECT_EQ(m.stats.inconsistent, 1);
  EXPECT_NEAR(m.stats.rint(), 40 / 240.0001, 1e-9);
  EXPECT_NEAR(m.stats.rsigma(), 20 / (1184 / 9.6 + 0.0001), 1e-9);
  EXPECT_EQ(m.listing,
            "\n\n\n INCONSISTENT EQUIVALENTS\n\n"
            "   h   k   l       F*F    Sigma(F*F)  Esd of mean(F*F)\n\n"
            "   1   2   3      123.33      3.54     20.00\n"
            "\n       1  Unique reflections, of which      1  observed\n\n"
            "    R(int) = 0.1667     R(sigma) = 0.1622      Friedel opposites merged\n");
  EXPECT_EQ(m.window,
            " Data:       1 unique,      1 observed     R(int) = 0.1667  R(sigma) = 0.1622\n"
            " Systematic absence violations:    0    Bad equivalents:    1\n");
  EXPECT_TRUE(m.result.empty());
}

TEST(Merge, SingleMeasurementKeepsItsSigma) {
  const Merged m = merge(make_symmetry(true, false), {{1, 0, 0, 400, 8}});
  ASSERT_EQ(m.records.size(), 1u);
  EXPECT_FLOAT_EQ(m.records[0].amplitude, 20);
  EXPECT_FLOAT_EQ(m.records[0].codes, 1 + 2 * 2);  // 100 × 8 / 400 = 2
  EXPECT_EQ(m.stats.rint_num, 0);
  EXPECT_EQ(m.stats.inconsistent, 0);
  EXPECT_NEAR(m.stats.rsigma(), 8 / 400.0001, 1e-12);
}

// With the default OMIT s (position 52 = 2.0) a reflection is unobserved when 2σ ≥ mean; an OMIT
// card acts when it names the representative itself.
TEST(Merge, ObservedOrNot) {
  struct Case {
    Item item;
    std::vector<float> omit;
    double limit;
    bool observed;
  };
  const Case cases[] = {
      {{1, 2, 3, 9, 5}, {}, 1.0, false},
      {{1, 2, 3, 11, 5}, {}, 1.0, true},
      {{-1, -2, -3, 100, 1}, {1 + 400 + 120000}, 1.0, false},    // the representative
      {{-1, -2, -3, 100, 1}, {-(1 + 400 + 120000)}, 1.0, true},  // its Friedel opposite
      {{1, 2, 3, 100, 1}, {}, 0.03, false},                      // sin²θ 0.035 beyond the limit
      {{1, 2, 3, 100, 1}, {}, -0.03, true},                      // only reflections below 0.03 are left out
      {{1, 0, 0, 100, 1}, {}, -0.03, false},
  };
  for (const Case& c : cases) {
    MergeSettings s;
    s.omit_indices = c.omit;
    s.omit_limit = c.limit;
    const Merged m = merge(make_symmetry(false, false), {c.item}, s);
    ASSERT_EQ(m.records.size(), 1u);
    EXPECT_EQ(m.records[0].amplitude > 0, c.observed) << c.item.intensity << " " << c.limit;
    EXPECT_EQ(m.stats.observed(), c.observed ? 1 : 0);
    long unobserved = 0;
    for (long n : m.shells.unobserved) unobserved += n;
    EXPECT_EQ(unobserved, c.observed ? 0 : 1);
  }
}

// ε and the centric code: in P2₁ (non-centrosymmetric) 1 0 2 is centric with the phase restricted
// to 0 or π (code 12000) and ε = 1, 0 2 0 has ε = 2; with a centre of symmetry no code is set,
// and h0l has ε = 2 (the mirror of 2/m).
TEST(Merge, EpsilonAndCentricCodes) {
  struct Case {
    bool noncentro;
    Item item;
    double codes;  // 1/ε + sigma code 2 + centric code
    float parity_sin2;
  };
  const Case cases[] = {
      {true, {1, 0, 2, 100, 1}, 1 + 2 + 12000, 5 * 0.0025f + 1}, {true, {0, 2, 0, 100, 1}, 0.5 + 2, 4 * 0.0025f},
      {true, {1, 2, 3, 100, 1}, 1 + 2, 1 + 4 + 14 * 0.0025f},    {false, {1, 0, 2, 100, 1}, 0.5 + 2, 5 * 0.0025f + 1},
      {false, {1, 2, 3, 100, 1}, 1 + 2, 1 + 4 + 14 * 0.0025f},
  };
  for (const Case& c : cases) {
    const Merged m = merge(make_symmetry(c.noncentro, true), {c.item});
    ASSERT_EQ(m.records.size(), 1u);
    EXPECT_FLOAT_EQ(m.records[0].codes, static_cast<float>(c.codes)) << c.item.h << c.item.k;
    EXPECT_FLOAT_EQ(m.records[0].class_sin2, c.parity_sin2);
  }
  // With the 2-fold translated along a, the Friedel opposite of 1 0 2 comes with the phase shift
  // h·t = 0.5 of sign -1: code 1000 × int(12 + 12 frac(400.01 + 0.5)) = 18000.
  ReductionSymmetry shifted = make_symmetry(true, false);
  shifted.operators.push_back(Op{{{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, {12, 0, 0}});
  ASSERT_TRUE(shifted.make_group());
  const Merged m = merge(shifted, {{1, 0, 2, 100, 1}});
  ASSERT_EQ(m.records.size(), 1u);
  EXPECT_FLOAT_EQ(m.records[0].codes, 1 + 2 + 18000);
}

TEST(Merge, RecordsInPackedOrderAndTheFiftyLineLimit) {
  std::vector<Item> items;
  for (int h = 60; h >= 1; --h) {
    items.push_back({h, 1, 1, 100, 1});
    items.push_back({h, 1, 1, 300, 1});
  }
  ReductionSymmetry large = make_symmetry(true, false);
  large.metric = {1e-4, 1e-4, 1e-4, 0, 0, 0};
  const Merged m = merge(large, items);
  ASSERT_EQ(m.records.size(), 60u);
  for (std::size_t i = 1; i < m.records.size(); ++i) EXPECT_LT(m.records[i - 1].packed, m.records[i].packed);
  EXPECT_EQ(m.stats.inconsistent, 60);
  std::size_t lines = 0, pos = 0;
  while ((pos = m.listing.find("   1   1      250.00", pos)) != std::string::npos) ++lines, ++pos;
  EXPECT_EQ(lines, 50u);
  EXPECT_NE(m.listing.find("\n\n ** Etc. **\n"), std::string::npos);
}

// LIST 4 writes mean/1000 and σ/1000, LIST 3 F and σ(F) = σ / 2F.
TEST(Merge, MergedDataForTheResultFile) {
  struct Case {
    int mode;
    Item item;
    std::string line;
  };
  const Case cases[] = {
      {4, {1, 0, 0, 123456.7, 100}, "   1   0   0  123.46    0.10 "},
      {3, {1, 0, 0, 10000, 200}, "   1   0   0  100.00    1.00 "},
      {4, {0, 0, 1, 2e8, 1e6}, "   0   0   1 200000.   1000. "},
  };
  for (const Case& c : cases) {
    MergeSettings s;
    s.mode = c.mode;
    const Merged m = merge(make_symmetry(true, false), {c.item}, s);
    EXPECT_EQ(m.result,
              "HKLF" + std::string(c.mode == 4 ? " -4" : " -3") + " \n" + c.line + "\n   0   0   0    0.00    0.00 \n");
  }
}

// The storage figures of the cycles: a window of 8 cells over a box of 10 takes two cycles, at
// most 3 accumulators per cycle four. The records and statistics do not change.
TEST(Merge, StorageCycles) {
  std::vector<Item> items;
  for (int h = 1; h <= 9; ++h) items.push_back({h, 0, 0, 100.0 + h, 2});
  items.push_back({0, 0, 1, 50, 2});  // cells 1..9 and 10 of a box of 20
  MergeSettings one;
  one.first_cell = 33;
  const Merged a = merge(make_symmetry(true, false), items, one);
  // box h 0..9, k 0, l 0..1: 20 cells; last cell word 33 + 19
  EXPECT_EQ(a.stats.highest_cell, 52);
  EXPECT_EQ(a.stats.work_words, 50);
  EXPECT_EQ(a.stats.cycles, 1);

  MergeSettings window = one;
  window.data_size = 40;  // cells 33..40: 8 per window
  const Merged b = merge(make_symmetry(true, false), items, window);
  EXPECT_EQ(b.stats.highest_cell, 40);
  EXPECT_EQ(b.stats.cycles, 2);  // cells 1..7, then from 8 on: 8, 9, 10
  EXPECT_EQ(b.stats.work_words, 35);

  MergeSettings accumulators = one;
  accumulators.work_size = 17;  // p + 6 <= 17: accumulators at 1, 6, 11
  const Merged c = merge(make_symmetry(true, false), items, accumulators);
  EXPECT_EQ(c.stats.work_words, 15);
  EXPECT_EQ(c.stats.cycles, 4);

  for (const Merged* m : {&b, &c}) {
    ASSERT_EQ(m->records.size(), a.records.size());
    for (std::size_t i = 0; i < a.records.size(); ++i)
      EXPECT_EQ(std::memcmp(&m->records[i], &a.records[i], sizeof a.records[i]), 0);
    EXPECT_EQ(m->listing, a.listing);
  }
}

}  // namespace
}  // namespace orvex::solve
