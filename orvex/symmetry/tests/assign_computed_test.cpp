// The space-group assignment on data computed from a model with gemmi (tools/computed_data) at the strength of
// an ordinary data set (mean I/sigma 20) and of a weak one (2.5), with and without the E statistics before
// it. A representative part of the table runs here; every group of it, and more, under the label "slow".
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "assign_computed_fixture.hpp"

namespace orvex {
namespace {

using namespace assign_test;
using computed_data::acceptance_cases;

// C c, P n a 21 and P 3 1 c are told from their centrosymmetric partners by the intensities alone; P 63/m
// needs the hexagonal system proposed; F m -3 m the highest class of all.
TEST_F(AssignComputed, ARepresentativePartOfTheTableAtBothStrengths) {
  expect_right_groups({acceptance_cases[1], acceptance_cases[2]}, 5);
}

TEST_F(AssignComputed, TrigonalHexagonalAndCubicPartsOfTheTableAtBothStrengths) {
  expect_right_groups({acceptance_cases[7], acceptance_cases[8], acceptance_cases[13]}, 5);
}

// The highest class with acceptable R(int) is looked for among all 14, the hexagonal ones included; on weak
// data by the rule of the Friedel pairs, and the listing says so.
TEST_F(AssignComputed, TheHighestClassOfTrigonalDataIsAHexagonalOne) {
  const std::pair<const computed_data::Case*, const char*> cases[] = {
      {&acceptance_cases[9], "-31m(hex)"}, {&acceptance_cases[10], "-3(hex)"}, {&acceptance_cases[7], "6/m"}};
  for (double strength : {computed_data::ordinary_strength, computed_data::weak_strength})
    for (const auto& [c, laue] : cases) {
      std::string text;
      assign(computed_data::model_of(*c, strength, 5), false, text);
      EXPECT_NE(text.find(std::string("  Highest diffraction symmetry with reasonable R(int) = ") + laue + "\n"),
                std::string::npos)
          << c->group << " at " << strength << "\n"
          << text;
      const bool note = text.find("  (weak data: its R(int) is above 0.10") != std::string::npos;
      if (strength == computed_data::ordinary_strength) {
        EXPECT_FALSE(note) << c->group << "\n" << text;
      }
    }
}

// A merged file (one reflection per group of equivalents, so each absence class holds a handful of
// reflections) and a file without the axial rows: the table rows the data cannot settle must not cost
// the group its place.
TEST_F(AssignComputed, MergedDataAndMissingAxialRowsStillFindTheirGroup) {
  struct Variant {
    const computed_data::Case* c;
    bool merged, no_axial;
  };
  const Variant variants[] = {{&acceptance_cases[11], true, false}, {&acceptance_cases[6], false, true},
                              {&acceptance_cases[13], false, true}, {&acceptance_cases[3], false, true},
                              {&acceptance_cases[0], false, true},  {&acceptance_cases[4], false, true}};
  for (const Variant& v : variants) {
    computed_data::RandomModel m = computed_data::model_of(*v.c, computed_data::ordinary_strength, 13);
    m.merged = v.merged;
    m.no_axial = v.no_axial;
    std::string text;
    EXPECT_EQ(assign(m, true, text), v.c->symbol)
        << v.c->group << (v.merged ? " merged" : " without axial rows") << "\n"
        << text;
  }
}

}  // namespace
}  // namespace orvex
