// Shared pieces of the model-reader tests: a scratch folder, captured message boxes, the element
// table of the installation data and the fixture folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "orvex/model/element_table.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/window_services.hpp"

namespace orvex::model_test {

// From the module folder the build names, not __FILE__: a compiler cache may compile with relative paths.
inline std::filesystem::path fixture_folder() {
  return std::filesystem::path(ORVEX_TEST_DIR) / "tests" / "data" / "shelx";
}

// ELEMENT_TABLE from the repository's data folder, loaded once.
inline void load_elements() {
  static const bool loaded = [] {
    READPROPERTIESFILE(ORVEX_DATA_DIR);
    return true;
  }();
  (void)loaded;
}

class ScratchFolder {
public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::path(::testing::TempDir()) / "orvex-model-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
      throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = std::filesystem::canonical(pattern);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  std::filesystem::path write(const std::string& name, std::string_view content) const {
    const auto file = path_ / name;
    std::ofstream out(file, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return file;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

private:
  std::filesystem::path path_;
};

// Every box shown while it lives: kind ('I', 'E', 'Q') and text. Questions get `answer`.
struct Boxes {
  struct Box {
    char kind;
    std::string text;
  };
  std::vector<Box> shown;
  int answer = 1;
  ScopedMessageObserver observer{[this](char kind, std::string_view text) {
    shown.push_back({kind, std::string(text)});
    return answer;
  }};
  bool has(std::string_view text) const {
    for (const auto& b : shown)
      if (b.text == text)
        return true;
    return false;
  }
  std::string all() const {
    std::string s;
    for (const auto& b : shown)
      s += std::string(1, b.kind) + ": " + b.text + "\n";
    return s;
  }
};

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

  ScratchFolder dir;
  Boxes boxes;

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
  for (std::string l; std::getline(in, l);)
    out.push_back(l);
  return out;
}

inline bool contains(const std::vector<std::string>& lines, const std::string& wanted) {
  return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

} // namespace orvex::model_test
