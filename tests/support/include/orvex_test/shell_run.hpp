// A program of the suite run as a user runs it from a shell on a machine without a screen: no display,
// no driver script, nobody at the keyboard. What it says, how it ends and whether it ends at all.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace syskit {
struct Command;  // syskit/process.hpp
}

namespace orvex_test {

struct ShellRun {
  int status = 0;      // the exit status; 128 + the signal's number when a signal ended it
  bool hung = false;   // still running at the time limit, and killed then
  std::string output;  // standard output and standard error together
};

// Runs `program` with `args` in `folder`, its input the end of a file, without DISPLAY, WAYLAND_DISPLAY,
// QT_QPA_PLATFORM, ORVEX_HEADLESS_MESSAGES and driver scripts, as a run of orvex32 without a screen starts
// it (ORVEX_HEADLESS_RUN names the test's process): a windowed program then works headless as that run's
// own, where started alone it would say that there is no screen and end. Killed after `seconds`.
ShellRun run_from_shell(const std::filesystem::path& program, const std::vector<std::string>& args,
                        const std::filesystem::path& folder, int seconds = 20);

// A command as it is given (its environment set through /usr/bin/env, say), its input the end of a file;
// killed after `seconds`.
ShellRun run_command(syskit::Command command, int seconds);

}  // namespace orvex_test
