// The PLATON front end with the stand-in in PLATON's place: every function of the option table reaches
// the program with its option words, each run's results are picked up for the function that ran, and
// the data checks that stop a start before anything runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "geometry_tools_project.hpp"
#include "orvex/core/messages.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using orvex_test::read_file;

class Platon : public test::GeometryToolsProject {
 protected:
  void SetUp() override {
    GeometryToolsProject::SetUp();
    PlatonFrontEnd& fe = platon_front_end();
    fe.program_missing = [this] { missing_ = true; };
    fe.input_file = [this](std::string_view kind) {
      asked_.emplace_back(kind);
      return kind == "CAD4" ? (folder_ / "cad4.dat").string() : (folder_ / "abc.ins").string();
    };
    fe.choose_cif = [] { return std::string("abc.cif"); };
    fe.prepare_absorption_file = [this](int) {
      write(folder_ / "platon.input", "absorption input\n");
      return 0;
    };
    fe.write_absorption_cif = [this](std::string_view, std::string_view) { absorption_cifs_++; };
    write(folder_ / "cad4.dat", "CAD4 data\n");
    write(folder_ / "abc.fcf", "data_abc\n_shelx_refln_list_code          4\n");
    // Reflections with direction cosines, as the absorption functions need them.
    std::ifstream hkl(folder_ / "abc.hkl");
    std::ostringstream dc;
    std::string line;
    for (int i = 0; i < 40 && std::getline(hkl, line); ++i) {
      line.resize(32, ' ');
      dc << line << " 0.10000-0.20000 0.30000 0.40000-0.50000 0.60000\n";
    }
    write(folder_ / "dc.hkl", dc.str());
    FILE_NAME_TABLE[file_slot::current_reflection_file] = (folder_ / "dc.hkl").string();
  }

  bool run(int option) {
    fs::remove(folder_ / "platon-args.txt");
    const bool started_run = RUN_PLATON(option);
    EXPECT_TRUE(settle());
    return started_run;
  }

  bool missing_ = false;
  int absorption_cifs_ = 0;
  std::vector<std::string> asked_;
};

// The option table: each function's option words, and the file of its own that the pick-up leaves.
TEST_F(Platon, EveryFunctionReachesPlatonWithItsOptionWordsAndItsOwnResultsArePickedUp) {
  struct Case {
    int option;
    std::vector<std::string> args;
    const char* title;
    const char* result;  // left by the pick-up of this function; "" for none
  };
  const Case cases[] = {
      {1, {"-o", "platon.input"}, "PLATON - Command line", ""},
      {2, {"platon.input"}, "PLATON - Graphical Menu", ""},
      {3, {"-p", "platon.input"}, "PLUTON - Molecular Graphics", ""},
      {10, {"platon.input"}, "GAUSSIAN - Absorption Correction", ""},
      {11, {"platon.input"}, "ANALYTICAL - Absorption Correction", ""},
      {12, {"platon.input"}, "MULTISCAN - Multiple Equivalent Absorption Correction", ""},
      {13, {"platon.input"}, "DIFABS - Refined Del(F) Absorption Correction", "difabs.hkl"},
      {20, {"platon.input"}, "ADDSYM - Le Page Algorithm for Missing Symmetry", ""},
      {21, {"+00", "platon.input"}, "NEWSYM - Space Group Determination from Fcalc", ""},
      {22, {"-l", "platon.input"}, "ASYM - Check Asymmetric Unit of Reciprocal Space", ""},
      {30, {"-c", "platon.input"}, "PLATON - CALC", ""},
      {31, {"platon.input"}, "PLATON - GEOM", ""},
      {32, {"platon.input"}, "PLATON - INTRA", ""},
      {33, {"platon.input"}, "PLATON - INTER", ""},
      {34, {"platon.input"}, "PLATON - HBONDS", ""},
      {35, {"platon.input"}, "PLATON - COORDN", ""},
      {36, {"platon.input"}, "PLATON - TMA", ""},
      {40, {"-v", "platon.input"}, "PLATON - SOLV", ""},
      {41, {"platon.input"}, "PLATON - VOID", ""},
      {42, {"-q", "platon.input"}, "PLATON - SQUEEZE", "squeezed.hkl"},
      {43, {"-k"}, "PLATON - HELENA", ""},
      {44, {"-V", "+00", "platon.input"}, "PLATON - FCF_VALIDATE", ""},
      {45, {"-T", "+00", "platon.input"}, "PLATON - TWINROTMAT", "hklf5.hkl"},
      {46, {"-W", "+00", "platon.input"}, "PLATON - FCF_VALIDATE", ""},
      {50, {"-t", "platon.input"}, "PLATON - TABLES", ""},
      {51, {"platon.input"}, "PLATON - CIF", ""},
      {52, {"-o", "platon.input"}, "PLATON - SPGR", ""},
      {53, {"-u", "+00", "platon.input"}, "PLATON - CIF_VALIDATE", ""},
      {77, {"-o", "platon.input"}, "PLATON - Command line", ""},
  };
  const std::vector<std::string> results = {"difabs.hkl", "squeezed.hkl", "hklf5.hkl"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    for (const std::string& r : results) fs::remove(folder_ / r);
    ASSERT_TRUE(run(c.option)) << boxes_;
    std::vector<std::string> expected = {folder_.string()};
    expected.insert(expected.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(started("platon"), expected);
    EXPECT_EQ(read_file(folder_ / "platon.run"),
              std::string(c.title) + std::string(80 - std::string(c.title).size(), ' ') + "\n");
    for (const std::string& r : results) EXPECT_EQ(fs::exists(folder_ / r), r == c.result) << r;
    EXPECT_TRUE(fs::exists(folder_ / "platon.lst"));
    EXPECT_FALSE(fs::exists(folder_ / "platon.lis"));
    EXPECT_FALSE(fs::exists(folder_ / "platon.hkl"));  // the copies go with the run
    EXPECT_FALSE(fs::exists(folder_ / "platon.hkp"));
  }
  EXPECT_EQ(absorption_cifs_, 2);  // DIFABS and SQUEEZE corrected reflections
  EXPECT_EQ(asked_, std::vector<std::string>{"CAD4"});
  EXPECT_EQ(read_file(folder_ / "HELENA.CAD"), "CAD4 data\n");
  EXPECT_EQ(active_module_text(), "none");  // every job closed with its program
}

TEST_F(Platon, AnEarlierRunIsPickedUpForItsOwnFunctionNotTheLastOneStarted) {
  {
    // TwinRotMat still runs when GEOM is started after it.
    orvex_test::ScopedEnv slow("ORVEX_STANDIN_PAUSE", "0.6");
    ASSERT_TRUE(RUN_PLATON(45));
  }
  ASSERT_TRUE(RUN_PLATON(31));
  ASSERT_TRUE(settle());
  EXPECT_TRUE(fs::exists(folder_ / "hklf5.hkl"));  // TwinRotMat's twin file, though GEOM started last
  EXPECT_EQ(active_module_text(), "none");
}

TEST_F(Platon, TheMessageAndTheExitOfOneRunPickItUpOnce) {
  ASSERT_TRUE(RUN_PLATON(45));
  ASSERT_TRUE(test::wait_for(folder_ / "platon.lis"));
  for (int i = 0; i < 500 && pending_watched_runs("PLATON").front().ended == false; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  RUN_PLATONUPDATE();  // "PLATON ENDS" before the exit is collected
  EXPECT_TRUE(fs::exists(folder_ / "hklf5.hkl"));
  fs::remove(folder_ / "hklf5.hkl");
  ASSERT_TRUE(settle());
  EXPECT_FALSE(fs::exists(folder_ / "hklf5.hkl"));  // the exit found the run picked up
  RUN_PLATONUPDATE();                               // and a late message finds nothing to do
  EXPECT_FALSE(fs::exists(folder_ / "hklf5.hkl"));
}

TEST_F(Platon, KillEndsARunningPlatonAndItsJob) {
  {
    orvex_test::ScopedEnv slow("ORVEX_STANDIN_PAUSE", "30");
    ASSERT_TRUE(RUN_PLATON(31));
  }
  ASSERT_TRUE(test::wait_for(folder_ / "platon-args.txt"));
  boxes_.clear();
  RUN_KILLPLATON();
  EXPECT_EQ(active_module_text(), "none");
  EXPECT_TRUE(settle());  // at once, not after the thirty seconds it meant to run
  EXPECT_FALSE(boxes_.has("No PLATON is running.")) << boxes_;
  RUN_KILLPLATON();  // chosen again, with nothing left to end
  EXPECT_TRUE(boxes_.has("No PLATON is running.")) << boxes_;
}

TEST_F(Platon, CleanupFromTheMenuSaysWhatItRemoved) {
  for (const char* name : {"platon.sum", "platon_fit.lps", "platon.keep"}) write(folder_ / name, "x\n");
  boxes_.clear();
  RUN_PLATONDELETE();
  EXPECT_TRUE(boxes_.has("2 PLATON work files removed from the structure folder.")) << boxes_;
  EXPECT_TRUE(fs::exists(folder_ / "platon.keep"));
  boxes_.clear();
  RUN_PLATONDELETE();
  EXPECT_TRUE(boxes_.has("No PLATON work files were found in the structure folder.")) << boxes_;
}

TEST_F(Platon, TheDataChecksStopAStartBeforeAnythingRuns) {
  struct Case {
    int option;
    std::function<void()> arrange;
    const char* message;
  };
  const auto no_reflections = [this] {
    FILE_NAME_TABLE[file_slot::current_reflection_file] = (folder_ / "none.hkl").string();
    fs::remove(folder_ / "abc.fcf");
  };
  const Case cases[] = {
      {21, no_reflections, "This PLATON option requires a reflection file"},
      {44, no_reflections, "This option needs a SHELX-FCF file in CIF format - use LIST 3, 4 or 6"},
      {46, no_reflections, "This option needs a SHELX-FCF file in CIF format - use LIST 3, 4 or 6"},
      {13, no_reflections, "This option needs a SHELX reflection file"},
      {13, [this] { FILE_NAME_TABLE[file_slot::current_reflection_file] = (folder_ / "abc.hkl").string(); },
       "There are no direction cosines in reflection file%nlname.HKL, Please reprocess the data."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    c.arrange();
    fs::remove(folder_ / "platon.run");
    boxes_.clear();
    EXPECT_FALSE(run(c.option));
    EXPECT_TRUE(boxes_.has(c.message)) << boxes_;
    EXPECT_FALSE(fs::exists(folder_ / "platon.run"));
    EXPECT_FALSE(fs::exists(folder_ / "platon-args.txt"));
  }
  // ADDSYM works on the model alone.
  EXPECT_TRUE(run(20));
  EXPECT_EQ(started("platon").back(), "platon.input");
}

TEST_F(Platon, InputKindsInstructionLinesAndTheMissingProgram) {
  ASSERT_TRUE(run(-13));
  EXPECT_NE(read_file(folder_ / "platon.input").find("\nCALC DIFABS NOCHECK\n\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder_ / "platon.spf"));  // removed before PLATON starts

  PROJECT_STATE.platon_default_file = "ins";
  ASSERT_TRUE(run(3));
  EXPECT_EQ(read_file(folder_ / "platon.input"), read_file(folder_ / "abc.ins"));  // no PLOT lines added

  PROJECT_STATE.platon_default_file = "ask";
  ASSERT_TRUE(run(1));
  EXPECT_EQ(asked_.back(), "input");

  OPTION_FLAGS[option::ClosePlatonWindowsOnExit] = 1;
  PROJECT_STATE.close_delay = 12;
  ASSERT_TRUE(run(30));
  EXPECT_EQ(read_file(folder_ / "platonlog"), "        12\n");
  ASSERT_TRUE(run(13));  // an absorption correction keeps its window
  EXPECT_FALSE(fs::exists(folder_ / "platonlog"));

  fs::remove(bin_ / "platon");
  fs::remove(folder_ / "platon.run");
  EXPECT_FALSE(run(31));
  EXPECT_TRUE(missing_);
  EXPECT_FALSE(fs::exists(folder_ / "platon.run"));
}

TEST_F(Platon, PickUpOfAnAbsorptionRunAndTheScratchFiles) {
  // A platon.hkp of 100 bytes holds no reflections: no result file, no absorption CIF.
  write(folder_ / "platon.hkp", std::string(99, 'x') + "\n");
  platon_pick_up(13, folder_.string(), "abc");
  EXPECT_FALSE(fs::exists(folder_ / "platon.hkp"));
  EXPECT_FALSE(fs::exists(folder_ / "difabs.hkl"));
  EXPECT_EQ(absorption_cifs_, 0);

  const std::vector<std::string> scratch = platon_scratch_files();
  ASSERT_EQ(scratch.size(), 92u);
  EXPECT_EQ(scratch.front(), "platon.sar");
  EXPECT_EQ(scratch[23], "platon_trm.sar");
  EXPECT_EQ(scratch.back(), "platon_cavity.cpi");
  for (const char* name : {"platon.sum", "platon_fit.lps", "platon.keep"}) write(folder_ / name, "x\n");
  OPTION_FLAGS[option::CleanupPlatonFiles] = 1;
  platon_pick_up(31, folder_.string(), "abc");
  EXPECT_FALSE(fs::exists(folder_ / "platon.sum"));
  EXPECT_FALSE(fs::exists(folder_ / "platon_fit.lps"));
  EXPECT_TRUE(fs::exists(folder_ / "platon.keep"));
}

}  // namespace
}  // namespace orvex
