// A Patterson run on heavy-atom crystals made from published ones (alert with its methyl carbon C2 made Br
// or I, or a ring carbon made I or Sn; sucrose with its O4 made Br, or one of its O and C atoms made I; data with f'
// and f'' at Mo and Cu and 2 % noise): the heavy atom stands on its site, its atoms phase the rest, and the result file
// holds the structure, not only its heavy atoms. Judged against the true model by the tests' own matcher (every origin
// shift and hand the group allows) and by the R1 of the result's atoms against the data, worked out here with gemmi's
// scattering factors.
#include <gtest/gtest.h>

#include <gemmi/elem.hpp>
#include <gemmi/fprime.hpp>
#include <gemmi/it92.hpp>
#include <gemmi/unitcell.hpp>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <iterator>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "computed_data.hpp"
#include "core_fixture.hpp"
#include "result_fit.hpp"
#include "orvex/solve/solver.hpp"
#include "orvex_test/structure_match.hpp"

namespace orvex::core_test {
namespace {

struct HeavyCase {
  const char* structure;
  const char* label;
  const char* element;
  double bond;
  double wavelength;
  int least_on_true;         // of the structure's non-hydrogen atoms
  bool substituent = false;  // the heavy atom bonded to `label` in place of its hydrogen atom
};

// A Patterson run on the crystal of one case: its model, its data and the result's atoms.
class HeavyAtomCrystal : public SolverFolder {
 protected:
  struct Run {
    computed_data::Model model;
    computed_data::Files files;
    std::vector<ResultAtom> atoms;
    int heavy_on_site = 0;  // true heavy atoms with an atom of their element on them
  };

  Run solve(const HeavyCase& c) {
    const computed_data::Model published = computed_data::read_cif_model(testdata(c.structure, ".cif"));
    Run run{c.substituent ? computed_data::with_heavy_substituent(published, c.label, c.element, c.bond)
                          : computed_data::with_heavy_atom(published, c.label, c.element, c.bond),
            {},
            {},
            0};
    run.model.wavelength = c.wavelength;
    computed_data::DataOptions options;
    options.dispersion = true;
    options.noise = computed_data::Noise::relative;
    options.theta_max = c.wavelength > 1 ? 67.5 : 27.5;
    run.files = computed_data::make_files(run.model, options, "PATT");
    job = {};
    make_state("test");
    write_ins(run.files.ins);
    write_text(folder / "test.hkl", run.files.hkl);
    write_text(folder / "true.res", run.files.res);
    run_shelxs(*st, {});
    run.atoms = result_atoms(folder / "test.res");
    std::vector<ResultAtom> heavy_named;
    std::copy_if(run.atoms.begin(), run.atoms.end(), std::back_inserter(heavy_named),
                 [&](const ResultAtom& a) { return gemmi::Element(a.element).elem == gemmi::Element(c.element).elem; });
    run.heavy_on_site = heavy_atom_found(folder / "true.res", c.element, heavy_named);
    return run;
  }

  // The structure grown from the heavy atom on its site: at least the case's atoms on true atoms, every atom
  // named on a true one but one at most (one image only, where the heavy atoms stand symmetric through a point
  // the group lacks), and R1 against the data below `r1_below`.
  void expect_grown(const HeavyCase& c, double r1_below) {
    const std::string name = name_of(c);
    SCOPED_TRACE(name);
    const Run run = solve(c);
    ASSERT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(run.heavy_on_site, 1) << read_file(folder / "test.res");
    const auto [on_true, of] = true_atoms_found(folder / "true.res", run.atoms);
    const int named = static_cast<int>(run.atoms.size());
    const double r1 = r1_against_data(run.model, run.atoms, run.files.hkl);
    RecordProperty(name, std::to_string(on_true) + " of " + std::to_string(of) + " on true atoms, " +
                             std::to_string(named) + " named, R1 " + std::to_string(r1));
    std::printf("%s: %d of %zu true atoms found, %d named, R1 %.3f\n", name.c_str(), on_true, of, named, r1);
    EXPECT_GE(on_true, c.least_on_true) << read_file(folder / "test.res");
    EXPECT_LE(named - on_true, 1) << read_file(folder / "test.res");
    EXPECT_LT(r1, r1_below);
  }

  static std::string name_of(const HeavyCase& c) {
    const std::string bond = c.substituent ? "-on-" : c.bond > 0 ? "-" + std::to_string(c.bond) + "-" : "-";
    return std::string(c.structure) + "-" + c.label + "-" + c.element + bond + std::to_string(c.wavelength);
  }
};

TEST_F(HeavyAtomCrystal, PattersonRunExpandsTheHeavyAtomsToTheStructure) {
  const HeavyCase cases[] = {
      {"alert", "C2", "Br", 1.94, 0.71073, 23},   {"alert", "C2", "Br", 1.94, 1.54184, 23},
      {"alert", "C2", "I", 2.14, 0.71073, 17},    {"sucrose", "O4", "Br", 1.94, 0.71073, 23},
      {"sucrose", "O4", "Br", 1.94, 1.54184, 23},
  };
  // A structure this complete accounts for the data: light-atom errors of a few tenths of an angstrom and
  // missing atoms keep R1 above a refined model's, but far below the heavy atom's alone (0.3).
  for (const HeavyCase& c : cases) expect_grown(c, 0.2);
}

// One I atom in sucrose (P 21) at Mo, on sites all over the molecule: the I atom and its image stand
// symmetric through a point the group lacks, so that the map its phases give shows the structure and its image
// through that point at almost equal heights, and an expansion that takes peaks of both ends in a mixture that
// fits the data little better than the I atom alone. The expansion must grow one of the two.
TEST_F(HeavyAtomCrystal, PattersonRunGrowsThePolarStructureFromOneHeavyAtom) {
  const HeavyCase cases[] = {
      {"sucrose", "O1", "I", 0.0, 0.71073, 16},
      {"sucrose", "O3", "I", 0.0, 0.71073, 16},
      {"sucrose", "O5", "I", 0.0, 0.71073, 18},
      {"sucrose", "O6", "I", 0.0, 0.71073, 18},
      {"sucrose", "O7", "I", 0.0, 0.71073, 18},
      {"sucrose", "O9", "I", 0.0, 0.71073, 18},
      {"sucrose", "O11", "I", 0.0, 0.71073, 20},
      // Iodo-deoxy sucroses: a hydroxyl O made I 2.14 A from its carbon, and I on C2 in place of its hydrogen
      // atom, whose trial of the best correlation holds parts of both images and keeps one light atom once the
      // mixture is undone: the trials are weighed by the atoms that stand.
      {"sucrose", "O7", "I", 2.14, 0.71073, 18},
      {"sucrose", "C2", "I", 2.14, 0.71073, 16, true},
  };
  for (const HeavyCase& c : cases) expect_grown(c, 0.15);
}

// One heavy atom in P -1 at Cu, a ring carbon of alert made Sn or I: the superposition peak of the heavy atom
// splits in two, and a wrong centre between the halves outscores the right one by the superposition's peaks
// and by the CFOM (the intensities of the two halves correlate with the data almost as those of the atom on
// its site do); the fit of the heavy atom to the E values puts it on its site.
TEST_F(HeavyAtomCrystal, PattersonRunPutsTheOneHeavyAtomOfACentrosymmetricCrystalOnItsSite) {
  const HeavyCase cases[] = {
      {"alert", "C3", "Sn", 2.14, 1.54184, 0},
      {"alert", "C6", "Sn", 2.14, 1.54184, 0},
      {"alert", "C3", "I", 2.14, 1.54184, 0},
  };
  for (const HeavyCase& c : cases) {
    const std::string name = name_of(c);
    SCOPED_TRACE(name);
    const Run run = solve(c);
    ASSERT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(run.heavy_on_site, 1) << read_file(folder / "test.res");
    const auto [on_true, of] = true_atoms_found(folder / "true.res", run.atoms);
    const double r1 = r1_against_data(run.model, run.atoms, run.files.hkl);
    RecordProperty(name,
                   std::to_string(on_true) + " of " + std::to_string(of) + " on true atoms, R1 " + std::to_string(r1));
    std::printf("%s: heavy atom on its site %d, %d of %zu true atoms found, R1 %.3f\n", name.c_str(), run.heavy_on_site,
                on_true, of, r1);
  }
}

}  // namespace
}  // namespace orvex::core_test
