// The Laue-class test: the operations of each class, which reflections each class merges, R(int) and R1
// of small hand-worked lists, the listing lines, the choice of the highest acceptable class and the Laue
// class of a space-group number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "orvex/core/file_units.hpp"
#include "orvex/symmetry/laue.hpp"
#include "orvex_test/temp_folder.hpp"

namespace orvex {
namespace {

using Hkl = std::array<int, 3>;

using xtalmath::SymOp;

SymOp with_rotation(const SymOp::Rot& rot) {
  SymOp op;
  op.rot = rot;
  return op;
}

TEST(LaueOperations, EachClassIsAGroupOfItsOrderWithTheInversion) {
  // Orders of the Laue groups -1 ... m-3m and the two further monoclinic settings.
  const int order[17] = {0, 2, 4, 8, 8, 16, 6, 12, 6, 12, 12, 12, 24, 24, 48, 4, 4};
  const SymOp identity = SymOp::identity();
  const SymOp inversion = with_rotation({{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}});
  for (int code = 1; code <= laue_setting_count; ++code) {
    const auto ops = laue_operations(code);
    const std::set<SymOp> set(ops.begin(), ops.end());
    EXPECT_EQ(static_cast<int>(ops.size()), order[code]) << code;
    EXPECT_EQ(set.size(), ops.size()) << code;
    EXPECT_TRUE(set.count(identity)) << code;
    EXPECT_TRUE(set.count(inversion)) << code;
    for (const auto& a : ops)
      for (const auto& b : ops) EXPECT_TRUE(set.count(a.combine(b))) << code;
  }
}

// The subgroups among the classes in their settings here, as the tables of Laue groups have them: the
// classes a lower-symmetry group of each crystal family belongs to, and pairs of one order or of other axes
// that hold none of each other.
TEST(LaueOperations, WhichClassesHoldWhich) {
  struct Case {
    int big, small;
    bool holds;
  };
  const Case cases[] = {
      {5, 4, true},   {5, 3, true},   {5, 2, true},   {4, 16, true},  {3, 2, true},   {3, 15, true},  {3, 16, true},
      {9, 8, true},   {10, 8, true},  {12, 11, true}, {12, 9, true},  {12, 10, true}, {11, 8, true},  {7, 6, true},
      {14, 13, true}, {14, 5, true},  {14, 3, true},  {13, 3, true},  {14, 7, true},  {13, 6, true},  {2, 1, true},
      {9, 10, false}, {10, 9, false}, {11, 9, false}, {9, 11, false}, {4, 3, false},  {13, 5, false}, {13, 4, false},
      {8, 6, false},  {9, 7, false},  {5, 5, false},  {4, 5, false},  {8, 9, false},  {6, 7, false},  {2, 15, false},
      {16, 2, false}, {4, 2, false},  // the two-fold axis of 4/m is along c: 1 1 2/m, not 2/m with b unique
  };
  for (const Case& c : cases) EXPECT_EQ(laue_class_contains(c.big, c.small), c.holds) << c.big << " " << c.small;
}

TEST(LaueOperations, WhichClassesMergeWhichReflections) {
  struct Case {
    Hkl a, b;
    std::set<int> codes;  // the classes (1..16) in which a and b are equivalent
  };
  const Case cases[] = {
      {{1, 0, 0}, {0, 1, 0}, {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
      {{1, 0, 0}, {0, 0, 1}, {6, 7, 13, 14}},
      {{1, 2, 3}, {2, 1, -3}, {5, 9, 12, 14}},
      {{1, 2, 3}, {2, 1, 3}, {5, 7, 10, 12, 14}},
      {{1, 2, 3}, {-1, -2, -3}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
      {{1, 2, 3}, {-1, 2, -3}, {2, 3, 5, 13, 14}},   // the twofold axis along b
      {{1, 2, 3}, {1, -2, -3}, {3, 5, 13, 14, 15}},  // along a
  };
  for (const Case& c : cases)
    for (int code = 1; code <= laue_setting_count; ++code)
      EXPECT_EQ(reduced_key(code, c.a[0], c.a[1], c.a[2]) == reduced_key(code, c.b[0], c.b[1], c.b[2]),
                c.codes.count(code) == 1)
          << c.a[0] << c.a[1] << c.a[2] << " / " << c.b[0] << c.b[1] << c.b[2] << " in " << code;
}

TEST(LaueOperations, TheRepresentativeIsTheLargestImage) {
  struct Case {
    int code;
    Hkl representative;
  };
  for (const Case& c : {Case{14, {3, 2, 1}}, Case{4, {2, -1, 3}}, Case{8, {3, -1, -3}}, Case{1, {1, 2, 3}}}) {
    int h, k, l;
    unpack_hkl(reduced_key(c.code, 1, 2, 3), h, k, l);
    EXPECT_EQ((Hkl{h, k, l}), c.representative) << c.code;
  }
  // Indices far beyond the old 8-bit packing keep distinct keys.
  EXPECT_NE(reduced_key(1, 300, 0, 0), reduced_key(1, 44, 1, 0));
  EXPECT_EQ(VM({1, 2, 3}, with_rotation({{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}})), pack_hkl(2, 1, 3));
  // (h, k, l) R: the image of (1, 2, 3) under a fourfold axis along c is (2, -1, 3).
  EXPECT_EQ(VM({1, 2, 3}, with_rotation({{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}})), pack_hkl(2, -1, 3));
}

ReflectionColumns two_friedel_mates() {
  ReflectionColumns c;
  c.add(1, 2, 3, 100.0f, 10.0f);
  c.add(-1, -2, -3, 110.0f, 10.0f);
  return c;
}

TEST(LaueMerge, FriedelMatesMergeInEveryClass) {
  // Mean 105, deviations 5 + 5: R(int) = 10 / 210, R1 = sqrt(2 / 1) x 10 / 210.
  const ReflectionColumns data = two_friedel_mates();
  LaueMerger merger;
  for (int code = 1; code <= laue_setting_count; ++code) {
    const LaueMerge m = merger.merge(code, data.span());
    EXPECT_EQ(m.nobs, 2);
    EXPECT_EQ(m.nind, 1);
    EXPECT_NEAR(m.rint, 10.0 / 210.0, 1e-6);
    EXPECT_NEAR(m.r1, std::sqrt(2.0) * 10.0 / 210.0, 1e-6);
  }
}

TEST(LaueMerge, GroupsOfUnequalSizeAndSingletons) {
  // In 2/m: {1 2 3: 100, -1 2 -3: 120, 1 -2 3: 110} and {0 0 4: 50, 0 0 -4: 70}; 5 1 1 alone.
  // Group 1: mean 110, deviation 20, weight sqrt(3/2); group 2: mean 60, deviation 20, weight sqrt(2).
  ReflectionColumns c;
  c.add(1, 2, 3, 100.0f, 1.0f);
  c.add(0, 0, 4, 50.0f, 1.0f);
  c.add(-1, 2, -3, 120.0f, 1.0f);
  c.add(5, 1, 1, 999.0f, 1.0f);
  c.add(1, -2, 3, 110.0f, 1.0f);
  c.add(0, 0, -4, 70.0f, 1.0f);
  LaueMerger merger;
  std::vector<std::string> listed;
  const std::function<void(std::string_view)> sink = [&](std::string_view l) { listed.emplace_back(l); };
  const LaueMerge m = merger.merge(2, c.span(), &sink);
  EXPECT_EQ(m.nobs, 5);
  EXPECT_EQ(m.nind, 2);
  EXPECT_NEAR(m.rint, 40.0 / 450.0, 1e-6);
  EXPECT_NEAR(m.r1, (std::sqrt(1.5) * 20.0 + std::sqrt(2.0) * 20.0) / 450.0, 1e-6);
  // Groups in key order (0 0 4 before 1 2 3), members in list order.
  EXPECT_EQ(listed, (std::vector<std::string>{"", " Number of equivalents =   2", "    0    0    4     50.00",
                                              "    0    0   -4     70.00", "", " Number of equivalents =   3",
                                              "    1    2    3    100.00", "   -1    2   -3    120.00",
                                              "    1   -2    3    110.00"}));
}

// The order of the merge against a comparison sort of (reduced key, list position), with indices over
// the whole range of the record's columns (so that the key needs every pass of the sort) and over a few
// values only (many equal keys). The same merger runs all lists, large after small and small after large.
TEST(LaueMerge, EntriesInOrderOfReducedKeyThenListOrder) {
  std::mt19937 random(5);
  const auto list = [&random](int n, int low, int high) {
    std::uniform_int_distribution<int> index(low, high);
    ReflectionColumns c;
    for (int j = 0; j < n; ++j) c.add(index(random), index(random), index(random), 1.0f + j, 1.0f);
    return c;
  };
  const ReflectionColumns lists[] = {list(5000, -999, 9999), list(3000, -3, 3), list(1, 0, 5), list(2000, -40, 40)};
  LaueMerger merger;
  for (int code : {1, 2, 12, 14, 15}) {
    for (const ReflectionColumns& c : lists) {
      std::vector<std::pair<HklKey, std::int32_t>> expected;
      for (std::size_t j = 0; j < c.size(); ++j)
        expected.emplace_back(reduced_key(code, c.h[j], c.k[j], c.l[j]), static_cast<std::int32_t>(j));
      std::sort(expected.begin(), expected.end());
      merger.merge(code, c.span());
      const auto sorted = merger.sorted();
      ASSERT_EQ(sorted.size(), expected.size());
      for (std::size_t j = 0; j < sorted.size(); ++j) {
        ASSERT_EQ(sorted[j].reduced, expected[j].first) << code << " " << j;
        ASSERT_EQ(sorted[j].index, expected[j].second) << code << " " << j;
      }
    }
  }
}

TEST(LaueMerge, ListingLinesAndTheHighestClass) {
  const ReflectionColumns data = two_friedel_mates();
  LaueMerger merger;
  LaueResults results;
  std::vector<std::string> lines;
  AssignListing out;
  out.to_file = [&](std::string_view l) { lines.emplace_back(l); };
  list_laue_merges(data.span(), merger, results, out);
  ASSERT_EQ(lines.size(), 27u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], " R(int) values for merging under all Laue symmetries :");
  EXPECT_EQ(lines[2], "   R(int)  = Sum [|(F2(obs)- F2(mean)|] / Sum [F2(obs)]");
  EXPECT_EQ(lines[6], "");
  EXPECT_EQ(lines[7], " Laue class     R(int)    N(obs)    N(ind)       R1       <n>");
  EXPECT_EQ(lines[8], "  -1             0.048         2         1     0.067     2.000");
  EXPECT_EQ(lines[21], "  m-3m           0.048         2         1     0.067     2.000");
  EXPECT_EQ(lines[22], "");
  EXPECT_EQ(lines[23], "  2/m 1 1        0.048         2         1     0.067     2.000");
  EXPECT_EQ(lines[26], "  Highest diffraction symmetry with reasonable R(int) = m-3m");
  EXPECT_NEAR(results.rint[14], 10.0 / 210.0, 1e-6);
  EXPECT_EQ(results.nobs[3], 2);
}

TEST(LaueMerge, OneReflectionHasNoEquivalentsAnywhere) {
  ReflectionColumns data;
  data.add(1, 2, 3, 100.0f, 1.0f);
  LaueMerger merger;
  LaueResults results;
  std::vector<std::string> lines;
  AssignListing out;
  out.to_window = [&](std::string_view l) { lines.emplace_back(l); };
  list_laue_merges(data.span(), merger, results, out);
  EXPECT_EQ(lines[8], "  -1               -         -         -         -         -      <<< no equivalents");
  EXPECT_EQ(lines[23], "  2/m 1 1           -         -         -         -         -      <<< no equivalents");
  EXPECT_EQ(lines.back(), "  Highest diffraction symmetry with reasonable R(int) = -1");
  for (int c = 1; c <= 14; ++c) EXPECT_EQ(results.rint[static_cast<std::size_t>(c)], 0.0f);
}

TEST(LaueMerge, HighestAcceptableClass) {
  LaueResults r;
  r.rint.fill(0.2f);
  EXPECT_EQ(highest_acceptable_laue_code(r, 14), 1);  // nothing below 0.1
  r.rint[12] = 0.05f;
  r.rint[6] = 0.05f;
  r.rint[3] = 0.0f;                                   // exactly 0 never counts
  EXPECT_EQ(highest_acceptable_laue_code(r, 14), 6);  // a cubic metric passes over the hexagonal classes
  EXPECT_EQ(highest_acceptable_laue_code(r, 12), 12);
  r.rint[12] = 0.2f;
  EXPECT_EQ(highest_acceptable_laue_code(r, 12), 1);  // a hexagonal metric passes over 3 to 7
  r.rint[2] = 0.0999f;
  EXPECT_EQ(highest_acceptable_laue_code(r, 5), 2);
  r.rint[2] = 0.1f;
  EXPECT_EQ(highest_acceptable_laue_code(r, 5), 1);
}

// The first selection looks at every class from m-3m down, the hexagonal ones included: P 31 c data merge
// well in -31m(hex), R -3 data in -3(hex), and neither may be reported as "-1".
TEST(LaueMerge, HighestClassWithoutRegardToTheCellSeesTheHexagonalClasses) {
  LaueResults r;
  r.rint.fill(0.3f);
  EXPECT_EQ(highest_acceptable_laue_code(r), 1);
  r.rint[1] = 0.04f;
  r.rint[2] = 0.05f;
  r.rint[8] = 0.08f;
  EXPECT_EQ(highest_acceptable_laue_code(r), 8);
  r.rint[10] = 0.06f;
  EXPECT_EQ(highest_acceptable_laue_code(r), 10);
  r.rint[14] = 0.0f;  // no equivalents: never chosen
  r.rint[13] = 0.1f;  // the limit itself is not acceptable
  EXPECT_EQ(highest_acceptable_laue_code(r), 10);
  r.rint[12] = 0.02f;
  EXPECT_EQ(highest_acceptable_laue_code(r), 12);
  EXPECT_EQ(highest_acceptable_laue_code(r, 14), 2);  // a cubic metric still passes over them
}

TEST(LaueMerge, LaueSub1SortsTheWorkColumnsAndListsToAUnit) {
  ReflectionList& list = REFLECTION_LIST;
  list.allocate();
  list.count = 3;
  const int h[] = {-1, 5, 1}, k[] = {-2, 0, 2}, l[] = {-3, 0, 3};
  const float i[] = {110.0f, 7.0f, 100.0f};
  for (int n = 0; n < 3; ++n) {
    list.h[n] = h[n];
    list.k[n] = k[n];
    list.l[n] = l[n];
    list.intensity[n] = i[n];
    list.sigma[n] = 1.0f;
  }
  const orvex_test::TempFolder dir;
  const auto path = dir / "laue_sub1.lst";
  int unit = FINDCHANNELUNIT();
  open_unit(unit, path, std::ios::out | std::ios::trunc);
  float rint = 0, r1 = 0;
  int nobs = 0, nind = 0;
  LAUE_SUB1(1, rint, r1, nobs, nind, 1, unit);
  CHECK_OPEN(unit);
  EXPECT_EQ(nobs, 2);
  EXPECT_EQ(nind, 1);
  EXPECT_NEAR(rint, 10.0 / 210.0, 1e-6);
  EXPECT_EQ(list.key_reduced[0], pack_hkl(1, 2, 3));  // the pair: key of 1 2 3
  EXPECT_EQ(list.key_reduced[1], pack_hkl(1, 2, 3));
  EXPECT_EQ(list.key_reduced[2], pack_hkl(5, 0, 0));
  EXPECT_EQ(list.key_measured[0], pack_hkl(-1, -2, -3));
  EXPECT_EQ(list.sorted_intensity[1], 100.0f);
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string s; std::getline(in, s);) lines.push_back(s);
  EXPECT_EQ(lines, (std::vector<std::string>{"", " Number of equivalents =   2", "   -1   -2   -3    110.00",
                                             "    1    2    3    100.00"}));
  list.clear();
}

TEST(LaueSymbol, OfSpaceGroupNumbers) {
  struct Case {
    int number;
    const char* name;
  };
  const Case cases[] = {{1, "-1"},          {14, "2/m"},        {62, "mmm"},         {88, "4/m"},
                        {142, "4/mmm"},     {148, "-3(hex)"},   {-148, "-3(rhomb)"}, {155, "-3m1(hex)"},
                        {162, "-31m(hex)"}, {163, "-31m(hex)"}, {164, "-3m1(hex)"},  {-167, "-3m(rhomb)"},
                        {176, "6/m"},       {194, "6/mmm"},     {206, "m-3"},        {225, "m-3m"}};
  for (const Case& c : cases) {
    std::string expected = c.name;
    expected.resize(10, ' ');
    EXPECT_EQ(F_GETLAUESYMBOL(c.number), expected) << c.number;
  }
  EXPECT_EQ(laue_code_of("-3m1(hex) "), 9);
  EXPECT_EQ(laue_code_of("2/m 1 1"), 0);
}

}  // namespace
}  // namespace orvex
