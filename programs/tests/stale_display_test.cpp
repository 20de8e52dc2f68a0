// Every windowed program of the suite started where the display it is given has gone (the X server of a closed
// ssh connection, a stopped virtual screen): each says in a sentence which display cannot be reached and ends
// with status 1, where the window system used to abort it (status 134); hkl and gaussian, whose work needs
// nobody at a window, say it and do their work without a screen.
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
#include "syskit/process.hpp"

namespace {

namespace fs = std::filesystem;

struct Start {
  const char* program;                                     // its path
  std::string name;                                        // as it names itself
  std::vector<std::string> args;                           // its command line
  std::vector<std::pair<std::string, std::string>> files;  // the folder it is started in
  std::string result = {};  // a program that works without a screen: what its work says (status 0)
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
      {ORVEX32_PROGRAM, "orvex32", {}, {}},
      {WKOB92_PROGRAM, "wkob92", {}, {}},
      {CCDPANEL_PROGRAM, "ccdpanel", {"sucrose"}, {{"sucrose.ins", sucrose_ins}}},
      {FRAMESRV_PROGRAM, "framesrv", {}, {}},
      {FACEPREP_PROGRAM, "faceprep", {}, {}},
      {FRAMEVIEW_PROGRAM, "frameview", {}, {}},
      {PROFVIEW_PROGRAM, "profview", {}, {}},
      {TWINWRITER_PROGRAM, "twinwriter", {"sucrose.hkl"}, {{"sucrose.hkl", record}, {"twinwriter.ins", twin_cell}}},
      {SCANRED_PROGRAM, "scanred", {}, {}},
      {RENDERPANEL_PROGRAM, "renderpanel", {}, {}},
      {SOLVEPANEL_PROGRAM, "solvepanel", {"sucrose"}, {{"sucrose.ins", sucrose_ins}}},
      {GEOMCHECK_PROGRAM, "geomcheck", {}, {}},
      {FILTERSL_PROGRAM, "filtersl", {}, {}},
      {FILTERBN_PROGRAM, "filterbn", {"sucrose.hkl"}, {{"sucrose.hkl", record}}},
      {HKL_PROGRAM,
       "hkl",
       {"sucrose.hkl", "sucrose.ins"},
       {{"sucrose.hkl", record}, {"sucrose.ins", sucrose_ins}},
       "2 reflections read from file : sucrose.hkl"},
      {GAUSSIAN_PROGRAM,
       "gaussian",
       {"", "", "UNIMERGE"},
       {{"faces.def", faces}, {"import_hkl.unimerge", unimerge}},
       "Finished GAUSSIAN absorption correction"},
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

// A display number that no X server serves here, by socket or by port (as a closed ssh connection's leaves it).
int display_nobody_serves() {
  for (int n = 99; n > 50; --n) {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    if (!fs::exists(socket) && !answers_at("@" + socket) && !answers_at_port(6000 + n)) return n;
  }
  return -1;
}

class StaleDisplay : public ::testing::Test {
 protected:
  orvex_test::ShellRun started(const Start& s, const std::string& display) {
    orvex_test::TempFolder folder("stale-display");
    for (const auto& [name, text] : s.files) folder.write(name, text);
    syskit::Command command("/usr/bin/env",
                            {"-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", "-u", "ORVEX_DRIVER_SCRIPT", "-u",
                             "ORVEX_HEADLESS_MESSAGES", "-u", "ORVEX_HEADLESS_RUN", "-u", "ORVEX_MESSAGE_SCOPE", "-u",
                             "XDG_SESSION_TYPE", "DISPLAY=" + display, "ORVEXDIR=" + home_.path().string(),
                             "PGFONT=" + font_.string(), "XDG_RUNTIME_DIR=" + runtime_.path().string(), s.program});
    command.args.insert(command.args.end(), s.args.begin(), s.args.end());
    command.working_folder = folder.path();
    return orvex_test::run_command(std::move(command), 60);
  }

  void SetUp() override {
    fs::permissions(runtime_.path(), fs::perms::owner_all);
    home_.write("orvex.ini", "ForeignProgDirectory=" + runtime_.path().string() + "/\nSystemFilesDirectory=" +
                                 (fs::path(WKOB92_PROGRAM).parent_path().parent_path() / "data").string() + "/\n");
    font_ = home_.write("font.ttf", std::string("\0\1\0\0\0\x0b\0\x80", 8));
  }

  orvex_test::TempFolder home_{"stale-display-home"};
  orvex_test::TempFolder runtime_{"stale-display-xdg"};
  fs::path font_;
};

// The display as DISPLAY names it on the machine itself (":N") and through a closed ssh connection
// ("localhost:N.0"): a sentence that names it, and status 1, for every program; hkl and gaussian go on.
TEST_F(StaleDisplay, EveryProgramNamesTheDisplayThatCannotBeReached) {
  const int n = display_nobody_serves();
  ASSERT_GT(n, 0);
  for (const std::string& display : {":" + std::to_string(n), "localhost:" + std::to_string(n) + ".0"}) {
    for (const Start& s : starts()) {
      SCOPED_TRACE(s.name + " on " + display);
      const auto begun = std::chrono::steady_clock::now();
      const orvex_test::ShellRun run = started(s, display);
      EXPECT_FALSE(run.hung) << run.output;
      EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count(), 30.0);
      const std::string sentence = s.name + ": the display " + display +
                                   " that DISPLAY names cannot be reached (no X server answers there: a closed ssh "
                                   "connection, a stopped virtual screen)";
      if (s.result.empty()) {
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(sentence + ".\nStart " + s.name +
                                  " where that display answers, or with DISPLAY "
                                  "unset to run it without a screen.\n"),
                  std::string::npos)
            << run.output;
      } else {
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find(sentence + "; " + s.name + " goes on without a screen.\n"), std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find(s.result), std::string::npos) << run.output;
      }
      // The window system's own words for it are not the program's.
      EXPECT_EQ(run.output.find("qt.qpa"), std::string::npos) << run.output;
    }
  }
}

}  // namespace
