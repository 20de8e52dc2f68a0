// The space-group assignment job on published structures (tests/data: sucrose P 21, CSD; a P 21/c
// structure; a P -1 structure), run as the user runs it from the Model menu, with the control panel and the
// confirmation answered by the window engine's test driver, and as the automatic pipeline runs it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gui/driver.hpp"
#include "gui/output_window.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/spacegroups.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/routines.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/sg_frequencies.hpp"
#include "orvex/symmetry/assign.hpp"
#include "orvex/symmetry/assign_job.hpp"
#include "orvex/symmetry/install.hpp"
#include "orvex/symmetry/reflection_list.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool has_line_starting(const std::vector<std::string>& lines, const std::string& start) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
}

std::string joined(const std::vector<std::string>& lines) {
  std::string t;
  for (const auto& l : lines) t += l + "\n";
  return t;
}

class AssignJob : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(load_sginfo(ORVEX_DATA_DIR "/sginfo.dat", SPACEGROUP_TABLE), SginfoStatus::ok);
    ASSERT_TRUE(use_sgfreq_file(ORVEX_DATA_DIR "/sgfreq.dat"));
    // The model reader needs the element table for the SFAC cards of the instruction files.
    READPROPERTIESFILE(ORVEX_DATA_DIR);
  }
  static void TearDownTestSuite() { reset_sgfreq(); }

  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orvex-assign-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    saved_state_ = PROJECT_STATE;
    saved_names_ = FILE_NAME_TABLE;
    observer_ = std::make_unique<ScopedMessageObserver>([this](char, std::string_view text) {
      boxes_.emplace_back(text);
      return 1;
    });
    gui::driver().clear();
    gui::driver().set_timeout(5000);
  }
  void TearDown() override {
    EXPECT_TRUE(gui::driver().take_errors().empty());
    observer_.reset();
    // The job output windows go with the test, not with the program's static data after the toolkit.
    for (int h = 1; h <= JOB_CONTROL.output_window_handle; ++h) gui::delete_output_window(h);
    JOB_CONTROL.automatic_run = 0;
    PROJECT_STATE = saved_state_;
    FILE_NAME_TABLE = saved_names_;
    clear_reflection_list();
    STRUCTURE_MODEL.reset();
    CRYSTAL_INFO = CrystalInfo{};
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  // A project of the published structure: its .res as the .ins, and its .hkl; nothing loaded yet.
  void project(const std::string& name) {
    PROJECT_STATE.structure_folder = folder_.string();
    PROJECT_STATE.structure_name = name;
    OVXFILESETUP();
    const fs::path data = fs::path(ORVEX_TESTDATA_DIR) / name;
    fs::copy_file(data / (name + ".res"), folder_ / (name + ".ins"), fs::copy_options::overwrite_existing);
    fs::copy_file(data / (name + ".hkl"), folder_ / (name + ".hkl"), fs::copy_options::overwrite_existing);
    clear_reflection_list();
    STRUCTURE_MODEL.reset();
    CRYSTAL_INFO = CrystalInfo{};
  }

  std::vector<std::string> listing() const { return lines_of(folder_ / "assignsg.lst"); }

  fs::path folder_;
  ProjectState saved_state_;
  FileNameTable saved_names_;
  std::vector<std::string> boxes_;
  std::unique_ptr<ScopedMessageObserver> observer_;
};

struct Published {
  const char* name;
  const char* group;       // the published space group
  const char* metric;      // the highest Laue class the cell allows
  const char* count_line;  // reflections read (the list keeps at most 113600)
};
const Published published[] = {
    {"sucrose", "P 21", "2/m", "113600 reflections read from file sucrose.hkl  Mean I/sig(I)  = "},
    {"p21c", "P 21/c", "2/m", " 42975 reflections read from file p21c.hkl  Mean I/sig(I)  = "},
    {"alert", "P -1", "-1", " 11831 reflections read from file alert.hkl  Mean I/sig(I)  = "},
};

TEST_F(AssignJob, PublishedStructuresGetTheirSpaceGroupFromTheMenu) {
  for (const Published& p : published) {
    project(p.name);
    boxes_.clear();
    gui::driver().wait_for("Assign SpaceGroup Control Panel").press("&OK");
    gui::driver().wait_for("Confirm SpaceGroup").press("&OK");
    RUN_LAUE();
    EXPECT_EQ(CRYSTAL_INFO.space_group, p.group) << p.name;

    const auto lines = listing();
    const std::string text = joined(lines);
    // The parts in their order: reflections read, lattice exceptions, Laue classes, absence conditions,
    // candidates, selection.
    const auto at = [&](const std::string& start) {
      const auto it = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
      EXPECT_NE(it, lines.end()) << p.name << " lacks " << start << "\n" << text;
      return it - lines.begin();
    };
    const auto read = at(p.count_line);
    const auto exceptions = at(" Lattice exceptions             P      A      B      C      I      F    Obv    Rev    All");
    const auto laue = at(" Laue class     R(int)    N(obs)    N(ind)       R1       <n>");
    const auto metric = at(std::string("  Highest diffraction symmetry compatible with cell metrics  = ") + p.metric);
    const auto table = at("   Group   Cond.  Op.     All  Odd       Cut1   Cut2   Cut3   <I/sI>   Op.  No.");
    const auto candidates = at(" Candidate space groups");
    const auto selected = at(std::string("  --->>> Selected space group = ") + p.group);
    EXPECT_LT(read, exceptions);
    EXPECT_LT(exceptions, laue);
    EXPECT_LT(laue, metric);
    EXPECT_LT(metric, table);
    EXPECT_LT(table, candidates);
    EXPECT_LT(candidates, selected);
    EXPECT_TRUE(has_line_starting(lines, std::string("  ") + p.group)) << text;  // its candidate row

    // The window saw the same run, up to the selection.
    ASSERT_NE(gui::default_output_window(), nullptr);
    const auto shown = gui::default_output_window()->lines();
    EXPECT_TRUE(has_line(shown, std::string("  --->>> Selected space group = ") + p.group)) << p.name;

    // Only the reflection reader spoke: the sucrose file holds more records than the list keeps.
    const std::vector<std::string> expected_boxes =
        std::string(p.name) == "sucrose" ? std::vector<std::string>{" More than 113600 reflections read. Remainder ignored"}
                                         : std::vector<std::string>{};
    EXPECT_EQ(boxes_, expected_boxes) << p.name;
  }
}

TEST_F(AssignJob, TheConditionTablesShowWhatTheGroupsForbid) {
  // sucrose: 0k0 k odd absent (the 21 axis) and no glide; P 21/c: 0k0 k odd and h0l l odd.
  struct Case {
    const char* name;
    std::vector<std::string> hold;
    std::vector<std::string> broken;
  };
  const Case cases[] = {
      {"sucrose", {"   0k0     k=2n+1       "}, {"   h0l     l=2n+1 .c.   ", "   h00     h=2n+1 21..  "}},
      {"p21c", {"   0k0     k=2n+1       ", "   h0l     l=2n+1       "}, {"   h0l     h=2n+1 .a.   "}},
  };
  for (const Case& c : cases) {
    project(c.name);
    JOB_CONTROL.automatic_run = 1;
    RUN_LAUE();
    const auto lines = listing();
    for (const auto& start : c.hold) EXPECT_TRUE(has_line_starting(lines, start)) << c.name << start << joined(lines);
    for (const auto& start : c.broken) EXPECT_TRUE(has_line_starting(lines, start)) << c.name << start;
  }
}

TEST_F(AssignJob, TheAutomaticRunAsksNothingAndKeepsTheLatticeTableToTheWindow) {
  for (const Published& p : published) {
    project(p.name);
    FILE_NAME_TABLE[file_slot::current_reflection_file] = (folder_ / "elsewhere.hkl").string();
    JOB_CONTROL.automatic_run = 1;
    RUN_LAUE();
    // The project's .hkl is used whatever slot 25 held; the R(int) cut-off is the automatic one.
    EXPECT_EQ(FILE_NAME_TABLE[file_slot::current_reflection_file], FILE_NAME_TABLE[file_slot::hkl]);
    EXPECT_EQ(ABSENCE_OPTIONS.rint_cutoff, 0.25f);
    EXPECT_EQ(CRYSTAL_INFO.space_group, p.group) << p.name;
    const auto lines = listing();
    EXPECT_FALSE(has_line_starting(lines, " Lattice exceptions")) << p.name;
    EXPECT_TRUE(has_line(lines, std::string("  --->>> Selected space group = ") + p.group));
  }
}

TEST_F(AssignJob, CancelInTheControlPanelLeavesTheLaueListingOnly) {
  project("p21c");
  CRYSTAL_INFO.space_group = "P 1";
  gui::driver().wait_for("Assign SpaceGroup Control Panel").press("&Cancel");
  RUN_LAUE();
  EXPECT_EQ(CRYSTAL_INFO.space_group, "P 1");
  const auto lines = listing();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "  Highest diffraction symmetry with reasonable R(int) = 2/m") << joined(lines);
}

TEST_F(AssignJob, CancellingTheConfirmationSelectsUnknown) {
  project("p21c");
  gui::driver().wait_for("Assign SpaceGroup Control Panel").press("&OK");
  gui::driver().wait_for("Confirm SpaceGroup").press("&Cancel");
  RUN_LAUE();
  EXPECT_EQ(CRYSTAL_INFO.space_group, "unknown");
  const auto lines = listing();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3], std::string(83, '-'));
  EXPECT_EQ(lines[lines.size() - 2], "");
  EXPECT_EQ(lines.back(), "  --->>> Selected space group = unknown");
}

TEST_F(AssignJob, TheConfirmedGroupIsWrittenIntoTheInstructionFile) {
  project("p21c");
  // An instruction file whose symmetry says P -1, with the cards in lower case.
  {
    std::ofstream ins(folder_ / "p21c.ins");
    ins << "TITL p21c\nCELL 0.71073 10.5086 20.9035 20.5072 90 94.13 90\nZERR 4 0.0003 0.0005 0.0005 0 0.001 0\n"
           "latt 1\n\nSFAC C H O F AL GA\nUNIT 136 96 16 144 4 4\nHKLF 4\nEND\n";
  }
  gui::driver().wait_for("Assign SpaceGroup Control Panel").press("&OK");
  gui::driver().wait_for("Confirm SpaceGroup").toggle("Check box to update space group in INS file").press("&OK");
  RUN_LAUE();
  EXPECT_EQ(CRYSTAL_INFO.space_group, "P 21/c");
  EXPECT_EQ(lines_of(folder_ / "p21c.ins"),
            (std::vector<std::string>{"TITL p21c", "CELL 0.71073 10.5086 20.9035 20.5072 90 94.13 90",
                                      "ZERR 4 0.0003 0.0005 0.0005 0 0.001 0", "LATT   1", "SYMM  -X,1/2+Y,1/2-Z",
                                      "SFAC C H O F AL GA", "UNIT 136 96 16 144 4 4", "HKLF 4", "END"}));
}

TEST_F(AssignJob, ASuspiciouslySmallReflectionFileStopsBeforeTheListing) {
  project("p21c");
  std::ofstream(folder_ / "assignsg.lst") << "earlier run\n";
  std::ofstream(folder_ / "p21c.hkl", std::ios::trunc) << "   1   0\n";  // 9 bytes
  RUN_LAUE();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("is suspiciously small"), std::string::npos) << boxes_[0];
  EXPECT_EQ(listing(), std::vector<std::string>{"earlier run"});
}

TEST_F(AssignJob, TheMenuItemRunsTheJob) {
  install_symmetry();
  EXPECT_TRUE(menu_routine_available("RUN_LAUE"));
  EXPECT_TRUE(menu_routine_available("RUN_LEPAGE"));
  EXPECT_NE(find_message_routine("UPDATE_SPACE_GROUP"), nullptr);
  set_menu_routine("RUN_LAUE", nullptr);
  set_menu_routine("RUN_LEPAGE", nullptr);
  set_message_routine("UPDATE_SPACE_GROUP", nullptr);
}

TEST_F(AssignJob, NoReflectionFileMeansNoAnalysis) {
  project("p21c");
  fs::remove(folder_ / "p21c.hkl");
  FILE_NAME_TABLE[file_slot::current_reflection_file].clear();
  RUN_LAUE();
  EXPECT_EQ(boxes_, std::vector<std::string>{"No reflection file(s) found"});
  EXPECT_FALSE(fs::exists(folder_ / "assignsg.lst"));
}

}  // namespace
}  // namespace orvex
