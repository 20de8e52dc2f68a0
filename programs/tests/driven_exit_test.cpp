// Runs of orvex32 without a screen whose driver script ends them at once (exit, or a wait that fails): each
// removes its message channel, the socket of its main window in the folder of its scope and the folder with
// it, as an ordinary end does; none leaves $XDG_RUNTIME_DIR/orvex/orvex32-PID/ORVEXMAIN behind. Repeated,
// since a run that ended at another moment once left it about one time in two.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "orvex_test/shell_run.hpp"
#include "orvex_test/temp_folder.hpp"
#include "syskit/process.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path examples = fs::path(ORVEX_TEST_DIR) / ".." / "examples";

// Everything left in the runtime folder's message folder, one name a line.
std::string left_behind(const fs::path& runtime) {
  std::string names;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(runtime / "orvex", ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    names += fs::relative(it->path(), runtime).string() + "\n";
  return names;
}

TEST(DrivenExit, ARunEndedByItsScriptRemovesItsMessageChannel) {
  struct Case {
    const char* what;
    std::string script;  // after the main window
    int status;
  } cases[] = {
      {"exit", "exit\n", 0},
      {"exit with a status", "exit 4\n", 4},
      {"a wait that fails", "wait \"No Such Window\" 300\n", 3},
  };
  constexpr int runs = 6;
  orvex_test::TempFolder root("driven-exit");
  const fs::path project = root / "sucrose", home = root / "home", runtime = root / "run";
  fs::create_directories(project);
  fs::create_directories(home);
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  for (const char* file : {"sucrose.ins", "sucrose.hkl", "struct.cif"})
    fs::copy_file(examples / "sucrose" / file, project / file);
  const fs::path font = root.write("font.ttf", std::string("\0\1\0\0\0\x0b\0\x80", 8));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path script =
        root.write("script.txt", "wait \"Orvex v0.1    : Crystallographic Programs for Linux\"\n" + c.script);
    for (int n = 0; n < runs; ++n) {
      syskit::Command command("/usr/bin/env", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "ORVEX_HEADLESS_RUN",
                                               "QT_QPA_PLATFORM=offscreen", "ORVEX_HEADLESS_MESSAGES=stdout",
                                               "ORVEX_DRIVER_SCRIPT=" + script.string(), "ORVEXDIR=" + home.string(),
                                               "PGFONT=" + font.string(), "XDG_RUNTIME_DIR=" + runtime.string(),
                                               ORVEX32_PROGRAM, (project / "sucrose.ins").string()});
      command.working_folder = root.path();
      const orvex_test::ShellRun run = orvex_test::run_command(std::move(command), 100);
      ASSERT_FALSE(run.hung) << run.output;
      EXPECT_EQ(run.status, c.status) << run.output;
      EXPECT_EQ(left_behind(runtime), "") << "run " << n + 1 << "\n" << run.output;
    }
  }
}

}  // namespace
