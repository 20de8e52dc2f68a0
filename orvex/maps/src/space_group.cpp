/*
 * Builds the full list of symmetry operations of a structure and answers what the map code asks of
 * it. from_model multiplies the model's operators by lattice points and inversion, and the
 * constructor derives from the result the distinct rotations with their negatives. canonical and
 * patterson work from those rotations, while grid_factors and coupled_axes read the operations to
 * say which grids the symmetry maps onto themselves.
 */
#include "orvex/maps/space_group.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace orvex::maps {

double wrap_unit(double x) {
  double w = x - std::floor(x);
  return w >= 1.0 ? 0.0 : w;  // -1e-17 lands on 1.0 after the subtraction
}

SymOp operation_of(const SymOp::Rot& rotation, const Fractional& translation) {
  SymOp op;
  op.rot = rotation;
  for (std::size_t i = 0; i < 3; ++i) op.tran[i] = static_cast<int>(std::lround(translation[i] * SymOp::DEN));
  return op.wrapped();
}

namespace {

using Rotation = xtalmath::SymOp::Rot;

Rotation negated(Rotation r) {
  for (auto& row : r)
    for (int& v : row) v = -v;
  return r;
}

}  // namespace

SpaceGroupOps SpaceGroupOps::from_model(const StructureModel& model) {
  std::vector<SymOp> ops;
  // A centrosymmetric model stores only half its operators, so each also gives its inverse: 4
  // operators, 2 lattice points and a centre make 16 operations. The lattice list must hold the
  // zero translation, as the operators are used only in sum with its entries.
  const int copies = model.acentric ? 1 : 2;
  for (int n = 0; n < model.operator_count; ++n) {
    Rotation rotation{};
    Fractional translation{};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) rotation[i][j] = static_cast<int>(std::lround(model.operators[n].r(i, j)));
      translation[i] = model.operators[n].tran[i];
    }
    for (int p = 0; p < model.lattice_point_count; ++p) {
      for (int c = 0; c < copies; ++c) {
        Fractional t = translation;
        for (int i = 0; i < 3; ++i) t[i] += model.lattice_translations[p][i];
        if (c == 1) t = {-t[0], -t[1], -t[2]};
        ops.push_back(operation_of(c == 1 ? negated(rotation) : rotation, t));
      }
    }
  }
  std::vector<Fractional> lattice(model.lattice_translations.begin(),
                                  model.lattice_translations.begin() + model.lattice_point_count);
  return SpaceGroupOps(std::move(ops), model.acentric == 0, std::move(lattice));
}

SpaceGroupOps::SpaceGroupOps(std::vector<SymOp> ops, bool centrosymmetric, std::vector<Fractional> lattice)
    : ops_(std::move(ops)), centrosymmetric_(centrosymmetric), lattice_(std::move(lattice)) {
  for (const SymOp& op : ops_) {
    // Adding each negative makes the set hold Friedel mates even for an acentric group. The
    // constructor expands nothing else, so ops must already be complete.
    for (const Rotation& r : {op.rot, negated(op.rot)})
      if (std::find(laue_.begin(), laue_.end(), r) == laue_.end()) laue_.push_back(r);
  }
  group_.set_all_operations(ops_);
}

// Drops the screw and glide translations and keeps the lattice ones, as vectors between atoms do
// not depend on where the symmetry elements lie.
SpaceGroupOps SpaceGroupOps::patterson() const {
  std::vector<SymOp> ops;
  for (const Rotation& r : laue_)
    for (const Fractional& t : lattice_) ops.push_back(operation_of(r, t));
  return SpaceGroupOps(std::move(ops), true, lattice_);
}

// Equivalent reflections and their Friedel mates share one largest index triple, which serves as
// their common key. With a twofold along b, -1 2 3 becomes 1 2 -3.
Miller SpaceGroupOps::canonical(const Miller& h) const {
  Miller best = h;
  for (const Rotation& r : laue_) {
    Miller m{};
    for (int j = 0; j < 3; ++j) m[j] = h[0] * r[0][j] + h[1] * r[1][j] + h[2] * r[2][j];
    best = std::max(best, m);
  }
  return best;
}

// Finds for each axis the divisor its point count needs for translations to land on grid points: a
// quarter and a third together give 12, a zero shift asks for nothing.
std::array<int, 3> SpaceGroupOps::grid_factors() const {
  std::array<int, 3> factors{1, 1, 1};
  for (const SymOp& op : ops_) {
    for (int i = 0; i < 3; ++i) {
      const int t = op.tran[static_cast<std::size_t>(i)];
      for (int d : {2, 3, 4, 6}) {
        if (t * d % SymOp::DEN == 0) {
          factors[i] = std::lcm(factors[i], d == 2 && t == 0 ? 1 : d);
          break;
        }
      }
    }
  }
  return factors;
}

// Axes mixed by a rotation, such as a and b under a fourfold along c, need equal point counts.
std::array<std::array<bool, 3>, 3> SpaceGroupOps::coupled_axes() const {
  std::array<std::array<bool, 3>, 3> coupled{};
  for (const SymOp& op : ops_)
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        if (op.rot[i][j] != 0) coupled[i][j] = coupled[j][i] = true;
  return coupled;
}

}  // namespace orvex::maps
