// Solve > DIRDIF with a stand-in for the program in the folder DIRDIFDIR names: crysin from STRUCT.CIF
// confirmed in the control panel, the reflections copied to HKL and the procedure's keyword on the
// command; Cancel leaves no crysin and starts nothing; a second run uses crysin without the panel.
#include "orvex/refine/dirdif_windows.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "gui/driver.hpp"
#include "parst_pictures.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using orvex_test::read_file;

// Gives each test a project with a struct.cif, a dirdif program in its own folder and no DIRDIFDIR
// in the environment. A test that wants the program found sets the variable itself.
class DirdifWindows : public test::FrontEndWindows {
 protected:
  void SetUp() override {
    FrontEndWindows::SetUp();
    use_structure("alert");
    fs::create_directories(root_ / "dirdif");
    fs::create_symlink(ORVEX_OUTSIDE_STANDIN, root_ / "dirdif" / "dirdif");
    // With program locking on, the tests can read dirdif-args.txt directly after RUN_DIRDIF,
    // without waiting for it to appear as the tests of detached programs do.
    OPTION_FLAGS[option::ProgramLocking] = 1;
    // The values matter to the expectations: 44 C, 46 H and 2 N per cell with Z = 2 give the
    // formula C 22 H 23 N 1 in crysin.
    write(folder_ / "struct.cif",
          "data_abc\n_symmetry_space_group_name_H-M 'P -1'\n_cell_measurement_wavelength 0.71073\n"
          "_cell_formula_units_Z 2\n_cell_length_a 9.7438(15)\n_cell_length_b 9.9224(16)\n_cell_length_c "
          "10.9840(19)\n_cell_angle_alpha 64.086(6)\n_cell_angle_beta 78.354(7)\n_cell_angle_gamma 63.503(6)\n"
          "loop_\n_atom_type_symbol\n_atom_type_number_in_cell\nC 44\nH 46\nN 2\n");
  }
  // Keeps a DIRDIFDIR set on the test machine from reaching the tests; the old value comes back
  // when the fixture is destroyed.
  orvex_test::ScopedEnv dirdifdir_{"DIRDIFDIR", std::nullopt};
};

TEST_F(DirdifWindows, PattyWithThePanelsStartFile) {
  orvex_test::ScopedEnv dir("DIRDIFDIR", (root_ / "dirdif").string());
  // The answers are prepared before RUN_DIRDIF, because the panel holds up that call until it is
  // answered.
  test::shown_in_full(gui::driver().wait_for("DIRDIF Control Panel"), "dirdif_panel").toggle("Cu").press("&OK");
  RUN_DIRDIF(1);
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  const std::string crysin = read_file(folder_ / "crysin");
  // The CIF gives 0.71073, so Cu in crysin shows that the panel's choice replaced it.
  EXPECT_NE(crysin.find("\nWAVE     Cu\n"), std::string::npos) << crysin;
  EXPECT_NE(crysin.find("\nFORMUL   C    22 H    23 N     1\n"), std::string::npos) << crysin;
  EXPECT_EQ(read_file(folder_ / "HKL"), read_file(folder_ / "abc.hkl"));
  // Option 1 adds the keyword PATTY after the folder; the second run, with option 0, passes the
  // folder alone.
  EXPECT_EQ(test::standin_record(folder_ / "dirdif-args.txt"), (std::vector<std::string>{folder_.string(), "PATTY"}));

  // crysin is there now: no panel, the file as it is.
  fs::remove(folder_ / "dirdif-args.txt");
  // The record was removed first, so the one read below must come from this run. No panel answer
  // is prepared either, and the idle check at the end confirms that none was needed.
  RUN_DIRDIF(0);
  EXPECT_EQ(read_file(folder_ / "crysin"), crysin);
  EXPECT_EQ(test::standin_record(folder_ / "dirdif-args.txt"), std::vector<std::string>{folder_.string()});
  EXPECT_TRUE(gui::driver().idle());
}

TEST_F(DirdifWindows, CancelLeavesNoStartFileAndStartsNothing) {
  orvex_test::ScopedEnv dir("DIRDIFDIR", (root_ / "dirdif").string());
  gui::driver().wait_for("DIRDIF Control Panel").press("&Cancel");
  RUN_DIRDIF(2);
  // Neither file may exist: crysin would make the next run skip the panel, and the record would
  // mean that the program was started.
  EXPECT_FALSE(fs::exists(folder_ / "crysin"));
  EXPECT_FALSE(fs::exists(folder_ / "dirdif-args.txt"));
}

TEST_F(DirdifWindows, AnUnknownSpaceGroupWritesNoStartFile) {
  orvex_test::ScopedEnv dir("DIRDIFDIR", (root_ / "dirdif").string());
  std::string text = read_file(folder_ / "struct.cif");
  // The 6 characters replaced are P -1 with its two quotes. The new symbol is unknown, so the run
  // must stop before any panel, which is why no answer is prepared.
  text.replace(text.find("'P -1'"), 6, "'Q 9'");
  write(folder_ / "struct.cif", text);
  RUN_DIRDIF(0);
  EXPECT_TRUE(boxes_.has("Unrecognised space group symbol Q 9%nlin struct.cif. No CRSYIN file written")) << boxes_;
  EXPECT_FALSE(fs::exists(folder_ / "crysin"));
  EXPECT_FALSE(fs::exists(folder_ / "dirdif-args.txt"));
  EXPECT_TRUE(gui::driver().idle());
}

TEST_F(DirdifWindows, WithoutTheProgramTheAdviceComesAndNothingIsWritten) {
  // The first of two cases: the fixture leaves the variable unset. The second sets it to a folder
  // that does not exist, and the advice must then name the full path that was tried.
  RUN_DIRDIF(1);
  // Each advice says what DIRDIF does, where it comes from and how Orvex finds it.
  const auto advises = [](const std::string& text) {
    for (const char* part : {"difference structure factors", "Radboud University Nijmegen", "DIRDIFDIR=/opt/dirdif",
                             "program dirdif there"})
      EXPECT_NE(text.find(part), std::string::npos) << part;
  };
  ASSERT_EQ(boxes_.size(), 1u) << boxes_;
  EXPECT_THAT(boxes_.back().text, ::testing::StartsWith("Environment variable DIRDIFDIR not set%nl"));
  advises(boxes_.back().text);
  orvex_test::ScopedEnv dir("DIRDIFDIR", (root_ / "nowhere").string());
  RUN_DIRDIF(1);
  EXPECT_THAT(boxes_.back().text, ::testing::StartsWith("Program DIRDIF not available"));
  EXPECT_NE(boxes_.back().text.find((root_ / "nowhere" / "dirdif").string()), std::string::npos);
  advises(boxes_.back().text);
  // Checked after both runs, so neither case may have copied the reflections or written a start
  // file.
  EXPECT_FALSE(fs::exists(folder_ / "HKL"));
  EXPECT_FALSE(fs::exists(folder_ / "crysin"));
}

}  // namespace
}  // namespace orvex
