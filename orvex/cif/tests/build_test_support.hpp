// A structure folder for the builder's tests: the project's folder, the programs folder with the stand-in
// syntax checker under both its names, and a system-files folder; PROJECT_STATE points at them while the
// fixture lives.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "orvex/core/project_state.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/temp_folder.hpp"

namespace orvex::cif_build::test {

class BuilderFolder : public ::testing::Test {
 protected:
  BuilderFolder() : saved_(PROJECT_STATE) {
    namespace fs = std::filesystem;
    fs::create_directories(folder_ / "programs");
    fs::create_directories(folder_ / "system");
    for (const char* name : {"vcifs", "vcif"}) fs::create_symlink(ORVEX_CIF_VCIF_STANDIN, folder_ / "programs" / name);
    PROJECT_STATE.structure_folder = folder_.path().string();
    PROJECT_STATE.structure_name = "sucrose";
    PROJECT_STATE.programs_folder = (folder_ / "programs").string() + "/";
    PROJECT_STATE.system_files_folder = (folder_ / "system").string() + "/";
    fs::current_path(folder_.path());
  }
  ~BuilderFolder() override {
    std::error_code ec;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
    PROJECT_STATE = saved_;
  }

  orvex_test::TempFolder folder_;
  orvex_test::MessageBoxes boxes_;

 private:
  ProjectState saved_;
};

}  // namespace orvex::cif_build::test
