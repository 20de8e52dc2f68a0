// FRAMESRV: a whole conversion run over Denzo files made from sucrose, and the index sort of the largest
// partial store it takes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>

#include "bench_data.hpp"
#include "denzo_data.hpp"
#include "framesrv/conversion.hpp"

namespace {

namespace fs = std::filesystem;

struct Folder {
  fs::path path;
  Folder() {
    path = fs::temp_directory_path() / ("framesrv_bench_" + std::to_string(std::random_device{}()));
    fs::create_directories(path / "denzo");
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

void BM_ConversionRun(benchmark::State& state) {
  const cad4_data::Source source = cad4_data::merged_source(orvex::bench::structure_file("sucrose", "cif"),
                                                            orvex::bench::structure_file("sucrose", "hkl"), 27.0);
  denzo_data::Options o;
  o.scans = {{"s01f", true, 0, 60, 0, 0, false},
             {"s02f", true, 100, 60, 30, 60, false},
             {"s03f", true, 200, 60, -40, 120, true}};
  const denzo_data::DenzoSet set = denzo_data::make_denzo_set(source, o);
  Folder dir;
  denzo_data::write_files(set, dir.path / "denzo");
  std::ofstream(dir.path / "framesrv.ins") << "DCELL  7.716 8.664 10.812 90 102.982 90\nALPHAK 50.0\nDIRCOS  yes\n"
                                              "SCANSET  s01f\nSCANSET  s02f\nSCANSET  s03f\n";
  framesrv::FrameTable table;
  for (auto _ : state) {
    std::ofstream(dir.path / "framesrvdir.dat") << "denzo/\n";
    const framesrv::RunResult r = framesrv::run_conversion(dir.path, table, [](std::string_view) {});
    benchmark::DoNotOptimize(r.counts.written);
  }
  state.counters["measurements"] = static_cast<double>(set.records.size());
}
BENCHMARK(BM_ConversionRun)->Unit(benchmark::kMillisecond);

void BM_SortIndex(benchmark::State& state) {
  std::mt19937_64 random(7);
  std::vector<std::int64_t> keys(static_cast<std::size_t>(state.range(0)));
  for (auto& k : keys) k = static_cast<std::int64_t>(random() >> 20);
  for (auto _ : state) benchmark::DoNotOptimize(framesrv::sort_index(keys).data());
}
BENCHMARK(BM_SortIndex)->Arg(2'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
