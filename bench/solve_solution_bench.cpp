// The whole solution run (instructions, data reduction, normalisation, phase relations, phasing,
// E-map recycling and result output) on each published structure, from its reflections and
// crystal data alone, run as the front end runs it.
#include "orvex/solve/solver.hpp"
#include "orvex/solve/state.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

fs::path data_folder(const std::string& name) {
  const char* dir = std::getenv("ORVEX_TESTDATA_DIR");
  return fs::path(dir ? dir : ORVEX_TESTDATA_DIR) / name;
}

// shelxs.ins from the published result file: its crystal-data cards (no atoms), TREF and HKLF 4.
std::string shelxs_ins(const fs::path& res) {
  std::ifstream in(res);
  std::string out, line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (const char* k : {"TITL", "CELL", "ZERR", "LATT", "SYMM", "SFAC", "UNIT"})
      if (line.rfind(k, 0) == 0) out += line + "\n";
  }
  return out + "TREF\nHKLF 4\nEND\n";
}

void solve(benchmark::State& state, const std::string& name) {
  const fs::path src = data_folder(name);
  if (!fs::exists(src / (name + ".hkl"))) {
    state.SkipWithError("data not found; set ORVEX_TESTDATA_DIR");
    return;
  }
  const fs::path folder = fs::temp_directory_path() / ("orvex-bench-solution-" + name + "-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::ofstream(folder / "shelxs.ins") << shelxs_ins(src / (name + ".res"));
  fs::copy_file(src / (name + ".hkl"), folder / (name + ".hkl"), fs::copy_options::overwrite_existing);
  for (auto _ : state) {
    orvex::SolverJobControl job;
    orvex::SolverHost host;
    host.folder = folder;
    host.structure_name = name;
    host.reflection_file = folder / (name + ".hkl");
    host.job = &job;
    orvex::SolverState st(std::move(host));
    orvex::run_shelxs(st, {});
  }
  fs::remove_all(folder);
}

void BM_SolutionSucrose(benchmark::State& state) { solve(state, "sucrose"); }
void BM_SolutionAlert(benchmark::State& state) { solve(state, "alert"); }
void BM_SolutionP21c(benchmark::State& state) { solve(state, "p21c"); }
BENCHMARK(BM_SolutionSucrose)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolutionAlert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolutionP21c)->Unit(benchmark::kMillisecond);

} // namespace
