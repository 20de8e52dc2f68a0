// The solver's default thread count, from the CPUs this process may use and how busy the machine is.
#include <algorithm>
#include <chrono>
#include <cstdint>

#include "parallel.hpp"
#include "syskit/processors.hpp"

namespace orvex::solve {

namespace {

std::int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The passes of a run ask for their threads many times a second: the control groups' quota is read again
// after a second (a quota changed while a run goes on), the affinity mask and the machine's running tasks
// after a hundredth of one (a call and a small file against passes of some milliseconds).
constexpr std::int64_t QUOTA_AGE_US = 1000000, LOAD_AGE_US = 10000;

struct MachineView {
  std::atomic<std::int64_t> quota_read{-QUOTA_AGE_US}, load_read{-LOAD_AGE_US};
  std::atomic<int> quota{0}, affinity{1}, others{0};  // quota 0: none
  const int online = syskit::online_cpus();
};

}  // namespace

int default_solver_threads() {
  static MachineView view;
  const std::int64_t now = now_us();
  // Threads that read at once read alike: whichever stores last is as good as the other.
  if (now - view.quota_read.load(std::memory_order_relaxed) >= QUOTA_AGE_US) {
    view.quota.store(syskit::cgroup_cpu_limit().value_or(0), std::memory_order_relaxed);
    view.quota_read.store(now, std::memory_order_relaxed);
  }
  if (now - view.load_read.load(std::memory_order_relaxed) >= LOAD_AGE_US) {
    view.affinity.store(syskit::affinity_cpus(), std::memory_order_relaxed);
    // The running tasks hold this thread and the pool's workers that are awake: the rest are other work.
    const auto running = syskit::runnable_tasks();
    const int ours = 1 + awake_workers.load(std::memory_order_relaxed);
    view.others.store(running ? std::max(0, *running - ours) : 0, std::memory_order_relaxed);
    view.load_read.store(now, std::memory_order_relaxed);
  }
  int usable = view.affinity.load(std::memory_order_relaxed);
  if (const int quota = view.quota.load(std::memory_order_relaxed); quota > 0) usable = std::min(usable, quota);
  const int idle = view.online - view.others.load(std::memory_order_relaxed);
  return std::clamp(idle, 1, std::max(1, usable));
}

}  // namespace orvex::solve
