// The geometry of the CAD4 reduction: the cell of the orientation matrix, the intensity factor, the
// shadowing test of the kappa goniometer and the direction cosines of a reflection's two beams.
#include <cmath>

#include "orvex/reduction/xcad4.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex::xcad4 {

using xtalmath::el;
using xtalmath::Mat3;

namespace {

constexpr double deg = 3.14159265358979323846 / 180;
// The tilt of the kappa axis against the omega axis.
constexpr double kappa_alpha = 49.974 * deg;

Mat3 product(const Mat3& a, const Mat3& b) {
  Mat3 c{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j)
      el(c, i + 1, j + 1) =
          el(a, i + 1, 1) * el(b, 1, j + 1) + el(a, i + 1, 2) * el(b, 2, j + 1) + el(a, i + 1, 3) * el(b, 3, j + 1);
  return c;
}

}  // namespace

double polarisation_constant(double half_wavelength) {
  const double c = 1 - 0.177788 * half_wavelength * half_wavelength;  // cos 2thetaM
  return c / (c + 1) + c * c / (c * c + 1);
}

double intensity_factor(double theta, int npi, double attenuator, double polarisation) {
  const double c = std::cos(2 * theta * deg);
  const double f =
      2 * std::abs(std::sin(2 * theta * deg)) / (std::abs(npi) * ((2 - polarisation) * c * c + polarisation));
  return npi < 0 ? f * attenuator : f;
}

bool shadowed(double theta, double omega, double kappa, double cutoff) {
  if (cutoff <= 0) return false;
  const double x = std::sin(kappa / 2 * deg) * std::sin(kappa_alpha);
  const double chi = 2 * std::atan(x / std::sqrt(1 - x * x));
  const double delta = std::atan(std::sin(kappa / 2 * deg) * std::cos(kappa_alpha) / std::cos(kappa / 2 * deg));
  const double w = delta + omega * deg;
  const double limit = std::cos(cutoff * deg);
  // 1.5708 as the diffractometer's own reduction has it.
  return std::cos(2 * theta * deg - w + 1.5708) * std::sin(chi) > limit || std::cos(w + 1.5708) * std::sin(chi) > limit;
}

bool bad_background(long bl, long p, long br) {
  const double l = 2.0 * bl, r = 2.0 * br, net = p - 2.0 * (bl + br);
  return std::abs(l - r) > 15.0 * std::sqrt(l + r) + 0.03 * (net - l - r);
}

bool direction_cosines(const Mat3& ub, double half_wavelength, int h, int k, int l, double psi,
                       std::array<double, 6>& cosines) {
  double x[3];
  for (std::size_t i = 0; i < 3; ++i) x[i] = el(ub, i + 1, 1) * h + el(ub, i + 1, 2) * k + el(ub, i + 1, 3) * l;
  const double d = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
  const double rho = std::sqrt(x[0] * x[0] + x[1] * x[1]);
  const double st = d * half_wavelength;
  if (d == 0 || st > 1) return false;
  const double ct = std::sqrt(1 - st * st), c2t = 1 - 2 * st * st, s2t = 2 * st * ct;
  Mat3 f{};
  if (rho > 1e-12 * d) {
    f = {x[1] / rho,  x[0] / d, -x[0] * x[2] / (d * rho),  //
         -x[0] / rho, x[1] / d, -x[1] * x[2] / (d * rho),  //
         0,           x[2] / d, rho / d};
  } else {
    // A scattering vector along the phi axis: psi has no origin there, so the frame starts from a*'s x.
    const double s = x[2] > 0 ? 1 : -1;
    f = {1, 0, 0, 0, 0, -s, 0, s, 0};
  }
  const Mat3 t{ct, -st, 0, st, ct, 0, 0, 0, 1};
  Mat3 c = t;
  if (psi != 0) {
    const double cp = std::cos(psi * deg), sp = std::sin(psi * deg);
    c = product(t, Mat3{cp, 0, -sp, 0, 1, 0, sp, 0, cp});
  }
  const Mat3 e = product(product(c, f), ub);
  for (std::size_t j = 0; j < 3; ++j) {
    const double length = std::sqrt(el(ub, 1, j + 1) * el(ub, 1, j + 1) + el(ub, 2, j + 1) * el(ub, 2, j + 1) +
                                    el(ub, 3, j + 1) * el(ub, 3, j + 1));
    const double e1 = el(e, 1, j + 1) / length, e2 = el(e, 2, j + 1) / length;
    cosines[2 * j] = e1;
    cosines[2 * j + 1] = e2 * s2t - e1 * c2t;
  }
  return true;
}

}  // namespace orvex::xcad4
