// xtalmath: export macro and the array conventions shared by every routine of the library.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <optional>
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
using Vec3 = std::array<double, 3>;

// A 3 x 3 matrix as a value: its nine numbers column by column (a brace list gives them in that
// order, so Matrix3{a11, a21, a31, a12, ...}), element (i, j) counted from 1, and the products,
// transpose, determinant and inverse in the arithmetic of the named routines (matrix.hpp), done in T:
// a float matrix keeps single-precision rounding for the programs whose printed digits follow it.
template <class T>
struct Matrix3 {
  std::array<T, 9> v;

  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using iterator = T*;
  using const_iterator = const T*;

  static constexpr Matrix3 identity() { return {1, 0, 0, 0, 1, 0, 0, 0, 1}; }
  // The nine numbers row by row, the way index matrices and operators are written on cards.
  static constexpr Matrix3 from_rows(const std::array<T, 9>& r) {
    return {r[0], r[3], r[6], r[1], r[4], r[7], r[2], r[5], r[8]};
  }
  constexpr std::array<T, 9> rows() const { return transposed().v; }

  constexpr T& operator()(int i, int j) { return v[static_cast<std::size_t>((i - 1) + 3 * (j - 1))]; }
  constexpr T operator()(int i, int j) const { return v[static_cast<std::size_t>((i - 1) + 3 * (j - 1))]; }
  constexpr T& operator[](std::size_t k) { return v[k]; }
  constexpr const T& operator[](std::size_t k) const { return v[k]; }

  constexpr T* data() noexcept { return v.data(); }
  constexpr const T* data() const noexcept { return v.data(); }
  constexpr std::size_t size() const noexcept { return 9; }
  constexpr T* begin() noexcept { return v.data(); }
  constexpr const T* begin() const noexcept { return v.data(); }
  constexpr T* end() noexcept { return v.data() + 9; }
  constexpr const T* end() const noexcept { return v.data() + 9; }
  constexpr void fill(T x) { v.fill(x); }

  friend constexpr bool operator==(const Matrix3&, const Matrix3&) = default;
  friend constexpr auto operator<=>(const Matrix3&, const Matrix3&) = default;

  constexpr Matrix3 transposed() const { return from_rows(v); }

  constexpr T determinant() const {
    const Matrix3& m = *this;
    return m(1, 1) * (m(2, 2) * m(3, 3) - m(3, 2) * m(2, 3)) + m(1, 3) * (m(2, 1) * m(3, 2) - m(2, 2) * m(3, 1)) -
           m(1, 2) * (m(2, 1) * m(3, 3) - m(2, 3) * m(3, 1));
  }

  // The transposed matrix of cofactors; A adj(A) = det(A) 1.
  constexpr Matrix3 adjugate() const {
    Matrix3 adj{};
    // Cyclic indices give the signed cofactor directly: C(i, j) = A(i+1, j+1) A(i+2, j+2) - ...
    auto at = [this](int i, int j) { return (*this)((i - 1) % 3 + 1, (j - 1) % 3 + 1); };
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j)
        adj(j, i) = at(i + 1, j + 1) * at(i + 2, j + 2) - at(i + 1, j + 2) * at(i + 2, j + 1);
    return adj;
  }

  // The inverse by the adjugate; none for a singular matrix (determinant exactly 0). The determinant is
  // the adjugate's expansion along the first column, as LIB1_SMI3 gives it.
  constexpr std::optional<Matrix3> inverse() const {
    Matrix3 adj = adjugate();
    const Matrix3& a = *this;
    const T det = adj(1, 1) * a(1, 1) + adj(1, 2) * a(2, 1) + adj(1, 3) * a(3, 1);
    if (det == T(0)) return std::nullopt;
    for (T& x : adj.v) x /= det;
    return adj;
  }

  friend constexpr Matrix3 operator*(const Matrix3& a, const Matrix3& b) {
    Matrix3 c{};
    for (int j = 1; j <= 3; ++j)
      for (int i = 1; i <= 3; ++i) c(i, j) = a(i, 1) * b(1, j) + a(i, 2) * b(2, j) + a(i, 3) * b(3, j);
    return c;
  }
  friend constexpr std::array<T, 3> operator*(const Matrix3& m, const std::array<T, 3>& x) {
    std::array<T, 3> r{};
    for (int i = 1; i <= 3; ++i) r[static_cast<std::size_t>(i - 1)] = m(i, 1) * x[0] + m(i, 2) * x[1] + m(i, 3) * x[2];
    return r;
  }
};

using Mat3 = Matrix3<double>;

// Element (i, j), both counted from 1, of a column-major matrix with leading dimension n.
constexpr double& el(std::span<double> m, int i, int j, int n = 3) { return m[(i - 1) + n * (j - 1)]; }
constexpr double el(std::span<const double> m, int i, int j, int n = 3) { return m[(i - 1) + n * (j - 1)]; }
// A Mat3 converts equally well to both spans above, so it gets overloads of its own.
constexpr double& el(Mat3& m, int i, int j) { return m[(i - 1) + 3 * (j - 1)]; }
constexpr double el(const Mat3& m, int i, int j) { return m[(i - 1) + 3 * (j - 1)]; }

}  // namespace xtalmath
