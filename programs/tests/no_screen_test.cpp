// The suite's windowed programs started by hand on a machine without a screen (DISPLAY unset), with no
// driver script: each says that there is no screen, with the window it would have waited on, and ends with
// status 1 within seconds, where some waited silent until they were killed. Started by a run of orvex32
// without a screen (ORVEX_HEADLESS_RUN), the same start runs headless as that run's own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "orvex_test/shell_run.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "syskit/process.hpp"

namespace {

namespace fs = std::filesystem;

struct Start {
  const char* what;
  const char* program;                                     // its path
  std::string name;                                        // as it names itself
  std::vector<std::string> args;                           // its command line
  std::vector<std::pair<std::string, std::string>> files;  // the folder it is started in
  std::string window;          // the window it would wait on ("" where it would take a headless way)
  std::string own_words = {};  // a program that never waits on a window: what it says as it ends
};

const std::string sucrose_ins = "TITL sucrose\nCELL 0.71073 7.716 8.664 10.812 90 102.98 90\nLATT -1\nEND\n";
const std::string record = "   1   0   0   10.00    1.00\n   0   1   1   20.00    2.00\n   0   0   0    0.00    0.00\n";
const std::string faces =
    "CELL 10 10 10 90 90 90\nFACE 1 0 0 0.1\nFACE -1 0 0 0.1\nFACE 0 1 0 0.1\nFACE 0 -1 0 0.1\n"
    "FACE 0 0 1 0.1\nFACE 0 0 -1 0.1\nABSC 2.0\n";
const std::string unimerge =
    "    2    0    0   1000.00     10.00    1  0.34202  0.93969  0.00000  0.34202 -0.93969  0.00000\n";

std::vector<Start> starts() {
  return {
      {"filtersl bare", FILTERSL_PROGRAM, "filtersl", {}, {}, "Reflection Filter"},
      {"filtersl on a good file",
       FILTERSL_PROGRAM,
       "filtersl",
       {"sucrose.hkl"},
       {{"sucrose.hkl", record}, {"filter.ins", "7.716 8.664 10.812 90 102.98 90\n"}},
       ""},
      {"filterbn bare", FILTERBN_PROGRAM, "filterbn", {}, {}, "Reflection Filter"},
      {"filterbn on a good file", FILTERBN_PROGRAM, "filterbn", {"sucrose.hkl"}, {{"sucrose.hkl", record}}, ""},
      {"renderpanel", RENDERPANEL_PROGRAM, "renderpanel", {}, {}, "Raster3D Control Panel"},
      {"ccdpanel on its project", CCDPANEL_PROGRAM, "ccdpanel", {"sucrose"}, {{"sucrose.ins", sucrose_ins}}, ""},
      {"frameview", FRAMEVIEW_PROGRAM, "frameview", {}, {}, ""},
      {"solvepanel on its project", SOLVEPANEL_PROGRAM, "solvepanel", {"sucrose"}, {{"sucrose.ins", sucrose_ins}}, ""},
      {"hkl on a good file",
       HKL_PROGRAM,
       "hkl",
       {"sucrose.hkl", "sucrose.ins"},
       {{"sucrose.hkl", record}, {"sucrose.ins", sucrose_ins}},
       ""},
      {"twinwriter on a good file",
       TWINWRITER_PROGRAM,
       "twinwriter",
       {"sucrose.hkl"},
       {{"sucrose.hkl", record},
        {"twinwriter.ins", "    7.7160    8.6640   10.8120   90.0000  102.9800   90.0000\n   1\n"}},
       ""},
      {"gaussian on its faces",
       GAUSSIAN_PROGRAM,
       "gaussian",
       {"", "", "UNIMERGE"},
       {{"faces.def", faces}, {"import_hkl.unimerge", unimerge}},
       ""},
      // wkob92 never waits on a window where nobody sees it: it runs its jobs and ends, saying how.
      {"wkob92 on its command file",
       WKOB92_PROGRAM,
       "wkob92",
       {},
       {{"kob92.ins", "%structure sucrose\n%export\nshelx out.res\n%end\n"}},
       "",
       "KOB92 ended in error.\n"},
      {"framesrv bare", FRAMESRV_PROGRAM, "framesrv", {}, {}, ""},
  };
}

class NoScreen : public ::testing::Test {
 protected:
  // The program started as `how` says in a folder of its own, with no screen and no driver script.
  orvex_test::ShellRun started(const Start& s, const std::vector<std::string>& how) {
    orvex_test::TempFolder folder("no-screen");
    for (const auto& [name, text] : s.files) folder.write(name, text);
    syskit::Command command(
        "/usr/bin/env", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", "-u", "ORVEX_DRIVER_SCRIPT",
                         "-u", "ORVEX_HEADLESS_MESSAGES", "-u", "ORVEX_HEADLESS_RUN", "-u", "ORVEX_MESSAGE_SCOPE",
                         "ORVEXDIR=" + home_.path().string(), "XDG_RUNTIME_DIR=" + runtime_.path().string()});
    command.args.insert(command.args.end(), how.begin(), how.end());
    command.args.push_back(s.program);
    command.args.insert(command.args.end(), s.args.begin(), s.args.end());
    command.working_folder = folder.path();
    return orvex_test::run_command(std::move(command), 30);
  }

  // The settings of an installation: the programs folder (the Raster3D panel's) and the data files.
  void SetUp() override {
    fs::permissions(runtime_.path(), fs::perms::owner_all);
    home_.write("orvex.ini", "ForeignProgDirectory=" + runtime_.path().string() + "/\nSystemFilesDirectory=" +
                                 (fs::path(WKOB92_PROGRAM).parent_path().parent_path() / "data").string() + "/\n");
  }

  orvex_test::TempFolder home_{"no-screen-home"};
  orvex_test::TempFolder runtime_{"no-screen-xdg"};
};

TEST_F(NoScreen, EachWindowedProgramSaysSoAndEndsWithinSeconds) {
  for (const Start& s : starts()) {
    SCOPED_TRACE(s.what);
    const auto begun = std::chrono::steady_clock::now();
    const orvex_test::ShellRun run = started(s, {});
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    EXPECT_FALSE(run.hung) << run.output;
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_LT(seconds, 10.0) << run.output;
    if (!s.own_words.empty()) {
      EXPECT_NE(run.output.find(s.own_words), std::string::npos) << run.output;
      continue;
    }
    EXPECT_NE(
        run.output.find(s.name + ": there is no screen to show its windows on (neither DISPLAY nor WAYLAND_DISPLAY is "
                                 "set), and no driver script acts on them.\n"),
        std::string::npos)
        << run.output;
    if (!s.window.empty()) {
      EXPECT_NE(run.output.find("It would wait for ever on its window \"" + s.window + "\""), std::string::npos)
          << run.output;
    }
    EXPECT_NE(run.output.find("Without a screen, a driver script (ORVEX_DRIVER_SCRIPT) acts for the user, as "
                              "README.md tells (\"Driving the windows from a script\"); a run of orvex32 without a "
                              "screen starts " +
                              s.name + " as its own.\n"),
              std::string::npos)
        << run.output;
  }
}

// Started by a run of orvex32 without a screen (the test's process stands for it), a program is that run's
// own: it does not end for want of a screen.
TEST_F(NoScreen, StartedByAHeadlessRunItRunsAsThatRunsOwn) {
  // Those whose headless way ends by itself; a panel would stay open until the run ended it.
  const std::vector<std::string> ending = {"ccdpanel on its project", "solvepanel on its project", "hkl on a good file",
                                           "gaussian on its faces"};
  for (const Start& s : starts()) {
    if (std::find(ending.begin(), ending.end(), s.what) == ending.end()) continue;
    SCOPED_TRACE(s.what);
    const orvex_test::ShellRun run = started(s, {"ORVEX_HEADLESS_RUN=" + std::to_string(::getpid())});
    EXPECT_FALSE(run.hung) << run.output;
    EXPECT_EQ(run.output.find("there is no screen to show its windows on"), std::string::npos) << run.output;
  }
}

}  // namespace
