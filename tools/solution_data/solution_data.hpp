// Computed diffraction data of made-up molecular crystals with known answers, for the structure-solution
// tests: a molecule is grown, placed in a cell of a given space group clear of its symmetry images, and its
// structure factors are computed with gemmi's IT92 scattering factors (every atom under every operator of
// the group, one isotropic B). The model is written as a SHELX .res file (the answer) and the data as an
// HKLF 4 file of F² and sigma(F²) over the reflections of one asymmetric unit of reciprocal space.
//
// Two kinds of molecule:
//   - a flake: a planar polycyclic molecule grown on a honeycomb of 1.40 Å bonds, carbon with some nitrogen
//     in the rings and oxygen on the rim, hydrogen on the rim carbons; its plane can be tilted to stack
//     along a short axis (the shape of many aromatic crystals with one axis near 4.8 Å);
//   - a chain: a branched molecule with tetrahedral angles and 1.50 Å bonds (a saturated skeleton).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace solution_data {

struct Atom {
  std::string label;
  std::string element;          // "C", "N", "O", "H" ...
  std::array<double, 3> xyz{};  // fractional
  double b = 3.0;               // isotropic B (Å²)
};

struct Model {
  std::string title;
  std::string hall;              // the space group as gemmi reads it ("P 2 2ab", "-F 4 2 3")
  std::array<double, 6> cell{};  // a, b, c (Å), alpha, beta, gamma (degrees)
  double wavelength = 1.54184;   // Cu K-alpha
  std::vector<Atom> atoms;       // one asymmetric unit, hydrogen atoms last
};

enum class MoleculeKind { flake, chain };

struct MoleculeOptions {
  MoleculeKind kind = MoleculeKind::flake;
  int heavy_atoms = 50;          // non-hydrogen atoms of the molecule
  double oxygen_share = 0.12;    // of the heavy atoms, on the rim (flake) or at the ends (chain)
  double nitrogen_share = 0.06;  // of the heavy atoms, in the rings (flake) or the skeleton (chain)
  bool hydrogen = true;          // riding hydrogen atoms on the rim carbons (flake only)
  // Flake only: the angle between the molecule's plane normal and the c axis, so that the molecules of
  // a short c axis stack about c cos(tilt) apart.
  double tilt_degrees = 43.0;
  double b = 3.0;
  std::uint32_t seed = 1;
};

struct PlacementOptions {
  std::string hall = "P 2 2ab";  // P 21 21 2
  std::array<double, 6> cell{24.0, 30.0, 4.8, 90.0, 90.0, 90.0};
  double shortest_contact = 3.2;  // Å between atoms of different molecules (hydrogen: 2.2)
  int attempts = 4000;            // random placements tried before the cell grows by 3 %
  bool grow_c = false;            // whether c grows with a and b (a short axis does not)
};

// A molecule grown as asked and placed once in the asymmetric unit of the group, clear of every image
// of itself. Throws std::runtime_error when the group cannot be read or nothing fits in 40 growths.
Model make_structure(const MoleculeOptions& molecule, const PlacementOptions& placement, const std::string& title);

// A model given by hand: the atoms as listed (for structures with atoms on special positions).
Model model_of(const std::string& title, const std::string& hall, const std::array<double, 6>& cell, double wavelength,
               const std::vector<Atom>& atoms);

struct Reflection {
  int h = 0, k = 0, l = 0;
  double f2 = 0.0;
  double sigma = 0.0;
  double phase = 0.0;  // degrees, of the model at its origin
};

struct DataOptions {
  double theta_max = 67.5;       // degrees, at the model's wavelength
  double relative_noise = 0.02;  // sigma(F²) = sqrt((r F²)² + (a F²max)² + F²max F² c), noise added with it
  double absolute_noise = 2e-4;
  double counting = 2e-4;
  std::uint32_t seed = 7;
};

// Every reflection of one asymmetric unit of reciprocal space out to theta_max that the group does not
// extinguish, F² on a scale where the strongest is 9999.
std::vector<Reflection> compute_reflections(const Model& model, const DataOptions& options = {});

// The HKLF 4 file (3I4, 2F8.2), ending with the 0 0 0 record; with phases a third column of the phase
// in degrees (F8.1), as a program reads reflections with known phases.
std::string hkl_text(const std::vector<Reflection>& reflections, bool phases = false);
// The model as a SHELX result file: TITL, CELL, ZERR, LATT, SYMM, SFAC, UNIT, the atoms (Uiso), HKLF 4, END.
std::string res_text(const Model& model);

// The number of each element in the cell, heaviest first (what a cell-content line asks for).
std::vector<std::pair<std::string, int>> cell_content(const Model& model);

// Writes name.hkl and name.res into a folder.
void write_files(const Model& model, const std::vector<Reflection>& reflections, const std::string& folder,
                 const std::string& name, bool phases = false);

}  // namespace solution_data
