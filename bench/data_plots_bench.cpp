// Data plots and the SMART-SAINT import on files of a full data collection: a LIST 4 structure-factor file
// and a .raw file made from every record of the published sucrose reflections.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include <unistd.h>

#include "bench_data.hpp"
#include "orvex/reflections/data_plots.hpp"
#include "orvex/reflections/saint_raw.hpp"

namespace {

namespace fs = std::filesystem;

struct Files {
  fs::path folder, fcf, raw;
  long records = 0;
  Files() = default;
  Files(Files&& other) noexcept
      : folder(std::exchange(other.folder, {})),
        fcf(std::move(other.fcf)),
        raw(std::move(other.raw)),
        records(other.records) {}
  ~Files() {
    std::error_code ec;
    if (!folder.empty()) fs::remove_all(folder, ec);
  }
};

// Made once per run in a folder of its own; Fc^2 is a fixed fraction of Fo^2 (only the reading is timed).
const Files& files() {
  static const Files made = [] {
    Files f;
    f.folder = fs::temp_directory_path() / ("orvex-bench-plots-" + std::to_string(::getpid()));
    fs::create_directories(f.folder);
    f.fcf = f.folder / "sucrose.fcf";
    f.raw = f.folder / "sucrose.raw";
    std::ifstream hkl(orvex::bench::structure_file("sucrose", "hkl"));
    std::ofstream fcf(f.fcf), raw(f.raw);
    fcf << "data_sucrose\n_shelx_refln_list_code 4\nloop_\n _refln_index_h\n";
    char line[400];
    for (std::string text; std::getline(hkl, text);) {
      int h = 0, k = 0, l = 0, batch = 0;
      double i = 0, s = 0;
      if (std::sscanf(text.c_str(), "%4d%4d%4d%8lf%8lf%4d", &h, &k, &l, &i, &s, &batch) < 5 ||
          (h == 0 && k == 0 && l == 0))
        continue;
      std::snprintf(line, sizeof line, "%4d%4d%4d%12.2f%12.2f%10.2f o\n", h, k, l, 0.97 * i, i, s);
      fcf << line;
      std::snprintf(line, sizeof line,
                    "%4d%4d%4d%8.1f%8.2f%4d%8.5f%8.5f%8.5f%8.5f%8.5f%8.5f %2s%7.2f%7.2f%8.2f%7.2f%7.2f%8.2f%6.3f%5.2f"
                    "%7.2f%7.2f%7.2f%2d%5d%9d%7d%7.2f%4d%6.3f%11d%3d\n",
                    h, k, l, i, s, batch, -0.61232, 0.24913, -0.38921, 0.80011, 0.71235, -0.54011, "AB", 512.25, 498.5,
                    static_cast<double>(f.records % 900), 1.5, 2.5, -20.0, 0.123, 1.5,
                    0.001 * static_cast<double>(f.records % 5000), 3.25, 4.5, 1, 12345, 123456789, 1234567, 0.5, 12,
                    0.987, 1234567890, 7);
      raw << line;
      ++f.records;
    }
    return f;
  }();
  return made;
}

void BM_DataPlotSucrose(benchmark::State& state) {
  const Files& f = files();
  const xtalmath::UnitCell cell(7.7160, 8.6638, 10.8118, 90.0, 102.982, 90.0);
  const orvex::DataPlotSettings settings{.y = orvex::DataPlotY::difference_over_sigma, .x = orvex::DataPlotX::sintl};
  for (auto _ : state) {
    const orvex::DataPlot plot = orvex::compute_data_plot(f.fcf, settings, cell, 0.71073);
    if (plot.points.empty()) state.SkipWithError("no points");
    benchmark::DoNotOptimize(plot.x_max);
  }
  state.SetItemsProcessed(state.iterations() * f.records);
}
BENCHMARK(BM_DataPlotSucrose)->Unit(benchmark::kMillisecond);

void BM_SaintConvertSucrose(benchmark::State& state) {
  const Files& f = files();
  for (auto _ : state) {
    const orvex::SaintConversion c = orvex::convert_saint_files({{f.raw, 1}}, {f.folder / "concat_hkl.unimerge"},
                                                                orvex::SaintBatchRule::exposure_time, 1.0);
    if (!c.error.empty()) state.SkipWithError(c.error.c_str());
    benchmark::DoNotOptimize(c.reflections);
  }
  state.SetItemsProcessed(state.iterations() * f.records);
}
BENCHMARK(BM_SaintConvertSucrose)->Unit(benchmark::kMillisecond);

}  // namespace
