// GEOM on p21c (104 atoms, P2(1)/c): the bonds, angles and torsions, all contacts up to 3.5 Å, and a
// whole run with every table and the contact listing written to files.
#include "bench_model.hpp"
#include "orvex/geom/geom_run.hpp"
#include "orvex/geom/geometry.hpp"
#include "orvex/model/gx_model.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

using namespace orvex::geom;

const orvex::StructureModel& p21c() {
  static const orvex::StructureModel model = [] {
    orvex::bench::load_published_model("p21c");
    orvex::StructureModel m = orvex::STRUCTURE_MODEL;
    orvex::convert_to_gx(m, true);
    return m;
  }();
  return model;
}

void BM_GeomBondsAnglesTorsions(benchmark::State& state) {
  const Working w = working_values(p21c());
  for (auto _ : state) {
    const BondSearch bonds = find_bonds(w, false, Limits{});
    benchmark::DoNotOptimize(find_angles(w, bonds));
    benchmark::DoNotOptimize(find_torsions(w, bonds));
  }
  state.counters["atoms"] = static_cast<double>(w.atoms.size());
}
BENCHMARK(BM_GeomBondsAnglesTorsions)->Unit(benchmark::kMillisecond);

void BM_GeomContactsTo3_5(benchmark::State& state) {
  const Working w = working_values(p21c());
  std::size_t count = 0;
  for (auto _ : state) {
    const auto contacts = find_contacts(w, ContactMode::all, Limits{0.01, 3.5});
    count = contacts.size();
    benchmark::DoNotOptimize(contacts.data());
  }
  state.counters["contacts"] = static_cast<double>(count);
}
BENCHMARK(BM_GeomContactsTo3_5)->Unit(benchmark::kMillisecond);

void BM_GeomWholeRun(benchmark::State& state) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "orvex-geom-bench";
  std::filesystem::create_directories(folder);
  Settings s;
  s.atoms_table = s.bond_table = s.angle_table = s.torsion_table = 1;
  s.contacts = 1;
  s.dmax = 3.5;
  const RunFiles files{folder / "geom.lst", folder / "p21c.tb", folder / "tables.lst"};
  for (auto _ : state) {
    std::string error;
    if (!run_geom(
            s, p21c(), files, nullptr, [](const std::string&) {}, error))
      state.SkipWithError(error.c_str());
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_GeomWholeRun)->Unit(benchmark::kMillisecond);

}  // namespace
