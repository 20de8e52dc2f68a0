// Cell, orientation and goniostat geometry of the frame conversion, in single precision as the
// conversion has always computed it.
//
// Laboratory frame: the omega axis is z, the reversed incident beam (crystal towards source) is +x, so a
// reciprocal-lattice vector x diffracts when x1 = lambda |x|^2 / 2. The orientation matrix UB maps
// (h, k, l) to the crystal-frame vector; its columns are a*, b*, c*. The kappa axis is tilted by alpha
// from z. Rotations follow the goniostat's own sense: Rz(a) = [[c, s, 0], [-s, c, 0], [0, 0, 1]],
// Ry(a) = [[c, 0, -s], [0, 1, 0], [s, 0, c]], both by rows.
#pragma once

#include <array>

#include "xtalmath/mat3f.hpp"
#include "xtalmath/unit_cell.hpp"

namespace framesrv {

// Column by column, element (i, j) from 1 through el().
using xtalmath::el;
using xtalmath::Mat3f;
using xtalmath::UnitCell;
using xtalmath::Vec3f;

// a, b, c, alpha, beta, gamma of the cell in single precision, as the conversion computes with them. The
// cells come from single-precision numbers (cards, frame files, the float cell of a UB matrix), which go
// to double and back exactly.
std::array<float, 6> single_precision(const UnitCell& cell);
UnitCell cell_of(const std::array<float, 6>& parameters);

// a*, b*, c* (1/Angstrom) and the cosines of alpha*, beta*, gamma*, in single precision.
struct ReciprocalCell {
  float a = 0, b = 0, c = 0;
  float cos_alpha = 0, cos_beta = 0, cos_gamma = 0;
  Vec3f lengths() const { return {a, b, c}; }
};

Mat3f identity();
Mat3f zero_matrix();
Mat3f multiply(const Mat3f& a, const Mat3f& b);
Mat3f transposed(const Mat3f& a);
Vec3f times(const Mat3f& m, const Vec3f& v);       // m v
Vec3f times_left(const Vec3f& v, const Mat3f& m);  // v^T m

// The reciprocal cell with its angles in degrees, the reciprocal metric tensor and the volume.
struct Metric {
  Vec3f reciprocal_lengths{};  // a*, b*, c*
  Vec3f reciprocal_angles{};   // alpha*, beta*, gamma*
  Mat3f g_star{};
  float volume = 0;
};
Metric metric(const UnitCell& cell);

struct CellFromUb {
  UnitCell cell;
  Mat3f b{};
  ReciprocalCell reciprocal;
};
// The cell of an orientation matrix, with B and the reciprocal cell (cosines).
CellFromUb cell_from_ub(const Mat3f& ub);

struct BFromCell {
  ReciprocalCell reciprocal;
  Mat3f b{};
};
BFromCell b_from_cell(const UnitCell& cell);

Mat3f rotate_y(float degrees, const Mat3f& a);
Mat3f rotate_z(float degrees, const Mat3f& a);
// Rz(omega) Ry(-alpha) Rz(kappa) Ry(alpha) Rz(phi) m.
Mat3f goniostat(const Mat3f& m, float omega, float kappa, float phi, float alpha);

enum class ScanAxis { none = 0, omega = 1, phi = 3 };

struct Setting {
  float omega = 0, kappa = 0, phi = 0;
};

// The rotation (degrees) about the scan axis that brings h into the diffracting position; the scan angle
// of `setting` is advanced by it. 0 when no rotation was found (the caller treats 0 as failure). An omega
// scan takes the smaller of the two rotations; any other code is a phi scan.
float rotation_into_diffraction(const Vec3f& h, const Mat3f& ub, int scan_axis_code, Setting& setting, float alpha,
                                float lambda);

// Direction cosines of the reversed incident beam (e0) and of the diffracted beam (e1) with a*, b*, c*.
struct BeamCosines {
  Vec3f e0{}, e1{};
};
BeamCosines beam_cosines(const Vec3f& h, const Setting& setting, float alpha, const Mat3f& ub, const Vec3f& rlen,
                         float lambda);

// The angle folded into (-180, 180].
float fold180(float degrees);

// sin(theta)/lambda = sqrt(h^T G* h) / 2.
float sin_theta_over_lambda(int h, int k, int l, const Mat3f& g_star);
// The same from a reciprocal cell with cosines.
float sin_theta_over_lambda(int h, int k, int l, const ReciprocalCell& r);

struct SettingAngles {
  float two_theta = 0, omega = 0, chi = 0, phi = 0;
};
// Bisecting-position setting angles of a crystal direction or reflection, each in (-180, 180].
SettingAngles setting_angles(int h, int k, int l, const Mat3f& uh, const Mat3f& g_star, float lambda);

}  // namespace framesrv
