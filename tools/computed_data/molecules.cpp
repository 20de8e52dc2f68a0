#include <gemmi/symmetry.hpp>
#include <gemmi/unitcell.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <set>
#include <stdexcept>

#include "computed_data.hpp"
#include "model_geometry.hpp"
#include "xtalmath/api.hpp"

namespace computed_data {

namespace {

using xtalmath::Vec3;

Vec3 operator+(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 operator-(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 operator*(double s, const Vec3& a) { return {s * a[0], s * a[1], s * a[2]}; }
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 unit(const Vec3& a) { return (1.0 / std::sqrt(dot(a, a))) * a; }

// A molecule in Cartesian coordinates about its centre, with its bonds.
struct Molecule {
  std::vector<std::string> element;
  std::vector<Vec3> r;
  std::vector<std::vector<int>> bonded;
};

// Grows a connected set of lattice sites one neighbour at a time; a candidate that touches k sites of the
// set is taken with weight w[k] (large weights for 2 and 3 close rings).
template <class Site, class Neighbours>
std::vector<Site> grow(const Site& start, int count, Neighbours neighbours, const std::array<double, 4>& w,
                       std::mt19937& rng) {
  std::vector<Site> sites{start};
  std::set<Site> taken{start};
  while (static_cast<int>(sites.size()) < count) {
    std::map<Site, int> touching;
    for (const Site& s : sites)
      for (const Site& n : neighbours(s))
        if (!taken.count(n)) ++touching[n];
    std::vector<Site> candidates;
    std::vector<double> weights;
    for (const auto& [site, k] : touching) {
      candidates.push_back(site);
      weights.push_back(w[static_cast<std::size_t>(std::min(k, 3))]);
    }
    std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
    const Site next = candidates[pick(rng)];
    sites.push_back(next);
    taken.insert(next);
  }
  return sites;
}

// The flake: a planar molecule built in the x-y plane from benzene-like rings (1.39 Å), fused on a free
// ring edge or joined by a 1.48 Å bond, and zigzag chain atoms (1.50 Å, 120 degrees), each new atom at
// least 2.3 Å from every atom it is not bonded to. Rings joined by bonds and chains sit off one another's
// honeycomb, as in real aromatic molecules, so the data carry no sublattice of a single graphite sheet.
Molecule flake(const MoleculeOptions& o, std::mt19937& rng) {
  Molecule m;
  std::vector<int> in_ring;  // per atom: 1 when it belongs to a ring
  const auto add = [&](const Vec3& r, bool ring) {
    m.r.push_back(r);
    m.element.push_back("C");
    m.bonded.emplace_back();
    in_ring.push_back(ring ? 1 : 0);
    return static_cast<int>(m.r.size()) - 1;
  };
  const auto bond = [&](int a, int b) {
    m.bonded[static_cast<std::size_t>(a)].push_back(b);
    m.bonded[static_cast<std::size_t>(b)].push_back(a);
  };
  const auto clear = [&](const Vec3& r, const std::vector<int>& partners) {
    for (std::size_t i = 0; i < m.r.size(); ++i) {
      if (std::find(partners.begin(), partners.end(), static_cast<int>(i)) != partners.end()) continue;
      const Vec3 d = r - m.r[i];
      if (dot(d, d) < 2.3 * 2.3) return false;
    }
    return true;
  };
  const auto turn = [](const Vec3& v, double degrees) {
    const double a = degrees * std::numbers::pi / 180.0;
    return Vec3{std::cos(a) * v[0] - std::sin(a) * v[1], std::sin(a) * v[0] + std::cos(a) * v[1], 0.0};
  };
  // The four atoms that close a ring of six on the edge a-b, on the side away from `away`: the first is
  // bonded to b, the last to a.
  const auto hexagon_on = [&](const Vec3& a, const Vec3& b, const Vec3& away) {
    const Vec3 mid = 0.5 * (a + b);
    Vec3 out = unit(turn(b - a, 90.0));
    if (dot(out, mid - away) < 0) out = -1.0 * out;
    const Vec3 centre = mid + (1.39 * std::sqrt(3.0) / 2.0) * out;
    const double step = cross(a - centre, b - centre)[2] > 0 ? 60.0 : -60.0;
    std::array<Vec3, 4> p{};
    Vec3 v = b - centre;
    for (std::size_t q = 0; q < 4; ++q) {
      v = turn(v, step);
      p[q] = centre + v;
    }
    return p;
  };
  {
    std::array<int, 6> first{};
    for (std::size_t k = 0; k < 6; ++k) {
      const double a = k * std::numbers::pi / 3.0;
      first[k] = add({1.39 * std::cos(a), 1.39 * std::sin(a), 0.0}, true);
    }
    for (std::size_t k = 0; k < 6; ++k) bond(first[k], first[(k + 1) % 6]);
  }
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(uniform(rng) * static_cast<double>(n)) % n; };
  for (int guard = 0; guard < 20000 && static_cast<int>(m.r.size()) < o.heavy_atoms; ++guard) {
    const int left = o.heavy_atoms - static_cast<int>(m.r.size());
    const double op = uniform(rng);
    const int i = static_cast<int>(pick(m.r.size()));
    const auto& bi = m.bonded[static_cast<std::size_t>(i)];
    if (op < 0.3 && left >= 4 && in_ring[static_cast<std::size_t>(i)] && bi.size() == 2) {
      // Fusion: a ring edge i-j of two atoms with two bonds each.
      const int j = bi[pick(bi.size())];
      if (!in_ring[static_cast<std::size_t>(j)] || m.bonded[static_cast<std::size_t>(j)].size() != 2) continue;
      const int k = bi[0] == j ? bi[1] : bi[0];
      const auto p = hexagon_on(m.r[static_cast<std::size_t>(i)], m.r[static_cast<std::size_t>(j)],
                                m.r[static_cast<std::size_t>(k)]);
      bool ok = true;
      for (std::size_t q = 0; q < 4 && ok; ++q) ok = clear(p[q], {i, j});
      if (!ok) continue;
      std::array<int, 4> ring{};
      for (std::size_t q = 0; q < 4; ++q) ring[q] = add(p[q], true);
      bond(j, ring[0]);
      for (std::size_t q = 0; q < 3; ++q) bond(ring[q], ring[q + 1]);
      bond(ring[3], i);
    } else if (op < 0.5 && left >= 6 && bi.size() == 2) {
      // A ring joined by a bond, outward from i.
      const Vec3 out = unit((m.r[static_cast<std::size_t>(i)] - m.r[static_cast<std::size_t>(bi[0])]) +
                            (m.r[static_cast<std::size_t>(i)] - m.r[static_cast<std::size_t>(bi[1])]));
      const Vec3 a = m.r[static_cast<std::size_t>(i)] + 1.48 * out;
      const Vec3 centre = a + 1.39 * out;
      std::array<Vec3, 6> p{};
      for (std::size_t q = 0; q < 6; ++q) p[q] = centre + turn(a - centre, 60.0 * static_cast<double>(q));
      bool ok = clear(p[0], {i});
      for (std::size_t q = 1; q < 6 && ok; ++q) ok = clear(p[q], {});
      if (!ok) continue;
      std::array<int, 6> ring{};
      for (std::size_t q = 0; q < 6; ++q) ring[q] = add(p[q], true);
      for (std::size_t q = 0; q < 6; ++q) bond(ring[q], ring[(q + 1) % 6]);
      bond(i, ring[0]);
    } else if (bi.size() <= 2) {
      // A chain atom: outward from a ring atom, or zigzag on from a chain end.
      Vec3 dir;
      if (bi.size() == 2) {
        dir = unit((m.r[static_cast<std::size_t>(i)] - m.r[static_cast<std::size_t>(bi[0])]) +
                   (m.r[static_cast<std::size_t>(i)] - m.r[static_cast<std::size_t>(bi[1])]));
      } else if (bi.size() == 1) {
        dir = turn(unit(m.r[static_cast<std::size_t>(i)] - m.r[static_cast<std::size_t>(bi[0])]),
                   uniform(rng) < 0.5 ? 60.0 : -60.0);
      } else {
        continue;
      }
      const Vec3 r = m.r[static_cast<std::size_t>(i)] + 1.50 * dir;
      if (!clear(r, {i})) continue;
      bond(i, add(r, false));
    }
  }
  return m;
}

// The chain: sites of a diamond lattice of 1.50 Å bonds, grown without closing rings.
Molecule chain(const MoleculeOptions& o, std::mt19937& rng) {
  using Site = std::array<int, 3>;
  const double unit_length = 1.50 / std::sqrt(3.0);
  // Sites whose coordinates sum to 0 mod 4 bond along (1,1,1), (1,-1,-1), (-1,1,-1), (-1,-1,1); the others
  // along the opposite vectors.
  const auto neighbours = [](const Site& s) {
    const int sign = ((s[0] + s[1] + s[2]) % 4 + 4) % 4 == 0 ? 1 : -1;
    std::array<Site, 4> n{};
    const int v[4][3] = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
    for (std::size_t i = 0; i < 4; ++i) n[i] = {s[0] + sign * v[i][0], s[1] + sign * v[i][1], s[2] + sign * v[i][2]};
    return n;
  };
  // A site touching two or more of the set would close a ring: weight 0.
  std::vector<Site> sites = grow(Site{0, 0, 0}, o.heavy_atoms, neighbours, {0.0, 1.0, 0.0, 0.0}, rng);
  Molecule m;
  std::map<Site, int> index;
  for (const Site& s : sites) {
    index[s] = static_cast<int>(m.r.size());
    m.r.push_back({unit_length * s[0], unit_length * s[1], unit_length * s[2]});
    m.element.push_back("C");
  }
  m.bonded.resize(m.r.size());
  for (const Site& s : sites)
    for (const Site& n : neighbours(s))
      if (index.count(n)) m.bonded[static_cast<std::size_t>(index[s])].push_back(index[n]);
  return m;
}

// Oxygen on ends (one bond) first, nitrogen among the atoms of two or three bonds, then hydrogen on the
// rim carbons of a flake.
void dress(Molecule& m, const MoleculeOptions& o, std::mt19937& rng) {
  const int n = static_cast<int>(m.r.size());
  const int oxygen = static_cast<int>(std::lround(o.oxygen_share * n));
  const int nitrogen = static_cast<int>(std::lround(o.nitrogen_share * n));
  std::vector<int> ends, inner;
  for (int i = 0; i < n; ++i) (m.bonded[static_cast<std::size_t>(i)].size() == 1 ? ends : inner).push_back(i);
  std::shuffle(ends.begin(), ends.end(), rng);
  std::shuffle(inner.begin(), inner.end(), rng);
  // Rim atoms with two bonds take the oxygen that the ends cannot (a ring oxygen, as in a furan).
  std::vector<int> rim;
  for (int i : inner)
    if (m.bonded[static_cast<std::size_t>(i)].size() == 2) rim.push_back(i);
  std::vector<int> for_oxygen = ends;
  for_oxygen.insert(for_oxygen.end(), rim.begin(), rim.end());
  int placed = 0;
  for (int i : for_oxygen) {
    if (placed == oxygen) break;
    // Two hetero atoms are never bonded to each other.
    bool clear = true;
    for (int j : m.bonded[static_cast<std::size_t>(i)]) clear = clear && m.element[static_cast<std::size_t>(j)] == "C";
    if (!clear) continue;
    m.element[static_cast<std::size_t>(i)] = "O";
    ++placed;
  }
  placed = 0;
  for (int i : inner) {
    if (placed == nitrogen) break;
    if (m.element[static_cast<std::size_t>(i)] != "C") continue;
    bool clear = true;
    for (int j : m.bonded[static_cast<std::size_t>(i)]) clear = clear && m.element[static_cast<std::size_t>(j)] == "C";
    if (!clear) continue;
    m.element[static_cast<std::size_t>(i)] = "N";
    ++placed;
  }
  if (o.kind != MoleculeKind::flake || !o.hydrogen) return;
  for (int i = 0; i < n; ++i) {
    const auto& b = m.bonded[static_cast<std::size_t>(i)];
    if (m.element[static_cast<std::size_t>(i)] != "C" || b.size() != 2) continue;
    // In the plane, opposite the two bonds.
    const Vec3 out = unit((m.r[static_cast<std::size_t>(i)] - m.r[static_cast<std::size_t>(b[0])]) +
                          (m.r[static_cast<std::size_t>(i)] - m.r[static_cast<std::size_t>(b[1])]));
    m.r.push_back(m.r[static_cast<std::size_t>(i)] + 0.95 * out);
    m.element.push_back("H");
    m.bonded.push_back({i});
  }
}

double shortest_allowed(const std::string& a, const std::string& b, double heavy) {
  if (a == "H" && b == "H") return 2.0;
  if (a == "H" || b == "H") return heavy - 1.0;
  return heavy;
}

// Whether atoms placed at the fractional positions keep the shortest contact from every image of
// themselves under the operators: `heavy` Å between heavy atoms, one less to hydrogen, 2 Å between
// hydrogen atoms.
bool clear_of_images(const std::vector<std::string>& element, const std::vector<Vec3>& frac,
                     const gemmi::UnitCell& cell, const std::vector<gemmi::Op>& ops, double heavy) {
  for (const gemmi::Op& op : ops)
    for (std::size_t i = 0; i < frac.size(); ++i)
      for (std::size_t j = 0; j < frac.size(); ++j)
        if (image_within(cell, op, frac[i], frac[j], shortest_allowed(element[i], element[j], heavy))) return false;
  return true;
}

std::string label(const std::string& element, int serial) { return element + std::to_string(serial); }

// The model of the atoms `kept` of a molecule at their fractional positions, each brought into the cell, at
// Mo K-alpha.
Model placed_model(const std::string& title, const std::string& group, const UnitCell& cell,
                   const std::vector<Atom>& molecule, const std::vector<Vec3>& frac,
                   const std::vector<std::size_t>& kept) {
  Model model{title, group, cell, 0.71073, {}};
  for (std::size_t i : kept) {
    Vec3 at = frac[i];
    for (double& v : at) v -= std::floor(v);
    model.atoms.push_back({molecule[i].label, molecule[i].element, at, molecule[i].u_iso});
  }
  return model;
}

// The position of an atom d bonded to c, from the bond length c-d, the angle b-c-d and the torsion a-b-c-d
// (degrees): how a molecule is built from the bond lengths and angles that tables give.
Vec3 bonded_to(const Vec3& a, const Vec3& b, const Vec3& c, double length, double angle, double torsion) {
  const double th = angle * std::numbers::pi / 180.0, ph = torsion * std::numbers::pi / 180.0;
  const Vec3 bc = unit(c - b);
  const Vec3 n = unit(cross(b - a, bc));
  const Vec3 m = cross(n, bc);
  const Vec3 local{-length * std::cos(th), length * std::sin(th) * std::cos(ph), length * std::sin(th) * std::sin(ph)};
  return c + (local[0] * bc + local[1] * m + local[2] * n);
}

// The two hydrogen atoms of a methylene carbon c between n1 and n2, 0.97 A from it, H-C-H near 109 degrees.
std::array<Vec3, 2> methylene_hydrogens(const Vec3& n1, const Vec3& c, const Vec3& n2) {
  const Vec3 bisector = unit(-1.0 * (unit(n1 - c) + unit(n2 - c)));
  const Vec3 across = unit(cross(n1 - c, n2 - c));
  const double half = 54.75 * std::numbers::pi / 180.0;
  return {c + 0.97 * (std::cos(half) * bisector + std::sin(half) * across),
          c + 0.97 * (std::cos(half) * bisector - std::sin(half) * across)};
}

}  // namespace

Model make_structure(const MoleculeOptions& molecule, const PlacementOptions& placement, const std::string& title) {
  std::vector<gemmi::Op> ops;
  try {
    ops = group_operations(placement.group).all_ops_sorted();
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error(e.what());
  }
  std::mt19937 rng(molecule.seed);
  Molecule m = molecule.kind == MoleculeKind::flake ? flake(molecule, rng) : chain(molecule, rng);
  dress(m, molecule, rng);
  Vec3 centre{};
  for (const Vec3& r : m.r) centre = centre + r;
  centre = (1.0 / static_cast<double>(m.r.size())) * centre;
  for (Vec3& r : m.r) r = r - centre;

  UnitCell cell = placement.cell;
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  for (int growth = 0; growth < 40; ++growth) {
    const gemmi::UnitCell uc(cell.a(), cell.b(), cell.c(), cell.alpha(), cell.beta(), cell.gamma());
    for (int attempt = 0; attempt < placement.attempts; ++attempt) {
      // An orientation: the flake's normal tilted from c by the asked angle, any turn in its plane; a chain
      // turned at random.
      Vec3 u, v, w;
      if (molecule.kind == MoleculeKind::flake) {
        const double tilt = molecule.tilt_degrees * std::numbers::pi / 180.0;
        const double azimuth = 2.0 * std::numbers::pi * uniform(rng);
        const Vec3 c_axis = unit({uc.orth.mat.a[0][2], uc.orth.mat.a[1][2], uc.orth.mat.a[2][2]});
        Vec3 side = unit(cross(c_axis, std::abs(c_axis[0]) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0}));
        const Vec3 side2 = cross(c_axis, side);
        const Vec3 across = std::cos(azimuth) * side + std::sin(azimuth) * side2;
        w = std::cos(tilt) * c_axis + std::sin(tilt) * across;
        const Vec3 in_plane = unit(cross(w, across));
        const Vec3 in_plane2 = cross(w, in_plane);
        const double spin = 2.0 * std::numbers::pi * uniform(rng);
        u = std::cos(spin) * in_plane + std::sin(spin) * in_plane2;
        v = cross(w, u);
      } else {
        const double a1 = 2.0 * std::numbers::pi * uniform(rng), z = 2.0 * uniform(rng) - 1.0;
        w = {std::sqrt(1 - z * z) * std::cos(a1), std::sqrt(1 - z * z) * std::sin(a1), z};
        u = unit(cross(w, std::abs(w[0]) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0}));
        const double spin = 2.0 * std::numbers::pi * uniform(rng);
        const Vec3 u2 = cross(w, u);
        u = std::cos(spin) * u + std::sin(spin) * u2;
        v = cross(w, u);
      }
      const Vec3 at{uniform(rng), uniform(rng), uniform(rng)};
      std::vector<Vec3> frac;
      for (const Vec3& r : m.r) {
        const Vec3 cart = r[0] * u + r[1] * v + r[2] * w;
        const gemmi::Fractional f = uc.fractionalize(gemmi::Position(cart[0], cart[1], cart[2]));
        frac.push_back({at[0] + f.x, at[1] + f.y, at[2] + f.z});
      }
      if (!clear_of_images(m.element, frac, uc, ops, placement.shortest_contact)) continue;
      Model model;
      model.title = title;
      model.group = placement.group;
      model.cell = cell;
      model.wavelength = placement.wavelength;
      std::map<std::string, int> serial;
      const double u_iso = u_from_b(molecule.b);
      for (std::size_t i = 0; i < frac.size(); ++i) {
        Vec3 x = frac[i];
        for (double& c : x) c -= std::floor(c);
        model.atoms.push_back({label(m.element[i], ++serial[m.element[i]]), m.element[i], x, u_iso});
      }
      std::stable_partition(model.atoms.begin(), model.atoms.end(), [](const Atom& a) { return a.element != "H"; });
      return model;
    }
    cell = UnitCell(cell.a() * 1.03, cell.b() * 1.03, placement.grow_c ? cell.c() * 1.03 : cell.c(), cell.alpha(),
                    cell.beta(), cell.gamma());
  }
  throw std::runtime_error("the molecule does not fit in the cell of " + placement.group);
}

Model place_molecule(const std::string& title, const std::string& group, const UnitCell& cell_edges,
                     const std::vector<Atom>& molecule, double contact, std::uint32_t seed, int tries) {
  const std::vector<gemmi::Op> ops = group_operations(group).all_ops_sorted();
  const gemmi::UnitCell cell = gemmi_cell(cell_edges);
  gemmi::Vec3 centre;
  for (const Atom& a : molecule) centre += gemmi::Vec3(a.xyz[0], a.xyz[1], a.xyz[2]);
  centre /= static_cast<double>(molecule.size());
  std::vector<std::string> element;
  for (const Atom& a : molecule) element.push_back(a.element);
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> normal(0.0, 1.0);
  for (int attempt = 0; attempt < tries; ++attempt) {
    // A rotation uniform over all orientations (a random unit quaternion) and a random place.
    double q[4];
    double norm = 0;
    for (double& v : q) {
      v = normal(random);
      norm += v * v;
    }
    for (double& v : q) v /= std::sqrt(norm);
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    const gemmi::Mat33 rot(1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w), 2 * (x * y + z * w),
                           1 - 2 * (x * x + z * z), 2 * (y * z - x * w), 2 * (x * z - y * w), 2 * (y * z + x * w),
                           1 - 2 * (x * x + y * y));
    const gemmi::Fractional place(unit(random), unit(random), unit(random));
    std::vector<Vec3> frac;
    for (const Atom& a : molecule) {
      const gemmi::Vec3 r = rot.multiply(gemmi::Vec3(a.xyz[0], a.xyz[1], a.xyz[2]) - centre);
      const gemmi::Fractional f = cell.fractionalize(gemmi::Position(r));
      frac.push_back({f.x + place.x, f.y + place.y, f.z + place.z});
    }
    if (!clear_of_images(element, frac, cell, ops, contact)) continue;
    std::vector<std::size_t> all(molecule.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    return placed_model(title, group, cell_edges, molecule, frac, all);
  }
  throw std::runtime_error("no placement of " + title + " in " + group + " keeps its images " +
                           std::to_string(contact) + " A away");
}

Model place_on_axis(const std::string& title, const std::string& group, const UnitCell& cell_edges,
                    const std::vector<Atom>& molecule, const std::array<double, 2>& axis, double contact,
                    std::uint32_t seed, int tries) {
  const std::vector<gemmi::Op> ops = group_operations(group).all_ops_sorted();
  const gemmi::UnitCell cell = gemmi_cell(cell_edges);
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // Whether two fractional positions are one site (a whole-cell shift apart).
  const auto same = [&](const Vec3& a, const Vec3& b) {
    const gemmi::Fractional d(a[0] - b[0] - std::round(a[0] - b[0]), a[1] - b[1] - std::round(a[1] - b[1]),
                              a[2] - b[2] - std::round(a[2] - b[2]));
    return cell.orthogonalize_difference(d).length() < 0.01;
  };
  for (int attempt = 0; attempt < tries; ++attempt) {
    // A turn about the axis (c) and a height along it.
    const double turn = 2.0 * std::numbers::pi * unit(random), height = unit(random);
    std::vector<Vec3> whole;
    for (const Atom& a : molecule) {
      const gemmi::Position r(std::cos(turn) * a.xyz[0] - std::sin(turn) * a.xyz[1],
                              std::sin(turn) * a.xyz[0] + std::cos(turn) * a.xyz[1], a.xyz[2]);
      const gemmi::Fractional f = cell.fractionalize(r);
      whole.push_back({axis[0] + f.x, axis[1] + f.y, height + f.z});
    }
    // The asymmetric unit: the atoms that no operator makes from an atom kept before.
    std::vector<std::size_t> kept;
    bool fits = true;
    for (std::size_t i = 0; i < whole.size() && fits; ++i) {
      bool image = false;
      for (std::size_t k : kept)
        for (const gemmi::Op& op : ops) image = image || same(op.apply_to_xyz(whole[k]), whole[i]);
      if (!image) kept.push_back(i);
    }
    // Every image of a kept atom, whole-cell shifts included, is an atom of the molecule itself (the axis
    // is one of the group's), or keeps the contact distance from the kept atoms.
    for (const gemmi::Op& op : ops)
      for (std::size_t j : kept) {
        const Vec3 y0 = op.apply_to_xyz(whole[j]);
        for (std::size_t i : kept) {
          const double limit = shortest_allowed(molecule[i].element, molecule[j].element, contact);
          const Vec3 near{std::round(y0[0] - whole[i][0]), std::round(y0[1] - whole[i][1]),
                          std::round(y0[2] - whole[i][2])};
          for (int u = -1; u <= 1 && fits; ++u)
            for (int v = -1; v <= 1 && fits; ++v)
              for (int w = -1; w <= 1 && fits; ++w) {
                const Vec3 y{y0[0] - near[0] + u, y0[1] - near[1] + v, y0[2] - near[2] + w};
                bool own = false;
                for (const Vec3& at : whole)
                  own =
                      own || cell.orthogonalize_difference(gemmi::Fractional(y[0] - at[0], y[1] - at[1], y[2] - at[2]))
                                     .length() < 0.01;
                if (own) continue;
                const gemmi::Fractional d(y[0] - whole[i][0], y[1] - whole[i][1], y[2] - whole[i][2]);
                fits = cell.orthogonalize_difference(d).length() >= limit;
              }
        }
      }
    // The molecule must be one of the group's images of its kept atoms: its symmetry is the axis's.
    for (const Vec3& w : whole) {
      bool made = false;
      for (std::size_t k : kept)
        for (const gemmi::Op& op : ops) made = made || same(op.apply_to_xyz(whole[k]), w);
      fits = fits && made;
    }
    if (!fits) continue;
    return placed_model(title, group, cell_edges, molecule, whole, kept);
  }
  throw std::runtime_error("no placement of " + title + " on the axis in " + group + " keeps its images " +
                           std::to_string(contact) + " A away");
}

Model chloronitrobenzene_p31c() {
  // 1-chloro-4-nitrobenzene, planar, in Cartesian coordinates: the ring of radius 1.39 A about the
  // origin, C-Cl 1.74 A, C-N 1.47 A, N-O 1.22 A at 120 degrees.
  const double r = 1.39, s = std::sqrt(3.0) / 2.0;
  std::vector<Atom> molecule = {
      {"C1", "C", {r, 0, 0}},
      {"C2", "C", {r / 2, r * s, 0}},
      {"C3", "C", {-r / 2, r * s, 0}},
      {"C4", "C", {-r, 0, 0}},
      {"C5", "C", {-r / 2, -r * s, 0}},
      {"C6", "C", {r / 2, -r * s, 0}},
      {"Cl1", "Cl", {r + 1.74, 0, 0}},
      {"N1", "N", {-r - 1.47, 0, 0}},
      {"O1", "O", {-r - 1.47 - 0.61, 1.22 * s, 0}},
      {"O2", "O", {-r - 1.47 - 0.61, -1.22 * s, 0}},
  };
  return place_molecule("chloronitrobenzene", "P 3 1 c", {11.0, 11.0, 11.0, 90, 90, 120}, molecule, 3.0, 7);
}

Model chlorophenyl_phosphine_oxide_p31c() {
  // (4-chlorophenyl)dimethylphosphine oxide, two molecules side by side in the asymmetric unit: the ring
  // of radius 1.39 A in the xy plane about the origin, C-Cl 1.74 A, C-P 1.80 A, P=O 1.48 A, P-CH3 1.80 A,
  // the bonds at P tetrahedral.
  const double r = 1.39, s = std::sqrt(3.0) / 2.0, pi = std::acos(-1.0);
  const double px = -r - 1.80;
  // The bonds at P other than to the ring: 109.47 degrees from it, 120 degrees apart about it.
  const auto at_p = [&](double length, double degrees) {
    const double f = 2.0 * std::sqrt(2.0) / 3.0, a = degrees * pi / 180.0;
    return std::array<double, 3>{px - length / 3.0, length * f * std::cos(a), length * f * std::sin(a)};
  };
  std::vector<Atom> one = {
      {"C1", "C", {r, 0, 0}},          {"C2", "C", {r / 2, r * s, 0}},   {"C3", "C", {-r / 2, r * s, 0}},
      {"C4", "C", {-r, 0, 0}},         {"C5", "C", {-r / 2, -r * s, 0}}, {"C6", "C", {r / 2, -r * s, 0}},
      {"Cl1", "Cl", {r + 1.74, 0, 0}}, {"P1", "P", {px, 0, 0}},          {"O1", "O", at_p(1.48, 90)},
      {"C7", "C", at_p(1.80, 210)},    {"C8", "C", at_p(1.80, 330)},
  };
  // The second molecule beside the first, clear of it by more than 3.5 A.
  std::vector<Atom> molecule = one;
  for (const Atom& a : one) {
    Atom b = a;
    b.label = a.label.substr(0, a.label.size() - 1) +
              std::to_string(std::stoi(a.label.substr(a.element.size())) + (a.element == "C" ? 8 : 1));
    b.xyz = {a.xyz[0] + 0.6, a.xyz[1] + 6.5, a.xyz[2] + 0.8};
    molecule.push_back(b);
  }
  return place_molecule("chlorophenyl phosphine oxide", "P 3 1 c", {18.0, 18.0, 16.0, 90, 90, 120}, molecule, 3.0, 11);
}

std::vector<Atom> chlorophenyl_phosphoryl_ethane() {
  // Anti about the central C-C bond: P-C 1.80 A, P=O 1.48 A, C-C 1.53 A (aliphatic) and 1.39 A (ring),
  // C-Cl 1.74 A, C-H 0.95 A (ring), 0.98 A (methyl) and 0.97 A (methylene); near-tetrahedral angles at P
  // and at the aliphatic carbons, the rings turned about their P-C bonds.
  std::vector<Atom> m;
  std::map<std::string, int> serial;
  const auto add = [&](const std::string& element, const Vec3& r, double u_iso) {
    m.push_back({label(element, ++serial[element]), element, {r[0], r[1], r[2]}, u_iso});
    return r;
  };
  constexpr double U = 0.04, UH = 0.05;
  const Vec3 c1 = add("C", {0.0, 0.0, 0.0}, U);
  const Vec3 c2 = add("C", {1.53, 0.0, 0.0}, U);
  const double bend = 112.0 * std::numbers::pi / 180.0;
  const Vec3 p1 = add("P", {1.80 * std::cos(bend), 1.80 * std::sin(bend), 0.0}, U);
  const Vec3 p2 = add("P", bonded_to(p1, c1, c2, 1.80, 112.0, 180.0), U);
  // One (4-chlorophenyl)(methyl)phosphoryl end: p on the bridge carbon near, whose partner is far.
  const auto end = [&](const Vec3& far, const Vec3& near, const Vec3& p) {
    add("O", bonded_to(far, near, p, 1.48, 112.0, 60.0), U);
    const Vec3 methyl = add("C", bonded_to(far, near, p, 1.80, 106.0, 180.0), U);
    const Vec3 ipso = add("C", bonded_to(far, near, p, 1.80, 106.0, -60.0), U);
    std::array<Vec3, 6> ring{ipso};
    ring[1] = add("C", bonded_to(near, p, ipso, 1.39, 120.0, 70.0), U);
    ring[2] = add("C", bonded_to(p, ipso, ring[1], 1.39, 120.0, 180.0), U);
    for (std::size_t k = 3; k < 6; ++k)
      ring[k] = add("C", bonded_to(ring[k - 3], ring[k - 2], ring[k - 1], 1.39, 120.0, 0.0), U);
    add("Cl", bonded_to(ring[1], ring[2], ring[3], 1.74, 120.0, 180.0), U);
    for (std::size_t k : {1, 2, 4, 5})
      add("H", bonded_to(ring[(k + 2) % 6], ring[(k + 1) % 6], ring[k], 0.95, 120.0, 180.0), UH);
    for (double turn : {60.0, 180.0, 300.0}) add("H", bonded_to(near, p, methyl, 0.98, 109.5, turn), UH);
  };
  end(c2, c1, p1);
  end(c1, c2, p2);
  for (const Vec3& h : methylene_hydrogens(p1, c1, c2)) add("H", h, UH);
  for (const Vec3& h : methylene_hydrogens(c1, c2, p2)) add("H", h, UH);
  std::stable_partition(m.begin(), m.end(), [](const Atom& a) { return a.element != "H"; });
  return m;
}

std::vector<Atom> tris_chlorophenyl_phosphine_oxide() {
  // P at the origin and O on +z (P=O 1.48 A); each ring on a P-C bond of 1.80 A at 112 degrees from the P=O
  // bond, turned 40 degrees about it as in a propeller; C-C 1.39 A, C-Cl 1.74 A, C-H 0.95 A. The other two
  // aryl groups are the first turned by 120 and 240 degrees about z.
  std::vector<Atom> m;
  std::map<std::string, int> serial;
  const auto add = [&](const std::string& element, const Vec3& r, double u_iso) {
    m.push_back({label(element, ++serial[element]), element, {r[0], r[1], r[2]}, u_iso});
  };
  constexpr double U = 0.04, UH = 0.05;
  const Vec3 p{0.0, 0.0, 0.0}, o{0.0, 0.0, 1.48};
  add("P", p, U);
  add("O", o, U);
  const double tilt = 112.0 * std::numbers::pi / 180.0;
  const Vec3 ipso{1.80 * std::sin(tilt), 0.0, 1.80 * std::cos(tilt)};
  std::array<Vec3, 6> ring{ipso};
  ring[1] = bonded_to(o, p, ipso, 1.39, 120.0, 40.0);
  ring[2] = bonded_to(p, ipso, ring[1], 1.39, 120.0, 180.0);
  for (std::size_t k = 3; k < 6; ++k) ring[k] = bonded_to(ring[k - 3], ring[k - 2], ring[k - 1], 1.39, 120.0, 0.0);
  std::vector<std::pair<std::string, Vec3>> aryl;
  for (const Vec3& r : ring) aryl.push_back({"C", r});
  aryl.push_back({"Cl", bonded_to(ring[1], ring[2], ring[3], 1.74, 120.0, 180.0)});
  for (std::size_t k : {1, 2, 4, 5})
    aryl.push_back({"H", bonded_to(ring[(k + 2) % 6], ring[(k + 1) % 6], ring[k], 0.95, 120.0, 180.0)});
  for (double turn : {0.0, 120.0, 240.0}) {
    const double t = turn * std::numbers::pi / 180.0;
    for (const auto& [element, r] : aryl)
      add(element, {std::cos(t) * r[0] - std::sin(t) * r[1], std::sin(t) * r[0] + std::cos(t) * r[1], r[2]},
          element == "H" ? UH : U);
  }
  std::stable_partition(m.begin(), m.end(), [](const Atom& a) { return a.element != "H"; });
  return m;
}

Model tris_chlorophenyl_phosphine_oxide(const std::string& group, const UnitCell& cell, std::uint32_t seed) {
  return place_on_axis("chlorophenyl phosphine oxide on the axis", group, cell, tris_chlorophenyl_phosphine_oxide(),
                       {1.0 / 3.0, 2.0 / 3.0}, 3.0, seed);
}

Model chlorophenyl_phosphoryl_ethane(const std::string& group, const UnitCell& cell, std::uint32_t seed) {
  return place_molecule("chlorophenyl phosphoryl ethane", group, cell, chlorophenyl_phosphoryl_ethane(), 3.0, seed);
}

}  // namespace computed_data
