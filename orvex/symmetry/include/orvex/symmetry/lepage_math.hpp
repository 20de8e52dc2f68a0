// LePage cell reduction: the fixed row and matrix tables, the integer Niggli reduction and the small
// metric and 3 x 3 matrix helpers of the lattice-symmetry search.
//
// Matrices are xtalmath::Mat3 (column by column; xtalmath::el(m, i, j) is row i, column j). A
// transformation matrix takes axes to axes: new axis i = sum over j of M(i, j) times old axis j, so
// its rows are the new axes in terms of the old ones. A metric tensor G holds G(i, j) = axis i . axis j.
// Angles are in degrees.
#pragma once

#include <array>
#include <span>

#include "xtalmath/api.hpp"

namespace orvex {

// Radians per degree, as every angle computation of the search takes it.
inline constexpr double lepage_degree = 0.017453292;

// The lattice letters by lattice index 1 to 8 (X: a special matrix given by TRMX).
inline constexpr std::array<char, 8> lepage_lattice_letters{'P', 'I', 'R', 'F', 'A', 'B', 'C', 'X'};

// The 37 rows [u v w] with components -2 to 2, no common divisor, first non-zero component positive
// and at most one component of magnitude 2, in increasing order of u, v, w.
using LepageRow = std::array<int, 3>;
inline constexpr int lepage_row_count = 37;
extern const std::array<LepageRow, lepage_row_count> LEPAGE_ROW_TABLE;

// The 127 transformation matrices, indexed 1 to 127 (entry 0 unused): 1-8 the working matrices of the
// reduction (1 is also the conventional matrix of the classification), 9-15 lattice to primitive for
// P, I, R, F, A, B, C, 16-71 the super-cell matrices (determinant 1, 2, 3, 4), 72-127 the sub-cell
// matrices (matrix 56 + i is the transposed inverse of super-cell matrix i).
inline constexpr int lepage_matrix_count = 127;
using LepageMatrixTable = std::array<xtalmath::Mat3, lepage_matrix_count + 1>;

// Fills the table as it stands before any reduction step has written into it.
void fill_lepage_matrix_table(LepageMatrixTable& table);

// G of a cell (a, b, c, alpha, beta, gamma).
void LEPAGE_METRIC(std::span<const double> cell, xtalmath::Mat3& g);
// a, b, c, alpha, beta, gamma of a metric (cosines kept within -1 to 1).
void LEPAGE_NEWCON(const xtalmath::Mat3& g, std::span<double> cell);
// The orthogonalisation matrix B of a cell of 10 values (its columns are the axes in a Cartesian frame
// with a along x and b in the xy plane); sets value 7 to the volume and 8 to 10 to the spacings of the
// (100), (010) and (001) planes.
void LEPAGE_ORTHOG(std::span<double> cell, xtalmath::Mat3& b);
// The volume of a cell; 0 with imaginary = true when the cell closes no volume (negative radicand).
double LEPAGE_VOL(std::span<const double> cell, bool& imaginary);
// G := T G Tt.
void LEPAGE_TRMETR(xtalmath::Mat3& g, const xtalmath::Mat3& t);
inline void LEPAGE_REV(double& x, double& y) {
  const double t = x;
  x = y;
  y = t;
}
// w := M v.
void LEPAGE_SMATVEC(const xtalmath::Mat3& m, const xtalmath::Vec3& v, xtalmath::Vec3& w);
// The determinant; the inverse when it is not 0, else a zero inverse.
void LEPAGE_SMINV(const xtalmath::Mat3& m, xtalmath::Mat3& inverse, double& det);
void LEPAGE_STRP(const xtalmath::Mat3& m, xtalmath::Mat3& transpose);

// transform := table[step] x transform.
void LEPAGE_04(int step, const LepageMatrixTable& table, xtalmath::Mat3& transform);

// The eight-step Niggli reduction of G, in whole thousandths of a square angstrom. With accumulate
// not 0 every transforming step is multiplied into transform (each step has determinant +1). The
// step matrices 3 to 7 of the table are written. Returns false, with G unchanged, when the scaled
// metric is not positive definite (a cell of imaginary volume, or one too small for the scale), for
// which the reduction would never end.
bool LEPAGE_REDUC(int accumulate, xtalmath::Mat3& g, LepageMatrixTable& table, xtalmath::Mat3& transform);

}  // namespace orvex
