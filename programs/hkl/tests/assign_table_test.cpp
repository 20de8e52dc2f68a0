// hkl's first choice on computed data of a representative part of the table, at the strength of an ordinary
// data set and of a weak one; the whole table runs under the label "slow".
#include "assign_table.hpp"

namespace hkl {
namespace {

using computed_data::acceptance_cases;

TEST(HklTable, TheGroupsThatOnlyTheIntensitiesTellApart) {
  assign_table::expect_right_groups({acceptance_cases[1], acceptance_cases[2], acceptance_cases[8]}, 5);
}

TEST(HklTable, HexagonalCubicAndWeakOrthorhombicData) {
  assign_table::expect_right_groups({acceptance_cases[7], acceptance_cases[13], acceptance_cases[4]}, 5);
}

}  // namespace
}  // namespace hkl
