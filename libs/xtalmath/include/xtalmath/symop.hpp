// xtalmath symmetry operators: one exact operation x' = R x + t of a space group.
#pragma once

#include <array>
#include <compare>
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

}  // namespace xtalmath
