// The symmetry of a structure as the map computations use it: every operation of the space group,
// lattice translations and the inversion of a centrosymmetric group folded in, as exact operations
// (integer rotations, translations in 24ths).
#pragma once

#include <algorithm>
#include <array>
#include <vector>

#include "orvex/model/structure_model.hpp"
#include "symkit/group.hpp"
#include "xtalmath/symop.hpp"

namespace orvex::maps {

using xtalmath::Miller;
using Fractional = xtalmath::Vec3;

// x' = R x + t; a reflection goes to h' = h R with F(h') = F(h) exp(-2 pi i h.t).
using xtalmath::SymOp;

// h.t in turns, the phase by which F(h R) lags F(h).
inline double phase_turns(const SymOp& op, const Miller& h) {
  return static_cast<double>(op.phase_shift_24ths(h)) / SymOp::DEN;
}

// The operation x' = R x + t of a rotation and a real translation: t to the nearest 24th (the
// translations of a space group are halves, thirds, quarters, sixths and eighths; a card's 0.3333
// is 1/3).
SymOp operation_of(const SymOp::Rot& rotation, const Fractional& translation);

class SpaceGroupOps {
 public:
  // From the model: its operators (rounded to integer rotations), each lattice point and, for a
  // centrosymmetric model, the inverse of each.
  static SpaceGroupOps from_model(const StructureModel& model);
  explicit SpaceGroupOps(std::vector<SymOp> ops, bool centrosymmetric,
                         std::vector<Fractional> lattice = {Fractional{0, 0, 0}});

  // The symmetry of the Patterson function of this group: every rotation and its inverse, with the
  // lattice translations but no other translation.
  SpaceGroupOps patterson() const;

  const std::vector<SymOp>& ops() const { return ops_; }
  bool centrosymmetric() const { return centrosymmetric_; }
  // Distinct rotations of the group (the point group), with -R added when not already there: the
  // Laue group that relates equivalent intensities.
  const std::vector<SymOp::Rot>& laue_rotations() const { return laue_; }
  // The representative of the Laue-equivalents of h (the largest in h, k, l order).
  Miller canonical(const Miller& h) const;
  // The group the operations make, which answers for the reflections; empty when the operations do not
  // close to a space group, and then no reflection is absent and every epsilon is 1.
  const symkit::Group& group() const { return group_; }
  // True when symmetry forces F(h) = 0.
  bool systematically_absent(const Miller& h) const { return group_.absent(h); }
  // The number of group rotations that leave h unchanged (the epsilon factor).
  int epsilon(const Miller& h) const { return std::max(1, group_.epsilon(h)); }
  // The smallest grid count along each axis that keeps every translation on a grid point (1, 2, 3, 4
  // or 6), and for each axis the axes that a rotation maps it onto (their counts must agree).
  std::array<int, 3> grid_factors() const;
  std::array<std::array<bool, 3>, 3> coupled_axes() const;

 private:
  std::vector<SymOp> ops_;
  bool centrosymmetric_ = false;
  std::vector<Fractional> lattice_;
  std::vector<SymOp::Rot> laue_;
  symkit::Group group_;
};

// x brought into [0, 1).
double wrap_unit(double x);

}  // namespace orvex::maps
