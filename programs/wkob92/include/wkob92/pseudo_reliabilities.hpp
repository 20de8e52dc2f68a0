// The program's routine PSEUDT.
// Triplet reliabilities under pseudo-translational symmetry. When part of the structure repeats under a
// non-lattice translation, the reflections split into a strong class (those obeying every condition of
// the accepted class) and a weak one, and the plain E1 E2 E3 / sqrt(N) overrates the triplets that mix the
// classes. The reliability here weighs each triplet by how many operators keep all three reflections in
// the strong class and by the scattering power outside the repeated part (the straight line that the
// normalisation fitted), on the renormalised E values of list 7.
#pragma once

#include <array>
#include <vector>

#include "wkob92/crystal.hpp"
#include "wkob92/numerics.hpp"
#include "wkob92/pseudo.hpp"
#include "wkob92/symbols.hpp"

namespace wkob92 {

struct PseudoTriplets {
  PseudoClass conditions;  // of the accepted class (list 19)
  float slope = 0.0f;      // fraction outside the repeated part = slope s² + intercept
  float intercept = 0.0f;
  int volume = 1;                // V: product of the moduli
  int npos = 1;                  // equivalent positions, inversions included
  std::vector<SymOp> operators;  // all npos of them
  float sqrt_atoms = 1.0f;       // sqrt(N) = 1 / (sigma3 / sigma2^(3/2))
  float corr = 99999.0f;         // coefficient of the triplets of three weak-class reflections
  float suggested = 0.0f;        // the coefficient the cell content suggests
  CrystalData crystal;

  bool active() const { return conditions.count > 0; }
};

// Number of operators under which h R obeys every condition.
int pseudo_count(const PseudoTriplets& p, const Hkl& h);
// INT(1000 alpha), alpha = count V / Npos: V for the strong class, 0 for the weak one.
int pseudo_alpha1000(const PseudoTriplets& p, const Hkl& h);
// Number of operators under which all three reflections obey every condition.
int pseudo_beta(const PseudoTriplets& p, const Hkl& h1, const Hkl& h2, const Hkl& h3);

// The w-w-w coefficient suggested by the content: the heaviest species that fill the V Npos sites of one
// repeated motif, as -((Z1 - Zk) / Z1) / 2.
float suggested_www_coefficient(const std::vector<Species>& species, int npos, int volume);

// Sets up everything from list 19, the cell and the content; corr stays as the directive gave it unless it
// was not given (above 99000).
PseudoTriplets prepare_pseudo_triplets(const PseudoList& list19, int conditions, const SymmetryData& symmetry,
                                       const CrystalData& crystal, const std::vector<Species>& species,
                                       float sigma_ratio, float corr);

// One reflection of a triplet as the search has it: indices as stored, E, INT(1000 alpha).
struct PseudoTerm {
  Hkl hkl;
  float e = 0.0f;
  int alpha1000 = 0;
};

struct PseudoReliability {
  float g = 0.0f;
  std::array<Hkl, 3> used{};  // the three indices as they enter the relation, summing to zero
  std::array<int, 3> alpha1000{};
  int beta1000 = 0;
};

// The reliability of phi(h1) + sigma phi(h2 R_s) - s3 phi(h3 R_s3op) ~ 0. Indices that do not close are a
// fault of the symmetry tables: the program stops (code 1234) rather than estimate a non-invariant.
PseudoReliability PSEUDT(const PseudoTriplets& p, const std::array<PseudoTerm, 3>& terms, int sigma, int s3,
                         const SymOp& op2, const SymOp& op3);

}  // namespace wkob92
