// The transmission model of RUDOD ODUZUV: y = sqrt(A'), A' an intensity over the mean of its parent
// reflection, as a Fourier series in phi, chi and 2 theta. A term of phi order n, chi order m and 2 theta
// order l is cos(n phi) (and a B term with sin(n phi) for n > 0) times cos(m chi) when m and n have the
// same parity, else sin(m chi), times cos(2l theta) for even m, else sin(2l theta); the combined order
// n / N + m / M + l / L may not exceed the bound.
#pragma once

#include <string>
#include <vector>

namespace orvex {

struct CamelOrders {
  int lowest = 0, two_theta = 2, chi = 7, phi = 7;
  double bound = 1.22;
  int parameter_limit = 70;
  int radix() const;  // the largest order + 1
};

struct CamelTerm {
  int n = 0, m = 0, l = 0;
  bool b = false;  // the sin(n phi) term
  int code() const;
};

// The admissible terms in their order: n ascending, then m, then l, A before B.
std::vector<CamelTerm> camel_terms(const CamelOrders& orders);
int camel_code(const CamelTerm& term, const CamelOrders& orders);
// The term of a code.
CamelTerm camel_term_of(int code, const CamelOrders& orders);

// The design row of the angles (radians) times the weight, one entry per term.
std::vector<double> camel_design_row(const CamelOrders& orders, double two_theta, double chi, double phi,
                                     double weight);

// The keys in which the stepwise regression offers the terms, made unique in term order; two_theta_max in
// degrees (above 0).
std::vector<int> camel_keys(const CamelOrders& orders, double two_theta_max);

// A fitted model: the selected terms (flags per term, positive = selected), their coefficients in selection
// order and the packed variance-covariance matrix of the coefficients (upper triangle row by row).
struct CamelValue {
  double value = 0, su = 0;
};
CamelValue camel_evaluate(const CamelOrders& orders, const std::vector<int>& selected, const std::vector<double>& c,
                          const std::vector<double>& covariance, double two_theta, double chi, double phi);

// "A" or "B" followed by "(" l m n " )" as the listings print a term.
std::string camel_label(const CamelTerm& term);

}  // namespace orvex
