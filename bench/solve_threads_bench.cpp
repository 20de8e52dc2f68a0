// The solution run on a published structure with its trials on 1, 2, 4 and 8 threads and on the threads the
// run takes by itself (threads 0: the CPUs the process may use, as a user's run), and a check that every
// thread count gives the run of one thread, listing and result file byte for byte (times left out); a run
// that differs is reported as an error. Counters, seconds of one run, wall clock and CPU
// time of all threads (which a loaded machine inflates less than wall-clock time):
//   run_s, run_cpu_s                the whole run
//   trials_s, trials_cpu_s          the trials, from the first pass to the run's summary
//   expansions_s, expansions_cpu_s  the E-Fourier recycling of the phase sets the trials reach, side by
//                                   side, up to the choice of one (0 where the run expands one set only)
//   phasing_s                       the trials and the expansion of the phase sets they reach
// Run with --benchmark_repetitions=N --benchmark_enable_random_interleaving=true for interleaved
// repetitions, under taskset -c to keep to cores of one's choice.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "bench_data.hpp"
#include "orvex/solve/solver.hpp"
#include "orvex/solve/state.hpp"
#include "solver_run.hpp"

namespace {

namespace fs = std::filesystem;

const char* const STRUCTURES[] = {"sucrose", "p21c", "alert"};

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The listing without the lines that hold times, and the result file.
std::string run_output(const fs::path& folder, const std::string& name) {
  std::istringstream listing(read_all(folder / "shelxs.lst"));
  std::string kept, line;
  while (std::getline(listing, line))
    if (line.find("time") == std::string::npos && line.find("started at") == std::string::npos &&
        line.find("finished at") == std::string::npos)
      kept += line + "\n";
  return kept + read_all(folder / (name + ".res"));
}

struct Clocks {
  double wall = 0, cpu = 0;
  static Clocks now() {
    timespec w{}, c{};
    ::clock_gettime(CLOCK_MONOTONIC, &w);
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c);
    return {static_cast<double>(w.tv_sec) + 1e-9 * static_cast<double>(w.tv_nsec),
            static_cast<double>(c.tv_sec) + 1e-9 * static_cast<double>(c.tv_nsec)};
  }
  Clocks operator-(const Clocks& o) const { return {wall - o.wall, cpu - o.cpu}; }
};

struct RunTimes {
  Clocks run, trials, expansions;
  double phasing = 0;
  std::string output;
};

RunTimes solve_once(const std::string& name, long trials, unsigned threads) {
  const fs::path src = orvex::bench::testdata_dir() / name;
  const fs::path folder =
      fs::temp_directory_path() / ("orvex-bench-threads-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::string ins = orvex::bench::shelxs_ins(src / (name + ".res"));
  if (trials > 0) ins.replace(ins.find("TREF\n"), 5, "TREF " + std::to_string(trials) + "\n");
  std::ofstream(folder / "shelxs.ins") << ins;
  fs::copy_file(src / (name + ".hkl"), folder / (name + ".hkl"));
  orvex::SolverJobControl job;
  orvex::SolverHost host;
  host.folder = folder;
  host.structure_name = name;
  host.reflection_file = folder / (name + ".hkl");
  host.job = &job;
  host.threads = threads;
  // The trials begin with the line of the parallel refinements and end with the run's summary, both
  // in the job output window.
  // The expansions follow, up to the line that names the set kept.
  Clocks trials_begin, trials_end, expansions_end;
  host.window = [&](std::string_view line) {
    if (line.find("Parallel refinements") != std::string_view::npos)
      trials_begin = Clocks::now();
    else if (line.find("Phase sets refined") != std::string_view::npos)
      trials_end = expansions_end = Clocks::now();
    else if (line.find("Phase set expanded") != std::string_view::npos)
      expansions_end = Clocks::now();
  };
  orvex::SolverState st(std::move(host));
  const Clocks begin = Clocks::now();
  orvex::run_shelxs(st, {});
  RunTimes out;
  out.run = Clocks::now() - begin;
  out.trials = trials_end - trials_begin;
  out.expansions = expansions_end - trials_end;
  out.phasing = st.phase_wall[4];
  out.output = run_output(folder, name);
  fs::remove_all(folder);
  return out;
}

// The one-thread run of each case, the reference of the others.
const std::string& reference(const std::string& name, long trials) {
  static std::map<std::pair<std::string, long>, std::string> runs;
  auto it = runs.find({name, trials});
  if (it == runs.end()) it = runs.emplace(std::make_pair(name, trials), solve_once(name, trials, 1).output).first;
  return it->second;
}

// Arguments: the structure (index into STRUCTURES), the trials (0: the run's default) and the threads (0: the
// run's own choice).
void BM_TrialThreads(benchmark::State& state) {
  const std::string name = STRUCTURES[state.range(0)];
  const long trials = state.range(1);
  const auto threads = static_cast<unsigned>(state.range(2));
  if (!fs::exists(orvex::bench::testdata_dir() / name / (name + ".hkl"))) {
    state.SkipWithError((name + ".hkl not found; set ORVEX_TESTDATA_DIR").c_str());
    return;
  }
  const std::string& one_thread = reference(name, trials);
  Clocks run, trials_time, expansions;
  double phasing = 0;
  for (auto _ : state) {
    const RunTimes t = solve_once(name, trials, threads);
    state.SetIterationTime(t.run.wall);
    run.wall += t.run.wall;
    run.cpu += t.run.cpu;
    trials_time.wall += t.trials.wall;
    trials_time.cpu += t.trials.cpu;
    expansions.wall += t.expansions.wall;
    expansions.cpu += t.expansions.cpu;
    phasing += t.phasing;
    if (t.output != one_thread) {
      state.SkipWithError("the run differs from the run on one thread");
      return;
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["run_s"] = run.wall / n;
  state.counters["run_cpu_s"] = run.cpu / n;
  state.counters["trials_s"] = trials_time.wall / n;
  state.counters["trials_cpu_s"] = trials_time.cpu / n;
  state.counters["expansions_s"] = expansions.wall / n;
  state.counters["expansions_cpu_s"] = expansions.cpu / n;
  state.counters["phasing_s"] = phasing / n;
  state.counters["threads"] = threads;
}
BENCHMARK(BM_TrialThreads)
    ->ArgNames({"structure", "trials", "threads"})
    ->ArgsProduct({{0, 2}, {0}, {0, 1, 2, 4, 8}})
    ->ArgsProduct({{1}, {0, 2048, 8000}, {1, 2, 4, 8}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
