// hkl chooses the space group within the Laue class the data show, as the assignment of orvex32 does: data
// computed (tools/computed_data) in every rhombohedral group on hexagonal axes with the obverse reflections and
// on rhombohedral axes, and in the group of lowest symmetry of every other Laue class with more than one; groups
// of one class that no reflection condition tells apart are told by their centric and enhanced reflections.
#include "assign_table.hpp"

namespace hkl {
namespace {

using Rows = std::array<std::array<double, 3>, 3>;
using computed_data::lowest_of_their_class;
using computed_data::r_primitive;
using computed_data::rhombohedral_cases;

// The group hkl selects at the strength of an ordinary data set, the model given in `setting`.
std::string selected(const computed_data::Case& c, const Rows& setting, std::string& listing) {
  orvex_test::TempFolder dir("hkl-laue-class");
  computed_data::RandomModel m = computed_data::model_of(c, computed_data::ordinary_strength, 5);
  m.setting = setting;
  computed_data::write_instructions(dir.path() / "computed.ins", m);
  computed_data::write_hkl(dir.path() / "computed.hkl", computed_data::compute(m));
  CommandLine command;
  command.reflections = "computed.hkl";
  command.instructions = "computed.ins";
  command.steps = {false, true, true, true, true};
  const RunOutcome out = run_hkl(command, dir.path(), RunWindows{});
  EXPECT_EQ(out.end, RunEnd::finished) << c.group;
  listing = orvex_test::read_file(dir.path() / "hkl.lst");
  return out.selected;
}

constexpr Rows identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

TEST(HklLaueClass, RhombohedralGroupsOnBothAxes) {
  for (const Rows& setting : {identity, r_primitive})
    for (const computed_data::Case& c : rhombohedral_cases) {
      std::string listing;
      EXPECT_EQ(selected(c, setting, listing), c.symbol)
          << c.group << (setting == identity ? " on hexagonal axes" : " on rhombohedral axes") << "\n"
          << listing;
    }
}

TEST(HklLaueClass, TheLowestGroupOfEveryOtherClass) {
  for (const computed_data::Case& c : lowest_of_their_class) {
    std::string listing;
    EXPECT_EQ(selected(c, identity, listing), c.symbol) << c.group << "\n" << listing;
  }
}

}  // namespace
}  // namespace hkl
