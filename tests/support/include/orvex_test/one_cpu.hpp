// The calling thread bound to one CPU for the life of a test or of one step of it, as taskset or a batch
// system binds a process; threads it starts meanwhile inherit the binding.
#pragma once

#include <sched.h>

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

}  // namespace orvex_test
