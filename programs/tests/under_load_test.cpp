// The suite's programs on a loaded machine: each bound to one CPU (taskset) that twenty other processes keep
// busy, so that it gets a twentieth of a processor or less. A program at work behind its windows (hkl reading
// the reflections behind its progress window, gaussian integrating, AUTO-START's whole road) is never taken for
// one that waits on a window: driven by a script or started by hand without a screen, each ends with status 0
// and its answer. A dialog that asks, the program idle, still ends a run that nobody answers within seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "orvex_test/one_cpu.hpp"
#include "orvex_test/shell_run.hpp"
#include "orvex_test/temp_folder.hpp"
#include "syskit/process.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path examples = fs::path(ORVEX_TEST_DIR) / ".." / "examples";

const std::string faces =
    "CELL 10 10 10 90 90 90\nFACE 1 0 0 0.1\nFACE -1 0 0 0.1\nFACE 0 1 0 0.1\nFACE 0 -1 0 0.1\n"
    "FACE 0 0 1 0.1\nFACE 0 0 -1 0.1\nABSC 2.0\n";
const std::string unimerge =
    "    2    0    0   1000.00     10.00    1  0.34202  0.93969  0.00000  0.34202 -0.93969  0.00000\n"
    "    0    2    0    800.00      9.00    1  0.93969  0.34202  0.00000 -0.93969  0.34202  0.00000\n";

struct Start {
  const char* what;
  const char* program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> files;  // written into the folder
  bool sucrose;                                            // the folder holds a copy of the example project
  std::string script;                                      // the driver script; none: started by hand without a screen
  int status;                                              // how it ends
  std::string answer;                                      // what it says
  std::string result = {};                                 // a file it writes
  double most_seconds = 600;
};

std::vector<Start> starts() {
  return {
      {"hkl by hand",
       HKL_PROGRAM,
       {"sucrose.hkl", "sucrose.ins", "-s", "-l", "-r", "-g"},
       {},
       true,
       "",
       0,
       "-->>> Selected space group = P 21",
       "hkl.lst"},
      {"hkl driven",
       HKL_PROGRAM,
       {"sucrose.hkl", "sucrose.ins", "-s", "-l", "-r", "-g"},
       {},
       true,
       "wait \"AssignSpaceGroup Control Panel\" 600000\npress OK\n",
       0,
       "-->>> Selected space group = P 21",
       "hkl.lst"},
      {"gaussian by hand",
       GAUSSIAN_PROGRAM,
       {"", "", "UNIMERGE"},
       {{"faces.def", faces}, {"import_hkl.unimerge", unimerge}},
       false,
       "",
       0,
       "Finished GAUSSIAN absorption correction",
       "gaussian_hkl.unimerge"},
      {"gaussian driven",
       GAUSSIAN_PROGRAM,
       {"", "", "UNIMERGE"},
       {{"faces.def", faces}, {"import_hkl.unimerge", unimerge}},
       false,
       "wait GAUSSIAN 600000\npress OK\n",
       0,
       "",
       "gaussian_hkl.unimerge"},
      {"filtersl driven",
       FILTERSL_PROGRAM,
       {"sucrose.hkl"},
       {{"filter.ins", "7.7160 8.6638 10.8118 90 102.982 90\n"}},
       true,
       "wait \"Filter by Sin(theta)/lambda\" 600000\ntype real 2 0.4\npress &OK\n",
       0,
       "",
       "filtered.hkl"},
      {"filterbn driven",
       FILTERBN_PROGRAM,
       {"sucrose.hkl"},
       {},
       true,
       "wait \"Filter by Batch Number\" 600000\ntype int 2 4\npress &OK\n",
       0,
       "",
       "filtered.hkl"},
      {"AUTO-START driven",
       ORVEX32_PROGRAM,
       {"sucrose.ins"},
       {},
       true,
       "@autostart",
       0,
       "--->>> AUTO-START result:",
       "sucrose.res"},
      // Nobody can answer these dialogs: they end the run within seconds of their showing, also here.
      {"filtersl by hand",
       FILTERSL_PROGRAM,
       {"sucrose.hkl"},
       {{"filter.ins", "7.7160 8.6638 10.8118 90 102.982 90\n"}},
       true,
       "",
       1,
       "filtersl: there is no screen to show its windows on (neither DISPLAY nor WAYLAND_DISPLAY is set), and no "
       "driver script acts on them.\nIt would wait for ever on its window \"Filter by Sin(theta)/lambda\"",
       "",
       60},
      {"filterbn by hand",
       FILTERBN_PROGRAM,
       {"sucrose.hkl"},
       {},
       true,
       "",
       1,
       "filterbn: there is no screen to show its windows on (neither DISPLAY nor WAYLAND_DISPLAY is set), and no "
       "driver script acts on them.\nIt would wait for ever on its window \"Filter by Batch Number\"",
       "",
       60},
  };
}

class UnderLoad : public ::testing::Test {
 protected:
  void SetUp() override { fs::permissions(runtime_.path(), fs::perms::owner_all); }

  orvex_test::ShellRun started(const Start& s, const fs::path& folder, int cpu) {
    std::string script = s.script;
    if (script == "@autostart") script = orvex_test::read_file(examples / "autostart.driver");
    std::vector<std::string> env = {"-u",
                                    "DISPLAY",
                                    "-u",
                                    "WAYLAND_DISPLAY",
                                    "-u",
                                    "QT_QPA_PLATFORM",
                                    "-u",
                                    "ORVEX_HEADLESS_RUN",
                                    "-u",
                                    "ORVEX_DRIVER_SCRIPT",
                                    "-u",
                                    "ORVEX_HEADLESS_MESSAGES",
                                    "ORVEXDIR=" + home_.path().string(),
                                    "PGFONT=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                    "XDG_RUNTIME_DIR=" + runtime_.path().string()};
    if (!script.empty()) {
      env.push_back("ORVEX_DRIVER_SCRIPT=" + home_.write("script.txt", script).string());
      env.push_back("ORVEX_HEADLESS_MESSAGES=stdout");
    }
    syskit::Command command("/usr/bin/env", env);
    command.args.insert(command.args.end(), {"/usr/bin/taskset", "-c", std::to_string(cpu), s.program});
    command.args.insert(command.args.end(), s.args.begin(), s.args.end());
    command.working_folder = folder;
    return orvex_test::run_command(std::move(command), 1200);
  }

  orvex_test::TempFolder home_{"under-load-home"};
  orvex_test::TempFolder runtime_{"under-load-xdg"};
};

TEST_F(UnderLoad, EachProgramEndsWithItsAnswer) {
  const int cpu = orvex_test::first_cpu();
  ASSERT_GE(cpu, 0);
  const orvex_test::BusyCpu busy(cpu, 20);
  for (const Start& s : starts()) {
    SCOPED_TRACE(s.what);
    orvex_test::TempFolder folder("under-load");
    if (s.sucrose)
      for (const char* file : {"sucrose.ins", "sucrose.hkl", "struct.cif"})
        fs::copy_file(examples / "sucrose" / file, folder / file);
    for (const auto& [name, text] : s.files) folder.write(name, text);
    const auto begun = std::chrono::steady_clock::now();
    const orvex_test::ShellRun run = started(s, folder.path(), cpu);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    EXPECT_FALSE(run.hung) << run.output;
    EXPECT_EQ(run.status, s.status) << run.output;
    EXPECT_NE(run.output.find(s.answer), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("waits on window"), std::string::npos) << run.output;
    if (!s.result.empty()) {
      EXPECT_TRUE(fs::exists(folder / s.result)) << run.output;
    }
    EXPECT_LT(seconds, s.most_seconds) << run.output;
  }
}

}  // namespace
