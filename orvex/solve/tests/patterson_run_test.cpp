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

// At the Mo line and at Cr K-alpha, where only the reflections to 1.15 A remain and the superposition on
// a Harker vector holds two images of the structure whose inversion centres lie near one another: the
// shift that puts the Ga atom on its site must win over the shifts that line up a few strong peaks.
TEST_F(SolverFolder, PattersonRunPlacesThePublishedHeavyAtoms) {
  const auto published = match_test::read_res(testdata("p21c", ".res"));
  const auto heavy = heavy_only(published, 13);
  for (const char* wavelength : {"0.71073", "2.2909"}) {
    SCOPED_TRACE(wavelength);
    job = {};  // a new job: the last one ended with its stop flag set
    make_state("test");
    run_patterson("p21c", wavelength);
    ASSERT_TRUE(boxes.empty()) << boxes.front();
    const auto sites = match_test::read_result_sites(folder / "test.res");
    ASSERT_FALSE(sites.empty());
    const double heavy_found = match_test::matched_fraction(heavy, sites);
    const double all_found = match_test::matched_fraction(published, sites);
    // Only the heavy atoms are required; how much of the rest the heavy-atom solution already
    // holds is reported.
    const std::string at = std::string("_at_") + wavelength;
    RecordProperty("heavy_atoms_found" + at,
                   std::to_string(heavy_found * heavy.atoms.size()) + " of " + std::to_string(heavy.atoms.size()));
    RecordProperty("all_atoms_found" + at, std::to_string(all_found * published.atoms.size()) + " of " +
                                               std::to_string(published.atoms.size()));
    std::printf("at %s A heavy atoms found: %.0f of %zu; all atoms found: %.0f of %zu\n", wavelength,
                heavy_found * heavy.atoms.size(), heavy.atoms.size(), all_found * published.atoms.size(),
                published.atoms.size());
    EXPECT_EQ(heavy_found, 1.0) << read_file(folder / "test.res");
  }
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
