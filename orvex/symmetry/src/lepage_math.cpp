// LePage tables, Niggli reduction and matrix helpers.
#include "orvex/symmetry/lepage_math.hpp"

#include <cmath>

#include "xtalmath/matrix.hpp"

namespace orvex {

using xtalmath::el;
using xtalmath::Mat3;
using xtalmath::Vec3;

// Holds the number tables of the LePage cell search and the small matrix steps around them: cell
// to metric and back, orthogonal axes, volume, and Niggli reduction. LEPAGE_METRIC turns a cell
// into the metric that LEPAGE_REDUC reduces and LEPAGE_NEWCON turns back into a cell. The matrix
// table is shared state: fill_lepage_matrix_table must run first, because the reduction takes its
// step matrices from the low slots and rewrites some of them as it goes. Matrices applied to a
// metric hold the new axes as rows, in terms of the old ones.
const std::array<LepageRow, lepage_row_count> LEPAGE_ROW_TABLE{{
    {0, 0, 1},   {0, 1, -2}, {0, 1, -1}, {0, 1, 0},   {0, 1, 1},   {0, 1, 2},   {0, 2, -1}, {0, 2, 1},
    {1, -2, -1}, {1, -2, 0}, {1, -2, 1}, {1, -1, -2}, {1, -1, -1}, {1, -1, 0},  {1, -1, 1}, {1, -1, 2},
    {1, 0, -2},  {1, 0, -1}, {1, 0, 0},  {1, 0, 1},   {1, 0, 2},   {1, 1, -2},  {1, 1, -1}, {1, 1, 0},
    {1, 1, 1},   {1, 1, 2},  {1, 2, -1}, {1, 2, 0},   {1, 2, 1},   {2, -1, -1}, {2, -1, 0}, {2, -1, 1},
    {2, 0, -1},  {2, 0, 1},  {2, 1, -1}, {2, 1, 0},   {2, 1, 1},
}};

namespace {

// The matrix of three rows, as the tables write them.
Mat3 from_rows(const Vec3& r1, const Vec3& r2, const Vec3& r3) {
  // Storage runs down the columns: element (row i, column j), counted from 1, sits at 3(j-1) +
  // (i-1), so each pass of the loop writes one column.
  Mat3 m{};
  for (std::size_t j = 0; j < 3; ++j) {
    m[3 * j] = r1[j];
    m[3 * j + 1] = r2[j];
    m[3 * j + 2] = r3[j];
  }
  return m;
}

// Super-cell matrices 17 to 71, one for each sublattice of index 2 (7), 3 (13) and 4 (35).
constexpr std::array<std::array<std::array<int, 3>, 3>, 55> super_cells{{
    {{{2, 0, 0}, {0, 1, 0}, {0, 0, 1}}},  {{{1, 0, 0}, {0, 2, 0}, {0, 0, 1}}},  {{{1, 0, 0}, {0, 1, 0}, {0, 0, 2}}},
    {{{2, 0, 0}, {1, 1, 0}, {0, 0, 1}}},  {{{2, 0, 0}, {0, 1, 0}, {1, 0, 1}}},  {{{1, 0, 0}, {0, 1, 1}, {0, 0, 2}}},
    {{{1, 1, 0}, {0, 1, 1}, {1, 0, 1}}},  {{{3, 0, 0}, {0, 1, 0}, {0, 0, 1}}},  {{{1, 0, 0}, {0, 3, 0}, {0, 0, 1}}},
    {{{1, 0, 0}, {0, 1, 0}, {0, 0, 3}}},  {{{1, -1, 0}, {2, 1, 0}, {0, 0, 1}}}, {{{1, 1, 0}, {-2, 1, 0}, {0, 0, 1}}},
    {{{-1, 0, 1}, {2, 0, 1}, {0, 1, 0}}}, {{{1, 0, 1}, {2, 0, -1}, {0, 1, 0}}}, {{{0, 1, -1}, {0, 2, 1}, {1, 0, 0}}},
    {{{0, 1, 1}, {0, -2, 1}, {1, 0, 0}}}, {{{2, 1, 1}, {1, 1, 0}, {0, 2, 1}}},  {{{1, 2, 1}, {-1, -1, 0}, {2, 0, 1}}},
    {{{1, 1, 2}, {1, 0, 1}, {2, 1, 0}}},  {{{1, 1, 1}, {1, 2, 0}, {0, 2, 1}}},  {{{4, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    {{{1, 0, 0}, {0, 4, 0}, {0, 0, 1}}},  {{{1, 0, 0}, {0, 1, 0}, {0, 0, 4}}},  {{{4, 0, 0}, {3, 1, 0}, {0, 0, 1}}},
    {{{4, 0, 0}, {1, 1, 0}, {0, 0, 1}}},  {{{4, 0, 0}, {0, 1, 0}, {3, 0, 1}}},  {{{4, 0, 0}, {0, 1, 0}, {1, 0, 1}}},
    {{{1, 0, 0}, {0, 1, 3}, {0, 0, 4}}},  {{{1, 0, 0}, {0, 1, 1}, {0, 0, 4}}},  {{{4, 0, 0}, {2, 1, 0}, {0, 0, 1}}},
    {{{4, 0, 0}, {0, 1, 0}, {2, 0, 1}}},  {{{1, 0, 0}, {0, 2, 1}, {0, 0, 2}}},  {{{2, 0, 0}, {1, 2, 0}, {0, 0, 1}}},
    {{{2, 0, 0}, {0, 1, 0}, {1, 0, 2}}},  {{{1, 0, 0}, {0, 1, 2}, {0, 0, 4}}},  {{{2, 2, 0}, {0, 1, 1}, {1, 0, 1}}},
    {{{1, 1, 0}, {0, 1, 1}, {2, 0, 2}}},  {{{1, 1, 0}, {0, 2, 2}, {1, 0, 1}}},  {{{1, 2, 1}, {1, 1, 2}, {2, 1, 1}}},
    {{{3, 1, 0}, {1, 1, 1}, {2, 0, 1}}},  {{{4, 0, 0}, {1, 1, 0}, {2, 0, 1}}},  {{{2, 1, 0}, {1, 1, 1}, {3, 0, 1}}},
    {{{4, 0, 0}, {2, 1, 0}, {1, 0, 1}}},  {{{1, 1, 1}, {0, 1, 3}, {1, 0, 2}}},  {{{2, 0, 0}, {0, 1, 1}, {1, 0, 2}}},
    {{{2, 1, 0}, {0, 1, 1}, {2, 0, 1}}},  {{{1, 2, 0}, {0, 2, 1}, {1, 0, 1}}},  {{{1, 1, 0}, {0, 1, 2}, {1, 0, 2}}},
    {{{2, 0, 0}, {0, 2, 0}, {0, 0, 1}}},  {{{2, 0, 0}, {0, 1, 0}, {0, 0, 2}}},  {{{1, 0, 0}, {0, 2, 0}, {0, 0, 2}}},
    {{{2, 0, 0}, {0, 1, 1}, {0, 0, 2}}},  {{{2, 0, 0}, {0, 2, 0}, {1, 0, 1}}},  {{{2, 0, 0}, {1, 1, 0}, {0, 0, 2}}},
    {{{2, 0, 0}, {1, 1, 1}, {0, 0, 2}}},
}};

constexpr double third = 1.0 / 3.0;

// Rounding halves away from zero, as every whole number of the search is formed.
double nint(double x) { return std::round(x); }

// Zero counts as positive; step 4 of the reduction has to correct for that when a term vanishes.
double sign_of(double x) { return x < 0 ? -1.0 : 1.0; }

}  // namespace

// Slots 1 to 8 belong to the reduction steps of the same number, 17 to 71 to the super cells, and
// 73 to 127 to their inverse transposes. Clearing the whole table first makes a refill independent
// of what a reduction left in it.
void fill_lepage_matrix_table(LepageMatrixTable& table) {
  const Mat3 identity = from_rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  table.fill(Mat3{});
  // Exchanging two axes alone would reverse the handedness, so slots 1 and 2 also negate the third
  // axis, which keeps the determinant at +1.
  table[1] = from_rows({0, 1, 0}, {1, 0, 0}, {0, 0, -1});
  table[2] = from_rows({-1, 0, 0}, {0, 0, 1}, {0, 1, 0});
  // 3 and 4 stay zero: the sign steps fill their diagonals.
  table[5] = identity;
  // Slots 5, 6 and 7 start as the identity; the reduction sets a single off-diagonal element in
  // each just before use, and overwrites that same element the next time.
  table[6] = identity;
  table[7] = identity;
  table[8] = from_rows({1, 0, 0}, {0, 1, 0}, {1, 1, 1});
  table[9] = identity;
  // Slots 10 to 15 give primitive axes of a centred cell: body, obverse rhombohedral, face, A, B
  // and C centring in turn. Their determinants are 1/2, 1/3, 1/4 and then 1/2 three times, the
  // primitive share of the centred volume.
  table[10] = from_rows({1, 0, 0}, {0, 1, 0}, {0.5, 0.5, 0.5});
  table[11] = from_rows({2 * third, third, third}, {-third, third, third}, {-third, -2 * third, third});
  table[12] = from_rows({0.5, 0, 0.5}, {0.5, 0.5, 0}, {0, 0.5, 0.5});
  table[13] = from_rows({1, 0, 0}, {0, 1, 0}, {0, 0.5, 0.5});
  table[14] = from_rows({0.5, 0, 0.5}, {0, 1, 0}, {0, 0, 1});
  table[15] = from_rows({1, 0, 0}, {0.5, 0.5, 0}, {0, 0, 1});
  table[16] = identity;
  for (int k = 0; k < static_cast<int>(super_cells.size()); ++k) {
    Mat3& m = table[17 + k];
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) el(m, i, j) = super_cells[k][i - 1][j - 1];
  }
  table[72] = identity;
  // Must follow the super-cell loop, whose matrices it inverts. The offset of 56 sends slot 17 to
  // 73 and 71 to 127, just past the identity in 72. For example, diag(2, 1, 1) in slot 17 gives
  // diag(0.5, 1, 1) in slot 73.
  for (int i = 17; i <= 71; ++i) {
    Mat3 inverse;
    double det = 0;
    LEPAGE_SMINV(table[i], inverse, det);
    LEPAGE_STRP(inverse, table[56 + i]);
  }
}

// The cell is a, b, c and then the angles in degrees; each off-diagonal term is the dot product of
// two axes, so both halves of the symmetric matrix are set.
void LEPAGE_METRIC(std::span<const double> cell, Mat3& g) {
  const double ca = std::cos(cell[3] * lepage_degree);
  const double cb = std::cos(cell[4] * lepage_degree);
  const double cc = std::cos(cell[5] * lepage_degree);
  el(g, 1, 1) = cell[0] * cell[0];
  el(g, 2, 2) = cell[1] * cell[1];
  el(g, 3, 3) = cell[2] * cell[2];
  el(g, 1, 2) = el(g, 2, 1) = cell[0] * cell[1] * cc;
  el(g, 1, 3) = el(g, 3, 1) = cell[0] * cell[2] * cb;
  el(g, 2, 3) = el(g, 3, 2) = cell[1] * cell[2] * ca;
}

// Inverse of LEPAGE_METRIC, writing only the first six elements of the cell. The cosine is clamped
// because rounding can push it just past 1, where acos gives NaN; an axis of zero length yields a
// cosine of 0 and so an angle of 90.
void LEPAGE_NEWCON(const Mat3& g, std::span<double> cell) {
  for (int i = 0; i < 3; ++i) cell[i] = std::sqrt(std::fabs(el(g, i + 1, i + 1)));
  auto angle = [](double dot, double la, double lb) {
    const double d = la * lb;
    double c = d > 0 ? dot / d : 0.0;
    if (c > 1) c = 1;
    if (c < -1) c = -1;
    return std::acos(c) / lepage_degree;
  };
  cell[3] = angle(el(g, 2, 3), cell[1], cell[2]);
  cell[4] = angle(el(g, 1, 3), cell[0], cell[2]);
  cell[5] = angle(el(g, 1, 2), cell[0], cell[1]);
}

namespace {
// Squared volume of a cell with these angles and unit edges: 1 when all are 90, negative when no
// such cell can exist, as with 60, 60, 150 (about -0.68).
double volume_radicand(std::span<const double> cell) {
  const double ca = std::cos(cell[3] * lepage_degree);
  const double cb = std::cos(cell[4] * lepage_degree);
  const double cc = std::cos(cell[5] * lepage_degree);
  return 2 * ca * cb * cc - ca * ca - cb * cb - cc * cc + 1;
}
}  // namespace

// The columns of b are the axes in Cartesian space: a along x, b in the xy plane, c with a
// non-negative z. The span needs ten elements, since the volume goes to cell[6] and the spacings
// of the planes 100, 010 and 001 to cell[7] to cell[9]. A cube of edge 10 gives 1000 and 10, 10,
// 10.
void LEPAGE_ORTHOG(std::span<double> cell, Mat3& b) {
  const double a = cell[0], bb = cell[1], c = cell[2];
  const double ca = std::cos(cell[3] * lepage_degree), sa = std::sin(cell[3] * lepage_degree);
  const double cb = std::cos(cell[4] * lepage_degree), sb = std::sin(cell[4] * lepage_degree);
  const double cg = std::cos(cell[5] * lepage_degree), sg = std::sin(cell[5] * lepage_degree);
  const double den = sb * sg;
  // Cosine of the reciprocal angle alpha*, clamped so that the square root for the z component of
  // c stays real.
  double cas = den != 0 ? (cb * cg - ca) / den : 0.0;
  if (cas > 1) cas = 1;
  if (cas < -1) cas = -1;
  b.fill(0);
  el(b, 1, 1) = a;
  el(b, 1, 2) = bb * cg;
  el(b, 1, 3) = c * cb;
  el(b, 2, 2) = bb * sg;
  el(b, 2, 3) = -c * sb * cas;
  el(b, 3, 3) = c * sb * std::sqrt(1 - cas * cas);
  const double r = 1 + 2 * ca * cb * cg - ca * ca - cb * cb - cg * cg;
  const double v = a * bb * c * std::sqrt(std::fmax(r, 0.0));
  cell[6] = v;
  auto spacing = [v](double d) { return d != 0 ? v / d : 0.0; };
  cell[7] = spacing(bb * c * sa);
  cell[8] = spacing(a * c * sb);
  cell[9] = spacing(a * bb * sg);
}

// Angles that cannot close a cell set the flag and return 0, whereas LEPAGE_ORTHOG stores a zero
// volume for them without telling the caller.
double LEPAGE_VOL(std::span<const double> cell, bool& imaginary) {
  const double r = volume_radicand(cell);
  imaginary = r < 0;
  if (imaginary) return 0;
  return cell[0] * cell[1] * cell[2] * std::sqrt(r);
}

// Forms t g t-transposed, the metric of the axes in the rows of t; the products go through local
// matrices because g is both input and result.
void LEPAGE_TRMETR(Mat3& g, const Mat3& t) {
  Mat3 tt, tg;
  xtalmath::LIB1_MT(t, tt);
  xtalmath::LIB1_MM(t, g, tg);
  xtalmath::LIB1_MM(tg, tt, g);
}

void LEPAGE_SMATVEC(const Mat3& m, const Vec3& v, Vec3& w) { xtalmath::LIB1_MV(m, v, w); }

void LEPAGE_SMINV(const Mat3& m, Mat3& inverse, double& det) { xtalmath::LIB1_SMI3(m, inverse, det); }

void LEPAGE_STRP(const Mat3& m, Mat3& transpose) { xtalmath::LIB1_MT(m, transpose); }

// Multiplies the step on the left, so the transform always runs from the starting axes to the
// latest ones. The copy is needed because the transform is also the output.
void LEPAGE_04(int step, const LepageMatrixTable& table, Mat3& transform) {
  const Mat3 old = transform;
  xtalmath::LIB1_MM(table[static_cast<std::size_t>(step)], old, transform);
}

// Reduces g in place by repeated steps on whole numbers, returning false when the form is not
// positive definite. The transform is not reset here, so steps add to whatever the caller passes
// in; with accumulate 0 it stays untouched, but table slots are still rewritten.
bool LEPAGE_REDUC(int accumulate, Mat3& g, LepageMatrixTable& table, Mat3& transform) {
  // The metric is rounded to thousandths, and xi, eta and zeta hold twice the dot products b.c,
  // a.c and a.b. Whole numbers make the equality tests below exact; on raw doubles, ties could be
  // decided differently from cycle to cycle.
  double A = nint(el(g, 1, 1) * 1000), B = nint(el(g, 2, 2) * 1000), C = nint(el(g, 3, 3) * 1000);
  double xi = nint(el(g, 2, 3) * 2000), eta = nint(el(g, 1, 3) * 2000), zeta = nint(el(g, 1, 2) * 2000);

  // Positive definite in the scaled whole numbers (2x the metric: diagonal 2A, off-diagonal xi ...),
  // tested exactly in long double; otherwise the steps below cycle for ever.
  {
    const long double a2 = 2.0L * A, b2 = 2.0L * B, c2 = 2.0L * C;
    const long double x = xi, e = eta, z = zeta;
    const long double minor2 = a2 * b2 - z * z;
    const long double det = a2 * (b2 * c2 - x * x) - z * (z * c2 - x * e) + e * (z * x - b2 * e);
    // Written as a negation so that NaN input, for which each comparison is false, is refused too.
    if (!(A > 0 && minor2 > 0 && det > 0)) return false;
  }

  auto accumulate_step = [&](int step) {
    if (accumulate != 0) LEPAGE_04(step, table, transform);
  };

  // Each cycle shortens the basis, so a positive-definite form is reduced in far fewer cycles than
  // this; the bound only guards against a form that slipped through the test above.
  for (long cycle = 0;; ++cycle) {
    // At this exit g still holds its input, but the transform and table slots may already carry
    // steps.
    if (cycle > 10'000'000) return false;
    // Step 1.
    if (B < A || (B == A && std::fabs(eta) < std::fabs(xi))) {
      LEPAGE_REV(A, B);
      LEPAGE_REV(xi, eta);
      xi = -xi;
      eta = -eta;
      accumulate_step(1);
    }
    // Step 2.
    if (C < B || (C == B && std::fabs(zeta) < std::fabs(eta))) {
      LEPAGE_REV(B, C);
      LEPAGE_REV(eta, zeta);
      eta = -eta;
      zeta = -zeta;
      accumulate_step(2);
      // The new B may now be smaller than A, so the ordering starts again from step 1.
      continue;
    }
    // Steps 3 and 4: all three off-diagonal terms positive, or none.
    if (xi * eta * zeta > 0) {
      // The product is positive, so an even number of terms is negative and the signs multiply to
      // +1. With xi and eta negative and zeta positive, diag(-1, -1, 1) makes all three positive
      // and keeps the handedness.
      Mat3& m = table[3];
      m.fill(0);
      el(m, 1, 1) = sign_of(xi);
      el(m, 2, 2) = sign_of(eta);
      el(m, 3, 3) = sign_of(zeta);
      xi = std::fabs(xi);
      eta = std::fabs(eta);
      zeta = std::fabs(zeta);
      accumulate_step(3);
    } else {
      double i = -sign_of(xi), j = -sign_of(eta), k = -sign_of(zeta);
      // A zero term leaves its sign free, and it is chosen so that i j k = +1. With xi = 0, eta <
      // 0 and zeta > 0, j = 1 and k = -1 give i = -1; the default signs could reverse the
      // handedness.
      if (xi == 0) i = k * j;
      if (eta == 0) j = k * i;
      if (zeta == 0) k = j * i;
      Mat3& m = table[4];
      m.fill(0);
      el(m, 1, 1) = i;
      el(m, 2, 2) = j;
      el(m, 3, 3) = k;
      xi = -std::fabs(xi);
      eta = -std::fabs(eta);
      zeta = -std::fabs(zeta);
      accumulate_step(4);
    }
    // Step 5.
    if (std::fabs(xi) > B || (xi == B && 2 * eta < zeta) || (xi == -B && zeta < 0)) {
      // Replaces c by c - s b. With B = 100, C = 120, xi = 130, eta = 20 and zeta = 10, C becomes
      // 90, eta 10 and xi -70. C must be updated before xi, whose old value it uses. On a tie |xi|
      // = B the length stays and only the choice among equal axes changes.
      const double s = sign_of(xi);
      el(table[5], 3, 2) = -s;
      C = C - std::fabs(xi) + B;
      eta = eta - s * zeta;
      xi = xi - 2 * s * B;
      accumulate_step(5);
      continue;
    }
    // Step 6.
    if (std::fabs(eta) > A || (eta == A && 2 * xi < zeta) || (eta == -A && zeta < 0)) {
      // The same shortening with a: c becomes c - s a, so C and both terms that involve c change
      // while zeta stays.
      const double s = sign_of(eta);
      el(table[6], 3, 1) = -s;
      C = C - std::fabs(eta) + A;
      xi = xi - s * zeta;
      eta = eta - 2 * s * A;
      accumulate_step(6);
      continue;
    }
    // Step 7.
    if (std::fabs(zeta) > A || (zeta == A && 2 * xi < eta) || (zeta == -A && eta < 0)) {
      // Here b becomes b - s a, which changes B, xi and zeta; the restart then checks the order of
      // the lengths again.
      const double s = sign_of(zeta);
      el(table[7], 2, 1) = -s;
      B = B - std::fabs(zeta) + A;
      xi = xi - s * eta;
      zeta = zeta - 2 * s * A;
      accumulate_step(7);
      continue;
    }
    // Step 8.
    const double S = A + B + xi + eta + zeta;
    // S is the change in C when c is replaced by a + b + c. With A = B = C = 100 and all three
    // terms -80, S = -40, so C drops to 60 and xi and eta become 40.
    if (S < 0 || (S == 0 && 2 * (A + eta) + zeta > 0)) {
      C = C + S;
      xi = 2 * B + zeta + xi;
      eta = 2 * A + zeta + eta;
      accumulate_step(8);
      continue;
    }
    break;
  }

  // Reached only when no step applies any more. Undoing the scale also halves the doubled
  // off-diagonal terms, so g comes back rounded to the resolution used above.
  el(g, 1, 1) = A / 1000;
  el(g, 2, 2) = B / 1000;
  el(g, 3, 3) = C / 1000;
  el(g, 2, 3) = el(g, 3, 2) = xi / 2000;
  el(g, 1, 3) = el(g, 3, 1) = eta / 2000;
  el(g, 1, 2) = el(g, 2, 1) = zeta / 2000;
  return true;
}

}  // namespace orvex
