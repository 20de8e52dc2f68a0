// Fourier recycling of wkob92 on p21c (76 non-hydrogen atoms in P2(1)/c): the structure file is read and
// normalised once; each run starts from every other published non-hydrogen atom in list 15 and recycles
// until the program stops by its own criteria.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_data.hpp"
#include "wkob92/data.hpp"
#include "wkob92/fourier.hpp"
#include "wkob92/job.hpp"
#include "wkob92/lists.hpp"
#include "wkob92/normal.hpp"
#include "wkob92/shell.hpp"
#include "xtalmath/unit_cell.hpp"

namespace {

struct ResAtom {
  std::string element;
  std::array<float, 3> xyz{};
};

// The atoms of a .res file (element from SFAC; coordinates with any fixed-parameter offset of 10 removed).
std::vector<ResAtom> res_atoms(const std::filesystem::path& res, xtalmath::UnitCell& cell) {
  std::ifstream in(res);
  std::vector<std::string> sfac;
  std::vector<ResAtom> atoms;
  std::string line;
  bool after_fvar = false;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string word;
    l >> word;
    if (word == "CELL") {
      double wavelength = 0;
      xtalmath::Cell parameters{};
      l >> wavelength;
      for (double& v : parameters) l >> v;
      cell = xtalmath::UnitCell(parameters);
    } else if (word == "SFAC") {
      for (std::string e; l >> e;) sfac.push_back(e);
    } else if (word == "FVAR") {
      after_fvar = true;
    } else if (word == "HKLF" || word == "END") {
      break;
    } else if (after_fvar && !word.empty() && std::isalpha(static_cast<unsigned char>(word[0])) && line[0] != ' ') {
      int type = 0;
      ResAtom a;
      if (!(l >> type >> a.xyz[0] >> a.xyz[1] >> a.xyz[2]) || type < 1 || type > static_cast<int>(sfac.size()))
        continue;
      for (float& x : a.xyz)
        if (std::abs(x) > 5.0f) x -= x > 0 ? 10.0f : -10.0f;
      a.element = sfac[static_cast<std::size_t>(type - 1)];
      for (char& c : a.element) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      atoms.push_back(a);
    }
  }
  return atoms;
}

int run(const std::string& commands, const std::filesystem::path& folder) {
  std::istringstream in(commands);
  std::ostringstream listing;
  wkob92::Run r(in, listing, folder);
  r.form_dat = std::filesystem::path(ORVEX_DATA_DIR) / "form.dat";
  wkob92::install_commands(r);
  return r.KOB92();
}

void BM_P21cRecycling(benchmark::State& state) {
  const auto folder = std::filesystem::temp_directory_path() / ("wkob92_recycle_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  xtalmath::UnitCell cell;
  const auto atoms = res_atoms(orvex::bench::structure_file("p21c", "res"), cell);
  std::ostringstream commands;
  commands << "%structure p21c\n%data\ncell";
  for (double v : cell.parameters()) commands << ' ' << v;
  commands << "\nspacegroup p 21/c\ncontent c 136 h 96 o 16 f 144 al 4 ga 4\nreflections "
           << orvex::bench::structure_file("p21c", "hkl").string() << "\nformat (3i4,2f8.2)\nfosq\n%normal\n%end\n";
  if (run(commands.str(), folder) != 0) {
    state.SkipWithError("the structure file could not be prepared");
    return;
  }
  {
    wkob92::StructureFile file;
    std::string reason, title;
    if (!file.open(folder / "p21c.bin", reason) || !file.set_up(title, false)) {
      state.SkipWithError("the structure file could not be opened");
      return;
    }
    const auto species = wkob92::YFL03(file.SLDL(3));
    wkob92::AtomSet set;
    std::size_t n = 0;
    for (const ResAtom& a : atoms) {
      if (a.element == "h" || n++ % 2 == 1) continue;
      wkob92::Atom atom;
      for (std::size_t k = 0; k < species.size(); ++k)
        if (species[k].label.substr(0, a.element.size()) == a.element) atom.species = static_cast<int>(k) + 1;
      atom.serial = static_cast<int>(set.atoms.size()) + 1;
      atom.xyz = a.xyz;
      atom.occupancy = 100.0f;
      set.atoms.push_back(atom);
    }
    set.phase_set = 1;
    wkob92::FRM15(file, set);
  }
  std::filesystem::copy_file(folder / "p21c.bin", folder / "start.bin",
                             std::filesystem::copy_options::overwrite_existing);
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::copy_file(folder / "start.bin", folder / "p21c.bin",
                               std::filesystem::copy_options::overwrite_existing);
    state.ResumeTiming();
    benchmark::DoNotOptimize(run("%structure p21c\n%fourier\nrec -30\n%end\n", folder));
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_P21cRecycling)->Unit(benchmark::kMillisecond);

}  // namespace
