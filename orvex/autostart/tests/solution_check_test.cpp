// How the automatic run reads a solution: the independent sites a result names against those its cell
// contents ask for (a site on a special position is one site), whether the heavy atoms of a Patterson run
// lie on the atoms of another result at an origin and hand that the space group allows, and whether two
// results place the same structure. The numbers are worked out by hand from the positions of the group.
#include "orvex/autostart/solution_check.hpp"
#include "orvex/autostart/autostart.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "orvex/model/element_table.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "xtalmath/text.hpp"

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

// The vectors between heavy atoms against the peaks a Patterson run lists (its table of X, Y, Z, weight,
// height, height over the rms and length), each vector worked out by hand from the group's positions and
// listed as one of its equivalents under the Patterson's symmetry (the group's rotations, the inversion and
// the centring). Fe at 0.1 0.2 0.3 in P 21/c: the screw axis gives -0.2 1/2 -0.1, the inversion -0.2 -0.4
// -0.6, the glide 0 0.1 1/2. In C 2/c: the two-fold axis -0.2 0 -0.1, the inversion as in P 21/c, the glide
// 0 -0.4 1/2; the centring translation is a second origin, and its sums with these are the same peaks.
struct VectorCase {
  const char* name;
  const std::string* cards;
  const char* peaks;  // rows after the origin
  const char* atoms;
  int on_peaks, vectors;
};

const std::string c2c =
    "CELL 0.71073 14.0 8.0 12.0 90 110 90\nZERR 8 0.001 0.001 0.001 0 0.01 0\nLATT 7\n"
    "SYMM -X, Y, 1/2-Z\nSFAC C O FE H\nUNIT 32 16 8 32\n";
const char* const p21c_vectors =
    " 2     0.2000  0.5000  0.1000     2.    300.   20.00    5.90\n"
    " 3     0.2000  0.6000  0.6000     1.    290.   19.30    7.05\n"
    " 4     0.0000  0.9000  0.5000     2.    280.   18.60    6.10\n";
const char* const c2c_vectors =
    " 2     0.5000  0.5000  0.0000     2.    999.   66.60    8.06\n"
    " 3     0.3000  0.5000  0.9000     2.    300.   20.00    6.21\n"
    " 4     0.8000  0.6000  0.4000     1.    290.   19.30    7.09\n"
    " 5     0.0000  0.4000  0.5000     2.    280.   18.60    6.80\n";

const VectorCase vector_cases[] = {
    {"P 21/c, the heavy atom where the vectors show it", &p21c, p21c_vectors, "FE1 3 0.1 0.2 0.3 11 0.04\n", 3, 3},
    {"P 21/c, at another origin of the group", &p21c, p21c_vectors, "FE1 3 0.6 0.2 0.8 11 0.04\n", 3, 3},
    {"P 21/c, a quarter along a: only the glide's vector stays", &p21c, p21c_vectors, "FE1 3 0.35 0.2 0.3 11 0.04\n", 1,
     3},
    {"C 2/c, the heavy atom where the vectors show it", &c2c, c2c_vectors, "FE1 3 0.1 0.2 0.3 11 0.04\n", 3, 3},
    {"C 2/c, 1.2 A off along c: only the glide's vector stays", &c2c, c2c_vectors, "FE1 3 0.1 0.2 0.4 11 0.04\n", 1, 3},
};

TEST_F(SolutionCheck, TheVectorsOfHeavyAtomsPlacedRightEndOnThePattersonsPeaks) {
  for (const VectorCase& c : vector_cases) {
    SCOPED_TRACE(c.name);
    const std::string listing = std::string(" Super-sharp Patterson for   abc\n\n") +
                                "          X       Y       Z    Weight  Peak   Sigma  Length\n" +
                                " 1     0.0000  0.0000  0.0000     4.    999.   66.60    0.00\n" + c.peaks +
                                "\n\n Vectors selected for Patterson superposition:\n";
    const SolutionResult patterson = result("patt", *c.cards, "FE1 3 0.1 0.2 0.3 11 0.04\n", listing);
    ASSERT_EQ(patterson.patterson.size(), std::string(c.peaks).find(" 5 ") == std::string::npos ? 4u : 5u);
    EXPECT_DOUBLE_EQ(patterson.patterson[1].height, 300 + (c.cards == &c2c ? 699 : 0));
    const SolutionResult trial = result("trial", *c.cards, c.atoms);
    const VectorFit fit = patterson_vector_fit(atoms_of(trial, "FE"), trial, patterson.patterson);
    EXPECT_EQ(fit.on_peaks, c.on_peaks);
    EXPECT_EQ(fit.vectors, c.vectors);
  }
  // Without a Patterson nothing can be said.
  const SolutionResult none = result("none", p21c, "FE1 3 0.1 0.2 0.3 11 0.04\n", " RE = 0.2\n");
  EXPECT_TRUE(none.patterson.empty());
  EXPECT_EQ(patterson_vector_fit(none.atoms, none, none.patterson).vectors, 0);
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
// is a peak that nothing bonds, on no hydrogen bond.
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
  // The lines name each peak as the result file will (the next Q numbers), and as the solver's listing does.
  EXPECT_EQ(ripples_line(r),
            " --->>> Not counted as atoms: 2 peaks named by an element stand closer to an atom than any bond allows "
            "(ripples of its density) and are kept as Q peaks in the result file: Q1 (C2 of the listing) 1.15 A from "
            "P1, Q2 (C3 of the listing) 1.20 A from Cl1");
  std::vector<std::string> labels;
  for (const SolutionAtom& a : r.atoms) labels.push_back(a.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Cl1", "P1", "C1", "N1", "C4", "O1"}));
  // CL1 stands alone too (nearest: C4 at 2.96 A and N1 at 3.46 A, beyond 1.78 + 0.45 and 1.73 + 0.45 A), but
  // two bonds from C4, as Cl and C bonded to one carbon atom stand (2.42 to 3.01 A; N1 at 3.46 A as Cl and N
  // bonded to one phosphorus atom do, but C4 is the nearer); O1 is a peak.
  EXPECT_EQ(bonded_atoms(r), (std::vector<bool>{false, true, true, true, true, false}));
  ASSERT_EQ(r.doubtful.size(), 2u);
  EXPECT_TRUE(r.doubtful[0].atom);
  EXPECT_EQ(r.doubtful[0].why, "two bonds from C4 (2.96 A), the atom between them not shown");
  EXPECT_FALSE(r.doubtful[1].atom);
  EXPECT_EQ(r.doubtful[1].label, "O1");
  EXPECT_EQ(r.atoms_found, 5);
  EXPECT_EQ(
      doubtful_peaks_line(r),
      " --->>> Not counted as atoms: 1 peak stands at no bonding distance from any atom and is kept as a Q peak "
      "in the result file: Q3 (O1 of the listing), no bond or contact of an ion, and no hydrogen bond, the formula "
      "having no donor for one");

  // In the result file the ripples and the peak O1 become the map's peaks they are, after the solver's own
  // Q1; read again, the file names the same five atoms and no ripple.
  const fs::path res = folder_.path() / "ripples.res";
  std::string text = orvex_test::read_file(res);
  text.insert(text.find("HKLF"), "Q1 1 0.9 0.9 0.9 11 0.04 2.5\n");
  std::ofstream(res) << text;
  SolutionResult again = read_solution(res.string(), (folder_.path() / "ripples.lst").string());
  EXPECT_EQ(keep_ripples_as_peaks(again), "");
  const std::string peaks = orvex_test::read_file(res);
  EXPECT_NE(peaks.find("\nQ2 1 0.115 0.0 0.0 11 0.04\n"), std::string::npos) << peaks;
  EXPECT_NE(peaks.find("\nQ3 1 0.5 0.5 0.62 11 0.04\n"), std::string::npos) << peaks;
  EXPECT_NE(peaks.find("\nQ4 3 0.8 0.2 0.7 11 0.04\n"), std::string::npos) << peaks;
  again = read_solution(res.string(), (folder_.path() / "ripples.lst").string());
  EXPECT_TRUE(again.ripples.empty());
  EXPECT_EQ(again.atoms_found, 5);
  EXPECT_EQ(again.atoms.size(), 5u);
}

// An atom that no bond confirms, judged as a crystallographer judges it: where water, ammonium, halide and
// metal ions, and atoms whose bonded neighbour the map did not show, stand, it is an atom; a light atom
// elsewhere, one between a bond and two bonds from an atom, and a halogen bonded to three images of a carbon
// atom on a three-fold axis stand where no atom does. Each model is a few atoms placed by hand (Cartesian,
// in a P1 cube of 20 A, so that the distances are those written), the verdicts worked out from the ranges
// the judgement uses: a bond up to the sum of the covalent radii (C 0.76, N 0.71, O 0.66, F 0.57, Cl 1.02)
// + 0.45 A, two bonds at 108 to 120 degrees (-0.2, +0.15 A), hydrogen bonds from the sums of
// O 1.40, N 1.50, Cl 1.75 (-0.35, +0.40 A), van der Waals contacts from Bondi's radii (-0.35, +0.6 A).
struct Doubtful {
  const char* what;
  std::vector<std::pair<std::string, std::array<double, 3>>> atoms;  // label (its element first), Cartesian
  const char* probe;
  bool atom;
  const char* why;  // the start of the judgement
};

std::string cube_atoms(const std::vector<std::pair<std::string, std::array<double, 3>>>& atoms) {
  // SFAC C H N O F NA CL
  static const std::pair<const char*, int> types[] = {{"CL", 7}, {"NA", 6}, {"C", 1}, {"N", 3}, {"O", 4}, {"F", 5}};
  std::string out;
  for (const auto& [label, x] : atoms) {
    int type = 0;
    for (const auto& [e, t] : types)
      if (type == 0 && label.rfind(e, 0) == 0) type = t;
    char line[96];
    std::snprintf(line, sizeof line, "%s %d %.5f %.5f %.5f 11 0.04\n", label.c_str(), type, x[0] / 20, x[1] / 20,
                  x[2] / 20);
    out += line;
  }
  return out;
}

TEST_F(SolutionCheck, AnAtomNoBondConfirmsIsAnAtomWhereSuchAtomsStandAndAPeakElsewhere) {
  const std::string cube =
      "CELL 0.71073 20 20 20 90 90 90\nZERR 1 0.001 0.001 0.001 0 0 0\nLATT -1\n"
      "SFAC C H N O F NA CL\nUNIT 10 10 4 4 4 2 2\n";
  using A = std::pair<std::string, std::array<double, 3>>;
  const A c1{"C1", {0, 0, 0}}, c2{"C2", {1.52, 0, 0}};
  const Doubtful cases[] = {
      {"water on a hydrogen bond to a hydroxyl",
       {c1, c2, {"O1", {2.0, 1.43, 0}}, {"O1W", {2.0, 4.18, 0}}},
       "O1W",
       true,
       "on a hydrogen bond to O1 (2.75 A)"},
      {"chloride on a hydrogen bond to an NH3 group",
       {{"N1", {0, 0, 0}}, {"C1", {1.47, 0, 0}}, {"CL1", {0, 3.15, 0}}},
       "CL1",
       true,
       "on a hydrogen bond to N1 (3.15 A)"},
      {"ammonium on a hydrogen bond to an oxygen",
       {c1, {"O1", {1.43, 0, 0}}, {"N9", {1.43, 2.90, 0}}},
       "N9",
       true,
       "on a hydrogen bond to O1 (2.90 A)"},
      {"chloride at the contacts of an ion",
       {c1, c2, {"CL1", {1.52, 3.70, 0}}},
       "CL1",
       true,
       "an ion at a contact to C2 (3.70 A)"},
      {"a sodium ion whose neighbours the map did not show",
       {c1, c2, {"NA1", {6, 6, 6}}},
       "NA1",
       true,
       "an ion or an atom of its own"},
      // A CF3 group whose carbon atom is missing at (2.03, 1.43, 0): its fluorine atoms 2.33 A from C2 and
      // 2.17 A from each other.
      {"a fluorine atom of a CF3 group without its carbon atom",
       {c1, c2, {"F1", {2.179, 1.848, 1.254}}, {"F2", {3.202, 1.483, -0.627}}},
       "F1",
       true,
       "two bonds from F2 (2.17 A)"},
      {"a carbon atom far from every atom",
       {c1, c2, {"C9", {8, 8, 8}}},
       "C9",
       false,
       "no bond, and not two bonds from any atom"},
      // 2.55 A from C1 (two bonds) does not make up for C2 at 2.05 A: farther than a C-C bond (1.97 A), nearer
      // than two (2.13 A).
      {"a carbon atom between a bond and two bonds from a carbon atom",
       {c1, c2, {"C9", {1.52, 2.05, 0}}},
       "C9",
       false,
       "farther than a bond from C2 (2.05 A) and nearer than two bonds"},
      {"an oxygen atom between a bond and two bonds from an oxygen atom",
       {c1, {"O1", {1.43, 0, 0}}, {"O9", {1.43, 1.85, 0}}},
       "O9",
       false,
       "farther than a bond from O1 (1.85 A) and nearer than two bonds"},
      {"a nitrogen atom among carbon atoms only",
       {c1, c2, {"N9", {1.52, 2.95, 0}}},
       "N9",
       false,
       "no bond, hydrogen bond or contact of an ion"},
  };
  for (const Doubtful& c : cases) {
    SCOPED_TRACE(c.what);
    const SolutionResult r = result("doubtful", cube, cube_atoms(c.atoms));
    ASSERT_TRUE(r.read);
    const auto d = std::find_if(r.doubtful.begin(), r.doubtful.end(),
                                [&](const DoubtfulAtom& x) { return xtalmath::upper(x.label) == c.probe; });
    ASSERT_NE(d, r.doubtful.end());
    EXPECT_EQ(d->atom, c.atom);
    EXPECT_EQ(d->why.substr(0, std::string(c.why).size()), c.why);
    EXPECT_EQ(r.atoms_found, static_cast<int>(c.atoms.size()) - (c.atom ? 0 : 1));
  }
}

// A hydrogen bond needs a donor: in a crystal whose formula holds no hydrogen, no lone oxygen or nitrogen
// atom is water, hydroxide or ammonium on one, and a halide ion is one at the contacts of an ion.
TEST_F(SolutionCheck, AFormulaWithoutHydrogenHoldsNoAtomOnAHydrogenBond) {
  const std::string no_hydrogen =
      "CELL 0.71073 20 20 20 90 90 90\nZERR 1 0.001 0.001 0.001 0 0 0\nLATT -1\n"
      "SFAC C H N O F NA CL\nUNIT 10 0 4 4 4 2 2\n";
  using A = std::pair<std::string, std::array<double, 3>>;
  const A c1{"C1", {0, 0, 0}}, c2{"C2", {1.52, 0, 0}};
  const Doubtful cases[] = {
      {"an oxygen atom where water would stand on a hydrogen bond to a hydroxyl",
       {c1, c2, {"O1", {2.0, 1.43, 0}}, {"O1W", {2.0, 4.18, 0}}},
       "O1W",
       false,
       "no bond or contact of an ion, and no hydrogen bond, the formula having no donor for one"},
      {"a nitrogen atom where ammonium would stand on a hydrogen bond to an oxygen",
       {c1, {"O1", {1.43, 0, 0}}, {"N9", {1.43, 2.90, 0}}},
       "N9",
       false,
       "no bond or contact of an ion, and no hydrogen bond"},
      {"a chloride ion 3.15 A from an N atom: at a contact of an ion",
       {{"N1", {0, 0, 0}}, {"C1", {1.47, 0, 0}}, {"CL1", {0, 3.15, 0}}},
       "CL1",
       true,
       "an ion at a contact to N1 (3.15 A)"},
  };
  for (const Doubtful& c : cases) {
    SCOPED_TRACE(c.what);
    const SolutionResult r = result("no-hydrogen", no_hydrogen, cube_atoms(c.atoms));
    ASSERT_TRUE(r.read);
    EXPECT_FALSE(r.hydrogen);
    const auto d = std::find_if(r.doubtful.begin(), r.doubtful.end(),
                                [&](const DoubtfulAtom& x) { return xtalmath::upper(x.label) == c.probe; });
    ASSERT_NE(d, r.doubtful.end());
    EXPECT_EQ(d->atom, c.atom);
    EXPECT_EQ(d->why.substr(0, std::string(c.why).size()), c.why);
  }
}

// Half-occupied water about a two-fold axis (P 2, b = 20 A, the axis along b through the origin): its peak
// 0.5 A off the axis and its image 1.0 A from it are one site on the special position, on a hydrogen bond to
// the hydroxyl O1, not an atom too near an atom; the cell's three O atoms (two of O1, one of the water) are
// O1's general site and the water's special one.
TEST_F(SolutionCheck, AnAtomNearItsOwnImageIsOneSiteOnTheSpecialPosition) {
  const std::string p2 =
      "CELL 0.71073 20 20 20 90 90 90\nZERR 2 0.001 0.001 0.001 0 0 0\nLATT -1\nSYMM -X, Y, -Z\n"
      "SFAC C H N O F NA CL\nUNIT 4 10 0 3 0 0 0\n";
  const SolutionResult r = result(
      "water", p2,
      cube_atoms({{"O1W", {0.5, 5.0, 0}}, {"O1", {3.2, 6.5, 0}}, {"C1", {4.63, 6.5, 0}}, {"C2", {4.63, 8.02, 0}}}));
  ASSERT_TRUE(r.read);
  const auto water = std::find_if(r.doubtful.begin(), r.doubtful.end(),
                                  [](const DoubtfulAtom& x) { return xtalmath::upper(x.label) == "O1W"; });
  ASSERT_NE(water, r.doubtful.end());
  EXPECT_TRUE(water->atom);
  EXPECT_EQ(water->why, "on a hydrogen bond to O1 (3.09 A)");
  EXPECT_EQ(r.formula_sites, 4);
  EXPECT_FALSE(r.sites_estimated);
  EXPECT_EQ(r.atoms_found, 4);
}

// A peak named Cl 0.8 A from a ring carbon atom bonded to its two neighbours (1.39 A), toward the middle of
// the ring and 1.21 A from both (nearer than any C-Cl bond): the carbon atom is the atom, the Cl peak the
// peak, however high. A C peak 1.70 A from Ga, nearer than any Ga-C bond (1.93 A of a sum of covalent radii
// of 1.98 A), is a ripple of the Ga atom (its first ring with data to 1.15 A); one 1.96 A from it is bonded.
TEST_F(SolutionCheck, ABondTheElementPairDoesNotMakeIsNoBond) {
  const SolutionResult ring = result(
      "ring",
      "CELL 0.71073 20 20 20 90 90 90\nZERR 1 0.001 0.001 0.001 0 0 0\nLATT -1\n"
      "SFAC C H N O F NA CL\nUNIT 3 3 0 0 0 0 1\n",
      cube_atoms({{"CL9", {0.4, 0.69, 0}}, {"C1", {0, 0, 0}}, {"C2", {1.39, 0, 0}}, {"C3", {-0.695, 1.204, 0}}}));
  ASSERT_TRUE(ring.read);
  ASSERT_EQ(ring.ripples.size(), 1u);
  EXPECT_EQ(ring.ripples[0].label, "Cl9");
  EXPECT_EQ(ring.ripples[0].near, "C1");
  EXPECT_NEAR(ring.ripples[0].distance, 0.80, 0.01);
  EXPECT_EQ(ring.atoms_found, 3);

  // (In a formula with oxygen, a peak named C 1.70 A from Ga may be an O atom bonded to it: the data judge it.)
  const std::string gallium =
      "CELL 0.71073 20 20 20 90 90 90\nZERR 1 0.001 0.001 0.001 0 0 0\nLATT -1\n"
      "SFAC C GA\nUNIT 3 1\n";
  const SolutionResult ga = result("gallium", gallium,
                                   "GA1 2 0.0 0.0 0.0 11 0.04\nC1 1 0.098 0.0 0.0 11 0.04\n"
                                   "C9 1 0.0 0.085 0.0 11 0.04\nC8 1 0.0 -0.098 0.0 11 0.04\n");
  ASSERT_TRUE(ga.read);
  ASSERT_EQ(ga.ripples.size(), 1u);
  EXPECT_EQ(ga.ripples[0].label, "C9");
  EXPECT_EQ(ga.ripples[0].near, "Ga1");
  EXPECT_EQ(ga.atoms_found, 3);
  // The pair's own bonds: C-C from 0.72 of the sum (triple bonds), Ga-C and C-Cl from 0.88 (single bonds).
  EXPECT_NEAR(bond_range("C", 0.76, "C", 0.76).shortest, 1.094, 0.001);
  EXPECT_NEAR(bond_range("GA", 1.22, "C", 0.76).shortest, 1.742, 0.001);
  EXPECT_NEAR(bond_range("CL", 1.02, "C", 0.76).longest, 1.08 * 1.78 + 0.35, 1e-9);
}

// On a three-fold axis of P 3 (a = 10 A, so that the distance from the axis through the origin to (x, 0, z)
// is 10 x A): a chlorine atom bonded to three images of a carbon atom binds more than a chlorine atom does.
// At 1.80 A it stands as the phosphorus atom of the formula binds three carbon atoms (1.83 A, within 0.2 A),
// its peak named Cl by its height; at 2.05 A no atom of the formula binds three carbon atoms, and a carbon
// atom bonded to that peak alone is confirmed by nothing (a peak 1.40 A off, along a, confirms it).
TEST_F(SolutionCheck, AHalogenBondedToThreeImagesOfAnAtomIsAnAtomOfAnotherElementOrAPeak) {
  const std::string p3 =
      "CELL 0.71073 10 10 8 90 90 120\nZERR 3 0.001 0.001 0.001 0 0 0\nLATT -1\n"
      "SYMM -Y, X-Y, Z\nSYMM -X+Y, -X, Z\nSFAC C CL P\nUNIT 9 3 3\n";
  const SolutionResult phosphorus = result("p", p3, "CL1 2 0.0 0.0 0.3 10.33333 0.04\nC1 1 0.18 0.0 0.3 11 0.04\n");
  ASSERT_EQ(phosphorus.doubtful.size(), 1u);
  EXPECT_TRUE(phosphorus.doubtful[0].atom);
  EXPECT_EQ(phosphorus.doubtful[0].why,
            "bonded to 3 images of C1 (1.80 A) on a special position as an atom of P binds them, its element named by "
            "its height");
  EXPECT_EQ(phosphorus.atoms_found, 2);
  const std::string off_axis = "CL1 2 0.0 0.0 0.3 10.33333 0.04\nC1 1 0.205 0.0 0.3 11 0.04\n";
  const SolutionResult none = result("none", p3, off_axis + "C2 1 0.345 0.0 0.3 11 0.04\n");
  ASSERT_EQ(none.doubtful.size(), 1u);
  EXPECT_EQ(none.doubtful[0].label, "Cl1");
  EXPECT_FALSE(none.doubtful[0].atom);
  EXPECT_EQ(none.atoms_found, 2);
  const SolutionResult alone = result("alone", p3, off_axis);
  ASSERT_EQ(alone.doubtful.size(), 2u);
  EXPECT_FALSE(alone.doubtful[0].atom);
  EXPECT_FALSE(alone.doubtful[1].atom);
  EXPECT_EQ(alone.doubtful[1].label, "C1");
  EXPECT_EQ(alone.doubtful[1].why, "no bond, and not two bonds from any atom");
  EXPECT_EQ(alone.atoms_found, 0);
  EXPECT_EQ(doubtful_peaks_line(alone),
            " --->>> Not counted as atoms: 2 peaks stand at no bonding distance from any atom (or at more bonds than "
            "any atom there makes) and are kept as Q peaks in the result file: Q1 (Cl1 of the listing), bonded to 3 "
            "images of Q2 (2.05 A) on a special position, more than an atom of CL or of any element there binds; Q2 "
            "(C1 of the listing), no bond, and not two bonds from any atom");
}

// On the three-fold axis of P 3 as above, a phosphine oxide whose P and O peaks the heights both named Cl:
// the oxygen 1.40 A above the phosphorus atom, closer than two chlorine atoms bond (0.72 x 2 x 1.02 =
// 1.469 A) but where P and O bond (0.72 x (1.07 + 0.66) = 1.246 to 2.18 A), is an atom as high as its
// neighbour, no ripple of it. A carbon peak 1.15 A from it (C 6 against Cl 17), a chlorine peak 0.78 A from
// it (closer than any two elements of the formula bond, F-F from 0.72 x 1.14 = 0.821 A) and, by the carbon
// atom, a carbon peak 0.89 A off stay ripples: two fluorine atoms would bond there, but a peak named C is no
// F atom (C-C from 0.72 x 1.52 = 1.094 A).
TEST_F(SolutionCheck, APeakAsHighAsItsNeighbourAtABondOfTheFormulaIsAnAtomNotARipple) {
  const std::string p3 =
      "CELL 0.71073 10 10 8 90 90 120\nZERR 3 0.001 0.001 0.001 0 0 0\nLATT -1\n"
      "SYMM -Y, X-Y, Z\nSYMM -X+Y, -X, Z\nSFAC C CL P O F\nUNIT 18 3 3 3 3\n";
  const std::string oxide = "CL1 2 0.0 0.0 0.3 10.33333 0.04\nC1 1 0.18 0.0 0.3 11 0.04\n";
  const SolutionResult named = result("oxide", p3, oxide + "CL2 2 0.0 0.0 0.475 10.33333 0.04\n");
  EXPECT_TRUE(named.ripples.empty());
  EXPECT_EQ(bonded_atoms(named), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(named.atoms_found, 3);
  struct Ripple {
    const char* peak;
    const char* label;
    double distance;
    const char* near;
  };
  const Ripple ripples[] = {{"C9 1 0.0 0.0 0.44375 11 0.04\n", "C9", 1.15, "Cl1"},
                            {"CL9 2 0.0 0.0 0.3975 10.33333 0.04\n", "Cl9", 0.78, "Cl1"},
                            {"C9 1 0.269 0.0 0.3 11 0.04\n", "C9", 0.89, "C1"}};
  for (const Ripple& c : ripples) {
    SCOPED_TRACE(c.label);
    const SolutionResult r = result("ripple", p3, oxide + c.peak);
    ASSERT_EQ(r.ripples.size(), 1u);
    EXPECT_EQ(r.ripples[0].label, c.label);
    EXPECT_EQ(r.ripples[0].near, c.near);
    EXPECT_NEAR(r.ripples[0].distance, c.distance, 1e-6);
    EXPECT_EQ(r.atoms_found, 2);
  }
}

// A run that stops at an error of its own ends its listing with the message, and with the card when the
// error is one of the instructions, right before its end banner; a run that ends as runs do names none.
TEST_F(SolutionCheck, TheListingSaysWhereTheRunStopped) {
  const std::string banner =
      "\n\n +++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++\n"
      " +  abc               finished at 08:16:14   Total CPU time:       0.0 secs  +\n"
      " +++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++\n";
  struct Case {
    const char* what;
    std::string listing;
    SolverStop stop;
  };
  const Case cases[] = {
      {"a card it cannot read",
       " SFAC  C    H    O\n DISP  C      0.00299     0.00156       11.14\n\n ** INSTRUCTIONS IN WRONG ORDER **\n"
       " ** in shelxs.ins (line 9): DISP  C      0.00299     0.00156       11.14\n" +
           banner,
       {"INSTRUCTIONS IN WRONG ORDER", "shelxs.ins", 9, "DISP  C      0.00299     0.00156       11.14"}},
      {"an error of no card",
       " Read reflections\n\n ** TOO MANY REFLECTIONS FOR PSEE **\n" + banner,
       {"TOO MANY REFLECTIONS FOR PSEE", "", 0, ""}},
      {"a run that ended as runs do",
       " ** No consistent heavy atoms found **\n RE = 0.195 for 23 atoms\n" + banner,
       {}},
      {"no end banner", " ** INSTRUCTIONS IN WRONG ORDER **\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path lst = folder_.path() / "stop.lst";
    std::ofstream(lst) << c.listing;
    const SolverStop stop = listing_stop(lst.string());
    EXPECT_EQ(stop.message, c.stop.message);
    EXPECT_EQ(stop.file, c.stop.file);
    EXPECT_EQ(stop.line, c.stop.line);
    EXPECT_EQ(stop.card, c.stop.card);
  }
}

// A centre of symmetry the atoms hold, by hand: a Br atom and five light atoms with their images through
// (0.3, 0.4, 0.1) in P 1 are P -1 with its origin there; the same atoms with their images through a point
// turned by a mirror are not; a group with an inversion has nothing to add. In C c, an atom on the two-fold
// axis of C 2/c (0, y, 1/4 from an inversion centre at the origin of C 2/c, put here at 0.1 0 0.2) and light atoms
// with their images through that centre under -x, -y, -z are C 2/c.
TEST_F(SolutionCheck, ACentreOfSymmetryTheAtomsHold) {
  const std::string p1 =
      "CELL 0.71073 9.0 10.0 11.0 80 75 70\nZERR 2 0.001 0.001 0.001 0.01 0.01 0.01\nLATT -1\n"
      "SFAC C BR\nUNIT 20 2\n";
  const std::array<std::array<double, 3>, 6> light{{{0.11, 0.21, 0.31},
                                                    {0.52, 0.13, 0.44},
                                                    {0.71, 0.62, 0.05},
                                                    {0.25, 0.83, 0.67},
                                                    {0.93, 0.37, 0.58},
                                                    {0.14, 0.48, 0.9}}};
  const std::array<double, 3> br{0.41, 0.06, 0.23}, centre{0.3, 0.4, 0.1};
  std::string symmetric, mirrored;
  const auto line = [](const std::string& label, int sfac, const std::array<double, 3>& x) {
    char text[120];
    std::snprintf(text, sizeof text, "%s %d %.5f %.5f %.5f 11 0.04\n", label.c_str(), sfac, x[0], x[1], x[2]);
    return std::string(text);
  };
  const auto through = [&](const std::array<double, 3>& x) {
    return std::array<double, 3>{2 * centre[0] - x[0], 2 * centre[1] - x[1], 2 * centre[2] - x[2]};
  };
  symmetric += line("BR1", 2, br) + line("BR2", 2, through(br));
  mirrored += line("BR1", 2, br) + line("BR2", 2, through(br));
  for (std::size_t i = 0; i < light.size(); ++i) {
    const std::array<double, 3> image = through(light[i]);
    symmetric += line("C" + std::to_string(i + 1), 1, light[i]) + line("C" + std::to_string(i + 11), 1, image);
    // The image's x mirrored about the centre: no point maps these onto each other.
    mirrored += line("C" + std::to_string(i + 1), 1, light[i]) +
                line("C" + std::to_string(i + 11), 1, {2 * centre[0] - image[0], image[1], image[2]});
  }
  // The made-up sites stand at no bonding distance: none of them is to be taken for a doubtful peak here.
  const auto atoms_of_result = [&](const std::string& name, const std::string& cards, const std::string& atoms) {
    SolutionResult r = result(name, cards, atoms);
    r.doubtful.clear();
    return r;
  };
  const SolutionResult r = atoms_of_result("centric", p1, symmetric);
  ASSERT_EQ(r.atoms.size(), 14u);
  // Br: 2 x 35^2 of 2 x 35^2 + 20 x 6^2.
  EXPECT_NEAR(heaviest_element_share(r), 2 * 35.0 * 35 / (2 * 35.0 * 35 + 20 * 6.0 * 6), 1e-9);
  const std::optional<StructureCentre> c = centre_from_structure(r);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->group, "P -1");
  EXPECT_EQ(c->matched, 14);
  // The centre or one of the others half a lattice translation away.
  for (int i = 0; i < 3; ++i) {
    const double twice = 2 * (c->centre[static_cast<std::size_t>(i)] - centre[static_cast<std::size_t>(i)]);
    EXPECT_NEAR(twice, std::round(twice), 1e-3);
  }
  EXPECT_FALSE(centre_from_structure(atoms_of_result("acentric", p1, mirrored)).has_value());
  const std::string pm1 =
      "CELL 0.71073 9.0 10.0 11.0 80 75 70\nZERR 2 0.001 0.001 0.001 0.01 0.01 0.01\nLATT 1\n"
      "SFAC C BR\nUNIT 20 2\n";
  EXPECT_FALSE(centre_from_structure(atoms_of_result("inversion", pm1, symmetric)).has_value());

  // C c: the C 2/c inversion centre at o = (0.1, 0, 0.2) of these axes, the glide x, -y, 1/2 + z through it.
  const std::string cc =
      "CELL 0.71073 12.0 14.0 16.0 90 104 90\nZERR 4 0.001 0.001 0.001 0 0.01 0\nLATT -7\n"
      "SYMM X, -Y, 1/2+Z\nSFAC C PT\nUNIT 48 4\n";
  const std::array<double, 3> o{0.1, 0.0, 0.2};
  std::string c2c = line("PT1", 2, {o[0], o[1] + 0.37, o[2] + 0.25});
  for (std::size_t i = 0; i < light.size(); ++i) {
    const std::array<double, 3>& x = light[i];
    c2c += line("C" + std::to_string(i + 1), 1, x) +
           line("C" + std::to_string(i + 11), 1, {2 * o[0] - x[0], 2 * o[1] - x[1], 2 * o[2] - x[2]});
  }
  const std::optional<StructureCentre> c2 = centre_from_structure(atoms_of_result("cc", cc, c2c));
  ASSERT_TRUE(c2.has_value());
  EXPECT_EQ(c2->group, "C 1 2/c 1");
}

// A fit is judged by the R1 its atoms leave where they were not fitted: the wrong 13-atom result of a P 31c
// crystal with data to 1.8 A (R1 0.250 on 114 reflections, 41 parameters) expects 0.250 sqrt(155 / 73) =
// 0.3643 and goes (0.537 - 0.3643) / (0.537 - 0.2) = 0.51 of the way to a right structure, no whole one; the
// same R1 on 7000 reflections expects 0.2515 and passes.
TEST(DataFitJudgement, FewReflectionsToEachParameterWeighTheR1ToExpectWhereTheAtomsWereNotFitted) {
  DataFit few;
  few.judged = true;
  few.r1 = 0.25;
  few.random_r1 = 0.537;
  few.atoms = 13;
  few.observed = 114;
  EXPECT_EQ(few.parameters(), 41);
  EXPECT_NEAR(few.expected_free_r1(), 0.3643, 5e-4);
  EXPECT_NEAR(few.whole_quality(), 0.5124, 5e-4);
  EXPECT_FALSE(few.whole());
  DataFit many = few;
  many.observed = 7000;
  EXPECT_NEAR(many.expected_free_r1(), 0.2515, 5e-4);
  EXPECT_TRUE(many.whole());
  DataFit none = few;
  none.observed = 41;
  EXPECT_EQ(none.expected_free_r1(), 1.0);
  EXPECT_FALSE(none.fits());
}

}  // namespace
}  // namespace orvex
