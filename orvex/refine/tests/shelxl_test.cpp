// The SHELXL front end with the stand-in program in the refinement program's place: what it is started
// with, the files it leaves, the figures in the project log, the backups and their restore, a cancelled
// run, a run that writes no usable listing, and a missing program or instruction file.
#include "orvex/refine/result_backups.hpp"
#include "orvex/refine/shelxl.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex_test/test_data.hpp"
#include "recorded_start.hpp"
#include "shelxl_project.hpp"
#include "syskit/file_info.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using orvex_test::read_file;

const std::string listing_text =
    "  Stand-in listing\n"
    " wR2 =  0.0800 before cycle  1 for   2827 data and   212 /   212 parameters\n"
    " GooF = S =      1.200;     Restrained GooF =       1.200 for      1 restraints\n"
    " wR2 =  0.0611 before cycle  4 for   2827 data and     0 /   212 parameters\n"
    " GooF = S =      1.058;     Restrained GooF =       1.058 for      1 restraints\n"
    " R1 =  0.0342 for    2790 Fo > 4sig(Fo)  and  0.0347 for all    2827 data\n"
    " wR2 =  0.0999 in a later table\n";

TEST(RefinementFigures, TheFinalCalculationsFiguresAreRead) {
  const RefinementFigures f = read_refinement_figures(listing_text);
  ASSERT_TRUE(f.r1 && f.wr2 && f.goof);
  EXPECT_DOUBLE_EQ(*f.r1, 0.0342);
  EXPECT_DOUBLE_EQ(*f.wr2, 0.0611);
  EXPECT_DOUBLE_EQ(*f.goof, 1.058);
  EXPECT_EQ(f.r1_line, " R1 =  0.0342 for    2790 Fo > 4sig(Fo)  and  0.0347 for all    2827 data");
  EXPECT_EQ(f.wr2_line, " wR2 =  0.0611 before cycle  4 for   2827 data and     0 /   212 parameters");

  const RefinementFigures none = read_refinement_figures(" ** CANNOT OPEN FILE abc.hkl **\n wR2 = 0.1\n");
  EXPECT_FALSE(none.r1 || none.wr2 || none.goof);
  EXPECT_TRUE(none.r1_line.empty());
}

TEST(ShelxlCommand, ReflectionArgumentAndSilentWord) {
  struct Case {
    const char* current;
    bool silent;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"/p/abc/abc.hkl", false, {"abc", "standard"}},
      {"/p/abc/twin5.hkl", false, {"abc", "twin5.hkl"}},
      {"/p/abc/abc.hkl", true, {"abc", "standard", "SILENT"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shelxl_arguments("abc", reflection_argument(c.current, "/p/abc/abc.hkl"), c.silent), c.args);
}

class ShelxlFront : public test::ShelxlProject {
 protected:
  std::optional<RunOutcome> refine(std::function<bool()> cancel = {}) {
    missing_ = false;
    return run_shelxl_front_end(0, ShelxlFrontEnd{[this] { missing_ = true; }, std::move(cancel)});
  }

  std::vector<std::string> recorded() const {
    std::vector<std::string> values;
    std::istringstream in(read_file(folder_ / "shelxl-args.txt"));
    for (std::string line; std::getline(in, line);) values.push_back(line.substr(line.find(':') + 1));
    return values;
  }

  std::string log() const { return syskit::is_file(folder_ / "orvex.log") ? read_file(folder_ / "orvex.log") : ""; }
  bool missing_ = false;
};

TEST_F(ShelxlFront, RefinesSucroseLogsItsFiguresAndBacksUpTheEarlierResult) {
  ASSERT_EQ(refine(), RunOutcome::refined) << boxes_;
  EXPECT_EQ(recorded(), (std::vector<std::string>{folder_.string(), "abc", "standard"}));
  EXPECT_TRUE(syskit::is_file(folder_ / "shelxl.lst"));
  EXPECT_FALSE(syskit::is_file(folder_ / "abc.lst"));  // given its fixed name
  EXPECT_TRUE(syskit::is_file(folder_ / "abc.fcf"));
  const std::string first_res = read_file(folder_ / "abc.res");
  EXPECT_NE(first_res.find("REM R1 = 0.0339"), std::string::npos);
  const std::string first_log = log();
  EXPECT_NE(first_log.find("R1 =  0.0339 for"), std::string::npos) << first_log;
  EXPECT_NE(first_log.find("wR2 =  0.0600 before cycle  4"), std::string::npos) << first_log;
  EXPECT_NE(first_log.find("GooF = S =      1.064"), std::string::npos) << first_log;
  EXPECT_FALSE(fs::exists(folder_ / "backup" / "shelx001.res"));  // there was no result before

  orvex_test::ScopedEnv r1("ORVEX_STANDIN_R1", "0.0421");
  ASSERT_EQ(refine(), RunOutcome::refined) << boxes_;
  EXPECT_EQ(read_file(folder_ / "backup" / "shelx001.res"), first_res);
  EXPECT_NE(log().find("R1 =  0.0421 for"), std::string::npos);

  // Restore puts the first result back as the instruction file, byte for byte.
  ASSERT_TRUE(restore_backup("shelx001.res"));
  EXPECT_EQ(read_file(folder_ / "abc.ins"), first_res);
  EXPECT_TRUE(boxes_.has("Current INS file is now backed up with shelx001.res")) << boxes_;
}

TEST_F(ShelxlFront, ACancelledRunLeavesTheEarlierFilesAsTheyWere) {
  ASSERT_EQ(refine(), RunOutcome::refined);
  write(folder_ / "abc.lst", "listing of a run beside orvex32\n");
  const std::string res = read_file(folder_ / "abc.res"), fcf = read_file(folder_ / "abc.fcf"),
                    lst = read_file(folder_ / "abc.lst"), fixed = read_file(folder_ / "shelxl.lst");
  const std::string log_before = log();

  orvex_test::ScopedEnv pause("ORVEX_STANDIN_PAUSE", "30");
  orvex_test::ScopedEnv r1("ORVEX_STANDIN_R1", "0.0777");
  // Cancelled once the program has started to write its own result.
  ASSERT_EQ(refine([&] { return syskit::is_file(folder_ / "abc.res"); }), RunOutcome::cancelled);
  EXPECT_EQ(read_file(folder_ / "abc.res"), res);
  EXPECT_EQ(read_file(folder_ / "abc.fcf"), fcf);
  EXPECT_EQ(read_file(folder_ / "abc.lst"), lst);
  EXPECT_EQ(read_file(folder_ / "shelxl.lst"), fixed);
  EXPECT_FALSE(fs::exists(folder_ / ".shelxl-earlier"));
  const std::string added = log().substr(log_before.size());
  EXPECT_EQ(added.find("R1 ="), std::string::npos) << added;
  EXPECT_NE(added.find("SHELXL cancelled"), std::string::npos) << added;
}

TEST_F(ShelxlFront, ARunWithoutItsReflectionsLogsNoStaleR1) {
  ASSERT_EQ(refine(), RunOutcome::refined);
  const std::string res = read_file(folder_ / "abc.res");
  const std::string log_before = log();
  // The current reflection file is gone: the program writes a listing of its error and no result.
  FILE_NAME_TABLE[file_slot::current_reflection_file] = (folder_ / "twin5.hkl").string();
  ASSERT_EQ(refine(), RunOutcome::refined);
  EXPECT_EQ(recorded().back(), "twin5.hkl");
  EXPECT_NE(read_file(folder_ / "shelxl.lst").find("CANNOT OPEN FILE twin5.hkl"), std::string::npos);
  EXPECT_EQ(read_file(folder_ / "abc.res"), res);  // the program wrote none: the earlier one stays
  const std::string added = log().substr(log_before.size());
  EXPECT_EQ(added.find("R1 ="), std::string::npos) << added;
  EXPECT_NE(added.find("holds no R1"), std::string::npos) << added;
}

TEST_F(ShelxlFront, MissingProgramOrInstructionsStartNothingAndWriteNothing) {
  fs::remove(root_ / "bin" / "shelxl");
  EXPECT_EQ(refine(), std::nullopt);
  EXPECT_TRUE(missing_);
  EXPECT_FALSE(fs::exists(folder_ / "backup"));
  EXPECT_FALSE(fs::exists(folder_ / "orvex.log"));
  EXPECT_FALSE(fs::exists(folder_ / "shelxl-args.txt"));

  fs::create_symlink(ORVEX_SHELXL_STANDIN, root_ / "bin" / "shelxl");
  fs::remove(folder_ / "abc.ins");
  EXPECT_EQ(refine(), std::nullopt);
  EXPECT_FALSE(missing_);
  EXPECT_EQ(boxes_.count('F'), 1u) << boxes_;
  EXPECT_FALSE(fs::exists(folder_ / "shelxl-args.txt"));
  EXPECT_FALSE(fs::exists(folder_ / "abc.lst"));
}

// After a structure solution the instruction file holds the crystal data and the result file the atoms
// and difference peaks: the refinement may start from the solution's atoms (the instruction file kept
// numbered), refine the instruction file as it stands, or not run.
TEST_F(ShelxlFront, AfterASolutionTheRefinementMayStartFromItsAtoms) {
  const std::string crystal_data =
      "TITL abc\nCELL 0.71073 7.7160 8.6638 10.8118 90 102.982 90\nZERR 2 0 0 0 0 0 0\n"
      "LATT -1\nSYMM -X, 1/2+Y, -Z\nSFAC C H O\nUNIT 24 44 22\nHKLF 4\nEND\n";
  // Two atoms (one on two lines), a peak on two lines and one on one: the file as a solution writes it.
  const std::string solution =
      "TITL abc\nCELL 0.71073 7.7160 8.6638 10.8118 90 102.982 90\nZERR 2 0 0 0 0 0 0\n"
      "LATT -1\nSYMM -X, 1/2+Y, -Z\nSFAC C H O\nUNIT 24 44 22\nL.S. 4\nPLAN 20\n"
      "O1    3  0.1084  0.3290  0.3277 11.000000  0.05\n"
      "C1    1  0.2035  0.1238  0.1390 11.000000 =\n   0.05\n"
      "Q1    1  0.5000  0.5000  0.5000 11.000000 =\n   0.05  1.23\n"
      "Q2    1  0.6000  0.5000  0.5000 11.000000  0.05  1.10\nHKLF 4\nEND\n";
  const std::string atoms_only =
      "TITL abc\nCELL 0.71073 7.7160 8.6638 10.8118 90 102.982 90\nZERR 2 0 0 0 0 0 0\n"
      "LATT -1\nSYMM -X, 1/2+Y, -Z\nSFAC C H O\nUNIT 24 44 22\nL.S. 4\nPLAN 20\n"
      "O1    3  0.1084  0.3290  0.3277 11.000000  0.05\n"
      "C1    1  0.2035  0.1238  0.1390 11.000000 =\n   0.05\nHKLF 4\nEND\n";
  struct Case {
    int answer;
    bool runs;
    std::string ins_after;
    bool kept;
  } cases[] = {{1, true, atoms_only, true}, {2, true, crystal_data, false}, {3, false, crystal_data, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    for (const char* f : {"abc001.ins", "shelxl-args.txt", "abc.res"}) fs::remove(folder_ / f);
    write(folder_ / "abc.ins", crystal_data);
    write(folder_ / "abc.res", solution);
    fs::last_write_time(folder_ / "abc.res", fs::last_write_time(folder_ / "abc.ins") + std::chrono::seconds(1));
    boxes_.clear();
    boxes_.answer = c.answer;
    const auto outcome = refine();
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(boxes_.front().text,
              "abc.ins holds no atoms; abc.res holds the 2 atoms of the structure solution.%nl"
              "Refine the solution (its atoms, without the difference peaks)?%nl"
              "abc.ins is kept under the next free number.");
    EXPECT_EQ(fs::exists(folder_ / "shelxl-args.txt"), c.runs);
    EXPECT_EQ(outcome.has_value(), c.runs);
    if (!c.runs) {
      EXPECT_EQ(read_file(folder_ / "abc.ins"), c.ins_after);
    }
    if (c.answer == 1) {
      EXPECT_NE(log().find("abc.ins now holds the solution of abc.res"), std::string::npos) << log();
    }
    EXPECT_EQ(fs::exists(folder_ / "abc001.ins"), c.kept);
    if (c.kept) {
      EXPECT_EQ(read_file(folder_ / "abc001.ins"), crystal_data);
    }
  }
  // An instruction file with atoms of its own, or newer than the result, is refined as it stands: no question.
  write(folder_ / "abc.ins", atoms_only);
  fs::last_write_time(folder_ / "abc.ins", fs::last_write_time(folder_ / "abc.res") + std::chrono::seconds(1));
  boxes_.clear();
  refine();
  EXPECT_EQ(boxes_.count('Q'), 0u) << boxes_;
}

// The job ends as soon as the program has started; the files the program makes meanwhile are its own,
// also the listing it has made and not yet written into when the job's clean-up looks at the folder.
TEST_F(ShelxlFront, WithoutProgramLockingTheSilentRunGoesOnBesideOrvexAndIsNotPickedUp) {
  OPTION_FLAGS[option::ProgramLocking] = 0;
  ASSERT_EQ(run_shelxl_front_end(1, ShelxlFrontEnd{}), RunOutcome::refined);
  // Its last file, made once the others are written; a busy machine may take its time.
  for (int i = 0; i < 6000 && !syskit::is_file(folder_ / "abc.fcf"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(syskit::is_file(folder_ / "abc.fcf"));
  EXPECT_EQ(recorded(), (std::vector<std::string>{folder_.string(), "abc", "standard", "SILENT"}));
  EXPECT_TRUE(syskit::is_file(folder_ / "abc.lst"));  // the program's own name: nobody picked it up
  EXPECT_FALSE(syskit::is_file(folder_ / "shelxl.lst"));
  EXPECT_EQ(log().find("R1 ="), std::string::npos);
}

TEST_F(ShelxlFront, TheLargeStructureBuildAndTheCloseDelayFile) {
  OPTION_FLAGS[option::UseHugeShelxlVersion] = 1;
  EXPECT_EQ(shelxl_program(), "");  // only shelxl is installed
  fs::create_symlink(ORVEX_SHELXL_STANDIN, root_ / "bin" / "shelxh");
  EXPECT_EQ(fs::path(shelxl_program()).filename(), "shelxh");
  OPTION_FLAGS[option::CloseShelxWindowsOnExit] = 1;
  PROJECT_STATE.close_delay = 7;
  ASSERT_EQ(refine(), RunOutcome::refined);
  EXPECT_EQ(read_file(folder_ / "shelxlog"), "         7\n");
}

TEST_F(ShelxlFront, BackupNamesFolderTextAndAnOptionThatIsOff) {
  write(folder_ / "abc.res", "first\n");
  OPTION_FLAGS[option::MaintainBackup] = 0;
  EXPECT_EQ(RUN_BACKUP(), "");
  EXPECT_FALSE(fs::exists(folder_ / "backup"));

  OPTION_FLAGS[option::MaintainBackup] = 1;
  fs::create_directories(folder_ / "backup");
  write(folder_ / "backup" / "shelx001.res", "a\n");
  write(folder_ / "backup" / "shelx003.res", "c\n");
  EXPECT_EQ(fs::path(RUN_BACKUP()).filename(), "shelx002.res");
  EXPECT_EQ(read_file(folder_ / "backup" / "shelx002.res"), "first\n");
  const auto files = backup_files(PROJECT_STATE.backup_folder);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[1].name, "shelx002.res");
  EXPECT_EQ(files[1].size, 6u);
  EXPECT_EQ(files[1].date.size(), 10u);

  const std::string sixty(60, 'f');
  EXPECT_EQ(shown_backup_folder(sixty), std::string(49, 'f') + "  ....");
  EXPECT_EQ(shown_backup_folder(std::string(55, 'g')), std::string(55, 'g'));

  EXPECT_FALSE(restore_backup("shelx009.res"));
  EXPECT_TRUE(boxes_.has("Failure in restore"));
}

}  // namespace
}  // namespace orvex
