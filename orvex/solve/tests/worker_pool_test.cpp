// The solver's pool of threads: every part runs once, on a thread index within the threads asked for
// (a pool grown for more threads earlier included), and the first failure comes back once all parts
// have ended.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "../src/parallel.hpp"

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

}  // namespace
}  // namespace orvex::solve
