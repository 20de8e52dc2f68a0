// wkob92 on a large cubic cell: a phenol-like molecule (six carbon atoms in a ring, an oxygen and five
// hydrogen atoms) placed by the suite's generator of computed data in Fm-3m with a = 41 Å, 192 molecules
// in the cell, its data to theta 67.5 degrees with Cu K-alpha (0.83 Å) and 2 % noise. The best recycled
// phase sets of such a crystal end just above R = 20 %, so that %fourier recycles every set of the
// phasing and of the search from random phases: a run spends its time in the recycling's structure
// factors, maps, peak searches and interpretations.
//   BM_LargeCubicSolve: the whole job as the KOB92 front end writes it (all data), CPU time of every
//     thread; counters: the model's seven heavy atoms found within 0.3 Å (under the group and its two
//     origins), the final R in per cent.
//   BM_LargeCubicMap: one map of the recycling's grid (125 x 125 x 128) from the model's phases, with its
//     peak search.
//   BM_LargeCubicStructureFactors: the structure factors of the model's heavy atoms against its data,
//     refined in seven passes as the recycling's second stage does.
#include <benchmark/benchmark.h>

#include <gemmi/elem.hpp>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "computed_data.hpp"
#include "wkob92/crystal.hpp"
#include "wkob92/fourier.hpp"
#include "wkob92/job.hpp"
#include "wkob92/lists.hpp"
#include "wkob92/peaks.hpp"
#include "wkob92/sfls.hpp"
#include "wkob92/shell.hpp"
#include "wkob92/structure_file.hpp"

namespace {

struct Crystal {
  computed_data::Model model;
  computed_data::Data data;
};

// The crystal, made once: a = 41 Å needs more random placements than the generator's default before the
// molecule fits among its 191 images.
const Crystal* crystal() {
  static const std::optional<Crystal> made = []() -> std::optional<Crystal> {
    computed_data::MoleculeOptions molecule;
    molecule.kind = computed_data::MoleculeKind::flake;
    molecule.heavy_atoms = 7;
    molecule.seed = 48;
    computed_data::PlacementOptions placement;
    placement.group = "-F 4 2 3";
    placement.cell = computed_data::UnitCell(41.0, 41.0, 41.0, 90.0, 90.0, 90.0);
    placement.grow_c = true;
    placement.attempts = 10000;
    Crystal c{computed_data::make_structure(molecule, placement, "phenol in Fm-3m"), {}};
    if (std::abs(c.model.cell.a() - 41.0) > 1e-9) return std::nullopt;
    c.data = computed_data::compute(c.model, computed_data::molecule_data());
    return c;
  }();
  return made ? &*made : nullptr;
}

std::string content_line(const computed_data::Model& model) {
  std::string line = "content";
  for (const auto& [element, count] : computed_data::cell_content(model))
    line += " " + element + " " + std::to_string(count);
  return line;
}

// The shortest distance (Å) from x to the images of y under the group, over the lattice translations.
double image_distance(const computed_data::Model& model, const std::vector<gemmi::Op>& ops,
                      const std::array<double, 3>& x, const std::array<double, 3>& y) {
  const double a = model.cell.a();  // cubic
  double best = 1e9;
  for (const gemmi::Op& op : ops) {
    const std::array<double, 3> image = op.apply_to_xyz(y);
    const std::array<double, 3> d{image[0] - x[0], image[1] - x[1], image[2] - x[2]};
    double s = 0.0;
    for (double v : d) s += (v - std::round(v)) * (v - std::round(v));
    best = std::min(best, a * std::sqrt(s));
  }
  return best;
}

// How many of the model's heavy atoms an atom of the solution lies within 0.3 Å of, at the better of the
// group's two origins (0 and 1/2, 1/2, 1/2).
int heavy_atoms_found(const computed_data::Model& model, const std::vector<std::array<double, 3>>& sites) {
  const std::vector<gemmi::Op> ops = computed_data::group_operations(model.group).all_ops_sorted();
  int best = 0;
  for (const double shift : {0.0, 0.5}) {
    int found = 0;
    for (const computed_data::Atom& atom : model.atoms) {
      if (atom.element == "H") continue;
      const std::array<double, 3> x{atom.xyz[0] + shift, atom.xyz[1] + shift, atom.xyz[2] + shift};
      if (std::any_of(sites.begin(), sites.end(),
                      [&](const auto& s) { return image_distance(model, ops, x, s) < 0.3; }))
        ++found;
    }
    best = std::max(best, found);
  }
  return best;
}

struct Folder {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("wkob92_large_cell_bench_" + std::to_string(::getpid()));
  Folder() { std::filesystem::create_directories(path); }
  ~Folder() { std::filesystem::remove_all(path); }
};

int run_job(const std::string& commands, const std::filesystem::path& folder) {
  std::istringstream in(commands);
  std::ostringstream listing;
  wkob92::Run run(in, listing, folder);
  run.form_dat = std::filesystem::path(ORVEX_DATA_DIR) / "form.dat";
  wkob92::install_commands(run);
  return run.KOB92();
}

void BM_LargeCubicSolve(benchmark::State& state) {
  const Crystal* c = crystal();
  if (c == nullptr) {
    state.SkipWithError("the molecule did not fit in a = 41 A");
    return;
  }
  const Folder folder;
  computed_data::write_text(folder.path / "abc.hkl", computed_data::hkl_text(c->data.reflections));
  const std::string job = "%structure abc\n%data\ncell 41 41 41 90 90 90\nspacegroup f m 3 m\n" +
                          content_line(c->model) + "\nreflections " + (folder.path / "abc.hkl").string() +
                          "\nformat (3i4,2f8.0)\nfosq\n%normal\n%invariants\n%phase\n%fourier\n%end\n";
  std::vector<std::array<double, 3>> sites;
  float residual = 0.0f;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(folder.path / "abc.bin");
    state.ResumeTiming();
    if (run_job(job, folder.path) != 0) {
      state.SkipWithError("the job ended in error");
      return;
    }
  }
  wkob92::StructureFile file;
  std::string reason, title;
  if (!file.open(folder.path / "abc.bin", reason) || !file.set_up(title, false)) {
    state.SkipWithError("the structure file could not be opened");
    return;
  }
  const wkob92::AtomSet solution = wkob92::SFL15(file);
  for (const wkob92::Atom& a : solution.atoms)
    if (a.species > 0) sites.push_back({a.xyz[0], a.xyz[1], a.xyz[2]});
  residual = solution.recycling.residual;
  state.counters["heavy_atoms_found"] = heavy_atoms_found(c->model, sites);
  state.counters["atoms"] = static_cast<double>(sites.size());
  state.counters["R_percent"] = 100.0 * residual;
}
BENCHMARK(BM_LargeCubicSolve)->Unit(benchmark::kSecond)->Iterations(1)->MeasureProcessCPUTime()->UseRealTime();

// The crystal's lists as %data and %normal leave them, from a structure file made once.
const wkob92::MapInputs* prepared() {
  static const std::optional<wkob92::MapInputs> inputs = []() -> std::optional<wkob92::MapInputs> {
    const Crystal* c = crystal();
    if (c == nullptr) return std::nullopt;
    const Folder folder;
    computed_data::write_text(folder.path / "abc.hkl", computed_data::hkl_text(c->data.reflections));
    const std::string job = "%structure abc\n%data\ncell 41 41 41 90 90 90\nspacegroup f m 3 m\n" +
                            content_line(c->model) + "\nreflections " + (folder.path / "abc.hkl").string() +
                            "\nformat (3i4,2f8.0)\nfosq\n%normal\n%end\n";
    if (run_job(job, folder.path) != 0) return std::nullopt;
    wkob92::StructureFile file;
    std::string reason, title;
    if (!file.open(folder.path / "abc.bin", reason) || !file.set_up(title, false)) return std::nullopt;
    std::ostringstream out;
    return wkob92::load_map_inputs(file, out);
  }();
  return inputs ? &*inputs : nullptr;
}

// The model's heavy atoms in the species order of list 3.
wkob92::Model heavy_model(const computed_data::Model& model, const std::vector<wkob92::Species>& species) {
  wkob92::Model m;
  m.overall_b = 3.0f;
  for (const computed_data::Atom& a : model.atoms) {
    if (a.element == "H") continue;
    wkob92::ModelAtom atom;
    const int z = gemmi::Element(a.element).atomic_number();
    for (std::size_t s = 0; s < species.size(); ++s)
      if (species[s].atomic_number == z) atom.species = static_cast<int>(s) + 1;
    atom.xyz = {static_cast<float>(a.xyz[0]), static_cast<float>(a.xyz[1]), static_cast<float>(a.xyz[2])};
    atom.b = 3.0f;
    m.atoms.push_back(atom);
  }
  return m;
}

// What both benchmarks of one recycling step start from: the prepared lists, the observed reflections and
// the model's heavy atoms; none (the benchmark skipped) where the crystal could not be prepared.
struct HeavyAtomStart {
  const wkob92::MapInputs* inputs;
  std::vector<wkob92::CycleReflection> reflections;
  wkob92::Model model;
};

std::optional<HeavyAtomStart> heavy_atom_start(benchmark::State& state) {
  const Crystal* c = crystal();
  const wkob92::MapInputs* p = prepared();
  if (c == nullptr || p == nullptr) {
    state.SkipWithError("the crystal could not be prepared");
    return std::nullopt;
  }
  wkob92::MapParameters parameters;
  return HeavyAtomStart{p, wkob92::observed_reflections(p->list, p->crystal, parameters),
                        heavy_model(c->model, p->species)};
}

void BM_LargeCubicStructureFactors(benchmark::State& state) {
  const std::optional<HeavyAtomStart> begin = heavy_atom_start(state);
  if (!begin) return;
  const wkob92::MapInputs* p = begin->inputs;
  const auto& reflections = begin->reflections;
  const wkob92::Model& start = begin->model;
  wkob92::StructureFactors sf(p->crystal, p->symmetry, p->species);
  float residual = 0.0f;
  for (auto _ : state) {
    wkob92::Model model = start;
    wkob92::SfRecycling recycling;
    recycling.stage = 2;
    recycling.live_atoms = recycling.peaks_kept = recycling.peaks_expected = static_cast<int>(model.atoms.size());
    const wkob92::SfResult r = sf.run(wkob92::SfMode::refine, 3, 7, reflections, model, recycling);
    residual = recycling.residual;
    benchmark::DoNotOptimize(r.fc.data());
  }
  state.counters["reflections"] = static_cast<double>(reflections.size());
  state.counters["atoms"] = static_cast<double>(start.atoms.size());
  state.counters["R_percent"] = 100.0 * residual;
}
BENCHMARK(BM_LargeCubicStructureFactors)->Unit(benchmark::kMillisecond);

void BM_LargeCubicMap(benchmark::State& state) {
  std::optional<HeavyAtomStart> begin = heavy_atom_start(state);
  if (!begin) return;
  // The model's own phases on the observed amplitudes, as a recycling's map from a right model has them.
  const wkob92::MapInputs* p = begin->inputs;
  const auto& reflections = begin->reflections;
  wkob92::Model& model = begin->model;
  wkob92::StructureFactors sf(p->crystal, p->symmetry, p->species);
  wkob92::SfRecycling recycling;
  const wkob92::SfResult fc = sf.run(wkob92::SfMode::structure_factors, 2, 1, reflections, model, recycling);
  std::vector<wkob92::PhasedCoefficient> coefficients;
  for (std::size_t i = 0; i < reflections.size(); ++i) {
    const float phi = static_cast<float>(fc.phase[i]) * std::numbers::pi_v<float> / 180.0f;
    coefficients.push_back({reflections[i].hkl, fc.coefficient[i] * std::cos(phi), fc.coefficient[i] * std::sin(phi)});
  }
  wkob92::MapWorkspace maps;
  std::size_t peaks = 0;
  for (auto _ : state) {
    const wkob92::MapCycle& m = wkob92::compute_map(coefficients, p->crystal, p->symmetry, 1.0f / 3.0f, nullptr, maps);
    wkob92::PeakSettings settings;
    settings.cycle = 2;
    const wkob92::PeakSearchResult found =
        wkob92::search_peaks(m.map, p->crystal, p->symmetry, wkob92::non_hydrogen_atoms(p->species), settings);
    peaks = found.peaks.size();
  }
  state.counters["points"] = static_cast<double>(maps.cycle.map.values.size());
  state.counters["peaks"] = static_cast<double>(peaks);
}
BENCHMARK(BM_LargeCubicMap)->Unit(benchmark::kMillisecond);

}  // namespace
