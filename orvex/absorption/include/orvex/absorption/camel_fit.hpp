// The calculation stages of RUDOD ODUZUV after the input file is read: the psi-scan lines are grouped
// under parent reflections, each usable line at psi = 0 becomes an observation A' = I / mean I of its
// parent, the normal equations of all model terms are accumulated, a stepwise regression chooses the terms,
// the coefficients get their variance-covariance matrix, and the model corrects the psi-scan observations
// and the main reflection file. Each stage appends its lines to a listing; a stage that fails lists why and
// returns false.
#pragma once

#include "xtalmath/symop.hpp"

#include <array>
#include <iosfwd>
#include <string>
#include <vector>

#include "orvex/absorption/camel_model.hpp"

namespace orvex {

using CamelListing = std::vector<std::string>;

// One measured reflection: angles in degrees.
struct CamelLine {
  int h = 0, k = 0, l = 0;
  double two_theta = 0, omega = 0, chi = 0, phi = 0, psi = 0, intensity = 0, sigma = 0;
};

// A Laue operator (an xtalmath::SymOp) acts on the indices: new (h, k, l) = apply_to_hkl(h, k, l), the
// matrix rows in the order camel.ins gives them being the rotation's columns (camel_operator,
// camel_operator_rows).

// The operator whose effect on (h, k, l) has these rows: new h = rows[0][0] h + rows[0][1] k + rows[0][2] l,
// new k = rows[1][0] h + ..., new l = rows[2][0] h + ...
xtalmath::SymOp camel_operator(const xtalmath::SymOp::Rot& rows);
// Those rows again, as camel.ins writes them.
xtalmath::SymOp::Rot camel_operator_rows(const xtalmath::SymOp& o);

inline constexpr int camel_max_operators = 24;
inline constexpr int camel_max_parents = 30;

struct CamelObservation {
  int h = 0, k = 0, l = 0, parent = 0;  // parent counted from 1
  double two_theta = 0, chi = 0, phi = 0, intensity = 0, sigma = 0;
  double a_dash = 0, sigma_a_dash = 0, sqwt = 1.0;
  std::vector<double> row;  // the design row, one entry per model term
};

struct CamelDesign {
  CamelOrders orders;
  std::vector<std::array<int, 3>> parents;
  std::vector<double> mean_intensity, mean_sigma2;  // per parent
  double two_theta_max = 0;                         // over all lines, whatever their psi
  std::vector<CamelObservation> observations;
};

// Groups the lines, keeps the psi = 0 lines with I - 3 sigma(I) >= 0 and forms their observations.
bool camel_design(const std::vector<CamelLine>& lines, const std::vector<xtalmath::SymOp>& operators,
                  CamelDesign& design, CamelListing& listing);

// The normal equations of all terms: the upper triangle packed by rows, the right-hand side, sum of y^2.
struct CamelNormalEquations {
  int terms = 0, observations = 0;
  std::vector<double> matrix, rhs;
  double sum_y2 = 0;
  std::vector<int> codes, keys;
};
bool camel_normal_equations(const CamelDesign& design, CamelNormalEquations& normal, CamelListing& listing);

// The model chosen by the stepwise regression: flags per term (positive = in the model), the inverse of the
// reduced normal matrix (packed), the right-hand side of the model terms and the residual variance.
struct CamelSelection {
  std::vector<int> keys;
  int model_terms = 0;
  std::vector<double> inverse, rhs;
  double s2 = 0;
};
bool camel_stepwise(const CamelNormalEquations& normal, CamelSelection& selection, CamelListing& listing);

// In-place inversion of a packed symmetric positive definite matrix of order n; 0, or the packed position
// (from 1) of the diagonal whose pivot was not positive.
int camel_invert_packed(std::vector<double>& packed, int n);

// The correlation listing of the chosen model.
void camel_correlations(const CamelOrders& orders, const CamelNormalEquations& normal, const CamelSelection& selection,
                        CamelListing& listing);

struct CamelFit {
  CamelOrders orders;
  std::vector<int> selected;                     // per term, positive = in the model
  std::vector<double> coefficients, covariance;  // model terms in term order; packed
  double sum_squares = 0, s = 0;
  int observations = 0;
};
bool camel_coefficients(const CamelDesign& design, const CamelNormalEquations& normal, const CamelSelection& selection,
                        CamelFit& fit, CamelListing& listing);

// Multilinear interpolation of a table (first dimension fastest), extrapolating from the end intervals.
double camel_interpolate(const std::vector<std::vector<double>>& axes, const std::vector<double>& point,
                         const std::vector<double>& table);
// ln A* of a sphere at Bragg angle theta (degrees) and mu R.
double camel_sphere_log_correction(double theta, double mu_r);

struct CamelFactor {
  double f = 0, su = 0;
  bool ok = false;
};
// The correction factor of a setting (angles in radians): A* / A'calc.
CamelFactor camel_factor(const CamelFit& fit, double mu_r, double two_theta, double chi, double phi);

// R of each parent's equivalents before and after correcting the psi-scan observations.
struct CamelParentSpread {
  int parent = 0;
  double before = 0, after = 0;
};
std::vector<CamelParentSpread> camel_correct_psi(const CamelDesign& design, const CamelFit& fit, CamelListing& listing);

// Corrects the psi = 0 reflections of the main file into SHELX records (batch 1) ending with the zero
// record; returns false when the stream refused a line.
struct CamelScaling {
  double max = -1.0e20, min = 1.0e20, sum = 0;
  int count = 0, skipped = 0;
};
bool camel_correct_main(const std::vector<CamelLine>& lines, const CamelFit& fit, double mu, double mu_r,
                        std::ostream& out, CamelScaling& scaling, CamelListing& listing);

}  // namespace orvex
