// The whole solution of p21c by wkob92 (76 non-hydrogen atoms in P2(1)/c) from its reflection file and
// cell alone: %data, %normal, %invariants, %phase and %fourier with its recycling, as a default job runs
// them. Each run starts from an empty structure file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench_data.hpp"
#include "wkob92/job.hpp"
#include "wkob92/shell.hpp"
#include "xtalmath/unit_cell.hpp"

namespace {

xtalmath::UnitCell res_cell(const std::filesystem::path& res) {
  std::ifstream in(res);
  xtalmath::Cell cell{};
  for (std::string line; std::getline(in, line);)
    if (line.rfind("CELL", 0) == 0) {
      std::istringstream l(line.substr(4));
      double wavelength = 0;
      l >> wavelength;
      for (double& v : cell) l >> v;
      break;
    }
  return xtalmath::UnitCell(cell);
}

void BM_P21cWholeSolution(benchmark::State& state) {
  const auto folder = std::filesystem::temp_directory_path() / ("wkob92_solve_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::ostringstream commands;
  commands << "%structure p21c\n%data\ncell";
  // A named cell: parameters() refers into it, and a temporary would be gone before the loop runs.
  const xtalmath::UnitCell cell = res_cell(orvex::bench::structure_file("p21c", "res"));
  for (double v : cell.parameters()) commands << ' ' << v;
  commands << "\nspacegroup p 21/c\ncontent c 136 h 96 o 16 f 144 al 4 ga 4\nreflections "
           << orvex::bench::structure_file("p21c", "hkl").string()
           << "\nformat (3i4,2f8.2)\nfosq\n%normal\n%invariants\n%phase\n%fourier\n%end\n";
  const std::string job = commands.str();
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(folder / "p21c.bin");
    state.ResumeTiming();
    std::istringstream in(job);
    std::ostringstream listing;
    wkob92::Run run(in, listing, folder);
    run.form_dat = std::filesystem::path(ORVEX_DATA_DIR) / "form.dat";
    wkob92::install_commands(run);
    if (run.KOB92() != 0) {
      state.SkipWithError("the solution ended in error");
      break;
    }
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_P21cWholeSolution)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
