// The whole table of computed data sets (tools/computed_data) through the space-group assignment, at both
// strengths, with and without the E statistics first, on two models of each group; and four groups more.
#include <gtest/gtest.h>

#include "../assign_computed_fixture.hpp"

namespace orvex {
namespace {

using namespace assign_test;

class AssignTable : public AssignComputed, public ::testing::WithParamInterface<int> {};

TEST_P(AssignTable, TheModelsGroupIsTheFirstChoice) {
  const computed_data::Case& c = computed_data::acceptance_cases[GetParam()];
  expect_right_groups({c}, 5);
  expect_right_groups({c}, 21);
}

INSTANTIATE_TEST_SUITE_P(EveryGroup, AssignTable,
                         ::testing::Range(0, static_cast<int>(std::size(computed_data::acceptance_cases))));

TEST_F(AssignComputed, MoreGroupsAtBothStrengths) {
  const computed_data::Case more[] = {
      {"P 1 21/n 1", "P 21/n", "", {8.71, 12.06, 10.42, 90, 96.2, 90}, 12},
      {"C 1 2/c 1", "C 2/c", "", {16.21, 8.33, 14.08, 90, 112.3, 90}, 12},
      {"P 21 21 21", "P 21 21 21", "", {7.34, 9.81, 12.62, 90, 90, 90}, 12},
      {"I a -3 d", "I a -3 d", "", {12.02, 12.02, 12.02, 90, 90, 90}, 2},
      {"P -1", "P -1", "", {7.12, 8.43, 9.61, 81.2, 76.4, 69.8}, 10},
  };
  for (const computed_data::Case& c : more) expect_right_groups({c}, 9);
}

}  // namespace
}  // namespace orvex
