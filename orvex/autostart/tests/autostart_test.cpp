// The order of the automatic run and its ways out, with the modules replaced by recorders: which steps
// run, what is left in the folder, and the automatic-run flag back at 0 after every exit.
#include "orvex/autostart/autostart.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex_test/test_data.hpp"
#include "project_folder_fixture.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using orvex_test::read_file;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The folder's files and their contents: what a run must leave alone.
std::map<std::string, std::string> folder_contents(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = orvex_test::read_file(e.path());
  return files;
}

class AutostartOrder : public test::ProjectFolder {
 protected:
  // The model reader needs the element table for the SFAC cards of the result files.
  static void SetUpTestSuite() { READPROPERTIESFILE(orvex_test::data_dir().string()); }
  void SetUp() override {
    ProjectFolder::SetUp();
    saved_steps_ = autostart_steps();
    saved_info_ = CRYSTAL_INFO;
    OVXFILESETUP();
    AutostartSteps& s = autostart_steps();
    s = AutostartSteps{};
    s.choose_reflection_file = [this](int& status, int mode) {
      ran_.push_back("choose " + std::to_string(mode));
      status = 0;
    };
    s.estats = [this](int silent, int& ierr) {
      ran_.push_back("estats " + std::to_string(silent));
      flag_seen_.push_back(JOB_CONTROL.automatic_run);
      ierr = estats_error_;
    };
    s.lattice_exceptions = [this] { ran_.push_back("lattice"); };
    s.lepage = [this] {
      ran_.push_back("lepage");
      JOB_CONTROL.stop_flag = lepage_stops_;
    };
    s.laue = [this] {
      ran_.push_back("laue");
      CRYSTAL_INFO.space_group = group_;
      JOB_CONTROL.stop_flag = laue_stops_;
    };
    s.create_ins = [this](int mode) {
      ran_.push_back("create_ins " + std::to_string(mode));
      if (writes_ins_) write(folder_ / "abc.ins", "TITL abc\nCELL 0.71073 5 6 7 90 90 90\nLATT -1\nHKLF 4\nEND\n");
      return create_result_;
    };
    s.solve = [this] {
      ran_.push_back("solve");
      if (solve_throws_) throw std::runtime_error("solver fault");
      write(folder_ / "abc.res",
            "TITL abc\nCELL 0.71073 5 6 7 90 90 90\nSFAC C\nQ1 1 0.1 0.2 0.3 11 0.05 100\nHKLF 4\nEND\n");
    };
    s.draw = [this] { ran_.push_back("draw"); };
    s.pause = [this](double seconds) { paused_ += seconds; };
  }
  void TearDown() override {
    autostart_steps() = saved_steps_;
    CRYSTAL_INFO = saved_info_;
    JOB_CONTROL.automatic_run = 0;
    JOB_CONTROL.stop_flag = 0;
    ProjectFolder::TearDown();
  }
  void data() {
    write(folder_ / "abc.hkl", "   1   0   0  100.0   1.0\n");
    write(folder_ / "abc.ins", "TITL abc\nCELL 0.71073 5 6 7 90 90 90\nLATT -1\nSFAC C\nUNIT 8\nHKLF 4\nEND\n");
  }

  std::vector<std::string> ran_;
  std::vector<int> flag_seen_;
  double paused_ = 0;
  int estats_error_ = 0, lepage_stops_ = 0, laue_stops_ = 0, create_result_ = 0;
  bool writes_ins_ = true, solve_throws_ = false;
  std::string group_ = "P21";

 private:
  AutostartSteps saved_steps_;
  CrystalInfo saved_info_;
};

const std::vector<std::string> whole_run = {"choose 1", "estats 1",     "lattice", "lepage",
                                            "laue",     "create_ins 0", "solve",   "draw"};

TEST_F(AutostartOrder, TheWholeRunCallsEachModuleOnceInOrderAndSolvesACopyOfTheNewInstructionFile) {
  data();
  write(folder_ / "abc.res", "TITL an earlier result\nEND\n");
  RUN_AUTOSTART();
  EXPECT_EQ(ran_, whole_run);
  EXPECT_THAT(flag_seen_, ElementsAre(1));
  EXPECT_EQ(JOB_CONTROL.automatic_run, 0);
  EXPECT_DOUBLE_EQ(paused_, 8.0);  // 2 s after each of the four checks
  EXPECT_EQ(read_file(folder_ / "shelxs.ins"), read_file(folder_ / "abc.ins"));
  EXPECT_EQ(read_file(folder_ / "abc.res.bak"), "TITL an earlier result\nEND\n");
  const std::string log = read_file(folder_ / "orvex.log");
  EXPECT_NE(log.find("AUTO-START - started at"), std::string::npos) << log;
  EXPECT_NE(log.find("AUTO-START - Automatic Space Group Assignment - started at"), std::string::npos);
  EXPECT_NE(log.find("--->>> AUTO-START result: " + (folder_ / "abc.res").string() + " (1 sites)"), std::string::npos)
      << log;
  EXPECT_TRUE(boxes_.empty()) << boxes_;
}

// The instruction file that the crystal-data sheet replaces (here one holding a model) is kept as the next
// free numbered backup; a sheet that writes nothing (or is cancelled) leaves no backup behind.
TEST_F(AutostartOrder, TheReplacedInstructionFileIsKeptAsANumberedBackup) {
  data();
  const std::string model =
      "TITL abc\nCELL 0.71073 5 6 7 90 90 90\nLATT -1\nSFAC C\nUNIT 8\n"
      "C1 1 0.1 0.2 0.3 11 0.05\nHKLF 4\nEND\n";
  write(folder_ / "abc.ins", model);
  RUN_AUTOSTART();
  EXPECT_EQ(read_file(folder_ / "abc001.ins"), model);
  const std::string first_new = read_file(folder_ / "abc.ins");
  EXPECT_NE(first_new, model);
  RUN_AUTOSTART();
  EXPECT_EQ(read_file(folder_ / "abc001.ins"), model);
  EXPECT_EQ(read_file(folder_ / "abc002.ins"), first_new);

  for (const bool cancelled : {false, true}) {
    SCOPED_TRACE(cancelled ? "sheet cancelled" : "nothing written");
    fs::remove(folder_ / "abc001.ins");
    fs::remove(folder_ / "abc002.ins");
    writes_ins_ = false;
    create_result_ = cancelled ? -1 : 0;
    RUN_AUTOSTART();
    EXPECT_FALSE(fs::exists(folder_ / "abc001.ins"));
  }
}

TEST_F(AutostartOrder, TheCurrentReflectionFileBecomesTheProjectsReflectionFile) {
  data();
  write(folder_ / "other.hkl", "   1   0   0  100.0   1.0\n");
  autostart_steps().choose_reflection_file = [this](int& status, int mode) {
    ran_.push_back("choose " + std::to_string(mode));
    FILE_NAME_TABLE[file_slot::current_reflection_file] = (folder_ / "other.hkl").string();
    status = 0;
  };
  RUN_AUTOSTART();
  EXPECT_EQ(ran_, whole_run);
  EXPECT_EQ(FILE_NAME_TABLE[file_slot::hkl], (folder_ / "other.hkl").string());
}

// Every way out of the run, each with the steps it reaches and the box it shows.
class AutostartExits;
struct Exit {
  const char* name;
  std::function<void(AutostartExits&)> arrange;
  std::vector<std::string> ran;
  std::vector<std::string> boxes;
};

class AutostartExits : public AutostartOrder, public ::testing::WithParamInterface<int> {
 public:
  static std::vector<Exit> exits();
  // The fixture's knobs, for the table.
  void set_estats_error() { estats_error_ = 1; }
  void set_lepage_stops() { lepage_stops_ = 1; }
  void set_laue_stops() { laue_stops_ = 1; }
  void set_group(const std::string& g) { group_ = g; }
  void set_create_result(int r) { create_result_ = r; }
  void set_writes_ins(bool w) { writes_ins_ = w; }
  void set_solve_throws() { solve_throws_ = true; }
  void write_data() { data(); }
  void write_file(const std::string& name, const std::string& text) { write(folder_ / name, text); }
};

std::vector<Exit> AutostartExits::exits() {
  const std::vector<std::string> to_laue = {"choose 1", "estats 1", "lattice", "lepage", "laue"};
  auto with = [](std::vector<std::string> v, std::vector<std::string> more) {
    v.insert(v.end(), more.begin(), more.end());
    return v;
  };
  return {
      {"no data at all", [](AutostartExits&) {}, {"choose 1"}, {}},
      {"a CAD4 data file without the reduction module",
       [](AutostartExits& t) { t.write_file("abc.dat", "cad4 data\n"); },
       {"choose 1"},
       {"XCAD4 data reduction%nlThis module is not part of this build yet."}},
      {"an import CIF without the KappaCCD import",
       [](AutostartExits& t) { t.write_file("import.cif", "data_x\n"); },
       {"choose 1"},
       {"KappaCCD import%nlThis module is not part of this build yet."}},
      {"E-statistics failed",
       [](AutostartExits& t) {
         t.write_data();
         t.set_estats_error();
       },
       {"choose 1", "estats 1"},
       {}},
      {"LePage stopped",
       [](AutostartExits& t) {
         t.write_data();
         t.set_lepage_stops();
       },
       {"choose 1", "estats 1", "lattice", "lepage"},
       {}},
      {"the space-group step stopped",
       [](AutostartExits& t) {
         t.write_data();
         t.set_laue_stops();
       },
       to_laue,
       {}},
      {"space group unknown",
       [](AutostartExits& t) {
         t.write_data();
         t.set_group("unknown     ");
       },
       to_laue,
       {"Cannot determine space group !%nlAUTOSTART program finishes."}},
      {"the crystal-data sheet cancelled",
       [](AutostartExits& t) {
         t.write_data();
         t.set_create_result(-1);
       },
       with(to_laue, {"create_ins 0"}),
       {}},
      {"no new instruction file written",
       [](AutostartExits& t) {
         t.write_data();
         t.set_writes_ins(false);
       },
       with(to_laue, {"create_ins 0"}),
       {}},
      {"the solution threw",
       [](AutostartExits& t) {
         t.write_data();
         t.set_solve_throws();
       },
       with(to_laue, {"create_ins 0", "solve"}),
       {}},
      {"the whole run", [](AutostartExits& t) { t.write_data(); }, whole_run, {}},
  };
}

TEST_P(AutostartExits, TheFlagIsBackAtZeroAndOnlyTheStepsBeforeTheExitRan) {
  const Exit exit = exits()[static_cast<std::size_t>(GetParam())];
  SCOPED_TRACE(exit.name);
  exit.arrange(*this);
  if (exit.ran.back() == "solve")
    EXPECT_THROW(RUN_AUTOSTART(), std::runtime_error);
  else
    RUN_AUTOSTART();
  EXPECT_EQ(JOB_CONTROL.automatic_run, 0);
  EXPECT_EQ(ran_, exit.ran);
  EXPECT_THAT(boxes_.texts(), ElementsAreArray(exit.boxes));
  if (exit.ran.size() < 6) {
    EXPECT_FALSE(fs::exists(folder_ / "shelxs.ins"));
  }
}

INSTANTIATE_TEST_SUITE_P(EveryExit, AutostartExits, ::testing::Range(0, 11));

TEST_F(AutostartOrder, WithoutAnyDataTheFolderIsLeftAsItWas) {
  write(folder_ / "abc.ins", "TITL abc\nCELL 0.71073 5 6 7 90 90 90\nEND\n");
  write(folder_ / "notes.tmp", "kept\n");
  write(folder_ / "empty.txt", "");
  const auto before = folder_contents(folder_);
  RUN_AUTOSTART();
  EXPECT_EQ(folder_contents(folder_), before);
  EXPECT_TRUE(fs::exists(folder_ / "empty.txt"));
  EXPECT_EQ(JOB_CONTROL.automatic_run, 0);
}

TEST_F(AutostartOrder, AnUnknownSpaceGroupWritesNoInstructionFile) {
  data();
  group_ = "unknown";
  const std::string ins = read_file(folder_ / "abc.ins");
  RUN_AUTOSTART();
  EXPECT_EQ(read_file(folder_ / "abc.ins"), ins);
  EXPECT_FALSE(fs::exists(folder_ / "shelxs.ins"));
  EXPECT_THAT(ran_, ::testing::Not(::testing::Contains("create_ins 0")));
}

TEST(AutostartBanner, ThreeLinesOf64Characters) {
  const auto lines = autostart_banner(AUTOSTART_LEPAGE);
  EXPECT_EQ(lines[0], " " + std::string(62, '*'));
  EXPECT_EQ(lines[1], " * MODULE LEPAGE - Check cell for higher metrical symmetry    *");
  EXPECT_EQ(lines[2], lines[0]);
  EXPECT_EQ(lines[1].size(), 63u);
}

TEST_F(AutostartOrder, TheSummaryCountsTheResultsSitesAndTheListingsSurvivingAtoms) {
  write(folder_ / "abc.res",
        "TITL abc\nCELL 0.71073 5 6 7 90 90 90\nLATT -1\nSFAC C\nUNIT 8\nMOLE 1\n"
        "Q1 1 0.1 0.2 0.3 11 0.05 100\nQ2 1 0.3 0.2 0.1 11 0.05 90\nHKLF 4\nEND\n");
  write(folder_ / "shelxs.lst",
        " RE = 0.201 for  21 surviving atoms and 4414 E-values\n"
        " RE = 0.195 for  23 surviving atoms and 4414 E-values    Highest memory used\n");
  const SolutionSummary s = summarise_solution((folder_ / "abc.res").string(), (folder_ / "shelxs.lst").string());
  EXPECT_EQ(s.sites, 2);
  EXPECT_EQ(s.atoms, 23);
  EXPECT_EQ(solution_summary_line(s), " --->>> AUTO-START result: " + (folder_ / "abc.res").string() +
                                          " (2 sites); listing " + (folder_ / "shelxs.lst").string() +
                                          ": 23 atoms found");
  EXPECT_EQ(summarise_solution((folder_ / "abc.res").string(), (folder_ / "missing.lst").string()).atoms, -1);
}

}  // namespace
}  // namespace orvex
