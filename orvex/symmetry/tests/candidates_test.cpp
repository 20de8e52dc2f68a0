// The candidate tables, the reading of candidate lines, the figure of merit and the choice of the group.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include <gemmi/symmetry.hpp>

#include "orvex/model/spacegroups.hpp"
#include "orvex/symmetry/candidates.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex {
namespace {

// Flags with exactly the given conditions holding (0), every other one broken (1).
AbsenceFlags holding(std::initializer_list<int> positions) {
  AbsenceFlags f;
  f.fill(1);
  f[0] = 0;
  for (int p : positions) f[static_cast<std::size_t>(p)] = 0;
  return f;
}

std::string line_of(std::string_view a, std::string_view b = {}) {
  std::string l(a);
  if (!b.empty()) {
    l.resize(80, ' ');
    l += b;
  }
  l.resize(candidate_line_length, ' ');
  return l;
}

const std::string no_hit = line_of(no_hit_text);

TEST(CandidateTables, Monoclinic) {
  struct Case {
    std::initializer_list<int> hold;
    std::string line;
  };
  const Case cases[] = {
      {{}, line_of("   P 2 (3)   P m (6)   P 2/m (10)")},
      {{8}, line_of("   P c (7)   P 2/c (13)")},
      {{2, 8}, line_of("   P 21/c (14)")},
      {{4, 7, 12, 15}, line_of("   C 2 (5)   C m (8)   C 2/m (12)")},
      {{6, 7, 8, 9, 11, 13}, line_of("   A n (NS 9)   A 2/n (NS 15)")},  // A-centring: hk0 k = 2n only
      {{1}, no_hit},
  };
  for (const Case& c : cases) {
    AbsenceFlags f = holding(c.hold);
    f[20] = 0;  // screw tetrads are no monoclinic condition
    CandidateLine line;
    MONO(f, line);
    EXPECT_EQ(line, c.line);
    for (int p : {18, 19, 20, 21, 22, 23, 28, 30, 32}) EXPECT_EQ(f[static_cast<std::size_t>(p)], 99) << p;
    for (int p = 1; p <= 16; ++p) EXPECT_LE(f[static_cast<std::size_t>(p)], 1);
  }
}

TEST(CandidateTables, Orthorhombic) {
  struct Case {
    std::initializer_list<int> hold;
    std::string line;
  };
  const std::initializer_list<int> fddd = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 22, 23};
  const Case cases[] = {
      {{}, line_of("   P 2 2 2 (16)   P m m 2 (25)   P m m m (47)  P m 2 m (NS 25)", "   P 2 m m (NS 25)")},
      {{1, 2, 3}, line_of("   P 21 21 21 (19)")},
      {{4, 8, 10}, line_of("   P b c a (61)")},
      {{6, 10}, line_of("   P n 21 a (NS 33)   P n m a (62)")},
      {{4, 7, 11}, line_of("   P b a b (NS 54)")},
      {{4, 7, 12, 15},
       line_of("   C 2 2 2 (21)   C m m 2 (35)   C m m m (65)   C m 2 m (NS 38)", "   C 2 m m (NS 38)")},
      {fddd, line_of("   F d d d (70)")},
      // I-centred data always obey hhl: l = 2n (27); it must not keep them from their row.
      {{4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 27}, line_of("   I b c a (73)")},
      {{1, 7}, no_hit},
  };
  for (const Case& c : cases) {
    AbsenceFlags f = holding(c.hold);
    CandidateLine line;
    LAUE_ORTHO(f, line);
    EXPECT_EQ(line, c.line);
  }
  // Without the F-centring holding, d-glide and tetrad conditions do not count.
  AbsenceFlags f = holding({4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 18, 19, 20, 21, 22, 23});
  CandidateLine line;
  LAUE_ORTHO(f, line);
  EXPECT_EQ(line, no_hit);
  for (int p : {18, 19, 20, 21, 22, 23, 28}) EXPECT_EQ(f[static_cast<std::size_t>(p)], 1) << p;
  for (int p : {30, 32}) EXPECT_EQ(f[static_cast<std::size_t>(p)], 99) << p;
}

TEST(CandidateTables, TetragonalTrigonalHexagonalCubic) {
  CandidateLine line;
  AbsenceFlags f = holding({});
  TETRA(f, line);
  EXPECT_EQ(line, line_of("   P 4 (75)   P -4 (81)   P 4/m (83)   P 4 2 2(89)   P 4 m m (99)",
                          "   P -4 2 m (111)      P -4 m 2 (115)     P 4/m m m (123)"));
  // P 4 b m data show the b-glide in 0kl and, by the fourfold axis, the a-glide in h0l.
  f = holding({4, 7});
  TETRA(f, line);
  EXPECT_EQ(line, line_of("   P 4 b m (100)   P -4 b 2 (117)   P 4/m b m (127)"));
  // 00l of a 41 axis: l = 4 and 8 weak would make "l = 3n" hold; it is no tetragonal condition.
  f = holding({3, 20, 26});
  TETRA(f, line);
  EXPECT_EQ(line, line_of("   P 41 (76)   P 43 (78)   P 41 2 2 (91)   P 43 2 2 (95)"));

  f = holding({1, 2, 3, 5, 6});
  TRHEX(f, line);
  EXPECT_EQ(line, line_of("  R 3 c (161)   R -3 c (167)"));
  f = holding({});
  HEXAGONAL(f, line);
  EXPECT_EQ(line, line_of("   P 6 (168)   P -6 (174)   P 6/m (175)   P 6 2 2 (177)   P 6 m m (183)",
                          "   P -6 m 2 (187)   P -6 2 m (189)   P 6/m m m (191)"));
  f = holding({});
  f[1] = 99;
  RHOMBOHEDRAL(f, line);
  EXPECT_EQ(line, line_of("   R 3 (146)   R -3 (148)   R 3 2 (155)   R 3 m (160)   R -3 m (166)"));
  f[1] = 0;
  RHOMBOHEDRAL(f, line);
  EXPECT_EQ(line, line_of("   R 3 c (161)   R -3 c (167)"));
  TRIC(line);
  EXPECT_EQ(line, line_of("  P 1 (1)   P -1 (2)"));
}

TEST(CandidateTables, CubicKeysKeepTheirConditionsApart) {
  CandidateLine line;
  AbsenceFlags f = holding({1, 2, 3, 27});  // 29 broken: no c-glide on all three diagonal planes
  CUBIC(f, line);
  EXPECT_EQ(line, no_hit);
  f = holding({1, 2, 3, 27, 29, 31});
  CUBIC(f, line);
  EXPECT_EQ(line, line_of("   P -4 3 n (218)   P m -3 n (223)"));
  // Positions 1, 6, 7, 8 and 27 add up to what 1, 2, 3, 27 and the c-glide constant 218 made in a key of
  // plain sums; with a bit of its own for the c-glides they stay apart.
  f = holding({1, 6, 7, 8, 27});
  CUBIC(f, line);
  EXPECT_EQ(line, no_hit);
  f = holding({6, 9, 12, 16, 18, 19, 20, 27, 28, 29, 30, 31, 32});
  CUBIC(f, line);
  EXPECT_EQ(line, line_of("   I -4 3 d (220)"));
}

TEST(CandidateLines, Reading) {
  auto entries = READ_SPGLINE("   P 21 (4)   P 21/m (11)");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].symbol, "P 21");
  EXPECT_EQ(entries[0].number, 4);
  EXPECT_EQ(entries[1].symbol, "P 21/m");
  EXPECT_EQ(entries[1].number, 11);
  entries = READ_SPGLINE(line_of("   P 4 (75)   P -4 (81)   P 4/m (83)   P 4 2 2(89)   P 4 m m (99)",
                                 "   P -4 2 m (111)      P -4 m 2 (115)     P 4/m m m (123)"));
  ASSERT_EQ(entries.size(), 8u);
  EXPECT_EQ(entries[3].symbol, "P 4 2 2");
  EXPECT_EQ(entries[7].symbol, "P 4/m m m");
  EXPECT_EQ(entries[7].number, 123);
  entries = READ_SPGLINE("   P a (NS 7 = 2007)   P m 2 m (NS 25)   A 21 2 2 (NS20)");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].number, 1007);
  EXPECT_EQ(entries[1].number, 1025);
  EXPECT_EQ(entries[2].number, 1020);
  EXPECT_TRUE(READ_SPGLINE(no_hit).empty());
}

TEST(CandidateRanking, CentricityClasses) {
  for (int n : {2, 14, 15, 62, 88, 148, 167, 194, 206, 225, 230}) EXPECT_EQ(centricity_class(n), 'c') << n;
  for (int n : {1, 4, 19, 76, 92, 144, 152, 169, 198, 213}) EXPECT_EQ(centricity_class(n), 'x') << n;
  for (int n : {6, 9, 26, 43, 82, 100, 122, 156, 161, 174, 186, 215, 220}) EXPECT_EQ(centricity_class(n), 'a') << n;
  // Every group as gemmi has it; a number marked as no group of the table is neither.
  for (int n = 1; n <= 230; ++n) {
    const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_number(n);
    ASSERT_NE(sg, nullptr);
    EXPECT_EQ(centricity_class(n), sg->is_centrosymmetric() ? 'c' : gemmi::is_sohncke(n) ? 'x' : 'a') << n;
  }
  EXPECT_EQ(centricity_class(1014), 'a');
  EXPECT_EQ(centricity_class(0), 'a');
}

TEST(CandidateRanking, FigureOfMerit) {
  // P 1 and P -1 with R(int) 0.05 from 1000 observations, no E statistics yet (weight 0.1), 1867 and 39150
  // of 193454 CSD structures: exp(sqrt(C A)) exp(sqrt(R) B) R C W 1000 = 5.068 and 4.007.
  EXPECT_NEAR(figure_of_merit(1867, 193454, 0.05f, 1000, 0.1), 5.068, 0.0005);
  EXPECT_NEAR(figure_of_merit(39150, 193454, 0.05f, 1000, 0.1), 4.007, 0.0005);
  // An unknown count weighs as a group never seen (A = 1, C = 1).
  EXPECT_NEAR(figure_of_merit(-1, 193454, 0.05f, 1000, 0.1), std::exp(1.0) * std::exp(std::sqrt(0.05) / 1000) * 5.0,
              1e-4);
  EXPECT_EQ(figure_of_merit(1867, 193454, 0.0f, 0, 0.1), 0.0f);
}

// What the assignment asks of the tables beyond the exact key. Without a lookup the tables answer as
// their rows say (the no-hit text above); the lookups below are those of a real data set.
TEST(CandidateTables, RowsTheDataCannotSettle) {
  const auto bit = [](std::initializer_list<int> positions) {
    AbsencePositions set = 0;
    for (int p : positions) set |= AbsencePositions{1} << (p - 1);
    return set;
  };
  CandidateLine line;

  // I 41/a without h00 and 0k0 reflections: 18 and 19 "hold" with nothing to break them.
  AbsenceFlags f = holding({6, 9, 10, 11, 12, 16, 18, 19, 20, 27});
  TETRA(f, line);
  EXPECT_EQ(line, no_hit);
  f = holding({6, 9, 10, 11, 12, 16, 18, 19, 20, 27});
  TableLookup lookup{bit({1, 18, 24, 2, 19, 25}), true};
  TETRA(f, line, &lookup);
  EXPECT_EQ(line, line_of("   I 41/a (88)"));
  EXPECT_FALSE(lookup.relaxed);

  // P 21/c without 0k0 reflections: P c, P 2/c and P 21/c are all the data allow, in table order.
  f = holding({2, 8});
  lookup = TableLookup{bit({2, 19, 25}), true};
  MONO(f, line, &lookup);
  EXPECT_EQ(READ_SPGLINE(line).size(), 3u);
  EXPECT_EQ(line.substr(0, 80) + line.substr(80, 80),
            line_of("   P c (7)   P 2/c (13)").substr(0, 80) + line_of("   P 21/c (14)").substr(0, 80));

  // F m -3 m without axial rows: 18 to 20 and the threefold-axis positions hold for want of reflections;
  // both F rows that differ only there are candidates.
  f = holding({4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 24, 25, 26});
  lookup = TableLookup{bit({1, 2, 3, 18, 19, 20, 24, 25, 26}), true};
  CUBIC(f, line, &lookup);
  const auto cubic = READ_SPGLINE(line);
  ASSERT_EQ(cubic.size(), 6u);
  EXPECT_EQ(cubic[4].symbol, "F m -3 m");
  EXPECT_EQ(cubic[5].symbol, "F 41 3 2");
  // The threefold-axis positions never take part in the cubic key.
  f = holding({4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 24, 25, 26});
  CUBIC(f, line);
  EXPECT_EQ(READ_SPGLINE(line).back().symbol, "F m -3 m");

  // R -3 c on hexagonal axes whose hh-2hl l-odd reflections (a third of them allowed by the lattice)
  // all came out weak: no row has positions 1 to 6, the nearest asking only for holding ones is R -3 c.
  f = holding({1, 2, 3, 4, 5, 6});
  lookup = TableLookup{0, true};
  TRHEX(f, line, &lookup);
  EXPECT_EQ(line, line_of("  R 3 c (161)   R -3 c (167)"));
  EXPECT_TRUE(lookup.relaxed);
  // A broken condition is never given up: with the c-glide broken only rows without it are near.
  f = holding({1, 2, 3, 4, 6});
  lookup = TableLookup{0, true};
  TRHEX(f, line, &lookup);
  EXPECT_EQ(READ_SPGLINE(line)[0].symbol, "P 3 1 c");
}

TEST(CandidateTables, UnobservedPositionsFollowTheEmptyZones) {
  AbsenceCounts counts;
  counts.zone = {0, 0, 5, 0, 10, 10, 10, 0, 0, 0};
  const AbsencePositions standard = unobserved_positions(counts, 0);
  for (int p : {1, 18, 24, 3, 20, 26}) EXPECT_TRUE(standard & (AbsencePositions{1} << (p - 1))) << p;
  for (int p : {2, 19, 25, 4, 7, 10, 13, 16, 17, 27}) EXPECT_FALSE(standard & (AbsencePositions{1} << (p - 1))) << p;
  counts.zone = {0, 9, 9, 9, 9, 9, 9, 0, 4, 0};  // hexagonal axes: no 000l, no h-h0l
  EXPECT_EQ(unobserved_positions(counts, 2), AbsencePositions{0b10111});
  EXPECT_EQ(unobserved_positions(counts, 3), AbsencePositions{0b10111});
}

class Ranking : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(load_sginfo(orvex_test::data_file("sginfo.dat"), SPACEGROUP_TABLE), SginfoStatus::ok);
  }
  Ranking() {
    ctx_.csd.fill(-1);
    ctx_.icsd.fill(-1);
    const int known[][3] = {{1, 1867, 118}, {2, 39150, 1514}, {4, 11031, 225}, {14, 69616, 2866}};
    for (const auto& k : known) {
      ctx_.csd[static_cast<std::size_t>(k[0] - 1)] = k[1];
      ctx_.icsd[static_cast<std::size_t>(k[0] - 1)] = k[2];
    }
    ctx_.csd_total = 193454;
  }
  CandidateContext ctx_;
  LaueResults laue_;
};

TEST_F(Ranking, TriclinicPrefersTheMoreFrequentGroup) {
  ctx_.system_code = 1;
  laue_.rint[1] = 0.05f;
  laue_.nobs[1] = 1000;
  AbsenceFlags f = holding({});
  const CandidateChoice c = choose_candidates(f, laue_, ctx_);
  EXPECT_EQ(c.symbol, "P -1");
  const auto lines = candidate_listing(c);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "", " Candidate space groups :", std::string(83, '-'),
                       " H-M symbol       No.   Centric  Laue class   M  R(int)  N(obs)   CSD  ICSD   CFOM",
                       std::string(83, '-'),
                       "  P 1               1    chiral  -1           1  0.050    1000   1867   118   5.068",
                       "  P -1              2    yes     -1           2  0.050    1000  39150  1514   4.007"}));
}

TEST_F(Ranking, EqualFiguresGoToTheLaterGroupAndNonStandardSettingsAreMarked) {
  ctx_.system_code = 3;
  laue_.rint[3] = 0.05f;
  laue_.nobs[3] = 1000;
  AbsenceFlags f = holding({});
  const CandidateChoice c = choose_candidates(f, laue_, ctx_);
  EXPECT_EQ(c.symbol, "P 2 m m");
  const auto lines = candidate_listing(c);
  EXPECT_EQ(lines[1], " Candidate space groups (NS = non-standard setting) :");
  EXPECT_EQ(lines[8], "  P m 2 m    NS    25    no      mmm          4  0.050    1000               13.594");
}

TEST_F(Ranking, OnlyAcceptedCandidatesCompete) {
  // Tetragonal row without conditions: 4/m groups merge well, 4/mmm ones do not (dropped). With a large
  // E-statistics misfit the accepted figures exceed 1000, which a dropped candidate keeps.
  ctx_.system_code = 4;
  ctx_.centricity = 'a';
  ctx_.e_acentric = 5000;
  ctx_.e_centric = 1;
  laue_.rint[4] = 0.05f;
  laue_.nobs[4] = 500;
  laue_.rint[5] = 0.4f;
  laue_.nobs[5] = 900;
  AbsenceFlags f = holding({});
  const CandidateChoice c = choose_candidates(f, laue_, ctx_);
  EXPECT_EQ(c.symbol, "P 4/m");
  EXPECT_GT(c.candidates[0].cfom, 1000.0f);
  EXPECT_FALSE(c.candidates[7].accepted);
}

TEST_F(Ranking, AMergedFileIsSaidToBeMerged) {
  // Monoclinic P 21 / P 21/m from a file without a pair of equivalents in 2/m: R(int) 0 tells nothing.
  ctx_.system_code = 2;
  AbsenceFlags f = holding({2});
  const CandidateChoice c = choose_candidates(f, laue_, ctx_);
  EXPECT_TRUE(c.merged_data);
  EXPECT_EQ(c.symbol, "P 21");  // the frequent group, not the last of the line
  const auto lines = candidate_listing(c);
  EXPECT_EQ(lines[lines.size() - 2],
            " No equivalent reflections in the Laue class of any candidate: the file seems to be merged.");
  EXPECT_EQ(lines.back(), " The candidates are ranked without R(int).");

  // Only some classes without equivalents: the groups the data confirm win.
  ctx_.system_code = 4;
  laue_.rint[5] = 0.03f;
  laue_.nobs[5] = 800;
  f = holding({});
  const CandidateChoice t = choose_candidates(f, laue_, ctx_);
  EXPECT_FALSE(t.merged_data);
  EXPECT_EQ(t.symbol, "P 4/m m m");
  EXPECT_EQ(candidate_listing(t).back(),
            " Candidates with N(obs) = 0 have no equivalents in their Laue class and are not ranked.");
}

TEST_F(Ranking, DroppedCandidates) {
  ctx_.system_code = 2;
  laue_.rint[2] = 0.15f;  // equal to the cut-off: kept
  laue_.nobs[2] = 100;
  AbsenceFlags f = holding({2, 8});
  EXPECT_EQ(choose_candidates(f, laue_, ctx_).symbol, "P 21/c");
  laue_.rint[2] = 0.1501f;
  f = holding({2, 8});
  CandidateChoice c = choose_candidates(f, laue_, ctx_);
  EXPECT_EQ(c.symbol, "unknown");
  EXPECT_EQ(candidate_listing(c).back(), " No suitable space groups found - adjust tolerances");
  laue_.rint[2] = 0.05f;
  ctx_.chiral = 1;
  f = holding({2, 8});
  c = choose_candidates(f, laue_, ctx_);
  EXPECT_EQ(c.symbol, "unknown");
  EXPECT_TRUE(c.candidates[0].dropped_chiral);
  f = holding({5, 6});
  ctx_.system_code = 4;  // no tetragonal row for these: the no-hit text under the table head
  c = choose_candidates(f, laue_, ctx_);
  EXPECT_EQ(c.symbol, "unknown");
  EXPECT_EQ(candidate_listing(c).back(), no_hit);
  // Asked for the nearest rows, the same flags find the row without the glides they break, and the
  // listing says the row is not an exact one.
  f = holding({5, 6});
  c = choose_candidates(f, laue_, ctx_, TableLookup{0, true});
  EXPECT_TRUE(c.nearest_rows);
  EXPECT_EQ(c.candidates[0].symbol, "P 42 c m");
  const auto lines = candidate_listing(c);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      " No row of the table has every condition that holds: the nearest rows are listed."),
            lines.end());
}

// Trigonal data on hexagonal axes without conditions (P 3 ... P -3 1 m): the groups of -3m1 merge as well as
// those of -3, which are more common; the data show -3m1, so its groups compete alone. Only where -3m1 merges
// badly (its R1 far above the Friedel pairs') does the lower class win. Of the two acentric groups of -3m1,
// the one whose centric and enhanced reflections fit worse (a zone verdict given here) is ruled out.
TEST_F(Ranking, TheGroupIsChosenWithinTheLaueClassTheDataShow) {
  ctx_.system_code = 5;
  ctx_.axes_code = 2;
  ctx_.centricity = 'a';
  ctx_.e_acentric = 0.1;
  ctx_.e_centric = 2.0;
  for (int code : {1, 8, 9, 10}) laue_.nobs[static_cast<std::size_t>(code)] = 2000;
  laue_.rint[1] = 0.020f, laue_.r1[1] = 0.025f;
  laue_.rint[8] = 0.025f, laue_.r1[8] = 0.030f;
  laue_.rint[9] = 0.027f, laue_.r1[9] = 0.032f;
  laue_.rint[10] = 0.140f, laue_.r1[10] = 0.180f;  // below the cut-off, but no agreement
  AbsenceFlags f = holding({});
  CandidateChoice c = choose_candidates(f, laue_, ctx_);
  EXPECT_EQ(c.data_laue_code, 9);
  EXPECT_TRUE(c.symbol == "P 3 2 1" || c.symbol == "P 3 m 1") << c.symbol;
  for (const Candidate& k : c.candidates) EXPECT_EQ(k.outside_data_class, k.laue_code != 9) << k.symbol;
  auto lines = candidate_listing(c);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      " Laue class of the data: -3m1(hex); not chosen, of another class: P 3, P -3, P 3 1 2, "
                      "P 3 1 m, P -3 1 m"),
            lines.end())
      << lines.back();

  // The special reflections: of P 3 2 1 and P 3 m 1 (in the order of the line) the second fits far worse.
  std::vector<std::string> judged;
  ctx_.zone_fit = [&](int laue_code, std::span<const symkit::Group* const> groups) {
    EXPECT_EQ(laue_code, 9);
    EXPECT_EQ(groups.size(), 2u);
    return ZoneFit{120, {0.0, -42.5}};
  };
  f = holding({});
  c = choose_candidates(f, laue_, ctx_);
  EXPECT_EQ(c.symbol, "P 3 2 1");
  lines = candidate_listing(c);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      " 120 unique reflections that the symmetry makes centric or stronger judged; ruled out: "
                      "P 3 m 1 (ln L -42.5)"),
            lines.end());
  ctx_.zone_fit = [](int, std::span<const symkit::Group* const>) { return ZoneFit{120, {-42.5, 0.0}}; };
  f = holding({});
  EXPECT_EQ(choose_candidates(f, laue_, ctx_).symbol, "P 3 m 1");
  ctx_.zone_fit = {};

  // -3m1 merging no better than a reflection file's noise allows: the data say -3, and P 3 is chosen.
  laue_.rint[9] = 0.140f, laue_.r1[9] = 0.180f;
  f = holding({});
  c = choose_candidates(f, laue_, ctx_);
  EXPECT_EQ(c.data_laue_code, 8);
  EXPECT_EQ(c.symbol, "P 3");
}

}  // namespace
}  // namespace orvex
