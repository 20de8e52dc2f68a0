// make_solution_data: a made-up molecular crystal and its computed data, for trying the solution programs
// by hand. Writes NAME.res (the answer) and NAME.hkl (F² and sigma, HKLF 4; with --phases also the phase of
// each reflection, for a program's known-phase statistics) into the current folder.
//
//   make_solution_data NAME [--hall "P 2 2ab"] [--cell a b c alpha beta gamma] [--flake N | --chain N]
//                      [--tilt DEGREES] [--seed N] [--theta DEGREES] [--wavelength A] [--grow-c]
//                      [--phases]
//
// The default is the short-axis case: a flake of 50 atoms in P 21 21 2 with c = 4.8 Å, Cu radiation.
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>

#include "solution_data.hpp"

int main(int argc, char** argv) {
  if (argc < 2 || std::string(argv[1]).rfind("--", 0) == 0) {
    std::cerr << "usage: make_solution_data NAME [--hall H] [--cell a b c al be ga] [--flake N | --chain N]"
                 " [--tilt D] [--seed N] [--theta D] [--wavelength A] [--grow-c] [--phases]\n";
    return 2;
  }
  const std::string name = argv[1];
  solution_data::MoleculeOptions molecule;
  solution_data::PlacementOptions placement;
  solution_data::DataOptions data;
  double wavelength = 1.54184;
  bool phases = false;
  try {
    for (int i = 2; i < argc; ++i) {
      const std::string a = argv[i];
      const auto next = [&]() -> std::string {
        if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
        return argv[++i];
      };
      if (a == "--hall") {
        placement.hall = next();
      } else if (a == "--cell") {
        for (double& c : placement.cell) c = std::stod(next());
      } else if (a == "--flake" || a == "--chain") {
        molecule.kind = a == "--flake" ? solution_data::MoleculeKind::flake : solution_data::MoleculeKind::chain;
        molecule.heavy_atoms = std::stoi(next());
      } else if (a == "--tilt") {
        molecule.tilt_degrees = std::stod(next());
      } else if (a == "--seed") {
        molecule.seed = static_cast<std::uint32_t>(std::stoul(next()));
      } else if (a == "--theta") {
        data.theta_max = std::stod(next());
      } else if (a == "--wavelength") {
        wavelength = std::stod(next());
      } else if (a == "--grow-c") {
        placement.grow_c = true;
      } else if (a == "--phases") {
        phases = true;
      } else {
        throw std::invalid_argument("unknown option " + a);
      }
    }
    solution_data::Model model = solution_data::make_structure(molecule, placement, name);
    model.wavelength = wavelength;
    const auto reflections = solution_data::compute_reflections(model, data);
    solution_data::write_files(model, reflections, ".", name, phases);
    std::cout << name << ".res: " << model.atoms.size() << " atoms, cell " << model.cell[0] << " " << model.cell[1]
              << " " << model.cell[2] << "; " << name << ".hkl: " << reflections.size() << " reflections\n";
  } catch (const std::exception& e) {
    std::cerr << "make_solution_data: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
