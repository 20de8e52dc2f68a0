#include "orvex/maps/space_group.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace orvex::maps {

double wrap_unit(double x) {
  double w = x - std::floor(x);
  return w >= 1.0 ? 0.0 : w;  // -1e-17 lands on 1.0 after the subtraction
}

Fractional SymOp::apply(const Fractional& x) const {
  Fractional y{};
  for (int i = 0; i < 3; ++i)
    y[i] = rotation[i][0] * x[0] + rotation[i][1] * x[1] + rotation[i][2] * x[2] + translation[i];
  return y;
}

Miller SymOp::apply_to_hkl(const Miller& h) const {
  Miller r{};
  for (int j = 0; j < 3; ++j)
    r[j] = h[0] * rotation[0][j] + h[1] * rotation[1][j] + h[2] * rotation[2][j];
  return r;
}

double SymOp::phase_shift(const Miller& h) const {
  return h[0] * translation[0] + h[1] * translation[1] + h[2] * translation[2];
}

namespace {

using Rotation = xtalmath::SymOp::Rot;

Rotation negated(Rotation r) {
  for (auto& row : r)
    for (int& v : row)
      v = -v;
  return r;
}

}  // namespace

SpaceGroupOps SpaceGroupOps::from_model(const StructureModel& model) {
  std::vector<SymOp> ops;
  const int copies = model.acentric ? 1 : 2;
  for (int n = 0; n < model.operator_count; ++n) {
    SymOp base;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j)
        base.rotation[i][j] = static_cast<int>(std::lround(model.operators[n][i][j]));
      base.translation[i] = model.operators[n][i][3];
    }
    for (int p = 0; p < model.lattice_point_count; ++p) {
      for (int c = 0; c < copies; ++c) {
        SymOp op = base;
        for (int i = 0; i < 3; ++i)
          op.translation[i] += model.lattice_translations[p][i];
        if (c == 1) {
          op.rotation = negated(op.rotation);
          for (double& t : op.translation)
            t = -t;
        }
        for (double& t : op.translation)
          t = wrap_unit(t);
        ops.push_back(op);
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
    for (const Rotation& r : {op.rotation, negated(op.rotation)})
      if (std::find(laue_.begin(), laue_.end(), r) == laue_.end())
        laue_.push_back(r);
  }
}

SpaceGroupOps SpaceGroupOps::patterson() const {
  std::vector<SymOp> ops;
  for (const Rotation& r : laue_)
    for (const Fractional& t : lattice_) {
      SymOp op;
      op.rotation = r;
      for (int i = 0; i < 3; ++i)
        op.translation[i] = wrap_unit(t[i]);
      ops.push_back(op);
    }
  return SpaceGroupOps(std::move(ops), true, lattice_);
}

Miller SpaceGroupOps::canonical(const Miller& h) const {
  Miller best = h;
  for (const Rotation& r : laue_) {
    Miller m{};
    for (int j = 0; j < 3; ++j)
      m[j] = h[0] * r[0][j] + h[1] * r[1][j] + h[2] * r[2][j];
    best = std::max(best, m);
  }
  return best;
}

bool SpaceGroupOps::systematically_absent(const Miller& h) const {
  for (const SymOp& op : ops_) {
    if (op.apply_to_hkl(h) != h)
      continue;
    const double shift = op.phase_shift(h);
    if (std::abs(shift - std::round(shift)) > 1e-3)
      return true;
  }
  return false;
}

int SpaceGroupOps::epsilon(const Miller& h) const {
  std::vector<Rotation> seen;
  for (const SymOp& op : ops_) {
    if (op.apply_to_hkl(h) == h && std::find(seen.begin(), seen.end(), op.rotation) == seen.end())
      seen.push_back(op.rotation);
  }
  return std::max<int>(1, static_cast<int>(seen.size()));
}

std::array<int, 3> SpaceGroupOps::grid_factors() const {
  std::array<int, 3> factors{1, 1, 1};
  for (const SymOp& op : ops_) {
    for (int i = 0; i < 3; ++i) {
      for (int d : {2, 3, 4, 6}) {
        const double scaled = op.translation[i] * d;
        if (std::abs(scaled - std::round(scaled)) < 1e-4) {
          factors[i] = std::lcm(factors[i], d == 2 && std::abs(op.translation[i]) < 1e-4 ? 1 : d);
          break;
        }
      }
    }
  }
  return factors;
}

std::array<std::array<bool, 3>, 3> SpaceGroupOps::coupled_axes() const {
  std::array<std::array<bool, 3>, 3> coupled{};
  for (const SymOp& op : ops_)
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        if (op.rotation[i][j] != 0)
          coupled[i][j] = coupled[j][i] = true;
  return coupled;
}

}  // namespace orvex::maps
