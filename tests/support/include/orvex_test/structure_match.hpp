// Published structures against the results of a solution (the solver's tests and the automatic run's):
// the atoms and symmetry of a SHELX result file, structure-factor phases calculated from the published
// atoms, the phase error of a phase set and the fraction of published atoms found among the atoms and
// peaks of a result file, each allowing the origin shifts and the enantiomorph of the space group.
//
// The allowed shifts: along an axis that every operator keeps unchanged (a polar axis of a group
// without inversion) any shift, along the others those that map the group onto itself (0 or 1/2
// in the triclinic and monoclinic groups of the fixtures).
#pragma once

#include <gemmi/symmetry.hpp>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace orvex::match_test {

struct Atom {
  std::string name;
  double x[3];
  double weight;     // atomic number times occupancy (scattering weight)
  double occupancy;  // 1 for an ordered site
  int part = 0;      // disorder part: 0 for an ordered atom, 1, 2, ... for the alternatives of a disordered site
};

struct Structure {
  double cell[6]{};
  std::vector<gemmi::Op> ops;  // the whole group: identity, SYMM, centring and inversion
  std::vector<Atom> atoms;     // non-hydrogen atoms of the asymmetric unit
  bool centrosymmetric = false;
};

struct PhasedReflection {
  int h, k, l;
  double e;
  double phi;  // radians
};

// Whether the whole text reads as one number.
bool is_number(const std::string& s);

// Crystal data and non-hydrogen atoms of a SHELX .res file (the published model).
Structure read_res(const std::filesystem::path& file);

// The image of a fractional position under an operator.
std::array<double, 3> apply(const gemmi::Op& op, const double* x);

// Phase (radians) of the structure factor of the published atoms as point scatterers.
double calc_phase(const Structure& s, int h, int k, int l, double* magnitude = nullptr);

// Per axis: true when any shift keeps the structure equivalent (a polar axis).
std::array<bool, 3> polar_axes(const Structure& s);

// The allowed origin shifts: along the non-polar axes the shifts (in 24ths) that map the group
// onto itself (0 or 1/2 in the primitive monoclinic and orthorhombic groups), steps of 1/steps
// along polar ones.
std::vector<std::array<double, 3>> allowed_shifts(const Structure& s, int steps);

// E-weighted mean phase error (degrees) of the phases against the published structure, at the
// best allowed origin and hand.
double phase_error(const Structure& s, const std::vector<PhasedReflection>& refl);

// Positions (fractional) of the atoms and peaks of a result file written by the solver.
std::vector<std::array<double, 3>> read_result_sites(const std::filesystem::path& file);

// Squared distance (A^2) of a fractional difference in the cell.
double dist2(const double* cell, const double* d);

// Which published atoms have a site within `tolerance` A, for the origin shift (and hand) that finds the
// most of them. Candidate shifts along polar axes come from pairing the first published atoms with every
// site.
std::vector<bool> matched_atoms(const Structure& s, const std::vector<std::array<double, 3>>& sites,
                                double tolerance = 0.3);

// The fraction of the published atoms that matched_atoms finds.
double matched_fraction(const Structure& s, const std::vector<std::array<double, 3>>& sites, double tolerance = 0.3);

// The fraction of the structure's atomic positions found, where the alternatives of a disordered site
// count as one position, found when any of them is. Each atom of the first disorder part is paired with
// the nearest unpaired atom of every other part (in the asymmetric unit as published). For an ordered
// structure this is matched_fraction.
double matched_position_fraction(const Structure& s, const std::vector<std::array<double, 3>>& sites,
                                 double tolerance = 0.3);

}  // namespace orvex::match_test
