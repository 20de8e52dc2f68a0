// The atomic charges for CALC-OH against charges worked by hand from the electronegativity-sharing rule,
// on sucrose read back from its parst.ins and on small made-up structures.
#include "orvex/refine/atomic_charges.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>

#include "orvex/refine/calc_oh.hpp"
#include "orvex/refine/parst.hpp"
#include "parst_project.hpp"

namespace orvex {
namespace {

using orvex_test::read_file;

double mean(const std::vector<double>& v) {
  return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

class SucroseCharges : public test::FrontEndProject {};

// Sucrose as parst.ins lists it begins O1, C1, H1, O2, C2 ... Bonds (covalent radii + 0.5 Å) go into the
// list of the lower-numbered atom: O1 -> C1, C5; C1 -> H1, O2, C2; O2 -> C8 (one bond: O2 shares nothing
// of its own). Electronegativities: H 2.1, C 2.5, O 3.5.
//
// O1 central, neighbours C, C (nb 2): D = 2.5; E = 2.5/2.5 + 2.5/2.5 = 2;
//   S = 3.5/3 x (4 + 2) + 2.5 = 9.5
//   chi'(O1) = 3 x 2.5 x 3.5 / 9.5 = 2.763158, q(O1) = (2.763158 - 3.5) / 3.5 = -0.210526
//   each C: J = 3.5 x 2.5 = 8.75, chi' = (2 x 2.5 x 3.5 + 8.75) / 9.5 = 2.763158, q = +0.105263
// C1 central, neighbours H1, O2, C2 (nb 3): D = 8.1 / 3 = 2.7;
//   E = 2.1/3.5 + 2.1/2.5 + 3.5/2.1 + 3.5/2.5 + 2.5/2.1 + 2.5/3.5 = 6.411429
//   S = 2.5/4 x (6 + 6.411429) + 2.7 = 10.457143
//   chi'(C1) = 4 x 2.7 x 2.5 / S = 2.581967, q(C1) = +0.032787
//   H1: J = 2.5 x (3.5 + 2.5) = 15,  chi' = (10.5 + 15) / S = 2.438525, q = +0.161202
//   O2: J = 2.5 x (2.1 + 2.5) = 11.5, chi' = (17.5 + 11.5) / S = 2.773224, q = -0.207650
//   C2: J = 2.5 x (2.1 + 3.5) = 14,  chi' = (12.5 + 14) / S = 2.534153, q = +0.013661
// Before centring: O1 -0.210526 (its own share only); C1 (0.105263 + 0.032787) / 2 = 0.069025;
// H1 0.161202; O2 -0.207650.
TEST_F(SucroseCharges, FollowTheSharingRuleAndSumToZero) {
  use_structure("sucrose");
  int status = -1;
  WRITEPARSTFILE(status);
  ASSERT_EQ(status, 0);
  const ParstRead read = read_parst_structure(read_file(folder_ / "parst.ins"));
  ASSERT_TRUE(read.structure) << read.error;
  const ParstStructure& s = *read.structure;
  ASSERT_EQ(s.atoms.size(), 45u);
  ASSERT_EQ(s.atoms[0].label, "O1    ");
  ASSERT_EQ(s.atoms[3].label, "O2    ");
  EXPECT_THAT(s.composition, ::testing::ElementsAre("C ", "H ", "O "));
  std::vector<std::string> notices;
  const AtomicCharges q = atomic_charges(s, [&](std::string_view t) { notices.emplace_back(t); });
  ASSERT_EQ(q.status, 0);
  EXPECT_TRUE(notices.empty());
  EXPECT_THAT(q.bonds[0], ::testing::ElementsAre(1, 15));  // C1 and C5
  EXPECT_THAT(q.bonds[1], ::testing::ElementsAre(2, 3, 4));

  struct Hand {
    std::size_t atom;
    double before_centring;
  };
  const Hand hand[] = {{0, -0.210526}, {1, 0.069025}, {2, 0.161202}, {3, -0.207650}};
  for (const Hand& h : hand) {
    EXPECT_NEAR(mean(q.contributions[h.atom]), h.before_centring, 1e-6) << s.atoms[h.atom].label;
    EXPECT_NEAR(q.charges[0] - q.charges[h.atom], -0.210526 - h.before_centring, 1e-6);
  }
  EXPECT_NEAR(std::accumulate(q.charges.begin(), q.charges.end(), 0.0), 0.0, 1e-9);

  // charges.ins: every atom of parst.ins with its charge F7.3.
  const std::string text = charges_ins_text({"O1", "O4"}, CalcOhSettings{}, 2, s, q.charges);
  const std::vector<std::string> expected_head = {"  2  5.00  0.85  1  2", " O1      0.450", " O4      0.450"};
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u + 45u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), expected_head);
  EXPECT_EQ(lines[3].substr(0, 7), " O1    ");
  EXPECT_NEAR(std::stod(lines[3].substr(7)), q.charges[0], 0.0005);
}

ParstStructure made_up(std::vector<std::string> composition, std::vector<ParstAtom> atoms) {
  ParstStructure s;
  s.cell = xtalmath::UnitCell(10, 10, 10, 90, 90, 90);
  s.composition = std::move(composition);
  s.atoms = std::move(atoms);
  return s;
}

TEST(AtomicCharges, OfSmallStructuresAsWorkedByHand) {
  // Water O1, H1, H2: O1 shares with both hydrogens. D = 2.1, E = 2, S = 3.5/3 x 6 + 2.1 = 9.1;
  // q(O1) = (3 x 2.1 x 3.5 / 9.1 - 3.5) / 3.5 = -0.307692; each H: J = 3.5 x 2.1 = 7.35,
  // chi' = (14.7 + 7.35) / 9.1 = 2.423077, q = +0.153846. The mean is already 0.
  const AtomicCharges water = atomic_charges(
      made_up({"O ", "H "}, {{"O1    ", {0, 0, 0}}, {"H1    ", {0.096, 0, 0}}, {"H2    ", {-0.024, 0.093, 0}}}), {});
  EXPECT_THAT(water.bonds,
              ::testing::ElementsAre(::testing::ElementsAre(1, 2), ::testing::IsEmpty(), ::testing::IsEmpty()));
  EXPECT_THAT(water.charges, ::testing::Pointwise(::testing::DoubleNear(1e-6), {-0.307692, 0.153846, 0.153846}));

  // A diatomic C-O: nb 1, E = 0, S = 2.5/2 x 2 + 3.5 = 6; q(C) = (2 x 3.5 x 2.5 / 6 - 2.5) / 2.5 = 0.166667,
  // q(O) = (2 x 3.5 x 2.5 / 6 - 3.5) / 3.5 = -0.166667.
  const AtomicCharges co =
      atomic_charges(made_up({"C ", "O "}, {{"C1    ", {0, 0, 0}}, {"O1    ", {0.113, 0, 0}}}), {});
  EXPECT_THAT(co.charges, ::testing::Pointwise(::testing::DoubleNear(1e-6), {0.166667, -0.166667}));

  // CA1 is bonded with the calcium radius (1.74 Å: 1.74 + 0.73 + 0.5 reaches 2.9 Å) but charged as carbon.
  const AtomicCharges ca = atomic_charges(made_up({"C ", "O "}, {{"CA1   ", {0, 0, 0}}, {"O1    ", {0.29, 0, 0}}}), {});
  EXPECT_THAT(ca.elements, ::testing::ElementsAre("C ", "O "));
  EXPECT_THAT(ca.charges, ::testing::Pointwise(::testing::DoubleNear(1e-6), {0.166667, -0.166667}));

  // Atoms 0.0005 Å apart are never bonded.
  const AtomicCharges close =
      atomic_charges(made_up({"C ", "O "}, {{"C1    ", {0, 0, 0}}, {"O1    ", {0.00005, 0, 0}}}), {});
  EXPECT_THAT(close.bonds[0], ::testing::IsEmpty());
}

TEST(AtomicCharges, ReportLabelsTheTablesDoNotKnow) {
  std::vector<std::string> notices;
  const auto note = [&](std::string_view t) { notices.emplace_back(t); };
  const AtomicCharges unknown = atomic_charges(made_up({"C "}, {{"X1    ", {0, 0, 0}}, {"C1    ", {0.1, 0, 0}}}), note);
  EXPECT_EQ(unknown.status, 1);
  EXPECT_TRUE(unknown.charges.empty());
  EXPECT_THAT(notices, ::testing::ElementsAre("Atom X1     is not among the given species", "There is no X  atom"));
}

}  // namespace
}  // namespace orvex

namespace orvex {
namespace {

TEST(OxygenSites, OfTheTypesNamedExactlyOAndH) {
  StructureModel m;
  m.sfac_count = 3;
  m.sfac_names[0] = "C";
  m.sfac_names[1] = "H";
  m.sfac_names[2] = "O";
  m.atom_count = 3;
  m.atom_type = {3, 1, 3};
  m.labels[0] = "O1";
  m.labels[1] = "C1";
  m.labels[2] = "Ow12a";
  const OxygenSites sites = oxygen_sites(m);
  EXPECT_EQ(sites.o_type, 3);
  EXPECT_EQ(sites.h_type, 2);
  EXPECT_THAT(sites.oxygens, ::testing::ElementsAre("O1", "OW12"));

  m.sfac_names[1] = "h";
  m.sfac_names[2] = "o";
  const OxygenSites lower = oxygen_sites(m);
  EXPECT_EQ(lower.o_type, 0);
  EXPECT_EQ(lower.h_type, 0);
  EXPECT_TRUE(lower.oxygens.empty());
}

}  // namespace
}  // namespace orvex
