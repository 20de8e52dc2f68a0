// Model > AUTO-START on a project that holds nothing but a CAD4 data file and an instruction file with the
// cell: the data are reduced without a question, then the structure is solved. The solution is checked
// against the published atoms by the test helpers' own matcher.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "assign_project_fixture.hpp"
#include "cad4_data.hpp"
#include "gui/driver.hpp"
#include "gui/output_window.hpp"
#include "orvex/autostart/autostart.hpp"
#include "orvex/autostart/install.hpp"
#include "orvex/core/routines.hpp"
#include "orvex/core/system_programs.hpp"
#include "orvex_test/structure_match.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

// Auto-start works through process-wide state: its step table, the external program table, menu
// routines and the current directory. The fixture saves or clears these around the test so that
// later tests in the same process do not inherit them.
class AutostartCad4 : public assign_test::AssignProject {
protected:
  void SetUp() override {
    AssignProject::SetUp();
    // These copies must be taken before install_autostart and the assignments below, or TearDown
    // would restore the changed values.
    saved_steps_ = autostart_steps();
    saved_viewer_ = EXTERNAL_PROGRAM_TABLE[program_slot::RasMol];
    saved_cwd_ = fs::current_path();
    gui::driver().clear();
    gui::driver().set_timeout(5000);
    install_autostart();
    // Set after the installation, so that the empty pause is the one in force and the run does not
    // wait between steps.
    autostart_steps().pause = [](double) {};
    // The viewer slot points to the test's own program, so a launch from the run does not open a
    // real viewer.
    EXTERNAL_PROGRAM_TABLE[program_slot::RasMol] = ORVEX_RECORD_ARGS_PROGRAM;
  }
  void TearDown() override {
    // An error the driver collected during the dialogs fails the test even if its own checks
    // passed; the first one is printed.
    const auto errors = gui::driver().take_errors();
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.front());
    // Handles run from 1 to the last one given out; the counter goes back to 0 once those windows
    // are gone.
    for (int h = 1; h <= JOB_CONTROL.output_window_handle; ++h) gui::delete_output_window(h);
    JOB_CONTROL.output_window_handle = 0;
    autostart_steps() = saved_steps_;
    EXTERNAL_PROGRAM_TABLE[program_slot::RasMol] = saved_viewer_;
    for (const char* label : {"RUN_AUTOSTART", "RUN_MODELDRAW", "RUN_BABEL", "ABOUTORVEX"}) set_menu_routine(label, nullptr);
    // The test moves into the project folder, and Windows refuses to delete a process's current
    // directory, so leave it before the base class cleans up.
    fs::current_path(saved_cwd_);
    AssignProject::TearDown();
  }

 private:
  AutostartSteps saved_steps_;
  std::string saved_viewer_;
  fs::path saved_cwd_;
};

TEST_F(AutostartCad4, ACad4DataFileAndTheCellAloneAreReducedThenSolved) {
  const fs::path folder = folder_ / "sucrose";
  fs::create_directories(folder);
  {
    // The inner block closes both streams at its end, so the instruction file is fully written
    // before the project is set up from it.
    std::ifstream res(orvex_test::structure_file("sucrose", "res"));
    std::ofstream ins(folder / "sucrose.ins");
    ins << "TITL sucrose\n";
    // Only lines that begin with one of the four cards are copied; rfind with position 0 is a
    // prefix test. No atom reaches the instruction file, so the solution cannot simply be read
    // back.
    for (std::string line; std::getline(res, line);)
      for (const char* card : {"CELL", "ZERR", "SFAC", "UNIT"})
        if (line.rfind(card, 0) == 0) ins << line << '\n';
    // LATT -1 without SYMM cards describes P1, so the "P 21" checked below has to be found by the
    // run.
    ins << "LATT -1\nHKLF 4\nEND\n";
    const cad4_data::Source source = cad4_data::merged_source(orvex_test::structure_file("sucrose", "cif"),
                                                              orvex_test::structure_file("sucrose", "hkl"), 27.5);
    std::ofstream(folder / "sucrose.dat") << cad4_data::make_cad4_file(source, {}).text;
  }
  PROJECT_STATE.structure_folder = folder.string();
  PROJECT_STATE.structure_name = "sucrose";
  OVXFILESETUP();
  fs::current_path(folder);
  // Clears any model and crystal data left in the globals, so that the results checked below come
  // from this run.
  STRUCTURE_MODEL.reset();
  CRYSTAL_INFO = CrystalInfo{};
  boxes_.clear();
  auto& d = gui::driver();
  // The answers are scripted before RUN_AUTOSTART because the box opens inside that call. This
  // wait gets a much longer limit than the fixture's 5000.
  d.wait_for("Structure Data for *", 120000);
  d.type_after("Chemical formula :", "C12 H22 O11");
  d.type_after("Colour :", "colourless");
  d.type_after("Crystal morphology :", "block");
  d.type_after("Crystal size (mm) :", "0.30 0.20 0.10");
  d.press("&OK");
  RUN_AUTOSTART();

  EXPECT_TRUE(fs::exists(folder / "sucrose.hkl"));
  EXPECT_TRUE(fs::exists(folder / "xcad4.lst"));
  EXPECT_TRUE(fs::exists(folder / "dreduc.cif"));
  EXPECT_EQ(CRYSTAL_INFO.space_group, "P 21");
  const fs::path res = folder / "sucrose.res";
  // Stops here if there is no result, since the matching below has to read this file; the message
  // boxes shown are printed as a clue.
  ASSERT_TRUE(fs::exists(res)) << boxes_;
  const auto published = match_test::read_res(orvex_test::structure_file("sucrose", "res"));
  const double found = match_test::matched_fraction(published, match_test::read_result_sites(res));
  std::printf("sucrose from CAD4 data: %.1f%% of %zu published atoms found\n", 100.0 * found, published.atoms.size());
  // The fraction runs from 0 to 1: with 23 atoms, for example, 21 found (0.913) would pass and 20
  // (0.870) would not.
  EXPECT_GE(found, 0.9);
}

}  // namespace
}  // namespace orvex
