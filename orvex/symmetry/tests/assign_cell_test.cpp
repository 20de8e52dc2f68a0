// The cell and crystal system of the assignment: the metric Laue class of a cell, the codes of a crystal
// system, and GETLAUEINFO with the control panel's answers given as a function.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "assign_project_fixture.hpp"
#include "orvex/symmetry/assign.hpp"
#include "orvex/symmetry/assign_cell.hpp"
#include "orvex/symmetry/laue.hpp"

namespace orvex {
namespace {

TEST(AssignCell, MetricLaueClassOfACell) {
  struct Case {
    std::array<float, 6> cell;
    int code;
  };
  const Case cases[] = {
      {{10, 10, 10, 90, 90, 90}, 14},
      {{10, 10, 12, 90, 90, 120}, 12},
      {{7, 7, 7, 80, 80, 80}, 7},
      {{10, 10, 12, 90, 90, 90}, 5},
      {{8, 9, 10, 90, 90, 90}, 3},
      {{8, 9, 10, 90, 105, 90}, 2},
      {{8, 9, 10, 91, 92, 93}, 1},
      // Within the tolerances (0.01 on lengths, 0.1 degrees), as single-precision numbers compare.
      {{10.005f, 10.0f, 10.0f, 90.05f, 89.95f, 90.1f}, 14},
      {{10.02f, 10.0f, 10.0f, 90, 90, 90}, 3},
      {{10.02f, 10.02f, 10.0f, 90, 90, 90}, 5},
      {{8, 9, 10, 90, 90.1f, 90}, 3},
      {{8, 9, 10, 90, 90.2f, 90}, 2},
      {{1, 1, 1, 90, 90, 90}, 14},  // the model's default cell
  };
  for (const Case& c : cases) {
    const xtalmath::UnitCell cell(c.cell[0], c.cell[1], c.cell[2], c.cell[3], c.cell[4], c.cell[5]);
    EXPECT_EQ(metric_laue_code(cell), c.code) << c.cell[0] << " " << c.cell[4];
  }
}

TEST(AssignCell, CrystalSystemWordsAndCodes) {
  EXPECT_EQ(lattice_setting_index("Monoclinic"), 3);
  EXPECT_EQ(lattice_setting_index("Monoclinic  "), 3);
  EXPECT_EQ(lattice_setting_index("unknown"), 1);
  EXPECT_EQ(lattice_setting_index("Rhombohedral"), 6);
  EXPECT_EQ(lattice_setting_index("cubic"), 8);
  EXPECT_EQ(lattice_setting_index("anorthic"), 0);

  struct Case {
    const char* system;
    int metric;
    AssignmentCodes codes;
  };
  const Case cases[] = {{"Triclinic", 1, {1, 0, 0}},  {"Monoclinic", 2, {2, 0, 0}}, {"Orthorhombic", 3, {3, 0, 0}},
                        {"Tetragonal", 5, {4, 0, 1}}, {"Trigonal", 7, {5, 1, 0}},   {"Trigonal", 12, {5, 2, 0}},
                        {"Hexagonal", 12, {5, 3, 0}}, {"Cubic", 14, {6, 0, 2}},     {"unknown", 14, {0, 0, 0}}};
  for (const Case& c : cases) {
    const AssignmentCodes a = assignment_codes(c.system, c.metric);
    EXPECT_EQ(a.system, c.codes.system) << c.system;
    EXPECT_EQ(a.axes, c.codes.axes) << c.system;
    EXPECT_EQ(a.high_symmetry, c.codes.high_symmetry) << c.system;
  }
}

using LaueInfo = assign_test::CellAndSystem;

// What the panel is shown and what its answer settles. The cells: an orthorhombic metric (mmm, code 3,
// "Orthorhombic" derived from it) and a monoclinic one (2/m, code 2).
TEST_F(LaueInfo, ThePanelsAnswerSettlesTheSystem) {
  struct Case {
    std::array<double, 6> cell;
    int automatic;
    bool with_panel;
    bool ok;     // the panel's button
    int chosen;  // the lattice setting the panel answers, 0 to leave it
    int status;
    const char* system;
    int metric;
    int shown;  // how often the panel was shown
  };
  const Case cases[] = {
      {{8, 9, 10, 90, 90, 90}, 0, true, true, 5, 0, "Tetragonal", 3, 1},      // chosen over Orthorhombic
      {{8, 9, 10, 90, 90, 90}, 0, true, false, 5, 1, "Orthorhombic", 14, 1},  // Cancel: nothing settled
      {{8, 9, 10, 90, 90, 90}, 0, false, true, 0, 0, "Orthorhombic", 3, 0},   // no windows: as shown
      {{8, 9, 10, 90, 105, 90}, 1, true, true, 5, 0, "Monoclinic", 2, 0},     // automatic: never asked
  };
  for (const Case& c : cases) {
    STRUCTURE_MODEL.cell = xtalmath::UnitCell(c.cell);
    CRYSTAL_INFO.crystal_system = "unknown";
    JOB_CONTROL.automatic_run = c.automatic;
    LAUE_RESULTS.metric_code = 14;
    ABSENCE_OPTIONS = AbsenceOptions{};
    ABSENCE_OPTIONS.chiral = 1;
    int shown = 0;
    const AssignControlPanel panel = [&](std::array<float, 6>& cell, AbsenceOptions& options, int& index) {
      ++shown;
      EXPECT_EQ(cell, (std::array<float, 6>{8, 9, 10, 90, 90, 90}));
      EXPECT_EQ(index, 4);           // Orthorhombic, derived from the cell
      EXPECT_EQ(options.chiral, 0);  // every run starts achiral
      EXPECT_EQ(options.cutoff3, 12.0f);
      if (c.chosen != 0) index = c.chosen;
      return c.ok;
    };
    int status = -1;
    GETLAUEINFO(status, c.with_panel ? panel : AssignControlPanel{});
    EXPECT_EQ(status, c.status) << c.system;
    EXPECT_EQ(CRYSTAL_INFO.crystal_system, c.system);
    EXPECT_EQ(LAUE_RESULTS.metric_code, c.metric) << c.system;
    EXPECT_EQ(shown, c.shown) << c.system;
  }
}

// The cell test calls a hexagonal cell "Trigonal"; the intensities decide whether the panel opens with the
// hexagonal system instead.
TEST(ProposedSetting, AHexagonalCellWhoseDataMergeInASixFoldClassIsHexagonal) {
  constexpr int trigonal = 6, hexagonal = 7, tetragonal = 5;
  const xtalmath::UnitCell hexagonal_cell(9.4f, 9.4f, 7.2f, 90, 90, 120);
  const xtalmath::UnitCell rhombohedral_cell(7, 7, 7, 80, 80, 80);
  LaueResults r;
  r.rint.fill(0.3f);
  EXPECT_EQ(proposed_setting_index(trigonal, hexagonal_cell, r), trigonal);  // nothing merges
  r.rint[8] = 0.03f;
  r.rint[11] = 0.04f;  // 6/m
  EXPECT_EQ(proposed_setting_index(trigonal, hexagonal_cell, r), hexagonal);
  EXPECT_EQ(proposed_setting_index(tetragonal, hexagonal_cell, r), tetragonal);  // a word the user chose stays
  EXPECT_EQ(proposed_setting_index(trigonal, rhombohedral_cell, r), trigonal);
  r.rint[11] = 0.3f;
  r.rint[10] = 0.05f;  // -31m(hex): a trigonal crystal
  EXPECT_EQ(proposed_setting_index(trigonal, hexagonal_cell, r), trigonal);
  r.rint[12] = 0.02f;  // 6/mmm
  EXPECT_EQ(proposed_setting_index(trigonal, hexagonal_cell, r), hexagonal);
  // R -3 c of six light atoms on hexagonal axes: 6/mmm below 0.1, but four times -3(hex).
  r.rint = {0,      0.016f, 0.13f,  0.269f, 0.27f,  0.271f, 0.342f, 0.648f,
            0.020f, 0.021f, 0.093f, 0.093f, 0.094f, 0.83f,  0.83f};
  EXPECT_EQ(proposed_setting_index(trigonal, hexagonal_cell, r), trigonal);
}

// A hexagonal cell is derived as "Trigonal"; data that merge in 6/m open the panel with "Hexagonal", which
// the run then keeps. The R(int) values are those the Laue test leaves before the panel.
TEST_F(LaueInfo, ThePanelOpensWithTheHexagonalSystemForSixFoldData) {
  STRUCTURE_MODEL.cell = xtalmath::UnitCell(std::array<double, 6>{9.42, 9.42, 7.21, 90, 90, 120});
  CRYSTAL_INFO.crystal_system = "unknown";
  LAUE_RESULTS.rint.fill(0.3f);
  LAUE_RESULTS.rint[8] = 0.03f;
  LAUE_RESULTS.rint[11] = 0.035f;
  int shown_index = 0;
  const AssignControlPanel panel = [&](std::array<float, 6>&, AbsenceOptions&, int& index) {
    shown_index = index;
    return true;
  };
  int status = -1;
  GETLAUEINFO(status, panel);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(shown_index, 7);
  EXPECT_EQ(CRYSTAL_INFO.crystal_system, "Hexagonal");
  EXPECT_EQ(LAUE_RESULTS.metric_code, 12);
  const AssignmentCodes codes = assignment_codes(CRYSTAL_INFO.crystal_system, LAUE_RESULTS.metric_code);
  EXPECT_EQ(codes.system, 5);
  EXPECT_EQ(codes.axes, 3);  // the hexagonal table
  LAUE_RESULTS = LaueResults{};
}

}  // namespace
}  // namespace orvex
