// A throw-away folder for the reflection-file tests; the message boxes shown are collected, not opened
// (questions get `boxes_.answer`).
#pragma once

#include "orvex/core/file_names.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace orvex::test {

class ReflectionFolder : public ::testing::Test {
 protected:
  using Box = orvex_test::MessageBoxes::Box;

  void SetUp() override { saved_names_ = FILE_NAME_TABLE; }

  void TearDown() override { FILE_NAME_TABLE = saved_names_; }

  std::string path(const std::string& name) const { return scratch_.file(name); }

  std::string write(const std::string& name, const std::string& content) const {
    return scratch_.write(name, content).string();
  }

  const orvex_test::TempFolder scratch_{"orvex-refl"};
  const std::filesystem::path folder_ = scratch_.path();
  orvex_test::MessageBoxes boxes_;

 private:
  FileNameTable saved_names_;
};

}  // namespace orvex::test
