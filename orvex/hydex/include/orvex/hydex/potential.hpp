// DODUVU's numerical core: the cell metric of the model, the pair potentials of its elements, the
// energy of an H atom at a trial position (pair potentials to its non-bonded neighbours plus harmonic
// restraints on its distances to the one, two or three atoms it bonds to) with its gradient, and the
// conjugate-gradient minimiser that moves the H atom to a minimum. Positions are fractional; no symmetry
// is applied: only the atoms as listed take part.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "xtalmath/unit_cell.hpp"

namespace orvex::hydex {

using Frac = xtalmath::Vec3;  // fractional coordinates

inline constexpr int ELEMENT_SLOTS = 10;  // slot 10 serves the H atoms given by the user
inline constexpr int HYDROGEN_SLOT = 10;

// V(r) = A exp(-B r) / r^D - C / r^6; R is the radius that draws bonds in the contour plot.
struct PairPotential {
  double a = 44800.0, b = 2.04, c = 125.0;
  int d = 6;
  double radius = 0.77;
};

// The parameters of an element by its atomic number (0 for an unknown element gives nullopt-like false).
bool potential_of_element(int atomic_number, PairPotential& out);

// Slots 1..n from the model's element types (SFAC names, at most ELEMENT_SLOTS) through the program's
// element table, listed through `listing`. false with the unknown symbol in `unknown` when a name is no
// element; the slots filled before it stay.
bool fill_element_slots(std::array<PairPotential, ELEMENT_SLOTS>& slots, const std::vector<std::string>& sfac_names,
                        const std::function<void(const std::string&)>& listing, std::string& unknown);

struct Metric {
  explicit Metric(const xtalmath::UnitCell& cell);
  double distance(const Frac& p, const Frac& q) const;
  // r and dr/dp (p the moving position).
  double distance(const Frac& p, const Frac& q, Frac& gradient) const;
  xtalmath::UnitCell cell;
  std::array<double, 3> edges{};     // a, b, c
  double aa, bb, cc, bc2, ac2, ab2;  // a^2, b^2, c^2, 2bc cos alpha, 2ac cos beta, 2ab cos gamma
};

struct SiteAtom {
  Frac xyz{};
  int slot = 1;  // 1..ELEMENT_SLOTS
};

// The H atom being placed: the atoms it bonds to (the first `kind` entries of the neighbour list) with
// their target distances and sigmas, then its non-bonded neighbours.
struct Site {
  int kind = 0;  // 1 terminal, 2 edge-bridging, 3 face-bridging
  std::array<double, 3> target{1.6, 1.6, 1.6};
  std::array<double, 3> sigma{0.05, 0.05, 0.05};
  std::vector<int> neighbours;  // indices into the atom table
};

enum class EnergyMode {
  restrained = 1,    // pair potentials and restraints, with the gradient
  unrestrained = 2,  // pair potentials only, with the gradient
  contour = 3        // pair potentials and restraints, no gradient, distances under 0.9 A taken as 0.9
};

struct Energy {
  double value = 0;
  Frac gradient{};
  bool too_close = false;  // a neighbour within 0.5 A (restrained and unrestrained modes): partial sums
};

struct PotentialField {
  Metric metric;
  std::array<PairPotential, ELEMENT_SLOTS> slots;
  std::vector<SiteAtom> atoms;
  Energy energy(const Frac& p, const Site& site, EnergyMode mode) const;
};

struct MinimiserSteps {
  Frac eps{};   // convergence step per fractional coordinate
  Frac hmax{};  // largest step per fractional coordinate
};

struct Minimum {
  Frac xyz{};
  double energy = 0;
  bool converged = false;
  int evaluations = 0;
};

// Fletcher-Reeves conjugate gradients on the restrained energy, restarted every four iterations, with
// at most `max_evaluations` energies; not converged when a neighbour came within 0.5 A, the evaluations
// ran out or a cycle did not lower the energy.
Minimum minimise(const PotentialField& field, const Site& site, Frac start, const MinimiserSteps& steps,
                 int max_evaluations);

}  // namespace orvex::hydex
