// orvex32 run headless as a crystallographer would run it on the sucrose project, starting the suite's
// real satellite programs from its menus. Each satellite follows a driver script of its own (the
// variable ORVEX_DRIVER_SCRIPT_<PROGRAM>); the test watches orvex32's children in /proc to see the
// argument vector and working folder each was started with, and looks at what each left behind and at
// what orvex32 did with the messages sent back.
#include "import_files.hpp"
#include "orvex_test/test_data.hpp"
#include "syskit/process.hpp"
#include "orvex_test/scoped_env.hpp"
#include "orvex_test/temp_folder.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using orvex_test::read_file;

const std::string kProject = "Sucrose";
using orvex_test::ScopedEnv;

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

fs::path example(const std::string& name) { return fs::path(ORVEX_TEST_DIR) / ".." / "examples" / "sucrose" / name; }

// A program as the system saw it start: its file, its arguments (argv[0] left out) and its folder.
struct Started {
  std::string program;
  std::vector<std::string> args;
  fs::path folder;
};

std::optional<Started> started_process(pid_t pid) {
  const fs::path proc = fs::path("/proc") / std::to_string(pid);
  std::error_code ec;
  Started s;
  s.program = fs::read_symlink(proc / "exe", ec).filename().string();
  if (ec) return std::nullopt;
  s.folder = fs::read_symlink(proc / "cwd", ec);
  if (ec) return std::nullopt;
  const std::string cmdline = read_file(proc / "cmdline");
  std::vector<std::string> words;
  std::string::size_type from = 0;
  while (from < cmdline.size()) {
    const auto end = cmdline.find('\0', from);
    words.push_back(cmdline.substr(from, end - from));
    if (end == std::string::npos) break;
    from = end + 1;
  }
  if (words.empty()) return std::nullopt;
  s.args.assign(words.begin() + 1, words.end());
  return s;
}

pid_t parent_of(pid_t pid) {
  std::ifstream stat(fs::path("/proc") / std::to_string(pid) / "stat");
  std::string line;
  std::getline(stat, line);
  // The name in parentheses may hold blanks; the state and the parent follow the last ')'.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(line.substr(close + 1));
  std::string state;
  pid_t parent = -1;
  rest >> state >> parent;
  return parent;
}

// The children of one process, each recorded once by its pid while the watch runs.
class ChildWatch {
 public:
  explicit ChildWatch(pid_t parent) : parent_(parent), thread_([this] { run(); }) {}
  ~ChildWatch() { stop(); }
  void stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Every start of that program seen, in the order seen.
  std::vector<Started> of(const std::string& program) const {
    std::vector<Started> out;
    for (const auto& [pid, s] : seen_)
      if (s.program == program) out.push_back(s);
    return out;
  }

 private:
  void run() {
    while (!done_) {
      if (DIR* d = opendir("/proc")) {
        while (const dirent* e = readdir(d)) {
          const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
          if (pid <= 0 || seen_.count(pid) || parent_of(pid) != parent_) continue;
          // A child between fork and exec still shows its parent's program; wait for the exec.
          if (auto s = started_process(pid); s && s->program != "orvex32") seen_.emplace(pid, *s);
        }
        closedir(d);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  pid_t parent_;
  std::atomic<bool> done_{false};
  std::map<pid_t, Started> seen_;
  std::thread thread_;
};

class Satellites : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratch_.path();
    project_ = root_ / "data";
    write(home_ / ".keep", "");
    write(font_, std::string("\0\1\0\0\0\x0b\0\x80", 8));
    // A project named with capitals, as users name them; the programs must find its files as named.
    for (const char* ext : {".ins", ".hkl"})
      write(project_ / (kProject + ext), read_file(example(std::string("sucrose") + ext)));
    write(project_ / "struct.cif", read_file(example("struct.cif")));
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
    fs::create_directories(root_ / "tmp");
    set("QT_QPA_PLATFORM", "offscreen");
    set("ORVEX_HEADLESS_MESSAGES", "stdout");
    set("ORVEX_DRIVER_TIMEOUT", "20000");
    set("ORVEXDIR", home_.string());
    set("PGFONT", font_.string());
    set("PATH", "/usr/bin:/bin");
    set("XDG_RUNTIME_DIR", (root_ / "run").string());
    set("TMPDIR", (root_ / "tmp").string());
  }
  void TearDown() override {
    // With ORVEX_KEEP_PNG set, the satellites' pictures are kept for a look.
    if (const char* keep = std::getenv("ORVEX_KEEP_PNG"))
      for (const auto& e : fs::directory_iterator(root_))
        if (e.path().extension() == ".png")
          fs::copy_file(e.path(), std::string(keep) + "_" + e.path().filename().string(),
                        fs::copy_options::overwrite_existing);
  }
  void set(const std::string& name, std::optional<std::string> value) { env_.emplace_back(name, std::move(value)); }

  // A driver script for orvex32 ("" for the main program) or for one satellite.
  void script(const std::string& program, const std::string& text) {
    const fs::path file = root_ / ("script_" + (program.empty() ? std::string("orvex32") : program) + ".txt");
    write(file, text);
    std::string variable = "ORVEX_DRIVER_SCRIPT";
    if (!program.empty()) {
      variable += "_";
      for (char c : program) variable += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    set(variable, file.string());
  }

  // Runs orvex32 on the project while watching the programs it starts; its output is kept in output_.
  int run() {
    syskit::Command command(ORVEX32_PROGRAM, {(project_ / (kProject + ".ins")).string()});
    command.working_folder = root_;
    command.output_file = root_ / "output.txt";
    command.error_to_output = true;
    syskit::Process orvex32 = syskit::start_process(command);
    watch_.emplace(orvex32.pid());
    const syskit::ExitStatus status = orvex32.wait();
    watch_->stop();
    output_ = read_file(root_ / "output.txt");
    return status.code;
  }

  // Sends a message as another program would, until a window of the class answers (or 10 s pass).
  // The programs orvex32 starts listen in its message scope (orvex32-<pid>, a folder of the message
  // folder): the probe sends from within that scope, as a program started by that orvex32 would.
  std::string orvex32_scope() const {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root_ / "run" / "orvex", ec))
      if (e.is_directory(ec) && e.path().filename().string().starts_with("orvex32-"))
        return e.path().filename().string();
    return {};
  }
  std::string send_until_answered(const std::string& window_class, const std::string& text) {
    for (int attempt = 0; attempt < 200; ++attempt) {
      const std::string scope = orvex32_scope();
      if (scope.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      syskit::Command send("/usr/bin/env", {"ORVEX_MESSAGE_SCOPE=" + scope, ORVEX_SEND_PROGRAM, window_class, text});
      send.output_file = root_ / "send.txt";
      if (syskit::run_process(send).success()) return read_file(root_ / "send.txt");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
  }

  orvex_test::TempFolder scratch_{"satellites"};
  fs::path root_, project_;
  fs::path home_ = scratch_.path() / "home";
  fs::path font_ = scratch_.path() / "font.ttf";
  std::string output_;
  std::optional<ChildWatch> watch_;

 private:
  std::list<ScopedEnv> env_;
};

const std::string kMain = "wait \"Orvex v0.1    : Crystallographic Programs for Linux\"\n";

// The viewers and the reflection-file programs from the Data menu: each is started in the structure
// folder with the command line its starter fixes, comes up, and does its work there; hkl's choice comes
// back to orvex32, which asks to confirm the group it names: sucrose's published P 21.
TEST_F(Satellites, DataMenuProgramsStartInTheProjectAndReportBack) {
  script("frameview",
         "wait \"FRAMEVIEW ImageTool\"\n"
         "grab " +
             (root_ / "frameview.png").string() +
             "\n"
             "pause 1500\n"
             "menu File > Exit\n");
  script("twinwriter",
         "wait \"Make HKLF5 File\"\n"
         "press \"&Write HKLF5 File\"\n"
         "wait \"HKLF5 File Output\"\n"
         "press \"&OK\"\n"
         "wait \"Make HKLF5 File\"\n"
         "press \"&Cancel\"\n");
  script("hkl",
         "wait \"AssignSpaceGroup Control Panel\"\n"
         "press OK\n");
  script("renderpanel",
         "wait \"Raster3D Control Panel\"\n"
         "grab " +
             (root_ / "renderpanel.png").string() +
             "\n"
             "press \"&Exit\"\n");
  script("solvepanel",
         "wait \"SHELXD Control Panel\"\n"
         "press \"&OK\"\n");
  // The scene that ellview leaves for the Raster3D panel.
  write(project_ / "raster3d.dat", "sucrose scene from ellview\n");
  script("", kMain +
                 "menu Data > Area Detectors > FRAMEVIEW ImageTool\n"
                 "menu Data > Twinning Tools > Make HKLF5\n"
                 // The twin writer writes in the project: while it runs, hkl would find the project in use
                 // (and it, had hkl come first).
                 "wait-programs 120000\n"
                 // Each hkl run holds the project until it ends (a second is refused, "in use"): the next
                 // item waits for it, however busy the machine.
                 "menu Data > HKL TOOL > Statistics\n"
                 "wait-programs 120000\n"
                 "menu Data > HKL TOOL > RMerge\n"
                 "wait-programs 120000\n"
                 "menu Data > HKL TOOL > SpaceGroup\n"
                 "wait \"Confirm SpaceGroup\" 120000\n"
                 "expect text 1 \"P 21\"\n"
                 "grab " +
                 (root_ / "confirm.png").string() +
                 "\n"
                 "press Cancel\n"
                 "menu Data > Serial Detectors > MERAK > SCANRED\n"
                 "menu Graphics > Raster3D\n"
                 "menu Solve > SHELXD > GUI\n"
                 // The items queue behind the one that runs; the programs they start end with orvex32.
                 "wait-idle 120000\n"
                 "wait-programs 120000\n"
                 "exit 0\n");
  std::string frameview_reply;
  std::thread probe([&] { frameview_reply = send_until_answered("FRAMEVIEWMAIN", "probe"); });
  const int status = run();
  probe.join();
  EXPECT_EQ(status, 0) << output_;

  const auto frameview = watch_->of("frameview");
  ASSERT_EQ(frameview.size(), 1u) << output_;
  EXPECT_TRUE(frameview[0].args.empty());
  EXPECT_EQ(frameview[0].folder, project_);
  EXPECT_EQ(frameview_reply, "MESSAGE_RECEIVED\n");
  EXPECT_TRUE(fs::exists(root_ / "frameview.png"));

  const auto twinwriter = watch_->of("twinwriter");
  ASSERT_EQ(twinwriter.size(), 1u) << output_;
  EXPECT_EQ(twinwriter[0].args, (std::vector<std::string>{"Sucrose.hkl", "hklf5.hkl"}));
  EXPECT_EQ(twinwriter[0].folder, project_);
  EXPECT_TRUE(fs::exists(project_ / "hklf5.hkl")) << output_;

  // Statistics, RMerge and SpaceGroup, in the order chosen.
  const auto hkl = watch_->of("hkl");
  ASSERT_EQ(hkl.size(), 3u) << output_;
  EXPECT_EQ(hkl[0].args, (std::vector<std::string>{"Sucrose.hkl", "Sucrose.ins", "-s"}));
  EXPECT_EQ(hkl[1].args, (std::vector<std::string>{"Sucrose.hkl", "Sucrose.ins", "-l", "-r"}));
  EXPECT_EQ(hkl[2].args, (std::vector<std::string>{"Sucrose.hkl", "Sucrose.ins", "-s", "-l", "-r", "-g"}));
  for (const auto& p : hkl) EXPECT_EQ(p.folder, project_);
  EXPECT_TRUE(fs::exists(project_ / "hkl.lst"));
  EXPECT_TRUE(fs::exists(root_ / "confirm.png"));

  // SCANRED runs as a batch in the project, where the MERAK files of this project are missing.
  EXPECT_NE(output_.find("Cannot open the instruction file"), std::string::npos) << output_;
  for (const auto& p : watch_->of("scanred")) {
    EXPECT_TRUE(p.args.empty());
    EXPECT_EQ(p.folder, project_);
  }

  const auto renderpanel = watch_->of("renderpanel");
  ASSERT_EQ(renderpanel.size(), 1u) << output_;
  EXPECT_TRUE(renderpanel[0].args.empty());
  EXPECT_EQ(renderpanel[0].folder, project_);
  EXPECT_TRUE(fs::exists(root_ / "renderpanel.png"));

  const auto solvepanel = watch_->of("solvepanel");
  ASSERT_EQ(solvepanel.size(), 1u) << output_;
  EXPECT_EQ(solvepanel[0].args, std::vector<std::string>{"Sucrose"});
  EXPECT_EQ(solvepanel[0].folder, project_);
  EXPECT_TRUE(fs::exists(project_ / "shelxd.ins"));
}

// The CCD chain: ccdpanel starts with the project ID in the structure folder and brings up its server;
// its import job asks orvex32 (RUN_CIFIMPORT) to read the instrument's CIF, made here from the published
// sucrose structure. orvex32 imports it and hands the panel back, which then closes with its server.
TEST_F(Satellites, ProcessDataRunsTheImportThroughOrvex32AndGetsThePanelBack) {
  const auto source = import_files::read_source(orvex_test::structure_file("sucrose", "cif"),
                                                orvex_test::structure_file("sucrose", "hkl"), 300);
  std::ostringstream cif;
  import_files::write_kappaccd_cif(source, {}, cif);
  write(project_ / "import.cif", cif.str());
  script("ccdpanel",
         "wait \"CCD Data Processing\"\n"
         "toggle \"Run Import KappaCCD\"\n"
         "press \"&Run\"\n"
         "pause 1500\n"
         "wait \"CCD Data Processing\"\n"
         "grab " +
             (root_ / "ccdpanel_back.png").string() +
             "\n"
             "press \"&Close\"\n");
  script("", kMain +
                 "menu Data > Area Detectors > Process Data\n"
                 "wait \"Import KappaCCD\"\n"
                 "press \"&OK\"\n"
                 "wait-programs 20000\n"
                 "exit 0\n");
  const int status = run();
  EXPECT_EQ(status, 0) << output_;
  const auto ccdpanel = watch_->of("ccdpanel");
  ASSERT_EQ(ccdpanel.size(), 1u) << output_;
  EXPECT_EQ(ccdpanel[0].args, std::vector<std::string>{"Sucrose"});
  EXPECT_EQ(ccdpanel[0].folder, project_);
  // The import wrote the generator's 300 reflections and the end record.
  const std::string hkl = read_file(project_ / "import.hkl");
  EXPECT_EQ(std::count(hkl.begin(), hkl.end(), '\n'), 301);
  EXPECT_TRUE(fs::exists(root_ / "ccdpanel_back.png")) << output_;
}

}  // namespace
