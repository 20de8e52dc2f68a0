// AUTO-START as the user runs it from the Model menu, on projects of published structures that hold
// nothing but the cell, the scattering types and the reflections: the crystal-data sheet is filled in
// through the window engine's driver, everything else runs by itself. The solution is checked against
// the published atoms by the test helpers' own matcher, not by the solver's code.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "assign_project_fixture.hpp"
#include "gui/driver.hpp"
#include "import_files.hpp"
#include "cad4_data.hpp"
#include "gui/output_window.hpp"
#include "orvex/autostart/autostart.hpp"
#include "orvex/autostart/install.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/routines.hpp"
#include "orvex/core/sg_frequencies.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/spacegroups.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/symmetry/reflection_list.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/structure_match.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

struct Published {
  const char* name;
  const char* group;    // the published space group, as the assignment names it
  const char* formula;  // for the crystal-data sheet
  const char* method;   // the solution method the new instruction file asks for
  double found;         // the fraction of the published non-hydrogen atoms the default run must find
};
// p21c holds gallium and aluminium, so its instruction file asks for the Patterson method, whose
// default run places the heavy atoms: at least the Ga and Al sites of the 104 published ones.
const Published structures[] = {
    {"sucrose", "P 21", "C12 H22 O11", "TREF", 1.0},
    {"alert", "P -1", "C22 H23 N", "TREF", 1.0},
    {"p21c", "P 21/c", "C34 H24 Al F36 Ga O4", "PATT", 2.0 / 104},
};

const std::vector<std::string_view> titles = {AUTOSTART_ESTATS, AUTOSTART_LATTICE, AUTOSTART_LEPAGE, AUTOSTART_ASSIGN,
                                              AUTOSTART_SHELXS};

// The space-group tests' project frame (the space-group, frequency and element tables loaded, the
// project state put back), with the run's own modules installed.
class AutostartRun : public assign_test::AssignProject {
 protected:
  void SetUp() override {
    AssignProject::SetUp();
    saved_steps_ = autostart_steps();
    saved_viewer_ = EXTERNAL_PROGRAM_TABLE[program_slot::RasMol];
    saved_cwd_ = fs::current_path();
    gui::driver().clear();
    gui::driver().set_timeout(5000);
    install_autostart();
    AutostartSteps& steps = autostart_steps();
    steps.pause = [](double) {};  // the pauses for a reader are not what is tested
    // The whole run's output stays in its window: the window keeps all of it, not the last 1000 lines.
    const auto estats = steps.estats;
    steps.estats = [estats](int silent, int& ierr) {
      if (gui::OutputWindow* w = gui::default_output_window()) w->set_maximum_lines(0);
      estats(silent, ierr);
    };
    // The viewer: a program that records its start; without a display it is not started.
    EXTERNAL_PROGRAM_TABLE[program_slot::RasMol] = ORVEX_RECORD_ARGS_PROGRAM;
  }
  void TearDown() override {
    const auto errors = gui::driver().take_errors();
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.front());
    for (int h = 1; h <= JOB_CONTROL.output_window_handle; ++h) gui::delete_output_window(h);
    JOB_CONTROL.output_window_handle = 0;
    autostart_steps() = saved_steps_;
    EXTERNAL_PROGRAM_TABLE[program_slot::RasMol] = saved_viewer_;
    for (const char* label : {"RUN_AUTOSTART", "RUN_MODELDRAW", "RUN_BABEL", "ABOUTORVEX"})
      set_menu_routine(label, nullptr);
    fs::current_path(saved_cwd_);
    AssignProject::TearDown();
  }

  // A new project of the structure: an instruction file of CELL, ZERR, LATT -1, SFAC and UNIT taken from
  // the published result, and the published reflections.
  fs::path project(const Published& p) {
    const fs::path folder = folder_ / p.name;
    fs::create_directories(folder);
    std::ifstream res(orvex_test::structure_file(p.name, "res"));
    std::ofstream ins(folder / (std::string(p.name) + ".ins"));
    ins << "TITL " << p.name << '\n';
    for (std::string line; std::getline(res, line);)
      for (const char* card : {"CELL", "ZERR", "SFAC", "UNIT"})
        if (line.rfind(card, 0) == 0) ins << line << '\n';
    ins << "LATT -1\nHKLF 4\nEND\n";
    ins.close();
    fs::copy_file(orvex_test::structure_file(p.name, "hkl"), folder / (std::string(p.name) + ".hkl"));
    PROJECT_STATE.structure_folder = folder.string();
    PROJECT_STATE.structure_name = p.name;
    OVXFILESETUP();
    fs::current_path(folder);
    clear_reflection_list();
    STRUCTURE_MODEL.reset();
    CRYSTAL_INFO = CrystalInfo{};
    return folder;
  }

  // The crystal-data sheet as a user fills it in and accepts it.
  void accept_sheet(const Published& p) {
    auto& d = gui::driver();
    d.wait_for("Structure Data for *", 120000);
    d.type_after("Chemical formula :", p.formula);
    d.type_after("Colour :", "colourless");
    d.type_after("Crystal morphology :", "block");
    d.type_after("Crystal size (mm) :", "0.30 0.20 0.10");
    d.press("&OK");
  }

  static std::vector<std::string> output_lines() {
    gui::OutputWindow* w = gui::find_output_window(JOB_CONTROL.output_window_handle);
    return w ? w->lines() : std::vector<std::string>{};
  }

 private:
  AutostartSteps saved_steps_;
  std::string saved_viewer_;
  fs::path saved_cwd_;
};

TEST_F(AutostartRun, PublishedStructuresAreSolvedFromTheCellAndTheReflectionsAlone) {
  for (const Published& p : structures) {
    SCOPED_TRACE(p.name);
    const fs::path folder = project(p);
    boxes_.clear();
    accept_sheet(p);
    RUN_AUTOSTART();
    EXPECT_EQ(JOB_CONTROL.automatic_run, 0);
    EXPECT_EQ(CRYSTAL_INFO.space_group, p.group);

    // The new instruction file and the copy the solution started from.
    const std::string ins = orvex_test::read_file(folder / (std::string(p.name) + ".ins"));
    EXPECT_NE(ins.find(std::string("\n") + p.method), std::string::npos) << ins;
    EXPECT_EQ(orvex_test::read_file(folder / "shelxs.ins"), ins);

    const fs::path res = folder / (std::string(p.name) + ".res");
    ASSERT_TRUE(fs::exists(res));
    const auto published = match_test::read_res(orvex_test::structure_file(p.name, "res"));
    const double found = match_test::matched_fraction(published, match_test::read_result_sites(res));
    RecordProperty(std::string(p.name) + "_matched_percent", std::to_string(100.0 * found));
    std::printf("%s: %.1f%% of %zu published atoms found\n", p.name, 100.0 * found, published.atoms.size());
    EXPECT_GE(found, p.found - 1e-9);
    const std::string listing = orvex_test::read_file(folder / "shelxs.lst");
    if (std::string(p.method) == "TREF") {
      EXPECT_NE(listing.find("RE ="), std::string::npos);
    }
    EXPECT_TRUE(fs::exists(folder / (std::string(p.name) + ".pdb")));

    // One output window holds the five steps, in order, then the result.
    const auto lines = output_lines();
    std::size_t at = 0;
    for (std::string_view title : titles) {
      const std::string banner = autostart_banner(title)[1];
      const auto it = std::find(lines.begin() + static_cast<std::ptrdiff_t>(at), lines.end(), banner);
      ASSERT_NE(it, lines.end()) << banner;
      at = static_cast<std::size_t>(it - lines.begin()) + 1;
    }
    const std::string result = " --->>> AUTO-START result: " + res.string();
    EXPECT_TRUE(std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(at), lines.end(),
                            [&](const std::string& l) { return l.rfind(result, 0) == 0; }));
    EXPECT_NE(std::find(lines.begin(), lines.end(), " Now starting MODELDRAW to view results ......"), lines.end());
    for (int h = 1; h <= JOB_CONTROL.output_window_handle; ++h) gui::delete_output_window(h);
    JOB_CONTROL.output_window_handle = 0;
  }
}

TEST_F(AutostartRun, AnImportCifAloneIsImportedThenSolved) {
  const Published& p = structures[0];
  const fs::path folder = project(p);
  fs::remove(folder / "sucrose.hkl");
  // The instrument's CIF of the whole published data set (tools/import_files).
  const auto source = import_files::read_source(orvex_test::structure_file(p.name, "cif"),
                                                orvex_test::structure_file(p.name, "hkl"), 0);
  {
    std::ofstream cif(folder / "import.cif");
    import_files::write_kappaccd_cif(source, {}, cif);
  }
  boxes_.clear();
  auto& d = gui::driver();
  d.wait_for("Import KappaCCD", 20000).grab((folder / "import_files.png").string()).expect_unclipped().press("&OK");
  accept_sheet(p);
  RUN_AUTOSTART();
  EXPECT_EQ(CRYSTAL_INFO.space_group, p.group);
  // The import wrote the project's reflection file from the CIF, and the run solved the structure from it.
  const std::string hkl = orvex_test::read_file(folder / "sucrose.hkl");
  EXPECT_EQ(static_cast<std::size_t>(std::count(hkl.begin(), hkl.end(), '\n')), source.reflections.size() + 1);
  if (const char* keep = std::getenv("ORVEX_KEEP_PNG"))
    fs::copy_file(folder / "import_files.png", keep, fs::copy_options::overwrite_existing);
  EXPECT_TRUE(fs::exists(folder / "dreduc.cif"));
  EXPECT_TRUE(fs::exists(folder / "faces.def"));
  const fs::path res = folder / "sucrose.res";
  ASSERT_TRUE(fs::exists(res));
  const auto published = match_test::read_res(orvex_test::structure_file(p.name, "res"));
  EXPECT_GE(match_test::matched_fraction(published, match_test::read_result_sites(res)), 1.0 - 1e-9);
}

TEST_F(AutostartRun, ACad4DataFileAloneIsReducedThenSolved) {
  const Published& p = structures[0];
  const fs::path folder = project(p);
  fs::remove(folder / "sucrose.hkl");
  // The CAD4 data file of the unique published reflections to 27.5 degrees theta (tools/cad4_data).
  const cad4_data::Source source = cad4_data::merged_source(orvex_test::structure_file(p.name, "cif"),
                                                            orvex_test::structure_file(p.name, "hkl"), 27.5);
  std::ofstream(folder / "sucrose.dat") << cad4_data::make_cad4_file(source, {}).text;
  boxes_.clear();
  accept_sheet(p);
  RUN_AUTOSTART();
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  EXPECT_EQ(CRYSTAL_INFO.space_group, p.group);
  EXPECT_TRUE(fs::exists(folder / "xcad4.lst"));
  EXPECT_TRUE(fs::exists(folder / "dreduc.cif"));
  EXPECT_TRUE(fs::exists(folder / "original.hkl"));
  const fs::path res = folder / "sucrose.res";
  ASSERT_TRUE(fs::exists(res));
  const auto published = match_test::read_res(orvex_test::structure_file(p.name, "res"));
  EXPECT_GE(match_test::matched_fraction(published, match_test::read_result_sites(res)), 1.0 - 1e-9);
}

TEST_F(AutostartRun, ARunThatEndsForLackOfDataLeavesTheModulesAskingAgain) {
  const fs::path folder = project(structures[0]);
  fs::remove(folder / "sucrose.hkl");
  RUN_AUTOSTART();
  EXPECT_EQ(JOB_CONTROL.automatic_run, 0);
  EXPECT_FALSE(fs::exists(folder / "shelxs.ins"));
  EXPECT_TRUE(boxes_.empty()) << boxes_;
}

}  // namespace
}  // namespace orvex
