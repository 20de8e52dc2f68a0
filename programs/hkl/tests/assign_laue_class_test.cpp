// hkl chooses the space group within the Laue class the data show, as the assignment of orvex32 does: data
// computed (tools/computed_data) in every rhombohedral group on hexagonal axes with the obverse reflections, on
// rhombohedral axes and in the hexagonal P cell with the reflections the lattice forbids, and in the group of lowest
// symmetry of every other Laue class with more than one; groups of one class that no reflection condition tells apart
// are told by their centric and enhanced reflections.
#include "assign_table.hpp"

#include <gemmi/symmetry.hpp>

#include <iterator>
#include <vector>

namespace hkl {
namespace {

using Rows = std::array<std::array<double, 3>, 3>;
using computed_data::lowest_of_their_class;
using computed_data::r_primitive;
using computed_data::rhombohedral_cases;

// The group hkl selects at the strength of an ordinary data set, the model given in `setting`; with
// `stated_primitive` the instruction file says LATT -1 for its centred lattice, the reflections the centring
// forbids in the file (I about 0), as integration in a primitive cell of the same axes gives them.
std::string selected(const computed_data::Case& c, const Rows& setting, std::string& listing,
                     bool stated_primitive = false) {
  orvex_test::TempFolder dir("hkl-laue-class");
  computed_data::RandomModel m = computed_data::model_of(c, computed_data::ordinary_strength, 5);
  m.setting = setting;
  computed_data::write_instructions(dir.path() / "computed.ins", m);
  if (stated_primitive) {
    std::string text = orvex_test::read_file(dir.path() / "computed.ins");
    const std::size_t at = text.find("LATT -");
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) text.replace(at, 7, "LATT -1");
    dir.write("computed.ins", text);
  }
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

TEST(HklLaueClass, RhombohedralGroupsGivenInTheHexagonalPrimitiveCell) {
  for (const computed_data::Case& c : rhombohedral_cases) {
    std::string listing;
    EXPECT_EQ(selected(c, identity, listing, true), c.symbol) << c.group << "\n" << listing;
  }
}

TEST(HklLaueClass, TheLowestGroupOfEveryOtherClass) {
  for (const computed_data::Case& c : lowest_of_their_class) {
    std::string listing;
    EXPECT_EQ(selected(c, identity, listing), c.symbol) << c.group << "\n" << listing;
  }
}

// A cell exactly of a higher metric than the crystal's Laue class: the class is the one the data show (gemmi's of
// the model's group, with the axis of a monoclinic one), and the group the model's.
TEST(HklLaueClass, CellsOfAMetricHigherThanTheirClass) {
  std::vector<computed_data::Case> cases(std::begin(computed_data::exact_metric_cases),
                                         std::end(computed_data::exact_metric_cases));
  cases.insert(cases.end(), std::begin(computed_data::exact_metric_other_axes),
               std::end(computed_data::exact_metric_other_axes));
  for (const computed_data::Case& c : cases) {
    std::string listing;
    EXPECT_EQ(selected(c, identity, listing), c.symbol) << c.group << "\n" << listing;
    const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name(c.group);
    ASSERT_NE(sg, nullptr);
    std::string laue = sg->laue_str();
    if (laue == "2/m" && sg->qualifier[0] == 'a') laue = "2/m 1 1";
    if (laue == "2/m" && sg->qualifier[0] == 'c') laue = "1 1 2/m";
    EXPECT_NE(listing.find(std::string(" Highest diffraction symmetry compatible with cell metrics = ") + laue + "\n"),
              std::string::npos)
        << c.group << "\n"
        << listing;
  }
}

// Where one element holds most of the scattering the intensities cannot choose between a group and its
// centrosymmetric partner, and hkl, which has no structure, says so beside the odds it lists: alert (P -1)
// with its C1 made Br at Mo (2 x 35^2 of 2 x 35^2 + 42 x 6^2 + 2 x 7^2: 0.60 of the cell's scattering power),
// not alert itself (its N 2 x 7^2 of 2 x 7^2 + 44 x 6^2: 0.06).
TEST(HklCentricity, AHeavyAtomCrystalIsSaidToNeedItsStructure) {
  struct Case {
    const char* label;  // the atom made Br, empty for none
    bool said;
  };
  for (const Case c : {Case{"C1", true}, Case{"", false}}) {
    SCOPED_TRACE(c.label);
    computed_data::Model m = computed_data::read_cif_model(orvex_test::structure_file("alert", "cif"));
    if (*c.label) m = computed_data::with_heavy_atom(m, c.label, "Br", 1.94);
    computed_data::DataOptions options;
    options.dispersion = true;
    options.noise = computed_data::Noise::relative;
    options.theta_max = 27.5;
    const computed_data::Files files = computed_data::make_files(m, options, "TREF");
    orvex_test::TempFolder dir("hkl-heavy");
    dir.write("computed.ins", files.ins);
    dir.write("computed.hkl", files.hkl);
    CommandLine command;
    command.reflections = "computed.hkl";
    command.instructions = "computed.ins";
    command.steps = {false, true, true, true, true};
    const RunOutcome out = run_hkl(command, dir.path(), RunWindows{});
    EXPECT_EQ(out.end, RunEnd::finished);
    const std::string listing = orvex_test::read_file(dir.path() / "hkl.lst");
    EXPECT_EQ(listing.find(" One element holds 0.60 of the scattering power of the cell contents: the intensities "
                           "do not tell the centricity") != std::string::npos,
              c.said)
        << listing;
  }
}

}  // namespace
}  // namespace hkl
