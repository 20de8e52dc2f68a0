// xtalmath symmetry operators: one operation x' = R x + t of a space group, exact (SymOp) or as the
// reals that a file wrote (RealSymOp).
#pragma once

#include <array>
#include <compare>
#include <optional>
#include <string>

#include "xtalmath/api.hpp"

namespace xtalmath {

using Miller = std::array<int, 3>;

// One operation x' = R x + t, exact: R is an integer matrix (rot[row][column]) and t is counted in
// 24ths of a cell edge, which holds every translation of the tabulated settings (halves, thirds,
// quarters, sixths and eighths) without rounding.
struct XTALMATH_API SymOp {
  static constexpr int DEN = 24;
  using Rot = std::array<std::array<int, 3>, 3>;
  using Tran = std::array<int, 3>;

  Rot rot{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  Tran tran{};

  static constexpr SymOp identity() noexcept { return SymOp{}; }

  // R x + t for fractional coordinates x.
  Vec3 apply(const Vec3& x) const noexcept;
  // h R: the reflection that the operation carries h onto.
  Miller apply_to_hkl(const Miller& h) const noexcept;
  // -2 pi h.t in radians: F(h R) = F(h) exp(i phase_shift(h)).
  double phase_shift(const Miller& h) const noexcept;
  // h.t in turns (the same shift divided by -2 pi), exact as a count of 24ths.
  int phase_shift_24ths(const Miller& h) const noexcept;

  // This operation after `o`: x -> R (Ro x + to) + t. The translation is not wrapped.
  SymOp combine(const SymOp& o) const noexcept;
  // The translation brought into 0 <= t < 1.
  SymOp wrapped() const noexcept;
  // det R: +1 for a proper rotation, -1 for a rotoinversion.
  int determinant() const noexcept;

  // The operation as coordinate text in lower case, terms in x, y, z order and the translation
  // last as a reduced fraction: "x,y,z", "-x+1/2,y+1/2,-z+1/2", "x-y,x,z+1/6"; a coefficient
  // other than 1 stands before its letter ("2x"), a row without terms is "0".
  std::string triplet() const;

  friend bool operator==(const SymOp&, const SymOp&) = default;
  friend auto operator<=>(const SymOp&, const SymOp&) = default;
};

// One operation x' = R x + t as reals. A SYMM card or a CIF may write a translation that is no
// fraction of 24ths ("y+0.51", "0.3333-x") or a rotation coefficient that is no whole number; it is
// kept as written, so that it prints and compares as given. exact() gives the SymOp where there is one.
struct XTALMATH_API RealSymOp {
  // A table written row by row: rows[i] = {R(i,0), R(i,1), R(i,2), t(i)}.
  using Rows = std::array<std::array<double, 4>, 3>;

  Mat3 rot{1, 0, 0, 0, 1, 0, 0, 0, 1};  // column by column, as every Mat3
  Vec3 tran{};

  constexpr RealSymOp() noexcept = default;
  constexpr RealSymOp(const Mat3& rotation, const Vec3& translation) noexcept : rot(rotation), tran(translation) {}
  explicit RealSymOp(const SymOp& op) noexcept;
  static constexpr RealSymOp from_rows(const Rows& rows) noexcept {
    RealSymOp op;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) op.r(i, j) = rows[i][j];
      op.tran[i] = rows[i][3];
    }
    return op;
  }

  // Element (i, j) of R, both counted from 0: the coefficient of coordinate j in row i.
  constexpr double& r(int i, int j) noexcept { return rot[i + 3 * j]; }
  constexpr double r(int i, int j) const noexcept { return rot[i + 3 * j]; }

  // R x + t, each row summed in the order x, y, z, then t (the digits of the listings depend on it).
  constexpr Vec3 apply(const Vec3& x) const noexcept {
    Vec3 out{};
    for (int i = 0; i < 3; ++i) out[i] = r(i, 0) * x[0] + r(i, 1) * x[1] + r(i, 2) * x[2] + tran[i];
    return out;
  }
  // This operation after `o`: x -> R (Ro x + to) + t, each translation summed from t on.
  RealSymOp combine(const RealSymOp& o) const noexcept;
  // The exact operation, when every rotation coefficient is a whole number (within 1e-4, and at
  // most 10 in size) and every translation lies within `tolerance` 24ths of a whole number of 24ths.
  // The translation is not wrapped.
  std::optional<SymOp> exact(double tolerance) const noexcept;

  friend bool operator==(const RealSymOp&, const RealSymOp&) = default;
};

}  // namespace xtalmath
