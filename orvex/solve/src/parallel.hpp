// Work of the solver split over threads. A phase keeps one pool for its whole run, so that the
// many short splits of a run (a phasing cycle, a batch of tangent sums) do not each start threads.
// Part 0 of a split runs on the calling thread (the one that may poll for a stop request and talk
// to the host), the others on the pool's workers; the first failure of any part is thrown once
// all have ended.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "orvex/solve/state.hpp"

namespace orvex::solve {

// The threads the host allows: its setting, or one per core.
inline int solver_threads(const SolverState& st) {
  const unsigned n = st.host.threads != 0 ? st.host.threads : std::thread::hardware_concurrency();
  return std::max(1, static_cast<int>(n));
}

class WorkerPool {
public:
  WorkerPool() = default;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    wake_.notify_all();
    for (std::thread& w : workers_)
      w.join();
  }

  // Runs part(k) for k = 0 .. parts - 1 and returns when all have ended.
  void run(int parts, const std::function<void(int)>& part) {
    if (parts <= 1) {
      part(0);
      return;
    }
    while (static_cast<int>(workers_.size()) < parts - 1) {
      const int k = static_cast<int>(workers_.size()) + 1;
      workers_.emplace_back([this, k] { serve(k); });
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      part_ = &part;
      parts_ = parts;
      pending_ = parts - 1;
      failures_.assign(static_cast<std::size_t>(parts), nullptr);
      ++round_;
    }
    wake_.notify_all();
    try {
      part(0);
    } catch (...) {
      failures_[0] = std::current_exception();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return pending_ == 0; });
    part_ = nullptr;
    for (const std::exception_ptr& f : failures_)
      if (f)
        std::rethrow_exception(f);
  }

private:
  void serve(int k) {
    unsigned long seen = 0;
    for (;;) {
      const std::function<void(int)>* part = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return closing_ || round_ != seen; });
        if (closing_)
          return;
        seen = round_;
        if (k >= parts_)
          continue;
        part = part_;
      }
      std::exception_ptr failure;
      try {
        (*part)(k);
      } catch (...) {
        failure = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        failures_[static_cast<std::size_t>(k)] = failure;
        --pending_;
      }
      done_.notify_one();
    }
  }

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const std::function<void(int)>* part_ = nullptr;
  int parts_ = 0;
  int pending_ = 0;
  unsigned long round_ = 0;
  bool closing_ = false;
  std::vector<std::exception_ptr> failures_;
};

}  // namespace orvex::solve
