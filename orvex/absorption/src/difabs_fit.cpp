/*
 * Fits an empirical absorption factor A, the product of a Fourier sum for the primary beam, one
 * for the secondary beam and one in theta, so that A times Fo follows Fc. Setting angles are
 * turned into beam angles in radians and then into a basis of sines and cosines. The normal
 * equations gather reflections under one set of coefficients, and shifts() solves them once all
 * are added. The cycle number decides which terms take part and how strongly the solution is
 * damped.
 */
#include "orvex/absorption/difabs_fit.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "xtalmath/matrix.hpp"

namespace orvex {

namespace {

// The 34 functions of one path, in their order: sin k phi, cos k phi (k 1-6), sin k mu', cos k mu' (k 1-4),
// sin(k phi + mu') (k 1-4), sin(k phi + k mu') (k 2-4), cos(k phi + mu') (k 1-4), cos(k phi + k mu') (k 2-4).
void path_terms(double phi, double mu, double* out) {
  int i = 0;
  for (int k = 1; k <= 6; ++k) out[i++] = std::sin(k * phi);
  for (int k = 1; k <= 6; ++k) out[i++] = std::cos(k * phi);
  for (int k = 1; k <= 4; ++k) out[i++] = std::sin(k * mu);
  for (int k = 1; k <= 4; ++k) out[i++] = std::cos(k * mu);
  for (int k = 1; k <= 4; ++k) out[i++] = std::sin(k * phi + mu);
  // Starts at k = 2 because sin(phi + mu) is already in the group above; a repeated function would
  // make two columns of the normal matrix equal.
  for (int k = 2; k <= 4; ++k) out[i++] = std::sin(k * (phi + mu));
  for (int k = 1; k <= 4; ++k) out[i++] = std::cos(k * phi + mu);
  for (int k = 2; k <= 4; ++k) out[i++] = std::cos(k * (phi + mu));
}

}  // namespace

// Layout of the values: 34 primary terms, 34 secondary terms, then sin k theta and cos k theta for
// k 1-5. The factor and the derivatives index by these offsets.
DifabsBasis difabs_basis(const DifabsBeams& b) {
  DifabsBasis basis;
  double* v = basis.values.data();
  path_terms(b.phi_p, b.mu_p, v);
  path_terms(b.phi_s, b.mu_s, v + difabs_path_terms);
  double* t = v + 2 * difabs_path_terms;
  for (int k = 1; k <= 5; ++k) {
    t[k - 1] = std::sin(k * b.theta);
    t[k + 4] = std::cos(k * b.theta);
  }
  return basis;
}

DifabsFactor difabs_factor(const DifabsCoefficients& c, const DifabsBasis& basis, bool with_theta) {
  DifabsFactor f;
  const double* v = basis.values.data();
  // Both beams share the same 34 coefficients; only the basis values differ.
  for (int k = 0; k < difabs_path_terms; ++k) {
    f.primary += c[static_cast<std::size_t>(k)] * v[k];
    f.secondary += c[static_cast<std::size_t>(k)] * v[k + difabs_path_terms];
  }
  if (with_theta)
    for (int m = 0; m < difabs_theta_terms; ++m)
      f.theta += c[static_cast<std::size_t>(difabs_path_terms + m)] * v[2 * difabs_path_terms + m];
  f.a = f.theta * f.secondary * f.primary;
  return f;
}

void DifabsResiduals::add(double fc, double afo) {
  ++count;
  sum_fc += fc;
  sum_fc2 += fc * fc;
  sum_abs += std::abs(fc - afo);
  sum_sq += (fc - afo) * (fc - afo);
}

// Relative to Fc: one reflection with fc 10 and afo 9 gives sqrt(1 / 100) = 0.1. No reflections,
// or only zero fc, give 0.
double DifabsResiduals::rms() const { return sum_fc2 > 0 ? std::sqrt(sum_sq / sum_fc2) : 0; }

// Theta terms are fitted from cycle 2 on but enter the factor only from cycle 3, when a cycle that
// fitted them has gone before.
DifabsNormalEquations::DifabsNormalEquations(int cycle, bool theta_dependence)
    : cycle_(cycle),
      n_(theta_dependence && cycle > 1 ? difabs_max_terms : difabs_path_terms),
      theta_factor_(theta_dependence && cycle > 2) {}

double DifabsNormalEquations::add(const DifabsCoefficients& c, const DifabsBasis& basis, double fo, double fc) {
  DifabsFactor f;
  // In cycle 1 the coefficients are not looked at and the factor keeps its default members.
  if (cycle_ > 1) f = difabs_factor(c, basis, theta_factor_);
  const double afo = f.a * fo;
  residuals_.add(fc, afo);
  const double delta = fc - afo;
  std::array<double, difabs_max_terms> d{};
  const double* v = basis.values.data();
  // Product rule: each coefficient acts through both beams, so its derivative has two parts.
  for (int k = 0; k < difabs_path_terms; ++k)
    d[static_cast<std::size_t>(k)] = (v[k] * f.secondary + v[k + difabs_path_terms] * f.primary) * f.theta * fo;
  // m starts at 34, so v[34 + m] starts at 68, the first theta term.
  for (int m = difabs_path_terms; m < n_; ++m)
    d[static_cast<std::size_t>(m)] = v[difabs_path_terms + m] * f.primary * f.secondary * fo;
  for (int j = 0; j < n_; ++j) {
    const double dj = d[static_cast<std::size_t>(j)];
    // Only i <= j is filled, and the row stride stays difabs_max_terms even when n_ is smaller;
    // shifts() reads it the same way.
    double* row = m_.data() + j * difabs_max_terms;
    for (int i = 0; i <= j; ++i) row[i] += d[static_cast<std::size_t>(i)] * dj;
    v_[static_cast<std::size_t>(j)] += dj * delta;
  }
  return afo;
}

DifabsCoefficients DifabsNormalEquations::shifts() const {
  const int n = n_;
  // Gives 1e-4 in cycle 1, 5e-5 in cycle 2 and 0 from cycle 3 on.
  const double damping = std::max(0.0, 1e-4 - (cycle_ - 1) * 5e-5);
  std::vector<double> s(static_cast<std::size_t>(n)), v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double diagonal = m_[static_cast<std::size_t>(i * difabs_max_terms + i)];
    // Scales the diagonal to 1 so that one eigenvalue limit suits all terms; a vanishing diagonal
    // is left unscaled instead of dividing by zero.
    s[static_cast<std::size_t>(i)] = std::abs(diagonal) > 1e-12 ? 1 / std::sqrt(diagonal) : 1;
    v[static_cast<std::size_t>(i)] = s[static_cast<std::size_t>(i)] * v_[static_cast<std::size_t>(i)];
  }
  // The scaled matrix, packed upper triangle column by column, for the Jacobi solution.
  std::vector<double> packed(static_cast<std::size_t>(n * (n + 1) / 2));
  for (int col = 0, p = 0; col < n; ++col)
    for (int row = 0; row <= col; ++row, ++p)
      packed[static_cast<std::size_t>(p)] = s[static_cast<std::size_t>(col)] *
                                            m_[static_cast<std::size_t>(col * difabs_max_terms + row)] *
                                            s[static_cast<std::size_t>(row)];
  std::vector<double> vectors(static_cast<std::size_t>(n * n));
  xtalmath::EIGEN(packed, vectors, n, 0);
  DifabsCoefficients shift{};
  for (int i = 0; i < n; ++i) {
    const double lambda = packed[static_cast<std::size_t>(i * (i + 1) / 2 + i)];
    // Directions the data hardly determine get no shift. Written as a negation, the test drops a
    // NaN too.
    if (!(lambda > 5e-5)) continue;
    double y = 0;
    for (int j = 0; j < n; ++j) y += v[static_cast<std::size_t>(j)] * vectors[static_cast<std::size_t>(i * n + j)];
    const double z = y / (lambda + damping);
    for (int j = 0; j < n; ++j)
      shift[static_cast<std::size_t>(j)] +=
          s[static_cast<std::size_t>(j)] * z * vectors[static_cast<std::size_t>(i * n + j)];
  }
  return shift;
}

namespace {

// The same rounded constant serves both ways, so degrees made here return to the radians they came
// from.
constexpr double radian = 0.0174533;

}  // namespace

// Takes x before y and returns degrees from -90 up to 270: (1, -1) gives -45, (-1, 0) gives 180,
// and (0, 0) gives 270.
double difabs_arctan(double x, double y) {
  if (x != 0) return std::atan(y / x) / radian + (x < 0 ? 180 : 0);
  return y <= 0 ? 270 : 90;
}

double difabs_norm(double angle) {
  for (int i = 0; i < 10 && angle < 0; ++i) angle += 360;
  return std::fmod(angle, 360.0);
}

DifabsSetting difabs_setting(const xtalmath::Mat3& ub, double h, double k, double l, double inverse_d) {
  double x[3];
  for (int i = 0; i < 3; ++i) x[i] = (ub[i] * h + ub[3 + i] * k + ub[6 + i] * l) / inverse_d;
  const double t = std::clamp(-x[2], -1.0, 1.0);
  const double u = std::sqrt(1 - t * t);
  const double chi = difabs_arctan(u, t);
  double phi = 0;
  // Near the z axis phi is undetermined and stays 0, which also avoids dividing by a tiny u.
  if (u > 1e-4) phi = difabs_arctan(std::clamp(x[1] / u, -1.0, 1.0), std::clamp(x[0] / u, -1.0, 1.0));
  // The CAD4's phi and chi turn the other way round.
  DifabsSetting s;
  s.phi = -phi;
  s.chi = -chi;
  return s;
}

// Both beams have the same elevation, the arcsine of p. At chi 0, phi 0 and theta 30, w is 30 and
// the azimuths are 30 and 150.
DifabsPaths difabs_bisect(double chi, double phi, double sin_theta, double cos_theta) {
  const double p = std::sin(chi * radian) * sin_theta;
  const double mu = difabs_arctan(std::sqrt(std::max(0.0, 1 - p * p)), p);
  const double w = std::atan(sin_theta / cos_theta * std::cos(chi * radian)) / radian;
  return {difabs_norm(phi + w), difabs_norm(phi - w + 180), mu, mu};
}

// Keeps the sign and is undone by difabs_elevation_degrees: at wavelength 0.7, 4 degrees becomes 2
// * 4.9 = 9.8, and 9.8 * 9.8 / 24.01 gives 4 again.
double difabs_rescaled(double mu_degrees, double wavelength) {
  const double root = std::sqrt(std::abs(mu_degrees)) * 7 * wavelength;
  return mu_degrees > 0 ? root : mu_degrees < 0 ? -root : 0.0;
}

double difabs_elevation_degrees(double rescaled, double wavelength) {
  const double seven = 7 * wavelength;
  return rescaled * std::abs(rescaled) / (seven * seven);
}

DifabsBeams difabs_beams(const DifabsPaths& paths, double sin_theta, double cos_theta, double wavelength) {
  // The rescaled elevation is an angle in degrees too (at most 7 lambda sqrt 90).
  return {paths.phi_p * radian, difabs_rescaled(paths.mu_p, wavelength) * radian, paths.phi_s * radian,
          difabs_rescaled(paths.mu_s, wavelength) * radian, std::atan2(sin_theta, cos_theta)};
}

}  // namespace orvex
