// orvex32 run as a program, headless, for the tests that start it: its boxes print to standard output, a
// driver script acts for the user, and everything it writes goes to a scratch folder.
#pragma once

#include "syskit/environment.hpp"
#include "syskit/process.hpp"
#include "orvex_test/scoped_env.hpp"
#include "orvex_test/test_data.hpp"
#include "orvex_test/temp_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvex32_test {

namespace fs = std::filesystem;

using orvex_test::ScopedEnv;

using orvex_test::read_file;

inline void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class Orvex32 : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.emplace("orvex32");
    root_ = scratch_->path();
    home_ = root_ / "home";
    fs::create_directories(home_);
    font_ = root_ / "font.ttf";
    write(font_, std::string("\0\1\0\0\0\x0b\0\x80", 8));
    set("QT_QPA_PLATFORM", "offscreen");
    set("ORVEX_HEADLESS_MESSAGES", "stdout");
    set("ORVEX_DRIVER_TIMEOUT", "20000");
    set("ORVEX_DRIVER_SCRIPT", std::nullopt);
    set("ORVEXDIR", home_.string());
    set("PGFONT", font_.string());
    set("PATH", "/usr/bin:/bin");
    // The program's message window listens in its own runtime folder, apart from other tests' windows.
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
    set("XDG_RUNTIME_DIR", (root_ / "run").string());
  }
  void TearDown() override {
    while (!env_.empty()) env_.pop_back();
    scratch_.reset();
  }
  void set(const std::string& name, std::optional<std::string> value) { env_.emplace_back(name, std::move(value)); }

  // Runs orvex32 with the arguments; its standard output (and error) is kept in output_. With a `starter_`
  // (setpriv and its options, say) orvex32 is started through it.
  int run(std::vector<std::string> args = {}) {
    syskit::Command command(ORVEX32_PROGRAM, std::move(args));
    if (!starter_.empty()) {
      command.args.insert(command.args.begin(), command.program);
      command.args.insert(command.args.begin(), starter_.begin() + 1, starter_.end());
      command.program = starter_.front();
    }
    command.working_folder = root_;
    command.output_file = root_ / "output.txt";
    command.error_to_output = true;
    const syskit::ExitStatus status = syskit::run_process(command);
    output_ = read_file(root_ / "output.txt");
    return status.code;
  }

  std::optional<orvex_test::TempFolder> scratch_;
  fs::path root_, home_, font_;
  std::string output_;
  std::vector<std::string> starter_;

 private:
  std::list<ScopedEnv> env_;
};

}  // namespace orvex32_test
