// A Patterson run on heavy-atom crystals made from published ones (alert with its methyl carbon C2 made Br
// or I, sucrose with its O4 made Br; data with f' and f'' at Mo and Cu and 2 % noise): the heavy atoms
// phase the rest, and the result file holds the structure, not only its heavy atoms. Judged against the
// true model by the tests' own matcher (every origin shift and hand the group allows) and by the R1 of the
// result's atoms against the data, worked out here with gemmi's scattering factors.
#include <gtest/gtest.h>

#include <gemmi/elem.hpp>
#include <gemmi/fprime.hpp>
#include <gemmi/it92.hpp>
#include <gemmi/unitcell.hpp>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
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
  int least_on_true;  // of the structure's non-hydrogen atoms
};

TEST_F(SolverFolder, PattersonRunExpandsTheHeavyAtomsToTheStructure) {
  const HeavyCase cases[] = {
      {"alert", "C2", "Br", 1.94, 0.71073, 20},   {"alert", "C2", "Br", 1.94, 1.54184, 20},
      {"alert", "C2", "I", 2.14, 0.71073, 17},    {"sucrose", "O4", "Br", 1.94, 0.71073, 18},
      {"sucrose", "O4", "Br", 1.94, 1.54184, 18},
  };
  for (const HeavyCase& c : cases) {
    const std::string name = std::string(c.structure) + "-" + c.element + "-" + std::to_string(c.wavelength);
    SCOPED_TRACE(name);
    computed_data::Model model = computed_data::with_heavy_atom(
        computed_data::read_cif_model(testdata(c.structure, ".cif")), c.label, c.element, c.bond);
    model.wavelength = c.wavelength;
    computed_data::DataOptions options;
    options.dispersion = true;
    options.noise = computed_data::Noise::relative;
    options.theta_max = c.wavelength > 1 ? 67.5 : 27.5;
    const computed_data::Files files = computed_data::make_files(model, options, "PATT");
    job = {};
    make_state("test");
    write_ins(files.ins);
    write_text(folder / "test.hkl", files.hkl);
    write_text(folder / "true.res", files.res);
    run_shelxs(*st, {});
    ASSERT_TRUE(boxes.empty()) << boxes.front();
    const std::vector<ResultAtom> atoms = result_atoms(folder / "test.res");
    const auto [on_true, of] = true_atoms_found(folder / "true.res", atoms);
    const int named = static_cast<int>(atoms.size());
    const double r1 = r1_against_data(model, atoms, files.hkl);
    RecordProperty(name, std::to_string(on_true) + " of " + std::to_string(of) + " on true atoms, " +
                             std::to_string(named) + " named, R1 " + std::to_string(r1));
    std::printf("%s: %d of %zu true atoms found, %d named, R1 %.3f\n", name.c_str(), on_true, of, named, r1);
    EXPECT_GE(on_true, c.least_on_true) << read_file(folder / "test.res");
    // Every atom named stands on a true one, the heavy atom among them.
    EXPECT_LE(named - on_true, 1) << read_file(folder / "test.res");
    // A structure this complete accounts for the data: light-atom errors of a few tenths of an angstrom
    // and missing atoms keep R1 above a refined model's, but far below the heavy atom's alone (0.3).
    EXPECT_LT(r1, 0.2);
  }
}

}  // namespace
}  // namespace orvex::core_test
