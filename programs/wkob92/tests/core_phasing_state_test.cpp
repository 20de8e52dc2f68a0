// The in-memory phasing set and relationship table: compact indices, relationship decoding around a
// member, the index by reflection, the contribution bookkeeping and the sort, against hand-worked cases
// and the Bessel ratio of the standard library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "wkob92/phasing_state.hpp"
#include "wkob92/structure_file.hpp"

namespace {

using wkob92::Hkl;
using wkob92::PhasingState;
using wkob92::RelationTable;

// Each test builds a small table or state by hand, calls the code under test and compares against
// numbers that can be followed on paper. Relationships enter a RelationTable through add_triplet
// and add_quartet, which return a word position; DEPACC decodes at such a position, and
// build_index must run before the lookup by reflection. INTER then reads that indexed table and
// updates the PhasingState, its first argument choosing the kind of pass. Reflection codes and
// state.at count from 1, and a sign on a code is the sign of that phase in the sum. The ratio
// I1(x)/I0(x) below supplies the expected weights.
double bessel_ratio(double x) { return std::cyl_bessel_i(1.0, x) / std::cyl_bessel_i(0.0, x); }

TEST(PhasingState, CompactIndicesUnpackInTheKeptHemisphere) {
  const auto packing = wkob92::IndexPacking::from_largest({9, 5, 7});
  // For largest indices 9, 5, 7: il = 2*7 + 1 = 15, ikl = 15 * (2*5 + 1) = 165 and ioff = 5*15 + 7
  // = 82. The packed value is 165h + 15k + l, and adding ioff keeps it from going below zero for h
  // = 0: (0, -5, -7) packs to -82.
  EXPECT_EQ(packing.il, 15);
  EXPECT_EQ(packing.ikl, 165);
  EXPECT_EQ(packing.ioff, 82);
  // (0, -1, 0): c = -15, v = 67, h = 0, k = 4 - 5, l = 7 - 7.
  EXPECT_EQ(packing.pack({0, -1, 0}), -15);
  EXPECT_EQ(wkob92::UNPACC(packing, -15), (Hkl{0, -1, 0}));
  for (int h = 0; h <= 9; ++h)
    for (int k = -5; k <= 5; ++k)
      for (int l = -7; l <= 7; ++l) ASSERT_EQ(wkob92::UNPACC(packing, packing.pack({h, k, l})), (Hkl{h, k, l}));
}

struct DecodeCase {
  int ref;
  std::array<int, 4> members;
  // In steps of 15 degrees, so 24 steps make a full turn.
  int phase;
};

TEST(PhasingState, RelationshipsDecodeAroundEachMember) {
  RelationTable table;
  const int triplet = table.add_triplet(3, -7, 12, 150, 5);
  // The 700 in third place marks a two-phase relationship, not a reflection; it still takes two
  // words, hence 2 + 2 + 3 = 7 below.
  const int pair = table.add_triplet(4, -9, 700, 320, 12);
  const int quartet = table.add_quartet(2, -5, 6, -8, -80, 20);
  EXPECT_EQ(table.words_used(), 7);
  EXPECT_EQ(table.relationships(), 3);

  const auto stored = wkob92::DEPACC(table, 0, triplet);
  EXPECT_EQ(stored.k, (std::array<int, 4>{3, -7, 12, 0}));
  EXPECT_FLOAT_EQ(stored.alpha, 1.5f);
  EXPECT_EQ(stored.words, 2);
  // Stored as phi(K1) + phi(K2) + phi(K3) + 15 phase = 0; around a member it reads
  // phi(ref) = phi(K1') + phi(K2') + 15 phase': for (3, -7, 12, 5) around 7, phi7 = phi3 + phi12 + 75.
  const DecodeCase triplet_cases[] = {{7, {3, 12, 0, 0}, 5}, {3, {7, -12, 0, 0}, 19}, {12, {-3, 7, 0, 0}, 19}};
  // Moving a positive member to the other side flips all the remaining signs and the constant:
  // phi3 = phi7 - phi12 - 75, and -75 is 285 degrees, so phase 5 becomes 24 - 5 = 19. A negative
  // member such as -7 leaves them as stored.
  for (const DecodeCase& c : triplet_cases) {
    const auto r = wkob92::DEPACC(table, c.ref, triplet);
    EXPECT_EQ(r.k, c.members) << c.ref;
    EXPECT_EQ(r.phase, c.phase) << c.ref;
  }
  const auto two_phase = wkob92::DEPACC(table, 0, pair);
  EXPECT_EQ(two_phase.k, (std::array<int, 4>{4, -9, 0, 0}));
  EXPECT_FLOAT_EQ(two_phase.alpha, 3.2f);
  EXPECT_EQ(wkob92::DEPACC(table, 4, pair).k, (std::array<int, 4>{9, 0, 0, 0}));
  // The constant is 180 degrees, and 24 - 12 is again 12, so both members read the same phase.
  EXPECT_EQ(wkob92::DEPACC(table, 4, pair).phase, 12);
  EXPECT_EQ(wkob92::DEPACC(table, 9, pair).k, (std::array<int, 4>{4, 0, 0, 0}));

  const auto q = wkob92::DEPACC(table, 0, quartet);
  EXPECT_EQ(q.k, (std::array<int, 4>{2, -5, 6, -8}));
  EXPECT_FLOAT_EQ(q.alpha, -0.8f);
  EXPECT_EQ(q.phase, 20);
  EXPECT_EQ(q.words, 3);
  // Code 8 is stored negated, so the other three keep their signs and phase 20 stays 20.
  const auto around8 = wkob92::DEPACC(table, 8, quartet);
  EXPECT_EQ(around8.k, (std::array<int, 4>{2, -5, 6, 0}));
  EXPECT_EQ(around8.phase, 20);
}

TEST(PhasingState, CorruptTableEndsTheProgram) {
  RelationTable table;
  table.add_triplet(1, 2, 3, 100, 0);
  EXPECT_THROW(wkob92::DEPACC(table, 0, 1), wkob92::StructureFileError);  // second word is no first word
  EXPECT_THROW(wkob92::DEPACC(table, 5, 0), wkob92::StructureFileError);  // 5 is not a member
}

TEST(PhasingState, IndexListsEveryRelationshipOfAReflectionInTableOrder) {
  RelationTable table;
  const int a = table.add_triplet(1, -2, 3, 100, 0);
  const int b = table.add_triplet(2, 3, -4, 100, 0);
  const int c = table.add_quartet(1, 4, -5, 2, -50, 12);
  const int d = table.add_triplet(5, 1, 700, 90, 0);
  table.build_index(5);
  // The last triplet counts twice, not three times, because its 700 is not a member.
  EXPECT_EQ(table.index_entries(), 3 + 3 + 4 + 2);
  // The two iterators come from separate calls, so of() has to refer to the same stored sequence
  // both times.
  auto positions = [&](int code) { return std::vector<int>(table.of(code).begin(), table.of(code).end()); };
  EXPECT_EQ(positions(1), (std::vector<int>{a, c, d}));
  EXPECT_EQ(positions(2), (std::vector<int>{a, b, c}));
  EXPECT_EQ(positions(3), (std::vector<int>{a, b}));
  EXPECT_EQ(positions(4), (std::vector<int>{b, c}));
  EXPECT_EQ(positions(5), (std::vector<int>{c, d}));
  RelationTable outside;
  outside.add_triplet(1, 2, 9, 100, 0);
  // Code 9 lies above the 5 reflections and is not the 700 marker, so the index refuses it.
  EXPECT_THROW(outside.build_index(5), wkob92::StructureFileError);
}

// Three reflections in one triplet (1, 2, -3) and a two-phase seminvariant of 1 with 2.
struct SmallSet {
  PhasingState state;
  RelationTable table;
  SmallSet() {
    state.resize(3);
    for (auto& r : state.reflections) r.restriction = 1;
    table.add_triplet(1, 2, -3, 200, 0);
    table.add_triplet(1, 2, 700, 100, 0);
    table.build_index(3);
  }
};

TEST(PhasingState, FirstEstimateSumsTheBesselWeightedAlphas) {
  SmallSet s;
  wkob92::InterContext context;
  wkob92::INTER(1, 1, s.state, s.table, context);
  const double triplet = 2.0 * bessel_ratio(2.0);
  const double pair = 1.0 * bessel_ratio(1.0);
  EXPECT_NEAR(context.alpha_sum, triplet + pair, 0.01);
  EXPECT_NEAR(context.triplet_sum, triplet, 0.01);
  EXPECT_FLOAT_EQ(s.state.at(1).spread, 4.0f);  // only the triplet's alpha squared

  wkob92::InterContext refined;
  for (auto& r : s.state.reflections) r.weight = 0.5f;
  // Clears the 4.0 left by the first pass, so the check sees what this pass gives.
  s.state.at(1).spread = 0.0f;
  wkob92::INTER(5, 1, s.state, s.table, refined);
  // The weights of the other members multiply: 0.5 * 0.5 for the triplet, 0.5 for the pair, about
  // 0.349 + 0.223 = 0.572. The spread below takes the squared ratio without those weights.
  EXPECT_NEAR(refined.alpha_sum, 0.25 * triplet + 0.5 * pair, 0.01);
  EXPECT_NEAR(s.state.at(1).spread, bessel_ratio(2.0) * bessel_ratio(2.0), 0.01);
}

TEST(PhasingState, EliminationSubtractsFromTheOthersButNotFromFixedOnes) {
  SmallSet s;
  for (auto& r : s.state.reflections) {
    r.weight = 1.0f;
    r.alpha = 5.0f;
  }
  s.state.at(3).restriction = -1;   // fixed: keeps its alpha
  s.state.at(1).restriction = -21;  // just eliminated
  wkob92::InterContext context;
  context.print_level = 1;
  wkob92::INTER(2, 1, s.state, s.table, context);
  const double removed = 2.0 * bessel_ratio(2.0) + 1.0 * bessel_ratio(1.0);
  // Reflection 2 shares both relationships with 1 and loses 1.396 + 0.446, ending near 3.158.
  EXPECT_NEAR(s.state.at(2).alpha, 5.0 - removed, 0.02);
  EXPECT_FLOAT_EQ(s.state.at(3).alpha, 5.0f);
  ASSERT_EQ(context.records.subtracted.size(), 2u);
  EXPECT_FLOAT_EQ(context.records.subtracted[0].alpha, 2.0f);

  // A relationship with an eliminated member gives nothing.
  s.state.at(3).restriction = 21;
  // Back to 5, so that only the next subtraction shows.
  s.state.at(2).alpha = 5.0f;
  wkob92::INTER(4, 1, s.state, s.table, context);
  // With 3 eliminated the triplet drops out and only the pair is subtracted, leaving about 4.554.
  EXPECT_NEAR(s.state.at(2).alpha, 5.0 - bessel_ratio(1.0), 0.01);
}

TEST(PhasingState, DivergenceGivesAlphaToTheOneUnplacedMember) {
  SmallSet s;
  for (auto& r : s.state.reflections) r.weight = 0.8f;
  s.state.at(1).restriction = 1;   // placed
  s.state.at(2).restriction = 1;   // placed
  // Here -1 means unplaced, while in the elimination pass above it marks a fixed reflection.
  s.state.at(3).restriction = -1;  // unplaced
  s.state.order = {1, 2, 0};
  s.state.starting_set = 2;
  s.state.order_count = 3;  // past the starting set
  wkob92::InterContext context;
  context.list = 1;
  wkob92::INTER(3, 1, s.state, s.table, context);
  // w = T(1) T(2) over the placed members; the pair has no free member and is only recorded.
  EXPECT_NEAR(s.state.at(3).alpha, 2.0 * 0.64 * bessel_ratio(2.0), 0.01);
  EXPECT_EQ(context.records.pairs.size(), 1u);

  // Inside the starting set a free member that belongs to it is left alone; others get t(w alpha).
  s.state.at(3).alpha = 0.0f;
  s.state.order_count = 2;
  // Reflection 3 is now among the first two of the order, which form the starting set.
  s.state.order = {1, 3, 2};
  wkob92::INTER(3, 1, s.state, s.table, context);
  EXPECT_FLOAT_EQ(s.state.at(3).alpha, 0.0f);
  s.state.order = {1, 2, 3};
  wkob92::INTER(3, 1, s.state, s.table, context);
  // The weight now enters the Bessel argument too: 1.28 * t(1.28) is about 0.687, against 0.893
  // past the starting set.
  EXPECT_NEAR(s.state.at(3).alpha, 2.0 * 0.64 * bessel_ratio(2.0 * 0.64), 0.01);
}

TEST(PhasingState, SortcoSortsAscendingWithItsCompanion) {
  std::mt19937 rng(7);
  for (int n : {0, 1, 2, 3, 4, 5, 8, 17, 64, 500}) {
    std::vector<float> values(static_cast<std::size_t>(n));
    std::vector<int> idx(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      values[static_cast<std::size_t>(i)] = static_cast<float>(rng() % 1000);
      idx[static_cast<std::size_t>(i)] = i;
    }
    const std::vector<float> original = values;
    wkob92::SORTCO(values, idx, n);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << n;
    // Equal values may come out in either order, so the companion is checked through the value it
    // points to and not by its own position.
    for (int i = 0; i < n; ++i)
      EXPECT_EQ(original[static_cast<std::size_t>(idx[static_cast<std::size_t>(i)])],
                values[static_cast<std::size_t>(i)]);
  }
}

TEST(PhasingState, RefstoLoadsThePhasingSetAndTheStrongAndWeakSets) {
  wkob92::ReflectionList list;
  list.header.largest = {3, 4, 5};
  const float es[] = {3.214f, 2.5f, 1.996f, 0.4f, 0.1f};
  for (int i = 0; i < 5; ++i) {
    wkob92::Reflection r;
    r.hkl = {i, -i, 1};
    r.key = es[i];
    // Three fields in one word: fragment phase above bit 15, test phase from bit 5, restriction in
    // the lowest five bits. The third record gives 7, 92 and 7.
    r.phase_word = (7 * 32768) + (90 + i) * 32 + (i == 2 ? 7 : 1);
    // The two parts are thousandths, read back as 1.5 and 0.248. The sum 49152248 is a multiple of
    // 4, the spacing of floats of that size.
    r.packed_ab = 1500.0f * 32768.0f + 248.0f;  // exact in single precision
    list.records.push_back(r);
  }
  PhasingState state;
  state.resize(3);
  state.at(2).known_phase = 45.0f;  // fixed before loading: kept
  state.fragment = true;
  state.sigma_ratio = 0.8f;
  wkob92::REFSTO(1, list, state);
  EXPECT_EQ(state.NREF, 5);
  EXPECT_EQ(state.at(1).e_hundredths, 321);
  EXPECT_EQ(state.at(3).e_hundredths, 200);  // 1.996 + 0.005 rounds up
  EXPECT_EQ(state.at(3).restriction, 7);
  EXPECT_EQ(state.at(3).test_phase, 92);
  EXPECT_EQ(state.at(2).known_phase, 45.0f);
  EXPECT_NEAR(state.at(1).e, 1.5f, 1e-6);
  EXPECT_NEAR(state.at(1).ep, 0.248f, 1e-6);
  EXPECT_EQ(state.at(1).fragment_phase, 7);
  EXPECT_EQ(wkob92::UNPACC(state.packing, state.at(2).packed_index), (Hkl{1, -1, 1}));
  // For (0, 0, 1) the packed index is 1, so the word is 500000 * 321 + 1 = 160500001.
  EXPECT_EQ(state.at(1).code_word(), state.at(1).packed_index + 500000 * 321);
  EXPECT_FLOAT_EQ(state.sigma_ratio, 0.4f);

  state.NWEAK = 0;
  wkob92::REFSTO(2, list, state);
  ASSERT_EQ(state.stored.size(), 3u);
  state.NWEAK = 1;
  wkob92::REFSTO(2, list, state);
  // Four and not seven: the second load replaces the earlier set.
  ASSERT_EQ(state.stored.size(), 4u);
  // The weak reflection comes from the end of the list, so it is the fifth record with 0.1, not
  // the fourth with 0.4.
  EXPECT_FLOAT_EQ(state.stored[3].e, 0.1f);
  EXPECT_EQ(state.stored[3].test_phase, 94);
  EXPECT_EQ(state.stored[2].restriction, 7);
}

}  // namespace
