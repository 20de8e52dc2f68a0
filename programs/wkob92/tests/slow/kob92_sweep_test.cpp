// Twenty-four made-up P21212 crystals of the short-axis kind (a flat molecule of fifty atoms stacked along
// c = 4.8 Å, Cu radiation), each through the KOB92 panel's checks and its default command file into
// wkob92's job loop: every one is solved (95 % of its atoms, matched against the model the data came
// from). Slow: a few seconds each.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "orvex/model/element_table.hpp"
#include "orvex/model/spacegroups.hpp"
#include "orvex/refine/kob_command_file.hpp"
#include "orvex_test/structure_match.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "computed_data.hpp"
#include "wkob92/job.hpp"
#include "wkob92/shell.hpp"

namespace orvex {
namespace {

TEST(Kob92Sweep, EveryShortAxisP21212CrystalIsSolved) {
  READPROPERTIESFILE(orvex_test::data_dir().string());
  if (SPACEGROUP_TABLE.count() == 0) load_sginfo(orvex_test::data_file("sginfo.dat").string(), SPACEGROUP_TABLE);
  int solved = 0;
  for (std::uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE(seed);
    computed_data::MoleculeOptions m;
    m.seed = seed;
    const computed_data::Model model = computed_data::make_structure(m, {}, "sweep");
    orvex_test::TempFolder tmp("kob92-sweep");
    const std::string res = computed_data::res_text(model);
    tmp.write("model.res", res);
    tmp.write("abc.hkl",
              computed_data::hkl_text(computed_data::compute(model, computed_data::molecule_data()).reflections));

    KobPanelValues v;
    v.cell = xtalmath::UnitCell(model.cell.parameters());
    v.elements.clear();
    v.contents.clear();
    for (const auto& [element, count] : computed_data::cell_content(model)) {
      v.elements += element + " ";
      v.contents += std::to_string(count) + " ";
    }
    v.space_group = "P21212";
    const KobCheck check = check_kob_values(v, 92);
    ASSERT_TRUE(check.data) << check.message;
    KobCommandData data = *check.data;
    data.reflection_file = "abc.hkl";
    std::string commands;
    for (const std::string& card : kob_command_cards(*kob_program(92), data, {"abc", "sweep", "abc.res"}))
      commands += (card == "%window" ? "%nowindow" : card) + "\n";

    std::istringstream in(commands);
    std::ofstream listing(tmp / "kob92.lst");
    wkob92::Run run(in, listing, tmp.path());
    run.form_dat = orvex_test::data_file("form.dat");
    wkob92::install_commands(run);
    EXPECT_EQ(run.KOB92(), 0);
    listing.close();
    const auto published = orvex::match_test::read_res(tmp / "model.res");
    const double found =
        orvex::match_test::matched_fraction(published, orvex::match_test::read_result_sites(tmp / "abc.res"));
    EXPECT_GE(found, 0.95);
    solved += found >= 0.95 ? 1 : 0;
  }
  EXPECT_EQ(solved, 24);
}

}  // namespace
}  // namespace orvex
