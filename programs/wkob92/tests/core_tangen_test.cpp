// The small routines of the tangent stage against their closed forms: magic integers and their
// intervals, the gamma function of n/2, the multiplicative generator and its jump ahead.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "orvex_test/temp_folder.hpp"

#include "wkob92/fom.hpp"
#include "wkob92/tangen.hpp"
#include "wkob92/weighted_tangent.hpp"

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

namespace {

std::string fw5(int v) {
  char b[16];
  std::snprintf(b, sizeof b, "%5d", v);
  return b;
}

// Six reflections tied by triplets, the first three forming the starting set the case describes.
PhasingProblem small_problem() {
  PhasingProblem pb;
  for (int i = 1; i <= 6; ++i) {
    TangentReflection r;
    r.hkl = {i, 0, 0};
    r.e = 3.0f - 0.2f * static_cast<float>(i);
    pb.reflections.push_back(r);
    pb.order.push_back(i);
  }
  pb.relations = {{{1, 2, -3, 0}, 3.0f, 0}, {{1, 3, -4, 0}, 2.5f, 0}, {{2, 4, -6, 0}, 2.0f, 0},
                  {{1, 4, -5, 0}, 2.0f, 0}, {{2, 3, -5, 0}, 1.5f, 0}, {{1, 5, -6, 0}, 1.5f, 0}};
  pb.kappa = 0.3f;
  return pb;
}

struct TrialCase {
  const char* what;
  std::array<int, 3> start_codes;  // of reflections 1-3; the others are outside the starting set
  std::array<int, 3> restriction;
  std::array<int, 4> enantiomorph;
  bool random;
  int max_trials;
  int announced;  // permutations, or trials in random mode
  int trials;
};

TEST(Tangen, TrialCountsFollowTheSymbolsAndTheSignAlternatives) {
  const TrialCase cases[] = {
      // One magic-integer symbol: 4 intervals of 90 degrees; a two-valued symbol doubles them.
      {"one symbol", {-1, 90200, 45200}, {1, 1, 1}, {0, 0, 0, 0}, false, 0, 4, 4},
      {"and a two-valued one", {-1, -1, 45200}, {1, 13, 1}, {0, 0, 0, 0}, false, 0, 8, 8},
      // A given phase tried with both signs.
      {"a sign alternative", {-1, 90200, 45200}, {1, 1, 1}, {0, 3, 0, 0}, false, 0, 8, 8},
      // Nothing to generate: exactly one trial.
      {"no symbols", {90200, 120200, 45200}, {1, 1, 1}, {0, 0, 0, 0}, false, 0, 1, 1},
      {"random", {-1, -1, 45200}, {1, 1, 1}, {0, 0, 0, 0}, true, 7, 7, 7},
  };
  for (const TrialCase& c : cases) {
    SCOPED_TRACE(c.what);
    PhasingProblem pb = small_problem();
    for (std::size_t i = 0; i < 3; ++i) {
      pb.reflections[i].start_code = c.start_codes[i];
      pb.reflections[i].restriction = c.restriction[i];
      pb.reflections[i].z = c.start_codes[i] == -1 ? -1.0f : static_cast<float>(c.start_codes[i] / 1000);
      pb.reflections[i].weight = c.start_codes[i] == -1 ? 0.0f : -1.0f;
    }
    TangentSettings set;
    set.random_mode = c.random;
    set.max_trials = c.max_trials;
    set.random_phases = 2;
    set.enantiomorph = c.enantiomorph;
    set.cfom_limit = 2.0f;
    set.threads = 2;
    orvex_test::TempFolder tmp{"tangen"};
    StructureFile file;
    std::string reason, title = "trials";
    ASSERT_TRUE(file.open(tmp / "t.bin", reason));
    file.set_up(title, true);
    std::ostringstream out;
    const TangentOutcome o = TANGEN(out, file, pb, set, CheckReflections{});
    EXPECT_EQ(o.trials, c.trials);
    const std::string announced =
        c.random ? "      the total number of trials will be" : "     the total number of permutations is";
    EXPECT_NE(out.str().find(announced + fw5(c.announced)), std::string::npos) << out.str();
  }
}

}  // namespace

namespace {

// Reflection 3 is determined from 1 + 2 (phases 30 and 60: 90) and from 4 + 5 (10 and 170: 180); all but
// 3 are given phases held fixed in the expansion.
struct TangentCase {
  const char* what;
  float weight4;
  float g;
  int phase3;  // worked by hand: the resultant of the usable estimates
};

TEST(Tangen, TangentFormulaCombinesTheUsableEstimates) {
  const TangentCase cases[] = {
      {"both estimates", 100.0f, 3.0f, 135},
      {"a partner of weight below 0.1 drops its relationship", 0.05f, 3.0f, 90},
      {"a reliability of 6", 100.0f, 6.0f, 135},
      {"reliabilities above 6 count as 6", 100.0f, 8.5f, 135},
  };
  std::vector<float> weights;
  for (const TangentCase& c : cases) {
    SCOPED_TRACE(c.what);
    PhasingProblem pb;
    const int start[] = {30, 60, 0, 10, 170};
    for (int i = 1; i <= 5; ++i) {
      TangentReflection r;
      r.e = 2.5f;
      pb.reflections.push_back(r);
    }
    pb.order = {3, 1, 2, 4, 5};
    pb.relations = {{{1, 2, -3, 0}, c.g, 0}, {{4, 5, -3, 0}, c.g, 0}};
    TangentSettings set;
    StartingSetIndex st;
    st.given = {1, 2, 4, 5};
    const TangentContext ctx(pb, set, st);
    TrialState state;
    state.resize(5, 0);
    for (int i = 0; i < 5; ++i) {
      state.phase[static_cast<std::size_t>(i)] = start[i];
      state.weight[static_cast<std::size_t>(i)] = i == 2 ? 0.0f : 100.0f;
    }
    state.weight[3] = c.weight4;
    refine_trial(ctx, state);
    EXPECT_EQ(state.phase[2], c.phase3);
    EXPECT_GT(state.weight[2], 0.1f);
    weights.push_back(state.weight[2]);
  }
  // G 8.5 is used as 6: the same weight as G 6 gives, unlike G 3.
  EXPECT_EQ(weights[3], weights[2]);
  EXPECT_NE(weights[0], weights[2]);
}

}  // namespace

namespace {

TEST(Tangen, KnownPhasesAddTheReferenceSetsAndTheirErrors) {
  PhasingProblem pb = small_problem();
  // Phases that satisfy every triplet of the small set exactly.
  const int reference[] = {10, 20, 30, 40, 50, 60};
  for (std::size_t i = 0; i < 6; ++i) pb.reflections[i].reference = reference[i];
  pb.known_phases = true;
  for (std::size_t i = 0; i < 2; ++i) {
    pb.reflections[i].start_code = reference[i] * 1000 + 200;
    pb.reflections[i].z = static_cast<float>(reference[i]);
    pb.reflections[i].weight = -1.0f;
  }
  TangentSettings set;
  set.keep_reference_sets = true;
  orvex_test::TempFolder tmp{"tangen"};
  StructureFile file;
  std::string reason, title = "known";
  ASSERT_TRUE(file.open(tmp / "t.bin", reason));
  file.set_up(title, true);
  std::ostringstream out;
  const TangentOutcome o = TANGEN(out, file, pb, set, CheckReflections{});
  ASSERT_EQ(o.status, 0) << out.str();
  EXPECT_EQ(o.trials, 1);
  EXPECT_NE(out.str().find("error   (w-error)"), std::string::npos);
  ASSERT_EQ(o.rows_by_rank.size(), 3u);
  // The second reference set is the known phases as they stand: no error at all.
  EXPECT_EQ(o.rows_by_rank[2].trial, 3);
  EXPECT_FLOAT_EQ(o.rows_by_rank[2].error, 0.0f);
  // The trial started from two of the known phases and the exact triplets: it finds the rest.
  EXPECT_FLOAT_EQ(o.rows_by_rank[0].error, 0.0f);
  // Both reference sets are kept in list 16 after the trial's.
  EXPECT_EQ(PhaseSetList::open(file).kept(), 3);
}

}  // namespace
