// The crystallographic transform of wkob92 on the grid of p21c (a 10.51, b 20.90, c 20.51 Å at one third
// of an ångström): one map from every index of the hemisphere out to 0.9 Å.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "wkob92/fft.hpp"
#include "wkob92/mapgeom.hpp"

namespace {

// Times the transform from a list of coefficients to a density map, with the list, the grid and
// the transform object all made before the loop. The coefficients share one amplitude and take
// pseudo-random phases, so the map has no structural meaning and only the size of the problem
// matters.
void BM_P21cMap(benchmark::State& state) {
  const std::array<float, 3> edges{10.5086f, 20.9035f, 20.5072f};
  const wkob92::MapGrid grid = wkob92::choose_grid(edges, 1.0f / 3.0f);
  std::vector<wkob92::MapCoefficient> coef;
  const float d_min = 0.9f;
  const int hm = static_cast<int>(edges[0] / d_min), km = static_cast<int>(edges[1] / d_min),
            lm = static_cast<int>(edges[2] / d_min);
  unsigned seed = 12345;
  for (int l = 0; l <= lm; ++l)
    for (int h = -hm; h <= hm; ++h)
      for (int k = -km; k <= km; ++k) {
        // Keeps one of each Friedel pair in the layer l = 0; (0 0 0) stays in.
        if (l == 0 && (h < 0 || (h == 0 && k < 0))) continue;
        // 1/d squared for axes taken at right angles.
        const float s = static_cast<float>(h * h) / (edges[0] * edges[0]) +
                        static_cast<float>(k * k) / (edges[1] * edges[1]) +
                        static_cast<float>(l * l) / (edges[2] * edges[2]);
        if (s > 1.0f / (d_min * d_min)) continue;
        // Unsigned overflow wraps by definition, so the sequence is the same in each run.
        seed = seed * 1103515245u + 12345u;
        // Tenths of a degree to radians: 900 gives 90 degrees, 1.5708.
        const float phase = static_cast<float>(seed % 3600u) * 0.0017453292f;
        coef.push_back({h, k, l, 100.0f * std::cos(phase), 100.0f * std::sin(phase)});
      }
  wkob92::MapTransform transform(grid.nx, grid.ny, grid.nz);
  wkob92::DensityMap map;
  for (auto _ : state) {
    transform.transform(coef, map);
    benchmark::DoNotOptimize(map.values.data());
  }
  state.counters["points"] = static_cast<double>(map.values.size());
  state.counters["coefficients"] = static_cast<double>(coef.size());
}
BENCHMARK(BM_P21cMap)->Unit(benchmark::kMillisecond);

}  // namespace
