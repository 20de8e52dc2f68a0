// The calling thread bound to one CPU.
#include "orvex_test/one_cpu.hpp"

namespace orvex_test {

OnOneCpu::OnOneCpu() {
  CPU_ZERO(&before_);
  if (sched_getaffinity(0, sizeof before_, &before_) != 0 || CPU_COUNT(&before_) == 0) return;
  int first = 0;
  while (!CPU_ISSET(first, &before_)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  bound_ = sched_setaffinity(0, sizeof one, &one) == 0;
}

OnOneCpu::~OnOneCpu() {
  if (bound_) sched_setaffinity(0, sizeof before_, &before_);
}

}  // namespace orvex_test
