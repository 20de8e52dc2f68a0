// Structures computed from a model, for trying the structure solution where no public raw data show the
// case: a molecule placed in a space group (gemmi's operators) clear of its symmetry images, its
// reflections with F^2 calculated by gemmi (IT92 scattering factors, isotropic U), and the files a
// project holds: name.hkl (HKLF 4), name.ins (crystal data and the solution card) and name.res (the
// model itself, the true sites to check a solution against).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gemmi/symmetry.hpp>

namespace computed_data {

// An operator as a SHELX SYMM card, each row as "1/2-X+Y": "SYMM -X, 1/2+Y, -Z\n".
std::string symm_card(const gemmi::Op& op);

struct Atom {
  std::string label;
  std::string element;        // "C", "Cl"
  std::array<double, 3> x{};  // fractional in a Model, Cartesian (A) in a molecule to place
  double u_iso = 0.04;        // A^2
};

struct Model {
  std::string name;
  std::string space_group;  // gemmi's Hermann-Mauguin name of the setting ("P 3 1 c")
  std::array<double, 6> cell{};
  double wavelength = 0.71073;
  std::vector<Atom> atoms;  // the asymmetric unit, fractional
};

// The molecule (Cartesian coordinates about any origin) turned and moved into the cell so that no atom
// of it comes nearer than `contact` A to an atom of a symmetry image; the first of `tries` random
// placements (from `seed`) that fits. Throws std::runtime_error when none fits.
Model place_molecule(const std::string& name, const std::string& space_group, const std::array<double, 6>& cell,
                     const std::vector<Atom>& molecule, double contact = 3.0, std::uint32_t seed = 1,
                     int tries = 20000);

struct Files {
  std::string ins;  // TITL, CELL, ZERR, LATT, SYMM, SFAC, UNIT, the solution card, HKLF 4, END
  std::string hkl;  // h k l F^2 sigma(F^2), one index of each Friedel pair, the absences left out
  std::string res;  // the crystal data and the model's atoms
};

// The files of the model with data to `d_min` A. `solution` is the card that asks for the method
// ("TREF", "PATT"). The strongest intensity is 90,000; sigma(F^2) is 2 % of F^2 plus 0.5.
Files make_files(const Model& model, double d_min = 0.8, const std::string& solution = "TREF");

// The presets: a chloronitrobenzene in P31c (Z = 6), its Cl the one atom a Patterson map shows.
Model chloronitrobenzene_p31c();

}  // namespace computed_data
