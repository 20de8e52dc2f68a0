/*
 * Turns the symmetry operators into the rules for fixing the cell origin and the enantiomorph,
 * then picks reflections that obey them. GROUP comes first: it sets the moduli, the seminvariant
 * vector and restriction code of the reflections, and how many reflections the origin needs.
 * ORIGIN then searches for a set that fixes_origin accepts, and STARTS looks for a reflection that
 * settles the enantiomorph. Vectors shorter than three components sit at the end of the triple,
 * and the code here relies on that. STARTS marks refused reflections by a negative triplet alpha,
 * which its candidate searches skip.
 */
#include "wkob92/origin.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <span>
#include <unordered_set>

namespace wkob92 {

namespace {

using Vector = xtalmath::Miller;  // a seminvariant vector

std::span<const SymOp> stored_operators(const SymmetryData& s) {
  // A negative stored count gives an empty view and a count beyond the array is cut to its size,
  // so the loops over operators need no checks of their own. The span points into the symmetry
  // data and must not outlive it.
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(0, s.stored)), s.operators.size());
  return {s.operators.data(), n};
}

// The first non-zero entry of a row is negative: the operator turns that axis round.
bool reverses_axis(const SymmetryData& s, int row) {
  for (const SymOp& op : stored_operators(s))
    for (int v : op.rot[static_cast<std::size_t>(row)])
      if (v != 0) {
        if (v < 0) return true;
        // Just the leading entry of the row decides, so this leaves the row and goes on to the
        // next operator.
        break;
      }
  return false;
}

// The remainder operator keeps the sign of its left side, so -1 % 4 is -1; adding m and reducing
// again gives 3. The modulus must not be zero.
int positive_mod(int v, int m) { return ((v % m) + m) % m; }

// Says how h, k and l are combined into a vector. Forms with fewer than three values fill the
// first places with zero, because fixes_origin reads just the third component for one reflection
// and the last two for a pair.
enum class VectorForm { general, zero_h_l, zero_h_k, twice_k_plus_l, h_plus_k, hexagonal, h_minus_k, l_only, h_k_l };

int det2(int a, int b, int c, int d) { return a * d - b * c; }

}  // namespace

// Tests whether the operators leave the row vector (a, b, c) unchanged modulo m; 0 means they do.
// A change of exactly half of m is counted, and any other change fails at once with 1. Two halves
// are let pass for lattice index 6 and three for index 5. With (1, 1, 1), m = 4 and an operator
// diag(-1, -1, 1) the change is (-2, -2, 0): two halves, so index 6 goes on and other indices
// return 2.
int TEST9(const SymmetryData& symmetry, int a, int b, int c, int m) {
  for (const SymOp& op : stored_operators(symmetry)) {
    int count = 0;
    for (std::size_t j = 0; j < 3; ++j) {
      const auto mij = [&](std::size_t i) { return op.rot[i][j] - (i == j ? 1 : 0); };
      const int v = (mij(0) * a + mij(1) * b + mij(2) * c) % m;
      const int size = std::abs(v);
      if (size > 0 && 2 * size != m) return 1;
      if (size > 0) ++count;
    }
    if (count > 0) {
      const int lattice = symmetry.lattice_index;
      if (lattice == 6 ? count != 2 : lattice == 5 ? count != 3 : true) return count;
    }
  }
  return 0;
}

// Gives the smallest common divisor above one, or 1 when there is none. Zeros divide by anything
// and so do not get in the way: (4, 6, 0) gives 2 and (0, 3, 0) gives 3, while three zeros give 1.
int JFAC(int a, int b, int c) {
  int smallest = 0;
  for (int v : {a, b, c})
    if (v != 0 && (smallest == 0 || std::abs(v) < smallest)) smallest = std::abs(v);
  if (smallest <= 1) return 1;
  for (int d = 2; d <= smallest; ++d)
    if (a % d == 0 && b % d == 0 && c % d == 0) return d;
  return 1;
}

// Works in three stages: the matrices choose the vector form and moduli, the loop over reflections
// applies them, and the end turns the polar mark into zero and lowers the count for centred
// lattices. During the first two stages a modulus of 1000 marks a polar direction, one along which
// no operator fixes the origin.
void GROUP(const SymmetryData& symmetry, PhasingState& state, SeminvariantGroup& g) {
  const bool centric = symmetry.centre == 1;
  g.centre = symmetry.centre;
  g.lattice_index = symmetry.lattice_index;
  g.MAXACEN = 0;
  g.modulus = {2, 2, 2};
  g.enantiomorph = {};
  auto& m = g.modulus;
  const auto ops = stored_operators(symmetry);
  // A non-zero entry off the diagonal in the first row means that some operator mixes the first
  // axis with another. Without one, the three axes are judged apart from each other.
  const bool column3 = std::any_of(ops.begin(), ops.end(), [](const SymOp& o) { return o.rot[0][2] != 0; });
  const bool column2 = std::any_of(ops.begin(), ops.end(), [](const SymOp& o) { return o.rot[0][1] != 0; });
  VectorForm form = VectorForm::general;
  bool body_diagonal = false;  // the vector (h + k + l) mod m3 with one origin reflection
  if (!column3 && !column2) {
    g.NORIG = 3;
    if (!centric) {
      // Starts from three polar axes and takes one off for each axis that an operator turns round.
      // With diag(-1, 1, -1) the moduli become {2, 1000, 2} and MAXACEN is 1. It later caps how
      // many unrestricted reflections an origin set may hold.
      g.MAXACEN = 3;
      for (int i = 0; i < 3; ++i) {
        if (reverses_axis(symmetry, i)) {
          m[static_cast<std::size_t>(i)] = 2;
          --g.MAXACEN;
        } else {
          m[static_cast<std::size_t>(i)] = 1000;
        }
      }
    }
    switch (g.lattice_index) {
    case 2: form = VectorForm::zero_h_l; break;
    case 3:
      if (g.MAXACEN > 1) {
        // The indices move one place on, h to the second component and k to the third, so the
        // modulus has to follow. From {1000, 1000, 2} the third becomes 1000 and k is kept as it
        // stands.
        m[2] = 1000;
        form = VectorForm::zero_h_k;
      }
      break;
    case 4:
      if (g.MAXACEN > 1) {
        // Here h takes the second place, which held the modulus of k: {1000, 2, 1000} becomes
        // {1000, 1000, 1000} in effect for the two components in use.
        m[1] = 1000;
        form = VectorForm::zero_h_l;
      }
      break;
    case 6:
      if (centric) {
        body_diagonal = true;
      } else if (TEST9(symmetry, 1, 1, 1, 4) == 0) {
        m[2] = 4;
        body_diagonal = true;
      }
      break;
    default: break;
    }
  } else {
    if (!centric) {
      // Translations are in 24ths of the cell edge, so 12 is half a cell and has no hand, while 8,
      // a third, does. The value -1 is later read by STARTS as an enantiomorph that the group
      // itself has fixed.
      if (g.lattice_index == 1)
        for (const SymOp& op : ops)
          if (op.tran[2] % 12 != 0) g.centre = -1;  // a screw axis of its own hand
      if (!reverses_axis(symmetry, 2)) {
        g.MAXACEN = 1;
        m[2] = 1000;
      }
    }
    if (column3) {
      if (!centric && g.lattice_index < 7 && TEST9(symmetry, 1, 1, 1, 4) == 0) m[2] = 4;
      // A quarter turn with rows (0, -1, 0) and (1, 0, 0) changes (1, 1, 0) by (0, -2, 0), which
      // is zero modulo 2, so h + k and l are taken as the two values.
      body_diagonal = true;
    } else if (TEST9(symmetry, 1, 1, 0, 2) == 0) {
      g.NORIG = 2;
      // A fourfold inversion with rows (0, 1, 0), (-1, 0, 0) and (0, 0, -1) changes (0, 2, 1) by
      // (-2, -2, -2). These are three halves of 4, which TEST9 accepts for this lattice index, so
      // 2k + l modulo 4 is used.
      if (g.lattice_index == 5 && TEST9(symmetry, 0, 2, 1, 4) == 0) {
        m[2] = 4;
        form = VectorForm::twice_k_plus_l;
      } else {
        form = VectorForm::h_plus_k;
      }
    } else if (!centric && g.lattice_index < 7 && TEST9(symmetry, 1, 2, 0, 3) == 0) {
      m[1] = 3;
      // A remainder modulo 3 and a parity fit into one value modulo 6, so a single reflection is
      // enough. If the third axis is polar its modulus is already 1000 and the two values must
      // stay apart.
      if (m[2] == 2) {
        g.NORIG = 1;
        m[2] = 6;
        form = VectorForm::hexagonal;
      } else {
        g.NORIG = 2;
        form = VectorForm::h_minus_k;
      }
    } else {
      g.NORIG = 1;
      form = VectorForm::l_only;
    }
  }
  // Comes after the branches because it overrides the form and count they chose: h + k + l is one
  // value, hence one reflection.
  if (body_diagonal) {
    g.NORIG = 1;
    form = VectorForm::h_k_l;
  }

  const int nr = static_cast<int>(state.reflections.size());
  g.vector.assign(static_cast<std::size_t>(nr), Vector{});
  for (int c = 1; c <= nr; ++c) {
    PhasingReflection& r = state.at(c);
    const Hkl signed_hkl = UNPACC(state.packing, r.packed_index);
    const int h = signed_hkl.h, k = signed_hkl.k, l = signed_hkl.l;
    // Components are taken from the signed indices: modulo a finite modulus into 0..m-1, as they stand
    // along a polar direction. Sizes alone would let Friedel-related index patterns look independent.
    const auto mod = [](int value, int modulus) { return modulus >= 1000 ? value : positive_mod(value, modulus); };
    Vector v{};
    switch (form) {
    case VectorForm::general: v = {mod(h, m[0]), mod(k, m[1]), mod(l, m[2])}; break;
    case VectorForm::zero_h_l: v = {0, mod(h, m[1]), mod(l, m[2])}; break;
    case VectorForm::zero_h_k: v = {0, mod(h, m[1]), mod(k, m[2])}; break;
    case VectorForm::twice_k_plus_l: v = {0, 0, mod(2 * k + l, 4)}; break;
    case VectorForm::h_plus_k: v = {0, mod(h + k, m[1]), mod(l, m[2])}; break;
    // One value modulo 6 stands alone; kept as the third component so that the one-reflection rule
    // reads it like every other group's.
    case VectorForm::hexagonal: v = {0, 0, mod(2 * h + 4 * k + 3 * l, 6)}; break;
    case VectorForm::h_minus_k: v = {0, mod(h - k, m[1]), mod(l, m[2])}; break;
    case VectorForm::l_only: v = {0, 0, mod(l, m[2])}; break;
    case VectorForm::h_k_l: v = {0, 0, mod(h + k + l, m[2])}; break;
    }
    g.vector[static_cast<std::size_t>(c - 1)] = v;

    // Restriction: the phase of a reflection that an operator sends to its Friedel mate is fixed to
    // 180 h.t modulo 180 degrees; the signed indices decide both.
    if (centric) {
      r.restriction = restriction_centric_0_180;
      // With a centre the phases are 0 or 180 degrees, so no operator needs to be looked at.
      continue;
    }
    r.restriction = restriction_acentric;
    const std::array<int, 3> hv{signed_hkl.h, signed_hkl.k, signed_hkl.l};
    for (const SymOp& op : ops) {
      bool friedel = true;
      for (std::size_t j = 0; j < 3 && friedel; ++j) {
        int s = 0;
        for (std::size_t i = 0; i < 3; ++i) s += hv[i] * op.rot[i][j];
        // The row vector times the matrix must be the exact negative of the indices. One component
        // that differs ends the test for this operator.
        friedel = s == -hv[j];
      }
      if (!friedel) continue;
      int sum = 0;
      // Translations become twelfths of the cell, and the added 0.1 keeps a product just below a
      // whole number from being cut down by the cast.
      for (std::size_t i = 0; i < 3; ++i) sum += static_cast<int>(12.0 * op.tran[i] / 24.0 + 0.1) * hv[i];
      // The sum counts steps of 15 degrees, and twelve steps are the 180 degrees that do not
      // matter. A half-cell translation along an axis with index 1 gives 6, hence code 7: the
      // phase is 90 or 270 degrees.
      r.restriction = positive_mod(sum, 12) + 1;
      // A sum of zero would give code 1, which centric_reflection reads as unrestricted, so the
      // code for 0 or 180 degrees takes its place.
      if (r.restriction == 1) r.restriction = restriction_centric_0_180;
      break;
    }
  }
  // Must wait until the vectors are built, since the reduction above knows a polar direction by
  // 1000. From here on it is marked by 0, as fixes_origin expects; 2, 3, 4 and 6 stay as they are.
  if (!centric)
    for (int& mod : m) mod %= 1000;
  switch (g.lattice_index) {
  // Three becomes one and one stays one.
  case 6: g.NORIG = std::abs(g.NORIG - 2); break;
  case 2:
  case 3:
  case 4:
  // Centring takes up one condition, so three becomes two and one becomes zero, in which case
  // ORIGIN has nothing to choose.
  case 5: g.NORIG -= 1; break;
  default: break;
  }
}

// Tells whether the phases of these reflections can be set freely and leave one origin. The number
// of codes must equal NORIG, unless NORIG is zero and nothing has to be fixed.
bool fixes_origin(const SeminvariantGroup& g, const std::vector<int>& codes) {
  const auto& m = g.modulus;
  if (static_cast<int>(codes.size()) != g.NORIG) return g.NORIG == 0;
  if (g.NORIG == 0) return true;
  if (g.NORIG == 1) {
    const int z = g.of(codes[0])[2];
    // The value has to be plus or minus one: 1 or 3 for modulus 4, 1 or 5 for modulus 6. For a
    // polar direction the modulus is 0 and the test becomes 1 or -1.
    return z == 1 || z == m[2] - 1;
  }
  if (g.NORIG == 2) {
    const Vector& a = g.of(codes[0]);
    const Vector& b = g.of(codes[1]);
    const int d = det2(a[1], a[2], b[1], b[2]);
    if (std::abs(d) == 1) return true;
    const int larger = std::max(m[1], m[2]);
    // With both moduli zero just a determinant of plus or minus one will do, and that has been
    // tested. Otherwise a multiple of the larger modulus means dependent vectors: (1, 2) and (2,
    // 1) give -3 and fail for modulus 3.
    if (larger == 0 || d % larger == 0) return false;
    // Along a polar direction the two values must also have no common divisor, or a shift by its
    // inverse would leave both phases alone.
    for (std::size_t j = 1; j < 3; ++j)
      if (m[j] == 0 && JFAC(a[j], b[j], 0) != 1) return false;
    return true;
  }
  const Vector& x = g.of(codes[0]);
  const Vector& y = g.of(codes[1]);
  const Vector& z = g.of(codes[2]);
  const int d =
      x[0] * (y[1] * z[2] - y[2] * z[1]) - x[1] * (y[0] * z[2] - y[2] * z[0]) + x[2] * (y[0] * z[1] - y[1] * z[0]);
  if (std::abs(d) == 1) return true;
  const int s = m[0] + m[1] + m[2];
  if (s == 0) return false;
  const std::array<const Vector*, 3> v{&x, &y, &z};
  // Moduli here are 2 or 0, so a sum of 2 means that one direction has parity and two are polar.
  if (s == 2) {
    // One component of modulus 2: a member with that component odd, the other two independent in the rest.
    const std::size_t odd = m[1] == 2 ? 1 : 2;
    const std::size_t p = 0, q = m[1] == 2 ? 2 : 1;
    for (std::size_t i = 0; i < 3; ++i) {
      if ((*v[i])[odd] != 1) continue;
      const Vector& a = *v[(i + 1) % 3];
      const Vector& b = *v[(i + 2) % 3];
      if (std::abs(det2(a[p], a[q], b[p], b[q])) == 1) return true;
    }
    return false;
  }
  // An even determinant means that the vectors depend on each other in parity. (1, 1, 0), (0, 1,
  // 1) and (1, 0, 1) give 2: their sum is even in all places, so the third phase is not free.
  if (d % 2 == 0) return false;
  for (std::size_t j = 0; j < 3; ++j)
    if (m[j] == 0 && JFAC(x[j], y[j], z[j]) != 1) return false;
  return true;
}

// Looks for the first set of NORIG reflections that fixes the origin and tells whether there is
// one. The list is written just when a set is found and store is true, with zeros in unused
// places; when no reflection is needed it is left alone.
bool ORIGIN(const PhasingState& state, const SeminvariantGroup& g, bool store, std::array<int, 3>& list) {
  if (g.NORIG <= 0) return true;
  struct Candidate {
    int code;
    bool acentric;
    long long key;
  };
  std::vector<Candidate> candidates;
  const auto consider = [&](int c) {
    const PhasingReflection& r = state.at(c);
    if (state.fragment) {
      // With a fragment, a reflection needs a phase code of zero or one ending in 200, and a
      // triplet alpha of at least 0.2.
      if (!(r.phase_code == 0 || r.phase_code % 1000 == 200) || r.triplet_alpha < 0.2f) return;
    } else if (r.restriction < 0 || r.eliminated()) {
      return;
    }
    if (g.null_vector(c)) return;
    const Vector& v = g.of(c);
    const bool acentric = base_restriction(r.restriction) == restriction_acentric;
    // Packs the three components and the kind into one number, so equal keys mean interchangeable
    // candidates. The offset of 4096 makes negative components positive, and the packing is unique
    // while components stay within -4096 to 4095.
    const long long key =
        ((static_cast<long long>(v[0] + 4096) * 8192 + (v[1] + 4096)) * 8192 + (v[2] + 4096)) * 2 + (acentric ? 1 : 0);
    candidates.push_back({c, acentric, key});
  };
  if (state.fragment) {
    for (int c : state.order)
      if (c > 0) consider(c);
  } else {
    for (int c = 1; c <= static_cast<int>(state.reflections.size()); ++c) consider(c);
  }
  const std::size_t n = candidates.size();
  const int norig = g.NORIG;
  std::vector<int> set(static_cast<std::size_t>(norig));
  // Sets are tried in order; a member whose vector and kind equal those of a member already tried in
  // the same place cannot succeed where that one failed, since it meets only later partners.
  std::array<std::unordered_set<long long>, 3> failed;
  bool found = false;
  // Fills one place of the set per level and calls itself for the next. Starting at i + 1 keeps
  // the members in candidate order and stops a reflection from being used twice.
  const auto search = [&](auto&& self, std::size_t level, std::size_t from, int acentrics) -> void {
    // Failures at this level held for the members chosen before it, so they must be forgotten when
    // one of those changes.
    failed[level].clear();
    for (std::size_t i = from; i < n && !found; ++i) {
      const Candidate& c = candidates[i];
      if (failed[level].count(c.key)) continue;
      const int a = acentrics + (c.acentric ? 1 : 0);
      if (a > g.MAXACEN) {
        failed[level].insert(c.key);
        continue;
      }
      set[level] = c.code;
      if (static_cast<int>(level) + 1 == norig) {
        found = fixes_origin(g, set);
      } else {
        self(self, level + 1, i + 1, a);
      }
      if (!found) failed[level].insert(c.key);
    }
  };
  search(search, 0, 0, 0);
  if (found && store) {
    list = {};
    for (std::size_t i = 0; i < set.size(); ++i) list[i] = set[i];
  }
  return found;
}

namespace {

bool centric_reflection(const PhasingState& state, int c) { return base_restriction(state.at(c).restriction) > 1; }

// The first centric reflection after the starting set that is still a candidate.
int first_centric_after(const PhasingState& state) {
  const int nr = static_cast<int>(state.reflections.size());
  for (int p = state.starting_set + 1; p <= nr; ++p) {
    const int c = state.order_at(p);
    // STARTS makes the alpha of a refused reflection negative, so the positive test keeps it from
    // being offered again.
    if (c > 0 && centric_reflection(state, c) && state.at(c).triplet_alpha > 0.0f) return c;
  }
  return 0;
}

// The best symbol related to the first reflection outside the starting set that has one (0 for none).
int search_symbols(const PhasingState& state, const RelationTable& table, bool centric_only, int print_level,
                   std::ostream& out) {
  const int nr = static_cast<int>(state.reflections.size());
  for (int p = 1; p <= nr; ++p) {
    const int c = state.order_at(p);
    if (c <= 0 || state.at(c).phase_code != phase_code_outside) continue;
    int best = 0;
    float best_alpha = 0.0f;
    for (const int position : table.of(c)) {
      const Relation rel = DEPACC(table, c, position);
      for (int member : rel.k) {
        if (member == 0) continue;
        const int s = std::abs(member);
        if (state.at(s).phase_code != phase_code_symbol || state.at(s).triplet_alpha <= 0.0f) continue;
        if (centric_only && !centric_reflection(state, s)) continue;
        if (state.at(s).triplet_alpha > best_alpha) {
          best_alpha = state.at(s).triplet_alpha;
          best = s;
          if (print_level >= 2) out << " max" << best_alpha << " ila" << c << " ira" << s << " i" << p << '\n';
        }
      }
    }
    // The search ends at the first reflection that has a usable symbol; a larger alpha related to
    // a later reflection is not looked for.
    if (best != 0) return best;
  }
  return 0;
}

// The sign of a candidate from the parity of its seminvariant vector against the fixed phases.
int parity_sign(const PhasingState& state, const SeminvariantGroup& g, int candidate) {
  const int nr = static_cast<int>(state.reflections.size());
  std::vector<int> fixed;
  for (int c = 1; c <= nr; ++c)
    if (state.at(c).phase_code >= 0 && state.at(c).phase_code % 1000 == 200) fixed.push_back(c);
  const Vector& v = g.of(candidate);
  const auto even = [](const Vector& a) { return a[0] % 2 == 0 && a[1] % 2 == 0 && a[2] % 2 == 0; };
  const auto add = [](Vector a, const Vector& b) {
    for (std::size_t i = 0; i < 3; ++i) a[i] += b[i];
    return a;
  };
  // The argument is a phase class of 0 to 11 in steps of 15 degrees. Classes 0 to 3 and 9 to 11
  // lie near 0 or 180 degrees and give 1; 4 to 8 lie near 90 or 270 and give -1.
  const auto sign_of_class = [](int x) { return std::abs(x - 6) >= 3 ? 1 : -1; };
  for (int f : fixed)
    if (even(add(v, g.of(f)))) return std::abs(base_restriction(state.at(f).restriction) - 7) >= 3 ? 1 : -1;
  // Pairs each fixed reflection with the next and the last with the first, which covers all pairs
  // when there are three. Codes are one above their class, hence the 2 taken off the sum.
  for (std::size_t i = 0; i < fixed.size(); ++i) {
    const int f = fixed[i], f2 = fixed[(i + 1) % fixed.size()];
    if (even(add(add(v, g.of(f)), g.of(f2))))
      return sign_of_class(
          positive_mod(base_restriction(state.at(f).restriction) + base_restriction(state.at(f2).restriction) - 2, 12));
  }
  if (!fixed.empty()) {
    Vector sum = v;
    int x = 0;
    for (int f : fixed) {
      sum = add(sum, g.of(f));
      x += base_restriction(state.at(f).restriction) - 1;
    }
    if (even(sum)) return sign_of_class(positive_mod(x, 12));
  }
  return 1;
}

void all_alphas_positive(PhasingState& state) {
  for (auto& r : state.reflections) r.triplet_alpha = std::fabs(r.triplet_alpha);
}

// The user's enantiomorph reflection does not fix the enantiomorph: the next one given takes its place.
void shift_enantiomorph_slots(SeminvariantGroup& g, std::ostream& out) {
  out << " ****  warning :  enantiomorph fixing reflexion chosen by the user does not fix the enantiomorph\n\n";
  std::rotate(g.enantiomorph.begin(), g.enantiomorph.begin() + 1, g.enantiomorph.end());
  g.enantiomorph[3] = 0;
}

}  // namespace

// Tries the user's choices first and then its own candidates, refusing those whose allowed phases
// cannot tell the two hands apart. The status is written just on failure, as -1, so the caller
// must set it beforehand.
void STARTS(int symbols, PhasingState& state, const RelationTable& table, SeminvariantGroup& g, int print_level,
            std::ostream& out, int& status) {
  const int nr = static_cast<int>(state.reflections.size());
  const bool fixed_by_group = g.centre != 0;
  const int nstart = state.starting_set;
  const auto search = [&](bool centric_only) {
    return symbols == 0 ? 0 : search_symbols(state, table, centric_only, print_level, out);
  };

  bool done = false;
  while (!done) {
    int mode = 0;
    int candidate = 0;
    bool from_user = false;
    if (g.enantiomorph[0] != 0) {
      const int c = std::abs(g.enantiomorph[0]);
      // A reflection whose phase is already known is taken as it is, without the tests below.
      if (c <= nr && state.at(c).phase_code >= 0) break;
      if (fixed_by_group || c > nr) {
        shift_enantiomorph_slots(g, out);
        continue;
      }
      candidate = c;
      from_user = true;
    } else {
      if (fixed_by_group) break;
      all_alphas_positive(state);
      // Mode 1 prefers restricted reflections and tests their sign by parity, which needs lattice
      // index 1 and moduli of 2 in the components in use. Mode 0 takes any symbol with sign 1.
      // Mode 2 follows mode 1 when no restricted reflection is left, and allows any symbol.
      mode = 1;
      if (g.lattice_index != 1) mode = 0;
      for (int i = 3 - g.NORIG; i < 3 && mode == 1; ++i)
        if (g.modulus[static_cast<std::size_t>(std::max(0, i))] != 2) mode = 0;
      candidate = search(mode == 1);
    }
    // Candidates are tested until one is accepted or none is left.
    bool none_left = false;
    while (true) {
      if (candidate == 0) {
        if (mode == 0) {
          none_left = true;
          break;
        }
        candidate = first_centric_after(state);
        if (candidate == 0) {
          if (mode == 2) {
            none_left = true;
            break;
          }
          mode = 2;
          candidate = search(false);
          continue;
        }
      }
      const int s = mode == 0 ? 1 : parity_sign(state, g, candidate);
      const int r = base_restriction(state.at(candidate).restriction);
      // An unrestricted reflection will do. A restricted one must have its phases in the other
      // group than the sign points to: code 7, 90 or 270 degrees, passes with sign 1 and fails
      // with -1.
      const bool accepted = r <= 1 || (std::abs(r - 7) >= 3 && s < 0) || (std::abs(r - 7) < 3 && s > 0);
      if (accepted) {
        g.enantiomorph[0] = s * candidate;
        done = true;
        break;
      }
      // The negative alpha takes this reflection out of the later searches; all_alphas_positive
      // undoes it.
      state.at(candidate).triplet_alpha = -std::fabs(state.at(candidate).triplet_alpha);
      if (from_user) break;
      candidate = mode == 0 ? search(false) : first_centric_after(state);
    }
    if (done) break;
    if (from_user) {
      shift_enantiomorph_slots(g, out);
      continue;
    }
    if (none_left) {
      out << " ****  warning :  the reflexions in the starting set will not define the enantiomorph\n"
          << "                  the last general  reflexion eliminated by converge is added to the starting set.\n";
      int acentric = 0;
      for (int p = nstart + 1; p <= nr && acentric == 0; ++p) {
        const int c = state.order_at(p);
        if (c > 0 && !centric_reflection(state, c)) acentric = c;
      }
      if (acentric == 0) {
        out << " *** error *** the enantiomorph can not be fixed\n"
            << "               the program is interrupted\n";
        status = -1;
        return;
      }
      g.enantiomorph[0] = acentric;
      break;
    }
  }
  // Finish: the order list ends with the starting set; the enantiomorph reflection joins it.
  if (!state.fragment)
    for (int p = nstart + 1; p <= nr; ++p) state.order_at(p) = 0;
  // Must follow the last search, since it wipes out the marks of refused reflections.
  all_alphas_positive(state);
  if (g.centre != 1 && g.enantiomorph[0] != 0) {
    const int c = std::abs(g.enantiomorph[0]);
    PhasingReflection& r = state.at(c);
    // A reflection that already has a phase is not added again, and there must be room behind the
    // starting set. The count in starting_set is not raised here.
    if (r.phase_code < -1 && nstart + 1 <= nr) {
      state.order_at(nstart + 1) = c;
      r.phase_code = phase_code_symbol;
      r.weight = centric_reflection(state, c) ? 100.0f : 5.5f;
    }
  }
}

}  // namespace wkob92
