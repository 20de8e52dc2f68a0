#include "wkob92/moldisp_symmetry.hpp"

#include <algorithm>
#include <cmath>

namespace wkob92::moldisp {

namespace {
constexpr float kSamePoint = 0.001f;  // fractional, in every coordinate

bool IDOPPIO(const std::vector<Vec3f>& existing, const Vec3f& x) {
  return std::any_of(existing.begin(), existing.end(), [&](const Vec3f& e) {
    return std::fabs(e[0] - x[0]) < kSamePoint && std::fabs(e[1] - x[1]) < kSamePoint &&
           std::fabs(e[2] - x[2]) < kSamePoint;
  });
}

std::vector<Vec3f> CENTRA(char lattice) {
  switch (lattice) {
  case 'f': return {{0.0f, 0.5f, 0.5f}, {0.5f, 0.0f, 0.5f}, {0.5f, 0.5f, 0.0f}};
  case 'r': return {{0.333f, 0.666f, 0.333f}, {0.666f, 0.333f, 0.666f}};
  case 'i': return {{0.5f, 0.5f, 0.5f}};
  case 'a': return {{0.0f, 0.5f, 0.5f}};
  case 'b': return {{0.5f, 0.0f, 0.5f}};
  case 'c': return {{0.5f, 0.5f, 0.0f}};
  default: return {};
  }
}
}  // namespace

Vec3f RIMETTIDENTRO(Vec3f x, const Vec3f& lo, const Vec3f& hi) {
  for (int k = 0; k < 3; ++k) {
    while (x[k] > hi[k]) x[k] -= 1.0f;
    while (x[k] < lo[k]) x[k] += 1.0f;
  }
  return x;
}

void GENERA(DisplayModel& model, DisplayView& view, const SymmetryData& symmetry) {
  auto& d = model.display;
  const int independent = d.na;
  d.independent = independent;
  // The cell edges, as lengths of the columns of the orthogonalisation.
  Vec3f lo{}, hi{};
  for (int k = 0; k < 3; ++k) {
    const Mat3f& m = model.cell_matrix;
    const float length = std::sqrt(el(m, 1, k + 1) * el(m, 1, k + 1) + el(m, 2, k + 1) * el(m, 2, k + 1) +
                                   el(m, 3, k + 1) * el(m, 3, k + 1));
    const float margin = length > 0.0f ? std::min(3.0f / length, 0.5f * length) : 0.0f;
    lo[k] = -margin;
    hi[k] = 1.0f + margin;
  }
  const std::size_t capacity = static_cast<std::size_t>(std::max(kPointCapacity - d.ne, 0));
  std::vector<Vec3f> frac;
  std::vector<int> parent;
  for (int i = 0; i < independent; ++i) {
    frac.push_back(model.atoms.atoms[static_cast<std::size_t>(i)].xyz);
    parent.push_back(i);
  }
  auto add = [&](const Vec3f& x, int from) {
    if (frac.size() >= capacity) return false;
    const Vec3f inside = RIMETTIDENTRO(x, lo, hi);
    if (!IDOPPIO(frac, inside)) {
      frac.push_back(inside);
      parent.push_back(from);
    }
    return frac.size() < capacity;
  };
  bool room = frac.size() < capacity;
  for (int i = 0; i < independent && room; ++i)
    for (const SymOp& op : symmetry.operators) {
      Vec3f x{};
      for (int r = 0; r < 3; ++r) {
        x[r] = static_cast<float>(op.tran[r]) / 24.0f;
        for (int c = 0; c < 3; ++c) x[r] += static_cast<float>(op.rot[r][c]) * frac[static_cast<std::size_t>(i)][c];
      }
      if (!(room = add(x, i))) break;
    }
  const auto vectors = CENTRA(symmetry.lattice);
  const std::size_t before_centring = frac.size();
  for (std::size_t p = 0; p < before_centring && room; ++p)
    for (const Vec3f& v : vectors) {
      const Vec3f f = frac[p];
      if (!(room = add({f[0] + v[0], f[1] + v[1], f[2] + v[2]}, parent[p]))) break;
    }
  for (int axis = 0; axis < 3 && room; ++axis)
    for (float sign : {-1.0f, 1.0f}) {
      const std::size_t present = frac.size();
      for (std::size_t p = 0; p < present && room; ++p) {
        Vec3f f = frac[p];
        f[static_cast<std::size_t>(axis)] += sign;
        room = add(f, parent[p]);
      }
      if (!room) break;
    }
  std::vector<Point> atoms(d.points.begin(), d.points.begin() + independent);
  d.points.clear();
  for (std::size_t p = 0; p < frac.size(); ++p) {
    Point point = atoms[static_cast<std::size_t>(parent[p])];
    point.parent = parent[p];
    point.xyz = model.cell_matrix * frac[p];
    d.points.push_back(point);
  }
  d.na = static_cast<int>(frac.size());
  AGGIUSPIG(model);
  if (LSPLANE(model, view) > 0) first_view_rotation(view);
  BUILDBONDS(model, false);
  FINDOR(model, view);
}

void SOLOIND(DisplayModel& model, DisplayView& view) {
  auto& d = model.display;
  const int independent = std::min(d.independent, d.na);
  for (int p = independent; p < d.na; ++p) {
    const Point& copy = d.points[static_cast<std::size_t>(p)];
    if (copy.visible()) {
      Point& parent = d.points[static_cast<std::size_t>(copy.parent)];
      parent.radius = std::fabs(parent.radius);
    }
  }
  d.points.resize(static_cast<std::size_t>(independent));
  d.na = independent;
  for (int i = 0; i < independent; ++i) {
    Point& p = d.points[static_cast<std::size_t>(i)];
    p.xyz = model.cell_matrix * model.atoms.atoms[static_cast<std::size_t>(i)].xyz;
    p.parent = i;
  }
  AGGIUSPIG(model);
  const int used = LSPLANE(model, view);
  if (used > 0) first_view_rotation(view);
  model.bonds.working = model.bonds.saved;
  GETBONDS(model, true);
  if (used > 0) FINDOR(model, view);
}

}  // namespace wkob92::moldisp
