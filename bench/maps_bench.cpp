// The Fourier synthesis of a full-cell map of p21c at 0.3 Å against gemmi's FFT of the same coefficients
// on the same grid, in one run.
#include "bench_model.hpp"
#include "orvex/maps/reflections.hpp"
#include "orvex/maps/synthesis.hpp"

#include <gemmi/fourier.hpp>
#include <gemmi/symmetry.hpp>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>

namespace {

using namespace orvex::maps;

// Prepares one set of observed map coefficients and one grid for p21c, then times two Fourier
// syntheses from them. The setup is built once and shared, so both transforms get the same terms,
// cell and grid size. Orvex writes into a map allocated before its loop, whereas gemmi returns a
// new map on each pass, so its allocation is timed too.
struct Setup {
  std::optional<MapInput> input;
  CoefficientSet coefficients;
  GridSize grid;
};

const Setup& p21c() {
  static const Setup setup = [] {
    Setup s;
    orvex::bench::load_published_model("p21c");
    std::string error;
    s.input = map_input_from_hkl(orvex::STRUCTURE_MODEL, orvex::bench::structure_file("p21c", "hkl"), error);
    // Initialising the static has no benchmark state to report an error to, and the lines below
    // dereference input.
    if (!s.input) std::abort();
    s.coefficients = map_coefficients(s.input->reflections, CoefficientKind::observed, s.input->group, s.input->cell,
                                      {}, s.input->f000);
    // Comes after the coefficients because the choice of grid takes their terms as well as the
    // cell, the group and the 0.3 Å spacing.
    s.grid = choose_grid(s.input->cell, s.input->group, 0.3, s.coefficients.terms);
    return s;
  }();
  return setup;
}

void BM_OrvexSynthesis(benchmark::State& state) {
  const Setup& s = p21c();
  DensityMap map(s.grid, s.input->cell);
  std::string error;
  for (auto _ : state) {
    fourier_synthesis(s.coefficients, s.input->group, map, error);
    benchmark::DoNotOptimize(map.values().data());
  }
  state.SetLabel(std::to_string(s.grid.nu) + "x" + std::to_string(s.grid.nv) + "x" + std::to_string(s.grid.nw));
}
BENCHMARK(BM_OrvexSynthesis)->Unit(benchmark::kMillisecond);

// Gives gemmi's transform template the reflection interface it expects without copying the terms.
// It keeps a bare pointer, so the coefficient vector must outlive it; the static setup does.
struct GemmiCoefficients {
  const std::vector<MapCoefficient>* terms;
  gemmi::UnitCell cell;
  const gemmi::SpaceGroup* group;
  using num_type = double;
  std::size_t size() const { return terms->size(); }
  std::size_t stride() const { return 1; }
  gemmi::Miller get_hkl(std::size_t i) const { return (*terms)[i].hkl; }
  // gemmi takes amplitude and phase, the phase in radians, so the complex value is split: 3 + 4i
  // gives 5 here and about 0.927 from get_phi.
  double get_f(std::size_t i) const { return std::abs((*terms)[i].value); }
  double get_phi(std::size_t i) const { return std::arg((*terms)[i].value); }
  const gemmi::UnitCell& unit_cell() const { return cell; }
  const gemmi::SpaceGroup* spacegroup() const { return group; }
};

void BM_GemmiSynthesis(benchmark::State& state) {
  const Setup& s = p21c();
  const auto& c = s.input->cell;
  GemmiCoefficients theirs{&s.coefficients.terms, gemmi::UnitCell(c.a(), c.b(), c.c(), c.alpha(), c.beta(), c.gamma()),
                           gemmi::find_spacegroup_by_name("P 1 21/c 1")};
  for (auto _ : state) {
    // The sample rate of 0 adds no demand of its own and true asks for exactly the given size,
    // which keeps gemmi from choosing another grid.
    auto map = gemmi::transform_f_phi_to_map<float>(theirs, {s.grid.nu, s.grid.nv, s.grid.nw}, 0, true);
    benchmark::DoNotOptimize(map.data.data());
  }
}
BENCHMARK(BM_GemmiSynthesis)->Unit(benchmark::kMillisecond);

}  // namespace
