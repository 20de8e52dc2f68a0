// Space-group assignment benchmarks on the sucrose data (119,065 reflections, P 21): the lattice
// exceptions, the merges under the 16 Laue settings, the absence statistics and the candidates, as the
// assignment job runs them, without and with reading the file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_data.hpp"
#include "orvex/model/spacegroups.hpp"
#include "orvex/core/sg_frequencies.hpp"
#include "orvex/symmetry/assign.hpp"

namespace {

using namespace orvex;

bool prepared(benchmark::State& state) {
  static const bool ok = load_sginfo(ORVEX_DATA_DIR "/sginfo.dat", SPACEGROUP_TABLE) == SginfoStatus::ok &&
                         use_sgfreq_file(ORVEX_DATA_DIR "/sgfreq.dat");
  if (!ok) state.SkipWithError("sginfo.dat or sgfreq.dat not found");
  return ok;
}

// CELL 0.71073 7.7160 8.6638 10.8118 90 102.982 90 (sucrose.res)
AssignmentSettings sucrose_settings(const ReflectionColumns& data) {
  AssignmentSettings s;
  s.crystal_system = "Monoclinic";
  s.cell = xtalmath::UnitCell(7.716f, 8.6638f, 10.8118f, 90.0f, 102.982f, 90.0f);
  s.options.mean_isigma_cutoff = mean_isigma_cutoff_for(data.mean_isigma());
  s.automatic = false;
  return s;
}

void BM_AssignSucrose(benchmark::State& state) {
  if (!prepared(state)) return;
  ReflectionColumns data;
  try {
    data = read_all_reflections(bench::structure_file("sucrose", "hkl").string());
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  const AssignmentSettings settings = sucrose_settings(data);
  LaueMerger merger;
  std::size_t lines = 0;
  const AssignListing out{{}, [&lines](std::string_view) { ++lines; }};
  for (auto _ : state) {
    const AssignmentOutcome r = assign_space_group(data.span(), settings, merger, out);
    if (r.choice.symbol != "P 21") {
      state.SkipWithError(("assigned " + r.choice.symbol + " instead of P 21").c_str());
      return;
    }
    benchmark::DoNotOptimize(r.choice.chosen);
  }
  state.counters["reflections"] = static_cast<double>(data.size());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_AssignSucrose)->Unit(benchmark::kMillisecond);

void BM_ReadAndAssignSucrose(benchmark::State& state) {
  if (!prepared(state)) return;
  LaueMerger merger;
  const AssignListing out;
  for (auto _ : state) {
    const ReflectionColumns data = read_all_reflections(bench::structure_file("sucrose", "hkl").string());
    const AssignmentOutcome r = assign_space_group(data.span(), sucrose_settings(data), merger, out);
    benchmark::DoNotOptimize(r.choice.symbol.data());
  }
}
BENCHMARK(BM_ReadAndAssignSucrose)->Unit(benchmark::kMillisecond);

}  // namespace
