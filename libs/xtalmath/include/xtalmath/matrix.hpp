// xtalmath matrices: 3 x 3 helpers, storage modes, mixed-mode products and symmetric eigen-solutions.
#pragma once

#include <span>

#include "xtalmath/api.hpp"

namespace xtalmath {

// Variable-size matrices are column-major spans with the sizes passed beside them; a span
// shorter than the sizes say throws std::invalid_argument naming the routine. Sizes of 0 or
// less mean nothing to do.

// --- 3 x 3 matrices and 3-vectors -----------------------------------------------------------
// Outputs may share storage with inputs.

XTALMATH_API void LIB1_MM(const Mat3& a, const Mat3& b, Mat3& c);  // C = A B
XTALMATH_API void LIB1_MV(const Mat3& m, const Vec3& v, Vec3& w);  // w = M v
XTALMATH_API void LIB1_MT(const Mat3& a, Mat3& at);                // At = A^T

// At = transpose, B = copy of an n x n matrix (in place when both spans are the same array).
XTALMATH_API void LIB1_TR(std::span<const double> a, std::span<double> at, int n);
XTALMATH_API void LIB1_CP(std::span<const double> a, std::span<double> b, int n);

// Inverse by the adjugate and the determinant. A singular matrix (det = 0) gives Ai = 0 and
// det = 0 instead of a division by zero.
XTALMATH_API void LIB1_SMI3(const Mat3& a, Mat3& ai, double& det);

// Inverse by cofactors: iflag = 1 and Ai unchanged when |det| < 1e-20, else iflag = 0.
XTALMATH_API void LIB1_AMI3(const Mat3& a, Mat3& ai, int& iflag);

// u^T G v; ST_VMV is the same computation under the name its callers use.
XTALMATH_API double LIB1_VMV(const Vec3& u, const Mat3& g, const Vec3& v);
XTALMATH_API double ST_VMV(const Vec3& u, const Mat3& g, const Vec3& v);

// out(:, j) = M v(:, j) for j = 1 to n; out and v are 3 x n and may be the same array.
XTALMATH_API void LIB1_MVS(std::span<double> out, const Mat3& m, std::span<const double> v, int n);

// Scales vector i (from 1) of the 3 x * array v to length d; a zero vector is left unchanged.
XTALMATH_API void LIB1_NORM(std::span<double> v, int i, double d);

// Vector k := vector i x vector j, all in the 3 x * array v.
XTALMATH_API void LIB1_CROSS(std::span<double> v, int i, int j, int k);

// --- Storage modes --------------------------------------------------------------------------
// Mode 0 (or less): full, column by column; mode 1: symmetric, packed upper triangle column by
// column; mode 2 (or more): diagonal only.

// ir = position (from 1) of element (i, j) of an n x m matrix in mode ms; 0 for an element
// that a diagonal matrix does not store.
XTALMATH_API void LIB1_LOC(int i, int j, int& ir, int n, int m, int ms);

// R (n x l, full) = A (n x m, mode msa) x B (m x l, mode msb). Two diagonal matrices
// (msa = msb = 2) give the n products A(k) B(k) and nothing else.
XTALMATH_API void MPRD(std::span<const double> a, std::span<const double> b, std::span<double> r, int n, int m, int msa,
                       int msb, int l);

// mode <= 1: spreads the i x j matrix held contiguously in s into d of leading dimension n;
// mode >= 2: gathers it back. s and d may be the same array. m is not used.
XTALMATH_API void ARRAY(int mode, int i, int j, int n, int m, std::span<double> s, std::span<double> d);

// mode <= 1: spreads the packed symmetric n x n matrix s into the upper triangle of d (leading
// dimension nd); mode >= 2: packs the upper triangle of d into s. s and d may be the same array.
XTALMATH_API void ARRAY1(int mode, int n, int nd, std::span<double> s, std::span<double> d);

// --- Symmetric eigen-solutions --------------------------------------------------------------

// Jacobi with a falling threshold on a packed symmetric matrix (n(n+1)/2 values): eigenvalues
// on the diagonal of A in descending order, eigenvectors in the columns of R (n x n) unless
// mv = 1, when R is neither read nor written.
XTALMATH_API void EIGEN(std::span<double> a, std::span<double> r, int n, int mv);

// Cyclic Jacobi on the upper triangle of the full n x n matrix A (the lower triangle is not
// touched): eigenvalues on the diagonal of A, descending once converged; eigenvectors in the
// columns of V.
XTALMATH_API void EIGENVALS(std::span<double> a, std::span<double> v, int n);

// --- Scalars --------------------------------------------------------------------------------

XTALMATH_API double CUBRT(double x);     // real cube root, negative for negative x
XTALMATH_API double DET(const Mat3& m);  // determinant
XTALMATH_API void LIB1_ROTAT(double& x, double& y);
XTALMATH_API void LIB1_ROTA2(int& i, int& j);

}  // namespace xtalmath
