// A throw-away project folder for the job tests of the reflection tools: a published structure's .res as
// the project's .ins and its .hkl, the file-name table built for it, message boxes collected (answered
// with `answer`), the shared records restored afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gui/driver.hpp"
#include "gui/output_window.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/shell/file_names.hpp"
#include "orvex/shell/jobs.hpp"
#include "orvex/shell/messages.hpp"
#include "orvex/shell/project_state.hpp"

namespace orvex::test {

// The records of a text, one per line.
inline std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    out.push_back(line);
  return out;
}

class ProjectFolder : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvex-tools-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    // The model reader looks the SFAC types up in the element table.
    static const bool elements_read = [] {
      READPROPERTIESFILE(ORVEX_DATA_DIR);
      return true;
    }();
    (void)elements_read;
    saved_state_ = PROJECT_STATE;
    saved_names_ = FILE_NAME_TABLE;
    gui::driver().clear();
    gui::driver().set_timeout(5000);
    observer_ = std::make_unique<ScopedMessageObserver>([this](char kind, std::string_view text) {
      boxes_.push_back(std::string(1, kind) + ":" + std::string(text));
      return answer_;
    });
  }

  void TearDown() override {
    EXPECT_TRUE(gui::driver().take_errors().empty());
    observer_.reset();
    for (int h = 1; h <= JOB_CONTROL.output_window_handle; ++h)
      gui::delete_output_window(h);
    JOB_CONTROL.automatic_run = 0;
    PROJECT_STATE = saved_state_;
    FILE_NAME_TABLE = saved_names_;
    STRUCTURE_MODEL.reset();
    RECIPROCAL_CELL = {};
    CRYSTAL_INFO = CrystalInfo{};
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  // The project `name`; with `data` the published structure's files are copied in.
  void project(const std::string& name, bool data = true) {
    PROJECT_STATE.structure_folder = folder_.string();
    PROJECT_STATE.structure_name = name;
    OVXFILESETUP();
    if (data) {
      const std::filesystem::path from = std::filesystem::path(ORVEX_TESTDATA_DIR) / name;
      std::filesystem::copy_file(from / (name + ".res"), folder_ / (name + ".ins"),
                                 std::filesystem::copy_options::overwrite_existing);
      std::filesystem::copy_file(from / (name + ".hkl"), folder_ / (name + ".hkl"),
                                 std::filesystem::copy_options::overwrite_existing);
    }
    STRUCTURE_MODEL.reset();
    CRYSTAL_INFO = CrystalInfo{};
  }

  std::string path(const std::string& name) const { return (folder_ / name).string(); }

  std::string write(const std::string& name, const std::string& content) const {
    std::ofstream out(folder_ / name, std::ios::binary);
    out << content;
    return path(name);
  }

  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static std::vector<std::string> lines(const std::string& text) { return text_lines(text); }

  std::filesystem::path folder_;
  std::vector<std::string> boxes_;  // kind ':' text
  int answer_ = 1;

private:
  ProjectState saved_state_;
  FileNameTable saved_names_;
  std::unique_ptr<ScopedMessageObserver> observer_;
};

}  // namespace orvex::test
