// Exact symmetry operators: rotation by integers, translation in 24ths.
#include "xtalmath/symop.hpp"

#include <cmath>
#include <numbers>
#include <numeric>

namespace xtalmath {

// Applies, composes and prints operators x' = Rx + t, held as an integer matrix and translation
// counts over DEN, so composing them involves no rounding. Coordinates are multiplied by R as a
// column, indices hkl as a row. Composition leaves translations unreduced; wrapped() is the
// separate step that brings them into one cell. RealSymOp holds the same operator in doubles, with
// translations as cell fractions, and exact() converts it back or returns nullopt.
Vec3 SymOp::apply(const Vec3& x) const noexcept {
  Vec3 out{};
  for (std::size_t i = 0; i < 3; ++i)
    out[i] = rot[i][0] * x[0] + rot[i][1] * x[1] + rot[i][2] * x[2] + static_cast<double>(tran[i]) / DEN;
  return out;
}

Miller SymOp::apply_to_hkl(const Miller& h) const noexcept {
  Miller out{};
  for (std::size_t j = 0; j < 3; ++j) out[j] = h[0] * rot[0][j] + h[1] * rot[1][j] + h[2] * rot[2][j];
  return out;
}

int SymOp::phase_shift_24ths(const Miller& h) const noexcept {
  return h[0] * tran[0] + h[1] * tran[1] + h[2] * tran[2];
}

// Radians, not reduced to one turn: a sum of 12 with DEN = 24 gives -pi.
double SymOp::phase_shift(const Miller& h) const noexcept { return -2 * std::numbers::pi / DEN * phase_shift_24ths(h); }

SymOp SymOp::combine(const SymOp& o) const noexcept {
  SymOp c;
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j)
      c.rot[i][j] = rot[i][0] * o.rot[0][j] + rot[i][1] * o.rot[1][j] + rot[i][2] * o.rot[2][j];
    // The operator o acts first, so its translation is turned by this rotation before this
    // translation is added.
    c.tran[i] = rot[i][0] * o.tran[0] + rot[i][1] * o.tran[1] + rot[i][2] * o.tran[2] + tran[i];
  }
  return c;
}

SymOp SymOp::wrapped() const noexcept {
  SymOp w = *this;
  // The remainder of a negative int is negative or 0, hence the second step: -30 gives -6, then
  // 18.
  for (int& t : w.tran) t = ((t % DEN) + DEN) % DEN;
  return w;
}

int SymOp::determinant() const noexcept {
  const auto& r = rot;
  return r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) - r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
         r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
}

std::string SymOp::triplet() const {
  std::string out;
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) out += ',';
    std::string row;
    for (std::size_t j = 0; j < 3; ++j) {
      const int c = rot[i][j];
      if (c == 0) continue;
      if (c < 0)
        row += '-';
      else if (!row.empty())
        row += '+';
      if (c != 1 && c != -1) row += std::to_string(c < 0 ? -c : c);
      row += static_cast<char>('x' + j);
    }
    if (const int t = tran[i]; t != 0) {
      // std::gcd ignores the sign, so g is positive: t = -6 gives g = 6 and prints -1/4, while t =
      // 24 prints 1 without a denominator.
      const int g = std::gcd(t, DEN);
      if (t < 0)
        row += '-';
      else if (!row.empty())
        row += '+';
      row += std::to_string((t < 0 ? -t : t) / g);
      if (DEN / g != 1) row += '/' + std::to_string(DEN / g);
    }
    out += row.empty() ? "0" : row;
  }
  return out;
}

RealSymOp::RealSymOp(const SymOp& op) noexcept {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r(i, j) = op.rot[i][j];
    tran[i] = static_cast<double>(op.tran[i]) / SymOp::DEN;
  }
}

RealSymOp RealSymOp::combine(const RealSymOp& o) const noexcept {
  RealSymOp c;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) c.r(i, j) = r(i, 0) * o.r(0, j) + r(i, 1) * o.r(1, j) + r(i, 2) * o.r(2, j);
    c.tran[i] = tran[i] + r(i, 0) * o.tran[0] + r(i, 1) * o.tran[1] + r(i, 2) * o.tran[2];
  }
  return c;
}

// The tolerance is in units of 1/DEN, not cell fractions: 0.3333 becomes 7.9992, which needs at
// least 0.0008 to pass as 8.
std::optional<SymOp> RealSymOp::exact(double tolerance) const noexcept {
  SymOp op;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const double v = r(i, j);
      // NaN compares false with both limits, so only the isfinite test keeps it from lround.
      if (!std::isfinite(v) || std::fabs(v - std::round(v)) > 1e-4 || std::fabs(v) > 10) return std::nullopt;
      op.rot[i][j] = static_cast<int>(std::lround(v));
    }
    // Far beyond any cell, and an int would not hold it.
    const double t = tran[i] * SymOp::DEN;
    if (!std::isfinite(t) || std::fabs(t) > 1e6 || std::fabs(t - std::round(t)) > tolerance) return std::nullopt;
    op.tran[i] = static_cast<int>(std::lround(t));
  }
  return op;
}

}  // namespace xtalmath
