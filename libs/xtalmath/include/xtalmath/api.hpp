// xtalmath: export macro and the array conventions shared by every routine of the library.
#pragma once

#include <array>
#include <span>

#define XTALMATH_API __attribute__((visibility("default")))

namespace xtalmath {

// Reals are carried in double precision; a routine whose documented result depends on
// single-precision rounding says so where it is declared.
//
// Matrices are stored column by column, as the crystallographic programs that call the
// library have always laid them out: element (i, j) of a 3 x 3 matrix, counted from 1,
// is m[(i - 1) + 3 (j - 1)]. A 3 x n array of vectors holds vector j in 3j-3 .. 3j-1.
// The six numbers of a cell as the library's named routines pass them; a cell with its derived values
// is a UnitCell (unit_cell.hpp).
using Cell = std::array<double, 6>;  // (a, b, c, alpha, beta, gamma) or (a, b, c, cos alpha, ...)
using Mat3 = std::array<double, 9>;
using Vec3 = std::array<double, 3>;

// Element (i, j), both counted from 1, of a column-major matrix with leading dimension n.
constexpr double& el(std::span<double> m, int i, int j, int n = 3) { return m[(i - 1) + n * (j - 1)]; }
constexpr double el(std::span<const double> m, int i, int j, int n = 3) { return m[(i - 1) + n * (j - 1)]; }
// A Mat3 converts equally well to both spans above, so it gets overloads of its own.
constexpr double& el(Mat3& m, int i, int j) { return m[(i - 1) + 3 * (j - 1)]; }
constexpr double el(const Mat3& m, int i, int j) { return m[(i - 1) + 3 * (j - 1)]; }

}  // namespace xtalmath
