// fortio benchmarks: writing and reading 100k HKLF-4 reflection records "(3I4,2F8.2,I4)".
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "fortio/fortio.hpp"

namespace {

constexpr int n_records = 100000;

struct Reflection {
  int h, k, l;
  double fo, sigma;
  int batch;
};

Reflection reflection(int i) {
  return {i % 41 - 20, (i / 41) % 41 - 20, i / 1681 - 30, 0.37 * (i % 9973) + 0.005, 0.01 * (i % 331) + 0.125,
          1 + i % 3};
}

std::string hkl_text() {
  static const std::string text = [] {
    std::string out;
    const fortio::Format f("(3I4,2F8.2,I4)");
    for (int i = 0; i < n_records; ++i) {
      const Reflection r = reflection(i);
      fortio::write(out, f, r.h, r.k, r.l, r.fo, r.sigma, r.batch);
      out += '\n';
    }
    return out;
  }();
  return text;
}

void BM_WriteRecord(benchmark::State& state) {
  using namespace fortio;
  std::string out;
  out.reserve(34 * n_records);
  for (auto _ : state) {
    out.clear();
    for (int i = 0; i < n_records; ++i) {
      const Reflection r = reflection(i);
      Record rec(out);
      rec << I(4) << r.h << r.k << r.l << F(8, 2) << r.fo << r.sigma << I(4) << r.batch;
      out += '\n';
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * n_records);
}
BENCHMARK(BM_WriteRecord)->Unit(benchmark::kMillisecond);

void BM_WriteFormat(benchmark::State& state) {
  const fortio::Format f("(3I4,2F8.2,I4)");
  std::string out;
  out.reserve(34 * n_records);
  for (auto _ : state) {
    out.clear();
    for (int i = 0; i < n_records; ++i) {
      const Reflection r = reflection(i);
      fortio::write(out, f, r.h, r.k, r.l, r.fo, r.sigma, r.batch);
      out += '\n';
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * n_records);
}
BENCHMARK(BM_WriteFormat)->Unit(benchmark::kMillisecond);

// Reads every record of a line source; the sum keeps the compiler from dropping the reads.
template <class Source>
double read_all(Source& src, const fortio::Format& f) {
  Reflection r{};
  double sum = 0;
  while (fortio::read(src, f, r.h, r.k, r.l, r.fo, r.sigma, r.batch)) sum += r.fo;
  return sum;
}

void BM_ReadFormat(benchmark::State& state) {
  const std::string text = hkl_text();
  const fortio::Format f("(3I4,2F8.2,I4)");
  for (auto _ : state) {
    fortio::TextLines src(text);
    benchmark::DoNotOptimize(read_all(src, f));
  }
  state.SetItemsProcessed(state.iterations() * n_records);
}
BENCHMARK(BM_ReadFormat)->Unit(benchmark::kMillisecond);

void BM_ReadStreamLines(benchmark::State& state) {
  const std::string text = hkl_text();
  const fortio::Format f("(3I4,2F8.2,I4)");
  for (auto _ : state) {
    std::istringstream in(text);
    fortio::LineReader src(in);
    benchmark::DoNotOptimize(read_all(src, f));
  }
  state.SetItemsProcessed(state.iterations() * n_records);
}
BENCHMARK(BM_ReadStreamLines)->Unit(benchmark::kMillisecond);

void BM_ReadList(benchmark::State& state) {
  const std::string text = hkl_text();
  for (auto _ : state) {
    fortio::TextLines src(text);
    Reflection r{};
    double sum = 0;
    while (fortio::read_list(src, r.h, r.k, r.l, r.fo, r.sigma, r.batch)) sum += r.fo;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n_records);
}
BENCHMARK(BM_ReadList)->Unit(benchmark::kMillisecond);

}  // namespace
