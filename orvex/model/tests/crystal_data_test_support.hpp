// A project folder for the crystal-data tests: PROJECT_STATE, the file-name table and the current
// folder pointed at a scratch folder, the element and space-group tables loaded, the CIF checker
// found in the programs folder; everything restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "orvex/model/model_services.hpp"
#include "orvex/model/spacegroups.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/project_state.hpp"
#include "shelx_test_support.hpp"

namespace orvex::model_test {

inline const std::filesystem::path sucrose_dir = orvex_test::testdata("sucrose");

class CrystalProject : public ::testing::Test {
 protected:
  void SetUp() override {
    load_elements();
    static const bool groups = [] {
      return load_sginfo(orvex_test::data_file("sginfo.dat"), SPACEGROUP_TABLE) == SginfoStatus::ok;
    }();
    ASSERT_TRUE(groups);
    saved_cwd_ = std::filesystem::current_path();
    saved_state_ = PROJECT_STATE;
    saved_names_ = FILE_NAME_TABLE;
    saved_job_ = JOB_CONTROL;
    use_project("sucrose");
    PROJECT_STATE.programs_folder = std::filesystem::path(ORVEX_VCIFS_PROGRAM).parent_path().string() + "/";
    std::filesystem::current_path(folder_.path());
    STRUCTURE_MODEL.reset();
    CRYSTAL_INFO = CrystalInfo{};
  }
  void TearDown() override {
    std::filesystem::current_path(saved_cwd_);
    PROJECT_STATE = saved_state_;
    FILE_NAME_TABLE = saved_names_;
    JOB_CONTROL = saved_job_;
    model_services() = default_model_services();
    STRUCTURE_MODEL.reset();
    CRYSTAL_INFO = CrystalInfo{};
  }

  void use_project(const std::string& name) {
    PROJECT_STATE.structure_folder = folder_.path().string();
    PROJECT_STATE.structure_name = name;
    OVXFILESETUP();
  }
  // The sucrose structure as the project's instruction file (and its CIF, when asked).
  void sucrose_project(const std::string& name = "sucrose", bool with_cif = false) {
    use_project(name);
    std::filesystem::copy_file(sucrose_dir / "sucrose.res", folder_ / (name + ".ins"));
    if (with_cif) std::filesystem::copy_file(sucrose_dir / "sucrose.cif", folder_ / (name + ".cif"));
  }

  orvex_test::TempFolder folder_;
  orvex_test::MessageBoxes boxes_;

 private:
  std::filesystem::path saved_cwd_;
  ProjectState saved_state_;
  FileNameTable saved_names_;
  JobControl saved_job_;
};

}  // namespace orvex::model_test
