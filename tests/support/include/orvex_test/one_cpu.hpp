// The calling thread bound to one CPU for the life of a test or of one step of it, as taskset or a batch
// system binds a process; threads it starts meanwhile inherit the binding.
#pragma once

#include <sched.h>
#include <sys/types.h>

#include <vector>

namespace orvex_test {

// Binds the thread to the first CPU of its affinity mask; puts the mask back when destroyed. bound() is
// false where the system refused.
class OnOneCpu {
 public:
  OnOneCpu();
  ~OnOneCpu();
  OnOneCpu(const OnOneCpu&) = delete;
  OnOneCpu& operator=(const OnOneCpu&) = delete;
  bool bound() const { return bound_; }

 private:
  cpu_set_t before_;
  bool bound_ = false;
};

// The first CPU of the calling thread's affinity mask, where OnOneCpu binds it; -1 when there is none.
int first_cpu();

// A CPU kept busy by other work, as on a loaded machine: `loops` processes that spin on it without pause. Each
// is ended by its process id when this is destroyed.
class BusyCpu {
 public:
  BusyCpu(int cpu, int loops);
  ~BusyCpu();
  BusyCpu(const BusyCpu&) = delete;
  BusyCpu& operator=(const BusyCpu&) = delete;
  int cpu() const { return cpu_; }

 private:
  int cpu_;
  std::vector<pid_t> loops_;
};

}  // namespace orvex_test
