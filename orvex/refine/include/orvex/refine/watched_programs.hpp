// Outside programs started without waiting whose end runs a pick-up step. The programs that announce
// their end with a message to the main window may not send it here (no window of theirs, a crash), so
// the front end watches the process itself: whichever comes first, the exit or the message, runs the
// pick-up, and the other finds nothing left to do.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// One watched start: its tag (the program's name, for the front end that asks about its own runs), a
// number unique while orvex32 runs, and whether its pick-up has been claimed.
struct WatchedRun {
  std::string tag;
  int id = 0;
  bool ended = false;  // the process has exited
};

// Starts the program with these arguments (never through a shell) in the structure folder, without
// waiting. When it ends, pick_up runs once, queued behind a running module (run_command), unless the
// front end has claimed the run first. Returns the run's id, or 0 when the program could not be started
// (after the "Unable to start" box): then nothing is watched.
int start_watched_program(std::string_view tag, std::string_view program, const std::vector<std::string>& arguments,
                          std::function<void()> pick_up);

// Collects the ends of the watched programs and runs the pick-up steps of those that ended. Returns how
// many are still running. The windows call it from a timer; tests and waiting callers call it directly.
std::size_t poll_watched_programs();

// The runs with that tag whose pick-up has not run yet, oldest first (processes already ended first).
std::vector<WatchedRun> pending_watched_runs(std::string_view tag);
// Takes a run's pick-up away from the watcher (a message announced its end): true when it was still
// pending, and then the exit runs nothing. The process is still collected.
bool claim_watched_run(int id);
// Asks the running programs of that tag to end (SIGTERM); their pick-up steps run when they have.
void terminate_watched_programs(std::string_view tag);

// Called after every start, so that the windows can begin polling; a program without windows has none.
using WatchStarted = std::function<void()>;
WatchStarted set_watch_started(WatchStarted hook);

}  // namespace orvex
