/*
 * Builds the integer matrix algebra over a space group's rotations that decides which reflections
 * are first-rank seminvariants, and words the resulting conditions. build_seminvariant_algebra is
 * the entry point: from the operators it derives a generalised inverse of I - R transposed, sorts
 * the operators into classes and tabulates their products. DIOF then uses one such inverse to
 * solve h = M k for a single reflection. WRCON encodes the first operator of each class and looks
 * up its condition text. Operator numbers in the results start at 1, number 1 being taken as the
 * identity, while the vectors themselves are indexed from 0.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "wkob92/seminv_algebra.hpp"

namespace wkob92 {

namespace {

IntMatrix identity() { return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; }

IntMatrix multiply(const IntMatrix& a, const IntMatrix& b) {
  IntMatrix c{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j)
      for (std::size_t k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
  return c;
}

struct CongruenceText {
  int code;
  const char* expression;
  const char* moduli;
};
// Keys are the codes made by CONG4, and each modulus belongs to the expression part in the same
// place. A modulus of 0 asks that part to vanish: 692 is the rotation diag(-1,-1,1), for which I -
// R is diag(2,2,0), so h and k must be even and l must be 0.
constexpr std::array<CongruenceText, 63> congruence_table = {
    {{2092, "(h-k,l)", "2,0"},   {692, "(h,k,l)", "2,2,0"},  {2572, "(h-k,l)", "2,0"},  {2570, "(h-k,l)", "2,2"},
     {2090, "(h-k,l)", "2,2"},   {3970, "(h,k,l)", "0,0,2"}, {690, "(h,k,l)", "2,2,2"}, {3890, "(h,k,l)", "0,2,2"},
     {1770, "(h-k,l)", "0,2"},   {770, "(h,k,l)", "2,0,2"},  {772, "(h,k,l)", "2,0,0"}, {2892, "(h+k,l)", "0,0"},
     {2890, "(h+k,l)", "0,2"},   {3892, "(h,k,l)", "0,2,0"}, {2052, "(h-k,l)", "3,0"},  {972, "(h-k,l)", "3,0"},
     {2610, "(h,k,l)", "1,1,2"}, {3690, "(h,k,l)", "1,1,2"}, {4050, "(2h+k,l)", "0,2"}, {1170, "(h+2k,l)", "0,2"},
     {3490, "(h,k,l)", "0,1,2"}, {610, "(h,k,l)", "1,0,2"},  {1172, "(h+2k,l)", "0,0"}, {1772, "(h-k,l)", "0,0"},
     {4052, "(2h+k,l)", "0,0"},  {3492, "(h,k,l)", "0,1,0"}, {612, "(h,k,l)", "1,0,0"}, {3692, "(h,k,l)", "1,1,0"},
     {2612, "(h,k,l)", "1,1,0"}, {970, "(h-k,l)", "3,2"},    {2050, "(h-k,l)", "3,2"},  {2595, "(h+k+l)", "0"},
     {2757, "(h+k+l)", "0"},     {2267, "(h-k+l)", "0"},     {2075, "(h-k-l)", "0"},    {1937, "(h-k+l)", "0"},
     {2387, "(h+k-l)", "0"},     {2705, "(h+k-l)", "0"},     {2395, "(h+k+l)", "2"},    {2737, "(h+k+l)", "2"},
     {2587, "(h+k+l)", "2"},     {1925, "(h-k-l)", "0"},     {2725, "(h+k+l)", "2"},    {2275, "(h+k+l)", "2"},
     {1957, "(h+k+l)", "2"},     {1905, "(h+k+l)", "2"},     {2067, "(h+k+l)", "2"},    {2287, "(h-l,k)", "2,0"},
     {3925, "(h,k-l)", "0,2"},   {3937, "(h,k-l)", "0,2"},   {2455, "(h+l,k)", "2,0"},  {2407, "(h+l,k)", "0,2"},
     {745, "(h,k+l)", "2,0"},    {717, "(h,k-l)", "2,0"},    {2487, "(h+l,k)", "0,0"},  {3945, "(h,k+l)", "0,0"},
     {3917, "(h,k-l)", "0,0"},   {2255, "(h-l,k)", "0,0"},   {2207, "(h-l,k)", "2,2"},  {725, "(h,k-l)", "2,2"},
     {737, "(h,k-l)", "2,2"},    {2175, "(h-l,k)", "0,2"},   {2375, "(h-l,k)", "2,2"}}};

}  // namespace

// Multiplies h as a row into the relation matrix, which is stored row by row. The result is 0 when
// the three sums are multiples of 192 and 1 at the first that is not, so 0 means the condition
// holds.
int MODULO(const SymmetryData& symmetry, const Indices& h) {
  const auto& w = symmetry.seminvariants.relation;
  for (std::size_t j = 0; j < 3; ++j) {
    const int s = h[0] * w[j] + h[1] * w[3 + j] + h[2] * w[6 + j];
    if (s % 192 != 0) return 1;
  }
  return 0;
}

// Divides the adjugate by the determinant in integers, which is exact for determinants of 1 and
// -1. A singular matrix returns 0 and leaves the caller's inverse untouched.
int INV3(const IntMatrix& m, IntMatrix& inverse) {
  IntMatrix adj{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) {
      // Cofactor of m[j][i], transposed into place.
      const std::size_t r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
      adj[i][j] = m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0];
    }
  const int det = m[0][0] * adj[0][0] + m[0][1] * adj[1][0] + m[0][2] * adj[2][0];
  if (det == 0) return 0;
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) inverse[i][j] = adj[i][j] / det;
  return det;
}

// The identity rotation gives the zero matrix here, which has no pivot to invert; GENINV therefore
// starts at the second operator.
IntMatrix identity_minus_transpose(const IntMatrix& r) {
  IntMatrix m{};
  for (std::size_t a = 0; a < 3; ++a)
    for (std::size_t b = 0; b < 3; ++b) m[a][b] = (a == b ? 1 : 0) - r[b][a];
  return m;
}

// Diagonalises a by integer row and column operations, keeping b = p a q throughout, then builds G
// = q x p with x diagonal. With d the last nonzero diagonal entry and x[i][i] = d / b[i][i], the
// product b x b equals d b, which is what gives a G a = d a. For diag(2,2,0) this yields d = 2 and
// G = diag(1,1,0).
GeneralisedInverse G12SP(const IntMatrix& a) {
  IntMatrix p = identity(), q = identity(), b = a;
  for (std::size_t k = 0; k < 3; ++k) {
    int bound = 999;
    std::size_t pi = k, pj = k;
    bool found = false;
    // The smallest nonzero entry of the remaining block becomes the pivot, keeping the quotients
    // below as exact as possible. Each row swap is repeated in p and each column swap in q, or b =
    // p a q would be lost.
    for (std::size_t i = k; i < 3; ++i)
      for (std::size_t j = k; j < 3; ++j) {
        const int v = std::abs(b[i][j]);
        if (v != 0 && v < bound) {
          bound = v;
          pi = i;
          pj = j;
          found = true;
        }
      }
    if (found) {
      if (pi != k) {
        std::swap(b[pi], b[k]);
        std::swap(p[pi], p[k]);
      }
      if (pj != k)
        for (std::size_t i = 0; i < 3; ++i) {
          std::swap(b[i][pj], b[i][k]);
          std::swap(q[i][pj], q[i][k]);
        }
    }
    if (b[k][k] == 0) continue;
    for (std::size_t i = k + 1; i < 3; ++i) {
      if (b[i][k] == 0) continue;
      // Truncating division: the entry is cleared completely only when the pivot divides it.
      const int r = -(b[i][k] / b[k][k]);
      for (std::size_t j = 0; j < 3; ++j) {
        b[i][j] += r * b[k][j];
        p[i][j] += r * p[k][j];
      }
    }
    for (std::size_t j = k + 1; j < 3; ++j) {
      if (b[k][j] == 0) continue;
      const int r = -(b[k][j] / b[k][k]);
      for (std::size_t i = 0; i < 3; ++i) {
        b[i][j] += r * b[i][k];
        q[i][j] += r * q[i][k];
      }
    }
  }
  // The last diagonal entry must be a multiple of the one before it for the division that fills x.
  // A diagonal of 1, 2, 3 becomes 1, 2, 6, giving x[1][1] = 6 / 2 = 3; scaling q in the same way
  // keeps b = p a q.
  if (b[2][2] != 0 && b[1][1] != 0 && b[2][2] % b[1][1] != 0)
    for (std::size_t i = 0; i < 3; ++i) {
      b[i][2] *= b[1][1];
      q[i][2] *= b[1][1];
    }
  GeneralisedInverse out;
  int last = -1;
  // Pivoting puts the nonzero diagonal entries first, since a step that finds no pivot faces a
  // block of zeros. Everything before the last nonzero entry can therefore be used as a divisor.
  // The modulus keeps the sign of its pivot and may be negative.
  for (int k = 2; k >= 0; --k)
    if (b[static_cast<std::size_t>(k)][static_cast<std::size_t>(k)] != 0) {
      last = k;
      break;
    }
  if (last < 0) return out;
  const auto kk = static_cast<std::size_t>(last);
  out.modulus = b[kk][kk];
  IntMatrix x{};
  for (std::size_t i = 0; i < kk; ++i) x[i][i] = out.modulus / b[i][i];
  x[kk][kk] = 1;
  out.g = multiply(multiply(q, x), p);
  return out;
}

// Element 0 stays default-constructed so that the vector lines up with the rotations. The product
// G M is stored as p, still multiplied by the modulus; DIOF divides it out.
std::vector<GeneralisedInverse> GENINV(const std::vector<IntMatrix>& rotations) {
  std::vector<GeneralisedInverse> out(rotations.size());
  for (std::size_t k = 1; k < rotations.size(); ++k) {
    const IntMatrix m = identity_minus_transpose(rotations[k]);
    out[k] = G12SP(m);
    out[k].p = multiply(out[k].g, m);
  }
  return out;
}

// Solves h = M k, returning a particular k and the matrix I - G M / d that spans the freedom left
// in it. For M = diag(2,2,0), d = 2 and G = diag(1,1,0), h = (2,4,0) gives k = (1,2,0) with the
// third component free. h = (2,4,1) fails the projection, while (1,2,0) passes it but needs a
// half-integer k and is refused below.
std::optional<Congruence> DIOF(const IntMatrix& m, const GeneralisedInverse& inverse, const Indices& h) {
  const int d = inverse.modulus;
  if (d == 0) return std::nullopt;
  // h = k (I - R) as a row is h = M k as a column; M G M = d M makes M G / d the projection onto
  // the reachable h, so the products act on h as a column. (Acting on h as a row, the transposed
  // products, would accept h that no k reaches and miss others whenever G is not symmetric, as for
  // the diagonal 2-folds of the tetragonal groups.)
  const IntMatrix c = multiply(m, inverse.g);
  for (std::size_t a = 0; a < 3; ++a) {
    int y = 0;
    for (std::size_t b = 0; b < 3; ++b) y += c[a][b] * h[b];
    if (y % d != 0 || y / d != h[a]) return std::nullopt;
  }
  IntMatrix p = inverse.p;
  for (auto& row : p)
    for (int& v : row) {
      if (v % d != 0) return std::nullopt;
      v /= d;
    }
  Congruence out;
  for (std::size_t a = 0; a < 3; ++a) {
    int x = 0;
    for (std::size_t b = 0; b < 3; ++b) x += inverse.g[a][b] * h[b];
    if (x % d != 0) return std::nullopt;
    out.particular[a] = x / d;
  }
  for (std::size_t a = 0; a < 3; ++a)
    for (std::size_t b = 0; b < 3; ++b) out.homogeneous[a][b] = (a == b ? 1 : 0) - p[a][b];
  // Reduces each row of the homogeneous matrix to one printable term. The scan runs from the last
  // column down and stops at the first nonzero entry, so (0,-2,0) becomes '-', '2', 'k', and a
  // zero row keeps the variable '0'.
  for (std::size_t a = 0; a < 3; ++a) {
    out.sign[a] = ' ';
    out.coefficient[a] = ' ';
    out.variable[a] = '0';
    for (std::size_t c = 3; c-- > 0;) {
      const int v = out.homogeneous[a][c];
      if (v == 0) continue;
      out.variable[a] = "hkl"[c];
      if (v < 0) out.sign[a] = '-';
      if (std::abs(v) == 2) out.coefficient[a] = '2';
      if (std::abs(v) == 3) out.coefficient[a] = '3';
      break;
    }
  }
  return out;
}

namespace {

std::string i2(int v) {
  char b[16];
  std::snprintf(b, sizeof b, "%2d", v);
  return b;
}

// The class table of a print level above 1: member m of every class on one line (16 classes to a line).
void write_class_table(const std::vector<std::vector<int>>& classes, std::string& out) {
  const std::string rule = "==kk" + std::string(43, '=') + "\n";
  out += "  kk     w o r k i n g     t a b l e\n" + rule + "  kk\n";
  std::size_t largest = 0;
  for (const auto& c : classes) largest = std::max(largest, c.size());
  // Classes shorter than the largest print 0 where they have no member m.
  for (std::size_t m = 0; m < largest; ++m) {
    out += "  kk     ";
    for (std::size_t c = 0; c < classes.size(); ++c) {
      if (c > 0 && c % 16 == 0) out += "\n  kk     ";
      char b[16];
      std::snprintf(b, sizeof b, "%3d", m < classes[c].size() ? classes[c][m] : 0);
      out += b;
    }
    out += "\n";
  }
  out += rule + "  kk\n..... therefore we get " + i2(static_cast<int>(classes.size())) + " different classes\n";
}

}  // namespace

// Groups operators that are conjugate, or inverse to one another, so that one member can stand for
// the class. The identity is left out, and the numbers returned are 1-based.
std::vector<std::vector<int>> CHOICE(const std::vector<IntMatrix>& rotations, int family, bool centric, int print_level,
                                     std::string* trace) {
  const int nop = static_cast<int>(rotations.size());
  std::vector<std::vector<int>> classes;
  const bool steps = trace != nullptr && print_level > 2;
  const auto finish = [&] {
    if (trace != nullptr && print_level > 1) write_class_table(classes, *trace);
    return classes;
  };
  // For these families each operator but the first forms its own class, -I included, and no
  // conjugation table is built.
  if (family <= 3) {
    for (int k = 2; k <= nop; ++k) classes.push_back({k});
    return finish();
  }
  if (steps) {
    *trace += centric ? "centrosimmetric space group\n" : "non-centrosimmetric space group\n";
    *trace += "matrix # 1 has been eliminated being the unitary one\n";
  }
  auto rot = [&](int i) -> const IntMatrix& { return rotations[static_cast<std::size_t>(i - 1)]; };
  std::vector<IntMatrix> inverse(rotations.size());
  for (std::size_t i = 0; i < rotations.size(); ++i) INV3(rotations[i], inverse[i]);
  auto inv = [&](int i) -> const IntMatrix& { return inverse[static_cast<std::size_t>(i - 1)]; };

  // Relies on the second half of a centric operator list starting with -I; with 16 operators that
  // is number 9.
  const int minus_i = centric ? nop / 2 + 1 : 0;
  if (steps && minus_i > 0) *trace += "matrix number " + i2(minus_i) + "  is equal to  -i   \n";
  std::vector<int> partner(static_cast<std::size_t>(nop + 1), 0);
  // An operator that is its own inverse, such as a 2-fold, keeps partner 0.
  for (int i = 2; i <= nop; ++i)
    for (int j = 2; j <= nop; ++j)
      if (j != i && inv(j) == rot(i)) {
        partner[static_cast<std::size_t>(i)] = j;
        break;
      }

  // T[j][l] = i: operator l is a conjugate of i through j; row 1 holds every operator.
  const auto n1 = static_cast<std::size_t>(nop + 1);
  std::vector<int> t(n1 * n1, 0);
  auto T = [&](int r, int c) -> int& { return t[static_cast<std::size_t>(r) * n1 + static_cast<std::size_t>(c)]; };
  for (int i = 2; i <= nop; ++i)
    for (int j = 2; j <= nop; ++j) {
      if (j == i) continue;
      const IntMatrix c = multiply(multiply(inv(j), rot(i)), rot(j));
      for (int l = 2; l <= nop; ++l)
        if (l != i && l != j && rot(l) == c) T(j, l) = i;
    }
  for (int j = 2; j <= nop; ++j) T(1, j) = j;
  // Merges columns so that each class survives in one of them. When column j names a conjugate l,
  // column l is wiped and can no longer start a class. Whether l still held conjugates has to be
  // read before the wipe: if it did not, the cell in column j is blanked too.
  for (int j = 2; j <= nop; ++j)
    for (int i = 1; i <= nop; ++i) {
      const int l = T(i, j);
      if (l == 0 || l == j) continue;
      if (steps)
        *trace +=
            "matrix # " + i2(l) + " has been eliminated being equivalent to matrix # " + i2(i) + "  j=" + i2(j) + "\n";
      bool held = false;
      for (int r = 2; r <= nop; ++r) held = held || T(r, l) != 0;
      for (int r = 1; r <= nop; ++r) T(r, l) = 0;
      if (!held) T(i, j) = 0;
    }
  // -I is withheld from the collection and appended at the end as a class of its own.
  std::vector<bool> available(n1, true);
  if (minus_i > 0) available[static_cast<std::size_t>(minus_i)] = false;
  for (int j = 2; j <= nop; ++j) {
    bool opened = false;
    for (int i = 1; i <= nop; ++i) {
      const int l = T(i, j);
      if (l == 0 || !available[static_cast<std::size_t>(l)]) continue;
      if (!opened) {
        classes.emplace_back();
        opened = true;
      }
      auto& cls = classes.back();
      // A class stores at most 8 members; further ones are still marked as used, so they cannot
      // open another class.
      if (cls.size() < 8 && std::find(cls.begin(), cls.end(), l) == cls.end()) cls.push_back(l);
      available[static_cast<std::size_t>(l)] = false;
      // Taking l also retires its inverse, so only the first met of a 4-fold rotation and its
      // inverse is listed.
      const int pl = partner[static_cast<std::size_t>(l)];
      if (pl != 0 && available[static_cast<std::size_t>(pl)]) {
        available[static_cast<std::size_t>(pl)] = false;
        if (steps)
          *trace += "matrix # " + i2(pl) + " has been eliminated being the inverse of matrix # " + i2(l) + "\n";
      }
    }
  }
  if (minus_i > 0) classes.push_back({minus_i});
  return finish();
}

// Cell i * n + j holds the 1-based number of rotation i times rotation j, or 0 when the product is
// not in the list.
std::vector<int> MLTPLY(const std::vector<IntMatrix>& rotations) {
  const std::size_t n = rotations.size();
  std::vector<int> table(n * n, 0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      const IntMatrix w = multiply(rotations[i], rotations[j]);
      for (std::size_t l = 0; l < n; ++l)
        if (rotations[l] == w) {
          table[i * n + j] = static_cast<int>(l + 1);
          break;
        }
    }
  return table;
}

SeminvariantAlgebra build_seminvariant_algebra(const SymmetryData& symmetry, int print_level, std::string* trace) {
  SeminvariantAlgebra out;
  for (const SymOp& op : symmetry.operators) out.rotations.push_back(op.rot);
  out.inverses = GENINV(out.rotations);
  out.classes = CHOICE(out.rotations, symmetry.family, symmetry.centre != 0, print_level, trace);
  for (const auto& c : out.classes) out.largest_class = std::max(out.largest_class, c.size());
  out.product = MLTPLY(out.rotations);
  return out;
}

// Packs a row with entries -1, 0, 1 as base-4 digits 0, 1, 2, then sums the rows with weights 100,
// 10 and 1. For diag(-1,-1,1) the rows give 5, 17 and 22, so the code is 500 + 170 + 22 = 692. Row
// values can exceed 9, so the decimal digits do not separate the rows.
int CONG4(const IntMatrix& r) {
  std::array<int, 3> c{};
  for (std::size_t a = 0; a < 3; ++a) c[a] = 16 * (r[a][0] + 1) + 4 * (r[a][1] + 1) + (r[a][2] + 1);
  return 100 * c[0] + 10 * c[1] + c[2];
}

namespace {
const CongruenceText* congruence_of(int code) {
  for (const auto& e : congruence_table)
    if (e.code == code) return &e;
  return nullptr;
}
}  // namespace

std::optional<std::string> CONG5(int code) {
  const CongruenceText* e = congruence_of(code);
  if (e == nullptr) return std::nullopt;
  return std::string(e->expression) + " congruent to 0 mod. (" + e->moduli + ")";
}

// Prints one condition per class, taken from its first member.
std::string WRCON(const SymmetryData& symmetry, const SeminvariantAlgebra& algebra) {
  const Seminvariants& sv = symmetry.seminvariants;
  std::string out = "\nSeminvariant condition : ";
  for (const auto& w : sv.vector) out += w;
  out += "    ";
  for (const auto& w : sv.condition) out += w;
  out += "\n\nFirst rank seminvariant condition(s) :\n\n";
  for (const auto& cls : algebra.classes) {
    if (cls.empty()) continue;
    const int k = cls.front();
    const int code = CONG4(algebra.rotations[static_cast<std::size_t>(k - 1)]);
    const CongruenceText* e = congruence_of(code);
    // Fixed widths keep the columns aligned: the longest moduli text, such as 2,2,2 with its
    // bracket, fills the 6 characters exactly.
    std::string expression(10, ' '), moduli(6, ' ');
    if (e != nullptr) {
      expression.replace(0, std::string_view(e->expression).size(), e->expression);
      const std::string m = std::string(e->moduli) + ")";
      moduli.replace(0, m.size(), m);
    } else if (code != 3972) {
      // 3972 is the code of the identity (rows 37, 25 and 22), which imposes no condition; it
      // prints blank fields without this message.
      out += std::string(120, '#') + "\n";
      char line[64];
      std::snprintf(line, sizeof line, "error in the subroutine cong5 - syco =%8d\n", code);
      out += line;
      out += std::string(120, '#') + "\n";
    }
    char number[16];
    std::snprintf(number, sizeof number, "%2d", k);
    out += std::string(20, ' ') + expression + " congruent to 0 mod. (" + moduli + "  because of matrix n. " + number +
           "\n";
  }
  out += "\n";
  return out;
}

}  // namespace wkob92
