// Programs run from a shell without a screen.
#include "orvex_test/shell_run.hpp"

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "orvex_test/temp_folder.hpp"
#include "syskit/process.hpp"

namespace orvex_test {

ShellRun run_from_shell(const std::filesystem::path& program, const std::vector<std::string>& args,
                        const std::filesystem::path& folder, int seconds) {
  syskit::Command command("/usr/bin/env");
  for (const char* name :
       {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "ORVEX_HEADLESS_MESSAGES", "ORVEX_DRIVER_SCRIPT"}) {
    command.args.emplace_back("-u");
    command.args.emplace_back(name);
  }
  // A driver script meant for this very program (ORVEX_DRIVER_SCRIPT_HKL) would answer its windows.
  std::string own = "ORVEX_DRIVER_SCRIPT_";
  for (char c : program.filename().string())
    own += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                                                       : '_';
  // Messages between programs in a folder of the run's own: a program started alone addresses the user's
  // orvex32, which must not be the test's or another run's (a box of this run's would open there).
  TempFolder runtime("runtime");
  std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
  command.args.insert(command.args.end(), {"-u", own, "XDG_RUNTIME_DIR=" + runtime.path().string(),
                                           "ORVEX_HEADLESS_RUN=" + std::to_string(::getpid()), program.string()});
  command.args.insert(command.args.end(), args.begin(), args.end());
  command.working_folder = folder;
  return run_command(std::move(command), seconds);
}

ShellRun run_command(syskit::Command command, int seconds) {
  // The output goes beside the folder, not into it: a test may check that a program wrote nothing there.
  TempFolder scratch("shellrun");
  command.input_file = "/dev/null";
  command.output_file = scratch / "output.txt";
  command.error_to_output = true;
  syskit::Process process = syskit::start_process(command);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  ShellRun run;
  std::optional<syskit::ExitStatus> status;
  while (!(status = process.poll()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!status) {
    run.hung = true;
    process.kill(SIGKILL);
    status = process.wait();
  }
  run.status = status->code;
  run.output = read_file(scratch / "output.txt");
  return run;
}

}  // namespace orvex_test
