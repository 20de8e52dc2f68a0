// The whole solution run on each published structure with its trials on one thread and on every
// core, one after the other per structure so that both see the same machine load. Wall-clock
// time: the point is how much sooner the run ends. Run with --benchmark_repetitions=N and
// --benchmark_enable_random_interleaving=true for interleaved repetitions.
#include "solver_run.hpp"

#include <benchmark/benchmark.h>

#include <thread>

namespace {

using orvex::bench::time_solver_run;

const char* const STRUCTURES[] = {"sucrose", "alert", "p21c"};

// Arguments: the structure (index into STRUCTURES) and the thread count (0: one per core).
void BM_SolutionThreads(benchmark::State& state) {
  const auto threads = static_cast<unsigned>(state.range(1));
  time_solver_run(state, STRUCTURES[state.range(0)], "threads-" + std::to_string(threads), threads);
  state.counters["threads"] = threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
}
BENCHMARK(BM_SolutionThreads)
    ->ArgNames({"structure", "threads"})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({0, 2})
    ->Args({0, 4})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({2, 1})
    ->Args({2, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
