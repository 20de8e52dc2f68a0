// The suite's windowed programs started by hand on a machine without a screen (DISPLAY unset), with no
// driver script: each says that there is no screen, with the window it would have waited on, and ends with
// status 1 within seconds, where some waited silent until they were killed. Started by a run of orvex32
// without a screen (ORVEX_HEADLESS_RUN), the same start runs headless as that run's own.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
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
       "frameview: no display to show the frame viewer on; usage: frameview [FRAME.kcd], a KappaCCD frame "
       "(s01f0001.kcd of the folder when none is named), as Data > Area Detectors > FRAMEVIEW ImageTool starts it\n"},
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

// The windowed programs that the starts above leave out, started bare.
std::vector<Start> other_starts() {
  return {
      {"orvex32", ORVEX32_PROGRAM, "orvex32", {}, {}, ""},       {"faceprep", FACEPREP_PROGRAM, "faceprep", {}, {}, ""},
      {"profview", PROFVIEW_PROGRAM, "profview", {}, {}, ""},    {"scanred", SCANRED_PROGRAM, "scanred", {}, {}, ""},
      {"geomcheck", GEOMCHECK_PROGRAM, "geomcheck", {}, {}, ""},
  };
}

// Whether something answers at a unix socket path (in the file system, or abstract with a leading '@').
bool answers_at(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (path[0] == '@') address.sun_path[0] = '\0';
  const bool answered = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return answered;
}

bool answers_at_port(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool answered = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return answered;
}

// A display number that no X server serves here, by socket or by port (as a closed ssh connection leaves it).
int display_nobody_serves() {
  for (int n = 99; n > 50; --n) {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    if (!fs::exists(socket) && !answers_at("@" + socket) && !answers_at_port(6000 + n)) return n;
  }
  return -1;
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

// Started bare in an empty folder without a screen, each program says once what it lacks and how it is started
// (its usage, as the other programs of the suite say theirs), also where boxes print themselves
// (ORVEX_HEADLESS_MESSAGES=stdout), and ends with status 1. The Raster3D panel is started without orvex.ini.
TEST_F(NoScreen, StartedBareEachSaysItsUsageOnce) {
  const orvex_test::TempFolder no_settings("no-screen-no-ini");
  struct Bare {
    Start start;
    std::string usage;
  };
  const Bare bare[] = {
      {{"scanred bare", SCANRED_PROGRAM, "scanred", {}, {}, ""},
       "; usage: scanred, in the folder of merak.master or scanred.dat"},
      {{"geomcheck bare", GEOMCHECK_PROGRAM, "geomcheck", {}, {}, ""},
       ": geomcheck shows the results of a Mogul search that orvex32 ran in the structure folder; usage: geomcheck, "
       "in the folder of mogul.out, as Analyse > Mogul Check starts it"},
      {{"frameview bare", FRAMEVIEW_PROGRAM, "frameview", {}, {}, ""},
       "frameview: no display to show the frame viewer on; usage: frameview [FRAME.kcd]"},
      {{"renderpanel bare", RENDERPANEL_PROGRAM, "renderpanel", {}, {}, ""},
       "start the panel from orvex32; usage: renderpanel, in the structure folder, as Graphics > Raster3D starts it"},
  };
  for (const Bare& b : bare)
    for (const bool boxes_print : {false, true}) {
      SCOPED_TRACE(b.start.what + std::string(boxes_print ? " with boxes on stdout" : ""));
      std::vector<std::string> how{"ORVEXDIR=" + no_settings.path().string()};
      if (boxes_print) how.emplace_back("ORVEX_HEADLESS_MESSAGES=stdout");
      const orvex_test::ShellRun run = started(b.start, how);
      EXPECT_FALSE(run.hung) << run.output;
      EXPECT_EQ(run.status, 1) << run.output;
      std::size_t said = 0;
      for (std::size_t at = run.output.find(b.usage); at != std::string::npos; at = run.output.find(b.usage, at + 1))
        ++said;
      EXPECT_EQ(said, 1u) << run.output;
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

// Every windowed program (the starts above, orvex32 and the others started bare) where the display it is given
// has gone (the X server of a closed ssh connection, a stopped virtual screen), as DISPLAY names it on the
// machine (":N") and through an ssh connection ("localhost:N.0"): each says in a sentence which display cannot be
// reached and ends with status 1, where the window system aborted it (status 134); hkl and gaussian say it and
// do their work without a screen.
TEST_F(NoScreen, AProgramWhoseDisplayHasGoneNamesItAndEnds) {
  const int n = display_nobody_serves();
  ASSERT_GT(n, 0);
  const std::string font = home_.write("font.ttf", std::string("\0\1\0\0\0\x0b\0\x80", 8)).string();
  for (const std::string& display : {":" + std::to_string(n), "localhost:" + std::to_string(n) + ".0"}) {
    std::vector<Start> all = starts();
    for (const Start& s : other_starts()) all.push_back(s);
    for (const Start& s : all) {
      SCOPED_TRACE(s.what + (" on " + display));
      const auto begun = std::chrono::steady_clock::now();
      const orvex_test::ShellRun run = started(s, {"XDG_SESSION_TYPE=", "DISPLAY=" + display, "PGFONT=" + font}, 60);
      EXPECT_FALSE(run.hung) << run.output;
      EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count(), 30.0);
      const std::string sentence = s.name + ": the display " + display +
                                   " that DISPLAY names cannot be reached (no X server answers there: a closed ssh "
                                   "connection, a stopped virtual screen)";
      // Only a program whose work needs nobody at a window goes on; it says what its work did.
      const bool goes_on = s.own_status == 0;
      EXPECT_EQ(run.status, goes_on ? 0 : 1) << run.output;
      if (!goes_on) {
        EXPECT_NE(run.output.find(sentence + ".\nStart " + s.name +
                                  " where that display answers, or with DISPLAY "
                                  "unset to run it without a screen.\n"),
                  std::string::npos)
            << run.output;
      } else {
        EXPECT_NE(run.output.find(sentence + "; " + s.name + " goes on without a screen.\n"), std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find(s.own_words), std::string::npos) << run.output;
      }
      // The window system's own words for it are not the program's.
      EXPECT_EQ(run.output.find("qt.qpa"), std::string::npos) << run.output;
    }
  }
}

}  // namespace
