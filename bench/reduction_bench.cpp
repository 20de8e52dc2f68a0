// The CAD4 reduction on a large data file made at run time (tools/cad4_data): the published sucrose
// reflections to 30 degrees theta measured twelve times over, about 20000 measurements. Timed apart: reading
// the file, and reducing what was read to the reflection file, listing and CIF in memory.
#include <benchmark/benchmark.h>

#include <sstream>

#include "bench_data.hpp"
#include "cad4_data.hpp"
#include "orvex/reduction/xcad4.hpp"

namespace {

const cad4_data::Cad4File& large_file() {
  static const cad4_data::Cad4File file = [] {
    cad4_data::Source source = cad4_data::merged_source(orvex::bench::structure_file("sucrose", "cif"),
                                                        orvex::bench::structure_file("sucrose", "hkl"), 30);
    const auto once = source.reflections;
    for (int i = 1; i < 12; ++i) source.reflections.insert(source.reflections.end(), once.begin(), once.end());
    return cad4_data::make_cad4_file(source, {});
  }();
  return file;
}

void BM_ReadCad4File(benchmark::State& state) {
  const std::string& text = large_file().text;
  for (auto _ : state) {
    std::istringstream in(text);
    benchmark::DoNotOptimize(orvex::xcad4::read_cad4_data(in, "large.dat"));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(large_file().measurements.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<long>(text.size()));
}
BENCHMARK(BM_ReadCad4File)->Unit(benchmark::kMillisecond);

void BM_ReduceCad4Data(benchmark::State& state) {
  std::istringstream in(large_file().text);
  const orvex::xcad4::Cad4Data data = orvex::xcad4::read_cad4_data(in, "large.dat");
  orvex::xcad4::Options options;
  options.cutoff = 40;
  options.renninger = 'y';
  orvex::xcad4::Context context;
  context.interactive = false;
  context.structure_name = "sucrose";
  for (auto _ : state) benchmark::DoNotOptimize(orvex::xcad4::reduce(data, options, context));
  state.SetItemsProcessed(state.iterations() * static_cast<long>(large_file().measurements.size()));
}
BENCHMARK(BM_ReduceCad4Data)->Unit(benchmark::kMillisecond);

}  // namespace
