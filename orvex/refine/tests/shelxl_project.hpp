// A throw-away sucrose project whose programs folder holds the stand-in refinement program as "shelxl",
// with ProgramLocking (waited runs) and MaintainBackup on: the ground of the SHELXL front end's tests.
#pragma once

#include <filesystem>

#include "orvex/core/file_names.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex_test/test_data.hpp"
#include "project_folder_fixture.hpp"

namespace orvex::test {

class ShelxlProject : public ProjectFolder {
 protected:
  void SetUp() override {
    ProjectFolder::SetUp();
    const std::filesystem::path bin = root_ / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::create_symlink(ORVEX_SHELXL_STANDIN, bin / "shelxl");
    PROJECT_STATE.programs_folder = bin.string() + "/";
    PROJECT_STATE.backup_folder = (folder_ / "backup").string();
    OVXFILESETUP();
    OPTION_FLAGS[option::ProgramLocking] = 1;
    OPTION_FLAGS[option::MaintainBackup] = 1;
    std::filesystem::copy_file(orvex_test::structure_file("sucrose", "res"), folder_ / "abc.ins");
    std::filesystem::copy_file(orvex_test::structure_file("sucrose", "hkl"), folder_ / "abc.hkl");
  }
};

}  // namespace orvex::test
