// A throw-away structure folder for the tests of the LePage job, with the model cell, the listing
// lepage.lst and the boxes of a run.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "orvex/model/structure_model.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/symmetry/centring.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/temp_folder.hpp"

namespace orvex::lepage_test {

namespace fs = std::filesystem;

class LepageProject : public ::testing::Test {
 protected:
  void SetUp() override {
    // An earlier test may have left the process in a folder it has since removed.
    std::error_code cwd_error;
    saved_cwd_ = fs::current_path(cwd_error);
    if (cwd_error) saved_cwd_ = fs::temp_directory_path();
    saved_state_ = PROJECT_STATE;
    saved_job_ = JOB_CONTROL;
    saved_names_ = FILE_NAME_TABLE;
    PROJECT_STATE = ProjectState{};
    PROJECT_STATE.structure_folder = folder_.string();
    PROJECT_STATE.structure_name = "lepage";
    FILE_NAME_TABLE.clear();
    JOB_CONTROL = JobControl{};
    fs::current_path(folder_);
    STRUCTURE_MODEL.reset();
    saved_lattice_ = SUGGESTED_LATTICE;
  }
  void TearDown() override {
    SUGGESTED_LATTICE = saved_lattice_;
    fs::current_path(saved_cwd_);
    PROJECT_STATE = saved_state_;
    JOB_CONTROL = saved_job_;
    FILE_NAME_TABLE = saved_names_;
    STRUCTURE_MODEL.reset();
  }

  void model_cell(const xtalmath::UnitCell& cell) { STRUCTURE_MODEL.cell = cell; }
  // The automatic pipeline runs, after the centring test suggested that lattice letter.
  static void automatic_run(char suggested) {
    JOB_CONTROL.automatic_run = 1;
    SUGGESTED_LATTICE = suggested;
  }

  std::string listing() const { return scratch_.read("lepage.lst"); }
  static bool has(const std::vector<std::string>& lines, std::string_view text) {
    for (const std::string& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  orvex_test::MessageBoxes boxes_{0};
  const orvex_test::TempFolder scratch_{"orvex-lepage"};
  const fs::path folder_ = scratch_.path();

 private:
  fs::path saved_cwd_;
  ProjectState saved_state_;
  JobControl saved_job_;
  FileNameTable saved_names_;
  char saved_lattice_ = 'P';
};

}  // namespace orvex::lepage_test
