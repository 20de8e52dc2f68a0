// Work of the solver split over threads. A phase keeps one pool for its whole run, so that the
// many short splits of a run (a phasing cycle, a batch of tangent sums) do not each start threads.
// The first failure of any part is thrown once all have ended.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "orvex/solve/state.hpp"

namespace orvex::solve {

// The pool's workers that are awake (working or looking for work) in the whole process: the machine's
// count of running tasks holds them too, and they are not another program's.
inline std::atomic<int> awake_workers{0};

// The threads of a run the host leaves to the solver: the CPUs this process may use (its affinity mask
// and its control groups' quota), no more than the machine has idle at the moment with the calling
// thread's own, so that a busy machine's run does not wait for threads the system holds back.
int default_solver_threads();

// The threads the host allows: its setting, or the default; for one of several runs side by side, its
// share at the moment, which grows as the others end.
inline int solver_threads(const SolverState& st) {
  if (st.host.thread_share) return std::max(1, static_cast<int>(st.host.thread_share->load()));
  if (st.host.threads != 0) return static_cast<int>(std::min<unsigned>(st.host.threads, 1U << 16));
  return default_solver_threads();
}

// Parts are handed out one at a time to whichever thread is free, the calling thread included, so
// that a worker the system has not scheduled yet holds nothing up: the calling thread then does
// the parts itself. What a part computes must not depend on the thread that runs it.
//
// A run makes many short rounds one after the other (a batch of tangent sums, a pass over the
// reflections): a worker that has ended its parts looks for the next round for a fifth of a
// millisecond before it sleeps, since waking a sleeping thread costs more than such a round. A round
// wakes only the workers it takes; one that a round leaves out (a short loop on fewer threads) sleeps at
// once, and is woken by the next round that takes it.
class WorkerPool {
 public:
  WorkerPool() = default;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool() {
    closing_.store(true);
    for (std::size_t w = 0; w < workers_.size(); ++w) wake(static_cast<int>(w) + 1);
    for (std::thread& w : workers_) w.join();
  }

  // Runs part(k) for k = 0 .. parts - 1 on at most `threads` threads and returns when all have
  // ended. While the calling thread waits for the others, it calls `waiting` (if given) every
  // few milliseconds, so that long parts do not keep the window system from its turn.
  void run(int parts, int threads, const std::function<void(int)>& part, const std::function<void()>& waiting = {}) {
    run_on_workers(
        parts, threads, [&part](int k, int) { part(k); }, waiting);
  }

  // As run, while the calling thread first does `beside` (work of its own that the parts do not touch) and
  // then joins the parts that are left. On one thread, `beside` comes before the parts.
  void run_beside(int parts, int threads, const std::function<void(int)>& part, const std::function<void()>& beside,
                  const std::function<void()>& waiting = {}) {
    run_on_workers(
        parts, threads, [&part](int k, int) { part(k); }, waiting, beside);
  }

  // Runs body(from, to) over consecutive ranges that together make [0, count), at least `grain` long and
  // a few per thread, so that a thread the system holds back delays little. What body computes for an
  // index must not depend on the range that holds it.
  void run_ranges(int count, int threads, int grain, const std::function<void(int, int)>& body,
                  const std::function<void()>& waiting = {}) {
    run_numbered_ranges(
        count, threads, grain, [&body](int, int from, int to) { body(from, to); }, waiting);
  }

  // As run_ranges, body(k, from, to) with the number k of the range, counted in the order of the indices,
  // so that each range can keep what it finds in a place of its own; returns how many ranges there are (at
  // most four a thread).
  int run_numbered_ranges(int count, int threads, int grain, const std::function<void(int, int, int)>& body,
                          const std::function<void()>& waiting = {}) {
    if (count <= 0) return 0;
    threads = range_threads(count, threads, grain);
    const int ranges = std::clamp(count / std::max(grain, 1), 1, 4 * threads);
    const int size = (count + ranges - 1) / ranges;
    const int parts = (count + size - 1) / size;
    run(
        parts, threads, [&](int k) { body(k, k * size, std::min(count, (k + 1) * size)); }, waiting);
    return parts;
  }

  // The threads run_ranges uses. Each round costs every thread it wakes some microseconds: a small
  // structure's short loops run faster on fewer threads, so a thread joins only for at least eight grains of work.
  static int range_threads(int count, int threads, int grain) {
    return std::clamp(count / (8 * std::max(grain, 1)), 1, std::max(threads, 1));
  }

  // As run, with the index of the thread that runs a part, 0 .. threads - 1 (0 the calling thread), so
  // that each thread can keep buffers of its own for all the parts it runs.
  void run_on_workers(int parts, int threads, const std::function<void(int, int)>& part,
                      const std::function<void()>& waiting = {}, const std::function<void()>& beside = {}) {
    // The calling thread is busy with `beside` at first: a single part goes to a worker too.
    threads = std::min(threads, beside ? parts + 1 : parts);
    if (threads <= 1) {
      if (beside) beside();
      for (int k = 0; k < parts; ++k) part(k, 0);
      return;
    }
    while (static_cast<int>(workers_.size()) < threads - 1) {
      const int worker = static_cast<int>(workers_.size()) + 1;
      // The worker is handed its seat: the list of seats may move as the next worker's is added, while
      // this one starts.
      Seat& seat = *seats_.emplace_back(std::make_unique<Seat>());
      workers_.emplace_back([this, worker, &seat] { serve(worker, seat); });
    }
    // The round's words are written before its number, which the workers read first.
    part_ = &part;
    parts_.store(parts, std::memory_order_relaxed);
    round_threads_.store(threads, std::memory_order_relaxed);
    finished_.store(0, std::memory_order_relaxed);
    failures_.assign(static_cast<std::size_t>(parts), nullptr);
    const std::uint32_t round = ++round_;
    ticket_.store(std::uint64_t{round} << 32 | static_cast<std::uint32_t>(parts));
    for (int w = 1; w < threads; ++w) wake(w);
    // The parts still running use `part`: a failure of `beside` or `waiting` waits for them, too.
    std::exception_ptr beside_failed, waiting_failed;
    if (beside) {
      try {
        beside();
      } catch (...) {
        beside_failed = std::current_exception();
      }
    }
    work(round, 0);
    const auto all_ended = [this, parts] { return finished_.load(std::memory_order_acquire) == parts; };
    if (!spin_until(all_ended)) {
      std::unique_lock<std::mutex> lock(mutex_);
      if (waiting) {
        while (!done_.wait_for(lock, std::chrono::milliseconds(20), all_ended)) {
          lock.unlock();
          try {
            if (!waiting_failed) waiting();
          } catch (...) {
            waiting_failed = std::current_exception();
          }
          lock.lock();
        }
      } else {
        done_.wait(lock, all_ended);
      }
    }
    part_ = nullptr;
    for (const std::exception_ptr& f : failures_)
      if (f) std::rethrow_exception(f);
    if (beside_failed) std::rethrow_exception(beside_failed);
    if (waiting_failed) std::rethrow_exception(waiting_failed);
  }

 private:
  // How long a thread looks for what it waits for before it sleeps: longer than most serial steps between
  // two rounds of a run (a sleeping worker costs the thread that wakes it tens of microseconds, and as
  // many again pass before it works), short against the work of a phase.
  static constexpr std::chrono::microseconds SPIN{200};

  // Looks for `ready` for SPIN, handing the processor to another thread between looks once the first
  // few have failed: on a machine busy with other work, a thread that only waits must not hold a core.
  template <class Ready>
  static bool spin_until(const Ready& ready) {
    for (int i = 0; i < 64; ++i) {
      if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    const auto until = std::chrono::steady_clock::now() + SPIN;
    while (std::chrono::steady_clock::now() < until) {
      if (ready()) return true;
      std::this_thread::yield();
    }
    return ready();
  }

  // Takes parts of the round until none is left. The ticket holds the round's number and the parts it
  // has left, so that a thread late from an earlier round takes nothing, whatever the words of the next
  // round say meanwhile.
  void work(std::uint32_t round, int worker) {
    for (;;) {
      std::uint64_t ticket = ticket_.load(std::memory_order_relaxed);
      for (;;) {
        if (static_cast<std::uint32_t>(ticket >> 32) != round || (ticket & 0xffffffffU) == 0) return;
        if (ticket_.compare_exchange_weak(ticket, ticket - 1, std::memory_order_acq_rel, std::memory_order_relaxed))
          break;
      }
      // The round cannot end before this part has: its words stay those of this round.
      const int parts = parts_.load(std::memory_order_relaxed);
      const int k = parts - static_cast<int>(ticket & 0xffffffffU);
      std::exception_ptr failure;
      try {
        (*part_)(k, worker);
      } catch (...) {
        failure = std::current_exception();
      }
      failures_[static_cast<std::size_t>(k)] = failure;
      if (finished_.fetch_add(1, std::memory_order_acq_rel) + 1 == parts) {
        { std::lock_guard<std::mutex> lock(mutex_); }
        done_.notify_all();
      }
    }
  }

  // A worker says it sleeps before it looks at the round a last time, and a round is published before the
  // workers' seats are looked at (both in the one order of all such steps): either the worker sees the
  // round, or the round sees it asleep and wakes it.
  struct Seat {
    std::atomic<int> asleep{0};
  };

  void wake(int worker) {
    Seat& seat = *seats_[static_cast<std::size_t>(worker - 1)];
    if (seat.asleep.load() != 0) {
      seat.asleep.store(0);
      seat.asleep.notify_one();
    }
  }

  void serve(int worker, Seat& seat) {
    awake_workers.fetch_add(1, std::memory_order_relaxed);
    std::uint32_t seen = 0;
    bool took_part = true;
    const auto round_of = [this] { return static_cast<std::uint32_t>(ticket_.load() >> 32); };
    const auto called = [&] { return round_of() != seen || closing_.load(); };
    for (;;) {
      if (!(took_part ? spin_until(called) : called())) {
        seat.asleep.store(1);
        if (!called()) {
          awake_workers.fetch_sub(1, std::memory_order_relaxed);
          seat.asleep.wait(1);
          awake_workers.fetch_add(1, std::memory_order_relaxed);
        }
        seat.asleep.store(0);
        continue;
      }
      if (closing_.load()) break;
      seen = round_of();
      // A pool grown by an earlier run on more threads keeps to the threads of this one.
      took_part = worker < round_threads_.load(std::memory_order_relaxed);
      if (took_part) work(seen, worker);
    }
    awake_workers.fetch_sub(1, std::memory_order_relaxed);
  }

  std::vector<std::thread> workers_;
  std::vector<std::unique_ptr<Seat>> seats_;
  std::mutex mutex_;
  std::condition_variable done_;
  // The round's number (high half) and the parts it has left (low half).
  std::atomic<std::uint64_t> ticket_{0};
  std::atomic<int> parts_{0}, finished_{0}, round_threads_{0};
  std::atomic<bool> closing_{false};
  std::uint32_t round_ = 0;
  const std::function<void(int, int)>* part_ = nullptr;
  std::vector<std::exception_ptr> failures_;
};

// The calling thread's own pool, kept while the thread lives: a map or a peak list is made many times in
// a run, and starting its threads each time cost more than a small structure's map. A part that runs on
// the pool must not use the pool of its own thread.
inline WorkerPool& thread_pool() {
  thread_local WorkerPool pool;
  return pool;
}

}  // namespace orvex::solve
