// Work of the solver split over threads: part 0 runs on the calling thread (the one that may
// poll for a stop request and talk to the host), the others on threads of their own; the first
// failure of any part is thrown once all have ended.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

#include "orvex/solve/state.hpp"

namespace orvex::solve {

// The threads the host allows: its setting, or one per core.
inline int solver_threads(const SolverState& st) {
  const unsigned n = st.host.threads != 0 ? st.host.threads : std::thread::hardware_concurrency();
  return std::max(1, static_cast<int>(n));
}

// Runs part(k) for k = 0 .. parts - 1.
template <class Part>
void run_parts(int parts, const Part& part) {
  if (parts <= 1) {
    part(0);
    return;
  }
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(parts));
  std::vector<std::thread> workers;
  workers.reserve(static_cast<std::size_t>(parts - 1));
  for (int k = 1; k < parts; ++k)
    workers.emplace_back([&, k] {
      try {
        part(k);
      } catch (...) {
        failures[static_cast<std::size_t>(k)] = std::current_exception();
      }
    });
  try {
    part(0);
  } catch (...) {
    failures[0] = std::current_exception();
  }
  for (std::thread& w : workers)
    w.join();
  for (const std::exception_ptr& f : failures)
    if (f)
      std::rethrow_exception(f);
}

}  // namespace orvex::solve
