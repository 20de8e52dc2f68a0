/*
 * Starts outside programs without waiting for them and keeps their runs in one list shared by the
 * functions here. Polling removes ended runs and carries out their follow-up steps, so it has to
 * be called repeatedly. A caller may claim a run first, and its stored step is then dropped. The
 * list has no lock, so the calls belong on one thread.
 */
#include "orvex/refine/watched_programs.hpp"

#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/project_state.hpp"
#include "syskit/file_info.hpp"
#include "syskit/process.hpp"
#include "xtalmath/text.hpp"

#include <algorithm>
#include <csignal>
#include <list>
#include <optional>
#include <utility>

namespace orvex {

namespace {

struct Entry {
  WatchedRun run;
  syskit::Process process;
  std::function<void()> pick_up;
  bool claimed = false;
};

std::list<Entry>& entries() {
  static std::list<Entry> list;
  return list;
}

WatchStarted& started_hook() {
  static WatchStarted hook;
  return hook;
}

// Marks the runs whose process has ended; collects nothing else.
void collect_ends() {
  for (Entry& e : entries()) {
    // An end once recorded is final, and the process is not asked again.
    if (e.run.ended) continue;
    try {
      if (e.process.poll()) e.run.ended = true;
    } catch (const std::exception&) {
      e.run.ended = true;  // the system lost the child: it runs no longer
    }
  }
}

}  // namespace

int start_watched_program(std::string_view tag, std::string_view program, const std::vector<std::string>& arguments,
                          std::function<void()> pick_up) {
  // Ids start at 1, which leaves 0 free to report a failed start. A failed start still uses up a
  // number.
  static int next_id = 0;
  syskit::Command command{std::string(xtalmath::trim(program)), arguments};
  const std::string folder(xtalmath::trim(PROJECT_STATE.structure_folder));
  if (!folder.empty() && syskit::is_folder(folder)) command.working_folder = folder;
  try {
    Entry entry{WatchedRun{std::string(tag), ++next_id, false}, syskit::start_process(command), std::move(pick_up)};
    entries().push_back(std::move(entry));
  } catch (const std::exception& e) {
    const auto* start_error = dynamic_cast<const syskit::ProcessStartError*>(&e);
    OVXINFOMESSAGE("Unable to start " + command.program + "%nl" +
                   (start_error ? start_error->code().message() : std::string(e.what())));
    return 0;
  }
  // The hook runs once the entry is in the list, so it can already find the new run there.
  if (started_hook()) started_hook()();
  return next_id;
}

std::size_t poll_watched_programs() {
  collect_ends();
  std::vector<std::function<void()>> due;
  auto& list = entries();
  for (auto it = list.begin(); it != list.end();) {
    if (!it->run.ended) {
      ++it;
      continue;
    }
    // A claimed run is removed without its step, which is left to the claimant.
    if (!it->claimed && it->pick_up) due.push_back(std::move(it->pick_up));
    it = list.erase(it);
  }
  // Run after the list is settled: a pick-up may start the next program of a chain.
  for (auto& step : due) run_command(std::move(step));
  // Counted after the steps, so a program already started by one of them is included.
  return static_cast<std::size_t>(std::count_if(list.begin(), list.end(), [](const Entry& e) { return !e.run.ended; }));
}

std::vector<WatchedRun> pending_watched_runs(std::string_view tag) {
  collect_ends();
  std::vector<WatchedRun> runs;
  for (const Entry& e : entries())
    if (!e.claimed && e.run.tag == tag) runs.push_back(e.run);
  // Ended runs come first, then lower ids: with 3 running and 4 and 5 ended, the order is 4, 5, 3.
  std::stable_sort(runs.begin(), runs.end(),
                   [](const WatchedRun& a, const WatchedRun& b) { return a.ended != b.ended ? a.ended : a.id < b.id; });
  return runs;
}

// Only the first claim succeeds. An id that polling has already removed gives false, just like an
// unknown one.
bool claim_watched_run(int id) {
  for (Entry& e : entries()) {
    if (e.run.id != id) continue;
    if (e.claimed) return false;
    e.claimed = true;
    return true;
  }
  return false;
}

void terminate_watched_programs(std::string_view tag) {
  // Ends are collected first, so that no signal goes to a process already known to be over. A
  // terminated run stays listed until a later poll, and its step still runs then unless claimed.
  collect_ends();
  for (Entry& e : entries())
    if (e.run.tag == tag && !e.run.ended) e.process.kill(SIGTERM);
}

// Returns the previous hook, so the caller can put it back later.
WatchStarted set_watch_started(WatchStarted hook) { return std::exchange(started_hook(), std::move(hook)); }

}  // namespace orvex
