// The light atoms of a heavy-atom structure found from the phases its heavy atoms give: weighted E-maps
// recycled from a growing partial structure, the maps by FFT over the whole cell.
#pragma once

#include <array>
#include <vector>

#include "map_internal.hpp"

namespace orvex::maps {

// One unique reflection: its distinct symmetry equivalents h R with the phase shift 2 pi h.t of each
// (F(h R) = F(h) exp(i shift) for the structure factor sum over the operators), |E| and epsilon.
struct ExpansionReflection {
  std::vector<std::array<int, 3>> h;
  std::vector<double> shift;
  double e = 0;
  int epsilon = 1;
};

struct ExpansionAtom {
  std::array<double, 3> x{};
  double z = 0;       // the scattering on the atomic-number scale; for a peak its map height
  double radius = 0;  // covalent (A), of a heavy atom
};

struct ExpansionSetting {
  Metric metric;
  std::vector<SymOp> ops;
  std::vector<LatticeEntry> lattice;  // every entry, both signs for a centrosymmetric group
  bool centric = false;
  // The heavy atoms that stay as placed, and any lighter atoms placed with them, which only start the
  // first trial.
  std::vector<ExpansionAtom> heavy;
  std::vector<ExpansionAtom> placed_light;
  int light_atoms = 0;         // atoms other than hydrogen in the asymmetric unit beside the heavy ones
  double light_z = 6;          // the mean atomic number of those
  double light_radius = 0.77;  // and their covalent radius (A)
  double sum_z2 = 0;           // sum of Z^2 over the whole asymmetric unit, hydrogen too
};

struct ExpansionResult {
  std::vector<ExpansionAtom> peaks;  // the light atoms' sites, highest first, their heights in z
  double cc_heavy = 0;               // correlation of |E| with the heavy atoms' |Ec|
  double cc = 0;                     // the same for the heavy atoms with the peaks
  std::vector<double> trial_cc;      // each start's
  int ripples = 0;                   // peaks left out nearer to a heavy atom than a bond
  int isolated = 0;                  // peaks left out at no bonding distance from any atom
  int unconfirmed = 0;               // peaks left out whose omission fits the E values as well
  int grown = 0;                     // peaks added by the recycling from the confirmed ones
  int trial = 0, trials = 0;
  int cycles = 0;
};

// The trials start from the heavy atoms with each of the highest peaks of their own map in turn (a
// single heavy atom in a group without a centre of symmetry makes the map show the structure and its
// image about the centre between the heavy atoms; one light atom chosen picks one of them), and from the
// lighter atoms placed with them; each recycles its map, the peaks taken growing to the atoms expected.
// The trial whose atoms' |Ec| correlate best with |E| is returned (with a false centre, judged on the
// atoms of each that stand once its mixture of the two images is undone). Deterministic: no random numbers.
ExpansionResult expand_heavy_atoms(const ExpansionSetting& setting, const std::vector<ExpansionReflection>& refl);

// The correlation of |E| with the |Ec| of each set of heavy atoms alone (what a run's cc_heavy is for the
// setting's own heavy atoms): how well each of several placements of the heavy atoms fits the data. A set
// with no atom has 0.
std::vector<double> heavy_atom_correlations(const ExpansionSetting& setting,
                                            const std::vector<std::vector<ExpansionAtom>>& sets,
                                            const std::vector<ExpansionReflection>& refl);

}  // namespace orvex::maps
