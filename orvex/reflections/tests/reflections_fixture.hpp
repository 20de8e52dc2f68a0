// A throw-away folder for the reflection-file tests; the message boxes shown are collected, not opened
// (questions get `answer_`).
#pragma once

#include "orvex/core/file_names.hpp"
#include "orvex/core/messages.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace orvex::test {

class ReflectionFolder : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvex-refl-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    saved_names_ = FILE_NAME_TABLE;
    observer_ = std::make_unique<ScopedMessageObserver>([this](char kind, std::string_view text) {
      boxes_.push_back(std::string(1, kind) + ":" + std::string(text));
      return answer_;
    });
  }

  void TearDown() override {
    observer_.reset();
    FILE_NAME_TABLE = saved_names_;
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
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

  std::filesystem::path folder_;
  std::vector<std::string> boxes_;  // kind ':' text
  int answer_ = 1;

private:
  FileNameTable saved_names_;
  std::unique_ptr<ScopedMessageObserver> observer_;
};

}  // namespace orvex::test
