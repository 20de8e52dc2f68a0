// Reflection files: reading the current reflection file into the reflection list (the published sucrose
// data, more records than the list holds), writing HKLF 4 records with and without direction cosines, and the
// sin(theta)/lambda filter over the whole file (each record judged as the group it ends).
#include <benchmark/benchmark.h>

#include <array>
#include <filesystem>
#include <sstream>
#include <string>

#include "bench_data.hpp"
#include "orvex/reflections/hkl_filters.hpp"
#include "orvex/reflections/shelx_records.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/symmetry/reflection_list.hpp"

namespace {

constexpr int n_records = 100000;

void BM_ReadSucrose(benchmark::State& state) {
  const std::string file = orvex::bench::structure_file("sucrose", "hkl").string();
  orvex::ReflectionList list;
  for (auto _ : state) {
    const auto result = orvex::read_reflection_file(file, list);
    if (result.count == 0) state.SkipWithError("sucrose.hkl not read");
    benchmark::DoNotOptimize(list.mean_isigma);
  }
  state.SetItemsProcessed(state.iterations() * list.count);
}
BENCHMARK(BM_ReadSucrose)->Unit(benchmark::kMillisecond);

// filtersl's work on sucrose.hkl (119,065 records): the records up to sin(theta)/lambda 0.5 A^-1 kept.
void BM_FilterSucrose(benchmark::State& state) {
  const xtalmath::UnitCell cell(7.7160, 8.6638, 10.8118, 90, 102.982, 90);
  const std::filesystem::path output = std::filesystem::temp_directory_path() / "bench_filtered.hkl";
  orvex::ReflectionLimits limits;
  limits.max_stol = 0.5;
  long kept = 0;
  for (auto _ : state) {
    const orvex::FilterResult r =
        orvex::filter_reflection_file(orvex::bench::structure_file("sucrose", "hkl"), output, cell, limits);
    if (!r.error.empty()) state.SkipWithError(r.error.c_str());
    kept = r.kept;
  }
  std::filesystem::remove(output);
  state.counters["kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_FilterSucrose)->Unit(benchmark::kMillisecond);

// READREFLECTIONFILE itself, with its message box taken by an observer.
void BM_READREFLECTIONFILE(benchmark::State& state) {
  orvex::ScopedMessageObserver quiet([](char, std::string_view) { return 1; });
  orvex::FILE_NAME_TABLE[orvex::file_slot::current_reflection_file] =
      orvex::bench::structure_file("p21c", "hkl").string();
  for (auto _ : state) {
    orvex::READREFLECTIONFILE();
    benchmark::DoNotOptimize(orvex::REFLECTION_LIST.count);
  }
  state.SetItemsProcessed(state.iterations() * orvex::REFLECTION_LIST.count);
}
BENCHMARK(BM_READREFLECTIONFILE)->Unit(benchmark::kMillisecond);

void BM_WriteRecords(benchmark::State& state) {
  std::ostringstream out;
  for (auto _ : state) {
    out.str({});
    orvex::RecordTally tally;
    for (int i = 0; i < n_records; ++i)
      tally.add(orvex::WRSHREF(out, i % 41 - 20, (i / 41) % 41 - 20, i / 1681 - 30, 0.37f * (i % 9973) + 0.005f,
                               0.01f * (i % 331) + 0.125f, 1 + i % 3));
    benchmark::DoNotOptimize(tally.written());
  }
  state.SetItemsProcessed(state.iterations() * n_records);
}
BENCHMARK(BM_WriteRecords)->Unit(benchmark::kMillisecond);

void BM_WriteRecordsWithCosines(benchmark::State& state) {
  std::ostringstream out;
  const std::array<float, 6> cos{-0.61234f, 0.52345f, 0.18345f, -0.71234f, 0.77001f, 0.46012f};
  for (auto _ : state) {
    out.str({});
    orvex::RecordTally tally;
    for (int i = 0; i < n_records; ++i)
      tally.add(orvex::WRSHREFD(out, i % 41 - 20, (i / 41) % 41 - 20, i / 1681 - 30, 2.3e5f + 1.7f * i,
                                0.5f * (i % 331) + 10.0f, 1 + i % 3, cos));
    benchmark::DoNotOptimize(tally.written());
  }
  state.SetItemsProcessed(state.iterations() * n_records);
}
BENCHMARK(BM_WriteRecordsWithCosines)->Unit(benchmark::kMillisecond);

}  // namespace
