// Solve > SHELXD with the GUI option as orvex32 runs it: the real solvepanel program on sucrose (its OK
// pressed by a driver script), then SHELXD (the outside programs' stand-in under its name) started on
// shelxd.ins and shelxd.hkl, the copy of the project's reflections.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "orvex/core/file_names.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/refine/launchers.hpp"
#include "orvex_test/test_data.hpp"
#include "project_folder_fixture.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

class ShelxdStart : public test::ProjectFolder {};

TEST_F(ShelxdStart, PanelThenShelxdOnTheInstructionAndReflectionPair) {
  const fs::path bin = root_ / "bin";
  fs::create_directories(bin);
  fs::create_symlink(SOLVEPANEL_PROGRAM, bin / "solvepanel");
  fs::create_symlink(SHELXD_STANDIN, bin / "shelxd");
  PROJECT_STATE.programs_folder = bin.string() + "/";
  OVXFILESETUP();
  fs::copy_file(orvex_test::structure_file("sucrose", "res"), folder_ / "abc.ins");
  fs::copy_file(orvex_test::structure_file("sucrose", "hkl"), folder_ / "abc.hkl");
  write(root_ / "ok.driver", "wait \"SHELXD Control Panel\"\npress &OK\n");
  test::ScopedEnv script("ORVEX_DRIVER_SCRIPT", (root_ / "ok.driver").string());
  test::ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");

  RUN_SHELXD(1);
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  const std::string ins = test::read_file(folder_ / "shelxd.ins");
  EXPECT_EQ(ins.substr(0, 4), "TITL");
  EXPECT_NE(ins.find("\nPLOP      23    35\nPREJ       3 -0.01     1\nHKLF  4\nEND\n"), std::string::npos) << ins;
  EXPECT_EQ(test::read_file(folder_ / "shelxd.hkl"), test::read_file(folder_ / "abc.hkl"));
  for (int i = 0; i < 200 && !fs::exists(folder_ / "shelxd-args.txt"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string cwd = folder_.string();
  EXPECT_EQ(test::read_file(folder_ / "shelxd-args.txt"), std::to_string(cwd.size()) + ":" + cwd + "\n6:shelxd\n");
}

}  // namespace
}  // namespace orvex
