// The frame viewer's intensity mapping on a 4k x 4k frame: counts through the look-up table of colours
// into a 32-bit picture, beside a plain copy of the same bytes (the memory's own speed) and the level
// formula worked out for every pixel.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "frameview/display.hpp"

namespace {

constexpr int kSide = 4096;

const std::vector<std::int32_t>& frame() {
  static const std::vector<std::int32_t> counts = [] {
    std::vector<std::int32_t> c(static_cast<std::size_t>(kSide) * kSide);
    std::mt19937 rng(7);
    std::gamma_distribution<double> background(4.0, 25.0);
    for (auto& v : c) v = static_cast<std::int32_t>(background(rng));
    for (std::size_t i = 0; i < c.size(); i += 997) c[i] = 40000;
    return c;
  }();
  return counts;
}

void BM_LevelTableMap(benchmark::State& state) {
  const auto& counts = frame();
  std::vector<std::uint32_t> picture(counts.size());
  frameview::DisplayLevels levels;
  levels.scale_max = 105;
  levels.logarithmic = state.range(0) != 0;
  const frameview::LevelTable table(levels, frameview::ColourMode::Table1, 100.0f);
  for (auto _ : state) {
    table.map(counts.data(), kSide, kSide, kSide, picture.data(), kSide);
    benchmark::DoNotOptimize(picture.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(counts.size()) * 8);
}
BENCHMARK(BM_LevelTableMap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PlainCopy(benchmark::State& state) {
  const auto& counts = frame();
  std::vector<std::uint32_t> picture(counts.size());
  for (auto _ : state) {
    std::memcpy(picture.data(), counts.data(), counts.size() * 4);
    benchmark::DoNotOptimize(picture.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(counts.size()) * 8);
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);

void BM_FormulaPerPixel(benchmark::State& state) {
  const auto& counts = frame();
  std::vector<std::uint32_t> picture(counts.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < counts.size(); ++i) {
      const int level = frameview::log_level(static_cast<float>(counts[i]) + 100.0f, 105);
      picture[i] = frameview::pack(frameview::level_colour(level, frameview::ColourMode::Table1, 1.0f));
    }
    benchmark::DoNotOptimize(picture.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(counts.size()) * 8);
}
BENCHMARK(BM_FormulaPerPixel)->Unit(benchmark::kMillisecond);

}  // namespace
