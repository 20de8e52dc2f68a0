// The order of the automatic run and its ways out, with the modules replaced by recorders: which steps
// run, what is left in the folder, and the automatic-run flag back at 0 after every exit.
#include "orvex/autostart/autostart.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/structure_model.hpp"
#include "computed_data.hpp"
#include "orvex_test/test_data.hpp"
#include "syskit/file_ops.hpp"
#include "project_folder_fixture.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using orvex_test::read_file;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The TREF or PATT card of an instruction file.
std::string method_card_of(const std::string& text) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("TREF", 0) == 0 || line.rfind("PATT", 0) == 0) return line;
  return {};
}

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
    // As the crystal-data sheet does: the instruction file it replaces is kept as the next numbered copy.
    s.create_ins = [this](int mode) {
      ran_.push_back("create_ins " + std::to_string(mode));
      if (writes_ins_) {
        if (fs::exists(folder_ / "abc.ins")) syskit::copy_to_numbered_file(folder_ / "abc.ins", folder_, "abc", ".ins");
        write(folder_ / "abc.ins", new_ins_);
      }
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
  std::string new_ins_ = "TITL abc\nCELL 0.71073 5 6 7 90 90 90\nLATT -1\nHKLF 4\nEND\n";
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

// The instruction file that the crystal-data sheet replaces (here one holding a model) is kept once, as
// the next free numbered copy that the sheet makes, and the run names it; a sheet that writes nothing (or
// is cancelled) leaves no copy behind.
TEST_F(AutostartOrder, TheReplacedInstructionFileIsKeptOnceAsANumberedBackup) {
  data();
  const std::string model =
      "TITL abc\nCELL 0.71073 5 6 7 90 90 90\nLATT -1\nSFAC C\nUNIT 8\n"
      "C1 1 0.1 0.2 0.3 11 0.05\nHKLF 4\nEND\n";
  write(folder_ / "abc.ins", model);
  const auto copies = [this] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder_))
      if (std::regex_match(e.path().filename().string(), std::regex(R"(abc\d{3}\.ins)")))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  RUN_AUTOSTART();
  EXPECT_THAT(copies(), ElementsAre("abc001.ins"));
  EXPECT_EQ(read_file(folder_ / "abc001.ins"), model);
  const std::string log = read_file(folder_ / "orvex.log");
  new_ins_ = "TITL abc\nCELL 0.71073 5 6 7 90 90 90\nLATT -1\nSFAC C\nUNIT 4\nHKLF 4\nEND\n";
  RUN_AUTOSTART();
  EXPECT_THAT(copies(), ElementsAre("abc001.ins", "abc002.ins"));
  EXPECT_EQ(read_file(folder_ / "abc001.ins"), model);
  EXPECT_NE(read_file(folder_ / "abc002.ins"), read_file(folder_ / "abc.ins"));

  for (const bool cancelled : {false, true}) {
    SCOPED_TRACE(cancelled ? "sheet cancelled" : "nothing written");
    fs::remove(folder_ / "abc001.ins");
    fs::remove(folder_ / "abc002.ins");
    writes_ins_ = false;
    create_result_ = cancelled ? -1 : 0;
    RUN_AUTOSTART();
    EXPECT_TRUE(copies().empty());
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

// The result line: the formula's atoms placed of those of the formula, and what the result is.
TEST_F(AutostartOrder, TheResultLineGivesTheAtomsFoundOfTheFormulasAtomsAndWhatTheResultIs) {
  const std::string cards =
      "TITL abc\nCELL 0.71073 5 6 7 90 90 90\nZERR 2 0 0 0 0 0 0\nLATT 1\nSFAC C H O\nUNIT 8 16 4\n";
  write(folder_ / "abc.res", cards +
                                 "C1 1 0.1 0.2 0.3 11 0.05\nC2 1 0.4 0.2 0.3 11 0.05\nO1 3 0.1 0.2 0.5 11 0.05\n"
                                 "Q1 1 0.4 0.4 0.4 11 0.05 20\nHKLF 4\nEND\n");
  write(folder_ / "shelxs.lst", " RE = 0.195 for  23 surviving atoms and 4414 E-values\n");
  const SolutionResult r = read_solution((folder_ / "abc.res").string(), (folder_ / "shelxs.lst").string());
  EXPECT_EQ(r.sites, 4);
  EXPECT_EQ(r.atoms_found, 3);
  EXPECT_EQ(r.formula_sites, 6);  // C4 O2 in the asymmetric unit of P -1 (two formula units, two positions)
  const std::string head = " --->>> AUTO-START result: " + (folder_ / "abc.res").string() + " (4 sites); listing " +
                           (folder_ / "shelxs.lst").string() + ": ";
  EXPECT_EQ(solution_verdict(r, false), SolutionVerdict::solved);
  EXPECT_EQ(solution_summary_line(r, SolutionVerdict::solved), head + "3 of 6 atoms found");
  EXPECT_EQ(solution_summary_line(r, SolutionVerdict::partial),
            head + "3 of 6 atoms found, a partial structure (next step: FOURIER MAP to expand it, or refinement)");
  EXPECT_EQ(solution_summary_line(r, SolutionVerdict::unconfirmed),
            head +
                "3 of 6 atoms placed, but no convincing solution: its E-map fits the E values with RE = 0.195, a "
                "solution shows below 0.22 (next step: check the space group and the cell contents, or SHELXS-97 "
                "with more trials)");

  SolutionResult two = r;
  two.atoms_found = 2;
  EXPECT_EQ(solution_verdict(two, false), SolutionVerdict::partial);
  two.re = 0.31;
  EXPECT_EQ(solution_verdict(two, false), SolutionVerdict::unconfirmed);
  EXPECT_EQ(solution_verdict(two, true), SolutionVerdict::partial);  // the Patterson run's heavy atoms confirm it
  two.atoms.clear();
  EXPECT_EQ(solution_verdict(two, false), SolutionVerdict::none);
}

// A second run and the choice between the two: the first run has the card of the instruction file; the
// second, the direct methods with their default trials, comes after "PATT" and after "TREF  50" whose
// E-map is no solution. The result kept is name.res with shelxs.lst; the other stays beside them.
struct SolutionRuns {
  const char* name;
  const char* card;
  const char* first_atoms;
  double first_re;  // below 0: a run without an E-map (a Patterson run)
  const char* second_atoms;
  double second_re;
  bool second_run;
  int kept;             // 1 or 2
  const char* verdict;  // the end of the result line
  // The peaks of the Patterson that run 1's listing lists after the origin's (rows of X, Y, Z, weight,
  // height, height over the rms, length); none when empty.
  const char* patterson = "";
  const char* why = "";  // in the line that says which run is kept
};

// P 21/c, four formula units C4 O2 Fe in the cell: the origins are the half translations.
const char* const p21c_cards =
    "TITL abc\nCELL 0.71073 10 11 12 90 100 90\nZERR 4 0.001 0.001 0.001 0 0.01 0\nLATT 1\nSYMM -X, 1/2+Y, 1/2-Z\n"
    "SFAC C O FE\nUNIT 16 8 4\n";
// A whole formula unit (two results told apart by their last decimals), and the Fe atom of a Patterson run.
#define LIGHT(d)                                                         \
  "C1 1 0.11 0.52 0.13" d                                                \
  " 11 0.05\nC2 1 0.21 0.62 0.23 11 0.05\nC3 1 0.31 0.72 0.33 11 0.05\n" \
  "C4 1 0.41 0.82 0.43 11 0.05\nO1 2 0.51 0.92 0.53 11 0.05\nO2 2 0.71 0.12 0.63 11 0.05\n"
#define WHOLE(d) "FE1 3 0.1 0.2 0.3 11 0.05\n" LIGHT(d)
#define FE_AT(x, y, z) "FE1 3 " x " " y " " z " 11 0.04\n"
// WHOLE at the origin 1/2 0 1/2 and inverted (x' = 1/2 - x, -y, 1/2 - z), and moved a quarter along a,
// which is no origin of the group.
#define INVERTED                                                                                 \
  "FE1 3 0.4 -0.2 0.2 11 0.05\nC1 1 0.39 -0.52 0.369 11 0.05\nC2 1 0.29 -0.62 0.27 11 0.05\n"    \
  "C3 1 0.19 -0.72 0.17 11 0.05\nC4 1 0.09 -0.82 0.07 11 0.05\nO1 2 -0.01 -0.92 -0.03 11 0.05\n" \
  "O2 2 -0.21 -0.12 -0.13 11 0.05\n"
#define ELSEWHERE                                                                           \
  "FE1 3 0.35 0.2 0.3 11 0.05\nC1 1 0.36 0.52 0.132 11 0.05\nC2 1 0.46 0.62 0.23 11 0.05\n" \
  "C3 1 0.56 0.72 0.33 11 0.05\nC4 1 0.66 0.82 0.43 11 0.05\nO1 2 0.76 0.92 0.53 11 0.05\n" \
  "O2 2 0.96 0.12 0.63 11 0.05\n"

const SolutionRuns solution_runs[] = {
    {"a convincing E-map after TREF 50", "TREF  50", WHOLE("1"), 0.195, "", 0, false, 1, "7 of 7 atoms found"},
    {"TREF 50 no solution, the default trials better", "TREF  50", WHOLE("1"), 0.325, WHOLE("2"), 0.153, true, 2,
     "7 of 7 atoms found"},
    // Both runs reach one structure from different random starts: it stands, though its E-map fits less
    // well than a light-atom structure's does (an atom of chlorine or sulfur among light atoms does that).
    {"TREF 50 no solution, the default trials no better but the same structure", "TREF  50", WHOLE("1"), 0.300,
     WHOLE("2"), 0.350, true, 1, "7 of 7 atoms found"},
    {"TREF 50 no solution, the default trials better and the same structure", "TREF  50", WHOLE("1"), 0.325, INVERTED,
     0.300, true, 2, "7 of 7 atoms found"},
    {"TREF 50 no solution, the default trials another structure", "TREF  50", WHOLE("1"), 0.300, ELSEWHERE, 0.350, true,
     1, "7 of 7 atoms placed, but no convincing solution"},
    {"PATT, the direct methods have an atom on the heavy atom at another origin", "PATT", FE_AT("0.1", "0.2", "0.3"),
     -1, FE_AT("0.6", "0.2", "0.8") LIGHT("2"), 0.40, true, 2, "7 of 7 atoms found"},
    {"PATT, the direct methods have none near the heavy atom", "PATT", FE_AT("0.1", "0.2", "0.3"), -1,
     FE_AT("0.35", "0.2", "0.3") LIGHT("2"), 0.40, true, 1,
     "1 of 7 atoms found, a partial structure (next step: FOURIER MAP to expand it, or refinement)"},
    // The Patterson decides where the two runs place the heavy atom apart. Fe at 0.1 0.2 0.3: its vectors
    // to the images of the screw axis, the inversion and the glide end at -0.2 1/2 -0.1, -0.2 -0.4 -0.6 and
    // 0 0.1 1/2; at 0.35 0.2 0.3 at -0.7 1/2 -0.1, -0.7 -0.4 -0.6 and the same 0 0.1 1/2.
    {"PATT, the direct methods have none near the heavy atom, whose vectors the Patterson shows", "PATT",
     FE_AT("0.1", "0.2", "0.3"), -1, FE_AT("0.35", "0.2", "0.3") LIGHT("2"), 0.40, true, 1,
     "1 of 7 atoms found, a partial structure",
     " 2     0.2000  0.5000  0.1000     2.    300.   20.00    5.90\n"
     " 3     0.2000  0.6000  0.6000     1.    290.   19.30    7.05\n"
     " 4     0.0000  0.9000  0.5000     2.    280.   18.60    6.10\n",
     "the vectors between the FE atoms on the Patterson's peaks: run 2's 1 of 3, run 1's 3 of 3"},
    {"PATT, the direct methods have the heavy atom elsewhere, where the Patterson shows it", "PATT",
     FE_AT("0.1", "0.2", "0.3"), -1, FE_AT("0.35", "0.2", "0.3") LIGHT("2"), 0.40, true, 2, "7 of 7 atoms found",
     " 2     0.7000  0.5000  0.1000     2.    300.   20.00    6.48\n"
     " 3     0.3000  0.4000  0.4000     1.    290.   19.30    6.81\n"
     " 4     0.0000  0.9000  0.5000     2.    280.   18.60    6.10\n",
     "it places more of the formula's atoms (7 against 1) and its FE atoms fit the Patterson where those of run 1 "
     "do not (the vectors between the FE atoms on the Patterson's peaks: run 2's 3 of 3, run 1's 1 of 3)"},
    // The light atom of the direct methods stands 4 A and more from every atom: a peak the count leaves out.
    {"PATT, the direct methods place no more atoms", "PATT", FE_AT("0.1", "0.2", "0.3"), -1,
     "FE1 3 0.1 0.2 0.3 11 0.05\nC9 1 0.6 0.6 0.6 11 0.05\n", 0.15, true, 1, "1 of 7 atoms found, a partial structure"},
    {"a card of the default trials runs once", "TREF", WHOLE("1"), 0.30, "", 0, false, 1,
     "7 of 7 atoms placed, but no convincing solution"},
};

TEST_F(AutostartOrder, AnotherRunFollowsWhereTheFirstFoundNoConvincingSolutionAndTheBetterResultIsKept) {
  for (const SolutionRuns& c : solution_runs) {
    SCOPED_TRACE(c.name);
    for (const auto& e : fs::directory_iterator(folder_)) fs::remove_all(e.path());
    ran_.clear();
    data();
    new_ins_ = std::string(p21c_cards) + c.card + "\nHKLF 4\nEND\n";
    // Each run writes its result and listing as the solver does; the second one sees the card "TREF".
    const auto solve_with = [this](const std::string& atoms, double re, const std::string& patterson) {
      write(folder_ / "abc.res", std::string(p21c_cards) + atoms + "HKLF 4\nEND\n");
      char figure[80];
      std::snprintf(figure, sizeof figure, " RE =%6.3f for   7 surviving atoms and  900 E-values\n", re);
      const std::string table = patterson.empty() ? std::string()
                                                  : "          X       Y       Z    Weight  Peak   Sigma  Length\n"
                                                    " 1     0.0000  0.0000  0.0000     4.    999.   66.60    0.00\n" +
                                                        patterson + "\n";
      write(folder_ / "shelxs.lst", re >= 0 ? figure : " Patterson superposition\n" + table);
    };
    autostart_steps().solve = [&] {
      ran_.push_back("solve");
      solve_with(c.first_atoms, c.first_re, c.patterson);
    };
    autostart_steps().solve_again = [&] {
      ran_.push_back("solve again " + method_card_of(read_file(folder_ / "shelxs.ins")));
      solve_with(c.second_atoms, c.second_re, "");
    };
    RUN_AUTOSTART();
    const bool again = std::find(ran_.begin(), ran_.end(), "solve again TREF") != ran_.end();
    EXPECT_EQ(again, c.second_run);
    const std::string result = read_file(folder_ / "abc.res");
    const std::string listing = read_file(folder_ / "shelxs.lst");
    const std::string log = read_file(folder_ / "orvex.log");
    const std::string line = " --->>> AUTO-START result: " + (folder_ / "abc.res").string();
    const auto at = log.rfind(line.substr(1));
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.substr(at).find(c.verdict), std::string::npos) << log.substr(at);
    if (!c.second_run) {
      EXPECT_EQ(log.find("Run 2"), std::string::npos) << log;
      EXPECT_EQ(read_file(folder_ / "shelxs.ins"), new_ins_);
      continue;
    }
    // The run not kept stays under the name of its card; the listing kept ends with the story of the runs.
    const std::string first_tag = std::string(c.card) == "PATT" ? "patt" : "tref50";
    const fs::path other_result = folder_ / ("abc-" + (c.kept == 2 ? first_tag : std::string("tref")) + ".res");
    const fs::path other_listing = folder_ / ("shelxs-" + (c.kept == 2 ? first_tag : std::string("tref")) + ".lst");
    EXPECT_TRUE(fs::exists(other_result));
    EXPECT_TRUE(fs::exists(other_listing));
    const std::string kept_atoms = c.kept == 1 ? c.first_atoms : c.second_atoms;
    EXPECT_NE(result.find(kept_atoms), std::string::npos) << result;
    EXPECT_NE(read_file(other_result).find(c.kept == 1 ? c.second_atoms : c.first_atoms), std::string::npos);
    EXPECT_NE(listing.find(" AUTO-START: the runs of the structure solution"), std::string::npos) << listing;
    EXPECT_NE(listing.find(" --->>> Kept: run " + std::to_string(c.kept) + ": "), std::string::npos) << listing;
    EXPECT_NE(log.find("--->>> Kept: run " + std::to_string(c.kept) + ": "), std::string::npos) << log;
    EXPECT_NE(log.find(c.why), std::string::npos) << log;
    // After "TREF  50" the two runs of these cases agree exactly where the result is told as found.
    const bool agree = std::string(c.card) != "PATT" && std::string(c.verdict).ends_with("atoms found");
    EXPECT_EQ(log.find("--->>> Both runs reach the same structure, which confirms it") != std::string::npos, agree)
        << log;
    // shelxs.ins is the input of the run kept.
    EXPECT_EQ(method_card_of(read_file(folder_ / "shelxs.ins")), c.kept == 1 ? std::string(c.card) : "TREF");
  }
}

// The runs judged by how their atoms fit the data, on a crystal computed from sucrose with its O4 made Br 1.94 A
// from its carbon atom (data at Cu K-alpha with f' and f'' and 2 % noise): a run the data do not take as a solution is
// never kept over a Patterson run whose heavy atom fits, however many atoms it places; an E-map of a convincing RE
// whose atoms do not account for the data is no solution; one the E-map alone would reject is, when its atoms fit.
struct FitRuns {
  const char* name;
  const char* card;
  const char* first;   // the atoms of run 1: "br" the Br atom, "whole", "half" (every other light atom 1.5 A
                       // off), "moved" (the whole a quarter along a, which no origin of P 21 allows)
  double first_re;     // below 0: a Patterson run's listing
  const char* second;  // "" when no run 2 follows
  double second_re;
  int kept;
  const char* verdict;  // in the result line
  const char* why;      // in the line that says which run is kept
};

const FitRuns fit_runs[] = {
    {"PATT places the Br atom; the direct methods half the light atoms wrong", "PATT", "br", -1, "half", 0.339, 1,
     "1 of 23 atoms found, a partial structure: R1 = ", "Kept: run 1: run 2 is no solution"},
    {"PATT places the Br atom; the direct methods the whole structure", "PATT", "br", -1, "whole", 0.339, 2,
     "23 of 23 atoms found\n--->>> The atoms account for the data: R1 = ",
     "Kept: run 2: its atoms fit the observed data better"},
    {"TREF 50 with a convincing E-map of atoms that do not fit", "TREF  50", "moved", 0.140, "moved", 0.150, 1,
     "atoms placed, but no convincing solution: its atoms do not account for the data, R1 = ",
     "Kept: run 1: neither run's atoms account for the observed data"},
    {"TREF 50 whose E-map alone is no solution, of atoms that fit", "TREF  50", "whole", 0.300, "", 0, 1,
     "23 of 23 atoms found\n--->>> The atoms account for the data: R1 = ", ""},
};

TEST_F(AutostartOrder, TheDataJudgeTheRunsAndTheResult) {
  computed_data::Model m = computed_data::with_heavy_atom(
      computed_data::read_cif_model(orvex_test::structure_file("sucrose", "cif")), "O4", "Br", 1.94);
  m.wavelength = 1.54184;
  computed_data::DataOptions options;
  options.dispersion = true;
  options.noise = computed_data::Noise::relative;
  options.theta_max = 67.5;
  const computed_data::Files files = computed_data::make_files(m, options, "PATT");
  const std::string cards = files.ins.substr(0, files.ins.find("PATT\n"));
  const auto atoms_of_kind = [&](const std::string& kind) {
    std::string out;
    int light = 0;
    std::istringstream res(files.res.substr(files.res.find("\nUNIT") + 1));
    std::string line;
    std::getline(res, line);  // UNIT
    for (; std::getline(res, line) && line.rfind("HKLF", 0) != 0;) {
      std::istringstream words(line);
      std::string label;
      int type = 0;
      std::array<double, 3> x{};
      words >> label >> type >> x[0] >> x[1] >> x[2];
      if (label[0] == 'H') continue;
      const bool heavy = label.rfind("Br", 0) == 0;
      if (kind == "br" && !heavy) continue;
      if (kind == "moved") x[0] += 0.25;
      if (kind == "half" && !heavy && light++ % 2 == 1) {
        x[0] += 1.5 / m.cell.a();
        x[2] += 0.5 / m.cell.c();
      }
      char text[120];
      std::snprintf(text, sizeof text, "%s %d %.5f %.5f %.5f 11 0.05\n", label.c_str(), type, x[0], x[1], x[2]);
      out += text;
    }
    return out;
  };
  for (const FitRuns& c : fit_runs) {
    SCOPED_TRACE(c.name);
    for (const auto& e : fs::directory_iterator(folder_)) fs::remove_all(e.path());
    ran_.clear();
    write(folder_ / "abc.hkl", files.hkl);
    write(folder_ / "abc.ins", cards + c.card + "\nHKLF 4\nEND\n");
    new_ins_ = cards + c.card + "\nHKLF 4\nEND\n";
    const auto solve_with = [&](const std::string& kind, double re) {
      write(folder_ / "abc.res", cards + atoms_of_kind(kind) + "HKLF 4\nEND\n");
      char figure[80];
      std::snprintf(figure, sizeof figure, " RE =%6.3f for  23 surviving atoms and 900 E-values\n", re);
      write(folder_ / "shelxs.lst", re >= 0 ? figure : " Patterson superposition\n");
    };
    autostart_steps().solve = [&] { solve_with(c.first, c.first_re); };
    autostart_steps().solve_again = [&] {
      ran_.push_back("solve again");
      solve_with(c.second, c.second_re);
    };
    RUN_AUTOSTART();
    EXPECT_EQ(std::count(ran_.begin(), ran_.end(), "solve again"), *c.second ? 1 : 0);
    const std::string log = read_file(folder_ / "orvex.log");
    const auto at = log.rfind("--->>> AUTO-START result: ");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.substr(at).find(c.verdict), std::string::npos) << log.substr(at);
    EXPECT_NE(log.find(c.why), std::string::npos) << log;
    // Two runs that reach one structure confirm nothing the data reject.
    EXPECT_EQ(log.find("Both runs reach the same structure"), std::string::npos) << log;
    // Each run's line says how its atoms fit the data.
    if (*c.second) {
      EXPECT_NE(log.find("--->>> Run 2, \"TREF\": "), std::string::npos) << log;
      EXPECT_NE(log.substr(log.find("--->>> Run 2, \"TREF\": ")).find(" against the observed data ("),
                std::string::npos)
          << log;
      // The Kept line names each R1 with its run: the R1 each run's own line gave.
      const auto r1_of = [&](const std::string& run) {
        const auto from = log.find("--->>> Run " + run + ", \"");
        const auto r1 = log.find(" R1 = ", from);
        return from == std::string::npos || r1 == std::string::npos ? std::string() : log.substr(r1 + 6, 5);
      };
      const std::string first_r1 = r1_of("1"), second_r1 = r1_of("2");
      ASSERT_EQ(first_r1.size(), 5u) << log;
      ASSERT_EQ(second_r1.size(), 5u) << log;
      const std::string kept_line = log.substr(log.find("--->>> Kept: run "));
      EXPECT_NE(kept_line.substr(0, kept_line.find('\n'))
                    .find("(R1 = " + first_r1 + " for run 1, " + second_r1 + " for run 2)"),
                std::string::npos)
          << kept_line;
      // The result file is the kept run's: its heavy atom where that run placed it (the fit may move it to the
      // top of its peak, a few hundredths of an angstrom).
      const std::string kept = atoms_of_kind(c.kept == 1 ? c.first : c.second);
      std::istringstream first(kept);
      std::string label;
      int type = 0;
      std::array<double, 3> x{};
      first >> label >> type >> x[0] >> x[1] >> x[2];
      const std::string res = read_file(folder_ / "abc.res");
      const auto line = res.find("\n" + label + " ");
      ASSERT_NE(line, std::string::npos) << res;
      std::istringstream written(res.substr(line + 1));
      std::string label_written;
      int type_written = 0;
      std::array<double, 3> y{};
      written >> label_written >> type_written >> y[0] >> y[1] >> y[2];
      EXPECT_EQ(type_written, type) << res;
      for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(y[static_cast<std::size_t>(i)], x[static_cast<std::size_t>(i)], 0.01) << res;
    }
  }
}

// The atoms a result names and the sites its formula asks for, as a crystallographer counts them: the
// independent non-hydrogen sites of the asymmetric unit (the cell contents over the group's order, a site
// on a special position one site), whatever Z the instruction file gives. A phase set whose E-map is no
// solution is never told as found, and the elements of the atoms, which the peak heights chose, are to be
// checked. Each row's counts are worked out by hand from the cell contents and the group.
struct CountCase {
  const char* name;
  std::string cards;                  // CELL to UNIT
  const char* card;                   // the solution card
  std::string atoms;                  // the result's atoms (and peaks)
  double re;                          // of the listing; below 0: none
  std::string second_atoms;           // of the run with the default trials, when one follows
  std::vector<std::string> said;      // in the log, in this order
  std::vector<std::string> not_said;  // anywhere in the log
};

// `count` atoms at general positions of P -1 and P 21/c bonded as atoms of a structure are: rows of six
// atoms zigzag along a, 1.4 to 1.5 A apart, the rows 1.5 A apart along b, no atom nearer than 1.37 A to
// another or an image (nor to the Fe atoms of the cases), each named by the SFAC number `type` and the
// label `element` with its serial number from `first`; `shift` moves them along a (a quarter is no origin
// of either group).
std::string general_atoms(const char* element, int type, int count, int first = 0, double shift = 0) {
  std::string out;
  for (int i = first; i < first + count; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "%s%d %d %.3f %.3f %.3f 11 0.05\n", element, i + 1, type,
                  0.05 + shift + 0.13 * (i % 6), 0.10 + 0.14 * (i / 6), 0.30 + (i % 2 == 1 ? 0.06 : 0.0));
    out += line;
  }
  return out;
}

const std::string p1_z1 =
    "CELL 0.71073 10 11 12 80 85 75\nZERR 1 0.001 0.001 0.001 0.01 0.01 0.01\nLATT 1\nSFAC C N H\nUNIT 40 2 40\n";
const std::string p21c_z8 =
    "CELL 0.71073 10 11 12 90 100 90\nZERR 8 0.001 0.001 0.001 0 0.01 0\nLATT 1\nSYMM -X, 1/2+Y, 1/2-Z\n"
    "SFAC C O\nUNIT 64 16\n";
// Siderite, FeCO3 in R -3 c (six formula units): Fe on -3, C on 32, O on a two-fold axis.
const std::string siderite =
    "CELL 0.71073 4.6916 4.6916 15.3796 90 90 120\nZERR 6 0.001 0.001 0.001 0 0 0\nLATT 3\n"
    "SYMM -Y, X-Y, Z\nSYMM -X+Y, -X, Z\nSYMM Y, X, 1/2-Z\nSYMM X-Y, -Y, 1/2-Z\nSYMM -X, -X+Y, 1/2-Z\n"
    "SFAC FE C O\nUNIT 6 6 18\n";
// Pyrite, FeS2 in P a -3 (four formula units): Fe on -3 (4 in the cell), S on a three-fold axis (8).
const std::string pyrite =
    "CELL 0.71073 5.417 5.417 5.417 90 90 90\nZERR 4 0.001 0.001 0.001 0 0 0\nLATT 1\n"
    "SYMM 1/2-X, -Y, 1/2+Z\nSYMM -X, 1/2+Y, 1/2-Z\nSYMM 1/2+X, 1/2-Y, -Z\nSYMM Z, X, Y\nSYMM 1/2+Z, 1/2-X, -Y\n"
    "SYMM 1/2-Z, -X, 1/2+Y\nSYMM -Z, 1/2+X, 1/2-Y\nSYMM Y, Z, X\nSYMM -Y, 1/2+Z, 1/2-X\nSYMM 1/2+Y, 1/2-Z, -X\n"
    "SYMM 1/2-Y, -Z, 1/2+X\nSFAC FE S\nUNIT 4 8\n";
const std::string p21c_with_n =
    "CELL 0.71073 10 11 12 90 100 90\nZERR 4 0.001 0.001 0.001 0 0.01 0\nLATT 1\nSYMM -X, 1/2+Y, 1/2-Z\n"
    "SFAC C N O FE\nUNIT 12 4 8 4\n";

const char* const elements_note =
    "--->>> The elements of the atoms come from their peak heights: check them before refinement";

const CountCase count_cases[] = {
    // Z 1 for the contents of two molecules in P -1: 21 independent sites, not the 42 atoms of a "formula unit".
    {"Z given as 1 in P -1",
     p1_z1,
     "TREF",
     general_atoms("C", 1, 19) + general_atoms("N", 2, 1, 19),
     0.18,
     {},
     {"20 of 21 atoms found\n", std::string(elements_note) + " (named C 19, N 1; the formula's sites C 20, N 1)\n"},
     {"of 42 atoms"}},
    // Two molecules C8 O2 in the asymmetric unit of P 21/c: Z = 8, 20 sites.
    {"two molecules in the asymmetric unit of P 21/c",
     p21c_z8,
     "TREF",
     general_atoms("C", 1, 16) + general_atoms("O", 2, 4, 16),
     0.18,
     {},
     {"20 of 20 atoms found\n", std::string(elements_note) + "\n"},
     {"of 10 atoms"}},
    {"siderite: three sites, all on special positions",
     siderite,
     "TREF",
     "FE1 1 0.0 0.0 0.0 10.16667 0.01\nC1 2 0.0 0.0 0.25 10.16667 0.01\nO1 3 0.2726 0.0 0.25 10.5 0.01\n"
     "Q1 1 0.3 0.3 0.1 11 0.05 12.0\n",
     0.18,
     {},
     {"3 of 3 atoms found\n"},
     {"of 5 atoms"}},
    {"pyrite: two sites on special positions of a cubic group",
     pyrite,
     "TREF",
     "FE1 1 0.0 0.0 0.0 10.04167 0.01\nS1 2 0.385 0.385 0.385 10.33333 0.01\n",
     0.18,
     {},
     {"2 of 2 atoms found\n"},
     {"of 3 atoms"}},
    // Its S left as a peak: 8 S atoms fill no general position (24 atoms), so they lie on special positions
    // the result does not show, one site at least.
    {"pyrite with its sulfur atom left as a peak",
     pyrite,
     "TREF",
     "FE1 1 0.0 0.0 0.0 10.04167 0.01\nQ1 1 0.385 0.385 0.385 10.33333 0.05 40.0\n",
     0.18,
     {},
     {"1 of about 2 atoms found\n",
      std::string(elements_note) + " (named Fe 1, S 0; the formula's sites about Fe 1, S 1)\n"},
     {}},
    // An N atom on a carbon site: every site is there, but the element counts show what to check.
    {"a carbon site named N by its peak height",
     p21c_with_n,
     "TREF",
     "FE1 4 0.6 0.9 0.05 11 0.05\n" + general_atoms("C", 1, 2) + general_atoms("N", 2, 2, 2) +
         general_atoms("O", 3, 2, 4),
     0.18,
     {},
     {"7 of 7 atoms found\n", std::string(elements_note) + " (named C 2, N 2, O 2, Fe 1; the formula's sites C 3, "
                                                           "N 1, O 2, Fe 1)\n"},
     {}},
    // A phase set whose E-map fits with RE 0.399 is rejected: its atoms are placed, never found, in every
    // line of the log; the run with the default trials that follows fares no better.
    {"a rejected phase set",
     p21c_with_n,
     "TREF  50",
     "FE1 4 0.6 0.9 0.05 11 0.05\n" + general_atoms("C", 1, 3) + general_atoms("N", 2, 1, 3) +
         general_atoms("O", 3, 2, 4),
     0.399,
     "FE1 4 0.85 0.9 0.05 11 0.05\n" + general_atoms("C", 1, 3, 0, 0.25) + general_atoms("N", 2, 1, 3, 0.25) +
         general_atoms("O", 3, 2, 4, 0.25),
     {"Run 1, \"TREF  50\" (the card of the instruction file): 7 of 7 atoms placed, E-map RE = 0.399: no "
      "solution by itself (a solution shows below 0.22)\n",
      "Run 2, \"TREF\": 7 of 7 atoms placed, E-map RE = 0.350: no solution by itself (a solution shows below "
      "0.22)\n",
      "7 of 7 atoms placed, but no convincing solution"},
     {"7 of 7 atoms found", "7 of 7 atoms, E-map", elements_note}},
};

TEST_F(AutostartOrder, TheResultCountsIndependentSitesAndNeverCallsARejectedPhaseSetFound) {
  for (const CountCase& c : count_cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : fs::directory_iterator(folder_)) fs::remove_all(e.path());
    data();
    new_ins_ = "TITL abc\n" + c.cards + c.card + "\nHKLF 4\nEND\n";
    const auto solve_with = [&](const std::string& atoms, double re) {
      write(folder_ / "abc.res", "TITL abc\n" + c.cards + atoms + "HKLF 4\nEND\n");
      char figure[80];
      std::snprintf(figure, sizeof figure, " RE =%6.3f for   7 surviving atoms and  900 E-values\n", re);
      write(folder_ / "shelxs.lst", re >= 0 ? figure : " Patterson superposition\n");
    };
    autostart_steps().solve = [&] { solve_with(c.atoms, c.re); };
    autostart_steps().solve_again = [&] { solve_with(c.second_atoms, 0.350); };
    RUN_AUTOSTART();
    const std::string log = read_file(folder_ / "orvex.log");
    std::size_t at = 0;
    for (const std::string& text : c.said) {
      const auto found = log.find(text, at);
      if (found == std::string::npos) {
        ADD_FAILURE() << "not said: " << text << "\n" << log;
        break;
      }
      at = found + text.size();
    }
    for (const std::string& text : c.not_said) EXPECT_EQ(log.find(text), std::string::npos) << text << "\n" << log;
  }
}

// A card the solver cannot read is named, with the run's instruction file and its line, in the result line,
// not blamed on the space group; the project's instruction file, which the run's copies, has the card at the
// same line. The direct methods with other trials would stop at the same card: no second run follows.
TEST_F(AutostartOrder, TheResultLineNamesTheCardTheSolverCouldNotRead) {
  data();
  new_ins_ = "TITL abc\nCELL 0.71073 5 6 7 90 90 90\nLATT -1\nSFAC C\nWXYZ 1 2 3\nUNIT 8\nTREF  50\nHKLF 4\nEND\n";
  int second_runs = 0;
  autostart_steps().solve = [this] {
    write(folder_ / "abc.res", "TITL abc\nCELL 0.71073 5 6 7 90 90 90\nLATT -1\nSFAC C\nEND\n");
    write(folder_ / "shelxs.lst",
          " SFAC C\n WXYZ 1 2 3\n\n ** INSTRUCTIONS IN WRONG ORDER **\n ** in shelxs.ins (line 5): WXYZ 1 2 3\n\n\n"
          " +++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++\n"
          " +  abc               finished at 08:16:14   Total CPU time:       0.0 secs  +\n"
          " +++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++\n");
  };
  autostart_steps().solve_again = [&] { ++second_runs; };
  RUN_AUTOSTART();
  const std::string log = read_file(folder_ / "orvex.log");
  EXPECT_NE(log.find("--->>> AUTO-START result: " + (folder_ / "abc.res").string() + " (0 sites); listing " +
                     (folder_ / "shelxs.lst").string() +
                     ": 0 of ? atoms found: no solution: the solver cannot read line 5 of " +
                     (folder_ / "shelxs.ins").string() +
                     ", \"WXYZ 1 2 3\": INSTRUCTIONS IN WRONG ORDER (next step: mend that card of the instruction file "
                     "and run the solution again)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("--->>> shelxs.ins is a copy of " + (folder_ / "abc.ins").string() +
                     ": the card stands at line 5 there"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("space group"), std::string::npos) << log;
  EXPECT_EQ(second_runs, 0);
}

}  // namespace
}  // namespace orvex
