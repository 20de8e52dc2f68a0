// Solve > SHELXS-86 and Solve > PATSEE on a project, with a stand-in in place of each outside program:
// the files written for it, its arguments and working folder, the Patterson run made for PATSEE, and the
// advice when the program is not installed.
#include "orvex/solve/outside_solvers_windows.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "gui/driver.hpp"
#include "gui/output_window.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/routines.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/solve/install.hpp"
#include "orvex_test/file_appears.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "xtalmath/text.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using orvex_test::read_file;

const fs::path alert_dir = orvex_test::testdata("alert");

// The stand-in's record: its working folder, then its arguments.
std::vector<std::string> recorded(const fs::path& file) {
  std::vector<std::string> fields;
  const std::string text = read_file(file);
  std::size_t at = 0;
  // Each field stands as its length, a colon, that many characters and one separator, so a field
  // may itself hold colons or line breaks. For "5:alert" plus a separator the colon is at 1, the
  // field runs from 2 to 6, and the next one starts at 1 + 1 + 5 + 1 = 8.
  while (at < text.size()) {
    const std::size_t colon = text.find(':', at);
    const std::size_t length = std::stoul(text.substr(at, colon - at));
    fields.push_back(text.substr(colon + 1, length));
    at = colon + 1 + length + 1;
  }
  return fields;
}

// A program started without waiting has its files written soon after.
bool appears(const fs::path& file) { return orvex_test::file_appears(file); }

// The routines under test work on process-wide state: the project state, job control, the file
// name table and the current folder. Each test gets fresh values in a scratch folder, and TearDown
// puts the earlier ones back, so a global changed in a new test must be one that is saved here.
class OutsideSolvers : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.emplace("orvex-outside-solvers");
    folder_ = fs::canonical(scratch_->path());
    saved_cwd_ = fs::current_path();
    saved_state_ = PROJECT_STATE;
    saved_job_ = JOB_CONTROL;
    saved_names_ = FILE_NAME_TABLE;
    PROJECT_STATE = ProjectState{};
    PROJECT_STATE.structure_folder = folder_.string() + "/";
    PROJECT_STATE.structure_name = "alert";
    fs::create_directory(folder_ / "bin");
    PROJECT_STATE.programs_folder = (folder_ / "bin").string() + "/";
    for (const char* program : {"shelxs86", "patsee"})
      fs::create_symlink(ORVEX_OUTSIDE_SOLVER_STANDIN, folder_ / "bin" / program);
    OVXFILESETUP();
    JOB_CONTROL = JobControl{};
    fs::current_path(folder_);
    READPROPERTIESFILE(orvex_test::data_dir().string());
    // The project's instructions are the published result file under another name. No alert.res
    // exists at the start, so a test that finds one has either copied it or had the solver write
    // it.
    fs::copy_file(alert_dir / "alert.res", folder_ / "alert.ins");
    fs::copy_file(alert_dir / "alert.hkl", folder_ / "alert.hkl");
    gui::driver().clear();
    gui::driver().set_timeout(5000);
  }
  void TearDown() override {
    const auto errors = gui::driver().take_errors();
    // The text after << is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(errors.empty()) << errors.front();
    // The windows are counted by the test's own JOB_CONTROL, so they must go before the saved one
    // is restored below.
    for (int h = 1; h <= JOB_CONTROL.output_window_handle; ++h) gui::delete_output_window(h);
    // The process leaves the scratch folder before scratch_ is reset at the end.
    fs::current_path(saved_cwd_);
    PROJECT_STATE = saved_state_;
    JOB_CONTROL = saved_job_;
    FILE_NAME_TABLE = saved_names_;
    scratch_.reset();
  }
  void write(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the file is complete when write
    // returns. An existing file of that name is replaced, and binary mode keeps the line ends as
    // given.
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }

  // Optional so that SetUp and TearDown decide when the folder is made and released, rather than
  // the fixture's construction and destruction.
  std::optional<orvex_test::TempFolder> scratch_;
  fs::path folder_, saved_cwd_;
  ProjectState saved_state_;
  JobControl saved_job_;
  decltype(FILE_NAME_TABLE) saved_names_;
  orvex_test::MessageBoxes boxes_;
};

TEST_F(OutsideSolvers, ShelxsEightySixGetsItsFilesAndTheStructureName) {
  install_solve();
  // Going through the menu entry instead of calling RUN_SHELXS86 also checks that install_solve
  // registers the routine under this name.
  const MenuRoutine* routine = find_menu_routine("RUN_SHELXS86 (2)");
  ASSERT_NE(routine, nullptr);
  const std::string ins_before = read_file(folder_ / "alert.ins");
  const MenuRoutine run = *routine;
  run();
  // The program is not waited for, so its listing is awaited before the other files are read.
  // Without it the checks below mean nothing, hence ASSERT.
  ASSERT_TRUE(appears(folder_ / "shelxs86.lst")) << boxes_;
  EXPECT_EQ(recorded(folder_ / "shelxs86-args.txt"), (std::vector<std::string>{folder_.string(), "alert"}));
  const std::string ins = read_file(folder_ / "shelxs86.ins");
  // Carbon's first four coefficients as International Tables vol. C table 6.1.1.4 gives them.
  EXPECT_EQ(ins.rfind("TITL abdellah18_0m in P-1\n"
                      "CELL 0.71073   9.74380   9.92240  10.98400  64.0859  78.3544  63.5035\n"
                      "ZERR    2.00   0.00150   0.00160   0.00190   0.0055   0.0065   0.0062\n"
                      "LATT 1\n"
                      "SFAC  C        2.31000 20.84390  1.02000 10.20750",
                      0),
            0u)
      << ins;
  EXPECT_NE(ins.find("\nSFAC  H  "), std::string::npos);
  EXPECT_NE(ins.find("\nSFAC  N  "), std::string::npos);
  // Comparing from UNIT to the end of the file also shows that nothing follows END. If there were
  // no UNIT card, substr would throw and fail the test.
  EXPECT_EQ(ins.substr(ins.find("\nUNIT")), "\nUNIT 44  46  2\nPATT\nHKLF 4\nEND\n");
  EXPECT_EQ(read_file(folder_ / "shelxs86.hkl"), read_file(alert_dir / "alert.hkl"));
  EXPECT_EQ(read_file(folder_ / "alert.ins"), ins_before);
  EXPECT_TRUE(boxes_.empty()) << boxes_;
}

TEST_F(OutsideSolvers, ShelxsEightySixOwnFileIsUsedAsItStands) {
  write("shelxs86.ins", "TITL mine\nTREF 500\nHKLF 4\nEND\n");
  // With 3 the existing shelxs86.ins is kept, whereas the runs with 1 in the tests below remove an
  // older one.
  RUN_SHELXS86(3);
  ASSERT_TRUE(appears(folder_ / "shelxs86.lst")) << boxes_;
  EXPECT_EQ(read_file(folder_ / "shelxs86.ins"), "TITL mine\nTREF 500\nHKLF 4\nEND\n");
}

TEST_F(OutsideSolvers, ShelxsEightySixWithoutReflectionCardWritesNothing) {
  write("alert.ins", "TITL x\nCELL 0.71073 5 5 5 90 90 90\nSFAC C\nUNIT 4\nEND\n");
  // An older instruction file must be gone after the refusal, so that it cannot be taken for one
  // made from the present project.
  write("shelxs86.ins", "TITL older\n");
  RUN_SHELXS86(1);
  EXPECT_TRUE(boxes_.has("Not enough information to run SHELXS86")) << boxes_;
  EXPECT_FALSE(fs::exists(folder_ / "shelxs86.ins"));
  EXPECT_FALSE(fs::exists(folder_ / "shelxs86-args.txt"));
}

// A "=" glued to a card's last field is refused naming the project's file and the line, for SHELXS-86 and for
// PATSEE's Patterson run, and nothing is written or started.
TEST_F(OutsideSolvers, AGluedContinuationMarkIsRefusedWithItsFileAndLine) {
  write("alert.ins", "TITL x\nCELL 0.71073 5 5 5 90 90 90\nSFAC C H O\nUNIT 24 44=\n 22\nHKLF 4\nEND\n");
  write("shelxs86.ins", "TITL older\n");
  RUN_SHELXS86(1);
  const std::string said =
      "alert.ins, line 4: the \"=\" of 44= is no continuation mark, which stands apart from the last field (the UNIT "
      "card)";
  EXPECT_TRUE(boxes_.has(said + ": no SHELXS-86 instruction file is written")) << boxes_;
  EXPECT_FALSE(fs::exists(folder_ / "shelxs86.ins"));
  EXPECT_FALSE(fs::exists(folder_ / "shelxs86-args.txt"));
  boxes_.clear();
  // PATSEE needs this file to get past its input check. With no alert.pat present it then has to
  // prepare the Patterson run, where the same card is refused.
  write("patsee.ins", "FRAG benzene ring of six\n");
  RUN_PATSEE(0);
  EXPECT_TRUE(boxes_.has(said + ": no instruction file for the Patterson run is written")) << boxes_;
  EXPECT_FALSE(fs::exists(folder_ / "shelxs.ins"));
  EXPECT_FALSE(fs::exists(folder_ / "alert.pat"));
  EXPECT_FALSE(fs::exists(folder_ / "patsee-args.txt"));
}

TEST_F(OutsideSolvers, WithoutShelxsEightySixTheAdviceComesFirst) {
  fs::remove(folder_ / "bin" / "shelxs86");
  // The answer is queued before the call, because the dialog opens inside RUN_SHELXS86.
  gui::driver().wait_for("SHELX Programs").press("&Close");
  RUN_SHELXS86(1);
  EXPECT_TRUE(gui::driver().idle());
  EXPECT_FALSE(fs::exists(folder_ / "shelxs86.ins"));
  EXPECT_FALSE(fs::exists(folder_ / "shelxs86.hkl"));
}

TEST_F(OutsideSolvers, PatseeStartsAtOnceOnAnExistingPattersonFile) {
  write("patsee.ins", "FRAG benzene ring of six\n");
  write("alert.pat", "Patterson of alert\n");
  RUN_PATSEE(0);
  EXPECT_EQ(recorded(folder_ / "patsee-args.txt"), (std::vector<std::string>{folder_.string(), "alert"}));
  EXPECT_EQ(read_file(folder_ / "patsee.lst"), "Patterson Patterson of alert\n");
  EXPECT_FALSE(fs::exists(folder_ / "shelxs.ins"));
  EXPECT_TRUE(boxes_.empty()) << boxes_;
}

// Without a Patterson file the solver makes one first, under a scratch name: the project's result files
// stay as they were, and the project's reflection file becomes the current one.
TEST_F(OutsideSolvers, PatseeMakesThePattersonFileAndLeavesTheProjectsResults) {
  write("patsee.ins", "FRAG benzene ring of six\n");
  fs::copy_file(alert_dir / "alert.res", folder_ / "alert.res");
  write("alert.lst", "the project's listing\n");
  // A different reflection file is made current beforehand. Otherwise the last check would hold
  // even if the run left the slot alone.
  FILE_NAME_TABLE[file_slot::current_reflection_file] = (folder_ / "other.hkl").string();
  install_solve();
  const MenuRoutine run = *find_menu_routine("RUN_PATSEE (0)");
  run();
  EXPECT_EQ(recorded(folder_ / "patsee-args.txt"), (std::vector<std::string>{folder_.string(), "alert"}));
  ASSERT_TRUE(fs::exists(folder_ / "alert.pat")) << boxes_;
  EXPECT_EQ(read_file(folder_ / "patsee.lst").rfind("Patterson ", 0), 0u);
  // Unlike the SHELXS-86 file, this one has the title in capitals, bare element names on one SFAC
  // card, and PSEE in place of PATT.
  EXPECT_EQ(read_file(folder_ / "shelxs.ins"),
            "TITL ABDELLAH18_0M IN P-1\n"
            "CELL 0.71073   9.74380   9.92240  10.98400  64.0859  78.3544  63.5035\n"
            "ZERR    2.00   0.00150   0.00160   0.00190   0.0055   0.0065   0.0062\n"
            "LATT 1\n"
            "SFAC C  H  N\n"
            "UNIT 44  46  2\n"
            "PSEE\n"
            "HKLF 4\n"
            "END\n");
  EXPECT_EQ(read_file(folder_ / "alert.res"), read_file(alert_dir / "alert.res"));
  EXPECT_EQ(read_file(folder_ / "alert.lst"), "the project's listing\n");
  EXPECT_EQ(xtalmath::trim(FILE_NAME_TABLE[file_slot::current_reflection_file]),
            xtalmath::trim(FILE_NAME_TABLE[file_slot::hkl]));
}

// From the model drawing's message: PATSEE is told SILENT, and the solver runs once more on the
// instructions as PATSEE left them.
TEST_F(OutsideSolvers, PatseeFromTheMessageRunsTheSolverAfter) {
  write("patsee.ins", "FRAG benzene ring of six\n");
  write("alert.pat", "Patterson of alert\n");
  write("shelxs.ins",
        "TITL alert\n"
        "CELL 0.71073   9.74380   9.92240  10.98400  64.0859  78.3544  63.5035\n"
        "LATT 1\nSFAC C  H  N\nUNIT 44  46  2\nPATT\nHKLF 4\nEND\n");
  RUN_PATSEE(1);
  EXPECT_EQ(recorded(folder_ / "patsee-args.txt"), (std::vector<std::string>{folder_.string(), "alert", "SILENT"}));
  EXPECT_NE(read_file(folder_ / "shelxs.ins").find("REM PATSEE fragment placed\nEND"), std::string::npos);
  EXPECT_TRUE(fs::exists(folder_ / "alert.res")) << boxes_;
  EXPECT_FALSE(read_file(folder_ / "shelxs.lst").empty());
}

// A missing input is named in the file-check box and nothing is started.
TEST_F(OutsideSolvers, MissingInputsStopBeforeTheProgramStarts) {
  RUN_PATSEE(0);  // no patsee.ins
  EXPECT_EQ(boxes_.count('F'), 1u) << boxes_;
  EXPECT_FALSE(fs::exists(folder_ / "patsee-args.txt"));
  EXPECT_FALSE(fs::exists(folder_ / "shelxs.ins"));
  boxes_.clear();
  // This file is never created, so the reflections are the missing input here, while the project's
  // own alert.hkl is present.
  FILE_NAME_TABLE[file_slot::current_reflection_file] = (folder_ / "other.hkl").string();
  RUN_SHELXS86(1);
  EXPECT_EQ(boxes_.count('F'), 1u) << boxes_;
  EXPECT_FALSE(fs::exists(folder_ / "shelxs86.hkl"));
  EXPECT_FALSE(fs::exists(folder_ / "shelxs86-args.txt"));
}

TEST_F(OutsideSolvers, WithoutPatseeNothingIsComputed) {
  write("patsee.ins", "FRAG benzene ring of six\n");
  fs::remove(folder_ / "bin" / "patsee");
  // No dialog is scripted: this advice comes as a recorded message box, unlike the SHELX Programs
  // dialog above.
  RUN_PATSEE(0);
  // The advice says what the program does, where it comes from and where it goes.
  ASSERT_EQ(boxes_.size(), 1u) << boxes_;
  const std::string& advice = boxes_[0].text;
  EXPECT_TRUE(advice.starts_with("Program PATSEE not available%nl")) << advice;
  for (const std::string& part : {std::string("Patterson search"), std::string("E. Egert"),
                                  "programs folder " + (folder_ / "bin").string(), std::string("chmod +x patsee")})
    EXPECT_NE(advice.find(part), std::string::npos) << part;
  // There was no Patterson file, yet none was made: the program is looked for before the solver is
  // run on its behalf.
  EXPECT_FALSE(fs::exists(folder_ / "alert.pat"));
  EXPECT_FALSE(fs::exists(folder_ / "shelxs.ins"));
}

}  // namespace
}  // namespace orvex
