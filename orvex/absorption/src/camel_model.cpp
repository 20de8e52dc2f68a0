/*
 * Evaluates a correction surface expanded in cosines and sines of two theta, chi and phi, and
 * converts its terms to and from integer codes, keys and labels. for_each_term fixes which terms
 * exist and in what order. camel_terms, camel_design_row, camel_keys and camel_evaluate all lean
 * on that order, so position i means the same term in each of them. Changing the loop nesting or a
 * skip rule would shift selections and coefficients already held by position.
 */
#include "orvex/absorption/camel_model.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace orvex {

namespace {

// The admissible (n, m, l) with their phi, chi and 2 theta factors, in term order.
template <class Visit>
void for_each_term(const CamelOrders& o, double two_theta, double chi, double phi, Visit visit) {
  // Single precision, as the bound was laid out: 1.22 admits n + m <= 8 for l = 0 with orders 7, 7, 2.
  const float bound = static_cast<float>(o.bound);
  for (int n = o.lowest; n <= o.phi; ++n) {
    const float fn = static_cast<float>(n) / static_cast<float>(o.phi);
    if (fn > bound) continue;
    const double cos_n = n == 0 ? 1.0 : std::cos(n * phi), sin_n = std::sin(n * phi);
    for (int m = o.lowest; m <= o.chi; ++m) {
      const float fm = fn + static_cast<float>(m) / static_cast<float>(o.chi);
      if (fm > bound) continue;
      // With n and m both even or both odd the chi factor is cos(m chi), otherwise sin(m chi).
      // That sine is zero for m = 0, so the term is dropped.
      const bool same_parity = (m % 2) == (n % 2);
      if (!same_parity && m == 0) continue;
      const double chi_factor = same_parity ? (m == 0 ? 1.0 : std::cos(m * chi)) : std::sin(m * chi);
      for (int l = o.lowest; l <= o.two_theta; ++l) {
        if (fm + static_cast<float>(l) / static_cast<float>(o.two_theta) > bound) continue;
        const bool odd_m = m % 2 == 1;
        // An odd m takes sin(l two theta), which vanishes for l = 0, so such a term would add an
        // empty column to the design.
        if (odd_m && l == 0) continue;
        const double theta_factor = odd_m ? std::sin(l * two_theta) : (l == 0 ? 1.0 : std::cos(l * two_theta));
        visit(CamelTerm{n, m, l, false}, theta_factor * chi_factor * cos_n);
        if (n > 0) visit(CamelTerm{n, m, l, true}, theta_factor * chi_factor * sin_n);
      }
    }
  }
}

}  // namespace

// One more than the largest order, so that n, m and l each fit in a single digit.
int CamelOrders::radix() const { return std::max({lowest, two_theta, chi, phi}) + 1; }

// Orders as digits, with the sign marking a B term: radix 8 with l = 1, m = 2, n = 3 gives 64 + 16
// + 3 = 83, or -83 for B. B terms have n > 0, so their code is never zero and the sign survives.
int camel_code(const CamelTerm& t, const CamelOrders& o) {
  const int r = o.radix();
  const int code = t.l * r * r + t.m * r + t.n;
  return t.b ? -code : code;
}

CamelTerm camel_term_of(int code, const CamelOrders& o) {
  const int r = o.radix(), a = std::abs(code);
  return {a % r, (a / r) % r, a / (r * r), code < 0};
}

std::vector<CamelTerm> camel_terms(const CamelOrders& orders) {
  std::vector<CamelTerm> terms;
  // The angles can be zero because the orders alone decide which terms are visited.
  for_each_term(orders, 0, 0, 0, [&](const CamelTerm& t, double) { terms.push_back(t); });
  return terms;
}

std::vector<double> camel_design_row(const CamelOrders& orders, double two_theta, double chi, double phi,
                                     double weight) {
  std::vector<double> row;
  row.reserve(static_cast<std::size_t>(orders.parameter_limit));
  for_each_term(orders, two_theta, chi, phi, [&](const CamelTerm&, double x) { row.push_back(x * weight); });
  return row;
}

std::vector<int> camel_keys(const CamelOrders& orders, double two_theta_max) {
  // The ratio is cut to a whole number before the multiplication: a maximum of 50 gives 12.96,
  // then 12, and nc = 1250.
  const int nc = 100 * static_cast<int>(std::pow(180.0 / two_theta_max, 2)) + 50;
  std::vector<int> keys;
  for (const CamelTerm& t : camel_terms(orders)) {
    int key = 101 * t.n * t.n + 99 * t.m * t.m + nc * t.l * t.l + (t.b ? 2 : 1);
    // Raised until it differs from every earlier key.
    while (std::find(keys.begin(), keys.end(), key) != keys.end()) ++key;
    keys.push_back(key);
  }
  return keys;
}

// Coefficients and covariance count only the selected terms. The covariance is the upper triangle
// packed by rows, for three terms 00, 01, 02, 11, 12, 22.
CamelValue camel_evaluate(const CamelOrders& orders, const std::vector<int>& selected, const std::vector<double>& c,
                          const std::vector<double>& covariance, double two_theta, double chi, double phi) {
  CamelValue out;
  std::vector<double> x;
  std::size_t index = 0;
  for_each_term(orders, two_theta, chi, phi, [&](const CamelTerm&, double value) {
    if (index < selected.size() && selected[index] > 0 && x.size() < c.size()) {
      x.push_back(value);
      out.value += value * c[x.size() - 1];
    }
    ++index;
  });
  double s2 = 0;
  std::size_t p = 0;
  for (std::size_t i = 0; i < x.size(); ++i)
    for (std::size_t j = i; j < x.size(); ++j, ++p) {
      // Skipping still advances p, which keeps the packed position in step with i and j.
      if (p >= covariance.size() || x[i] == 0 || x[j] == 0) continue;
      s2 += (i == j ? 1 : 2) * covariance[p] * x[i] * x[j];
    }
  out.su = std::sqrt(std::max(0.0, s2));
  return out;
}

std::string camel_label(const CamelTerm& t) {
  return std::string(t.b ? "B" : "A") + "(" + std::to_string(t.l) + " " + std::to_string(t.m) + " " +
         std::to_string(t.n) + " )";
}

}  // namespace orvex
