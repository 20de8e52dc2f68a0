// The whole solver run on a published structure, as the front end runs it: shelxs.ins from the
// structure's crystal data alone and its reflections, in a scratch folder of its own.
#pragma once

#include "bench_data.hpp"
#include "orvex/solve/solver.hpp"
#include "orvex/solve/state.hpp"

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

namespace orvex::bench {

// shelxs.ins from the published result file: its crystal-data cards (no atoms), TREF and HKLF 4.
inline std::string shelxs_ins(const std::filesystem::path& res) {
  std::ifstream in(res);
  std::string out, line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (const char* k : {"TITL", "CELL", "ZERR", "LATT", "SYMM", "SFAC", "UNIT"})
      if (line.rfind(k, 0) == 0) out += line + "\n";
  }
  return out + "TREF\nHKLF 4\nEND\n";
}

// Times run_shelxs on the structure `name`; `tag` keeps the scratch folders of the benchmarks apart;
// the trials run on `threads` threads (0: one per core).
inline void time_solver_run(benchmark::State& state, const std::string& name, const std::string& tag,
                            unsigned threads = 0) {
  namespace fs = std::filesystem;
  const fs::path src = testdata_dir() / name;
  if (!fs::exists(src / (name + ".hkl"))) {
    state.SkipWithError((name + ".hkl not found; set ORVEX_TESTDATA_DIR").c_str());
    return;
  }
  const fs::path folder =
      fs::temp_directory_path() / ("orvex-bench-" + tag + "-" + name + "-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::ofstream(folder / "shelxs.ins") << shelxs_ins(src / (name + ".res"));
  fs::copy_file(src / (name + ".hkl"), folder / (name + ".hkl"), fs::copy_options::overwrite_existing);
  // CPU time of every thread of the process: with threads, the work the run does in all, which
  // a loaded machine does not inflate the way it does wall-clock time.
  const auto process_cpu = [] {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
  };
  const double cpu0 = process_cpu();
  for (auto _ : state) {
    SolverJobControl job;
    SolverHost host;
    host.folder = folder;
    host.structure_name = name;
    host.reflection_file = folder / (name + ".hkl");
    host.job = &job;
    host.threads = threads;
    SolverState st(std::move(host));
    run_shelxs(st, {});
  }
  state.counters["process_cpu_ms"] =
      benchmark::Counter(1e3 * (process_cpu() - cpu0), benchmark::Counter::kAvgIterations);
  fs::remove_all(folder);
}

}  // namespace orvex::bench
