// symkit: special positions and site symmetries, derived from the operators alone.
//
// gemmi carries no Wyckoff table, so the positions are found geometrically. A point x is
// special when some operation (R, t + n), n a lattice vector, fixes it; the set of points with
// the same stabiliser H is the flat Fix(H), an intersection of the fixed flats of single
// operations. So:
//   1. collect the fixed flats (points, lines, planes) of every operation with every lattice
//      shift that can bring one of them into the closed unit cube;
//   2. intersect, level by level, one representative of each class of flats (equivalent under
//      the group and the lattice) with all fixed flats of step 1, down to points;
//   3. every class found is one special position: its multiplicity is the group order over the
//      order of its stabiliser, its site symmetry the point group of the stabiliser's rotations.
// Any point of the cube lies on flats of step 1 only, and moving a class representative by a
// group operation and a lattice vector brings every member of its class there, so no flat is
// missed. Everything is exact rational arithmetic.
#include <algorithm>
#include <map>
#include <numeric>
#include <set>
#include <stdexcept>

#include <gemmi/symmetry.hpp>

#include "symkit/group.hpp"

namespace symkit {

namespace {

// A rational number in lowest terms, positive denominator.
struct Q {
  long long n = 0, d = 1;
  constexpr Q() = default;
  constexpr Q(long long v) : n(v) {}  // NOLINT: integers are rationals
  Q(long long num, long long den) : n(num), d(den) { reduce(); }
  void reduce() {
    if (d < 0) {
      n = -n;
      d = -d;
    }
    long long g = std::gcd(n < 0 ? -n : n, d);
    if (g > 1) {
      n /= g;
      d /= g;
    }
  }
  bool zero() const { return n == 0; }
  long long floor() const { return n >= 0 ? n / d : -((-n + d - 1) / d); }
  long long ceil() const { return -Q(-n, d).floor(); }
  Q frac() const { return Q(n - floor() * d, d); }
  friend Q operator+(Q a, Q b) { return Q(a.n * b.d + b.n * a.d, a.d * b.d); }
  friend Q operator-(Q a, Q b) { return Q(a.n * b.d - b.n * a.d, a.d * b.d); }
  friend Q operator*(Q a, Q b) { return Q(a.n * b.n, a.d * b.d); }
  friend Q operator/(Q a, Q b) { return Q(a.n * b.d, a.d * b.n); }
  friend Q operator-(Q a) { return Q(-a.n, a.d); }
  friend bool operator==(Q a, Q b) { return a.n == b.n && a.d == b.d; }
  friend bool operator<(Q a, Q b) { return a.n * b.d < b.n * a.d; }
  friend bool operator<=(Q a, Q b) { return !(b < a); }
};

using QVec = std::array<Q, 3>;
using xtalmath::SymOp;
using Rot = SymOp::Rot;

struct Equation {
  QVec a;
  Q b;
};

// The flat {x : A x = b}, A in reduced row echelon form with the pivots taken from z towards x,
// so that the free coordinates (the parameters) are the earliest ones: the plane y = x comes
// out as "x,x,z", the line along [110] as "x,x,0".
struct Flat {
  int rows = 0;
  std::array<QVec, 3> a{};
  QVec b{};
  std::array<int, 3> pivot{};
  int dim() const { return 3 - rows; }
  bool is_pivot(int col) const {
    for (int i = 0; i < rows; ++i)
      if (pivot[i] == col) return true;
    return false;
  }
  // The point with every free coordinate 0.
  QVec base() const {
    QVec p{};
    for (int i = 0; i < rows; ++i) p[pivot[i]] = b[i];
    return p;
  }
  // One direction per free coordinate f (that coordinate 1, the other free ones 0).
  std::vector<QVec> directions() const {
    std::vector<QVec> v;
    for (int f = 0; f < 3; ++f) {
      if (is_pivot(f)) continue;
      QVec d{};
      d[f] = 1;
      for (int i = 0; i < rows; ++i) d[pivot[i]] = -a[i][f];
      v.push_back(d);
    }
    return v;
  }
  std::vector<long long> key() const {
    std::vector<long long> k{rows};
    for (int i = 0; i < rows; ++i) {
      for (int j = 0; j < 3; ++j) {
        k.push_back(a[i][j].n);
        k.push_back(a[i][j].d);
      }
      k.push_back(b[i].n);
      k.push_back(b[i].d);
    }
    return k;
  }
};

// Row reduction; false when the equations contradict each other.
bool make_flat(std::vector<Equation> eq, Flat& out) {
  Flat f;
  size_t r = 0;
  for (int col = 2; col >= 0 && r < eq.size(); --col) {
    size_t sel = r;
    while (sel < eq.size() && eq[sel].a[col].zero()) ++sel;
    if (sel == eq.size()) continue;
    std::swap(eq[r], eq[sel]);
    Q inv = Q(1) / eq[r].a[col];
    for (Q& v : eq[r].a) v = v * inv;
    eq[r].b = eq[r].b * inv;
    for (size_t k = 0; k < eq.size(); ++k) {
      if (k == r || eq[k].a[col].zero()) continue;
      Q m = eq[k].a[col];
      for (int j = 0; j < 3; ++j) eq[k].a[j] = eq[k].a[j] - m * eq[r].a[j];
      eq[k].b = eq[k].b - m * eq[r].b;
    }
    f.pivot[r] = col;
    ++r;
  }
  for (size_t k = r; k < eq.size(); ++k)
    if (!eq[k].b.zero()) return false;
  f.rows = static_cast<int>(r);
  for (size_t i = 0; i < r; ++i) {
    f.a[i] = eq[i].a;
    f.b[i] = eq[i].b;
  }
  out = f;
  return true;
}

std::vector<Equation> equations(const Flat& f) {
  std::vector<Equation> v;
  for (int i = 0; i < f.rows; ++i) v.push_back({f.a[i], f.b[i]});
  return v;
}

bool intersect(const Flat& x, const Flat& y, Flat& out) {
  std::vector<Equation> eq = equations(x);
  for (int i = 0; i < y.rows; ++i) eq.push_back({y.a[i], y.b[i]});
  return make_flat(std::move(eq), out);
}

// Whether the flat has a point in the closed unit cube.
bool meets_cube(const Flat& f) {
  if (f.rows == 3) {
    for (int i = 0; i < 3; ++i)
      if (f.b[i] < Q(0) || Q(1) < f.b[i]) return false;
    return true;
  }
  if (f.rows == 1) {
    // A linear function takes every value between its extremes on the cube.
    Q lo = 0, hi = 0;
    for (const Q& c : f.a[0]) (c < Q(0) ? lo : hi) = (c < Q(0) ? lo : hi) + c;
    return lo <= f.b[0] && f.b[0] <= hi;
  }
  if (f.rows == 2) {
    QVec p = f.base();
    QVec d = f.directions()[0];
    bool bounded = false;
    Q lo, hi;
    for (int i = 0; i < 3; ++i) {
      if (d[i].zero()) {
        if (p[i] < Q(0) || Q(1) < p[i]) return false;
        continue;
      }
      Q s0 = (Q(0) - p[i]) / d[i], s1 = (Q(1) - p[i]) / d[i];
      if (s1 < s0) std::swap(s0, s1);
      if (!bounded) {
        lo = s0;
        hi = s1;
        bounded = true;
      } else {
        lo = std::max(lo, s0);
        hi = std::min(hi, s1);
      }
    }
    return !bounded || lo <= hi;
  }
  return true;
}

Flat translated(const Flat& f, const std::array<int, 3>& m) {
  Flat g = f;
  for (int i = 0; i < f.rows; ++i) g.b[i] = f.b[i] + f.a[i][0] * Q(m[0]) + f.a[i][1] * Q(m[1]) + f.a[i][2] * Q(m[2]);
  return g;
}

Rot inverse(const Rot& r) {
  int det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) - r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
            r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
  Rot v;
  v[0][0] = (r[1][1] * r[2][2] - r[2][1] * r[1][2]) / det;
  v[0][1] = (r[0][2] * r[2][1] - r[0][1] * r[2][2]) / det;
  v[0][2] = (r[0][1] * r[1][2] - r[0][2] * r[1][1]) / det;
  v[1][0] = (r[1][2] * r[2][0] - r[1][0] * r[2][2]) / det;
  v[1][1] = (r[0][0] * r[2][2] - r[0][2] * r[2][0]) / det;
  v[1][2] = (r[1][0] * r[0][2] - r[0][0] * r[1][2]) / det;
  v[2][0] = (r[1][0] * r[2][1] - r[2][0] * r[1][1]) / det;
  v[2][1] = (r[2][0] * r[0][1] - r[0][0] * r[2][1]) / det;
  v[2][2] = (r[0][0] * r[1][1] - r[1][0] * r[0][1]) / det;
  return v;
}

// The image g(S) = {R x + t : x in S}, as {y : A R^-1 (y - t) = b}.
Flat apply(const SymOp& g, const Flat& f) {
  const Rot rinv = inverse(g.rot);
  std::vector<Equation> eq;
  for (int i = 0; i < f.rows; ++i) {
    Equation e;
    for (int j = 0; j < 3; ++j)
      e.a[j] = f.a[i][0] * Q(rinv[0][j]) + f.a[i][1] * Q(rinv[1][j]) + f.a[i][2] * Q(rinv[2][j]);
    e.b = f.b[i];
    for (int j = 0; j < 3; ++j) e.b = e.b + e.a[j] * Q(g.tran[j], DEN);
    eq.push_back(e);
  }
  Flat out;
  make_flat(std::move(eq), out);  // an image of a consistent flat is consistent
  return out;
}

long long lcm_of_denominators(const Flat& f, int col) {
  long long l = 1;
  for (int i = 0; i < f.rows; ++i) l = std::lcm(l, f.a[i][col].d);
  return l;
}

// Every right-hand side of the same flat moved by a lattice vector, reduced into [0,1): the
// lattice adds whole numbers to each b_i (along the pivot axes) and the columns of the free
// coordinates, which may be fractions.
std::vector<QVec> lattice_variants(const Flat& f) {
  std::vector<QVec> out;
  std::vector<int> free;
  for (int c = 0; c < 3; ++c)
    if (!f.is_pivot(c)) free.push_back(c);
  std::vector<long long> order;
  for (int c : free) order.push_back(lcm_of_denominators(f, c));
  std::vector<long long> k(free.size(), 0);
  for (;;) {
    QVec v{};
    for (int i = 0; i < f.rows; ++i) {
      Q s = f.b[i];
      for (size_t n = 0; n < free.size(); ++n) s = s + f.a[i][free[n]] * Q(k[n]);
      v[i] = s.frac();
    }
    out.push_back(v);
    size_t n = 0;
    while (n < k.size() && ++k[n] == order[n]) k[n++] = 0;
    if (n == k.size()) break;
  }
  return out;
}

// The flat's class modulo lattice translations: its equations with the smallest variant of b.
Flat lattice_canonical(const Flat& f) {
  std::vector<QVec> variants = lattice_variants(f);
  auto less = [&](const QVec& x, const QVec& y) {
    for (int i = 0; i < f.rows; ++i)
      if (!(x[i] == y[i])) return x[i] < y[i];
    return false;
  };
  Flat c = f;
  c.b = *std::min_element(variants.begin(), variants.end(), less);
  return c;
}

bool fixes_pointwise(const SymOp& g, const Flat& f) {
  QVec p = f.base();
  for (int i = 0; i < 3; ++i) {
    Q image = Q(g.tran[i], DEN);
    for (int j = 0; j < 3; ++j) image = image + Q(g.rot[i][j]) * p[j];
    if ((image - p[i]).d != 1) return false;
  }
  for (const QVec& d : f.directions())
    for (int i = 0; i < 3; ++i) {
      Q image = 0;
      for (int j = 0; j < 3; ++j) image = image + Q(g.rot[i][j]) * d[j];
      if (!(image == d[i])) return false;
    }
  return true;
}

std::string fraction_text(Q q) {
  std::string s = std::to_string(q.n);
  if (q.d != 1) s += "/" + std::to_string(q.d);
  return s;
}

// The representative text of a flat with a chosen right-hand side, and how much we like it:
// fewer minus signs, then small constants, then constants on the later coordinates.
struct Rendering {
  int negatives = 0;
  Q constant_sum = 0;
  QVec constants{};
  std::string text;
  bool operator<(const Rendering& o) const {
    if (negatives != o.negatives) return negatives < o.negatives;
    if (!(constant_sum == o.constant_sum)) return constant_sum < o.constant_sum;
    for (int i = 0; i < 3; ++i)
      if (!(constants[i] == o.constants[i])) return constants[i] < o.constants[i];
    return text < o.text;
  }
};

Rendering render(const Flat& f, const QVec& b) {
  Rendering r;
  std::array<long long, 3> scale{1, 1, 1};
  for (int c = 0; c < 3; ++c)
    if (!f.is_pivot(c)) scale[c] = lcm_of_denominators(f, c);
  std::array<std::string, 3> coord;
  for (int c = 0; c < 3; ++c) {
    std::array<long long, 3> coef{0, 0, 0};
    Q constant = 0;
    int row = -1;
    for (int i = 0; i < f.rows; ++i)
      if (f.pivot[i] == c) row = i;
    if (row < 0) {
      coef[c] = scale[c];
    } else {
      constant = b[row];
      for (int g = 0; g < 3; ++g)
        if (!f.is_pivot(g)) {
          Q v = -f.a[row][g] * Q(scale[g]);
          coef[g] = v.n;  // whole by the choice of scale
        }
    }
    std::string s;
    for (int g = 0; g < 3; ++g) {
      if (coef[g] == 0) continue;
      if (coef[g] < 0) {
        s += '-';
        ++r.negatives;
      } else if (!s.empty()) {
        s += '+';
      }
      if (coef[g] != 1 && coef[g] != -1) s += std::to_string(coef[g] < 0 ? -coef[g] : coef[g]);
      s += "xyz"[g];
    }
    if (!constant.zero()) {
      if (!s.empty()) s += '+';
      s += fraction_text(constant);
    }
    if (s.empty()) s = "0";
    coord[c] = s;
    r.constants[c] = constant;
    r.constant_sum = r.constant_sum + constant;
  }
  r.text = coord[0] + "," + coord[1] + "," + coord[2];
  return r;
}

struct RotationSignature {
  std::map<std::array<int, 10>, std::string> names;
};

// The number of elements of each rotation type (1, 2, 3, 4, 6, -1, -2, -3, -4, -6).
std::array<int, 10> signature(std::span<const Rot> rotations) {
  std::array<int, 10> s{};
  for (const Rot& r : rotations) {
    gemmi::Op op;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) op.rot[i][j] = r[i][j] * gemmi::Op::DEN;
    int t = op.rot_type();
    static const std::map<int, int> slot{{1, 0},  {2, 1},  {3, 2},  {4, 3},  {6, 4},
                                         {-1, 5}, {-2, 6}, {-3, 7}, {-4, 8}, {-6, 9}};
    auto it = slot.find(t);
    if (it == slot.end()) return {};
    ++s[it->second];
  }
  return s;
}

// The 32 crystal classes told apart by how many rotations of each type they hold, learned once
// from the reference setting of every space-group number.
const std::map<std::array<int, 10>, std::string>& point_group_names() {
  static const std::map<std::array<int, 10>, std::string> names = [] {
    std::map<std::array<int, 10>, std::string> m;
    for (int number = 1; number <= 230; ++number) {
      const gemmi::SpaceGroup& sg = gemmi::get_spacegroup_reference_setting(number);
      gemmi::GroupOps ops = sg.operations();
      std::vector<Rot> rots;
      for (const gemmi::Op& op : ops.sym_ops) {
        Rot r;
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) r[i][j] = op.rot[i][j] / gemmi::Op::DEN;
        rots.push_back(r);
      }
      std::string name = sg.point_group_hm();
      if (name == "-62m")  // the order of the symbol as the suite's tables write it
        name = "-6m2";
      m.emplace(signature(rots), name);
    }
    return m;
  }();
  return names;
}

}  // namespace

std::string point_group_symbol(std::span<const xtalmath::SymOp::Rot> rotations) {
  std::array<int, 10> s = signature(rotations);
  auto it = point_group_names().find(s);
  return it == point_group_names().end() ? std::string() : it->second;
}

std::vector<SpecialPosition> find_special_positions(const std::vector<SymOp>& reps,
                                                    const std::vector<std::array<int, 3>>& centring) {
  std::vector<SpecialPosition> result;
  if (reps.empty() || centring.empty()) return result;
  const std::vector<SymOp> ops = all_operations(reps, centring);
  const int order = static_cast<int>(ops.size());

  // 1. Fixed flats of single operations that may meet the cube.
  std::map<std::vector<long long>, Flat> fixed;
  for (const SymOp& g : ops) {
    const Rot& r = g.rot;
    if (r == Rot{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}) continue;
    // x in the cube and R x + t + n = x bound each component of n.
    std::array<long long, 3> lo{}, hi{};
    for (int i = 0; i < 3; ++i) {
      int pos = 0, neg = 0;
      for (int j = 0; j < 3; ++j) (r[i][j] > 0 ? pos : neg) += r[i][j];
      Q t(g.tran[i], DEN);
      lo[i] = (Q(-pos) - t).ceil();
      hi[i] = (Q(1 - neg) - t).floor();
    }
    for (long long n0 = lo[0]; n0 <= hi[0]; ++n0)
      for (long long n1 = lo[1]; n1 <= hi[1]; ++n1)
        for (long long n2 = lo[2]; n2 <= hi[2]; ++n2) {
          std::array<long long, 3> n{n0, n1, n2};
          std::vector<Equation> eq(3);
          for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) eq[i].a[j] = Q((i == j ? 1 : 0) - r[i][j]);
            eq[i].b = Q(g.tran[i], DEN) + Q(n[i]);
          }
          Flat f;
          if (make_flat(std::move(eq), f) && f.rows > 0 && meets_cube(f)) fixed.emplace(f.key(), f);
        }
  }
  std::vector<Flat> base;
  for (auto& kv : fixed) base.push_back(kv.second);

  // 2. Classes under the group and the lattice; each new class is intersected further.
  std::map<std::vector<long long>, int> class_of;  // lattice-canonical key -> class
  std::vector<Flat> classes;
  auto enter = [&](const Flat& f) {
    Flat c = lattice_canonical(f);
    if (class_of.count(c.key())) return false;
    int id = static_cast<int>(classes.size());
    for (const SymOp& g : ops) class_of.emplace(lattice_canonical(apply(g, c)).key(), id);
    classes.push_back(c);
    return true;
  };
  for (const Flat& f : base) enter(f);
  for (size_t k = 0; k < classes.size(); ++k) {
    const Flat rep = classes[k];
    if (rep.dim() == 0) continue;
    // The lattice translates of the representative that meet the cube (its base point lies in
    // the cube; the others are near it).
    std::map<std::vector<long long>, Flat> translates;
    for (int m0 = -4; m0 <= 4; ++m0)
      for (int m1 = -4; m1 <= 4; ++m1)
        for (int m2 = -4; m2 <= 4; ++m2) {
          Flat t = translated(rep, {m0, m1, m2});
          if (meets_cube(t)) translates.emplace(t.key(), t);
        }
    for (auto& kv : translates) {
      const Flat& t = kv.second;
      for (const Flat& f : base) {
        if (f.rows == 3) continue;  // a fixed point is a class of its own already
        Flat x;
        if (!intersect(t, f, x) || x.rows <= t.rows || !meets_cube(x)) continue;
        enter(x);
      }
    }
  }

  // 3. One special position per class.
  for (const Flat& rep : classes) {
    std::vector<Rot> site;
    for (const SymOp& g : ops)
      if (fixes_pointwise(g, rep)) site.push_back(g.rot);
    SpecialPosition sp;
    sp.multiplicity = order / static_cast<int>(site.size());
    sp.dimension = rep.dim();
    sp.site_symmetry = point_group_symbol(site);
    std::set<std::vector<long long>> seen;
    Rendering best;
    bool first = true;
    for (const SymOp& g : ops) {
      Flat image = apply(g, rep);
      if (!seen.insert(image.key()).second) continue;
      for (const QVec& b : lattice_variants(image)) {
        Rendering r = render(image, b);
        if (first || r < best) {
          best = r;
          first = false;
        }
      }
    }
    sp.coordinates = best.text;
    result.push_back(sp);
  }
  std::sort(result.begin(), result.end(), [](const SpecialPosition& x, const SpecialPosition& y) {
    if (x.multiplicity != y.multiplicity) return x.multiplicity < y.multiplicity;
    if (x.dimension != y.dimension) return x.dimension < y.dimension;
    return x.coordinates < y.coordinates;
  });
  return result;
}

}  // namespace symkit
