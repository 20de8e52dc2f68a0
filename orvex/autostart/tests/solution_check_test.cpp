// How the automatic run reads a solution: the independent sites a result names against those its cell
// contents ask for (a site on a special position is one site), whether the heavy atoms of a Patterson run
// lie on the atoms of another result at an origin and hand that the space group allows, and whether two
// results place the same structure. The numbers are worked out by hand from the positions of the group.
#include "orvex/autostart/solution_check.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "orvex/model/element_table.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

class SolutionCheck : public ::testing::Test {
 protected:
  // The reader needs the element table for the SFAC cards.
  static void SetUpTestSuite() { READPROPERTIESFILE(orvex_test::data_dir().string()); }

  SolutionResult result(const std::string& name, const std::string& cards, const std::string& atoms,
                        const std::string& listing = "") {
    const fs::path res = folder_.path() / (name + ".res"), lst = folder_.path() / (name + ".lst");
    std::ofstream(res) << "TITL " << name << '\n' << cards << atoms << "HKLF 4\nEND\n";
    std::ofstream(lst) << listing;
    return read_solution(res.string(), lst.string());
  }

  orvex_test::TempFolder folder_{"solution-check"};
};

// P 21/c: the inversion centres at the origin and at the half translations are its other origins.
const std::string p21c =
    "CELL 0.71073 10.0 11.0 12.0 90 100 90\nZERR 4 0.001 0.001 0.001 0 0.01 0\nLATT 1\nSYMM -X, 1/2+Y, 1/2-Z\n"
    "SFAC C O FE H\nUNIT 16 8 4 16\n";
// P 21: polar along b, and its own enantiomorph.
const std::string p21 =
    "CELL 0.71073 7.0 8.0 9.0 90 95 90\nZERR 2 0.001 0.001 0.001 0 0.01 0\nLATT -1\nSYMM -X, 1/2+Y, -Z\n"
    "SFAC C FE\nUNIT 8 2\n";
// R -3 c (hexagonal axes), six formula units FeCO3: Fe on -3 (6 in the cell), C on 32 (6), O on 2 (18).
const std::string r3c =
    "CELL 0.71073 4.6916 4.6916 15.3796 90 90 120\nZERR 6 0.001 0.001 0.001 0 0 0\nLATT 3\n"
    "SYMM -Y, X-Y, Z\nSYMM -X+Y, -X, Z\nSYMM Y, X, 1/2-Z\nSYMM X-Y, -Y, 1/2-Z\nSYMM -X, -X+Y, 1/2-Z\n"
    "SFAC FE C O\nUNIT 6 6 18\n";

TEST_F(SolutionCheck, AtomsOnSpecialPositionsAreOneSiteEachAndPeaksAndHydrogenAreNoAtoms) {
  const SolutionResult siderite = result("fe", r3c,
                                         "FE1 1 0.0 0.0 0.0 10.16667 0.01\n"
                                         "C1 2 0.0 0.0 0.25 10.16667 0.01\n"
                                         "O1 3 0.2726 0.0 0.25 10.5 0.01\n"
                                         "Q1 1 0.3 0.3 0.1 11 0.05 12.0\n");
  ASSERT_TRUE(siderite.read);
  EXPECT_EQ(siderite.sites, 4);
  ASSERT_EQ(siderite.atoms.size(), 3u);
  // 36 general positions: Fe (6 in the cell) on -3, C (6) on 32 and O (18) on a two-fold axis fill the
  // cell's atoms with one site each.
  EXPECT_EQ(siderite.formula_sites, 3);
  EXPECT_FALSE(siderite.sites_estimated);
  EXPECT_EQ(siderite.atoms_found, 3);

  // Two Fe sites of a Patterson run for the formula's one Fe: the peak heights chose the element of each,
  // and both are sites of the result; the element counts tell the difference.
  const SolutionResult patterson = result("patt", p21c,
                                          "FE1 3 0.1 0.2 0.3 11 0.04\nFE2 3 0.35 0.45 0.15 11 0.04\n"
                                          "O3 2 0.2 0.1 0.4 11 0.04\nH1 4 0.0 0.1 0.2 11 0.04\n");
  EXPECT_EQ(patterson.formula_sites, 7);  // C4 O2 Fe in the asymmetric unit
  EXPECT_EQ(patterson.atoms_found, 3);
  ASSERT_EQ(patterson.elements.size(), 3u);
  EXPECT_EQ(patterson.elements[2].element, "FE");
  EXPECT_EQ(patterson.elements[2].expected, 1);
  EXPECT_EQ(patterson.elements[2].named, 2);
}

TEST_F(SolutionCheck, TheLastReOfTheListingIsTheFigureOfTheEMapKept) {
  const SolutionResult r = result("re", p21, "C1 1 0.1 0.2 0.3 11 0.05\n",
                                  " RE = 0.412 for  12 surviving atoms and  900 E-values\n"
                                  " Phase set expanded: code   1234.  with RE = 0.300\n"
                                  " RE = 0.195 for  23 surviving atoms and 4414 E-values    Highest memory used\n");
  EXPECT_DOUBLE_EQ(r.re, 0.195);
  EXPECT_DOUBLE_EQ(result("none", p21, "C1 1 0.1 0.2 0.3 11 0.05\n").re, -1.0);
}

struct Shifted {
  const char* name;
  const std::string* cards;
  const char* trial_atoms;  // the reference atoms moved to another origin or hand, and an atom more
  int reproduced;
};

// The reference: two Fe atoms (and, in P 21, both Fe atoms are its heavy atoms).
const Shifted shifted[] = {
    {"P 21/c, the origin at 1/2 0 1/2", &p21c,
     "FE1 3 0.6 0.2 0.8 11 0.04\nFE2 3 0.85 0.45 0.65 11 0.04\nC1 1 0.3 0.3 0.3 11 0.04\n", 2},
    {"P 21/c, an equivalent by the screw axis at the origin 0 1/2 0", &p21c,
     "FE1 3 -0.1 0.2 0.2 11 0.04\nFE2 3 0.35 0.95 0.15 11 0.04\nC1 1 0.3 0.3 0.3 11 0.04\n", 2},
    {"P 21/c, inverted through the origin", &p21c, "FE1 3 -0.1 -0.2 -0.3 11 0.04\nFE2 3 -0.35 -0.45 -0.15 11 0.04\n",
     2},
    {"P 21/c, a quarter along a is no origin of the group", &p21c,
     "FE1 3 0.35 0.2 0.3 11 0.04\nFE2 3 0.6 0.45 0.15 11 0.04\n", 0},
    {"P 21, any shift along the polar axis", &p21, "FE1 2 0.1 0.57 0.3 11 0.04\nFE2 2 0.35 0.82 0.15 11 0.04\n", 2},
    {"P 21, the other hand", &p21, "FE1 2 -0.1 0.0 -0.3 11 0.04\nFE2 2 -0.35 -0.25 -0.15 11 0.04\n", 2},
    {"P 21, one of the two atoms moved by 1 A", &p21, "FE1 2 0.1 0.57 0.3 11 0.04\nFE2 2 0.49 0.82 0.15 11 0.04\n", 1},
};

TEST_F(SolutionCheck, HeavyAtomsAreFoundAtEveryOriginAndHandTheGroupAllowsAndNowhereElse) {
  for (const Shifted& s : shifted) {
    SCOPED_TRACE(s.name);
    const SolutionResult reference =
        result("reference", *s.cards,
               "FE1 " + std::string(s.cards == &p21 ? "2" : "3") + " 0.1 0.2 0.3 11 0.04\nFE2 " +
                   (s.cards == &p21 ? "2" : "3") + " 0.35 0.45 0.15 11 0.04\n");
    const SolutionResult trial = result("trial", *s.cards, s.trial_atoms);
    const std::vector<SolutionAtom> heavy = heaviest_atoms(reference);
    ASSERT_EQ(heavy.size(), 2u);
    EXPECT_EQ(reproduced_atoms(heavy, trial, 0.5), s.reproduced);
    EXPECT_EQ(confirms_heavy_atoms(reference, trial), s.reproduced == 2);
  }
}

// One heavy atom alone finds some atom near it too easily (here along the polar axis of P 21): only an atom
// of its own element confirms it.
TEST_F(SolutionCheck, ASingleHeavyAtomIsConfirmedOnlyByAnAtomOfItsElement) {
  const SolutionResult reference = result("one", p21, "FE1 2 0.1 0.2 0.3 11 0.04\n");
  EXPECT_FALSE(confirms_heavy_atoms(reference, result("light", p21, "C1 1 0.1 0.65 0.3 11 0.04\n")));
  EXPECT_TRUE(confirms_heavy_atoms(reference, result("heavy", p21, "FE1 2 0.1 0.65 0.3 11 0.04\n")));
}

// Two direct-methods results of one structure in P 21/c: five atoms, and the other result's atoms worked
// out by hand (the origins of the group are the half translations, and it holds its own enantiomorph).
const char* const five_atoms =
    "C1 1 0.12 0.34 0.05 11 0.04\nC2 1 0.27 0.41 0.11 11 0.04\nC3 1 0.33 0.18 0.29 11 0.04\n"
    "O1 2 0.05 0.62 0.21 11 0.04\nO2 2 0.44 0.07 0.38 11 0.04\n";

struct OtherRun {
  const char* name;
  const char* atoms;
  bool same;
};

const OtherRun other_runs[] = {
    // x' = 1/2 - x, -y, 1/2 - z; C1 then taken to its equivalent by the screw axis, -x, 1/2 + y, 1/2 - z.
    {"inverted through 1/4 0 1/4, one atom as a symmetry equivalent",
     "C1 1 -0.38 0.16 0.05 11 0.04\nC2 1 0.23 -0.41 0.39 11 0.04\nC3 1 0.17 -0.18 0.21 11 0.04\n"
     "O1 2 0.45 -0.62 0.29 11 0.04\nO2 2 0.06 -0.07 0.12 11 0.04\n",
     true},
    // Peaks of another E-map may lie a few tenths of an angstrom away: 0.02 of a 10 A edge is 0.2 A.
    {"four of the atoms 0.2 A away",
     "C1 1 0.12 0.34 0.05 11 0.04\nC2 1 0.27 0.43 0.11 11 0.04\nC3 1 0.33 0.18 0.31 11 0.04\n"
     "O1 2 0.07 0.62 0.21 11 0.04\nO2 2 0.44 0.09 0.38 11 0.04\n",
     true},
    {"two of the five atoms 1 A away (O1 along a, O2 along b)",
     "C1 1 0.12 0.34 0.05 11 0.04\nC2 1 0.27 0.41 0.11 11 0.04\nC3 1 0.33 0.18 0.29 11 0.04\n"
     "O1 2 0.15 0.62 0.21 11 0.04\nO2 2 0.44 0.16 0.38 11 0.04\n",
     false},
    {"moved a quarter along a, which is no origin of the group",
     "C1 1 0.37 0.34 0.05 11 0.04\nC2 1 0.52 0.41 0.11 11 0.04\nC3 1 0.58 0.18 0.29 11 0.04\n"
     "O1 2 0.30 0.62 0.21 11 0.04\nO2 2 0.69 0.07 0.38 11 0.04\n",
     false},
    // The five atoms are all there, but they are half of the other result.
    {"the five atoms and five more elsewhere",
     "C1 1 0.12 0.34 0.05 11 0.04\nC2 1 0.27 0.41 0.11 11 0.04\nC3 1 0.33 0.18 0.29 11 0.04\n"
     "O1 2 0.05 0.62 0.21 11 0.04\nO2 2 0.44 0.07 0.38 11 0.04\nC4 1 0.70 0.30 0.80 11 0.04\n"
     "C5 1 0.90 0.10 0.60 11 0.04\nC6 1 0.60 0.85 0.90 11 0.04\nC7 1 0.80 0.55 0.70 11 0.04\n"
     "C8 1 0.95 0.90 0.95 11 0.04\n",
     false},
};

TEST_F(SolutionCheck, TwoResultsPlaceTheSameStructureWhenEachOnesAtomsLieOnTheOthersAtAnAllowedOrigin) {
  const SolutionResult reference = result("reference", p21c, five_atoms);
  ASSERT_EQ(reference.atoms.size(), 5u);
  for (const OtherRun& o : other_runs) {
    SCOPED_TRACE(o.name);
    const SolutionResult other = result("other", p21c, o.atoms);
    EXPECT_EQ(same_structure(reference, other), o.same);
    EXPECT_EQ(same_structure(other, reference), o.same);
  }
  // Two atoms alone fit each other at too many origins to tell a structure.
  const char* const two = "C1 1 0.12 0.34 0.05 11 0.04\nC2 1 0.27 0.41 0.11 11 0.04\n";
  EXPECT_FALSE(same_structure(result("two", p21c, two), result("two again", p21c, two)));
}

// P 31c: besides its other hand, the two-fold axis along c (x' = -x, -y, z) and any shift along c give
// the same structure, as two direct-methods runs of a chloronitrobenzene in it place it.
TEST_F(SolutionCheck, InP31cTheTwoFoldAxisAlongCAndAShiftAlongCGiveTheSameStructure) {
  const std::string p31c =
      "CELL 0.71073 11.0 11.0 11.0 90 90 120\nZERR 6 0.001 0.001 0.001 0 0 0\nLATT -1\nSYMM -Y, X-Y, Z\n"
      "SYMM -X+Y, -X, Z\nSYMM Y, X, 1/2+Z\nSYMM X-Y, -Y, 1/2+Z\nSYMM -X, -X+Y, 1/2+Z\nSFAC C CL N O\n"
      "UNIT 12 6 6 6\n";
  const SolutionResult reference = result("reference", p31c,
                                          "C1 1 0.12 0.34 0.05 11 0.04\nC2 1 0.27 0.41 0.11 11 0.04\n"
                                          "CL1 2 0.33 0.18 0.29 11 0.04\nO1 4 0.05 0.62 0.21 11 0.04\n"
                                          "N1 3 0.44 0.07 0.38 11 0.04\n");
  // Turned about c and moved 0.17 along it.
  const SolutionResult turned = result("turned", p31c,
                                       "C1 1 -0.12 -0.34 0.22 11 0.04\nC2 1 -0.27 -0.41 0.28 11 0.04\n"
                                       "CL1 2 -0.33 -0.18 0.46 11 0.04\nO1 4 -0.05 -0.62 0.38 11 0.04\n"
                                       "N1 3 -0.44 -0.07 0.55 11 0.04\n");
  EXPECT_TRUE(same_structure(reference, turned));
  EXPECT_TRUE(same_structure(turned, reference));
  // A quarter along a is no origin of the group.
  const SolutionResult moved = result("moved", p31c,
                                      "C1 1 0.37 0.34 0.05 11 0.04\nC2 1 0.52 0.41 0.11 11 0.04\n"
                                      "CL1 2 0.58 0.18 0.29 11 0.04\nO1 4 0.30 0.62 0.21 11 0.04\n"
                                      "N1 3 0.69 0.07 0.38 11 0.04\n");
  EXPECT_FALSE(same_structure(reference, moved));
}

// P1 in a cube of 10 A: the distances are the differences of the coordinates times 10. A carbon peak 1.15 A
// from P and one 1.20 A from Cl are closer than any bond (0.72 of the sums of the covalent radii, P 1.07, Cl
// 1.02 and C 0.76 A: 1.318 and 1.282 A): ripples. A carbon 1.80 A from P is bonded (up to 1.83 + 0.45 A), so
// is the C-N pair at 1.14 A, a triple bond (0.72 x 1.47 = 1.058 A); an oxygen more than 4 A from everything
// is an atom that nothing bonds.
TEST_F(SolutionCheck, PeaksCloserToAnAtomThanAnyBondAreRipplesNotAtoms) {
  const std::string p1 =
      "CELL 0.71073 10 10 10 90 90 90\nZERR 1 0.001 0.001 0.001 0 0 0\nLATT -1\nSFAC C N O P CL\nUNIT 4 1 1 1 1\n";
  const SolutionResult r = result("ripples", p1,
                                  "CL1 5 0.5 0.5 0.5 11 0.04\nP1 4 0.0 0.0 0.0 11 0.04\nC1 1 0.0 0.18 0.0 11 0.04\n"
                                  "C2 1 0.115 0.0 0.0 11 0.04\nC3 1 0.5 0.5 0.62 11 0.04\nN1 2 0.3 0.3 0.3 11 0.04\n"
                                  "C4 1 0.3 0.3 0.414 11 0.04\nO1 3 0.8 0.2 0.7 11 0.04\n");
  ASSERT_TRUE(r.read);
  ASSERT_EQ(r.ripples.size(), 2u);
  EXPECT_EQ(r.ripples[0].label, "C2");
  EXPECT_EQ(r.ripples[0].near, "P1");
  EXPECT_NEAR(r.ripples[0].distance, 1.15, 1e-6);
  EXPECT_EQ(r.ripples[1].label, "C3");
  EXPECT_EQ(r.ripples[1].near, "Cl1");
  EXPECT_NEAR(r.ripples[1].distance, 1.20, 1e-6);
  std::vector<std::string> labels;
  for (const SolutionAtom& a : r.atoms) labels.push_back(a.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Cl1", "P1", "C1", "N1", "C4", "O1"}));
  EXPECT_EQ(r.atoms_found, 6);
  // CL1 stands alone too (nearest: C4 at 2.96 A and N1 at 3.46 A, beyond 1.78 + 0.45 and 1.73 + 0.45 A).
  EXPECT_EQ(bonded_atoms(r), (std::vector<bool>{false, true, true, true, true, false}));

  // In the result file the ripples become the map's peaks they are, after the solver's own Q1; read again,
  // the file names the same six atoms and no ripple.
  const fs::path res = folder_.path() / "ripples.res";
  std::string text = orvex_test::read_file(res);
  text.insert(text.find("HKLF"), "Q1 1 0.9 0.9 0.9 11 0.04 2.5\n");
  std::ofstream(res) << text;
  SolutionResult again = read_solution(res.string(), (folder_.path() / "ripples.lst").string());
  EXPECT_EQ(keep_ripples_as_peaks(again), "");
  const std::string peaks = orvex_test::read_file(res);
  EXPECT_NE(peaks.find("\nQ2 1 0.115 0.0 0.0 11 0.04\n"), std::string::npos) << peaks;
  EXPECT_NE(peaks.find("\nQ3 1 0.5 0.5 0.62 11 0.04\n"), std::string::npos) << peaks;
  again = read_solution(res.string(), (folder_.path() / "ripples.lst").string());
  EXPECT_TRUE(again.ripples.empty());
  EXPECT_EQ(again.atoms_found, 6);
}

}  // namespace
}  // namespace orvex
