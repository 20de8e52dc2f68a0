/*
 * Builds the model that the display tools work on from the cell, the species and an atom set.
 * TOGYRAVI2 turns the atoms into labelled points in display coordinates, and AGGIUSPIG adds the
 * cell outline behind them. Bonds come last, taken from the set by GETBONDS or worked out from
 * distances by BUILDBONDS. Atoms fill the points up to na and cell points follow; in the same way,
 * the working list holds atom bonds first and the fixed cell edges last.
 */
#include "wkob92/moldisp_model.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "wkob92/special.hpp"

namespace wkob92::moldisp {

namespace {
constexpr float kDegree = 3.1415927f / 180.0f;
// Large enough that bond_defaults does not take it for a missing radius and put 0.22 in its place.
constexpr float kEdgeRadius = 0.01f;
constexpr float kEdgeStep = 2.5f;  // Å between the points of a cell edge, so the depth sort sees short pieces
constexpr float kPeakBondDefault = 2.05f;

float distance(const Vec3f& p, const Vec3f& q) {
  const float dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

Point edge_point(const Vec3f& xyz) {
  Point p;
  p.xyz = xyz;
  p.colour = 7;
  p.radius = kEdgeRadius;
  return p;
}

// The per-point defaults every bond pass starts from.
void bond_defaults(DisplayModel& model) {
  auto& d = model.display;
  // The order restarts as plain index order with one entry for each point, so an earlier depth
  // sort is lost.
  d.depth_order.resize(d.points.size());
  for (std::size_t i = 0; i < d.points.size(); ++i) {
    d.depth_order[i] = static_cast<int>(i);
    Point& p = d.points[i];
    if (p.colour == 0) p.colour = 4;
    if (std::fabs(p.radius) < 1e-5f) p.radius = 0.22f;
  }
}

void append_fixed(DisplayModel& model) {
  auto& b = model.bonds;
  b.working.insert(b.working.end(), b.fixed.begin(), b.fixed.end());
}
}  // namespace

std::vector<SpeciesLook> species_looks(const std::vector<Species>& species) {
  std::vector<SpeciesLook> looks;
  looks.reserve(species.size());
  for (const Species& s : species) looks.push_back({s.label, s.atomic_number, s.line1_rest[1], s.b[1]});
  return looks;
}

// Gives the matrix from cell fractions to display coordinates, with c along z and a in the xz
// plane; the angles are in degrees. For three right angles cgs is 0 and sgs is 1, which leaves
// just the edge lengths on the diagonal.
Mat3f orthogonalisation(const std::array<float, 3>& e, const std::array<float, 3>& ang) {
  const float ca = std::cos(ang[0] * kDegree), cb = std::cos(ang[1] * kDegree), cg = std::cos(ang[2] * kDegree);
  const float sa = std::sin(ang[0] * kDegree), sb = std::sin(ang[1] * kDegree);
  // Rounding could carry the cosine past 1 and make the root below NaN.
  const float cgs = std::clamp((ca * cb - cg) / (sa * sb), -1.0f, 1.0f);
  const float sgs = std::sqrt(1.0f - cgs * cgs);
  // Column by column: the edges a, b and c in the display frame.
  return {e[0] * sb, 0.0f, e[0] * cb, -e[1] * sa * cgs, e[1] * sa * sgs, e[1] * ca, 0.0f, 0.0f, e[2]};
}

// With a shift of 1, colour numbers and the legend start at the second species.
int hydrogen_shift(const std::vector<SpeciesLook>& species, int interpretation) {
  return !species.empty() && species[0].atomic_number == 1 && interpretation != 1 ? 1 : 0;
}

// Builds the label from the one-based atom number k and species number s, where s = 0 stands for a
// peak. s must not exceed the number of species, or at() throws.
std::string CREALAB(int k, int s, const std::vector<SpeciesLook>& species, int interpretation, float occupancy) {
  std::string text(4, ' ');
  if (s == 0) {
    text = "Q   ";
  } else {
    const std::string& el = species.at(s - 1).element;
    text[0] = el.empty() ? ' ' : el[0];
    text[1] = el.size() > 1 ? el[1] : ' ';
    if (interpretation > 0 && species[s - 1].second_b * occupancy < 0.0f) {
      text[0] = 'n';
      text[1] = 'l';
    } else {
      text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    }
  }
  char digits[16];
  // The clamp keeps the number to four characters.
  std::snprintf(digits, sizeof digits, "%4d", std::clamp(k, -999, 9999));
  // A one-letter symbol leaves room for four digits in the five characters of a label. Two letters
  // and 1234 would need six, so from 1000 on the symbol gives way to X, as in X1234.
  if (text[1] == ' ') {
    text.replace(1, 3, digits, 4);
  } else if (k < 1000) {
    text.resize(2);
    text += digits;
  } else {
    text = "X";
    text += digits;
  }
  return XCMPRP(text).substr(0, 5);
}

std::string legend_text(const std::vector<SpeciesLook>& species, int hs) {
  std::string text;
  for (std::size_t s = static_cast<std::size_t>(hs); s < species.size(); ++s) {
    std::string el = species[s].element.substr(0, 2);
    el.resize(2, ' ');
    for (char& c : el) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!text.empty()) text += '+';
    text += el;
  }
  return text;
}

void TOGYRAVI2(DisplayModel& model) {
  auto& d = model.display;
  model.hydrogen_shift = hydrogen_shift(model.species, model.interpretation);
  const int hs = model.hydrogen_shift;
  const int nsp = static_cast<int>(model.species.size());
  d.points.clear();
  const auto& atoms = model.atoms.atoms;
  const int count = std::min<int>(static_cast<int>(atoms.size()), kPointCapacity);
  for (int k = 0; k < count; ++k) {
    const Atom& atom = atoms[k];
    const int s = std::abs(atom.species);
    Point p;
    p.xyz = model.cell_matrix * atom.xyz;
    p.label = CREALAB(k + 1, std::min(s, nsp), model.species, model.interpretation, atom.occupancy);
    // A peak takes the values of the first species that has a colour of its own.
    const int look = s == 0 || s > nsp ? std::min(hs + 1, nsp) : s;
    p.colour = s == 0 ? 7 : s - hs;
    if (p.label.rfind("nl", 0) == 0) p.colour = 7;
    // A length of 0.75 gives radius 0.25 and bond limit 1.8. With no species at all the length is
    // 0, and bond_defaults later replaces the zero radius.
    const float v = look > 0 ? model.species[look - 1].length : 0.0f;
    p.radius = v / 3.0f;
    p.bond_limit = 2.0f * v + 0.3f;
    p.parent = k;
    d.points.push_back(p);
  }
  // na has to be set first, because AGGIUSPIG cuts the points back to it before adding the
  // outline.
  d.na = count;
  AGGIUSPIG(model);
  d.independent = count;
}

void AGGIUSPIG(DisplayModel& model) {
  auto& d = model.display;
  // Dropping what follows the atoms lets the outline be rebuilt without doubling it.
  d.points.resize(d.na);
  model.bonds.fixed.clear();
  d.ne = 0;
  static constexpr std::array<Vec3f, 8> corners{
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}}};
  for (const Vec3f& f : corners) {
    if (static_cast<int>(d.points.size()) >= kPointCapacity) break;
    d.points.push_back(edge_point(model.cell_matrix * f));
    ++d.ne;
  }
  if (d.ne < 8) return;
  static constexpr std::array<std::array<int, 2>, 12> edges{
      {{1, 4}, {1, 5}, {1, 6}, {2, 4}, {2, 5}, {2, 7}, {3, 4}, {3, 6}, {3, 7}, {8, 5}, {8, 6}, {8, 7}}};
  // The pairs number the corners from 1. An edge 10 Å long has step 0.25, so three points are
  // added between its corners and four bonds chain them together.
  for (const auto& [c1, c2] : edges) {
    const int first = d.na + c1 - 1, second = d.na + c2 - 1;
    // These are copies because push_back below may move the points in memory.
    const Vec3f p1 = d.points[first].xyz, p2 = d.points[second].xyz;
    const float length = distance(p1, p2);
    int previous = first;
    if (length > 0.0f) {
      const float step = kEdgeStep / length;
      for (int k = 1; static_cast<float>(k) * step < 1.0f; ++k) {
        const float t = static_cast<float>(k) * step;
        if (static_cast<int>(d.points.size()) >= kPointCapacity) return;
        d.points.push_back(
            edge_point({p1[0] + t * (p2[0] - p1[0]), p1[1] + t * (p2[1] - p1[1]), p1[2] + t * (p2[2] - p1[2])}));
        ++d.ne;
        const int made = static_cast<int>(d.points.size()) - 1;
        model.bonds.fixed.push_back({previous, made});
        previous = made;
      }
    }
    model.bonds.fixed.push_back({previous, second});
  }
}

// Bonds two atoms when they are no further apart than the larger of their limits: with 1.8 and
// 2.3, a pair 2.1 apart is bonded. Points labelled Q take no part. The fixed cell edges must be in
// place already, since they are counted and appended here.
void BUILDBONDS(DisplayModel& model, bool save) {
  bond_defaults(model);
  auto& d = model.display;
  auto& b = model.bonds;
  b.working.clear();
  // Holding back space for the cell edges keeps the whole list within kBondCapacity once they are
  // appended.
  const std::size_t room = kBondCapacity - b.fixed.size();
  for (int i = 0; i < d.na && b.working.size() < room; ++i) {
    const Point& pi = d.points[i];
    if (pi.label.rfind('Q', 0) == 0) continue;
    const float li = pi.bond_limit < 1e-5f ? kPeakBondDefault : pi.bond_limit;
    for (int j = i + 1; j < d.na; ++j) {
      const Point& pj = d.points[j];
      if (pj.label.rfind('Q', 0) == 0) continue;
      const float lj = pj.bond_limit < 1e-5f ? kPeakBondDefault : pj.bond_limit;
      if (distance(pi.xyz, pj.xyz) <= std::max(li, lj)) {
        b.working.push_back({i, j});
        if (b.working.size() >= room) break;
      }
    }
  }
  append_fixed(model);
  if (save) b.saved = b.working;
}

// With defaults_only the depth order and point defaults are reset but the bonds stay as they are.
void GETBONDS(DisplayModel& model, bool defaults_only) {
  bond_defaults(model);
  if (defaults_only) return;
  auto& b = model.bonds;
  const auto& atoms = model.atoms.atoms;
  b.working.clear();
  const std::size_t room = kBondCapacity - b.fixed.size();
  for (const auto& pair : model.atoms.bonds) {
    if (b.working.size() >= room) break;
    // The words hold one-based atom numbers as reals, as MODCOM writes them.
    const int i = static_cast<int>(real_of(pair[0])) - 1, j = static_cast<int>(real_of(pair[1])) - 1;
    // A pair that names no atom of the set is dropped rather than read past the table.
    if (i < 0 || j < 0 || i >= model.display.na || j >= model.display.na) continue;
    if (atoms[i].label_code() == 0 || atoms[j].label_code() == 0) continue;
    b.working.push_back({i, j});
  }
  append_fixed(model);
  b.saved = b.working;
}

DisplayModel build_model(const CrystalData& crystal, const std::vector<Species>& species, const AtomSet& atoms,
                         int interpretation) {
  DisplayModel model;
  model.cell_matrix = orthogonalisation(crystal.edges, crystal.angles);
  model.species = species_looks(species);
  model.interpretation = interpretation;
  model.atoms = atoms;
  // Reads the matrix, species, interpretation and atoms set above, and fills the fixed edges that
  // both bond routines append.
  TOGYRAVI2(model);
  if (atoms.has_bonds)
    GETBONDS(model, false);
  else
    BUILDBONDS(model, true);
  return model;
}

}  // namespace wkob92::moldisp
