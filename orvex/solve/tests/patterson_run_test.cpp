// Whole Patterson runs: the superposition cycle from the Patterson map to the heavy atoms in
// the result file, on published structures: p21c with two heavy-atom types, sucrose with oxygen the heaviest.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "core_fixture.hpp"
#include "orvex/solve/solver.hpp"
#include "orvex_test/structure_match.hpp"

namespace orvex::core_test {
namespace {

// Published sites of the heavy atoms (Ga, Al) of a structure.
match_test::Structure heavy_only(match_test::Structure s, double zmin) {
  std::erase_if(s.atoms, [&](const match_test::Atom& a) { return a.weight < zmin; });
  return s;
}

TEST_F(SolverFolder, PattersonRunPlacesThePublishedHeavyAtoms) {
  run_patterson("p21c");
  ASSERT_TRUE(boxes.empty()) << boxes.front();
  const auto published = match_test::read_res(testdata("p21c", ".res"));
  const auto sites = match_test::read_result_sites(folder / "test.res");
  ASSERT_FALSE(sites.empty());
  const auto heavy = heavy_only(published, 13);
  const double heavy_found = match_test::matched_fraction(heavy, sites);
  const double all_found = match_test::matched_fraction(published, sites);
  // Only the heavy atoms are required; how much of the rest the heavy-atom solution already
  // holds is reported.
  RecordProperty("heavy_atoms_found",
                 std::to_string(heavy_found * heavy.atoms.size()) + " of " + std::to_string(heavy.atoms.size()));
  RecordProperty("all_atoms_found",
                 std::to_string(all_found * published.atoms.size()) + " of " + std::to_string(published.atoms.size()));
  std::printf("heavy atoms found: %.0f of %zu; all atoms found: %.0f of %zu\n", heavy_found * heavy.atoms.size(),
              heavy.atoms.size(), all_found * published.atoms.size(), published.atoms.size());
  EXPECT_EQ(heavy_found, 1.0);
}

// Sucrose (P2(1), C, H and O only): the oxygen atoms are the heaviest, and every site the
// interpretation writes must be a published atom.
TEST_F(SolverFolder, PattersonRunOnSucrosePlacesOnlyPublishedAtoms) {
  run_patterson("sucrose");
  ASSERT_TRUE(boxes.empty()) << boxes.front();
  const auto published = match_test::read_res(testdata("sucrose", ".res"));
  const auto sites = match_test::read_result_sites(folder / "test.res");
  ASSERT_GE(sites.size(), 5u);
  // Published atoms lie more than 0.6 A apart, so each 0.3 A match is a site of its own.
  const double matched = match_test::matched_fraction(published, sites) * published.atoms.size();
  EXPECT_EQ(std::lround(matched), static_cast<long>(sites.size()));
}

}  // namespace
}  // namespace orvex::core_test
