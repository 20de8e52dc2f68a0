// Runs of orvex32 without a screen whose driver script ends them at once (exit, or a wait that fails): each
// removes its message channel, the socket of its main window in the folder of its scope and the folder with
// it, as an ordinary end does; none leaves $XDG_RUNTIME_DIR/orvex/orvex32-PID/ORVEXMAIN behind. Repeated,
// since a run that ended at another moment once left it about one time in two.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "headless_sucrose.hpp"
#include "orvex_test/shell_run.hpp"
#include "syskit/process.hpp"

namespace {

namespace fs = std::filesystem;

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
  orvex_test::HeadlessSucrose run_folder("driven-exit");
  const fs::path& runtime = run_folder.runtime;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int n = 0; n < runs; ++n) {
      syskit::Command command = run_folder.command(c.script);
      const orvex_test::ShellRun run = orvex_test::run_command(std::move(command), 100);
      ASSERT_FALSE(run.hung) << run.output;
      EXPECT_EQ(run.status, c.status) << run.output;
      EXPECT_EQ(left_behind(runtime), "") << "run " << n + 1 << "\n" << run.output;
    }
  }
}

}  // namespace
