// xtalmath unit cell: the six parameters of a cell and everything that follows from them.
#pragma once

#include <array>
#include <cmath>

#include "xtalmath/api.hpp"

namespace xtalmath {

// The two Cartesian frames that the programs of the suite use. Both are right-handed and both
// keep the cell's handedness.
enum class Axes {
  a_along_x,  // x along a, y in the a,b plane, z along c* (GETORTHMATRIX, and the frame of the
              // Protein Data Bank and of gemmi): an upper triangle.
  c_along_z,  // z along c, y in the b,c plane, x along a* (LIB1_OM and the solution program):
              // a lower triangle.
};

// A unit cell: a, b, c in Å and alpha, beta, gamma in degrees, with its volume, its metric
// tensors, its reciprocal cell and its orthogonalisation matrices. All of them are worked out
// once, when the cell is made; a cell changes only by assignment of a new one, so nothing
// derived can go stale.
//
// Making a cell never fails and never throws: a file or a dialog may hold a cell that closes no
// lattice, and the records that carry it must keep what they were given. is_valid() tells a
// cell from such numbers and fault() says what is wrong with them; a caller that needs a real
// cell asks. An invalid cell has V = 0, 1/V = 0, a* = b* = c* = 0 and G* = 0 (so 1/d^2 = 0 for
// every reflection). Every derived value of any cell is finite: elsewhere too a quotient whose
// divisor is 0 stands as 0, and the square root of a negative rounding residue as 0.
//
// Matrices are Mat3, column-major as everywhere in the library (api.hpp).
class XTALMATH_API UnitCell {
 public:
  // The cell 1, 1, 1, 90, 90, 90, which the readers take for "no cell given".
  UnitCell() : UnitCell(1.0, 1.0, 1.0, 90.0, 90.0, 90.0) {}
  UnitCell(double a, double b, double c, double alpha, double beta, double gamma);
  // (a, b, c, alpha, beta, gamma).
  explicit UnitCell(const std::array<double, 6>& parameters)
      : UnitCell(parameters[0], parameters[1], parameters[2], parameters[3], parameters[4], parameters[5]) {}

  // A cell whose angles come as cosines, as the routines of the library that take a cell in
  // "cosine form" and the GX model format have them. The cosines are kept exactly as given, so
  // that a cell read as cosines gives the same cosines back; the angles are their arc cosines
  // (a cosine outside -1 to 1 counts as -1 or 1 for its angle, and the cell is not valid).
  static UnitCell from_cosines(double a, double b, double c, double cos_alpha, double cos_beta, double cos_gamma);
  // The cell whose metric tensor is g: a = sqrt(g11) ..., cos alpha = g23 / (b c) ...
  static UnitCell from_metric(const Mat3& g);

  // Lengths above 0, angles strictly between 0 and 180 degrees and a volume of at least 1e-6 abc
  // (three axes that lie in a plane to within rounding close no cell).
  bool is_valid() const noexcept { return fault_ == nullptr; }
  // What makes the cell invalid, in words for a message; nullptr for a valid cell.
  const char* fault() const noexcept { return fault_; }

  // ---- the parameters
  double a() const noexcept { return p_[0]; }
  double b() const noexcept { return p_[1]; }
  double c() const noexcept { return p_[2]; }
  double alpha() const noexcept { return p_[3]; }
  double beta() const noexcept { return p_[4]; }
  double gamma() const noexcept { return p_[5]; }
  // (a, b, c, alpha, beta, gamma), as a file writes them.
  const std::array<double, 6>& parameters() const noexcept { return p_; }
  // cos and sin of alpha, beta, gamma.
  const Vec3& cosines() const noexcept { return cos_; }
  const Vec3& sines() const noexcept { return sin_; }

  // ---- volume and metric
  double volume() const noexcept { return volume_; }
  double inverse_volume() const noexcept { return inverse_volume_; }  // 1/V, 0 without volume
  // G: g_ij = a_i . a_j.
  const Mat3& metric() const noexcept { return g_; }
  // G* = G^-1: g*_ij = a*_i . a*_j.
  const Mat3& reciprocal_metric() const noexcept { return gs_; }

  // ---- the reciprocal cell
  // a*, b*, c* (1/Å).
  const Vec3& reciprocal_lengths() const noexcept { return rlen_; }
  // cos alpha*, cos beta*, cos gamma*.
  const Vec3& reciprocal_cosines() const noexcept { return rcos_; }
  // alpha*, beta*, gamma* in degrees.
  Vec3 reciprocal_angles() const noexcept;

  // ---- orthogonalisation: Cartesian (Å) = orthogonalisation(axes) x fractional, and back
  const Mat3& orthogonalisation(Axes axes) const noexcept { return orth_[index(axes)]; }
  // The inverse of the matrix above; 0 for a cell whose matrix has a 0 on its diagonal.
  const Mat3& fractionalisation(Axes axes) const noexcept { return frac_[index(axes)]; }

  // ---- reflections
  // 1/d^2 of the reflection h, k, l: h^2 a*^2 + k^2 b*^2 + l^2 c*^2 + 2 k l b* c* cos alpha*
  // + 2 h l a* c* cos beta* + 2 h k a* b* cos gamma*. sin^2(theta) is lambda^2/4 times this.
  double inverse_d2(double h, double k, double l) const noexcept {
    return t_[0] * h * h + t_[1] * k * k + t_[2] * l * l + t_[3] * k * l + t_[4] * h * l + t_[5] * h * k;
  }
  // d (Å); infinite for 0, 0, 0 and for every reflection of an invalid cell.
  double d(double h, double k, double l) const noexcept { return 1.0 / std::sqrt(inverse_d2(h, k, l)); }
  // The six factors of inverse_d2 in its order: a*^2, b*^2, c*^2, 2 b* c* cos alpha*,
  // 2 a* c* cos beta*, 2 a* b* cos gamma*.
  const std::array<double, 6>& inverse_d2_terms() const noexcept { return t_; }

  // The same parameters and cosines: what a cell is made from (a cell made from cosines keeps
  // them, and may differ from the cell of its rounded angles in the last bit).
  bool operator==(const UnitCell& o) const noexcept { return p_ == o.p_ && cos_ == o.cos_; }

 private:
  struct Trig {
    Vec3 cos, sin;
  };
  UnitCell(const std::array<double, 6>& parameters, const Trig& trig);
  // Everything derived, from p_, cos_ and sin_: the one place where it is worked out.
  void derive();
  static constexpr int index(Axes axes) noexcept { return axes == Axes::a_along_x ? 0 : 1; }

  std::array<double, 6> p_{};
  Vec3 cos_{}, sin_{};
  double volume_ = 0, inverse_volume_ = 0;
  Mat3 g_{}, gs_{};
  Vec3 rlen_{}, rcos_{};
  std::array<Mat3, 2> orth_{}, frac_{};
  std::array<double, 6> t_{};
  const char* fault_ = nullptr;
};

// The direct cell of an orientation matrix UB, which carries indices into the diffractometer
// frame (x = UB h): UB^T UB is the reciprocal metric, and the cell is the reciprocal of the cell
// it describes. A singular UB gives an invalid cell.
XTALMATH_API UnitCell cell_from_ub(const Mat3& ub);

}  // namespace xtalmath
