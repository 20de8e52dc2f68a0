// The space group chosen within the Laue class the data show. Data computed from models (tools/computed_data)
// in every rhombohedral group, on hexagonal axes with the obverse reflections and on rhombohedral axes, and in
// the group of lowest symmetry of every other Laue class with more than one group: a group of a lower Laue class
// (R 3 for R 3 2 data) merges the data as well as the right one and is more common, and must not be chosen;
// groups of one Laue class that no reflection condition tells apart (R 3 2 and R 3 m, P 4 2 2 and P -4 2 m) are
// told by the reflections that their symmetry makes centric or stronger.
#include <gtest/gtest.h>

#include <gemmi/symmetry.hpp>

#include <optional>
#include <string>
#include <vector>

#include "assign_computed_fixture.hpp"

namespace orvex {
namespace {

using namespace assign_test;
using computed_data::Case;
using computed_data::lowest_of_their_class;
using computed_data::rhombohedral_cases;

class AssignLaueClass : public AssignComputed {
 protected:
  // The group chosen for the case's data, with and without the E statistics first; the listing on failure.
  void expect_chosen(const Case& c, const std::string& symbol, bool rhombohedral_axes) {
    for (bool estats : {true, false}) {
      computed_data::RandomModel m = computed_data::model_of(c, computed_data::ordinary_strength, 5);
      if (rhombohedral_axes) m.setting = computed_data::r_primitive;
      std::string text;
      const std::string chosen = assign(m, estats, text);
      EXPECT_EQ(chosen, symbol) << c.group << (estats ? " after" : " without") << " the E statistics\n" << text;
    }
  }
};

// On weak data (mean I/sigma 2.5) the special reflections may not tell the groups of a class apart; the class
// itself must still be the model's (R 3 2 data never get R 3 or R -3).
TEST_F(AssignLaueClass, WeakDataStillKeepToTheirLaueClass) {
  for (const Case& c : {rhombohedral_cases[2], rhombohedral_cases[3], lowest_of_their_class[0],
                        lowest_of_their_class[4], lowest_of_their_class[9]}) {
    const computed_data::RandomModel m = computed_data::model_of(c, computed_data::weak_strength, 5);
    std::string text;
    const std::string chosen = assign(m, false, text);
    const gemmi::SpaceGroup* want = gemmi::find_spacegroup_by_name(c.group);
    const gemmi::SpaceGroup* got = gemmi::find_spacegroup_by_name(chosen);
    ASSERT_NE(got, nullptr) << chosen << "\n" << text;
    EXPECT_EQ(got->laue_class(), want->laue_class()) << c.group << ": " << chosen << "\n" << text;
  }
}

TEST_F(AssignLaueClass, RhombohedralGroupsOnHexagonalAxes) {
  for (const Case& c : rhombohedral_cases) expect_chosen(c, std::string(c.symbol), false);
}

TEST_F(AssignLaueClass, RhombohedralGroupsOnRhombohedralAxes) {
  for (const Case& c : rhombohedral_cases) expect_chosen(c, std::string(c.symbol) + ":R", true);
}

// Given in the hexagonal P cell, with the reflections that the R lattice forbids in the file (I about 0): the E
// statistics count only those the lattice allows (an acentric group's data are no centric ones), and the group
// is chosen in R and within the class the data show.
TEST_F(AssignLaueClass, RhombohedralGroupsGivenInAHexagonalPrimitiveCell) {
  for (const Case& c : rhombohedral_cases) {
    const computed_data::RandomModel m = computed_data::model_of(c, computed_data::ordinary_strength, 5);
    std::string text;
    const std::string chosen = assign(m, true, text, true);
    EXPECT_EQ(chosen, c.symbol) << c.group << "\n" << text;
    // Never the wrong verdict (R 3 c's may stay undecided).
    const bool centric = gemmi::find_spacegroup_by_name(c.group)->is_centrosymmetric();
    EXPECT_NE(CRYSTAL_INFO.centricity, centric ? 'a' : 'c') << c.group << "\n" << text;
  }
}

// A cell exactly of a higher metric than the crystal's Laue class (beta 90.000, a = c, a = b, a = b = c): no group
// of the cell's crystal system fits, and the groups of the class the data show are tried.
TEST_F(AssignLaueClass, CellsOfAMetricHigherThanTheirClass) {
  for (const Case& c : computed_data::exact_metric_cases) expect_chosen(c, std::string(c.symbol), false);
}

// The monoclinic crystal with its two-fold axis along c or a in that cell: the Monoclinic groups take that axis as b,
// so none is chosen in these axes; the listing says why, and the change of axes that makes the axis b is offered
// (checked by the operations of the model's group carried to the new axes: gemmi's P 1 21/c 1).
TEST_F(AssignLaueClass, AMonoclinicCrystalWhoseTwoFoldAxisIsNotBInACellOfOrthorhombicMetric) {
  for (const Case& c : computed_data::exact_metric_other_axes) {
    const computed_data::RandomModel m = computed_data::model_of(c, computed_data::ordinary_strength, 5);
    std::string text;
    EXPECT_EQ(assign(m, true, text), "unknown") << c.group << "\n" << text;
    const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name(c.group);
    ASSERT_NE(sg, nullptr);
    const char axis = sg->qualifier[0];
    EXPECT_NE(text.find(std::string("their Laue class is 2/m with its two-fold axis along ") + axis), std::string::npos)
        << c.group << "\n"
        << text;
    const std::optional<xtalmath::Mat3> to_b = monoclinic_axis_to_b();
    ASSERT_TRUE(to_b.has_value()) << c.group;
    EXPECT_NEAR(to_b->determinant(), 1.0, 1e-12);
    // x' = (M^-1)^T x: the group's operations in the new axes are P 1 21/c 1's, in gemmi's reading.
    gemmi::Op change;
    const xtalmath::Mat3& r = *to_b;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) change.rot[i][j] = static_cast<int>(r(i + 1, j + 1)) * gemmi::Op::DEN;
    gemmi::GroupOps ops = sg->operations();
    ops.change_basis_forward(change);
    const gemmi::SpaceGroup* found = gemmi::find_spacegroup_by_ops(ops);
    ASSERT_NE(found, nullptr) << c.group;
    EXPECT_EQ(std::string(found->hm), "P 1 21/c 1") << c.group;
  }
}

TEST_F(AssignLaueClass, TheLowestGroupOfEveryOtherClass) {
  for (const Case& c : lowest_of_their_class) expect_chosen(c, std::string(c.symbol), false);
}

}  // namespace
}  // namespace orvex
