// A centrosymmetric group given with its centre off the origin: I41/a in origin choice 1, as a
// negative LATT with the whole operator list (the inversion carries a translation). The default
// run must phase it as centrosymmetric and give its atoms back in the user's origin. F^2 of an
// 18-atom light-atom model calculated in the test with gemmi.
#include <gtest/gtest.h>

#include <gemmi/symmetry.hpp>

#include <cstdio>
#include <string>

#include "core_fixture.hpp"
#include "synthetic_model.hpp"
#include "orvex/solve/solver.hpp"
#include "orvex_test/structure_match.hpp"

namespace orvex::core_test {
namespace {

constexpr double CELL[6] = {14.0, 14.0, 26.0, 90, 90, 90};

// A chain of bonded atoms (1.48 A) clear of its symmetry images by 3.2 A, in origin choice 1.
const ModelAtom MODEL[] = {
    {gemmi::El::O, {0.3238, 0.1508, 0.6509}}, {gemmi::El::N, {0.3342, 0.1292, 0.5955}},
    {gemmi::El::C, {0.2483, 0.2227, 0.6602}}, {gemmi::El::C, {0.3283, 0.2273, 0.6902}},
    {gemmi::El::C, {0.3695, 0.0612, 0.5562}}, {gemmi::El::C, {0.1588, 0.1756, 0.6768}},
    {gemmi::El::C, {0.3197, 0.2014, 0.7451}}, {gemmi::El::C, {0.4327, 0.1350, 0.5787}},
    {gemmi::El::C, {0.3579, 0.2555, 0.7895}}, {gemmi::El::C, {0.4288, 0.2227, 0.8279}},
    {gemmi::El::C, {0.4606, 0.2744, 0.7805}}, {gemmi::El::C, {0.4069, 0.1228, 0.8422}},
    {gemmi::El::C, {0.3714, 0.0624, 0.7996}}, {gemmi::El::C, {0.3928, 0.3525, 0.7687}},
    {gemmi::El::C, {0.3918, 0.4337, 0.8052}}, {gemmi::El::C, {0.3854, 0.4430, 0.8618}},
    {gemmi::El::O, {0.4273, 0.3977, 0.9080}}, {gemmi::El::O, {0.4701, 0.3720, 0.9582}},
};

match_test::Structure published(const gemmi::SpaceGroup& sg) {
  match_test::Structure s;
  std::copy(CELL, CELL + 6, s.cell);
  s.ops = sg.operations().all_ops_sorted();
  s.centrosymmetric = true;
  for (const ModelAtom& at : MODEL)
    s.atoms.push_back({gemmi::element_name(at.el), {at.x[0], at.x[1], at.x[2]}, 1.0, 1.0});
  return s;
}

std::string instructions(const gemmi::SpaceGroup& sg, const std::string& method) {
  char line[160];
  std::snprintf(line, sizeof line, "TITL I41/a origin choice 1\nCELL 0.71073 %.3f %.3f %.3f %.2f %.2f %.2f\n", CELL[0],
                CELL[1], CELL[2], CELL[3], CELL[4], CELL[5]);
  return std::string(line) + "ZERR 16 0.001 0.001 0.001 0.01 0.01 0.01\n" + full_operator_cards(sg) +
         "SFAC C N O\nUNIT 224 16 48\n" + method + "\nHKLF 4\nEND\n";
}

class CentreOffOrigin : public SolverFolder {};

TEST_F(CentreOffOrigin, DefaultDirectMethodsFindTheStructureInTheGivenOrigin) {
  const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name("I 41/a:1");
  ASSERT_NE(sg, nullptr);
  write_ins(instructions(*sg, "TREF"));
  write_text(folder / "test.hkl", model_hkl_text(CELL, *sg, MODEL));
  run_shelxs(*st, {});
  ASSERT_TRUE(boxes.empty()) << boxes.front();
  const std::string listing = read_file(folder / "shelxs.lst");
  // Phased as centrosymmetric about the centre at (0, 1/4, 1/8).
  EXPECT_NE(listing.find("origin moved to the centre of symmetry at  0.0000  0.2500  0.1250"), std::string::npos)
      << listing;
  const std::string res = read_file(folder / "test.res");
  // The result keeps the cards as given.
  EXPECT_NE(res.find("LATT -2"), std::string::npos);
  EXPECT_NE(res.find("SYMM -X, 1/2-Y, 1/4-Z"), std::string::npos) << res;
  const auto sites = match_test::read_result_sites(folder / "test.res");
  const double found = match_test::matched_fraction(published(*sg), sites, 0.3);
  RecordProperty("atoms_found", std::to_string(found));
  EXPECT_GE(found, 0.95) << res;
}

// Atoms given in the user's origin go through the run (moved onto the centre at (1/4, 0, 0) and
// back) and reach the result file where they were given.
TEST_F(CentreOffOrigin, GivenAtomsComeBackWhereTheyWereGiven) {
  write_ins(
      "TITL p21c moved\nCELL 0.71073 10 11 12 90 100 90\nZERR 4 0.001 0.001 0.001 0.01 0.01 0.01\n"
      "LATT -1\nSYMM 1/2-X,1/2+Y,1/2-Z\nSYMM 1/2-X,-Y,-Z\nSYMM X,1/2-Y,1/2+Z\nSFAC C\nUNIT 16\n"
      "C1 1 0.3100 0.2200 0.1300 11 0.05\nC2 1 0.4000 0.2600 0.1700 11 0.05\nEND\n");
  run_shelxs(*st, {});
  ASSERT_TRUE(boxes.empty()) << boxes.front();
  const auto sites = match_test::read_result_sites(folder / "test.res");
  ASSERT_EQ(sites.size(), 2u) << read_file(folder / "test.res");
  EXPECT_NEAR(sites[0][0], 0.31, 1e-4);
  EXPECT_NEAR(sites[0][1], 0.22, 1e-4);
  EXPECT_NEAR(sites[0][2], 0.13, 1e-4);
  EXPECT_NEAR(sites[1][0], 0.40, 1e-4);
  EXPECT_NEAR(sites[1][1], 0.26, 1e-4);
  EXPECT_NEAR(sites[1][2], 0.17, 1e-4);
}

}  // namespace
}  // namespace orvex::core_test
