// Reading SHELX HKLF 4 reflection files: a file of 1,000,000 records read through the one record reader,
// and the same records through the readers of the reflection list and of the space-group assignment. The
// file is written once, into a scratch folder removed at exit: the published sucrose reflections repeated
// with l shifted by 40 each time, written by the shared record writer, every third copy scaled by 30 and
// every third by 300, so that its forms mix F8.2, F8.1 and F8.0 as real data of a wide range do.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_data.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "orvex/reflections/shelx_records.hpp"
#include "orvex/symmetry/assign_support.hpp"
#include "orvex/symmetry/reflection_list.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orvex;

constexpr int file_records = 1000000;

// The scratch folder with the two files: all records, and the first reflection_list_capacity of them
// (what the reflection list keeps of any file).
class BenchFiles {
 public:
  BenchFiles() {
    std::vector<HklRecord> source;
    HklRecordReader in(bench::structure_file("sucrose", "hkl"), {HklFields::batch});
    for (HklRecord r; in.next(r) == HklLine::record;) source.push_back(r);
    if (source.empty())
      throw std::runtime_error("no reflections in " + bench::structure_file("sucrose", "hkl").string());

    std::string pattern = (fs::temp_directory_path() / "orvex-bench-hkl-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a scratch folder");
    folder_ = pattern;
    std::string text, head;
    text.reserve(34 * static_cast<std::size_t>(file_records));
    constexpr float scales[] = {1.0f, 30.0f, 300.0f};
    for (int n = 0; n < file_records; ++n) {
      const auto copy = static_cast<std::size_t>(n) / source.size();
      const HklRecord& r = source[static_cast<std::size_t>(n) % source.size()];
      const float scale = scales[copy % 3];
      format_shelx_record(text, r.h, r.k, r.l + 40 * static_cast<int>(copy), scale * static_cast<float>(r.intensity),
                          scale * static_cast<float>(r.sigma), r.batch);
      text += '\n';
      if (n + 1 == reflection_list_capacity) head = text;
    }
    format_shelx_record(text, 0, 0, 0, 0.0f, 0.0f, 0);
    text += '\n';
    std::ofstream(all(), std::ios::binary) << text;
    std::ofstream(first(), std::ios::binary) << head;
  }
  ~BenchFiles() {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  fs::path all() const { return folder_ / "million.hkl"; }
  fs::path first() const { return folder_ / "first.hkl"; }

 private:
  fs::path folder_;
};

const BenchFiles* files(benchmark::State& state) {
  static std::unique_ptr<BenchFiles> made = []() -> std::unique_ptr<BenchFiles> {
    try {
      return std::make_unique<BenchFiles>();
    } catch (const std::exception&) {
      return nullptr;
    }
  }();
  if (!made) state.SkipWithError("cannot read sucrose.hkl or write the scratch files; set ORVEX_TESTDATA_DIR");
  return made.get();
}

void set_bytes(benchmark::State& state, const fs::path& file) {
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(file)));
}

// The one reader, as the sort and merge takes its records: every field through the batch number.
void BM_HklRecordReader(benchmark::State& state) {
  const BenchFiles* f = files(state);
  if (!f) return;
  long records = 0;
  for (auto _ : state) {
    HklRecordReader in(f->all(), {HklFields::batch});
    records = 0;
    double sum = 0;
    for (HklRecord r; in.next(r) == HklLine::record;) {
      ++records;
      sum += r.intensity;
    }
    benchmark::DoNotOptimize(sum);
  }
  if (records != file_records) state.SkipWithError("unexpected count of records");
  set_bytes(state, f->all());
}
BENCHMARK(BM_HklRecordReader)->Unit(benchmark::kMillisecond);

// The reader of the space-group assignment, all records into growing columns.
void BM_ReadAllReflections(benchmark::State& state) {
  const BenchFiles* f = files(state);
  if (!f) return;
  std::size_t count = 0;
  for (auto _ : state) {
    const ReflectionColumns data = read_all_reflections(f->all().string());
    count = data.size();
    benchmark::DoNotOptimize(data.h.data());
  }
  if (count != static_cast<std::size_t>(file_records)) state.SkipWithError("unexpected count of records");
  set_bytes(state, f->all());
}
BENCHMARK(BM_ReadAllReflections)->Unit(benchmark::kMillisecond);

// The reflection list, on the part of the file it keeps.
void BM_ReadReflectionFile(benchmark::State& state) {
  const BenchFiles* f = files(state);
  if (!f) return;
  ReflectionList list;
  int count = 0;
  for (auto _ : state) {
    count = read_reflection_file(f->first().string(), list).count;
    benchmark::DoNotOptimize(list.mean_isigma);
  }
  if (count != reflection_list_capacity) state.SkipWithError("unexpected count of records");
  set_bytes(state, f->first());
}
BENCHMARK(BM_ReadReflectionFile)->Unit(benchmark::kMillisecond);

}  // namespace
