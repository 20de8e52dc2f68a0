/*
 * Deletes, hides and relabels displayed atoms from mouse clicks. The state of an atom lives in the
 * radius of its point: negative means hidden and below -10 deleted, so hiding and deleting leave
 * the indices of points and bonds alone. Deletions reach the atom set only when MODCOM drops those
 * atoms and renumbers the bonds, so it has to run before write_back stores the set. RELAB, by
 * contrast, changes the atom set at once.
 */
#include "wkob92/moldisp_edit.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace wkob92::moldisp {

namespace {
constexpr int kMaxClicks = 99;
constexpr char kDeletedHeader[] = " The following Atom(s) has been deleted :";

std::string count3(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%3d", n);
  return buf;
}

std::size_t clicks_before_end(std::span<const Click> clicks) {
  std::size_t n = 0;
  while (n < clicks.size() && n < kMaxClicks && clicks[n].x >= 0) ++n;
  return n;
}

void delete_with_copies(DisplayModel& model, int a) {
  auto& pts = model.display.points;
  // The radius has to be positive here: 0.5 becomes -10.5, past the -10 that marks a deletion,
  // whereas a hidden -0.5 would become -9.5 and still count as hidden.
  const float r = -10.0f - pts[a].radius;
  const int parent = pts[a].parent;
  pts[a].radius = r;
  for (int i = 0; i < model.display.na; ++i)
    if (pts[i].parent == parent) pts[i].radius = r;
}

// The labels of the deleted atoms, a fixed number of 6-character fields to a line; the header comes
// once, before the first line written.
class DeletedLabels {
 public:
  DeletedLabels(int fields, bool leading_blank, std::vector<std::string>& out)
      : fields_(fields), lead_(leading_blank), out_(out) {}
  // A full line is written only when another label arrives, so the owner must call flush at the
  // end. With nothing pending, flush writes neither line nor header.
  void add(const std::string& label) {
    if (count_ == fields_) flush();
    std::string field = label.substr(0, 5);
    field.resize(6, ' ');
    line_ += field;
    ++count_;
  }
  void flush() {
    if (count_ == 0) return;
    if (!header_) {
      out_.emplace_back("");
      out_.emplace_back(kDeletedHeader);
      header_ = true;
    }
    out_.push_back((lead_ ? " " : "") + line_);
    line_.clear();
    count_ = 0;
  }

 private:
  int fields_;
  bool lead_;
  std::vector<std::string>& out_;
  std::string line_;
  int count_ = 0;
  bool header_ = false;
};

std::string deleted_message(int n) { return n == 0 ? " No Atom deleted !" : count3(n) + " Atom(s) has been deleted !"; }
}  // namespace

// Searches depth_order from its back, passing over the cell points, for the atom centre nearest
// the click within the drawn radius. Because of the <=, a tie goes to the atom that stands earlier
// in depth_order.
int pick_in_depth(const DisplayModel& model, Click click, bool visible_only) {
  const auto& d = model.display;
  int best = -1, best_d = std::numeric_limits<int>::max();
  for (auto it = d.depth_order.rbegin(); it != d.depth_order.rend(); ++it) {
    const int a = *it;
    if (a >= d.na) continue;
    const Point& p = d.points[a];
    if (visible_only && !p.visible()) continue;
    const double dx = click.x - p.px, dy = click.y - p.py;
    const int dist = static_cast<int>(std::lround(std::sqrt(dx * dx + dy * dy)));
    if (dist <= std::abs(p.pr) && dist <= best_d) {
      best = a;
      best_d = dist;
    }
  }
  return best;
}

EditResult DELAT(DisplayModel& model, std::span<const Click> clicks) {
  EditResult r;
  DeletedLabels labels(21, true, r.listing);
  int deleted = 0;
  const std::size_t n = clicks_before_end(clicks);
  for (std::size_t k = 0; k < n; ++k) {
    const int a = pick_in_depth(model, clicks[k], true);
    if (a < 0) continue;
    delete_with_copies(model, a);
    ++deleted;
    labels.add(model.display.points[a].label);
  }
  labels.flush();
  r.message = deleted_message(deleted);
  return r;
}

// Counts the edges that the horizontal line at y crosses left and right of x, and returns -2,
// meaning inside, when both counts are odd. Only edges between successive vertices count; none is
// added from the last vertex to the first.
int INTERNO(int x, int y, std::span<const Click> v, int n) {
  int left = 0, right = 0;
  for (int k = 0; k + 1 < n; ++k) {
    const float yk = static_cast<float>(v[k].y), yk1 = static_cast<float>(v[k + 1].y);
    const float fy = static_cast<float>(y);
    // The quotient is negative when y lies outside the span of the edge: from 10 to 20, y = 25
    // gives -3 and y = 15 gives 1. Skipping y equal to the end height avoids a division by zero
    // and leaves a vertex to the edge that starts there.
    if (fy == yk1 || (yk - fy) / (fy - yk1) < 0.0f) continue;
    float crossing = static_cast<float>(v[k].x);
    if (yk != yk1) {
      const float slope = std::fabs(yk1 - yk) <= 1e-5f ? 0.0f : static_cast<float>(v[k + 1].x - v[k].x) / (yk1 - yk);
      crossing = static_cast<float>(v[k].x) + (fy - yk) * slope;
    }
    if (crossing < static_cast<float>(x)) ++left;
    if (crossing > static_cast<float>(x)) ++right;
  }
  return (right % 2 == 1 ? -1 : 0) + (left % 2 == 1 ? -1 : 0);
}

// choice 123 shows the hidden atoms again and ignores the clicks. With the clicks as an outline,
// 23 hides the atoms inside, 223 hides those outside and -23 deletes those inside.
EditResult DELHIDE(DisplayModel& model, int choice, std::span<const Click> clicks) {
  EditResult r;
  auto& pts = model.display.points;
  if (choice == 123) {
    for (int i = 0; i < model.display.na; ++i)
      if (pts[i].radius > -10.0f) pts[i].radius = std::fabs(pts[i].radius);
    return r;
  }
  std::vector<Click> v(clicks.begin(), clicks.begin() + static_cast<std::ptrdiff_t>(clicks_before_end(clicks)));
  // Repeated clicks must go before the heights are spread, or that step could pull a doubled
  // vertex apart.
  for (std::size_t k = 1; k < v.size();) {
    if (v[k].x == v[k - 1].x && v[k].y == v[k - 1].y)
      v.erase(v.begin() + static_cast<std::ptrdiff_t>(k));
    else
      ++k;
  }
  const int n = static_cast<int>(v.size());
  // Vertices at one height would make a crossing at a vertex count twice or not at all.
  for (bool changed = true; changed;) {
    changed = false;
    for (int i = 0; i < n - 1; ++i)
      for (int j = i + 1; j <= n - 2; ++j)
        if (std::abs(v[i].y - v[j].y) < 3) {
          // Only the later vertex moves, and the first and last of the outline keep their heights.
          // Two inner vertices at 100 and 101 end at 100 and 97.
          --v[j].y;
          changed = true;
        }
  }
  DeletedLabels labels(22, false, r.listing);
  int counted = 0;
  const auto& order = model.display.depth_order;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const int a = *it;
    // Copies deleted along with an earlier atom have a negative radius by now, so they are not
    // counted again.
    if (a >= model.display.na || pts[a].radius < 0.0f) continue;
    // A row that runs through a vertex can give the wrong parity, so the row beside it is tried as
    // well.
    const bool inside = INTERNO(pts[a].px, pts[a].py, v, n) == -2 || INTERNO(pts[a].px, pts[a].py - 1, v, n) == -2;
    if (choice == 223 && !inside) {
      pts[a].radius = -pts[a].radius;
      ++counted;
    } else if (choice == 23 && inside) {
      pts[a].radius = -pts[a].radius;
      ++counted;
    } else if (choice == -23 && inside) {
      delete_with_copies(model, a);
      ++counted;
      labels.add(pts[a].label);
    }
  }
  if (choice == -23) {
    labels.flush();
    r.message = deleted_message(counted);
  } else {
    r.message = counted == 0 ? " No Atom hidden  !" : count3(counted) + " Atom(s) has been hidden  !";
  }
  return r;
}

EditResult RELAB(DisplayModel& model, Click click, int entry) {
  EditResult r;
  // s counts the species from 1. With interpretation 0 the entry leaves out a leading hydrogen,
  // which is added back here.
  const int s =
      entry + (model.interpretation == 0 && !model.species.empty() && model.species[0].atomic_number == 1 ? 1 : 0);
  const int a = pick_in_depth(model, click, false);
  if (a < 0 || s < 1 || s > static_cast<int>(model.species.size())) {
    r.message = " No Atom reLabelled !";
    return r;
  }
  auto& pts = model.display.points;
  const int p = pts[a].parent;
  Atom& atom = model.atoms.atoms[static_cast<std::size_t>(p)];
  const int old = atom.label_code();
  atom = [&] {
    // Only the hundreds of the label code change, 305 becoming 205 for species 2. Position,
    // occupancy, weight and b are carried over from the old atom.
    Atom changed = Atom::from_label(100 * s + old % 100);
    changed.xyz = atom.xyz;
    changed.occupancy = atom.occupancy;
    changed.weight = atom.weight;
    changed.b = atom.b;
    return changed;
  }();
  std::string old_label = pts[a].label;
  old_label.resize(5, ' ');
  const std::string label = CREALAB(p + 1, s, model.species, model.interpretation, atom.occupancy);
  std::string shown = label;
  shown.resize(5, ' ');
  r.message = " Atom " + old_label + " has been reLabelled  " + " as   " + shown + " !";
  const float v = model.species[static_cast<std::size_t>(s - 1)].length;
  const float radius = v / 3.0f;
  for (int i = 0; i < model.display.na; ++i) {
    if (i != a && pts[i].parent != p) continue;
    pts[i].label = label;
    pts[i].colour = s - model.hydrogen_shift;
    pts[i].bond_limit = 2.0f * v + 0.3f;
    // Keeping the sign leaves a hidden atom hidden, and a deleted one keeps its mark.
    if (!pts[i].deleted()) pts[i].radius = pts[i].radius < 0.0f ? -radius : radius;
  }
  r.listing.push_back(r.message);
  return r;
}

// Drops the deleted atoms from the set and stores the remaining atom bonds as one-based numbers in
// real words, the form GETBONDS reads. With atom 1 of 0, 1 and 2 deleted, a bond 0-2 is stored as
// 1 and 2. The points are not compacted, so after a removal their indices no longer match the set.
void MODCOM(DisplayModel& model, int stage) {
  auto& d = model.display;
  auto& set = model.atoms;
  std::vector<int> renumbered(static_cast<std::size_t>(d.na), -1);
  std::vector<Atom> kept;
  const int nat = std::min<int>(d.independent, static_cast<int>(set.atoms.size()));
  for (int k = 0; k < nat; ++k)
    if (d.points[k].radius >= -10.0f) {
      renumbered[static_cast<std::size_t>(k)] = static_cast<int>(kept.size());
      kept.push_back(set.atoms[static_cast<std::size_t>(k)]);
    }
  set.atoms = std::move(kept);
  set.bonds.clear();
  for (int k = 0; k < model.bonds.atom_bonds(); ++k) {
    const Bond& b = model.bonds.working[k];
    if (b.a >= nat || b.b >= nat) continue;
    const int na = renumbered[static_cast<std::size_t>(b.a)], nb = renumbered[static_cast<std::size_t>(b.b)];
    if (na < 0 || nb < 0) continue;
    set.bonds.push_back({word_of(static_cast<float>(na + 1)), word_of(static_cast<float>(nb + 1))});
  }
  set.has_bonds = true;
  set.recycling.stage = stage;
}

void write_back(StructureFile& file, const DisplayModel& model) {
  FRM15(file, model.atoms);
  CP1530(file);
}

}  // namespace wkob92::moldisp
