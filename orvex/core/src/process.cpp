#include "orvex/core/process.hpp"

#include "orvex/core/hooks.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/project_lock.hpp"
#include "orvex/core/project_state.hpp"
#include "xtalmath/text.hpp"
#include "orvex/core/window_services.hpp"

#include "syskit/clock.hpp"
#include "syskit/command_line.hpp"
#include "syskit/file_info.hpp"
#include "syskit/process.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace orvex {

namespace {

// Lets the windows paint and the timers run while orvex32 waits, when there are windows at all: for a program
// it started (which does the work meanwhile), or for a pause of its own.
void keep_windows_alive(std::chrono::milliseconds slice, bool for_programs = true) {
  if (for_programs)
    window_services().wait_on_programs(slice);
  else
    window_services().process_events(slice);
  std::this_thread::sleep_for(slice);
}

void report_start_failure(std::string_view program, std::string_view reason) {
  OVXINFOMESSAGE("Unable to start " + std::string(program) + "%nl" + std::string(reason));
}

// The detached programs that end with this one, kept (not collected by anyone else) so that a signal
// can only reach them.
std::vector<syskit::Process>& helpers() {
  static auto* running = new std::vector<syskit::Process>;
  return *running;
}

void keep_helper(syskit::Process process) {
  auto& running = helpers();
  std::erase_if(running, [](syskit::Process& p) {
    try {
      return p.poll().has_value();
    } catch (const std::exception&) {
      return true;
    }
  });
  static const bool hooked = std::atexit([] { end_helper_programs(); }) == 0;
  (void)hooked;
  running.push_back(std::move(process));
}

int start(syskit::Command command, int mode) {
  // Programs run in the structure folder; before a project is open, in the current folder.
  const std::string folder(xtalmath::trim_right(PROJECT_STATE.structure_folder));
  if (!folder.empty() && syskit::is_folder(folder)) command.working_folder = folder;
  const std::string shown = command.program;
  // A program waited for serves the job that waits; one started where nobody can see it (no display)
  // shows nobody anything. Both end with orvex32, however it ends. Editors and viewers started on a
  // screen are the user's and stay.
  const bool helper = mode != start_detached || !window_services().display_visible();
  command.end_with_caller = helper;
  // The suite's programs that a job starts work under the job's hold of the folder.
  command.shared_descriptor = program_descriptor_for(command.program, folder);
  try {
    syskit::Process process = syskit::start_process(command);
    if (mode == start_detached) {
      if (helper) keep_helper(std::move(process));
      return 0;
    }
    std::optional<syskit::ExitStatus> status;
    if (window_services().windows_running()) {
      while (!(status = process.poll())) keep_windows_alive(std::chrono::milliseconds(20));
    } else {
      status = process.wait();
    }
    if (mode >= start_wait_end_job) end_current_job(0);
    return status->code;
  } catch (const syskit::ProcessStartError& e) {
    report_start_failure(shown, e.code().message());
  } catch (const std::exception& e) {
    report_start_failure(shown, e.what());
  }
  // The caller left its job to this start; it must not stay open when nothing could run.
  if (mode >= start_wait_end_job) end_current_job(0);
  return -1;
}

}  // namespace

std::vector<int> helper_program_ids() {
  std::vector<int> ids;
  for (syskit::Process& p : helpers()) {
    try {
      if (!p.poll().has_value()) ids.push_back(p.pid());
    } catch (const std::exception&) {}
  }
  return ids;
}

int helper_programs_running() { return static_cast<int>(helper_program_ids().size()); }

void end_helper_programs() {
  auto& running = helpers();
  for (syskit::Process& p : running) {
    try {
      p.kill(SIGTERM);
    } catch (const std::exception&) {}
  }
  // A second to end as they choose, then no choice: an editor with no screen may ignore SIGTERM.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (helper_programs_running() > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (syskit::Process& p : running) {
    try {
      p.kill(SIGKILL);
      p.wait();
    } catch (const std::exception&) {}
  }
  running.clear();
}

int program_locking_mode() { return OPTION_FLAGS.on(option::ProgramLocking) ? start_and_wait : start_detached; }

int OVXSYSCALL(std::string_view command_line, int mode) {
  syskit::Command command;
  try {
    command = syskit::parse_command_line(command_line);
  } catch (const std::invalid_argument&) {
    report_start_failure(xtalmath::trim(command_line), "The command line is incomplete.");
    return -1;
  }
  return start(std::move(command), mode);
}

int OVXSYSCALL1(std::string_view program, std::string_view arguments, int mode) {
  std::vector<std::string> args;
  try {
    args = syskit::split_command_line(arguments);
  } catch (const std::invalid_argument&) {
    report_start_failure(xtalmath::trim(program), "The argument text is incomplete.");
    return -1;
  }
  return OVXSYSCALL1(program, args, mode);
}

int OVXSYSCALL1(std::string_view program, const std::vector<std::string>& arguments, int mode) {
  const std::string name(xtalmath::trim(program));
  if (name.empty()) {
    report_start_failure("", "No program is named.");
    return -1;
  }
  return start(syskit::Command(name, arguments), mode);
}

namespace {

// What a user can do when nothing opened the page or document: open it by hand.
void say_not_opened(const std::string& target, bool document, std::string_view why) {
  OVXINFOMESSAGE(std::string(why) + "%nl" +
                 (document ? "Open the document with a program of your own:" : "Open the page in a web browser:") +
                 "%nl%nl" + literal_text(target));
}

std::optional<std::string> find_opener() {
  if (const auto found = syskit::search_path("xdg-open")) return found->string();
  return std::nullopt;
}

// Why xdg-open gave up, by its exit status.
std::string xdg_open_failure(int code) {
  switch (code) {
  case 2: return "The desktop cannot find it.";
  case 3: return "No program to show it is installed.";
  case 4: return "The program that should show it failed.";
  default: return "The desktop's opener (xdg-open) could not open it.";
  }
}

// An opener still running after the first look either shows the address already (a browser or viewer it
// runs until the user closes it) or is still trying the programs it knows, which takes seconds on a busy
// machine before it gives up. It is looked at again while the windows keep working, for half a minute:
// a failure then is said as one at once would be.
constexpr auto opener_look = std::chrono::milliseconds(250);
constexpr int opener_looks = 120;

// What is said when an opener gives up, from its exit status.
using OpenerFailed = std::function<void(int exit_code)>;

void watch_opener(std::shared_ptr<syskit::Process> opener, OpenerFailed failed, int looks_left) {
  window_services().run_later(opener_look, [opener, failed = std::move(failed), looks_left] {
    std::optional<syskit::ExitStatus> status;
    try {
      status = opener->poll();
    } catch (const std::exception&) {
      return;
    }
    if (!status) {
      if (looks_left > 1) watch_opener(opener, failed, looks_left - 1);
      return;
    }
    if (!status->success()) failed(status->code);
  });
}

// Starts an opener of the desktop (xdg-open, xdg-email) and waits a moment: it hands the address on and
// ends at once when the program for it runs already, and one that fails says so as quickly, mostly. One
// still running after that is watched on. -1 after a failure said through `failed` (or `start_failed`).
int hand_to_opener(syskit::Command command, const OpenerFailed& failed,
                   const std::function<void(std::string_view)>& start_failed) {
  try {
    syskit::Process process = syskit::start_process(command);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    std::optional<syskit::ExitStatus> status;
    while (!(status = process.poll()) && std::chrono::steady_clock::now() < until)
      keep_windows_alive(std::chrono::milliseconds(20));
    if (status && !status->success()) {
      failed(status->code);
      return -1;
    }
    if (!status) watch_opener(std::make_shared<syskit::Process>(std::move(process)), failed, opener_looks);
  } catch (const std::exception& e) {
    start_failed(e.what());
    return -1;
  }
  return 0;
}

// The box of a mail that no program opened: the reason, how to go on by hand and where the mail program
// is chosen.
void say_mail_not_opened(std::string_view program, std::string_view why) {
  OVXINFOMESSAGE(std::string(why) + "%nlWrite the mail in an e-mail program of your own.%nl%nl" +
                 "The desktop's program for mailto: addresses is chosen with%nl"
                 "   xdg-mime default <program>.desktop x-scheme-handler/mailto%nl"
                 "or enter your e-mail program in the settings (File > SYSTEM > Applications; now: " +
                 literal_text(program) + ").");
}

// Why xdg-email gave up, by its exit status (the exit codes of the xdg utilities).
std::string xdg_email_failure(std::string_view program, int code) {
  const std::string name(std::filesystem::path(std::string(program)).filename().string());
  switch (code) {
  case 3: return "No e-mail program is set up on this desktop: " + name + " found none for mailto: addresses.";
  case 4: return "The e-mail program that " + name + " started failed.";
  default: return name + " could not open an e-mail window (exit status " + std::to_string(code) + ").";
  }
}

}  // namespace

int open_with_desktop(std::string_view address) {
  const std::string target(xtalmath::trim(address));
  if (target.empty()) return -1;
  // The opener runs where the suite's programs run: a document named without a folder is the project's.
  const std::string folder(xtalmath::trim_right(PROJECT_STATE.structure_folder));
  const bool web = (target.find("://") != std::string::npos && target.rfind("file://", 0) != 0) ||
                   target.rfind("www.", 0) == 0 || target.rfind("mailto:", 0) == 0;
  const bool document = !web;
  if (document) {
    const std::filesystem::path path(target.rfind("file://", 0) == 0 ? target.substr(7) : target);
    const std::filesystem::path where = path.is_absolute() || folder.empty() ? path : folder / path;
    if (!syskit::is_file(where.string())) {
      OVXINFOMESSAGE("The document is not installed:%nl%nl" + literal_text(where.string()));
      return -1;
    }
  }
  if (!window_services().display_visible()) {
    say_not_opened(
        target, document,
        document ? "No screen is there to show the document on." : "No screen is there to show a web browser on.");
    return -1;
  }
  const std::optional<std::string> opener = find_opener();
  if (!opener) {
    say_not_opened(target, document, "The desktop's opener (xdg-open) is not installed.");
    return -1;
  }
  syskit::Command command(*opener, {target});
  if (!folder.empty() && syskit::is_folder(folder)) command.working_folder = folder;
  return hand_to_opener(
      std::move(command), [target, document](int code) { say_not_opened(target, document, xdg_open_failure(code)); },
      [&target, document](std::string_view why) { say_not_opened(target, document, why); });
}

bool is_mail_opener(std::string_view program) {
  const std::string name = std::filesystem::path(std::string(xtalmath::trim(program))).filename().string();
  return name == "xdg-email";
}

int open_mail_program(const std::vector<std::string>& command) {
  if (command.empty()) return -1;
  // The program as the settings name it, without the folder it was found in.
  std::string shown = std::filesystem::path(command.front()).filename().string();
  for (std::size_t i = 1; i < command.size(); ++i) shown += " " + command[i];
  if (!window_services().display_visible()) {
    say_mail_not_opened(shown, "No screen is there to show an e-mail program on.");
    return -1;
  }
  syskit::Command start(command.front(), std::vector<std::string>(command.begin() + 1, command.end()));
  const std::string folder(xtalmath::trim_right(PROJECT_STATE.structure_folder));
  if (!folder.empty() && syskit::is_folder(folder)) start.working_folder = folder;
  const std::string program = command.front();
  return hand_to_opener(
      std::move(start), [program, shown](int code) { say_mail_not_opened(shown, xdg_email_failure(program, code)); },
      [&shown](std::string_view why) {
        say_mail_not_opened(shown, "Unable to start " + shown + ": " + std::string(why));
      });
}

void OVXSLEEP(double seconds) {
  if (!(seconds > 0.0 && seconds <= 10.0)) return;
  const auto total = std::chrono::milliseconds(std::llround(seconds * 1000.0));
  if (total.count() == 0) return;
  const auto until = std::chrono::steady_clock::now() + total;
  if (!window_services().windows_running()) {
    std::this_thread::sleep_for(total);
    return;
  }
  for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
    keep_windows_alive(std::min(left, std::chrono::milliseconds(20)), false);
  }
}

int OVXFINDWINDOW(std::string_view window_class) { return window_services().find_window(window_class); }

bool OVXUSERSOUND() { return OPTION_FLAGS.on(option::BeepOnWarnings); }

void OVXTIMELAST(int& seconds) {
  // 1 January 1980, 00:00 UTC, in seconds since 1970.
  constexpr double epoch_1980 = 315532800.0;
  const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  seconds = static_cast<int>(std::llround(now - epoch_1980 - 712960000.0));
}

int GetVersionInfo(int& major, int& minor, int& build, int& platform) {
  major = minor = build = platform = 0;
  utsname names{};
  if (::uname(&names) != 0) return 0;
  int a = 0, b = 0, c = 0;
  const int read = std::sscanf(names.release, "%d.%d.%d", &a, &b, &c);
  if (read < 1) return 0;
  major = a;
  minor = read >= 2 ? b : 0;
  build = read >= 3 ? c : 0;
  platform = 2;
  return 1;
}

void OVXGETDATE(std::string& date, std::string& time) {
  // __DATE__ is "Mmm dd yyyy", __TIME__ "hh:mm:ss".
  static constexpr std::string_view months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const std::string_view stamp = __DATE__;
  const auto month = months.find(stamp.substr(0, 3)) / 3 + 1;
  std::string day(stamp.substr(4, 2));
  if (day[0] == ' ') day[0] = '0';
  char text[11];
  std::snprintf(text, sizeof text, "%s/%02u/%s", day.c_str(), static_cast<unsigned>(month),
                std::string(stamp.substr(7, 4)).c_str());
  date = text;
  time = __TIME__;
}

}  // namespace orvex
