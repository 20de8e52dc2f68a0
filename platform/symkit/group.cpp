// symkit: groups from Hall symbols and from operator lists, and their SHELX and Seitz forms.
#include "symkit/group.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <optional>
#include <stdexcept>

#include <gemmi/symmetry.hpp>

#include "symkit/triplet.hpp"

namespace symkit {

namespace {

using xtalmath::SymOp;
using Tran = SymOp::Tran;
using Rot = SymOp::Rot;

constexpr Rot identity_rot{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
constexpr Rot inversion_rot{{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};

// The % operator keeps the sign of its left operand, so -1 stays -1 and needs DEN added to become
// DEN - 1. The comparisons and lookups below rely on this one range, [0,DEN), where DEN stands for
// one whole cell edge.
int wrap(int t) {
  t %= DEN;
  return t < 0 ? t + DEN : t;
}

Tran wrapped(const Tran& t) { return {wrap(t[0]), wrap(t[1]), wrap(t[2])}; }

SymOp multiply(const SymOp& a, const SymOp& b) { return a.combine(b).wrapped(); }

// Whether two translations differ by one of the centring vectors (all in [0,DEN)).
bool same_modulo_centring(const Tran& a, const Tran& b, const std::vector<Tran>& cen) {
  for (const Tran& c : cen)
    if (wrap(a[0] - b[0] - c[0]) == 0 && wrap(a[1] - b[1] - c[1]) == 0 && wrap(a[2] - b[2] - c[2]) == 0) return true;
  return false;
}

// The translation among t + centring that sorts first: one representative for each coset.
Tran canonical_translation(const Tran& t, const std::vector<Tran>& cen) {
  Tran best = wrapped(t);
  for (const Tran& c : cen) {
    Tran u = wrapped({t[0] + c[0], t[1] + c[1], t[2] + c[2]});
    best = std::min(best, u);
  }
  return best;
}

// The result points into ops, so a push_back on that vector can leave it dangling; use it before
// the list grows.
const SymOp* find_rotation(const std::vector<SymOp>& ops, const Rot& r) {
  for (const SymOp& op : ops)
    if (op.rot == r) return &op;
  return nullptr;
}

// Closes the representatives under multiplication. False when a product brings a rotation
// twice with translations that differ by more than a centring vector (a pure translation that
// the lattice does not have), or when the group grows beyond any crystallographic point group.
bool close_group(std::vector<SymOp>& ops, const std::vector<Tran>& cen) {
  // The size is read again on each pass, so appended products are themselves multiplied with
  // everything before them. Taking j up to i and both orders of the product covers every ordered
  // pair.
  for (size_t i = 0; i < ops.size(); ++i) {
    for (size_t j = 0; j <= i; ++j) {
      // Both products are computed and copied before the body runs, so a push_back that moves the
      // vector's storage cannot disturb them.
      for (const SymOp& p : {multiply(ops[i], ops[j]), multiply(ops[j], ops[i])}) {
        if (const SymOp* old = find_rotation(ops, p.rot)) {
          if (!same_modulo_centring(old->tran, p.tran, cen)) return false;
        } else {
          // 48 is the order of the largest crystallographic point group, so a 49th rotation is
          // refused. This limit also ends the loop for generators that would never close.
          if (ops.size() >= 48 || std::abs(p.determinant()) != 1) return false;
          ops.push_back(p);
        }
      }
    }
  }
  return true;
}

// The centring vectors must form a group themselves (closed under addition modulo 1).
bool centring_closed(const std::vector<Tran>& cen) {
  for (const Tran& a : cen)
    for (const Tran& b : cen) {
      Tran s = wrapped({a[0] + b[0], a[1] + b[1], a[2] + b[2]});
      if (std::find(cen.begin(), cen.end(), s) == cen.end()) return false;
    }
  return true;
}

// The operations of a group are also mapped onto its centring: a rotation must carry every
// centring vector to a centring vector.
bool centring_invariant(const std::vector<SymOp>& ops, const std::vector<Tran>& cen) {
  for (const SymOp& op : ops)
    for (const Tran& c : cen) {
      Tran r{};
      // Only the rotation part acts here, because a centring vector is a difference between two
      // points and the operation's own translation cancels out.
      for (int i = 0; i < 3; ++i) r[i] = op.rot[i][0] * c[0] + op.rot[i][1] * c[1] + op.rot[i][2] * c[2];
      r = wrapped(r);
      if (std::find(cen.begin(), cen.end(), r) == cen.end()) return false;
    }
  return true;
}

// Identity first; every translation reduced to the coset's canonical one.
void normalise(std::vector<SymOp>& ops, const std::vector<Tran>& cen) {
  for (SymOp& op : ops) op.tran = canonical_translation(op.tran, cen);
  // The rotate call moves the identity to the front and keeps the order of the rest: a, b,
  // identity, c becomes identity, a, b, c.
  auto id = std::find_if(ops.begin(), ops.end(), [](const SymOp& o) { return o.rot == identity_rot; });
  if (id != ops.end()) std::rotate(ops.begin(), id, id + 1);
}

// Hall symbols are written with the lattice letter in upper case and everything else in lower
// case; people type them either way.
std::string normalise_hall(std::string_view hall) {
  size_t b = hall.find_first_not_of(" \t");
  size_t e = hall.find_last_not_of(" \t");
  // Blank input has to leave here, since substr throws when its start is npos. The empty result
  // makes set_hall return 1.
  if (b == std::string_view::npos) return {};
  std::string s(hall.substr(b, e - b + 1));
  bool lattice_done = false;
  for (char& c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    // Only the first letter is raised, and a leading minus sign does not count as one: "-p 2YBC"
    // becomes "-P 2ybc".
    if (!lattice_done && std::isalpha(u)) {
      c = static_cast<char>(std::toupper(u));
      lattice_done = true;
    } else {
      c = static_cast<char>(std::tolower(u));
    }
  }
  return s;
}

struct TableGroup {
  std::string hall;
  int order;
  std::vector<SymOp> all;
};

const std::vector<TableGroup>& table_groups() {
  // Built once, on first use. The builder calls set_hall, which must not itself call table_hall,
  // because that would enter this initialisation again while it is still running.
  static const std::vector<TableGroup> groups = [] {
    std::vector<TableGroup> v;
    for (const gemmi::SpaceGroup& sg : gemmi::spacegroup_tables::main) {
      Group g;
      // A table symbol that set_hall refuses is left out, so table_hall can never return it.
      if (g.set_hall(sg.hall) != 0) continue;
      v.push_back({sg.hall, g.order(), all_operations(g.operators(), g.centring())});
    }
    return v;
  }();
  return groups;
}

}  // namespace

int lattice_code(char letter) {
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  switch (std::toupper(static_cast<unsigned char>(letter))) {
  case 'P': return 1;
  case 'I': return 2;
  case 'R': return 3;
  case 'F': return 4;
  case 'A': return 5;
  case 'B': return 6;
  case 'C': return 7;
  default: return 0;
  }
}

char lattice_letter(int code) {
  // The position in the string is the code minus one, so code 3 gives 'R'. The order must agree
  // with the switch in lattice_code.
  static const char letters[] = "PIRFABC";
  return code >= 1 && code <= 7 ? letters[code - 1] : ' ';
}

std::vector<std::array<int, 3>> centring_of(int code) {
  char letter = lattice_letter(code);
  // An unknown code, zero and negative ones included, gives an empty list, which set_operations
  // treats as an error.
  if (letter == ' ') return {};
  std::vector<std::array<int, 3>> v;
  for (const gemmi::Op::Tran& t : gemmi::centring_vectors(letter)) v.push_back({t[0], t[1], t[2]});
  return v;
}

std::vector<SymOp> all_operations(const std::vector<SymOp>& ops, const std::vector<std::array<int, 3>>& centring) {
  std::vector<SymOp> all;
  all.reserve(ops.size() * centring.size());
  for (const SymOp& op : ops)
    for (const Tran& c : centring) {
      SymOp o = op;
      o.tran = wrapped({op.tran[0] + c[0], op.tran[1] + c[1], op.tran[2] + c[2]});
      all.push_back(o);
    }
  std::sort(all.begin(), all.end());
  return all;
}

Group::Group() = default;
Group::~Group() = default;
Group::Group(const Group&) = default;
Group& Group::operator=(const Group&) = default;
Group::Group(Group&&) noexcept = default;
Group& Group::operator=(Group&&) noexcept = default;

// The cached special positions must go together with the operations they were computed from. Each
// setter calls this first and fills the members only after its last check, so a failed call leaves
// an empty group.
void Group::clear() {
  hall_.clear();
  ops_.clear();
  cen_.clear();
  special_.reset();
}

int Group::set_hall(std::string_view hall) {
  clear();
  std::string text = normalise_hall(hall);
  if (text.empty()) return 1;
  gemmi::GroupOps gops;
  try {
    gops = gemmi::symops_from_hall(text.c_str());
  } catch (const std::exception&) {
    return 1;
  }
  std::vector<SymOp> ops;
  std::vector<Tran> cen;
  for (const gemmi::Op::Tran& t : gops.cen_ops) cen.push_back(wrapped({t[0], t[1], t[2]}));
  for (const gemmi::Op& g : gops.sym_ops) {
    SymOp op;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        // gemmi stores rotation entries multiplied by Op::DEN, so Op::DEN stands for 1. An entry
        // that is not a whole number after division cannot be held in SymOp and rejects the
        // symbol.
        if (g.rot[i][j] % gemmi::Op::DEN != 0) return 1;
        op.rot[i][j] = g.rot[i][j] / gemmi::Op::DEN;
      }
      op.tran[i] = wrap(g.tran[i]);
    }
    ops.push_back(op);
  }
  // The interpreter takes any generators it can read; a symbol whose generators do not make a
  // space group (a product bringing a translation the lattice lacks) is rejected here.
  if (cen.empty() || cen[0] != Tran{0, 0, 0} || !centring_closed(cen) || ops.empty() || ops[0].rot != identity_rot)
    return 1;
  size_t generated = ops.size();
  // The interpreter's list should already be complete, so close_group is used as a check: if it
  // adds even one operation, the list was not a group.
  if (!close_group(ops, cen) || ops.size() != generated || !centring_invariant(ops, cen)) return 1;
  normalise(ops, cen);
  hall_ = text;
  ops_ = std::move(ops);
  cen_ = std::move(cen);
  return 0;
}

int Group::set_operations(std::span<const xtalmath::RealSymOp> input, int lattice, bool add_inversion) {
  clear();
  std::vector<Tran> cen = centring_of(lattice);
  if (cen.empty()) return 1;
  // The identity is put in first, so input that also lists x,y,z is matched as a repeat and not
  // added twice.
  std::vector<SymOp> ops{SymOp{identity_rot, {0, 0, 0}}};
  for (const xtalmath::RealSymOp& s : input) {
    const std::optional<SymOp> exact = s.exact(written_tolerance);
    if (!exact || std::abs(exact->determinant()) != 1) return 1;
    const SymOp op = exact->wrapped();
    if (const SymOp* old = find_rotation(ops, op.rot)) {
      if (!same_modulo_centring(old->tran, op.tran, cen)) return 1;
    } else {
      ops.push_back(op);
    }
  }
  // This has to come before close_group, which then forms the products with the inversion: a
  // twofold axis and the inversion also give a mirror.
  if (add_inversion && !find_rotation(ops, inversion_rot)) ops.push_back(SymOp{inversion_rot, {0, 0, 0}});
  if (!close_group(ops, cen) || !centring_invariant(ops, cen)) return 1;
  normalise(ops, cen);
  ops_ = std::move(ops);
  cen_ = std::move(cen);
  // table_hall compares ops_ and cen_, so both must be set by now. The symbol stays empty when no
  // table entry has exactly these operations.
  hall_ = table_hall();
  return 0;
}

// The reverse of all_operations: splits a full list into centring vectors and one operation for
// each rotation. Missing rotations are generated, but missing centring vectors are not, and hall_
// stays empty. An empty list gives the identity alone on a primitive lattice.
int Group::set_all_operations(std::span<const SymOp> all) {
  clear();
  std::vector<Tran> cen{{0, 0, 0}};
  // The pure translations are collected in a pass of their own because the repeat check below
  // needs the complete centring list.
  for (const SymOp& op : all)
    if (op.rot == identity_rot && std::find(cen.begin(), cen.end(), wrapped(op.tran)) == cen.end())
      cen.push_back(wrapped(op.tran));
  std::vector<SymOp> ops{SymOp{identity_rot, {0, 0, 0}}};
  for (const SymOp& listed : all) {
    const SymOp op = listed.wrapped();
    if (const SymOp* old = find_rotation(ops, op.rot)) {
      if (!same_modulo_centring(old->tran, op.tran, cen)) return 1;
    } else {
      ops.push_back(op);
    }
  }
  if (!centring_closed(cen) || !close_group(ops, cen) || !centring_invariant(ops, cen)) return 1;
  normalise(ops, cen);
  ops_ = std::move(ops);
  cen_ = std::move(cen);
  return 0;
}

char Group::lattice_letter() const {
  if (empty()) return ' ';
  std::vector<Tran> mine = cen_;
  // Both lists are sorted because the stored centring vectors can be in a different order from
  // gemmi's. A centring that fits none of the seven codes gives '?', which lattice_code turns into
  // 0.
  std::sort(mine.begin(), mine.end());
  for (int code = 1; code <= 7; ++code) {
    std::vector<Tran> c = centring_of(code);
    std::sort(c.begin(), c.end());
    if (c == mine) return symkit::lattice_letter(code);
  }
  return '?';
}

int Group::lattice_code() const { return symkit::lattice_code(lattice_letter()); }

bool Group::centrosymmetric() const { return find_rotation(ops_, inversion_rot) != nullptr; }

bool Group::inversion_at_origin() const {
  const SymOp* inv = find_rotation(ops_, inversion_rot);
  // The translation is compared modulo the centring, so an inversion stored with a centring vector
  // still counts as lying at the origin. centrosymmetric() accepts an inversion with any
  // translation.
  return inv && same_modulo_centring(inv->tran, {0, 0, 0}, cen_);
}

std::vector<std::string> Group::triplets() const {
  std::vector<std::string> v;
  for (const SymOp& op : ops_) v.push_back(triplet(op));
  return v;
}

std::vector<std::string> Group::shelx_cards() const {
  std::vector<std::string> cards;
  int code = lattice_code();
  if (empty() || code == 0) return cards;  // a centring SHELX has no LATT number for (H, S, T) cannot be written
  bool centric = inversion_at_origin();
  std::string latt = "LATT  ";
  // A negative LATT number tells SHELX that there is no inversion at the origin: a primitive
  // lattice gives 1 with it and -1 without it.
  latt += centric ? ' ' : '-';
  latt += std::to_string(code);
  cards.push_back(latt);
  // With the inversion at the origin SHELX generates -R from R, so of each such pair only the
  // first is written.
  std::vector<const SymOp*> kept;
  for (const SymOp& op : ops_) {
    if (op.rot == identity_rot) continue;
    if (centric) {
      if (op.rot == inversion_rot) continue;
      Rot neg{};
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) neg[i][j] = -op.rot[i][j];
      // Comparing rotations is enough, since the group holds one operation for each rotation and
      // the partner's translation follows from the inversion. P 21/c, with four operations,
      // therefore needs a single SYMM card.
      bool implied = std::any_of(kept.begin(), kept.end(), [&](const SymOp* k) { return k->rot == neg; });
      if (implied) continue;
    }
    kept.push_back(&op);
    cards.push_back("SYMM  " + shelx_triplet(op));
  }
  return cards;
}

std::vector<xtalmath::RealSymOp> Group::seitz() const {
  std::vector<xtalmath::RealSymOp> v;
  for (const SymOp& op : ops_) v.emplace_back(op);
  return v;
}

std::vector<xtalmath::Vec3> Group::centring_vectors() const {
  std::vector<xtalmath::Vec3> v;
  for (const Tran& c : cen_) v.push_back({double(c[0]) / DEN, double(c[1]) / DEN, double(c[2]) / DEN});
  return v;
}

const std::vector<SpecialPosition>& Group::special_positions() const {
  // Computed on the first call and then kept until clear() drops it, so the returned reference
  // should not be held across a change to the group.
  if (!special_) special_ = std::make_shared<const std::vector<SpecialPosition>>(find_special_positions(ops_, cen_));
  return *special_;
}

std::string Group::table_hall() const {
  if (empty()) return {};
  std::vector<SymOp> mine = all_operations(ops_, cen_);
  // The order is compared first as a cheap filter before the full lists. The match is exact, so
  // the same space group with another origin or axis setting is not found under this entry.
  for (const TableGroup& t : table_groups())
    if (t.order == order() && t.all == mine) return t.hall;
  return {};
}

int Group::epsilon(const xtalmath::Miller& h) const {
  // Counts the representatives that leave h unchanged, without the centring vectors. The identity
  // always does, so a group that has been set gives at least 1.
  return static_cast<int>(
      std::count_if(ops_.begin(), ops_.end(), [&](const SymOp& op) { return op.apply_to_hkl(h) == h; }));
}

bool Group::centric(const xtalmath::Miller& h) const {
  const xtalmath::Miller minus{-h[0], -h[1], -h[2]};
  return std::any_of(ops_.begin(), ops_.end(), [&](const SymOp& op) { return op.apply_to_hkl(h) == minus; });
}

bool Group::absent(const xtalmath::Miller& h) const {
  // h·t is in units of 1/DEN of a turn. For a 2_1 axis along b with t = (0,1/2,0), the reflection
  // (0,1,0) gives half a turn and (0,2,0) a whole one.
  const auto whole_turns = [&](const Tran& t) { return (h[0] * t[0] + h[1] * t[1] + h[2] * t[2]) % DEN == 0; };
  // The centring test comes first: once it passes, adding a centring vector to an operation's
  // translation changes no phase by a fraction of a turn, so testing one representative per
  // rotation is enough.
  if (!std::all_of(cen_.begin(), cen_.end(), whole_turns)) return true;
  return std::any_of(ops_.begin(), ops_.end(),
                     [&](const SymOp& op) { return op.apply_to_hkl(h) == h && !whole_turns(op.tran); });
}

const Group& standard_group(int number) {
  static const std::array<Group, 231> groups = [] {
    std::array<Group, 231> g;
    for (int n = 1; n <= 230; ++n)
      if (const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_number(n))
        g[static_cast<std::size_t>(n)].set_hall(sg->hall);
    return g;
  }();
  // Slot 0 is never filled, so a number outside 1 to 230 gets an empty group and the index stays
  // inside the array.
  return groups[number >= 1 && number <= 230 ? static_cast<std::size_t>(number) : 0];
}

GroupKind group_kind(int number) {
  const Group& g = standard_group(number);
  if (g.empty()) return GroupKind::acentric;
  if (g.centrosymmetric()) return GroupKind::centrosymmetric;
  const bool proper =
      std::all_of(g.operators().begin(), g.operators().end(), [](const SymOp& op) { return op.determinant() == 1; });
  // A group counts as chiral when every rotation has determinant +1. Number 19 (P 21 21 21) is
  // chiral, while number 9 (C c) has a glide plane and is only acentric.
  return proper ? GroupKind::chiral : GroupKind::acentric;
}

int general_multiplicity(int number) { return standard_group(number).order(); }

}  // namespace symkit
