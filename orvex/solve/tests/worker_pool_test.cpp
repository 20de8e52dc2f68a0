// The solver's pool of threads: every part runs once, on a thread index within the threads asked for
// (a pool grown for more threads earlier included), and the first failure comes back once all parts
// have ended; work beside a round stays on the calling thread; ranges make their span once; the threads a
// run may use; workers a round leaves out sleep.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <algorithm>
#include <functional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "../src/parallel.hpp"
#include "orvex_test/one_cpu.hpp"
#include "syskit/processors.hpp"

namespace orvex::solve {
namespace {

TEST(WorkerPool, EachPartRunsOnceOnAThreadOfTheRun) {
  WorkerPool pool;
  for (int threads : {8, 3, 1, 5}) {
    SCOPED_TRACE(threads);
    constexpr int parts = 200;
    std::vector<std::atomic<int>> runs(parts);
    std::atomic<int> outside{0};
    pool.run_on_workers(parts, threads, [&](int k, int worker) {
      ++runs[static_cast<std::size_t>(k)];
      if (worker < 0 || worker >= threads) ++outside;
    });
    for (int k = 0; k < parts; ++k) EXPECT_EQ(runs[static_cast<std::size_t>(k)].load(), 1) << "part " << k;
    EXPECT_EQ(outside.load(), 0);
  }
}

// A fresh pool starts its workers one after the other; each must find its own seat while the seats of the
// next ones are being added (the list that holds them moves as it grows). Many short-lived pools of many
// workers, as the solver's reading of a reflection file makes, catch a worker that looks there too early.
TEST(WorkerPool, WorkersStartedTogetherEachFindTheirOwnSeat) {
  for (int pool_number = 0; pool_number < 150; ++pool_number) {
    WorkerPool pool;
    std::atomic<int> ran{0};
    pool.run(64, 17, [&](int) { ++ran; });
    pool.run(64, 33, [&](int) { ++ran; });
    ASSERT_EQ(ran.load(), 128) << "pool " << pool_number;
  }
}

TEST(WorkerPool, AFailureComesBackAfterAllPartsHaveEnded) {
  WorkerPool pool;
  std::atomic<int> ended{0};
  EXPECT_THROW(pool.run(64, 4,
                        [&](int k) {
                          ++ended;
                          if (k == 7) throw std::runtime_error("part 7");
                        }),
               std::runtime_error);
  EXPECT_EQ(ended.load(), 64);
  // The pool serves the next run as before.
  std::atomic<int> next{0};
  pool.run(10, 4, [&](int) { ++next; });
  EXPECT_EQ(next.load(), 10);
}

// Work beside a round stays on the calling thread while the workers take the parts, and the calling
// thread joins in after it; on one thread it comes first. A failure beside the parts comes back once they
// have all ended.
TEST(WorkerPool, WorkBesideARoundRunsOnTheCallingThread) {
  WorkerPool pool;
  const std::thread::id caller = std::this_thread::get_id();
  for (int threads : {1, 2, 6}) {
    for (int parts : {1, 3, 40}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << parts << " parts");
      std::vector<std::atomic<int>> runs(static_cast<std::size_t>(parts));
      std::atomic<int> before_beside{0};
      bool beside_ran = false, beside_on_caller = false;
      std::atomic<bool> beside_done{false};
      pool.run_beside(
          parts, threads,
          [&](int k) {
            if (threads == 1 && !beside_done) ++before_beside;
            ++runs[static_cast<std::size_t>(k)];
          },
          [&] {
            beside_ran = true;
            beside_on_caller = std::this_thread::get_id() == caller;
            beside_done = true;
          });
      EXPECT_TRUE(beside_ran);
      EXPECT_TRUE(beside_on_caller);
      EXPECT_EQ(before_beside.load(), 0);
      for (int k = 0; k < parts; ++k) EXPECT_EQ(runs[static_cast<std::size_t>(k)].load(), 1) << "part " << k;
    }
  }
  std::atomic<int> ended{0};
  EXPECT_THROW(pool.run_beside(
                   32, 4,
                   [&](int) {
                     std::this_thread::sleep_for(std::chrono::microseconds(200));
                     ++ended;
                   },
                   [] { throw std::runtime_error("beside"); }),
               std::runtime_error);
  EXPECT_EQ(ended.load(), 32);
}

// Rounds follow each other at once, each of another size and on other threads: a worker still in the
// round before (or looking for it) takes no part of the next, and every round waits for all its parts.
TEST(WorkerPool, BackToBackRoundsOfChangingSizeRunEachPartOnce) {
  WorkerPool pool;
  std::uint32_t seed = 12345;
  const auto next = [&seed](std::uint32_t n) {
    seed = seed * 1664525U + 1013904223U;
    return (seed >> 8) % n;
  };
  std::vector<std::atomic<int>> runs(64);
  for (int round = 0; round < 20000; ++round) {
    const int parts = 1 + static_cast<int>(next(40));
    const int threads = 1 + static_cast<int>(next(8));
    const int spin = next(3) == 0 ? 2000 : 0;
    for (auto& r : runs) r = 0;
    const std::function<void()> waiting = next(2) == 0 ? std::function<void()>{} : [] {};
    pool.run(
        parts, threads,
        [&](int k) {
          volatile int sink = 0;
          for (int i = 0; i < spin; ++i) sink = sink + i;
          ++runs[static_cast<std::size_t>(k)];
        },
        waiting);
    for (int k = 0; k < 64; ++k)
      ASSERT_EQ(runs[static_cast<std::size_t>(k)].load(), k < parts ? 1 : 0) << "round " << round << " part " << k;
  }
}

// Ranges of any count, grain and thread count make the whole span once, each range in one piece; numbered, in
// order.
TEST(WorkerPool, RangesCoverEveryIndexOnce) {
  WorkerPool pool;
  for (int count : {0, 1, 7, 255, 1000})
    for (int threads : {1, 3, 8})
      for (int grain : {1, 16, 256}) {
        SCOPED_TRACE(testing::Message() << count << " " << threads << " " << grain);
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
        std::atomic<int> bad{0};
        pool.run_ranges(count, threads, grain, [&](int from, int to) {
          if (from < 0 || to > count || from >= to) ++bad;
          for (int i = from; i < to; ++i) ++runs[static_cast<std::size_t>(i)];
        });
        EXPECT_EQ(bad.load(), 0);
        for (int i = 0; i < count; ++i) EXPECT_EQ(runs[static_cast<std::size_t>(i)].load(), 1) << "index " << i;
        // Numbered, the ranges follow each other in the order of their numbers.
        std::vector<std::pair<int, int>> ranges(4 * static_cast<std::size_t>(threads), {-1, -1});
        const int numbered = pool.run_numbered_ranges(count, threads, grain, [&](int k, int from, int to) {
          if (k < 0 || k >= static_cast<int>(ranges.size()))
            ++bad;
          else
            ranges[static_cast<std::size_t>(k)] = {from, to};
        });
        EXPECT_EQ(bad.load(), 0);
        ASSERT_LE(numbered, 4 * threads);
        int next = 0;
        for (int k = 0; k < numbered; ++k) {
          EXPECT_EQ(ranges[static_cast<std::size_t>(k)].first, next) << "range " << k;
          next = ranges[static_cast<std::size_t>(k)].second;
        }
        EXPECT_EQ(next, count);
      }
}

// A run side by side with others takes its share of the threads as it stands, in place of the host's.
TEST(WorkerPool, SolverThreadsFollowTheShare) {
  SolverHost host;
  host.threads = 8;
  SolverState st(std::move(host));
  EXPECT_EQ(solver_threads(st), 8);
  std::atomic<unsigned> share{2};
  st.host.thread_share = &share;
  EXPECT_EQ(solver_threads(st), 2);
  share = 5;
  EXPECT_EQ(solver_threads(st), 5);
  share = 0;
  EXPECT_EQ(solver_threads(st), 1);
}

// A process bound to one CPU (taskset, a batch system's binding) runs the default on one thread, whatever the
// machine has; a thread count the host sets stays as it is.
TEST(WorkerPool, DefaultThreadsKeepToTheCpusOfTheProcess) {
  SolverHost host;
  SolverState st(std::move(host));
  const int machine = solver_threads(st);
  EXPECT_GE(machine, 1);
  EXPECT_LE(machine, syskit::usable_cpus());
  int bound = 0, set = 0;
  {
    const orvex_test::OnOneCpu one;
    ASSERT_TRUE(one.bound());
    // The mask is read again after a hundredth of a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    bound = solver_threads(st);
    st.host.threads = 4;
    set = solver_threads(st);
  }
  EXPECT_EQ(bound, 1);
  EXPECT_EQ(set, 4);
}

// Workers that a round leaves out sleep at once, instead of looking for the next round: while a run's short
// loops go on two threads, one worker of the seven in the pool is awake as a rule.
TEST(WorkerPool, WorkersLeftOutOfTheRoundsSleep) {
  WorkerPool pool;
  std::atomic<int> sum{0};
  pool.run(64, 8, [&](int k) { sum += k; });
  ASSERT_EQ(sum.load(), 64 * 63 / 2);
  // Rounds of two threads follow each other faster than a worker looks for one.
  int samples = 0, few = 0;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(100)) {
    pool.run(4, 2, [&](int k) { sum += k; });
    ++samples;
    few += awake_workers.load() <= 1 ? 1 : 0;
  }
  EXPECT_GE(2 * few, samples) << few << " of " << samples << " samples with one worker awake at most";
}

}  // namespace
}  // namespace orvex::solve
