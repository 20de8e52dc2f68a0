// A throw-away project of a published structure for the tests of the space-group assignment job (tests/data:
// sucrose P 21, CSD; a P 21/c structure; a P -1 structure), with the listing it writes and the boxes it
// shows; and the state that settling the cell and crystal system changes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "orvex/model/element_table.hpp"
#include "orvex/model/spacegroups.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/sg_frequencies.hpp"
#include "orvex/symmetry/reflection_list.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex::assign_test {

namespace fs = std::filesystem;

inline std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

inline bool has_line_starting(const std::vector<std::string>& lines, const std::string& start) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
}

inline std::string joined(const std::vector<std::string>& lines) {
  std::string t;
  for (const auto& l : lines) t += l + "\n";
  return t;
}

// What the settling of the cell and crystal system changes, put back after each test.
class CellAndSystem : public ::testing::Test {
 protected:
  void SetUp() override { saved_options_ = ABSENCE_OPTIONS; }
  void TearDown() override {
    ABSENCE_OPTIONS = saved_options_;
    JOB_CONTROL.automatic_run = 0;
    STRUCTURE_MODEL.reset();
    CRYSTAL_INFO = CrystalInfo{};
  }
  AbsenceOptions saved_options_;
};

class AssignProject : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(load_sginfo(orvex_test::data_file("sginfo.dat"), SPACEGROUP_TABLE), SginfoStatus::ok);
    ASSERT_TRUE(use_sgfreq_file(orvex_test::data_file("sgfreq.dat")));
    // The model reader needs the element table for the SFAC cards of the instruction files.
    READPROPERTIESFILE(orvex_test::data_dir().string());
  }
  static void TearDownTestSuite() { reset_sgfreq(); }

  void SetUp() override {
    saved_state_ = PROJECT_STATE;
    saved_names_ = FILE_NAME_TABLE;
  }
  void TearDown() override {
    JOB_CONTROL.automatic_run = 0;
    PROJECT_STATE = saved_state_;
    FILE_NAME_TABLE = saved_names_;
    clear_reflection_list();
    STRUCTURE_MODEL.reset();
    CRYSTAL_INFO = CrystalInfo{};
  }

  // A project of the published structure: its .res as the .ins, and its .hkl; nothing loaded yet.
  void project(const std::string& name) {
    PROJECT_STATE.structure_folder = folder_.string();
    PROJECT_STATE.structure_name = name;
    OVXFILESETUP();
    fs::copy_file(orvex_test::structure_file(name, "res"), folder_ / (name + ".ins"),
                  fs::copy_options::overwrite_existing);
    fs::copy_file(orvex_test::structure_file(name, "hkl"), folder_ / (name + ".hkl"),
                  fs::copy_options::overwrite_existing);
    clear_reflection_list();
    STRUCTURE_MODEL.reset();
    CRYSTAL_INFO = CrystalInfo{};
  }

  // The instruction file of p21c with its symmetry saying P -1, the cards in lower case.
  void p21c_instructions_in_p1() {
    std::ofstream ins(folder_ / "p21c.ins");
    ins << "TITL p21c\nCELL 0.71073 10.5086 20.9035 20.5072 90 94.13 90\nZERR 4 0.0003 0.0005 0.0005 0 0.001 0\n"
           "latt 1\n\nSFAC C H O F AL GA\nUNIT 136 96 16 144 4 4\nHKLF 4\nEND\n";
  }
  // The same file after the update to P 21/c.
  static std::vector<std::string> p21c_instructions_updated() {
    return {"TITL p21c",
            "CELL 0.71073 10.5086 20.9035 20.5072 90 94.13 90",
            "ZERR 4 0.0003 0.0005 0.0005 0 0.001 0",
            "LATT   1",
            "SYMM  -X,1/2+Y,1/2-Z",
            "SFAC C H O F AL GA",
            "UNIT 136 96 16 144 4 4",
            "HKLF 4",
            "END"};
  }

  std::vector<std::string> listing() const { return lines_of(folder_ / "assignsg.lst"); }

  const orvex_test::TempFolder scratch_{"orvex-assign"};
  const fs::path folder_ = scratch_.path();
  ProjectState saved_state_;
  FileNameTable saved_names_;
  orvex_test::MessageBoxes boxes_;
};

struct Published {
  const char* name;
  const char* group;       // the published space group
  const char* metric;      // the highest Laue class the cell allows
  const char* count_line;  // reflections read: every record before the end record
};
inline const Published published[] = {
    {"sucrose", "P 21", "2/m", "119065 reflections read from file sucrose.hkl  Mean I/sig(I)  = "},
    {"p21c", "P 21/c", "2/m", " 42975 reflections read from file p21c.hkl  Mean I/sig(I)  = "},
    {"alert", "P -1", "-1", " 11831 reflections read from file alert.hkl  Mean I/sig(I)  = "},
};

}  // namespace orvex::assign_test
