// The solver's data preparation, phases 1 to 4 (instructions, reading and merging, normalisation,
// phase relations), on the 119,082 reflections of sucrose, run as the front end runs it.
#include "orvex/solve/solver.hpp"
#include "orvex/solve/state.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <string>

namespace {

namespace fs = std::filesystem;

fs::path data_folder() {
  const char* dir = std::getenv("ORVEX_TESTDATA_DIR");
  return fs::path(dir ? dir : ORVEX_TESTDATA_DIR) / "sucrose";
}

// shelxs.ins from the published result file: its crystal-data cards, then TREF and HKLF 4.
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

void BM_SolverPhases1To4Sucrose(benchmark::State& state) {
  const fs::path src = data_folder();
  if (!fs::exists(src / "sucrose.hkl")) {
    state.SkipWithError("sucrose.hkl not found; set ORVEX_TESTDATA_DIR");
    return;
  }
  const fs::path folder = fs::temp_directory_path() / ("orvex-bench-solve-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::ofstream(folder / "shelxs.ins") << shelxs_ins(src / "sucrose.res");
  fs::copy_file(src / "sucrose.hkl", folder / "sucrose.hkl", fs::copy_options::overwrite_existing);
  for (auto _ : state) {
    orvex::SolverJobControl job;
    orvex::SolverHost host;
    host.folder = folder;
    host.structure_name = "sucrose";
    host.reflection_file = folder / "sucrose.hkl";
    host.job = &job;
    orvex::SolverState st(std::move(host));
    orvex::run_shelxs(st, {});
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_SolverPhases1To4Sucrose)->Unit(benchmark::kMillisecond);

} // namespace
