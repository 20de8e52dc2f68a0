/*
 * Measures distances, angles and torsions between clicked atoms, and adds or deletes bonds. Each
 * tool cuts the clicks at their end mark, turns them into atoms with pick_by_number and returns a
 * message with the menu state to set. The measuring tools leave the model alone, while ADDDELBONDS
 * changes the working bonds. A click that hits no atom is skipped by CALCANGLE and makes TORSANGLE
 * reject the selection; DISTANCE and ADDDELBONDS stop there and keep what they have.
 */
#include "wkob92/listing_line.hpp"
#include "wkob92/moldisp_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace wkob92::moldisp {

namespace {
constexpr float kPi = 3.1415927f;
constexpr float kCosineLimit = 0.999999f;
constexpr int kMaxClicks = 99;

Vec3f minus(const Vec3f& a, const Vec3f& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
float dot(const Vec3f& a, const Vec3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float norm(const Vec3f& a) { return std::sqrt(dot(a, a)); }
Vec3f cross(const Vec3f& a, const Vec3f& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// The clamp keeps rounding from pushing the cosine outside the range of acos, at the price that 0
// and 180 degrees come out as about 0.08 and 179.92. A NaN passes through.
float limited_acos_deg(float c) { return std::acos(std::clamp(c, -kCosineLimit, kCosineLimit)) * 180.0f / kPi; }

const std::string& label(const DisplayModel& m, int a) { return m.display.points[a].label; }
const Vec3f& at(const DisplayModel& m, int a) { return m.display.points[a].xyz; }

// The clicks up to the end mark (a negative x) and at most 99 of them.
std::span<const Click> walked(std::span<const Click> clicks) {
  std::size_t n = 0;
  while (n < clicks.size() && n < kMaxClicks && clicks[n].x >= 0) ++n;
  return clicks.first(n);
}

// The callers pass the same sub number that they preset on success.
ToolResult wrong_selection(int sub) {
  ToolResult r;
  r.message = kWrongSelection;
  r.redraw_menu = true;
  r.preset_sub = sub;
  return r;
}
}  // namespace

// Goes from the highest number down, and the <= lets a later match replace an equal one, so of two
// atoms equally near the click the lower number wins. The distance is rounded before the
// comparison, so 3.4 still hits a radius of 3.
int pick_by_number(const DisplayModel& model, Click click) {
  const auto& d = model.display;
  int best = -1, best_d = std::numeric_limits<int>::max();
  for (int a = d.na - 1; a >= 0; --a) {
    const Point& p = d.points[a];
    if (!p.visible()) continue;
    const double dx = click.x - p.px, dy = click.y - p.py;
    const int dist = static_cast<int>(std::lround(std::sqrt(dx * dx + dy * dy)));
    if (dist <= p.pr && dist <= best_d) {
      best = a;
      best_d = dist;
    }
  }
  return best;
}

float atom_distance(const DisplayModel& model, int a, int b) { return norm(minus(at(model, a), at(model, b))); }

float bond_angle(const Vec3f& p1, const Vec3f& p2, const Vec3f& p3) {
  const Vec3f u = minus(p1, p2), v = minus(p3, p2);
  const float nu = norm(u), nv = norm(v);
  // A zero length gives no direction; the NaN makes CALCANGLE reject the selection.
  if (nu <= 0.0f || nv <= 0.0f) return std::numeric_limits<float>::quiet_NaN();
  return limited_acos_deg(dot(u, v) / (nu * nv));
}

// The angle between the plane of the first three points and that of the last three, found from
// their normals. It is near 0 when p1 and p4 lie on the same side of the line p2-p3 and near 180
// when they lie opposite. acos gives no sign, so mirror images have the same value.
float torsion_angle(const Vec3f& p1, const Vec3f& p2, const Vec3f& p3, const Vec3f& p4) {
  const Vec3f u1 = minus(p2, p1), u2 = minus(p3, p2), u3 = minus(p4, p3);
  const float n1 = norm(u1), n2 = norm(u2), n3 = norm(u3);
  if (n1 <= 0.0f || n2 <= 0.0f || n3 <= 0.0f) return std::numeric_limits<float>::quiet_NaN();
  const float alpha = std::acos(std::clamp(dot(u1, u2) / (n1 * n2), -kCosineLimit, kCosineLimit));
  const float beta = std::acos(std::clamp(dot(u2, u3) / (n2 * n3), -kCosineLimit, kCosineLimit));
  // The lengths of the two cross products multiplied together, which makes the quotient below the
  // cosine between the normals.
  const float denominator = n1 * n2 * std::sin(alpha) * n2 * n3 * std::sin(beta);
  return limited_acos_deg(dot(cross(u1, u2), cross(u2, u3)) / denominator);
}

// Two hits give one distance at once. A single hit gives a list of neighbours around that atom
// instead, with centre set to it.
DistanceResult DISTANCE(const DisplayModel& model, std::span<const Click> clicks) {
  DistanceResult out;
  out.tool.preset_sub = 52;
  std::vector<int> picked;
  for (const Click& c : walked(clicks)) {
    const int a = pick_by_number(model, c);
    if (a < 0) break;
    picked.push_back(a);
    if (picked.size() == 2) {
      out.tool.message = " Distance " + label(model, picked[0]) + "- " + label(model, picked[1]) + " = " +
                         listing_line("%7.4f", atom_distance(model, picked[0], picked[1]));
      out.tool.show_now = true;
      return out;
    }
  }
  if (picked.empty()) {
    out.tool.message = kWrongSelection;
    return out;
  }
  const int a = picked[0];
  const auto& d = model.display;
  out.centre = a;
  const float la = 1.5f * d.points[a].bond_limit;
  int nearest = -1;
  float nearest_d = std::numeric_limits<float>::max();
  for (int b = 0; b < d.na; ++b) {
    if (b == a || !d.points[b].visible()) continue;
    const float dist = atom_distance(model, a, b);
    // The reach of either atom is enough: with bond limits 1.8 and 3.0 the reaches are 2.7 and
    // 4.5, so a pair 4.0 apart is listed.
    if (dist <= la || dist <= 1.5f * d.points[b].bond_limit) out.neighbours.push_back({b, dist});
    if (dist < nearest_d) {
      nearest_d = dist;
      nearest = b;
    }
  }
  // An isolated atom still gets its nearest visible neighbour, however far away.
  if (out.neighbours.empty() && nearest >= 0) out.neighbours.push_back({nearest, nearest_d});
  // The only atom on show has nobody to measure to.
  if (out.neighbours.empty()) {
    out.centre = -1;
    out.tool.message = kWrongSelection;
  }
  return out;
}

std::string neighbour_line(const DisplayModel& model, int centre, const Neighbour& b, int i, int n) {
  return listing_line("%3d", i) + " /" + listing_line("%3d", n) + ") Dist. " + label(model, centre) + "- " +
         label(model, b.atom) + "=" + listing_line("%7.4f", b.distance);
}

ToolResult CALCANGLE(const DisplayModel& model, std::span<const Click> clicks) {
  std::vector<int> picked;
  for (const Click& c : walked(clicks)) {
    const int a = pick_by_number(model, c);
    if (a < 0) continue;
    picked.push_back(a);
    if (picked.size() == 3) break;
  }
  if (picked.size() < 3 || picked[0] == picked[1] || picked[1] == picked[2] || picked[0] == picked[2])
    return wrong_selection(53);
  // The second atom clicked is the vertex of the angle.
  const float angle = bond_angle(at(model, picked[0]), at(model, picked[1]), at(model, picked[2]));
  // Two atoms at one place give no direction to measure from.
  if (std::isnan(angle)) return wrong_selection(53);
  ToolResult r;
  r.message = " Angle " + label(model, picked[0]) + "- " + label(model, picked[1]) + "- " + label(model, picked[2]) +
              " = " + listing_line("%6.1f", angle);
  r.redraw_menu = true;
  r.preset_sub = 53;
  return r;
}

ToolResult TORSANGLE(const DisplayModel& model, std::span<const Click> clicks) {
  std::vector<int> picked;
  for (const Click& c : walked(clicks)) {
    const int a = pick_by_number(model, c);
    if (a < 0) return wrong_selection(54);
    picked.push_back(a);
    if (picked.size() == 4) break;
  }
  if (picked.size() < 4 || picked[0] == picked[1] || picked[1] == picked[2] || picked[2] == picked[3])
    return wrong_selection(54);
  const float torsion =
      torsion_angle(at(model, picked[0]), at(model, picked[1]), at(model, picked[2]), at(model, picked[3]));
  // Collinear or coincident atoms leave the planes undefined.
  if (!std::isfinite(torsion)) return wrong_selection(54);
  ToolResult r;
  r.message = " Torsion angle " + label(model, picked[0]) + "- " + label(model, picked[1]) + "- " +
              label(model, picked[2]) + "- " + label(model, picked[3]) + " =" + listing_line("%6.1f", torsion);
  r.redraw_menu = true;
  r.preset_sub = 54;
  return r;
}

// Takes the clicks in pairs and ignores an odd one at the end. A miss ends the walk, but bonds
// changed before it stay changed and are counted.
ToolResult ADDDELBONDS(DisplayModel& model, int choice, std::span<const Click> clicks) {
  auto& bonds = model.bonds;
  const bool adding = choice == kAddBonds;
  int changed = 0;
  const auto walk = walked(clicks);
  for (std::size_t k = 0; k + 1 < walk.size(); k += 2) {
    const int a = pick_by_number(model, walk[k]);
    if (a < 0) break;
    const int b = pick_by_number(model, walk[k + 1]);
    if (b < 0) break;
    if (a == b) continue;
    if (adding) {
      if (static_cast<int>(bonds.working.size()) >= kBondCapacity) break;
      // New bonds go in ahead of the fixed cell edges at the end of the list, so that the leading
      // atom_bonds() entries remain bonds between atoms.
      bonds.working.insert(bonds.working.begin() + bonds.atom_bonds(), Bond{a, b});
      ++changed;
    } else {
      // A bond matches in either direction, and the search stops short of the cell edges.
      const auto found = std::find_if(bonds.working.begin(), bonds.working.begin() + bonds.atom_bonds(),
                                      [&](const Bond& x) { return (x.a == a && x.b == b) || (x.a == b && x.b == a); });
      if (found != bonds.working.begin() + bonds.atom_bonds()) {
        bonds.working.erase(found);
        ++changed;
      }
    }
  }
  ToolResult r;
  r.message = listing_line("%4d", changed) + (adding ? "  bond(s) have been added  " : "  bond(s) have been deleted");
  r.redraw_menu = true;
  r.preset_sub = adding ? 57 : 58;
  // With copies on display the working list can name points past the independent atoms, so it
  // replaces the saved list only when there are none.
  if (model.display.independent == model.display.na) bonds.saved = bonds.working;
  return r;
}

}  // namespace wkob92::moldisp
