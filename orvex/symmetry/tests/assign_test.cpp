// The space-group assignment job on published structures without windows: as the automatic pipeline runs
// it, and with the control panel's and the confirmation's answers given as functions or left to their
// defaults.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "assign_project_fixture.hpp"
#include "orvex_test/hklf_variants.hpp"
#include "orvex_test/test_data.hpp"
#include "orvex/symmetry/assign.hpp"

namespace orvex {
namespace {

using namespace assign_test;

class AssignJob : public AssignProject {};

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
    run_assignment_job({});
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
    run_assignment_job({});
    // The project's .hkl is used whatever slot 25 held; the R(int) cut-off is the automatic one.
    EXPECT_EQ(FILE_NAME_TABLE[file_slot::current_reflection_file], FILE_NAME_TABLE[file_slot::hkl]);
    EXPECT_EQ(ABSENCE_OPTIONS.rint_cutoff, 0.25f);
    EXPECT_EQ(CRYSTAL_INFO.space_group, p.group) << p.name;
    const auto lines = listing();
    EXPECT_FALSE(has_line_starting(lines, " Lattice exceptions")) << p.name;
    EXPECT_TRUE(has_line(lines, std::string("  --->>> Selected space group = ") + p.group));
  }
}

// The scale s of the HKLF card, from 0.0001 to 1000, multiplies every I and sigma alike: the absence test
// judges I/sigma with its floors on the data as written, and the group is the published one at every s (at
// 0.01 sucrose was P 2 and p21c I 2/a). The same data as amplitudes (HKLF 3) too.
TEST_F(AssignJob, TheCardsScaleLeavesThePublishedGroup) {
  for (const Published& p : published) {
    project(p.name);
    const std::string ins = orvex_test::read_file(folder_ / (std::string(p.name) + ".ins"));
    const std::string intensities = orvex_test::read_file(folder_ / (std::string(p.name) + ".hkl"));
    for (const int code : {4, 3}) {
      if (code == 3 && std::string_view(p.name) != "sucrose") continue;
      std::ofstream(folder_ / (std::string(p.name) + ".hkl"))
          << (code == 4 ? intensities : orvex_test::as_amplitudes(intensities));
      for (const char* scale : {"0.0001", "0.01", "0.1", "1", "10", "1000"}) {
        const std::string card = "HKLF " + std::to_string(code) + " " + scale;
        SCOPED_TRACE(std::string(p.name) + ": " + card);
        std::ofstream(folder_ / (std::string(p.name) + ".ins")) << orvex_test::with_hklf_card(ins, card);
        CRYSTAL_INFO = CrystalInfo{};
        JOB_CONTROL.automatic_run = 1;
        run_assignment_job({});
        EXPECT_EQ(CRYSTAL_INFO.space_group, p.group);
      }
    }
  }
}

// An HKLF matrix of tens takes sucrose's reflections past the limiting sphere: the assignment reads nothing and
// names the first such record with the card and the CELL card, as the map and hkl name it (it read all 119,065
// and selected I a). Record 3 0 0 (line 4) becomes 30 0 0, d = a sin(beta) / 30 = 7.7160 sin(102.982) / 30 =
// 0.2506 A, below 0.71073 / 2. The unit matrix on the same card gives P 21.
TEST_F(AssignJob, AnHklfMatrixPastTheLimitingSphereIsRefusedNamingTheCard) {
  constexpr double pi = 3.14159265358979;
  char d[16];
  std::snprintf(d, sizeof d, "%.4f", 7.7160 * std::sin(102.982 * pi / 180) / 30);
  for (const char* matrix : {"10 0 0 0 10 0 0 0 10", "1 0 0 0 1 0 0 0 1"}) {
    SCOPED_TRACE(matrix);
    project("sucrose");
    const std::string ins = orvex_test::read_file(folder_ / "sucrose.ins");
    std::ofstream(folder_ / "sucrose.ins") << orvex_test::with_hklf_card(ins, std::string("HKLF 4 1 ") + matrix);
    boxes_.clear();
    JOB_CONTROL.automatic_run = 1;
    run_assignment_job({});
    if (std::string_view(matrix).starts_with("1 ")) {
      EXPECT_EQ(CRYSTAL_INFO.space_group, "P 21");
      continue;
    }
    EXPECT_NE(CRYSTAL_INFO.space_group, "P 21");
    EXPECT_TRUE(boxes_.contains(
        "No reflections read !%nlCheck wavelength !! -  impossible theta for d   3   0   0 "
        "(sucrose.hkl, line 4, which the HKLF card of sucrose.ins, line 137 takes to 30 0 0: "
        "d = " +
        std::string(d) + " A, less than half the wavelength 0.71073 A of the CELL card, sucrose.ins, line 9)"))
        << boxes_;
  }
}

TEST_F(AssignJob, ASuspiciouslySmallReflectionFileStopsBeforeTheListing) {
  project("p21c");
  std::ofstream(folder_ / "assignsg.lst") << "earlier run\n";
  std::ofstream(folder_ / "p21c.hkl", std::ios::trunc) << "   1   0\n";  // 9 bytes
  run_assignment_job({});
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].text.find("is suspiciously small"), std::string::npos) << boxes_[0];
  EXPECT_EQ(listing(), std::vector<std::string>{"earlier run"});
}

TEST_F(AssignJob, NoReflectionFileMeansNoAnalysis) {
  project("p21c");
  fs::remove(folder_ / "p21c.hkl");
  FILE_NAME_TABLE[file_slot::current_reflection_file].clear();
  run_assignment_job({});
  // The box names the file looked for and the folder.
  EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"No reflection file found: neither p21c.hkl nor any other .hkl "
                                                     "file to work with is in " +
                                                     folder_.string()});
  EXPECT_FALSE(fs::exists(folder_ / "assignsg.lst"));
}

// What the panel and the confirmation are shown, and what their answers decide: the group, the update of
// the instruction file and where the listing ends. The cell is that of p21c.ins, 10.5086 20.9035 20.5072
// 90 94.13 90; the group the data give is its published P 21/c.
TEST_F(AssignJob, TheAnswersOfThePanelAndTheConfirmationDecide) {
  struct Case {
    bool panel_ok;
    int confirmed;  // 1 OK, 2 Cancel
    int ticked;     // the update box
    const char* group;
    bool updated;
    const char* last_line;
  };
  const Case cases[] = {
      {true, 1, 0, "P 21/c", false, "  --->>> Selected space group = P 21/c"},
      {true, 1, 1, "P 21/c", true, "  --->>> Selected space group = P 21/c"},
      {true, 2, 1, "unknown", false, "  --->>> Selected space group = unknown"},
      {false, 1, 1, "P 1", false, "  Highest diffraction symmetry with reasonable R(int) = 2/m"},
  };
  for (const Case& c : cases) {
    project("p21c");
    p21c_instructions_in_p1();
    const std::string before = orvex_test::read_file(folder_ / "p21c.ins");
    fs::remove(folder_ / "p21c001.ins");
    CRYSTAL_INFO.space_group = "P 1";
    std::vector<std::string> asked;
    AssignmentQuestions ask;
    ask.control_panel = [&](std::array<float, 6>& cell, AbsenceOptions& options, int& index) {
      asked.emplace_back("panel");
      EXPECT_FLOAT_EQ(cell[0], 10.5086f);
      EXPECT_FLOAT_EQ(cell[4], 94.13f);
      EXPECT_EQ(index, 3);  // Monoclinic, from the cell
      EXPECT_EQ(options.rint_cutoff, 0.15f);
      return c.panel_ok;
    };
    ask.confirm = [&](std::string& symbol, int& update) {
      asked.push_back(symbol);
      update = c.ticked;
      return c.confirmed;
    };
    run_assignment_job(ask);
    const std::vector<std::string> expected =
        c.panel_ok ? std::vector<std::string>{"panel", "P 21/c    "} : std::vector<std::string>{"panel"};
    EXPECT_EQ(asked, expected);
    EXPECT_EQ(CRYSTAL_INFO.space_group, c.group);
    EXPECT_EQ(lines_of(folder_ / "p21c.ins") == p21c_instructions_updated(), c.updated) << c.group;
    // The file as it was is kept, numbered, and the listing says where.
    EXPECT_EQ(fs::exists(folder_ / "p21c001.ins"), c.updated) << c.group;
    if (c.updated) {
      EXPECT_EQ(orvex_test::read_file(folder_ / "p21c001.ins"), before);
    }
    const auto lines = listing();
    EXPECT_EQ(
        has_line(lines, " p21c.ins now holds the space group P 21/c; the previous version is kept as p21c001.ins"),
        c.updated)
        << joined(lines);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.last_line);
  }
}

TEST_F(AssignJob, WithoutWindowsTheRunTakesWhatTheDialogsOpenWith) {
  project("p21c");
  p21c_instructions_in_p1();
  const auto before = lines_of(folder_ / "p21c.ins");
  run_assignment_job({});
  EXPECT_EQ(CRYSTAL_INFO.space_group, "P 21/c");
  EXPECT_EQ(ABSENCE_OPTIONS.rint_cutoff, 0.15f);  // the interactive run's cut-off
  const auto lines = listing();
  EXPECT_TRUE(has_line_starting(lines, " Lattice exceptions")) << joined(lines);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "  --->>> Selected space group = P 21/c");
  EXPECT_EQ(lines_of(folder_ / "p21c.ins"), before);  // no update unless asked for
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
}  // namespace orvex
