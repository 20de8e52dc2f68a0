// The whole solution run (instructions, data reduction, normalisation, phase relations, phasing,
// E-map recycling and result output) on each published structure, from its reflections and
// crystal data alone, run as the front end runs it.
#include "solver_run.hpp"

#include <benchmark/benchmark.h>

namespace {

using orvex::bench::time_solver_run;

void BM_SolutionSucrose(benchmark::State& state) { time_solver_run(state, "sucrose", "solution"); }
void BM_SolutionAlert(benchmark::State& state) { time_solver_run(state, "alert", "solution"); }
void BM_SolutionP21c(benchmark::State& state) { time_solver_run(state, "p21c", "solution"); }
BENCHMARK(BM_SolutionSucrose)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolutionAlert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolutionP21c)->Unit(benchmark::kMillisecond);

}  // namespace
