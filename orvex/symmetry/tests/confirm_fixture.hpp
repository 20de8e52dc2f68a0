// A throw-away folder for the tests of the space-group confirmation and of the instruction files it
// updates, with the boxes they show.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "orvex/model/spacegroups.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex::confirm_test {

namespace fs = std::filesystem;

class ConfirmProject : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(load_sginfo(orvex_test::data_file("sginfo.dat"), SPACEGROUP_TABLE), SginfoStatus::ok);
  }
  void SetUp() override {
    saved_state_ = PROJECT_STATE;
    saved_names_ = FILE_NAME_TABLE;
  }
  void TearDown() override {
    PROJECT_STATE = saved_state_;
    FILE_NAME_TABLE = saved_names_;
    CRYSTAL_INFO = CrystalInfo{};
  }

  fs::path write_ins(const std::string& name, const std::string& text) {
    const fs::path p = folder_ / name;
    std::ofstream(p) << text;
    return p;
  }
  static std::vector<std::string> lines_of(const fs::path& p) {
    std::vector<std::string> lines;
    std::ifstream in(p);
    for (std::string s; std::getline(in, s);) lines.push_back(s);
    return lines;
  }

  const orvex_test::TempFolder scratch_{"orvex-confirm"};
  const fs::path folder_ = scratch_.path();
  ProjectState saved_state_;
  FileNameTable saved_names_;
  orvex_test::MessageBoxes boxes_;
};

}  // namespace orvex::confirm_test
