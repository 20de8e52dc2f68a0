// The suite's windowed programs started by hand on a machine without a screen (DISPLAY unset), with no
// driver script: each says that there is no screen, with the window it would have waited on, and ends with
// status 1 within seconds, where some waited silent until they were killed. Started by a run of orvex32
// without a screen (ORVEX_HEADLESS_RUN), the same start runs headless as that run's own.
#include <gtest/gtest.h>

#include <unistd.h>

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
  std::string window;                                      // the window it would wait on ("-": one without a caption)
  // A program that takes a way of its own where nobody sees it, never waiting: its status and what it says.
  int own_status = 1;
  std::string own_words = {};
};

const std::string sucrose_ins = "TITL sucrose\nCELL 0.71073 7.716 8.664 10.812 90 102.98 90\nLATT -1\nEND\n";
const std::string record = "   1   0   0   10.00    1.00\n   0   1   1   20.00    2.00\n   0   0   0    0.00    0.00\n";
const std::string faces =
    "CELL 10 10 10 90 90 90\nFACE 1 0 0 0.1\nFACE -1 0 0 0.1\nFACE 0 1 0 0.1\nFACE 0 -1 0 0.1\n"
    "FACE 0 0 1 0.1\nFACE 0 0 -1 0.1\nABSC 2.0\n";
const std::string unimerge =
    "    2    0    0   1000.00     10.00    1  0.34202  0.93969  0.00000  0.34202 -0.93969  0.00000\n";
const std::string twin_cell = "    7.7160    8.6640   10.8120   90.0000  102.9800   90.0000\n   1\n";

std::vector<Start> starts() {
  return {
      // Those that would wait on a window.

      {"filtersl on a good file",
       FILTERSL_PROGRAM,
       "filtersl",
       {"sucrose.hkl"},
       {{"sucrose.hkl", record}, {"filter.ins", "7.716 8.664 10.812 90 102.98 90\n"}},
       "Filter by Sin(theta)/lambda"},

      {"filterbn on a good file",
       FILTERBN_PROGRAM,
       "filterbn",
       {"sucrose.hkl"},
       {{"sucrose.hkl", record}},
       "Filter by Batch Number"},
      {"renderpanel", RENDERPANEL_PROGRAM, "renderpanel", {}, {}, "Raster3D Control Panel"},
      {"framesrv", FRAMESRV_PROGRAM, "framesrv", {}, {}, "-"},
      // Those that say so in words of their own and end.
      {"ccdpanel on its project",
       CCDPANEL_PROGRAM,
       "ccdpanel",
       {"sucrose"},
       {{"sucrose.ins", sucrose_ins}},
       "",
       1,
       "ccdpanel: no display to show the CCD Data Processing panel of sucrose on\n"},
      {"frameview",
       FRAMEVIEW_PROGRAM,
       "frameview",
       {},
       {},
       "",
       1,
       "frameview: no display to show the frame viewer on\n"},
      {"solvepanel on its project",
       SOLVEPANEL_PROGRAM,
       "solvepanel",
       {"sucrose"},
       {{"sucrose.ins", sucrose_ins}},
       "",
       1,
       "solvepanel: no display to show the SHELXD control panel on: shelxd.ins is not written\n"},
      {"twinwriter on a good file",
       TWINWRITER_PROGRAM,
       "twinwriter",
       {"sucrose.hkl"},
       {{"sucrose.hkl", record}, {"twinwriter.ins", twin_cell}},
       "",
       1,
       "twinwriter: no display to show the Make HKLF5 File dialog on\n"},
      // Started bare, the filters say what they take, as the other programs of the suite do, and end.
      {"filtersl bare",
       FILTERSL_PROGRAM,
       "filtersl",
       {},
       {},
       "",
       2,
       "filtersl: no reflection file named; usage: filtersl FILE.hkl, in the folder of FILE.hkl with filter.ins (its "
       "first line the cell), as Data > HKL EDIT starts it\n"},
      {"filterbn bare",
       FILTERBN_PROGRAM,
       "filterbn",
       {},
       {},
       "",
       2,
       "filterbn: no reflection file named; usage: filterbn FILE.hkl, in the folder of FILE.hkl, as Data > HKL EDIT "
       "starts it\n"},
      // Those whose work needs nobody at a window: it is done, and said.
      {"hkl on a good file",
       HKL_PROGRAM,
       "hkl",
       {"sucrose.hkl", "sucrose.ins"},
       {{"sucrose.hkl", record}, {"sucrose.ins", sucrose_ins}},
       "",
       0,
       "2 reflections read from file : sucrose.hkl"},
      {"gaussian on its faces",
       GAUSSIAN_PROGRAM,
       "gaussian",
       {"", "", "UNIMERGE"},
       {{"faces.def", faces}, {"import_hkl.unimerge", unimerge}},
       "",
       0,
       "gaussian: Finished GAUSSIAN absorption correction\n"},
      {"wkob92 on its command file",
       WKOB92_PROGRAM,
       "wkob92",
       {},
       {{"kob92.ins", "%structure sucrose\n%export\nshelx out.res\n%end\n"}},
       "",
       1,
       "KOB92 ended in error.\n"},
  };
}

class NoScreen : public ::testing::Test {
 protected:
  // The program started as `how` says in a folder of its own, with no screen and no driver script.
  orvex_test::ShellRun started(const Start& s, const std::vector<std::string>& how, int seconds = 30) {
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
    return orvex_test::run_command(std::move(command), seconds);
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
    EXPECT_LT(seconds, 10.0) << run.output;
    if (!s.own_words.empty()) {
      EXPECT_EQ(run.status, s.own_status) << run.output;
      EXPECT_NE(run.output.find(s.own_words), std::string::npos) << run.output;
      continue;
    }
    EXPECT_EQ(run.status, 1) << run.output;
    const std::string window = s.window == "-" ? std::string() : " \"" + s.window + "\"";
    EXPECT_NE(run.output.find(s.name +
                              ": there is no screen to show its windows on (neither DISPLAY nor "
                              "WAYLAND_DISPLAY is set), and no driver script acts on them.\nIt would wait "
                              "for ever on its window" +
                              window),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Without a screen, a driver script (ORVEX_DRIVER_SCRIPT) acts for the user, as "
                              "README.md tells (\"Driving the windows from a script\"); a run of orvex32 without a "
                              "screen starts " +
                              s.name + " as its own.\n"),
              std::string::npos)
        << run.output;
  }
}

// Started by a run of orvex32 without a screen (the test's process stands for it), a program is that run's
// own: it does not end for want of a screen. The filter's dialog waits, as the run's windows do, until the run
// ends it (here the test, after three seconds).
TEST_F(NoScreen, StartedByAHeadlessRunItRunsAsThatRunsOwn) {
  const Start filter = starts().front();
  const orvex_test::ShellRun run = started(filter, {"ORVEX_HEADLESS_RUN=" + std::to_string(::getpid())}, 3);
  EXPECT_TRUE(run.hung) << run.output;
  EXPECT_EQ(run.output.find("there is no screen to show its windows on"), std::string::npos) << run.output;
  // A run that has ended starts nothing any more: its mark left behind counts for nothing.
  const orvex_test::ShellRun after = started(filter, {"ORVEX_HEADLESS_RUN=999999999"});
  EXPECT_EQ(after.status, 1) << after.output;
  EXPECT_NE(after.output.find("filtersl: there is no screen to show its windows on"), std::string::npos)
      << after.output;
}

}  // namespace
