// A run of orvex32 without a screen, driven by a script, whose menu starts a program of the suite that then
// waits on a window that nobody in the run answers (the reflection filter's dialog, the Raster3D panel): the
// script's wait for a window of the run, and its wait for the programs to end, end within seconds naming that
// program, its window and what the window asks, where they sat out their whole time naming only what they
// waited for.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "headless_sucrose.hpp"
#include "orvex_test/shell_run.hpp"
#include "syskit/process.hpp"

namespace {

namespace fs = std::filesystem;

struct Case {
  const char* what;
  std::string script;  // after the main window
  std::string words;   // what the driver says, the process id as N
};

const std::string filter_asks =
    "Keep the reflections with sin(theta)/lambda from '0' to '2' [ ] and I/sigma at least '3' h from '-99' to '99' "
    "k from '-99' to '99' l from '-99' to '99' [OK] [Cancel]";

std::vector<Case> cases() {
  return {
      {"a wait behind the reflection filter's dialog",
       "menu Data > HKL EDIT > Filter by Sin(theta)/lambda\nwait \"Orvex Message\" 120000\n",
       "driver: line 3: wait Orvex Message: filtersl (process N), a program it started, waits on window 'Filter by "
       "Sin(theta)/lambda' (it asks: " +
           filter_asks + "), which nobody answers in this run\n"},
      {"wait-programs behind the Raster3D panel", "menu Graphics > Raster3D\nwait-idle 60000\nwait-programs 120000\n",
       "driver: line 4: wait-programs: a program it started still runs: renderpanel (process N), waiting on window "
       "'Raster3D Control Panel' (it asks: "},
  };
}

TEST(HeadlessRunWaits, AWaitBehindAProgramThatWaitsOnAWindowNamesItWithinSeconds) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    orvex_test::HeadlessSucrose run_folder("headless-run-waits");
    const fs::path& runtime = run_folder.runtime;
    syskit::Command command = run_folder.command(c.script);
    const auto begun = std::chrono::steady_clock::now();
    const orvex_test::ShellRun run = orvex_test::run_command(std::move(command), 100);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    EXPECT_FALSE(run.hung) << run.output;
    EXPECT_EQ(run.status, 3) << run.output;
    EXPECT_LT(seconds, 30.0) << run.output;
    const std::string said = std::regex_replace(run.output, std::regex("\\(process [0-9]+\\)"), "(process N)");
    EXPECT_NE(said.find(c.words), std::string::npos) << run.output;
    // The run's folder of its programs' words goes with it.
    for (const auto& entry : fs::directory_iterator(runtime))
      EXPECT_EQ(entry.path().filename().string().rfind("orvex-run-", 0), std::string::npos) << entry.path();
  }
}

}  // namespace
