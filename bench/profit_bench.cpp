// PROFIT on a large P4 data file made at run time (tools/cad4_data): the published sucrose reflections to
// 30 degrees theta measured eight times over with packed 96-step profiles, about 20000 measurements with
// their standards. Timed apart: reading the file's reflections with their profiles, and the whole run
// (selection, Lehmann-Larsen borders, mean profiles, integration and fit of every reflection, summary).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "bench_data.hpp"
#include "orvex/reduction/profit.hpp"
#include "p4_data.hpp"

namespace {

const cad4_data::P4File& large_file() {
  static const cad4_data::P4File file = [] {
    cad4_data::Source source = cad4_data::merged_source(orvex::bench::structure_file("sucrose", "cif"),
                                                        orvex::bench::structure_file("sucrose", "hkl"), 30);
    const auto once = source.reflections;
    for (int i = 1; i < 8; ++i) source.reflections.insert(source.reflections.end(), once.begin(), once.end());
    return cad4_data::make_p4_file(source, {});
  }();
  return file;
}

void BM_ReadP4File(benchmark::State& state) {
  const std::string& text = large_file().text;
  orvex::profit::ProfitReflection r;
  for (auto _ : state) {
    std::istringstream in(text);
    orvex::profit::P4Reader reader(in);
    long n = 0;
    while (reader.next(r) == orvex::profit::ReadStatus::read) ++n;
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(large_file().measurements.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<long>(text.size()));
}
BENCHMARK(BM_ReadP4File)->Unit(benchmark::kMillisecond);

void BM_ProfitRun(benchmark::State& state) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("orvex_profit_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  {
    std::ofstream out(folder / "large.p4t", std::ios::binary);
    out << large_file().text;
  }
  orvex::profit::ProfitRun run;
  run.data_file = folder / "large.p4t";
  run.output_file = folder / "large.hkl";
  run.folder = folder;
  run.options.left_scan_range = 3.0;
  for (auto _ : state) {
    orvex::profit::ProfitListing listing;
    benchmark::DoNotOptimize(orvex::profit::run_profit(run, listing));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(large_file().measurements.size()));
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ProfitRun)->Unit(benchmark::kMillisecond);

}  // namespace
