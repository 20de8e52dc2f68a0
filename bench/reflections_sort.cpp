// Reflection tools on the published sucrose data (119,065 records, P 21): the sort and merge of the
// reflection file (through the scratch file as the job runs it, and held in memory), the Shell sort of
// one full load, the E statistics (merge and statistics, silent as the automatic run), and the reading
// and absence tables of HKL STATS. Nothing here opens a window; every run works in a scratch folder of
// its own that is removed afterwards.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_data.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/reflections/estats.hpp"
#include "orvex/reflections/hkl_stats.hpp"
#include "orvex/reflections/sort_merge.hpp"
#include "orvex/core/messages.hpp"
#include "xtalmath/unit_cell.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orvex;

// The routines here stay out of the window engine; should one reach it, it must not need a display.
const bool headless = [] {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  return true;
}();

// The model of the published result file (cell, P 21 operators, contents), read once.
const StructureModel* sucrose_model() {
  static const StructureModel* model = []() -> const StructureModel* {
    if (!fs::exists(bench::structure_file("sucrose", "res"))) return nullptr;
    ScopedMessageObserver quiet([](char, std::string_view) { return 1; });
    READPROPERTIESFILE(ORVEX_DATA_DIR);
    int mode = 1;
    load_shelx_model(mode, ShelxFiles{bench::structure_file("sucrose", "res"), {}, {}});
    static StructureModel copy = STRUCTURE_MODEL;
    return copy.operator_count >= 2 ? &copy : nullptr;
  }();
  return model;
}

// A throw-away folder for the output and scratch files of one benchmark.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& tag) {
    std::string pattern = (fs::temp_directory_path() / ("orvex-bench-" + tag + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a scratch folder");
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

bool ready(benchmark::State& state) {
  (void)headless;
  if (sucrose_model() != nullptr && fs::exists(bench::structure_file("sucrose", "hkl"))) return true;
  state.SkipWithError("sucrose.res / sucrose.hkl not found or not read; set ORVEX_TESTDATA_DIR");
  return false;
}

// sort_merge_file as RUN_SORT calls it: listing to "sort.lst" (here a string), the window left out.
void time_sort_merge(benchmark::State& state, int capacity) {
  if (!ready(state)) return;
  ScratchFolder folder("sort");
  SortMergeOptions options;
  options.capacity = capacity;
  std::ostringstream listing_file;
  const SortListing listing{nullptr, &listing_file};
  SortMergeCounts counts;
  for (auto _ : state) {
    listing_file.str({});
    counts = sort_merge_file(*sucrose_model(), bench::structure_file("sucrose", "hkl"), folder / "sucrose.hks",
                             folder / "file3.tmp", options, listing);
    benchmark::DoNotOptimize(counts.written);
  }
  if (counts.read != 119065) state.SkipWithError("unexpected count of reflections read");
  state.counters["written"] = static_cast<double>(counts.written);
  state.counters["scratch"] = counts.scratch_used ? 1 : 0;
  state.SetItemsProcessed(state.iterations() * counts.read);
}

void BM_SortMergeSucrose(benchmark::State& state) { time_sort_merge(state, sort_capacity); }
void BM_SortMergeSucroseInMemory(benchmark::State& state) { time_sort_merge(state, 200000); }
BENCHMARK(BM_SortMergeSucrose)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortMergeSucroseInMemory)->Unit(benchmark::kMillisecond);

// SORT_SORT on one full load (15,000 observations) of the sucrose representatives in reading order.
void BM_SortSortFullLoad(benchmark::State& state) {
  if (!ready(state)) return;
  MergeSymmetry symmetry;
  std::string error;
  if (!build_merge_symmetry(*sucrose_model(), symmetry, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<std::int32_t> keys;
  std::vector<float> f;
  {
    std::ifstream in(bench::structure_file("sucrose", "hkl"));
    std::string line;
    while (static_cast<int>(keys.size()) < sort_capacity && std::getline(in, line)) {
      if (line.size() < 28) continue;
      const int h = std::stoi(line.substr(0, 4)), k = std::stoi(line.substr(4, 4)), l = std::stoi(line.substr(8, 4));
      const Representative r = merge_representative(symmetry, h, k, l);
      if (r.absent || !sort_key_fits(h, k, l)) continue;
      keys.push_back(r.key);
      f.push_back(std::sqrt(std::abs(std::stof(line.substr(12, 8)))));
    }
  }
  const int n = static_cast<int>(keys.size());
  std::vector<std::int32_t> key(keys.size()), serial(keys.size());
  std::vector<float> a(keys.size()), b(keys.size());
  for (auto _ : state) {
    state.PauseTiming();
    key = keys;
    a = f;
    b = f;
    for (int i = 0; i < n; ++i) serial[static_cast<std::size_t>(i)] = i;
    state.ResumeTiming();
    SORT_SORT(a, b, key, serial, n);
    benchmark::DoNotOptimize(key.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SortSortFullLoad)->Unit(benchmark::kMillisecond);

// The E statistics of the automatic run: the merge with the model's symmetry, then the statistics on
// the cards of "e-stats.ins", silent and without graphs.
void BM_EstatsSucrose(benchmark::State& state) {
  if (!ready(state)) return;
  ScratchFolder folder("estats");
  const StructureModel& model = *sucrose_model();
  std::vector<std::string> cards;
  {
    std::istringstream text(estats_instruction_text(model, 1));
    for (std::string line; std::getline(text, line);) cards.push_back(line);
  }
  const std::string scratch = (folder / "file3.tmp").string();
  std::vector<std::string> listing;
  const auto sink = [&listing](std::string_view line) { listing.emplace_back(line); };
  std::vector<EstatsReflection> merged;
  EstatsResult result;
  for (auto _ : state) {
    listing.clear();
    std::string message;
    if (!estats_merge(model, bench::structure_file("sucrose", "hkl").string(), scratch, sink, merged, message)) {
      state.SkipWithError(message.c_str());
      return;
    }
    result = estats_statistics(cards, merged, 1, sink, nullptr);
    // Not on a double member: with GCC the lvalue form of DoNotOptimize can overwrite a double.
    benchmark::DoNotOptimize(result.verdict);
  }
  if (!result.ok) state.SkipWithError(result.failure.c_str());
  state.counters["merged"] = static_cast<double>(merged.size());
  state.counters["P_centric"] = result.probability;
  state.SetLabel(std::string("verdict ") + result.verdict);
  state.SetItemsProcessed(state.iterations() * 119065);
}
BENCHMARK(BM_EstatsSucrose)->Unit(benchmark::kMillisecond);

// The statistics alone on the merged data, with the full listing (silent 0) but no graphs.
void BM_EstatsStatisticsOnly(benchmark::State& state) {
  if (!ready(state)) return;
  ScratchFolder folder("estats-stat");
  const StructureModel& model = *sucrose_model();
  std::vector<std::string> cards;
  {
    std::istringstream text(estats_instruction_text(model, 1));
    for (std::string line; std::getline(text, line);) cards.push_back(line);
  }
  std::vector<EstatsReflection> merged;
  std::string message;
  if (!estats_merge(model, bench::structure_file("sucrose", "hkl").string(), (folder / "file3.tmp").string(), nullptr,
                    merged, message)) {
    state.SkipWithError(message.c_str());
    return;
  }
  std::size_t lines = 0;
  const auto sink = [&lines](std::string_view) { ++lines; };
  for (auto _ : state) {
    const EstatsResult result = estats_statistics(cards, merged, 0, sink, nullptr);
    benchmark::DoNotOptimize(result.verdict);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(merged.size()));
}
BENCHMARK(BM_EstatsStatisticsOnly)->Unit(benchmark::kMillisecond);

// HKL STATS: reading the file as the statistics read it (F-squared data).
void BM_HklStatsRead(benchmark::State& state) {
  if (!ready(state)) return;
  HklStatsData data;
  for (auto _ : state) {
    data = read_hkl_stats_data(bench::structure_file("sucrose", "hkl").string(), 4);
    benchmark::DoNotOptimize(data.h.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_HklStatsRead)->Unit(benchmark::kMillisecond);

// The nine absence tables on data already read.
void BM_HklAbsenceTables(benchmark::State& state) {
  if (!ready(state)) return;
  const HklStatsData data = read_hkl_stats_data(bench::structure_file("sucrose", "hkl").string(), 4);
  for (auto _ : state) {
    const std::vector<AbsenceTable> tables = hkl_absence_tables(data);
    benchmark::DoNotOptimize(tables.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_HklAbsenceTables)->Unit(benchmark::kMillisecond);

// The whole listing of HKL STATS (shells, ranges, absence tables) on data already read, to a string.
void BM_HklStatistics(benchmark::State& state) {
  if (!ready(state)) return;
  const HklStatsData data = read_hkl_stats_data(bench::structure_file("sucrose", "hkl").string(), 4);
  const xtalmath::UnitCell& cell = sucrose_model()->cell;
  const auto sintl = [&cell](int h, int k, int l) { return 0.5 * std::sqrt(std::max(cell.inverse_d2(h, k, l), 0.0)); };
  const double lambda = sucrose_model()->wavelength > 0 ? sucrose_model()->wavelength : 0.71073;
  std::ostringstream listing;
  for (auto _ : state) {
    listing.str({});
    if (!hkl_statistics(data, lambda, sintl, nullptr, &listing)) {
      state.SkipWithError("hkl_statistics refused the cell and wavelength");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_HklStatistics)->Unit(benchmark::kMillisecond);

}  // namespace
