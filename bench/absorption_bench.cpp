// Absorption corrections: the integrated transmission table of one mu R (sphere and cylinder), the
// spherical correction of sucrose's 119,065 reflections, and the psi-scan factor of one reflection.
#include "bench_data.hpp"
#include "orvex/absorption/psi_scan.hpp"
#include "orvex/absorption/shape_correction.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <numbers>

namespace {

void BM_ShapeTransmissionTable(benchmark::State& state) {
  const auto shape = state.range(0) == 1 ? orvex::CrystalShape::sphere : orvex::CrystalShape::cylinder;
  for (auto _ : state) benchmark::DoNotOptimize(orvex::ShapeTransmission(shape, 2.5).at(30));
}
BENCHMARK(BM_ShapeTransmissionTable)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_SphericalCorrectionSucrose(benchmark::State& state) {
  const xtalmath::UnitCell cell(7.7160, 8.6638, 10.8118, 90, 102.982, 90);
  const std::filesystem::path output = std::filesystem::temp_directory_path() / "bench_spherical.hkl";
  long corrected = 0;
  for (auto _ : state) {
    const auto result = orvex::correct_for_shape(orvex::CrystalShape::sphere, 1.2, cell, 0.71073,
                                                 orvex::bench::structure_file("sucrose", "hkl"), output);
    corrected = result.corrected;
  }
  std::filesystem::remove(output);
  state.counters["reflections"] = static_cast<double>(corrected);
}
BENCHMARK(BM_SphericalCorrectionSucrose)->Unit(benchmark::kMillisecond);

void BM_PsiScanFactor(benchmark::State& state) {
  orvex::PsiScanState s;
  s.scan_step = 10;
  s.grid_count = 37;
  s.mu = 1.0;
  s.r = 0.1;
  for (int j = 1; j <= 37; ++j) s.working[j] = 0.8 + 0.2 * std::cos((j - 1) * 20 * std::numbers::pi / 180);
  double phi = 0;
  for (auto _ : state) {
    phi = std::fmod(phi + 7.3, 360.0);
    benchmark::DoNotOptimize(orvex::PSI_CORF(phi, 12.5, 47.0, 1, s));
  }
}
BENCHMARK(BM_PsiScanFactor);

}  // namespace
