// Cell, orientation and goniostat geometry of the frame conversion, in single precision as the
// conversion has always computed it.
//
// Laboratory frame: the omega axis is z, the reversed incident beam (crystal towards source) is +x, so a
// reciprocal-lattice vector x diffracts when x1 = lambda |x|^2 / 2. The orientation matrix UB maps
// (h, k, l) to the crystal-frame vector; its columns are a*, b*, c*. The kappa axis is tilted by alpha
// from z. Rotations follow the goniostat's own sense: Rz(a) = [[c, s, 0], [-s, c, 0], [0, 0, 1]],
// Ry(a) = [[c, 0, -s], [0, 1, 0], [s, 0, c]].
#pragma once

#include <array>

namespace framesrv {

using Mat3 = std::array<std::array<float, 3>, 3>;  // [row][column]
using Vec3f = std::array<float, 3>;

// a, b, c (Angstrom), alpha, beta, gamma (degrees).
using Cell = std::array<float, 6>;
// a*, b*, c* and the cosines of alpha*, beta*, gamma*.
struct ReciprocalCell {
  std::array<float, 6> v{};
  float a() const { return v[0]; }
  float b() const { return v[1]; }
  float c() const { return v[2]; }
};

Mat3 identity();
Mat3 zero_matrix();
Mat3 multiply(const Mat3& a, const Mat3& b);
Mat3 transposed(const Mat3& a);
Vec3f times(const Mat3& m, const Vec3f& v);        // m v
Vec3f times_left(const Vec3f& v, const Mat3& m);   // v^T m

// The reciprocal cell with angles in degrees, the reciprocal metric tensor and the volume.
struct Metric {
  std::array<float, 6> reciprocal{};
  Mat3 g_star{};
  float volume = 0;
};
Metric metric(const Cell& cell);

struct CellFromUb {
  Cell cell{};
  Mat3 b{};
  ReciprocalCell reciprocal;
};
// The cell of an orientation matrix, with B and the reciprocal cell (cosines).
CellFromUb cell_from_ub(const Mat3& ub);

struct BFromCell {
  ReciprocalCell reciprocal;
  Mat3 b{};
};
BFromCell b_from_cell(const Cell& cell);

Mat3 rotate_y(float degrees, const Mat3& a);
Mat3 rotate_z(float degrees, const Mat3& a);
// Rz(omega) Ry(-alpha) Rz(kappa) Ry(alpha) Rz(phi) m.
Mat3 goniostat(const Mat3& m, float omega, float kappa, float phi, float alpha);

enum class ScanAxis { none = 0, omega = 1, phi = 3 };

struct Setting {
  float omega = 0, kappa = 0, phi = 0;
};

// The rotation (degrees) about the scan axis that brings h into the diffracting position; the scan angle
// of `setting` is advanced by it. 0 when no rotation was found (the caller treats 0 as failure). An omega
// scan takes the smaller of the two rotations; any other code is a phi scan.
float rotation_into_diffraction(const Vec3f& h, const Mat3& ub, int scan_axis_code, Setting& setting, float alpha,
                                float lambda);

// Direction cosines of the reversed incident beam (e0) and of the diffracted beam (e1) with a*, b*, c*.
struct BeamCosines {
  Vec3f e0{}, e1{};
};
BeamCosines beam_cosines(const Vec3f& h, const Setting& setting, float alpha, const Mat3& ub, const Vec3f& rlen,
                         float lambda);

// The angle folded into (-180, 180].
float fold180(float degrees);

// sin(theta)/lambda = sqrt(h^T G* h) / 2.
float sin_theta_over_lambda(int h, int k, int l, const Mat3& g_star);
// The same from a reciprocal cell with cosines.
float sin_theta_over_lambda(int h, int k, int l, const ReciprocalCell& r);

struct SettingAngles {
  float two_theta = 0, omega = 0, chi = 0, phi = 0;
};
// Bisecting-position setting angles of a crystal direction or reflection, each in (-180, 180].
SettingAngles setting_angles(int h, int k, int l, const Mat3& uh, const Mat3& g_star, float lambda);

}  // namespace framesrv
