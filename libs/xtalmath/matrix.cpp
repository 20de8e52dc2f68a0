// xtalmath matrices: 3 x 3 helpers, storage modes, mixed-mode products and symmetric eigen-solutions.
#include "xtalmath/matrix.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>

namespace xtalmath {

namespace {

// A negative or zero dimension counts as 0 here. Converted directly, -2 would become a huge
// unsigned number and the size products below would ask for impossible arrays; as it is, such a
// call needs 0 values and its loops do not run.
constexpr std::size_t count(int n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

// Only a lower limit: an array longer than needed passes. Callers run this before they write
// anything, so a call that throws leaves its arrays as they were.
void need(std::span<const double> a, std::size_t size, const char* routine, const char* what) {
  if (a.size() < size)
    throw std::invalid_argument(std::string(routine) + ": " + what + " holds " + std::to_string(a.size()) +
                                " values, " + std::to_string(size) + " needed");
}

// Start of vector i (from 1) of a 3 x * array, checked against the array.
std::size_t vector_at(std::span<const double> v, int i, const char* routine) {
  // The test i < 1 has to stand beside the size test: count(0) is 0, which fits any array, and the
  // return below would then wrap round to a huge offset.
  if (i < 1 || 3 * count(i) > v.size())
    throw std::invalid_argument(std::string(routine) + ": vector " + std::to_string(i) + " lies outside an array of " +
                                std::to_string(v.size() / 3) + " vectors");
  return 3 * (count(i) - 1);
}

// Position (from 1) of element (i, j) in packed upper-triangle storage.
std::size_t packed(int i, int j) {
  // The columns of the upper triangle follow one another, column j starting after j(j-1)/2 values:
  // (1,1), (1,2), (2,2), (1,3) stand at 1, 2, 3, 4. Below the diagonal the indices change places,
  // so (3,1) is also 4 and a write through either order reaches the same element.
  return i <= j ? count(i) + count(j) * (count(j) - 1) / 2 : count(j) + count(i) * (count(i) - 1) / 2;
}

// Largest position LIB1_LOC gives for an n x m matrix in mode ms: the values the array must hold.
std::size_t extent(int n, int m, int ms) {
  if (n <= 0 || m <= 0) return 0;
  if (ms <= 0) return count(n) * count(m);
  if (ms >= 2) return count(std::min(n, m));
  // In column j the position grows with the row both down to the diagonal and below it, so only
  // the ends of the two stretches need a look: row min(n, j) and row n. For n = 2, m = 3 the last
  // column gives packed(2, 3) = 5, the largest.
  std::size_t top = 0;
  for (int j = 1; j <= m; ++j) top = std::max({top, packed(std::min(n, j), j), packed(n, std::min(j, n))});
  return top;
}

}  // namespace

// --- 3 x 3 matrices and 3-vectors -----------------------------------------------------------

void LIB1_MM(const Mat3& a, const Mat3& b, Mat3& c) { c = a * b; }

void LIB1_MV(const Mat3& m, const Vec3& v, Vec3& w) { w = m * v; }

void LIB1_MT(const Mat3& a, Mat3& at) { at = a.transposed(); }

void LIB1_TR(std::span<const double> a, std::span<double> at, int n) {
  const std::size_t nn = count(n) * count(n);
  need(a, nn, "LIB1_TR", "A");
  need(at, nn, "LIB1_TR", "At");
  // In place, each pair across the diagonal is swapped once, hence i < j; the copying loop further
  // down would read elements it had already replaced. Only an equal start is recognised, so the
  // two arrays must either coincide or not overlap.
  if (a.data() == at.data()) {
    for (int j = 2; j <= n; ++j)
      for (int i = 1; i < j; ++i) std::swap(el(at, i, j, n), el(at, j, i, n));
    return;
  }
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) el(at, i, j, n) = el(a, j, i, n);
}

void LIB1_CP(std::span<const double> a, std::span<double> b, int n) {
  const std::size_t nn = count(n) * count(n);
  need(a, nn, "LIB1_CP", "A");
  need(b, nn, "LIB1_CP", "B");
  if (a.data() == b.data()) return;
  std::copy_n(a.begin(), nn, b.begin());
}

// The determinant comes from the first row of the adjugate times the first column of A. Only a
// determinant of exactly 0 counts as singular, and then ai is filled with zeros, whereas LIB1_AMI3
// has a tolerance and leaves ai alone. A is read to the end before ai is written, so both may be
// the same matrix.
void LIB1_SMI3(const Mat3& a, Mat3& ai, double& det) {
  Mat3 adj = a.adjugate();
  det = el(adj, 1, 1) * el(a, 1, 1) + el(adj, 1, 2) * el(a, 2, 1) + el(adj, 1, 3) * el(a, 3, 1);
  if (det == 0.0) {
    ai = {};
    return;
  }
  // As Mat3::inverse, without working the adjugate out twice.
  for (double& x : adj) x /= det;
  ai = adj;
}

void LIB1_AMI3(const Mat3& a, Mat3& ai, int& iflag) {
  const double det = DET(a);
  // The limit is absolute and so depends on the scale of A: a diagonal matrix of 1e-7 has det
  // 1e-21 and is refused, although its axes are perpendicular. A refused matrix sets iflag and
  // leaves ai with its former contents.
  if (std::abs(det) < 1e-20) {
    iflag = 1;
    return;
  }
  // Built apart from ai, since a caller may pass the same matrix for A and ai and every cofactor
  // needs the old elements.
  Mat3 r{};
  // Inverse(i, j) = cofactor(j, i) / det, with the cofactors written out.
  el(r, 1, 1) = (el(a, 2, 2) * el(a, 3, 3) - el(a, 2, 3) * el(a, 3, 2)) / det;
  el(r, 1, 2) = (el(a, 1, 3) * el(a, 3, 2) - el(a, 1, 2) * el(a, 3, 3)) / det;
  el(r, 1, 3) = (el(a, 1, 2) * el(a, 2, 3) - el(a, 1, 3) * el(a, 2, 2)) / det;
  el(r, 2, 1) = (el(a, 2, 3) * el(a, 3, 1) - el(a, 2, 1) * el(a, 3, 3)) / det;
  el(r, 2, 2) = (el(a, 1, 1) * el(a, 3, 3) - el(a, 1, 3) * el(a, 3, 1)) / det;
  el(r, 2, 3) = (el(a, 1, 3) * el(a, 2, 1) - el(a, 1, 1) * el(a, 2, 3)) / det;
  el(r, 3, 1) = (el(a, 2, 1) * el(a, 3, 2) - el(a, 2, 2) * el(a, 3, 1)) / det;
  el(r, 3, 2) = (el(a, 1, 2) * el(a, 3, 1) - el(a, 1, 1) * el(a, 3, 2)) / det;
  el(r, 3, 3) = (el(a, 1, 1) * el(a, 2, 2) - el(a, 1, 2) * el(a, 2, 1)) / det;
  ai = r;
  iflag = 0;
}

// u runs over the rows of g and v over its columns, which matters only if g is not symmetric. With
// a metric tensor as g this is the scalar product of two vectors in cell axes: u = v = (1, 0, 0)
// gives g11, the square of a.
double LIB1_VMV(const Vec3& u, const Mat3& g, const Vec3& v) {
  double sum = 0.0;
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) sum += u[j - 1] * el(g, j, i) * v[i - 1];
  return sum;
}

double ST_VMV(const Vec3& u, const Mat3& g, const Vec3& v) { return LIB1_VMV(u, g, v); }

void LIB1_MVS(std::span<double> out, const Mat3& m, std::span<const double> v, int n) {
  const std::size_t len = 3 * count(n);
  need(v, len, "LIB1_MVS", "v");
  need(out, len, "LIB1_MVS", "out");
  for (std::size_t k = 0; k < len; k += 3) {
    // All three components are taken out before the first is stored, so out may be the same array
    // as v.
    const double x = v[k], y = v[k + 1], z = v[k + 2];
    out[k] = m[0] * x + m[3] * y + m[6] * z;
    out[k + 1] = m[1] * x + m[4] * y + m[7] * z;
    out[k + 2] = m[2] * x + m[5] * y + m[8] * z;
  }
}

void LIB1_NORM(std::span<double> v, int i, double d) {
  const std::size_t p = vector_at(v, i, "LIB1_NORM");
  const double len = std::sqrt(v[p] * v[p] + v[p + 1] * v[p + 1] + v[p + 2] * v[p + 2]);
  if (len == 0.0) return;  // a zero vector has no direction to scale along
  // A negative d also reverses the vector. For (3, 4, 0) and d = 10 the length is 5, the factor 2
  // and the result (6, 8, 0).
  const double f = d / len;
  for (std::size_t q = p; q < p + 3; ++q) v[q] *= f;
}

void LIB1_CROSS(std::span<double> v, int i, int j, int k) {
  const std::size_t p = vector_at(v, i, "LIB1_CROSS"), q = vector_at(v, j, "LIB1_CROSS");
  const std::size_t r = vector_at(v, k, "LIB1_CROSS");
  // The product of vectors i and j is complete before anything is stored, so k may equal i or j
  // and replace a factor.
  const double x = v[p + 1] * v[q + 2] - v[p + 2] * v[q + 1];
  const double y = v[p + 2] * v[q] - v[p] * v[q + 2];
  const double z = v[p] * v[q + 1] - v[p + 1] * v[q];
  v[r] = x;
  v[r + 1] = y;
  v[r + 2] = z;
}

// --- Storage modes --------------------------------------------------------------------------

void LIB1_LOC(int i, int j, int& ir, int n, int m, int ms) {
  // Mode 0 is the full matrix by columns, mode 1 the packed upper triangle, mode 2 the diagonal
  // alone. In mode 2 an element off the diagonal gives ir = 0, meaning a zero that is not stored;
  // a caller must test for it before using ir as a position.
  if (ms <= 0)
    ir = i + (j - 1) * n;
  else if (ms == 1)
    ir = i <= j ? i + j * (j - 1) / 2 : j + i * (i - 1) / 2;
  else
    ir = i == j ? i : 0;
}

void MPRD(std::span<const double> a, std::span<const double> b, std::span<double> r, int n, int m, int msa, int msb,
          int l) {
  // Two diagonal matrices give a diagonal one, and R then holds just n values instead of the full
  // n x l array of the other cases. m and l play no part here.
  if (msa == 2 && msb == 2) {
    need(a, count(n), "MPRD", "A");
    need(b, count(n), "MPRD", "B");
    need(r, count(n), "MPRD", "R");
    for (std::size_t k = 0; k < count(n); ++k) r[k] = a[k] * b[k];
    return;
  }
  need(a, extent(n, m, msa), "MPRD", "A");
  need(b, extent(m, l, msb), "MPRD", "B");
  need(r, count(n) * count(l), "MPRD", "R");
  // With both matrices full, every position is known without LIB1_LOC; the sum is the same as in
  // the general loop below. In both loops R is filled while A and B are still being read, so it
  // must not overlap them.
  if (msa <= 0 && msb <= 0) {
    for (int jj = 1; jj <= l; ++jj)
      for (int ii = 1; ii <= n; ++ii) {
        double sum = 0.0;
        for (int kk = 1; kk <= m; ++kk) sum += el(a, ii, kk, n) * el(b, kk, jj, m);
        el(r, ii, jj, n) = sum;
      }
    return;
  }
  for (int jj = 1; jj <= l; ++jj)
    for (int ii = 1; ii <= n; ++ii) {
      double sum = 0.0;
      for (int kk = 1; kk <= m; ++kk) {
        int ia = 0, ib = 0;
        LIB1_LOC(ii, kk, ia, n, m, msa);
        LIB1_LOC(kk, jj, ib, m, l, msb);
        if (ia != 0 && ib != 0) sum += a[ia - 1] * b[ib - 1];
      }
      el(r, ii, jj, n) = sum;
    }
}

void ARRAY(int mode, int i, int j, int n, int m, std::span<double> s, std::span<double> d) {
  if (i <= 0 || j <= 0) return;
  if (n < i)
    throw std::invalid_argument("ARRAY: leading dimension " + std::to_string(n) + " is below the row count " +
                                std::to_string(i));
  need(s, count(i) * count(j), "ARRAY", "s");
  // The last column needs only its i rows, not the whole leading dimension: for i = 2, j = 3, n =
  // 5 that is 5 * 2 + 2 = 12 values, not 15.
  need(d, count(n) * (count(j) - 1) + count(i), "ARRAY", "d");
  // Position k of s never lies after its place in d, so spreading from the end and gathering
  // from the start never overwrite a value that is still to be moved when s and d coincide.
  if (mode <= 1) {
    for (int jj = j; jj >= 1; --jj)
      for (int ii = i; ii >= 1; --ii) el(d, ii, jj, n) = el(s, ii, jj, i);
  } else {
    for (int jj = 1; jj <= j; ++jj)
      for (int ii = 1; ii <= i; ++ii) el(s, ii, jj, i) = el(d, ii, jj, n);
  }
}

void ARRAY1(int mode, int n, int nd, std::span<double> s, std::span<double> d) {
  if (n <= 0) return;
  if (nd < n)
    throw std::invalid_argument("ARRAY1: leading dimension " + std::to_string(nd) + " is below the order " +
                                std::to_string(n));
  need(s, count(n) * (count(n) + 1) / 2, "ARRAY1", "s");
  need(d, count(nd) * (count(n) - 1) + count(n), "ARRAY1", "d");
  // The directions are those of ARRAY, and for the same reason: a packed position is never beyond
  // its place in d. Only the upper triangle takes part, so spreading does not fill the elements
  // below the diagonal and gathering does not read them.
  if (mode <= 1) {
    for (int j = n; j >= 1; --j)
      for (int i = j; i >= 1; --i) el(d, i, j, nd) = s[packed(i, j) - 1];
  } else {
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= j; ++i) s[packed(i, j) - 1] = el(d, i, j, nd);
  }
}

// --- Symmetric eigen-solutions --------------------------------------------------------------

void EIGEN(std::span<double> a, std::span<double> r, int n, int mv) {
  // Jacobi rotations on the packed triangle. A is overwritten: its diagonal, at positions 1, 3, 6
  // and so on, ends as the eigenvalues in descending order, with the eigenvector of value i in
  // column i of R. With mv = 1 R is not touched and may be empty.
  if (n <= 0) return;
  const bool vectors = mv != 1;
  need(a, packed(n, n), "EIGEN", "A");
  if (vectors) {
    need(r, count(n) * count(n), "EIGEN", "R");
    std::fill_n(r.begin(), count(n) * count(n), 0.0);
    for (int i = 1; i <= n; ++i) el(r, i, i, n) = 1.0;
  }
  auto A = [&a](int i, int j) -> double& { return a[packed(i, j) - 1]; };

  double s = 0.0;
  for (int j = 2; j <= n; ++j)
    for (int i = 1; i < j; ++i) s += A(i, j) * A(i, j);

  // A diagonal matrix skips straight to the sorting. That includes n = 1, for which dividing the
  // threshold by n would never lower it.
  if (s != 0.0) {
    const double norm = 1.414 * std::sqrt(s);
    const double final_threshold = norm * 1e-6 / n;
    double threshold = norm;
    // Each rotation drives its element to rounding level, so a threshold needs a few sweeps at
    // most; the bounds only stop an overflowing matrix from sweeping for ever.
    constexpr int max_sweeps_per_threshold = 100;
    constexpr int max_thresholds = 200;
    for (int level = 0; level < max_thresholds; ++level) {
      // Large elements go first: the threshold falls by a factor n per level until it reaches 1e-6
      // / n of the starting norm. For n = 3 that takes 14 levels, as 3^-14 is the first power
      // below 3.3e-7.
      threshold /= n;
      for (int sweep = 0; sweep < max_sweeps_per_threshold; ++sweep) {
        bool rotated = false;
        for (int l = 1; l < n; ++l)
          for (int m = l + 1; m <= n; ++m) {
            const double alm = A(l, m);
            // Written as a negation so that a NaN is passed over instead of rotated.
            if (!(std::abs(alm) >= threshold)) continue;
            rotated = true;
            // y is the sine of twice the angle up to sign, and sn follows by the half-angle
            // formula, which keeps the turn within 45 degrees. For equal diagonal elements 2 and 2
            // with alm = 1: x = 0, y = -1, sn = -0.7071, cs = 0.7071, t = -1, and the diagonal
            // becomes 3 and 1 with 0 between them.
            const double x = 0.5 * (A(l, l) - A(m, m));
            double y = -alm / std::sqrt(alm * alm + x * x);
            if (x < 0.0) y = -y;
            const double sn = y / std::sqrt(2.0 * (1.0 + std::sqrt(std::max(0.0, 1.0 - y * y))));
            const double cs = std::sqrt(std::max(0.0, 1.0 - sn * sn));
            for (int i = 1; i <= n; ++i) {
              // The elements where rows l and m cross are left for the end, as their formulas need
              // the old diagonal values together.
              if (i == l || i == m) continue;
              double& il = A(i, l);
              double& im = A(i, m);
              const double t = il * cs - im * sn;
              im = il * sn + im * cs;
              il = t;
            }
            if (vectors)
              for (int i = 1; i <= n; ++i) {
                double& il = el(r, i, l, n);
                double& im = el(r, i, m, n);
                const double t = il * cs - im * sn;
                im = il * sn + im * cs;
                il = t;
              }
            const double all = A(l, l), amm = A(m, m);
            const double c2 = cs * cs, s2 = sn * sn, sc = sn * cs, t = 2.0 * alm * sc;
            A(l, m) = (all - amm) * sc + alm * (c2 - s2);
            A(l, l) = all * c2 + amm * s2 - t;
            A(m, m) = all * s2 + amm * c2 + t;
          }
        if (!rotated) break;
      }
      if (!(threshold > final_threshold)) break;
    }
  }

  // An exchange sort, largest first; each eigenvector column moves with its value.
  for (int l = 1; l <= n; ++l)
    for (int m = l; m <= n; ++m)
      if (A(l, l) < A(m, m)) {
        std::swap(A(l, l), A(m, m));
        if (vectors) std::swap_ranges(&el(r, 1, l, n), &el(r, 1, l, n) + n, &el(r, 1, m, n));
      }
}

namespace {

// Whether x + y == x when both are rounded to single precision. The Jacobi sweep takes such an
// off-diagonal element as zero: the test bounds the work for data measured to a few figures and
// fixes the convergence that callers have always seen. Values beyond the single-precision range
// are scaled by a power of two first, which changes neither rounding.
bool negligible_in_single(double x, double y) {
  const double big = std::max(std::abs(x), std::abs(y));
  if (big > 1e37) {
    x = std::ldexp(x, -200);
    y = std::ldexp(y, -200);
  }
  // For x = 1 a y of 1e-8 disappears in single precision and counts as negligible, while 1e-6 does
  // not. The outer cast drops any extra precision the sum may have been computed with.
  const float fx = static_cast<float>(x);
  return static_cast<float>(fx + static_cast<float>(y)) == fx;
}

}  // namespace

// Takes the full n x n array, unlike EIGEN, but reads and updates only its diagonal and upper
// triangle; what stands below the diagonal afterwards has no meaning. Eigenvalues end on the
// diagonal and their vectors in the columns of V.
void EIGENVALS(std::span<double> a, std::span<double> v, int n) {
  if (n <= 0) return;
  const std::size_t nn = count(n) * count(n);
  need(a, nn, "EIGENVALS", "A");
  need(v, nn, "EIGENVALS", "V");
  std::fill_n(v.begin(), nn, 0.0);
  for (int i = 1; i <= n; ++i) el(v, i, i, n) = 1.0;
  auto A = [&a, n](int i, int j) -> double& { return el(a, i, j, n); };

  // Needs p < q. The other elements of rows and columns p and q are handled in three stretches so
  // that each access stays in the upper triangle. A(p, q) is set to 0 outright, which holds
  // because callers pass either the angle that cancels it or an element that is already 0.
  auto rotate = [&](int p, int q, double c, double s) {
    const double app = A(p, p), aqq = A(q, q), apq = A(p, q);
    A(p, p) = c * c * app + s * s * aqq - 2.0 * c * s * apq;
    A(q, q) = s * s * app + c * c * aqq + 2.0 * c * s * apq;
    A(p, q) = 0.0;
    for (int r = 1; r < p; ++r) {
      const double rp = A(r, p), rq = A(r, q);
      A(r, p) = c * rp - s * rq;
      A(r, q) = s * rp + c * rq;
    }
    for (int r = p + 1; r < q; ++r) {
      const double pr = A(p, r), rq = A(r, q);
      A(p, r) = c * pr - s * rq;
      A(r, q) = s * pr + c * rq;
    }
    for (int r = q + 1; r <= n; ++r) {
      const double pr = A(p, r), qr = A(q, r);
      A(p, r) = c * pr - s * qr;
      A(q, r) = s * pr + c * qr;
    }
    for (int r = 1; r <= n; ++r) {
      double& vp = el(v, r, p, n);
      double& vq = el(v, r, q, n);
      const double t = c * vp - s * vq;
      vq = s * vp + c * vq;
      vp = t;
    }
  };

  for (int sweep = 1; sweep <= 50; ++sweep) {
    double s = 0.0;
    for (int q = 2; q <= n; ++q)
      for (int p = 1; p < q; ++p) s += A(p, q) * A(p, q);
    // The first three sweeps leave elements below a fifth of the root mean square for later; from
    // the fourth on every element that is not negligible is rotated.
    const double threshold = sweep <= 3 ? 0.2 * std::sqrt(2.0 * s) / n : 0.0;
    for (int p = 1; p < n; ++p)
      for (int q = p + 1; q <= n; ++q) {
        const double apq = A(p, q);
        if (apq == 0.0 || (negligible_in_single(A(p, p), apq) && negligible_in_single(A(q, q), apq))) {
          A(p, q) = 0.0;
          // A quarter turn exchanges the two diagonal values and their vectors, one vector
          // changing sign so that V stays a pure rotation. This is what puts the eigenvalues in
          // descending order.
          if (A(q, q) > A(p, p)) rotate(p, q, 0.0, 1.0);
          continue;
        }
        if (std::abs(apq) <= threshold) continue;
        // t is the tangent of the angle, the smaller root of t^2 + 2 theta t - 1 = 0, so the turn
        // is at most 45 degrees. theta = 1 gives root = 2.414 and t = 0.414; theta = 0 gives t =
        // -1.
        const double theta = 0.5 * (A(q, q) - A(p, p)) / apq;
        const double root = std::abs(theta) + std::sqrt(theta * theta + 1.0);
        const double t = theta > 0.0 ? 1.0 / root : -1.0 / root;
        const double c = 1.0 / std::sqrt(t * t + 1.0);
        rotate(p, q, c, t * c);
      }
    // s was summed before this sweep, and the test comes after it on purpose: a matrix that is
    // already diagonal still needs one pass of quarter turns to be sorted.
    if (s == 0.0) break;
  }
}

// --- Scalars --------------------------------------------------------------------------------

double CUBRT(double x) {
  // Newton from x/3 takes up to some 250 steps for |x| from 1e-30 to 1e30 and about 1200 at the
  // top of the double range; below about 1e-150 its first step overflows. Past the bound, or once
  // an iterate is no longer finite, the library's root takes over.
  constexpr int max_steps = 2000;
  double r = x / 3.0;
  for (int step = 0; step < max_steps; ++step) {
    // The error allowed is 1e-6 of x in the cube, about 3e-7 of the root, so the result need not
    // be exact even for perfect cubes. Zero returns here before the division by r * r, and the
    // negated test also returns a NaN at once. Negative x works unchanged, as each iterate keeps
    // its sign.
    if (!(std::abs(r * r * r - x) > 1e-6 * std::abs(x))) return r;
    r = (x / (r * r) + 2.0 * r) / 3.0;
    if (!std::isfinite(r) || r == 0.0) break;
  }
  return std::isfinite(x) ? std::cbrt(x) : r;
}

double DET(const Mat3& m) { return m.determinant(); }

void LIB1_ROTAT(double& x, double& y) { std::swap(x, y); }

void LIB1_ROTA2(int& i, int& j) { std::swap(i, j); }

}  // namespace xtalmath
