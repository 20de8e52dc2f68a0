// Tests of the matrix routines: 3 x 3 helpers, storage modes, products, eigen-solutions, cube root.
#include "xtalmath/matrix.hpp"

#include "xtalmath/mat3f.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace xtalmath {
namespace {

// Element (i, j) of a column-major matrix held in a writable array (el() of api.hpp cannot choose
// between its two span overloads for one).
double& at(std::span<double> m, int i, int j, int n = 3) { return m[(i - 1) + n * (j - 1)]; }

constexpr Mat3 kUnit = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Column-major 3 x 3 from rows, as one writes a matrix on paper.
Mat3 rows(double a11, double a12, double a13, double a21, double a22, double a23, double a31, double a32, double a33) {
  return {a11, a21, a31, a12, a22, a32, a13, a23, a33};
}

void expect_mat_near(std::span<const double> got, std::span<const double> want, double tol) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], tol) << "position " << k;
}

// --- 3 x 3 helpers --------------------------------------------------------------------------

TEST(Matrix3, ProductsAndTranspose) {
  const Mat3 a = rows(1, 2, 3, 4, 5, 6, 7, 8, 10);
  const Mat3 b = rows(2, 0, 1, 1, 3, 0, 0, 1, 4);
  Mat3 c{};
  LIB1_MM(a, b, c);
  // Row 1 of A B: (1*2 + 2*1 + 3*0, 0 + 6 + 3, 1 + 0 + 12) and so on by hand.
  EXPECT_EQ(c, rows(4, 9, 13, 13, 21, 28, 22, 34, 47));
  Mat3 in_place = a;
  LIB1_MM(in_place, b, in_place);  // output over an input
  EXPECT_EQ(in_place, c);

  Vec3 w{};
  LIB1_MV(a, {1, -1, 2}, w);
  EXPECT_EQ(w, (Vec3{5, 11, 19}));

  Mat3 at{};
  LIB1_MT(a, at);
  EXPECT_EQ(at, rows(1, 4, 7, 2, 5, 8, 3, 6, 10));

  // u^T G v with u = (1, 0, 2), v = (0, 1, 1): sum_ij u_i A_ij v_j = (2 + 3) + 2 (8 + 10) = 41.
  EXPECT_EQ(LIB1_VMV({1, 0, 2}, a, {0, 1, 1}), 41.0);
  EXPECT_EQ(ST_VMV({1, 0, 2}, a, {0, 1, 1}), 41.0);
}

// The brace list runs column by column and the type is usable in constant expressions.
static_assert(Mat3{1, 2, 3, 4, 5, 6, 7, 8, 9}(2, 1) == 2.0);
static_assert(Mat3::from_rows({1, 2, 3, 4, 5, 6, 7, 8, 9})(1, 2) == 2.0);
static_assert(Mat3::identity() * Mat3::identity() == Mat3::identity());

TEST(Matrix3, AsAValue) {
  const Mat3 a = rows(1, 2, 3, 4, 5, 6, 7, 8, 10);
  const Mat3 b = rows(2, 0, 1, 1, 3, 0, 0, 1, 4);
  EXPECT_EQ(a(3, 2), 8.0);
  EXPECT_EQ(a[5], 8.0);  // (3, 2) is the sixth number column by column
  EXPECT_EQ(a, Mat3::from_rows({1, 2, 3, 4, 5, 6, 7, 8, 10}));
  EXPECT_EQ(a.rows(), (std::array{1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 10.0}));
  EXPECT_EQ(a * b, rows(4, 9, 13, 13, 21, 28, 22, 34, 47));  // by hand, as above
  EXPECT_EQ(b * a, rows(9, 12, 16, 13, 17, 21, 32, 37, 46));
  EXPECT_EQ((a * Vec3{1, -1, 2}), (Vec3{5, 11, 19}));
  EXPECT_EQ(a.transposed(), rows(1, 4, 7, 2, 5, 8, 3, 6, 10));
  EXPECT_EQ(a * Mat3::identity(), a);
  // 1(50 - 48) - 2(40 - 42) + 3(32 - 35) = 2 + 4 - 9 = -3.
  EXPECT_EQ(a.determinant(), -3.0);
  EXPECT_EQ((a * b).determinant(), a.determinant() * b.determinant());  // det B = 2*12 + 1*1 = 25

  // A unimodular integer matrix has an integer inverse: worked out by hand from the cofactors.
  const Mat3 u = rows(2, 1, 0, 1, 1, 0, 0, 0, 1);
  ASSERT_TRUE(u.inverse().has_value());
  EXPECT_EQ(*u.inverse(), rows(1, -1, 0, -1, 2, 0, 0, 0, 1));
  EXPECT_EQ(u.adjugate(), rows(1, -1, 0, -1, 2, 0, 0, 0, 1));           // det u = 1
  EXPECT_FALSE(rows(1, 2, 3, 4, 5, 6, 5, 7, 9).inverse().has_value());  // row 3 = row 1 + row 2

  // The same type sums in the precision of its numbers: 2^24 + 1 is 2^24 in float, not in double.
  const Mat3f f = Mat3f::from_rows({16777216.0f, 1, 0, 0, 1, 0, 0, 0, 1});
  EXPECT_EQ((f * Vec3f{1, 1, 0})[0], 16777216.0f);
  EXPECT_EQ((Mat3::from_rows({16777216.0, 1, 0, 0, 1, 0, 0, 0, 1}) * Vec3{1, 1, 0})[0], 16777217.0);
  EXPECT_EQ((f * Mat3f::from_rows({1, 0, 0, 1, 1, 0, 0, 0, 1}))(1, 1), 16777216.0f);
}

TEST(Matrix3, TransposeAndCopyOfNByN) {
  const std::vector<double> a = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};  // 4 x 4
  std::vector<double> tr(16), b(16);
  LIB1_TR(a, tr, 4);
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j) EXPECT_EQ(tr[(i - 1) + 4 * (j - 1)], el(std::span<const double>(a), j, i, 4));
  std::vector<double> same = a;
  LIB1_TR(same, same, 4);
  EXPECT_EQ(same, tr);
  LIB1_CP(a, b, 4);
  EXPECT_EQ(b, a);
  EXPECT_THROW(LIB1_TR(a, tr, 5), std::invalid_argument);
}

TEST(Matrix3, InversesAndDeterminant) {
  const Mat3 a = rows(4, 7, 2, 3, 6, 1, 2, 5, 3);
  // det by hand: 4(18 - 5) - 7(9 - 2) + 2(15 - 12) = 52 - 49 + 6 = 9.
  EXPECT_DOUBLE_EQ(DET(a), 9.0);
  Mat3 ai{}, prod{};
  double det = 0;
  LIB1_SMI3(a, ai, det);
  EXPECT_DOUBLE_EQ(det, 9.0);
  LIB1_MM(a, ai, prod);
  expect_mat_near(prod, kUnit, 1e-14);
  // Adjugate entry (1,1) = 6*3 - 1*5 = 13.
  EXPECT_NEAR(at(ai, 1, 1), 13.0 / 9.0, 1e-15);

  Mat3 bi{};
  int iflag = -1;
  LIB1_AMI3(a, bi, iflag);
  EXPECT_EQ(iflag, 0);
  expect_mat_near(bi, ai, 1e-14);

  // Row 3 = row 1 + row 2: singular.
  const Mat3 s = rows(1, 2, 3, 4, 5, 6, 5, 7, 9);
  EXPECT_EQ(DET(s), 0.0);
  ai.fill(7.0);
  LIB1_SMI3(s, ai, det);
  EXPECT_EQ(det, 0.0);
  EXPECT_EQ(ai, Mat3{});  // no inf or NaN
  bi.fill(7.0);
  LIB1_AMI3(s, bi, iflag);
  EXPECT_EQ(iflag, 1);
  for (double x : bi) EXPECT_EQ(x, 7.0);  // left as it was
}

TEST(Matrix3, VectorArrays) {
  // Two vectors through a rotation of 90 degrees about z with a stretch of 2 along z.
  const Mat3 m = rows(0, -1, 0, 1, 0, 0, 0, 0, 2);
  std::vector<double> v = {1, 0, 0, 1, 2, 3};
  std::vector<double> out(6);
  LIB1_MVS(out, m, v, 2);
  EXPECT_EQ(out, (std::vector<double>{0, 1, 0, -2, 1, 6}));
  LIB1_MVS(v, m, v, 2);  // in place
  EXPECT_EQ(v, out);

  std::vector<double> w = {3, 4, 0, 0, 0, 0, 9, 9, 9};
  LIB1_NORM(w, 1, 10.0);
  EXPECT_EQ((std::vector<double>(w.begin(), w.begin() + 3)), (std::vector<double>{6, 8, 0}));
  LIB1_NORM(w, 2, 10.0);  // zero vector: nothing to scale
  EXPECT_EQ(w[3], 0.0);
  EXPECT_EQ(w[4], 0.0);
  EXPECT_EQ(w[5], 0.0);
  EXPECT_THROW(LIB1_NORM(w, 4, 1.0), std::invalid_argument);
  EXPECT_THROW(LIB1_NORM(w, 0, 1.0), std::invalid_argument);

  // x cross y = z; (1,2,3) x (4,5,6) = (2*6 - 3*5, 3*4 - 1*6, 1*5 - 2*4) = (-3, 6, -3).
  std::vector<double> c = {1, 2, 3, 4, 5, 6, 0, 0, 0};
  LIB1_CROSS(c, 1, 2, 3);
  EXPECT_EQ(c[6], -3.0);
  EXPECT_EQ(c[7], 6.0);
  EXPECT_EQ(c[8], -3.0);
  LIB1_CROSS(c, 1, 2, 1);  // result over an operand
  EXPECT_EQ(c[0], -3.0);
  EXPECT_EQ(c[1], 6.0);
  EXPECT_EQ(c[2], -3.0);
}

TEST(Matrix3, Exchanges) {
  double x = 1.5, y = -2.0;
  LIB1_ROTAT(x, y);
  EXPECT_EQ(x, -2.0);
  EXPECT_EQ(y, 1.5);
  int i = 3, j = 8;
  LIB1_ROTA2(i, j);
  EXPECT_EQ(i, 8);
  EXPECT_EQ(j, 3);
}

// --- Storage modes and products ---------------------------------------------------------------

TEST(MatrixStorage, LocationsByMode) {
  struct Case {
    int i, j, n, m, ms, want;
  };
  const Case cases[] = {
      {2, 3, 4, 5, 0, 10},                       // 2 + 2*4
      {2, 3, 4, 5, -1, 10}, {2, 3, 3, 3, 1, 5},  // 2 + 3*2/2
      {3, 2, 3, 3, 1, 5},                        // symmetric partner
      {1, 1, 3, 3, 1, 1},   {3, 3, 3, 3, 1, 6},
      {2, 2, 3, 3, 2, 2},   {2, 3, 3, 3, 2, 0},  // off the diagonal of a diagonal matrix
      {3, 3, 3, 3, 7, 3},
  };
  for (const Case& c : cases) {
    int ir = -1;
    LIB1_LOC(c.i, c.j, ir, c.n, c.m, c.ms);
    EXPECT_EQ(ir, c.want) << c.i << "," << c.j << " mode " << c.ms;
  }
}

TEST(MatrixStorage, ProductsInMixedModes) {
  // S symmetric 3 x 3 = [[1,2,3],[2,4,5],[3,5,6]], packed upper triangle column by column.
  const std::vector<double> s_full = {1, 2, 3, 2, 4, 5, 3, 5, 6};
  const std::vector<double> s_packed = {1, 2, 4, 3, 5, 6};
  const std::vector<double> diag = {2, -1, 3};
  const std::vector<double> diag_full = {2, 0, 0, 0, -1, 0, 0, 0, 3};
  const std::vector<double> b = {1, 0, 2, -1, 1, 1};  // 3 x 2
  // S B by hand: column 1 = (1 + 6, 2 + 10, 3 + 12), column 2 = (-1 + 2 + 3, -2 + 4 + 5, -3 + 5 + 6).
  const std::vector<double> sb = {7, 12, 15, 4, 7, 8};
  // D B scales the rows by (2, -1, 3).
  const std::vector<double> db = {2, 0, 6, -2, -1, 3};
  struct Case {
    const char* name;
    const std::vector<double>& a;
    int msa;
    const std::vector<double>& want;
  };
  const Case cases[] = {
      {"full", s_full, 0, sb}, {"packed", s_packed, 1, sb}, {"diagonal", diag, 2, db}, {"diag full", diag_full, 0, db}};
  for (const Case& c : cases) {
    std::vector<double> r(6, 99.0);
    MPRD(c.a, b, r, 3, 3, c.msa, 0, 2);
    EXPECT_EQ(r, c.want) << c.name;
  }
  // Full 2 x 3 times packed S: [[1,0,1],[0,1,0]] S = [[4,7,9],[2,4,5]].
  std::vector<double> r(6);
  MPRD(std::vector<double>{1, 0, 0, 1, 1, 0}, s_packed, r, 2, 3, 0, 1, 3);
  EXPECT_EQ(r, (std::vector<double>{4, 2, 7, 4, 9, 5}));
  // Two diagonal matrices: the n products only; m and l play no part.
  std::vector<double> rd(3, 99.0);
  MPRD(diag, std::vector<double>{4, 5, 6}, rd, 3, 42, 2, 2, 42);
  EXPECT_EQ(rd, (std::vector<double>{8, -5, 18}));
  EXPECT_THROW(MPRD(s_packed, b, r, 3, 3, 0, 0, 2), std::invalid_argument);  // packed values taken as full
}

TEST(MatrixStorage, ArraySpreadsAndGathersInPlace) {
  // A 2 x 3 matrix held contiguously at the start of a 4 x 3 array.
  std::vector<double> d = {11, 21, 12, 22, 13, 23, 0, 0, 0, 0, 0, 0};
  ARRAY(1, 2, 3, 4, 0, d, d);
  EXPECT_EQ(el(std::span<const double>(d), 1, 1, 4), 11);
  EXPECT_EQ(el(std::span<const double>(d), 2, 1, 4), 21);
  EXPECT_EQ(el(std::span<const double>(d), 1, 2, 4), 12);
  EXPECT_EQ(el(std::span<const double>(d), 2, 2, 4), 22);
  EXPECT_EQ(el(std::span<const double>(d), 1, 3, 4), 13);
  EXPECT_EQ(el(std::span<const double>(d), 2, 3, 4), 23);
  ARRAY(2, 2, 3, 4, 0, d, d);
  EXPECT_EQ((std::vector<double>(d.begin(), d.begin() + 6)), (std::vector<double>{11, 21, 12, 22, 13, 23}));

  std::vector<double> s = {1, 2, 3, 4, 5, 6}, full(12, -1.0);
  ARRAY(1, 2, 3, 4, 0, s, full);
  EXPECT_EQ(full, (std::vector<double>{1, 2, -1, -1, 3, 4, -1, -1, 5, 6, -1, -1}));
  EXPECT_THROW(ARRAY(1, 4, 3, 2, 0, s, full), std::invalid_argument);  // leading dimension below the rows
}

TEST(MatrixStorage, Array1SpreadsAPackedTriangleInPlace) {
  // Packed upper triangle of [[1,2,4],[.,3,5],[.,.,6]] into a 4 x 3 array.
  std::vector<double> d = {1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0};
  ARRAY1(1, 3, 4, d, d);
  const std::span<const double> v(d);
  EXPECT_EQ(el(v, 1, 1, 4), 1);
  EXPECT_EQ(el(v, 1, 2, 4), 2);
  EXPECT_EQ(el(v, 2, 2, 4), 3);
  EXPECT_EQ(el(v, 1, 3, 4), 4);
  EXPECT_EQ(el(v, 2, 3, 4), 5);
  EXPECT_EQ(el(v, 3, 3, 4), 6);
  ARRAY1(2, 3, 4, d, d);
  EXPECT_EQ((std::vector<double>(d.begin(), d.begin() + 6)), (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

// --- Eigen-solutions ----------------------------------------------------------------------------

std::vector<double> pack(const std::vector<double>& f, int n) {
  std::vector<double> p;
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= j; ++i) p.push_back(f[static_cast<std::size_t>(i - 1 + n * (j - 1))]);
  return p;
}

// Checks that the columns of vec are orthonormal and that a vec_k = lambda_k vec_k.
void expect_eigen_pairs(const std::vector<double>& a, const std::vector<double>& vec, const std::vector<double>& lambda,
                        int n, double tol) {
  const std::span<const double> A(a), V(vec);
  for (int k = 1; k <= n; ++k) {
    for (int l = 1; l <= n; ++l) {
      double dot = 0;
      for (int i = 1; i <= n; ++i) dot += el(V, i, k, n) * el(V, i, l, n);
      EXPECT_NEAR(dot, k == l ? 1.0 : 0.0, tol) << "columns " << k << "," << l;
    }
    for (int i = 1; i <= n; ++i) {
      double av = 0;
      for (int j = 1; j <= n; ++j) av += el(A, i, j, n) * el(V, j, k, n);
      EXPECT_NEAR(av, lambda[static_cast<std::size_t>(k - 1)] * el(V, i, k, n), tol) << "pair " << k << " row " << i;
    }
  }
}

std::vector<double> diagonal(const std::vector<double>& a, int n) {
  std::vector<double> d;
  for (int i = 1; i <= n; ++i) d.push_back(a[static_cast<std::size_t>(i - 1 + n * (i - 1))]);
  return d;
}

std::vector<double> packed_diagonal(const std::vector<double>& p, int n) {
  std::vector<double> d;
  for (int i = 1; i <= n; ++i) d.push_back(p[static_cast<std::size_t>(i * (i + 1) / 2 - 1)]);
  return d;
}

// [[2,1,0],[1,2,0],[0,0,3]]: eigenvalues 3 (twice: (1,1,0)/sqrt2 and (0,0,1)) and 1 ((1,-1,0)/sqrt2).
const std::vector<double> kSmall = {2, 1, 0, 1, 2, 0, 0, 0, 3};

TEST(Eigen, FullStorageSmallMatrix) {
  std::vector<double> a = kSmall, v(9);
  EIGENVALS(a, v, 3);
  const std::vector<double> lambda = diagonal(a, 3);
  expect_mat_near(lambda, std::vector<double>{3, 3, 1}, 1e-12);
  expect_eigen_pairs(kSmall, v, lambda, 3, 1e-12);
  // Only the upper triangle is worked on.
  EXPECT_EQ(a[1], 1.0);
  EXPECT_EQ(a[2], 0.0);
  EXPECT_EQ(a[5], 0.0);
}

TEST(Eigen, PackedStorageSmallMatrix) {
  std::vector<double> p = pack(kSmall, 3), r(9);
  EXPECT_EQ(p, (std::vector<double>{2, 1, 2, 0, 0, 3}));
  EIGEN(p, r, 3, 0);
  const std::vector<double> lambda = packed_diagonal(p, 3);
  expect_mat_near(lambda, std::vector<double>{3, 3, 1}, 1e-12);
  expect_eigen_pairs(kSmall, r, lambda, 3, 1e-12);
}

TEST(Eigen, DiagonalInputIsOnlySorted) {
  std::vector<double> p = {1, 0, 3, 0, 0, 2}, r(9);
  EIGEN(p, r, 3, 0);
  EXPECT_EQ(packed_diagonal(p, 3), (std::vector<double>{3, 2, 1}));
  // Columns 2, 3, 1 of the unit matrix.
  EXPECT_EQ(r, (std::vector<double>{0, 1, 0, 0, 0, 1, 1, 0, 0}));

  std::vector<double> untouched(9, 5.0);
  p = {1, 0, 3, 0, 0, 2};
  EIGEN(p, untouched, 3, 1);
  EXPECT_EQ(packed_diagonal(p, 3), (std::vector<double>{3, 2, 1}));
  EXPECT_EQ(untouched, std::vector<double>(9, 5.0));
  std::vector<double> no_vectors;
  EIGEN(p, no_vectors, 3, 1);  // R is not needed at all

  std::vector<double> a = {1, 0, 0, 0, 3, 0, 0, 0, 2}, v(9);
  EIGENVALS(a, v, 3);
  EXPECT_EQ(diagonal(a, 3), (std::vector<double>{3, 2, 1}));
}

// A symmetric matrix with eigenvalues chosen beforehand: Q diag(lambda) Q^T with the Householder
// reflection Q = I - 2 w w^T / w^T w, which is orthogonal and symmetric.
std::vector<double> with_eigenvalues(const std::vector<double>& lambda, const std::vector<double>& w) {
  const int n = static_cast<int>(lambda.size());
  double ww = 0;
  for (double x : w) ww += x * x;
  std::vector<double> q(static_cast<std::size_t>(n * n)), a(static_cast<std::size_t>(n * n));
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) at(q, i, j, n) = (i == j ? 1.0 : 0.0) - 2.0 * w[i - 1] * w[j - 1] / ww;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      double s = 0;
      for (int k = 1; k <= n; ++k) s += at(q, i, k, n) * lambda[static_cast<std::size_t>(k - 1)] * at(q, j, k, n);
      at(a, i, j, n) = s;
    }
  return a;
}

TEST(Eigen, KnownSpectraInBothStorages) {
  struct Case {
    const char* name;
    std::vector<double> a;
    std::vector<double> lambda;  // descending
    double tol;
  };
  std::vector<Case> cases;
  cases.push_back({"householder 4", with_eigenvalues({5, -2, 0.5, 3}, {1, 2, -1, 0.5}), {5, 3, 0.5, -2}, 1e-10});
  cases.push_back({"householder degenerate", with_eigenvalues({4, 4, 1, -1}, {0.3, -1, 2, 1}), {4, 4, 1, -1}, 1e-10});
  // Tridiagonal (-1, 2, -1) of order 20: eigenvalues 2 - 2 cos(k pi / 21), k = 1 .. 20, the
  // second-difference matrix of numerical analysis.
  {
    const int n = 20;
    std::vector<double> t(static_cast<std::size_t>(n * n), 0.0), lam;
    for (int i = 1; i <= n; ++i) {
      at(t, i, i, n) = 2;
      if (i < n) at(t, i, i + 1, n) = at(t, i + 1, i, n) = -1;
    }
    for (int k = n; k >= 1; --k) lam.push_back(2 - 2 * std::cos(k * std::numbers::pi / (n + 1)));
    cases.push_back({"second difference 20", t, lam, 1e-10});
  }
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.lambda.size());
    std::vector<double> a = c.a, v(c.a.size());
    EIGENVALS(a, v, n);
    std::vector<double> got = diagonal(a, n);
    expect_mat_near(got, c.lambda, c.tol);
    expect_eigen_pairs(c.a, v, got, n, 1e-6);

    std::vector<double> p = pack(c.a, n), r(c.a.size());
    EIGEN(p, r, n, 0);
    got = packed_diagonal(p, n);
    // The falling threshold stops at 1e-6 of the off-diagonal norm over n.
    expect_mat_near(got, c.lambda, 1e-8);
    expect_eigen_pairs(c.a, r, got, n, 1e-6);
    EXPECT_TRUE(std::is_sorted(got.rbegin(), got.rend())) << c.name;
  }
}

TEST(Eigen, SizesAreChecked) {
  std::vector<double> a(8), v(9);
  EXPECT_THROW(EIGENVALS(a, v, 3), std::invalid_argument);
  std::vector<double> p(5);
  EXPECT_THROW(EIGEN(p, v, 3, 0), std::invalid_argument);
  EIGENVALS(a, v, 0);  // nothing to do
}

// --- Cube root ----------------------------------------------------------------------------------

TEST(CubeRoot, RealRoots) {
  struct Case {
    double x, want;
  };
  const Case cases[] = {{-27, -3},        {0, 0},       {8, 2},         {1000, 10},      {0.001, 0.1},
                        {-1e-30, -1e-10}, {1e30, 1e10}, {1e300, 1e100}, {1e-300, 1e-100}};
  for (const Case& c : cases) EXPECT_NEAR(CUBRT(c.x), c.want, 1e-6 * std::abs(c.want)) << c.x;
  EXPECT_EQ(CUBRT(0.0), 0.0);
  // Subnormal input overflows the Newton step; the answer must still be a finite cube root.
  const double tiny = 1e-310;
  EXPECT_NEAR(CUBRT(tiny), std::cbrt(tiny), 1e-6 * std::cbrt(tiny));
  EXPECT_TRUE(std::isinf(CUBRT(INFINITY)));
}

}  // namespace
}  // namespace xtalmath
