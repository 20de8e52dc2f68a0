// The molecule viewers really started on the coordinate file under a virtual X server, each as the slot
// of the settings names it: RasMol, and Jmol (Debian's start script, which runs Java). The viewer itself
// is the child of orvex, with the file as its argument; strace, attached to the test for the launch,
// shows that the only program orvex executed is the viewer (no shell between); Open Babel reads the same
// file and finds every atom of the model.
#include "orvex/refine/rasmol.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "orvex/core/file_names.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex_test/test_data.hpp"
#include "project_folder_fixture.hpp"
#include "../refine_test_text.hpp"
#include "syskit/process.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Child {
  pid_t pid;
  std::string exe;
  std::vector<std::string> argv;
};

// The live processes whose parent is the given one, with their program and arguments.
std::vector<Child> children_of(pid_t parent_pid) {
  std::vector<Child> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent != parent_pid || state == 'Z') continue;
    Child c{static_cast<pid_t>(std::stol(name)), {}, {}};
    std::error_code ec;
    c.exe = fs::read_symlink(entry.path() / "exe", ec).string();
    std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
    for (std::string arg; std::getline(cmdline, arg, '\0');) c.argv.push_back(arg);
    found.push_back(c);
  }
  return found;
}

// The first child of parent_pid that matches, waited for up to the limit.
std::optional<Child> wait_for_child(pid_t parent_pid, const std::function<bool(const Child&)>& matches,
                                    std::chrono::milliseconds limit) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    for (const Child& c : children_of(parent_pid))
      if (matches(c)) return c;
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

bool alive(pid_t pid) { return fs::exists("/proc/" + std::to_string(pid) + "/exe"); }

pid_t tracer_of_this_process() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("TracerPid:", 0) == 0) return static_cast<pid_t>(std::stol(line.substr(10)));
  return 0;
}

// strace following every process this one starts from now on, recording their execve calls, until
// finish() detaches it.
class ExecveTrace {
 public:
  explicit ExecveTrace(fs::path log) : log_(std::move(log)) {
    strace_.emplace(syskit::start_process(syskit::Command(
        "strace", {"-f", "-qq", "-e", "trace=execve", "-o", log_.string(), "-p", std::to_string(::getpid())})));
    for (int i = 0; i < 500 && tracer_of_this_process() == 0; ++i) std::this_thread::sleep_for(10ms);
  }
  ExecveTrace(const ExecveTrace&) = delete;
  ExecveTrace& operator=(const ExecveTrace&) = delete;
  ~ExecveTrace() { finish(); }
  bool attached() const { return tracer_of_this_process() != 0; }

  // The programs executed, in order, as "path arg1 arg2 ..." of each call that succeeded, and every path
  // tried (also the failed calls).
  struct Calls {
    std::vector<std::string> executed;
    std::vector<std::string> tried;
  };
  Calls finish() {
    if (strace_) {
      strace_->kill(SIGTERM);
      strace_->wait();
      strace_.reset();
    }
    Calls calls;
    std::ifstream in(log_);
    static const std::regex call(R"re(execve\("([^"]*)", \[(.*)\], .*\) = (-?\d+))re");
    static const std::regex quoted(R"re("([^"]*)")re");
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      if (!std::regex_search(line, m, call)) continue;
      calls.tried.push_back(m[1]);
      if (m[3] != "0") continue;
      std::string executed = m[1];
      const std::string args = m[2];
      auto it = std::sregex_iterator(args.begin(), args.end(), quoted);
      if (it != std::sregex_iterator()) ++it;  // argv[0]
      for (; it != std::sregex_iterator(); ++it) executed += " " + (*it)[1].str();
      calls.executed.push_back(executed);
    }
    return calls;
  }

 private:
  fs::path log_;
  std::optional<syskit::Process> strace_;
};

bool is_shell(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  for (const char* shell : {"sh", "bash", "dash", "zsh", "ksh", "csh", "tcsh", "busybox"})
    if (name == shell) return true;
  return false;
}

struct Viewer {
  const char* name;     // the program of the RasMol slot
  const char* process;  // what runs the viewer once it has started: the program, or Java for Jmol
};

// The test's name and its messages name the viewer.
void PrintTo(const Viewer& viewer, std::ostream* out) { *out << viewer.name; }

const Viewer viewers[] = {
    {"rasmol", "rasmol"},
    {"jmol", "java"},
};

class ViewerOnTheModelFile : public test::ProjectFolder, public ::testing::WithParamInterface<Viewer> {
 protected:
  void SetUp() override {
    ProjectFolder::SetUp();
    for (const char* needed : {"Xvfb", "obabel", "strace"})
      if (!syskit::search_path(needed)) GTEST_SKIP() << needed << " is not installed (scripts/bootstrap slow)";
    if (!syskit::search_path(GetParam().name))
      GTEST_SKIP() << GetParam().name << " is not installed (scripts/bootstrap slow installs it)";
    display_ = ":" + std::to_string(70 + ::getpid() % 200);
    xvfb_.emplace(syskit::start_process(syskit::Command("Xvfb", {display_, "-nolisten", "tcp"})));
    const fs::path socket = "/tmp/.X11-unix/X" + display_.substr(1);
    for (int i = 0; i < 500 && !fs::exists(socket); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(fs::exists(socket));
    OVXFILESETUP();
    test::load_sucrose_model();
  }
  void TearDown() override {
    STRUCTURE_MODEL.reset();
    if (xvfb_) {
      xvfb_->kill(SIGTERM);
      xvfb_->wait();
    }
    ProjectFolder::TearDown();
  }
  std::string display_;
  std::optional<syskit::Process> xvfb_;
};

TEST_P(ViewerOnTheModelFile, StartsOnTheFileWithoutAShellAndOpenBabelReadsEveryAtom) {
  const Viewer& viewer = GetParam();
  ASSERT_EQ(STRUCTURE_MODEL.atom_count, 45);
  test::ScopedEnv display("DISPLAY", display_);
  EXTERNAL_PROGRAM_TABLE[program_slot::RasMol] = viewer.name;
  const std::string program = syskit::search_path(viewer.name)->string();

  ExecveTrace trace(folder_ / "execve.txt");
  ASSERT_TRUE(trace.attached()) << "strace could not attach";
  RUN_RASMOL();
  ASSERT_TRUE(boxes_.empty()) << boxes_;

  // The child of orvex: the viewer's program on the file (a start script runs under its interpreter,
  // which the kernel names first).
  const auto started = wait_for_child(
      ::getpid(),
      [&](const Child& c) {
        return c.argv.size() >= 2 && c.argv.back() == "abc.ras" &&
               std::find(c.argv.begin(), c.argv.end(), program) != c.argv.end();
      },
      10s);
  ASSERT_TRUE(started) << "no " << viewer.name << " started on abc.ras";
  // What draws the model: the same process, or the one the start script runs (Java), on the same file.
  std::optional<Child> drawing = started;
  if (fs::path(started->exe).filename().string().rfind(viewer.process, 0) != 0) {
    drawing = wait_for_child(
        started->pid,
        [&](const Child& c) {
          return fs::path(c.exe).filename().string().rfind(viewer.process, 0) == 0 && !c.argv.empty() &&
                 c.argv.back() == "abc.ras";
        },
        30s);
  }
  ASSERT_TRUE(drawing) << viewer.process << " did not start on abc.ras";
  // Still running a moment later: it opened its window on the server and read the file.
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(alive(drawing->pid)) << viewer.name << " ended at once";
  // strace lets go while the viewer still runs: a traced process killed under it can keep it waiting.
  const ExecveTrace::Calls calls = trace.finish();
  bool ended = false;
  if (drawing->pid != started->pid) {
    // Java first: its start script collects it and then ends by itself, leaving no orphan behind.
    ::kill(drawing->pid, SIGKILL);
    for (int i = 0; i < 250 && !ended; ++i) {
      ended = ::waitpid(started->pid, nullptr, WNOHANG) == started->pid;
      if (!ended) std::this_thread::sleep_for(20ms);
    }
  }
  if (!ended) {
    ::kill(started->pid, SIGKILL);
    ::waitpid(started->pid, nullptr, 0);
  }

  ASSERT_FALSE(calls.executed.empty());
  // The first program orvex executed is the viewer on the file; for RasMol it is the only one, and no
  // process of the launch ever executed a shell (what Jmol's script then runs is Jmol's own).
  EXPECT_EQ(calls.executed.front(), program + " abc.ras");
  if (drawing->pid == started->pid) {
    EXPECT_EQ(calls.executed.size(), 1u) << calls.executed.back();
  }
  for (const std::string& path : calls.tried) EXPECT_FALSE(is_shell(path)) << path;

  syskit::Command babel("obabel", {"-ipdb", "abc.ras", "-oxyz"});
  babel.working_folder = folder_;
  babel.output_file = folder_ / "abc.xyz";
  ASSERT_TRUE(syskit::run_process(babel).success());
  std::ifstream xyz(folder_ / "abc.xyz");
  int atoms = 0;
  xyz >> atoms;
  EXPECT_EQ(atoms, 45);
}

INSTANTIATE_TEST_SUITE_P(Viewers, ViewerOnTheModelFile, ::testing::ValuesIn(viewers),
                         [](const ::testing::TestParamInfo<Viewer>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvex
