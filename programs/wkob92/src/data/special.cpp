/*
 * Finds which symmetry operations leave a position in place within a tolerance, and what that
 * position must then obey. KSPECB drives the work: it measures each image with XDIST, averages the
 * images that coincide, and hands the collected operators to the two code builders. Those builders
 * and restriction_field share one numbering: 0 is fixed, n is parameter n, 10+n its half, 20+n its
 * double, and a minus sign the opposite value. Parameters 1 to 3 are coordinates and 4 to 9
 * displacement components, so a change to the numbering has to be made on both sides.
 */
#include "wkob92/special.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace wkob92 {

int signed_order(const SymOp::Rot& r) {
  // The sign of the determinant separates proper rotations from improper ones. Multiplying the
  // trace by it gives the trace of the proper part: a mirror diag(1,1,-1) has det -1 and trace 1,
  // hence -1, order 2, and returns -2.
  const int det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                  r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) + r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
  const int trace = r[0][0] + r[1][1] + r[2][2];
  // The proper part's trace names the order: 3 -> 1, -1 -> 2, 0 -> 3, 1 -> 4, 2 -> 6.
  const int proper_trace = det * trace;
  int order = 1;
  switch (proper_trace) {
  case 3: order = 1; break;
  case -1: order = 2; break;
  case 0: order = 3; break;
  case 1: order = 4; break;
  case 2: order = 6; break;
  default: order = 1;
  }
  return det < 0 ? -order : order;
}

Separation XDIST(const CrystalData& crystal, const std::array<float, 3>& x1, const std::array<float, 3>& x2) {
  // The nearest copy lies within one cell edge along each axis: try both sides of each axis, the earlier
  // candidate winning a tie so the choice does not depend on rounding.
  std::array<float, 3> u{}, w{};
  for (std::size_t i = 0; i < 3; ++i) {
    const float d = x2[i] - x1[i];
    // Truncation keeps the sign of d, so u lies strictly between -1 and 1 and w is the copy on the
    // other side of zero. For d = 0.9 the candidates are 0.9 and -0.1.
    u[i] = d - std::trunc(d);
    w[i] = u[i] > 0.0f ? u[i] - 1.0f : u[i] + 1.0f;
  }
  const auto& g = crystal.metric;
  Separation best{99999.9f, {}};
  for (int c = 0; c < 8; ++c) {
    const std::array<float, 3> v{(c & 4) ? w[0] : u[0], (c & 2) ? w[1] : u[1], (c & 1) ? w[2] : u[2]};
    double s = 0.0;
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t j = 0; j < 3; ++j) s += static_cast<double>(v[i]) * g[j * 3 + i] * v[j];
    // Rounding can leave a tiny negative square for a near-zero vector; without the clamp the root
    // would be NaN.
    const float length = static_cast<float>(std::sqrt(std::max(0.0, s)));
    if (length < best.distance) best = {length, v};
  }
  return best;
}

namespace {

constexpr std::array<int, 3> base{3, 11, 13};

// How the coordinates of a special position are tied, from the sum of the images of a base vector whose
// components cannot be confused with one another.
std::array<int, 3> coordinate_codes(const std::vector<SiteElement>& ops, int multiplicity) {
  // The seed already counts as the first operator's image, so the loop starts at 1 and relies on
  // ops[0] having the identity rotation. A twofold axis along z gives {3-3, 11-11, 13+13} = {0, 0,
  // 26}, which ends as codes {0, 0, 3}.
  std::array<int, 3> s = base;
  for (std::size_t r = 1; r < ops.size(); ++r) {
    const SymOp::Rot& R = ops[r].op.rot;
    for (std::size_t i = 0; i < 3; ++i) {
      if (s[i] == 0) continue;
      int t = 0;
      for (std::size_t j = 0; j < 3; ++j) t += R[i][j] * base[j];
      s[i] += t;
    }
  }
  // The sums are divided only if all three divide exactly, since integer division of just some
  // would break the ratios compared below.
  if (std::all_of(s.begin(), s.end(), [&](int v) { return v % multiplicity == 0; }))
    for (int& v : s) v /= multiplicity;
  for (int v : s) {
    if (v == 0) continue;
    if (v < 0)
      for (int& x : s) x = -x;
    break;
  }
  std::array<int, 3> mark{};
  for (std::size_t i = 0; i < 2; ++i) {
    if (mark[i] != 0 || s[i] == 0) continue;
    bool related = false;
    for (std::size_t j = i + 1; j < 3; ++j) {
      bool pair = false;
      // Looks for components that are equal, opposite or in the ratio two to one, in either
      // direction. A mirror swapping x and y gives {7, 7, 13} here, so the first two are marked 1
      // and 1.
      for (int f : {-1, 1, 2}) {
        if (f * s[i] == s[j]) {
          mark[j] = f;
          mark[i] = 1;
          pair = related = true;
        } else if (!pair && f * s[j] == s[i]) {
          mark[i] = f;
          mark[j] = 1;
          pair = related = true;
        }
      }
    }
    if (!related) continue;
    // Related components are rewritten as multiples of the first marked axis's base value, so {7,
    // 7, 13} becomes {3, 3, 13} and the lookup below yields {1, 1, 3}.
    std::size_t q = 0;
    while (mark[q] == 0) ++q;
    for (std::size_t c = 0; c < 3; ++c)
      if (mark[c] != 0) s[c] = mark[c] * base[q];
  }
  std::array<int, 3> code{};
  for (std::size_t i = 0; i < 3; ++i) {
    if (s[i] == 0) continue;
    bool known = false;
    for (std::size_t k = 0; k < 3 && !known; ++k) {
      const int b = base[k], n = static_cast<int>(k) + 1;
      if (s[i] == b)
        code[i] = n, known = true;
      else if (s[i] == 2 * b)
        code[i] = 20 + n, known = true;
      else if (s[i] == -b)
        code[i] = -n, known = true;
    }
    // A sum that matches no base value is treated as a free coordinate with its own number.
    if (!known) code[i] = static_cast<int>(i) + 1;
  }
  // A minus sign means something only relative to another coordinate carrying the positive code.
  for (int& c : code)
    if (c < 0 && std::find(code.begin(), code.end(), -c) == code.end()) c = -c;
  // When the division above was skipped, a free z is still doubled. The operator (-x+y, y, z)
  // gives {11, 22, 26}, so z comes out as 23 although it is tied to nothing.
  if (code[2] == 23 || code[2] == -3) code[2] = 3;
  return code;
}

// How the displacement parameters are tied: the image of each tensor component summed over the site
// group, compared with the others' images.
std::array<int, 6> displacement_codes(const std::vector<SiteElement>& ops, int family) {
  constexpr std::array<std::array<std::size_t, 2>, 6> pairs{{{0, 0}, {1, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}}};
  std::array<std::array<int, 6>, 6> z{};
  for (std::size_t p = 0; p < 6; ++p) {
    SymOp::Rot a{};
    const auto [i, j] = pairs[p];
    for (const SiteElement& o : ops) {
      const SymOp::Rot& R = o.op.rot;
      // (Rᵀ E_ij R)(m, n) = R(i, m) R(j, n)
      for (std::size_t m = 0; m < 3; ++m)
        for (std::size_t n = 0; n < 3; ++n) a[m][n] += R[i][m] * R[j][n];
    }
    // Each row holds one component as a linear form in all six. The columns run 11, 22, 33, 12,
    // 13, 23, unlike the order of p, which does no harm because rows are only compared with one
    // another.
    z[p] = {a[0][0], a[1][1], a[2][2], a[0][1] + a[1][0], a[0][2] + a[2][0], a[1][2] + a[2][1]};
    if (family == 5 && p >= 3)
      for (int& v : z[p]) v *= 2;
  }
  std::array<int, 6> c{};
  // 99 marks a component not yet decided; a row of zeros means the component must vanish.
  c.fill(99);
  for (std::size_t p = 0; p < 6; ++p)
    if (std::all_of(z[p].begin(), z[p].end(), [](int v) { return v == 0; })) c[p] = 0;
  const auto scaled_equal = [&](std::size_t p, int f1, std::size_t p2, int f2) {
    for (std::size_t m = 0; m < 6; ++m)
      if (f1 * z[p][m] != f2 * z[p2][m]) return false;
    return true;
  };
  constexpr std::array<std::array<int, 2>, 4> factors{{{1, 1}, {1, 2}, {1, 1}, {2, 1}}};
  // Group numbers start at 2 because 1 is reserved for components tied to nothing.
  int g = 1;
  for (std::size_t p = 0; p < 5; ++p) {
    if (c[p] != 99) continue;
    bool matched = false;
    for (std::size_t p2 = p + 1; p2 < 6; ++p2)
      for (int sigma : {-1, 1})
        for (const auto& [f1, f2] : factors) {
          if (!scaled_equal(p, f1, p2, sigma * f2)) continue;
          if (!matched) ++g, matched = true;
          c[p] = f2 * g;
          c[p2] = sigma * f1 * g;
        }
    if (c[p] == 99) c[p] = 1;
  }
  if (c[5] == 99) c[5] = 1;
  int g3 = 0, g4 = 0;
  std::array<int, 6> w{};
  for (std::size_t p = 0; p < 6; ++p) {
    const int own = static_cast<int>(p) + 1;
    // The first member to arrive lends its own number to the whole group, so later members refer
    // back to it.
    const auto group = [&](int& marker) {
      if (marker == 0) marker = own;
      return marker;
    };
    switch (c[p]) {
    case 0: w[p] = 0; break;
    case 1: w[p] = own; break;
    case 2: w[p] = group(g4); break;
    case 3: w[p] = group(g3); break;
    case 6: w[p] = 20 + group(g3); break;
    case -3: w[p] = -group(g3); break;
    default: w[p] = 6 - c[p];
    }
  }
  std::array<int, 6> code{};
  for (std::size_t p = 0; p < 6; ++p) {
    const int v = w[p];
    // Shifts the numbers past the three coordinates: 1 becomes 4, -4 becomes -7, and 21 becomes 21
    // % 20 + 23 = 24, twice parameter 4.
    code[p] = v == 0 ? 0 : v <= 9 ? (v > 0 ? v + 3 : v - 3) : v % 20 + 23;
  }
  // A last component sharing a diagonal component's number is recorded as half of it: 5 becomes
  // 15, printed as 22/2.
  if (code[5] >= 4 && code[5] <= 6) code[5] += 10;
  return code;
}

}  // namespace

Site KSPECB(const CrystalData& crystal, const SymmetryData& symmetry, const std::array<float, 3>& xyz, float tolerance,
            int level) {
  Site site;
  const int N = symmetry.stored;
  const std::size_t all = symmetry.operators.size();
  std::array<double, 3> sum{};
  for (std::size_t k = 0; k < all; ++k) {
    const SymOp& op = symmetry.operators[k];
    for (const auto& c : symmetry.centring) {
      std::array<float, 3> y{};
      for (std::size_t i = 0; i < 3; ++i) {
        // Translations are held in 24ths of a cell edge, so 12 means one half.
        double v = (op.tran[i] + c[i]) / 24.0;
        for (std::size_t j = 0; j < 3; ++j) v += op.rot[i][j] * xyz[j];
        y[i] = static_cast<float>(v);
      }
      const Separation sep = XDIST(crystal, xyz, y);
      if (sep.distance > tolerance) continue;
      // Adds the image's copy nearest to xyz, not the raw image, which may lie a whole cell away
      // and would spoil the average.
      for (std::size_t i = 0; i < 3; ++i) sum[i] += static_cast<double>(xyz[i]) + sep.difference[i];
      SiteElement s;
      s.order = signed_order(op.rot);
      const int number = static_cast<int>(k) + 1;
      // With a centre, operators beyond the stored ones are numbered negatively: with four stored,
      // the sixth becomes -2.
      s.operator_number = number > N && symmetry.centre == 1 ? -(number - N) : number;
      s.op = op;
      for (std::size_t i = 0; i < 3; ++i) s.op.tran[i] = (op.tran[i] + c[i]) % 24;
      site.operators.push_back(s);
    }
  }
  // Kept at 1 or more so that the divisions below are defined even if no operator matched.
  site.multiplicity = static_cast<int>(std::max<std::size_t>(1, site.operators.size()));
  site.occupancy = 1.0f / static_cast<float>(site.multiplicity);
  for (std::size_t i = 0; i < 3; ++i)
    site.moved[i] = site.operators.empty() ? xyz[i] : static_cast<float>(sum[i] / site.multiplicity);
  if (site.special() && level >= 2) {
    const auto xc = coordinate_codes(site.operators, site.multiplicity);
    const auto uc = displacement_codes(site.operators, symmetry.family);
    std::copy(xc.begin(), xc.end(), site.codes.begin());
    std::copy(uc.begin(), uc.end(), site.codes.begin() + 3);
  }
  return site;
}

// Builds a three-digit number, one digit per axis, that XWRIFL takes apart. A digit is 1 when the
// axis's column sums over the stored rotations to their count: a twofold axis along z gives 0, 0,
// 2 and so 001. A centre rules out any free direction.
int XFLORI(const SymmetryData& symmetry) {
  if (symmetry.centre == 1) return 0;
  int code = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    int column = 0;
    for (int k = 0; k < symmetry.stored; ++k)
      for (std::size_t j = 0; j < 3; ++j) column += symmetry.operators[static_cast<std::size_t>(k)].rot[j][i];
    code = code * 10 + (column == symmetry.stored ? 1 : 0);
  }
  return code;
}

std::string XWRIFL(int floating_origin) {
  if (floating_origin == 0) return {};
  std::string axes = "   ";
  if (floating_origin / 100 % 10) axes[0] = 'x';
  if (floating_origin / 10 % 10) axes[1] = 'y';
  if (floating_origin % 10) axes[2] = 'z';
  return "\n *** warning *** freely floating origin along " + axes + "\n\n";
}

std::string restriction_field(const RestrictionCodes& codes) {
  static constexpr std::array<const char*, 9> label{" x", " y", " z", "11", "22", "33", "23", "13", "12"};
  // Starts are four or five apart but pieces are six long, so each piece overwrites the trailing
  // blanks of the one before. The pieces must therefore be written in ascending order and keep
  // their length.
  static constexpr std::array<std::size_t, 9> start{0, 4, 8, 12, 16, 21, 26, 31, 36};
  std::string field(42, ' ');
  for (std::size_t k = 0; k < 9; ++k) {
    const int c = codes[k];
    std::string piece;
    if (c == 0)
      piece = "  0   ";
    else if (c > 20)
      piece = std::string(label[static_cast<std::size_t>(c - 21)]) + "*2  ";
    else if (c > 10)
      piece = std::string(label[static_cast<std::size_t>(c - 11)]) + "/2  ";
    else if (c > 0)
      piece = std::string(" ") + label[static_cast<std::size_t>(c - 1)] + "   ";
    else if (k < 3)
      piece = std::string(" -") + label[static_cast<std::size_t>(-c - 1)][1] + "   ";
    else
      piece = std::string("-") + label[static_cast<std::size_t>(-c - 1)] + "   ";
    field.replace(start[k], 6, piece);
  }
  return field.substr(0, 42);
}

std::string XPRINT(const Site& site) {
  char head[40];
  std::snprintf(head, sizeof head, "%7.3f%7.3f%7.3f%8.4f ", static_cast<double>(site.moved[0]),
                static_cast<double>(site.moved[1]), static_cast<double>(site.moved[2]),
                static_cast<double>(site.occupancy));
  // The 30 characters of the head, when the numbers fit their widths, and the 42 of the field make
  // 72, then padded to 78.
  std::string line = head + restriction_field(site.codes);
  line.resize(78, ' ');
  return line;
}

// Drops blanks only, not tabs, and discards whatever follows the first 120 kept characters.
std::string XCMPRP(std::string_view text) {
  std::string kept;
  for (char c : text)
    if (c != ' ' && kept.size() < 120) kept += c;
  return kept;
}

}  // namespace wkob92
