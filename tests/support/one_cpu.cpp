// The calling thread bound to one CPU.
#include "orvex_test/one_cpu.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvex_test {

int first_cpu() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) != 0 || CPU_COUNT(&mask) == 0) return -1;
  int first = 0;
  while (!CPU_ISSET(first, &mask)) ++first;
  return first;
}

OnOneCpu::OnOneCpu() {
  CPU_ZERO(&before_);
  if (sched_getaffinity(0, sizeof before_, &before_) != 0 || CPU_COUNT(&before_) == 0) return;
  const int first = first_cpu();
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  bound_ = sched_setaffinity(0, sizeof one, &one) == 0;
}

OnOneCpu::~OnOneCpu() {
  if (bound_) sched_setaffinity(0, sizeof before_, &before_);
}

// The loops are no children of the test: a program that judges whether it has work of its own in hand looks
// at its children, and these are not its work. A helper starts them and ends at once, handing over their ids.
BusyCpu::BusyCpu(int cpu, int loops) : cpu_(cpu) {
  int ids[2];
  if (::pipe(ids) != 0) return;
  const pid_t helper = ::fork();
  if (helper == 0) {
    ::close(ids[0]);
    for (int i = 0; i < loops; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(ids[1]);
        cpu_set_t one;
        CPU_ZERO(&one);
        if (cpu >= 0) {
          CPU_SET(cpu, &one);
          sched_setaffinity(0, sizeof one, &one);
        }
        volatile unsigned long n = 0;
        for (;;) n = n + 1;
      }
      if (pid > 0 && ::write(ids[1], &pid, sizeof pid) != static_cast<ssize_t>(sizeof pid)) break;
    }
    ::_exit(0);
  }
  ::close(ids[1]);
  for (pid_t pid = 0; ::read(ids[0], &pid, sizeof pid) == static_cast<ssize_t>(sizeof pid);) loops_.push_back(pid);
  ::close(ids[0]);
  if (helper > 0) ::waitpid(helper, nullptr, 0);
}

BusyCpu::~BusyCpu() {
  for (const pid_t pid : loops_) ::kill(pid, SIGKILL);
}

}  // namespace orvex_test
