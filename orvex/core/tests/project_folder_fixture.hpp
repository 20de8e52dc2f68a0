// A throw-away project folder for the shell tests: PROJECT_STATE points at it and it is the current
// folder while a test runs; the boxes shown are collected instead of opened.
#pragma once

#include "orvex/core/file_names.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/scoped_env.hpp"
#include "orvex_test/temp_folder.hpp"
#include "syskit/environment.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace orvex::test {

using orvex_test::ScopedEnv;

using orvex_test::read_file;

class ProjectFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.emplace("orvex-project");
    root_ = scratch_->path();
    folder_ = root_ / "abc";
    std::filesystem::create_directories(folder_);
    saved_cwd_ = std::filesystem::current_path();
    saved_state_ = PROJECT_STATE;
    saved_options_ = OPTION_FLAGS;
    saved_programs_ = EXTERNAL_PROGRAM_TABLE;
    saved_names_ = FILE_NAME_TABLE;
    PROJECT_STATE = ProjectState{};
    PROJECT_STATE.structure_folder = folder_.string();
    PROJECT_STATE.structure_name = "abc";
    OPTION_FLAGS.clear();
    EXTERNAL_PROGRAM_TABLE.clear();
    FILE_NAME_TABLE.clear();
    std::filesystem::current_path(folder_);
  }

  void TearDown() override {
    std::filesystem::current_path(saved_cwd_);
    PROJECT_STATE = saved_state_;
    OPTION_FLAGS = saved_options_;
    EXTERNAL_PROGRAM_TABLE = saved_programs_;
    FILE_NAME_TABLE = saved_names_;
    scratch_.reset();
  }

  static void write(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
  }

  std::filesystem::path root_;
  std::filesystem::path folder_;
  // Question boxes are answered 0 (closed) unless a test says otherwise.
  orvex_test::MessageBoxes boxes_{0};

 private:
  std::optional<orvex_test::TempFolder> scratch_;
  std::filesystem::path saved_cwd_;
  ProjectState saved_state_;
  OptionFlags saved_options_;
  ExternalProgramTable saved_programs_;
  FileNameTable saved_names_;
};

}  // namespace orvex::test
