// The candidate tables, the lookups by number (checked against gemmi's space-group data) and the figure
// of merit worked by hand.
#include "hkl/analysis.hpp"

#include <gtest/gtest.h>

#include <gemmi/symmetry.hpp>

#include <cmath>
#include <string>
#include <vector>

namespace hkl {
namespace {

AbsenceFlags flags_of(std::initializer_list<int> set) {
  AbsenceFlags f{};
  for (int k : set) f[static_cast<std::size_t>(k)] = 1;
  return f;
}

std::vector<int> numbers(const CandidateList& list) {
  std::vector<int> n;
  for (const Candidate& c : list.candidates) n.push_back(c.number);
  return n;
}

TEST(Candidates, CentricityAndMultiplicityAgreeWithGemmi) {
  for (int n = 1; n <= 230; ++n) {
    const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_number(n);
    ASSERT_NE(sg, nullptr);
    const Centricity c = centricity(n);
    EXPECT_EQ(c == Centricity::centric, sg->is_centrosymmetric()) << n;
    EXPECT_EQ(c == Centricity::chiral, gemmi::is_sohncke(n)) << n;
    // gemmi's first setting of a rhombohedral group is on hexagonal axes, as the listing counts them.
    EXPECT_EQ(general_multiplicity(n), sg->operations().order()) << n;
  }
  EXPECT_EQ(general_multiplicity(0), 0);
  EXPECT_EQ(general_multiplicity(231), 0);
  EXPECT_EQ(centricity_name(centricity(14)), "yes");
  EXPECT_EQ(centricity_name(centricity(7)), "no");
  EXPECT_EQ(centricity_name(centricity(19)), "chiral");
}

// The counts built in from data/sgfreq.dat: the CSD's 2026 statistics for every group, the ICSD counts the
// suite has carried for sixteen.
TEST(Candidates, DatabaseEntriesStatedAndUnknown) {
  EXPECT_EQ(database_entries(14).csd, 482555);
  EXPECT_EQ(database_entries(14).icsd, 2866);
  EXPECT_EQ(database_entries(61).icsd, 451);
  EXPECT_EQ(database_entries(0).csd, 14628);   // below 1 taken as 1
  EXPECT_EQ(database_entries(300).icsd, 269);  // above 230 taken as 230
  EXPECT_EQ(database_entries(187).csd, 76);
  EXPECT_EQ(database_entries(93).icsd, 0);
  EXPECT_EQ(database_entries(11).csd, 6432);
  EXPECT_EQ(database_entries(11).icsd, -1);  // not stated: unknown, not guessed
  long total = 0;
  for (int n = 1; n <= 230; ++n) {
    EXPECT_GE(database_entries(n).csd, 0) << n;
    total += database_entries(n).csd;
  }
  EXPECT_EQ(total, 1427574);
}

struct TableCase {
  const char* what;
  std::initializer_list<int> flags;
  bool chiral;
  Lattice lattice;
  int laue;
  const char* extinction;
  std::vector<int> groups;
};

TEST(Candidates, TablesGiveTheGroupsOfTheirRules) {
  const TableCase cases[] = {
      {"21/c", {11, 24}, false, Lattice::P, 2, "P121/c1", {14}},
      {"21/c chiral", {11, 24}, true, Lattice::P, 2, "P121/c1", {14}},
      {"c glide", {24}, false, Lattice::P, 2, "P1c1", {7, 13}},
      {"c glide chiral", {24}, true, Lattice::P, 2, "P1c1", {7}},
      {"I without 0k0", {4}, false, Lattice::I, 2, "", {}},
      {"a unique 21", {7}, false, Lattice::P, 3, "P2111", {4, 11}},
      {"c unique n", {21}, false, Lattice::P, 4, "P11n", {7, 13}},
      {"triclinic", {}, false, Lattice::P, 1, "P -", {1, 2}},
      {"n first", {27, 28, 29, 11, 15}, false, Lattice::P, 5, "Pn--", {31, 31, 59}},
      {"n lacks 00l", {29, 11}, false, Lattice::P, 5, "", {}},
      {"P212121", {7, 11, 15}, false, Lattice::P, 5, "P212121", {19}},
      {"Pbca", {7, 11, 15, 27, 24, 19}, false, Lattice::P, 5, "Pbca", {61}},
      {"Pna21", {7, 11, 15, 29, 19}, false, Lattice::P, 5, "Pn-a", {33, 62}},
      {"P-n-", {7, 11, 15, 25}, false, Lattice::P, 5, "P-n-", {31, 31, 59}},
      {"A---", {3, 11, 15, 20, 24, 29}, false, Lattice::A, 5, "A---", {21, 38, 38, 35, 65}},
      {"A--- chiral", {3, 11, 15, 20, 24, 29}, true, Lattice::A, 5, "A---", {21, 38, 38, 35}},
      {"F without 0 0 l 4n",
       {1, 2, 3, 7, 9, 11, 13, 15, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30},
       false,
       Lattice::F,
       5,
       "F---",
       {22, 42, 42, 42, 69}},
      {"Fddd", {1, 2, 3, 9, 13, 17, 19, 20, 22, 23, 24, 26, 27, 28, 30}, false, Lattice::F, 5, "Fddd", {70}},
      {"P42/n", {11, 15, 21}, false, Lattice::P, 6, "P42/n--", {86}},
      {"P41", {17}, true, Lattice::P, 7, "P41--", {78, 76, 95, 91}},
      {"R obverse on any class", {5, 16, 34, 37}, false, Lattice::R_obverse, 2, "R(obv)-", {146, 155, 160, 148, 166}},
      {"R-c rhombohedral axes", {32, 40}, false, Lattice::P, 9, "R-c", {161, 167}},
      {"P63/mmc", {15, 32}, false, Lattice::P, 14, "P--c", {186, 190, 194}},
      {"m-3m screw", {7, 11, 15}, false, Lattice::P, 16, "P42--", {208}},
      {"m-3 screw", {7, 11, 15}, false, Lattice::P, 15, "P21--", {198}},
      {"Ia-3d", {4, 9, 13, 17, 19, 20, 23, 24, 27, 28, 32, 33}, false, Lattice::I, 16, "Ia-d", {230}},
  };
  for (const TableCase& c : cases) {
    const CandidateList list = candidate_groups(flags_of(c.flags), c.chiral, c.lattice, c.laue);
    EXPECT_EQ(numbers(list), c.groups) << c.what;
    if (!c.groups.empty()) {
      EXPECT_EQ(list.extinction, c.extinction) << c.what;
    }
  }
}

TEST(Candidates, SettingsSubIndicesAndLaueClasses) {
  const CandidateList pn = candidate_groups(flags_of({7, 11, 15, 25}), false, Lattice::P, 5);
  ASSERT_EQ(pn.candidates.size(), 3u);
  EXPECT_EQ(pn.candidates[0].symbol, "P m n 21");
  EXPECT_FALSE(pn.candidates[0].non_standard);
  EXPECT_TRUE(pn.candidates[1].non_standard);
  EXPECT_TRUE(pn.candidates[2].non_standard);

  // Tetragonal sub-index 2 is 4/mmm; on hexagonal axes 3 is -31m.
  const CandidateList p4 = candidate_groups(flags_of({}), false, Lattice::P, 7);
  EXPECT_EQ(p4.candidates[0].laue, 6);
  EXPECT_EQ(p4.candidates[2].laue, 7);
  const CandidateList p3 = candidate_groups(flags_of({}), false, Lattice::P, 11);
  EXPECT_EQ(p3.candidates[3].symbol, "P 3 1 2");
  EXPECT_EQ(p3.candidates[3].laue, 12);
  // Monoclinic candidates belong to the unique axis of the data.
  const CandidateList a_unique = candidate_groups(flags_of({7, 28}), false, Lattice::P, 3);
  EXPECT_EQ(a_unique.candidates[0].laue, 3);
  EXPECT_TRUE(a_unique.candidates[0].non_standard);
}

LaueAgreement agreement_with(std::initializer_list<std::pair<int, float>> rints) {
  LaueAgreement a;
  for (auto [c, r] : rints) {
    a.merge[static_cast<std::size_t>(c)].rint = r;
    a.merge[static_cast<std::size_t>(c)].nobs = 1000;
    a.merge[static_cast<std::size_t>(c)].nind = 400;
  }
  return a;
}

TEST(Candidates, FigureOfMeritWorkedByHand) {
  // P 1 and P -1 with R(int) 0.04: t = 1 - 0.2; the database shares of the stated counts.
  const CandidateList tric = candidate_groups(flags_of({}), false, Lattice::P, 1);
  const auto ranked = rank_candidates(tric, 1, agreement_with({{1, 0.04f}}));
  ASSERT_EQ(ranked.size(), 2u);
  EXPECT_EQ(ranked[0].number, 2);
  EXPECT_NEAR(ranked[0].cfom, 0.8 + 0.25 * 360320.0 / 374948.0 + 0.25 * 1514.0 / 1632.0, 1e-6);
  EXPECT_NEAR(ranked[1].cfom, 0.8 + 0.25 * 14628.0 / 374948.0 + 0.25 * 118.0 / 1632.0, 1e-6);

  // 4/mmm data: a 4/m candidate weighs half. P 42 (77, CSD 155) and P 42/m (84, 138) are 4/m, P 42 2 2
  // (93, 10) 4/mmm. The ICSD counts of 77 and 84 are not known: the ICSD term is 0 for all three.
  const CandidateList p42 = candidate_groups(flags_of({15}), false, Lattice::P, 7);
  const auto t = [](double r) { return 1 - std::sqrt(r); };
  const auto r42 = rank_candidates(p42, 7, agreement_with({{6, 0.09f}, {7, 0.04f}}));
  ASSERT_EQ(r42.size(), 3u);
  EXPECT_EQ(r42[0].number, 93);
  EXPECT_NEAR(r42[0].cfom, t(0.04) + 0.25 * 10 / 303.0, 1e-6);
  EXPECT_EQ(r42[1].number, 77);
  EXPECT_NEAR(r42[1].cfom, 0.5 * t(0.09) + 0.25 * 155 / 303.0, 1e-6);

  // A class that failed to merge at all (R(int) above 1) gives t = 0.
  const auto worst = rank_candidates(tric, 1, agreement_with({{1, 1.7f}}));
  EXPECT_NEAR(worst[0].cfom, 0.25 * 360320.0 / 374948.0 + 0.25 * 1514.0 / 1632.0, 1e-6);
}

// The intensity distribution moves the figure by 0.5 (P - 0.5): P c and P 2/c of h0l: l odd absent.
TEST(Candidates, TheSecondMomentTellsAGroupFromItsCentrosymmetricPartner) {
  const CandidateList pc = candidate_groups(flags_of({24}), false, Lattice::P, 2);
  ASSERT_EQ(pc.candidates.size(), 2u);
  const LaueAgreement a = agreement_with({{2, 0.04f}});
  orvex::CentricityEvidence acentric;
  acentric.reflections = 2000;
  acentric.log_odds = -4.6;
  acentric.p_centric = 0.01;
  const auto ranked = rank_candidates(pc, 2, a, acentric);
  EXPECT_EQ(ranked[0].symbol, "P c");
  const double shares = 0.25 * 6656.0 / 15968.0;
  EXPECT_NEAR(ranked[0].cfom, 0.8 + shares + 0.5 * (0.99 - 0.5), 1e-6);
  // Without it the more frequent P 2/c wins.
  EXPECT_EQ(rank_candidates(pc, 2, a)[0].symbol, "P 2/c");
  const auto lines = candidate_lines(pc, ranked, a, acentric);
  EXPECT_EQ(lines[lines.size() - 2],
            " Intensity distribution of   2000 unique general reflections: P(centrosymmetric) = 0.01");
  EXPECT_EQ(lines.back(), " CFOM includes 0.5 (P(centricity right) - 0.5)");
}

TEST(Candidates, ListingOfTheRankedGroups) {
  const CandidateList tric = candidate_groups(flags_of({}), false, Lattice::P, 1);
  LaueAgreement a = agreement_with({{1, 0.04f}});
  a.merge[1].nobs = 4321;
  const auto lines = candidate_lines(tric, rank_candidates(tric, 1, a), a);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[2], " Extinction symbol : P -         ");
  EXPECT_EQ(lines[5], std::string(83, '-'));
  EXPECT_EQ(lines[6], " H-M symbol        #    Centric  Laue class   M  R(int)  N(obs)   CSD  ICSD   CFOM");
  EXPECT_EQ(lines[8], "  P -1              2    yes     -1           2  0.040    4321 360320  1514   1.272");
  EXPECT_EQ(lines[9], "  P 1               1    chiral  -1           1  0.040    4321  14628   118   0.828");

  // An unknown count stays blank and the listing says that its term is 0; a class without equivalents
  // shows R(int) 0.
  const CandidateList p21 = candidate_groups(flags_of({11}), false, Lattice::P, 2);
  LaueAgreement none;
  none.merge[2].rint = 0.3f;
  const auto sparse = candidate_lines(p21, rank_candidates(p21, 2, none), none);
  EXPECT_EQ(sparse[8], "  P 21              4    chiral  2/m          2  0.000       0  74867   225   0.682");
  EXPECT_EQ(sparse[9], "  P 21/m           11    yes     2/m          4  0.000       0   6432         0.472");
  EXPECT_EQ(sparse[10], " ICSD count not known for every candidate: the ICSD term of CFOM is 0 for all of them");

  EXPECT_EQ(candidate_lines({}, {}, a), (std::vector<std::string>{"", " No candidate space groups - check absences"}));
}

}  // namespace
}  // namespace hkl
