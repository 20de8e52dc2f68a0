// hkl's first choice on the whole table of computed data sets, at both strengths, on two models of each group.
#include "../assign_table.hpp"

namespace hkl {
namespace {

class HklTable : public testing::TestWithParam<int> {};

TEST_P(HklTable, TheModelsGroupIsTheFirstChoice) {
  const computed_data::Case& c = computed_data::acceptance_cases[GetParam()];
  assign_table::expect_right_groups({c}, 5);
  assign_table::expect_right_groups({c}, 21);
}

INSTANTIATE_TEST_SUITE_P(EveryGroup, HklTable,
                         testing::Range(0, static_cast<int>(std::size(computed_data::acceptance_cases))));

}  // namespace
}  // namespace hkl
