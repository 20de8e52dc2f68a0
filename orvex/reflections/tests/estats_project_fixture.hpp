// A throw-away project folder for the job tests of the reflection tools: the reflection-file folder with
// a published structure's .res as the project's .ins and its .hkl, the file-name table built for it,
// the element table read, the shared records restored afterwards.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "orvex/model/element_table.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/project_state.hpp"
#include "reflections_fixture.hpp"

namespace orvex::test {

// The records of a text, one per line.
inline std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

class ProjectFolder : public ReflectionFolder {
 protected:
  void SetUp() override {
    ReflectionFolder::SetUp();
    if (HasFatalFailure()) return;
    // The model reader looks the SFAC types up in the element table.
    static const bool elements_read = [] {
      READPROPERTIESFILE(orvex_test::data_dir().string());
      return true;
    }();
    (void)elements_read;
    saved_state_ = PROJECT_STATE;
  }

  void TearDown() override {
    JOB_CONTROL.automatic_run = 0;
    PROJECT_STATE = saved_state_;
    STRUCTURE_MODEL.reset();
    CRYSTAL_INFO = CrystalInfo{};
    ReflectionFolder::TearDown();
  }

  // The project `name`; with `data` the published structure's files are copied in.
  void project(const std::string& name, bool data = true) {
    PROJECT_STATE.structure_folder = folder_.string();
    PROJECT_STATE.structure_name = name;
    OVXFILESETUP();
    if (data) {
      std::filesystem::copy_file(orvex_test::structure_file(name, "res"), folder_ / (name + ".ins"),
                                 std::filesystem::copy_options::overwrite_existing);
      std::filesystem::copy_file(orvex_test::structure_file(name, "hkl"), folder_ / (name + ".hkl"),
                                 std::filesystem::copy_options::overwrite_existing);
    }
    STRUCTURE_MODEL.reset();
    CRYSTAL_INFO = CrystalInfo{};
  }

  static std::vector<std::string> lines(const std::string& text) { return text_lines(text); }

 private:
  ProjectState saved_state_;
};

}  // namespace orvex::test
