// A fresh folder for one test, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

// Gives a test its own folder, created by the constructor and removed with its contents by the
// destructor, and helpers that write files into it and return their paths as strings.
struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path = std::filesystem::temp_directory_path() /
           ("ciftbx_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
    // Leftovers from an earlier process with the same id must not be seen by this test.
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
  std::string file(const std::string& name) const { return (path / name).string(); }
  std::string write(const std::string& name, const std::string& text) const {
    // Binary mode keeps line ends as given.
    std::ofstream(path / name, std::ios::binary) << text;
    return file(name);
  }
};

inline std::string fixture(const std::string& structure) {
  return std::string(ORVEX_TESTDATA_DIR) + "/" + structure + "/" + structure + ".cif";
}
