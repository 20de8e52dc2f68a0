// The absorption surface of DIFABS and its least-squares fit: the correction factor of a reflection is
// the product of a primary-beam and a secondary-beam factor, each 1 plus a Fourier-type series of 34 terms
// in the beam's azimuth phi and rescaled elevation mu' with one common set of coefficients, optionally
// times 1 plus a series of 10 terms in theta. Gauss-Newton cycles bring A Fo towards Fc; each cycle solves
// its normal equations through a scaled, damped eigen-decomposition.
#pragma once

#include <array>
#include <cstddef>

#include "xtalmath/api.hpp"

namespace orvex {

inline constexpr int difabs_path_terms = 34;
inline constexpr int difabs_theta_terms = 10;
inline constexpr int difabs_max_terms = difabs_path_terms + difabs_theta_terms;

// The beams of one reflection: azimuths and rescaled elevations of the primary and secondary paths and
// the Bragg angle, all in radians.
struct DifabsBeams {
  double phi_p = 0, mu_p = 0, phi_s = 0, mu_s = 0, theta = 0;
};

// The basis values: 34 for the primary path, 34 for the secondary path, then sin k theta and cos k theta
// (k = 1...5).
struct DifabsBasis {
  std::array<double, 2 * difabs_path_terms + difabs_theta_terms> values{};
};
DifabsBasis difabs_basis(const DifabsBeams& beams);

using DifabsCoefficients = std::array<double, difabs_max_terms>;

struct DifabsFactor {
  double primary = 1, secondary = 1, theta = 1;
  double a = 1;  // the factor on F: intensities change by a^2
};
DifabsFactor difabs_factor(const DifabsCoefficients& c, const DifabsBasis& basis, bool with_theta);

// Agreement of A Fo with Fc over the reflections added.
struct DifabsResiduals {
  long count = 0;
  double sum_fc = 0, sum_fc2 = 0, sum_abs = 0, sum_sq = 0;
  void add(double fc, double afo);
  double r() const { return sum_fc > 0 ? sum_abs / sum_fc : 0; }
  double rms() const;
};

// The normal equations of one cycle. Cycle 1 takes A = 1; the theta terms join the parameters from
// cycle 2 on when they are wanted (the theta factor itself from cycle 3 on).
class DifabsNormalEquations {
 public:
  DifabsNormalEquations(int cycle, bool theta_dependence);
  int parameters() const { return n_; }
  // Adds one reflection; returns the A Fo it was compared with.
  double add(const DifabsCoefficients& c, const DifabsBasis& basis, double fo, double fc);
  const DifabsResiduals& residuals() const { return residuals_; }
  // The shifts of the coefficients: each parameter scaled to unit diagonal, directions with eigenvalues
  // at or below 5e-5 left out, the others damped by 1e-4 in cycle 1, 5e-5 in cycle 2 and not later.
  DifabsCoefficients shifts() const;

 private:
  int cycle_ = 1;
  int n_ = difabs_path_terms;
  bool theta_factor_ = false;
  std::array<double, difabs_max_terms * difabs_max_terms> m_{};  // lower triangle used, (j, i) at j * 44 + i
  std::array<double, difabs_max_terms> v_{};
  DifabsResiduals residuals_;
};

// ---- the beams of a reflection measured in bisecting geometry

// The angle (degrees) whose tangent is y / x, in -90 to 270: 90 (plus 180 for y <= 0) when x is 0.
double difabs_arctan(double x, double y);
// The angle brought into 0 to 360.
double difabs_norm(double angle);

// The setting angles (degrees) of the scattering vector UB h (UB column by column) with |UB h| = 1/d:
// chi and phi of the diffractometer, omega always 0.
struct DifabsSetting {
  double chi = 0, phi = 0, omega = 0;
};
DifabsSetting difabs_setting(const xtalmath::Mat3& ub, double h, double k, double l, double inverse_d);

// Azimuths (0 to 360) and elevations of the primary and secondary beam in the phi-axis frame, degrees.
struct DifabsPaths {
  double phi_p = 0, phi_s = 0, mu_p = 0, mu_s = 0;
};
DifabsPaths difabs_bisect(double chi, double phi, double sin_theta, double cos_theta);

// The elevation rescaled for the series: sign(mu) sqrt|mu| 7 lambda (mu in degrees), and back.
double difabs_rescaled(double mu_degrees, double wavelength);
double difabs_elevation_degrees(double rescaled, double wavelength);

// The beams of one reflection as the surface takes them, in radians: azimuths, rescaled elevations
// (taken as degrees) and theta.
DifabsBeams difabs_beams(const DifabsPaths& paths, double sin_theta, double cos_theta, double wavelength);

}  // namespace orvex
