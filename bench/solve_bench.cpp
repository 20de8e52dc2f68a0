// Solver benchmarks: reading, screening and merging the sucrose data (119,065 reflections, P2₁),
// the data reduction that every direct-methods run starts with.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>

#include "bench_data.hpp"
#include "fortio/lines.hpp"
#include "orvex/solve/merge.hpp"
#include "orvex/solve/reflections.hpp"
#include "orvex/solve/resolution.hpp"

namespace {

using namespace orvex::solve;

// Holds the reflection file in memory and times the stages of data reduction on it: reading with
// screening, merging alone, and the whole chain through the resolution statistics. Because the
// text is loaded once, before the timed loops, disk access is not measured. Each benchmark first
// checks that the text is there, then builds the symmetry by hand. From there the screen collects
// accepted reflections, the merge turns them into unique records and shells, and the statistics
// work on the shells.
const std::string& sucrose_text() {
  static const std::string text = [] {
    std::ifstream in(orvex::bench::structure_file("sucrose", "hkl"), std::ios::binary);
    // A file that cannot be opened gives an empty string, which is what have_data tests for.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  return text;
}

// CELL 0.71073 7.7160 8.6638 10.8118 90 102.982 90, LATT -1, SYMM -X, 1/2+Y, -Z
ReductionSymmetry sucrose_symmetry() {
  ReductionSymmetry s;
  s.operators.push_back(xtalmath::SymOp::identity());
  // The 12 is 12/24, the half translation along b.
  s.operators.push_back({{{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, {0, 12, 0}});  // translation in 24ths
  s.lattice.push_back({0, 0, 0});
  s.noncentrosymmetric = true;
  const double lambda = 0.71073, a = 7.716, b = 8.6638, c = 10.8118;
  const double beta = 102.982 * std::numbers::pi / 180;
  // Reciprocal axis lengths of a monoclinic cell: a and c are divided by sin(beta), while b is
  // perpendicular to both and needs no correction.
  const double as = 1 / (a * std::sin(beta)), bs = 1 / b, cs = 1 / (c * std::sin(beta));
  const double q = lambda * lambda / 4;
  // With q = lambda²/4 the quadratic form in h, k, l gives sin²(theta) directly: 0 1 0 gives
  // 0.12628 / 75.061, about 0.00168. The fifth term is the h·l one; its minus sign comes from
  // cos(beta*) = -cos(beta), so with beta above 90 degrees it is positive.
  s.metric = {q * as * as, q * bs * bs, q * cs * cs, 0, -2 * q * as * cs * std::cos(beta), 0};
  return s;
}

bool have_data(benchmark::State& state) {
  if (sucrose_text().empty()) {
    state.SkipWithError("sucrose.hkl not found; set ORVEX_TESTDATA_DIR");
    return false;
  }
  return true;
}

void BM_ReadAndScreen(benchmark::State& state) {
  if (!have_data(state)) return;
  const ReductionSymmetry sym = sucrose_symmetry();
  const HklfSettings hklf;
  for (auto _ : state) {
    std::string listing;
    ReflectionScreen screen(sym, hklf, listing);
    // At 28 characters a record, 2800 characters reserve 101 places. Line ends and longer records
    // lower the real count, so the vector need not grow during the timed read.
    screen.accepted().reserve(sucrose_text().size() / 28 + 1);  // as the phase does from the file size
    fortio::TextLines lines(sucrose_text());
    read_formatted_reflections(lines, screen);
    benchmark::DoNotOptimize(screen.accepted().data());
  }
  state.SetItemsProcessed(state.iterations() * 119065);
}
BENCHMARK(BM_ReadAndScreen)->Unit(benchmark::kMillisecond);

void BM_Merge(benchmark::State& state) {
  if (!have_data(state)) return;
  const ReductionSymmetry sym = sucrose_symmetry();
  const HklfSettings hklf;
  std::string listing;
  ReflectionScreen screen(sym, hklf, listing);
  fortio::TextLines lines(sucrose_text());
  read_formatted_reflections(lines, screen);
  MergeSettings ms;
  // Must agree with the lambda that sucrose_symmetry builds into the metric.
  ms.wavelength = 0.71073;
  std::vector<UniqueReflectionRecord> records;
  for (auto _ : state) {
    std::string out, window, result;
    ResolutionShells shells;
    const auto stats =
        merge_equivalents(screen.accepted(), screen.counts(), 0, sym, ms, shells, records, out, window, result);
    benchmark::DoNotOptimize(stats.rint_num);
  }
  // Counts accepted reflections, not records in the file, since the screen has already dropped the
  // others before the merge.
  state.SetItemsProcessed(state.iterations() * static_cast<long>(screen.accepted().size()));
}
BENCHMARK(BM_Merge)->Unit(benchmark::kMillisecond);

// Reading, merging and the resolution table with its theoretical reflections: phase 2 whole.
void BM_ReduceSucrose(benchmark::State& state) {
  if (!have_data(state)) return;
  const ReductionSymmetry sym = sucrose_symmetry();
  const HklfSettings hklf;
  std::vector<UniqueReflectionRecord> records;
  for (auto _ : state) {
    std::string listing, window, result;
    ReflectionScreen screen(sym, hklf, listing);
    screen.accepted().reserve(sucrose_text().size() / 28 + 1);
    fortio::TextLines lines(sucrose_text());
    read_formatted_reflections(lines, screen);
    MergeSettings ms;
    ms.wavelength = 0.71073;
    // New in each pass and handed from the merge to the resolution statistics, so the merge has to
    // run first.
    ResolutionShells shells;
    merge_equivalents(screen.accepted(), screen.counts(), 0, sym, ms, shells, records, listing, window, result);
    ResolutionSettings rs;
    rs.wavelength = 0.71073;
    rs.cell = {7.716, 8.6638, 10.8118};
    // Read after the file has gone through the screen, whose counts supply it; capped at 1 because
    // sin² cannot exceed that.
    rs.max_sin2 = std::min(screen.counts().max_sin2, 1.0);
    const auto res = resolution_statistics(shells, sym, rs, listing);
    benchmark::DoNotOptimize(res.wilson.data());
  }
}
BENCHMARK(BM_ReduceSucrose)->Unit(benchmark::kMillisecond);

}  // namespace
