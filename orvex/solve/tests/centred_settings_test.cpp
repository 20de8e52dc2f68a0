// Direct methods on a C 2/c crystal of twenty light atoms (C, N, O and S bonded at random, data with counting
// noise): the atoms named account for the data, each element where the data put it, for every crystal drawn.
// The sulfur atoms of such a model bond to more neighbours than a thioether, and were once given to nitrogen
// peaks half their height; R1 of the result's atoms against the data (worked out with gemmi) tells.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "computed_data.hpp"
#include "core_fixture.hpp"
#include "orvex/solve/solver.hpp"
#include "orvex_test/structure_match.hpp"
#include "result_fit.hpp"

namespace orvex::core_test {
namespace {

TEST_F(SolverFolder, CentredMonoclinicCrystalsAreSolvedWithTheirElements) {
  for (const unsigned seed : {1u, 2u, 4u, 7u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    computed_data::RandomModel m;
    m.group = "C 1 2/c 1";
    m.cell = computed_data::UnitCell(12.4, 14.2, 16.8, 90, 104, 90);
    m.atoms = 20;
    m.seed = seed;
    m.bonded = true;
    m.mean_isigma = 40;
    const computed_data::Data data = computed_data::compute(m);
    const computed_data::Model model = computed_data::random_model(m);
    job = {};
    make_state("test");
    write_text(folder / "true.res", computed_data::res_text(model));
    write_ins(ins_from_res(folder / "true.res"));
    const std::string hkl = computed_data::hkl_text(data.reflections);
    write_text(folder / "test.hkl", hkl);
    run_shelxs(*st, {});
    ASSERT_TRUE(boxes.empty()) << boxes.front();
    const std::vector<ResultAtom> atoms = result_atoms(folder / "test.res");
    const auto [on_true, of] = true_atoms_found(folder / "true.res", atoms);
    const double r1 = r1_against_data(model, atoms, hkl);
    std::printf("seed %u: %d of %zu true atoms found, %zu named, R1 %.3f\n", seed, on_true, of, atoms.size(), r1);
    EXPECT_GE(on_true, 17);
    // The right sites with the right elements (two wrong light atoms of twenty make 0.26); S named N gave
    // 0.45 to 0.55.
    EXPECT_LT(r1, 0.3) << read_file(folder / "test.res");
  }
}

}  // namespace
}  // namespace orvex::core_test
