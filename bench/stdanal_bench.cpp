// R(merge) of the standards analysis on a large reflection file made at run time: 60000 observations of
// about 20000 reflections of a monoclinic cell in P 21, merged in memory at once and through the scratch
// file in loads of 7500.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "orvex/model/structure_model.hpp"
#include "orvex/reduction/stdanal.hpp"

namespace {

// Times one merging routine on the same text and the same symmetry with two load sizes, so that
// the difference between the two results is the cost of going through the scratch file. The text
// is built on first use and kept for the whole process, and both benchmarks pass through one
// helper that differs only in the capacity it is given.
const std::string& large_file() {
  static const std::string text = [] {
    // The fixed seed repeats the same observations in every run, so timings can be compared.
    std::mt19937 random(20261213);
    std::uniform_int_distribution<int> h(-15, 15), k(0, 20), l(-20, 20);
    std::normal_distribution<double> noise(1.0, 0.02);
    std::string out;
    char line[64];
    for (int n = 0; n < 20000; ++n) {
      const int a = h(random), b = k(random), c = l(random);
      if (a == 0 && b == 0 && c == 0) continue;
      const double intensity = 100.0 + 37 * ((a * 7 + b * 3 + c * 5) % 23 + 23) % 23;
      // The second index is equivalent to the first by the twofold screw axis, the third is the
      // Friedel mate of the first.
      const int images[3][3] = {{a, b, c}, {-a, b, -c}, {-a, -b, -c}};
      for (const auto& i : images) {
        std::snprintf(line, sizeof line, "%4d%4d%4d%8.2f%8.2f   1\n", i[0], i[1], i[2], intensity * noise(random), 3.0);
        out += line;
      }
    }
    return out;
  }();
  return text;
}

orvex::StructureModel p21() {
  orvex::StructureModel m;
  m.cell = xtalmath::UnitCell(7.76, 8.7, 10.87, 90, 102.98, 90);
  m.operators[0] = xtalmath::RealSymOp{};
  // The screw axis along b: -x, y + 1/2, -z.
  m.operators[1] = xtalmath::RealSymOp::from_rows({{{-1, 0, 0, 0}, {0, 1, 0, 0.5}, {0, 0, -1, 0}}});
  m.operator_count = 2;
  m.acentric = 0;
  return m;
}

void merge_with(benchmark::State& state, int capacity) {
  const orvex::StructureModel model = p21();
  // The capacity in the name gives each benchmark its own scratch file.
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("stdanal_bench_" + std::to_string(capacity) + ".tmp");
  for (auto _ : state)
    benchmark::DoNotOptimize(
        orvex::stdanal::merge(large_file(), orvex::stdanal::MergeLayout::shelx, model, scratch, false, capacity));
  state.SetItemsProcessed(state.iterations() * 60000);
}

void BM_MergeInMemory(benchmark::State& state) { merge_with(state, 100000); }
// 60000 observations at 7500 a load make eight loads, while the 100000 above holds them all at
// once.
void BM_MergeThroughScratchFile(benchmark::State& state) { merge_with(state, 7500); }

BENCHMARK(BM_MergeInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeThroughScratchFile)->Unit(benchmark::kMillisecond);

}  // namespace
