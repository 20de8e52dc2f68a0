// Shared pieces of the model-reader tests: the element table of the installation data, the fixture
// folder and a demo project.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "orvex/model/element_table.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/window_services.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex::model_test {

// From the module folder the build names, not __FILE__: a compiler cache may compile with relative paths.
inline std::filesystem::path fixture_folder() {
  return std::filesystem::path(ORVEX_TEST_DIR) / "tests" / "data" / "shelx";
}

// ELEMENT_TABLE from the repository's data folder, loaded once.
inline void load_elements() {
  static const bool loaded = [] {
    READPROPERTIESFILE(orvex_test::data_dir().string());
    return true;
  }();
  (void)loaded;
}

// A project "demo" in a scratch folder that is the current folder while the test runs, with the
// element table loaded and the boxes captured; the project and the current folder restored afterwards.
class DemoProject : public ::testing::Test {
 protected:
  void SetUp() override {
    load_elements();
    saved_cwd_ = std::filesystem::current_path();
    saved_state_ = PROJECT_STATE;
    PROJECT_STATE.structure_folder = dir.path().string();
    PROJECT_STATE.structure_name = "demo";
    OVXFILESETUP();
    std::filesystem::current_path(dir.path());
  }
  void TearDown() override {
    std::filesystem::current_path(saved_cwd_);
    PROJECT_STATE = saved_state_;
    OVXFILESETUP();
  }

  orvex_test::TempFolder dir;
  orvex_test::MessageBoxes boxes;

 private:
  std::filesystem::path saved_cwd_;
  ProjectState saved_state_;
};

// The lines written to the job output window while it lives, kept as a program without windows would
// print them.
class JobLines : public WindowServices {
 public:
  JobLines() : previous_(set_window_services(this)) {}
  ~JobLines() override { set_window_services(previous_); }
  bool write_job_line(std::string_view line) override {
    lines.emplace_back(line);
    return true;
  }
  std::vector<std::string> lines;

 private:
  WindowServices* previous_;
};

// The folder of the hand-made files of other model formats.
inline std::filesystem::path formats_folder() {
  return std::filesystem::path(ORVEX_TEST_DIR) / "tests" / "data" / "formats";
}

// The lines of a text, without their newlines.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

inline bool contains(const std::vector<std::string>& lines, const std::string& wanted) {
  return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

}  // namespace orvex::model_test
