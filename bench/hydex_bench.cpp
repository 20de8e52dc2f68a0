// DODUVU on sucrose's heavy atoms (23 atoms): one terminal search (26 minimisations and the holes' own)
// and one contour map (2809 energies and the contours of eight levels).
#include "bench_model.hpp"
#include "orvex/hydex/contour.hpp"
#include "orvex/hydex/interpreter.hpp"
#include "orvex/hydex/site_search.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace orvex::hydex;

// Builds a model of the published structure without its hydrogens once, then times two HYDEX calls
// on it: a terminal search from C1 and a contour map centred there. Both benchmarks fetch the same
// static object before their loops, so loading and filtering stay out of the timings. Atoms and
// labels are filled side by side and share one index, which is also the numbering that c1 and the
// requests use.
struct Sucrose {
  PotentialField field{Metric(xtalmath::UnitCell()), {}, {}};
  std::vector<std::string> labels;
  int c1 = 0;
};

const Sucrose& sucrose() {
  static const Sucrose s = [] {
    orvex::bench::load_published_model("sucrose");
    const RunModel all = run_model_of(orvex::STRUCTURE_MODEL);
    Sucrose r;
    r.field = PotentialField{Metric(all.cell), {}, {}};
    for (std::size_t i = 0; i < all.atoms.size(); ++i)
      if (all.sfac_names[static_cast<std::size_t>(all.atoms[i].slot - 1)] != "H") {
        // The size before the push is the index this atom is about to get, so c1 counts kept atoms
        // and skips hydrogens. With no label C1 it stays 0.
        if (all.labels[i] == "C1") r.c1 = static_cast<int>(r.field.atoms.size());
        r.field.atoms.push_back(all.atoms[i]);
        r.labels.push_back(all.labels[i]);
      }
    std::string unknown;
    fill_element_slots(
        r.field.slots, all.sfac_names, [](const std::string&) {}, unknown);
    return r;
  }();
  return s;
}

void BM_HydexTerminalSearch(benchmark::State& state) {
  const Sucrose& s = sucrose();
  SiteRequest request;
  request.bonded[0] = s.c1;
  request.target = {1.0, 1.0, 1.0};
  const SearchOutput quiet{[](const std::string&) {}, [](const std::string&) {}};
  for (auto _ : state) benchmark::DoNotOptimize(search_site(s.field, s.labels, request, 250, 0, quiet));
}
BENCHMARK(BM_HydexTerminalSearch)->Unit(benchmark::kMillisecond);

void BM_HydexContourMap(benchmark::State& state) {
  const Sucrose& s = sucrose();
  PlotRequest request;
  request.centre = s.field.atoms[static_cast<std::size_t>(s.c1)].xyz;
  request.site.kind = 1;
  request.site.target = {1.0, 1.0, 1.0};
  // Swaps C1 with atom 0 to put it first while listing each atom once: c1 = 3 gives 3, 1, 2, 0, 4
  // and so on.
  for (int i = 0; i < static_cast<int>(s.field.atoms.size()); ++i)
    request.site.neighbours.push_back(i == 0 ? s.c1 : i == s.c1 ? 0 : i);
  for (auto _ : state) benchmark::DoNotOptimize(contour_map(s.field, s.labels, request, RunSettings{}));
}
BENCHMARK(BM_HydexContourMap)->Unit(benchmark::kMillisecond);

}  // namespace
