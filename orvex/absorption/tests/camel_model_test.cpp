// The RUDOD ODUZUV term set worked out by hand from its rules: the count, the order, the factors of a
// design row, the keys of the stepwise regression and a model's value with its uncertainty.
#include "orvex/absorption/camel_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace orvex {
namespace {

// Checks an absorption model built as a series in three angles, from its list of terms to a fitted
// value with its uncertainty. The position of a term in that list is the shared index: design
// rows, regression keys and selection flags are all read by it. A change of term order therefore
// breaks the later tests as well as the first.
TEST(CamelModel, TermsInTheirOrder) {
  const CamelOrders orders;
  const std::vector<CamelTerm> terms = camel_terms(orders);
  ASSERT_EQ(terms.size(), 66u);
  // n runs slowest, then m, then l, with B directly after its A. The n = 0 entries have no B,
  // since sin(n phi) would be zero.
  const CamelTerm first[] = {{0, 0, 0, false}, {0, 0, 1, false}, {0, 0, 2, false}, {0, 1, 1, false}, {0, 1, 2, false},
                             {0, 2, 0, false}, {0, 2, 1, false}, {0, 3, 1, false}, {0, 4, 0, false}, {0, 4, 1, false},
                             {0, 5, 1, false}, {0, 6, 0, false}, {1, 1, 1, false}, {1, 1, 1, true}};
  for (std::size_t i = 0; i < std::size(first); ++i) {
    EXPECT_EQ(terms[i].n, first[i].n) << i;
    EXPECT_EQ(terms[i].m, first[i].m) << i;
    EXPECT_EQ(terms[i].l, first[i].l) << i;
    EXPECT_EQ(terms[i].b, first[i].b) << i;
  }
  EXPECT_EQ(camel_label(terms[64]), "A(0 2 6 )");
  EXPECT_EQ(camel_label(terms[65]), "B(0 2 6 )");
  // Codes in radix 8, B negative, and back.
  EXPECT_EQ(camel_code({6, 2, 0, true}, orders), -(2 * 8 + 6));
  // The magnitude is l * 64 + m * 8 + n, so 73 splits into 1, 1, 1, and the minus sign marks B.
  const CamelTerm back = camel_term_of(-(1 * 64 + 1 * 8 + 1), orders);
  EXPECT_EQ(back.n, 1);
  EXPECT_EQ(back.m, 1);
  EXPECT_EQ(back.l, 1);
  EXPECT_TRUE(back.b);
}

TEST(CamelModel, DesignRowFactors) {
  const CamelOrders orders;
  const double tt = 0.7, chi = 0.4, phi = 1.1, w = 2.0;
  const std::vector<double> row = camel_design_row(orders, tt, chi, phi, w);
  ASSERT_EQ(row.size(), 66u);
  // The weight multiplies the constant term too, so it scales the whole row.
  EXPECT_DOUBLE_EQ(row[0], w);                                                    // (0 0 0) A
  EXPECT_NEAR(row[1], w * std::cos(tt), 1e-15);                                   // (0 0 1) A
  EXPECT_NEAR(row[3], w * std::sin(tt) * std::sin(chi), 1e-15);                   // (0 1 1) A
  EXPECT_NEAR(row[5], w * std::cos(2 * chi), 1e-15);                              // (0 2 0) A
  EXPECT_NEAR(row[12], w * std::sin(tt) * std::cos(chi) * std::cos(phi), 1e-15);  // (1 1 1) A
  EXPECT_NEAR(row[13], w * std::sin(tt) * std::cos(chi) * std::sin(phi), 1e-15);  // (1 1 1) B
}

TEST(CamelModel, KeysOfTheStepwiseRegression) {
  const CamelOrders orders;
  const std::vector<CamelTerm> terms = camel_terms(orders);
  const std::vector<int> keys = camel_keys(orders, 45);
  auto key_of = [&](int n, int m, int l, bool b) {
    for (std::size_t i = 0; i < terms.size(); ++i)
      if (terms[i].n == n && terms[i].m == m && terms[i].l == l && terms[i].b == b) return keys[i];
    // No expected key is -1, so a term missing from the list fails the comparison.
    return -1;
  };
  EXPECT_EQ(key_of(0, 0, 0, false), 1);
  // With n = m = 0 these keys grow with l squared: 1 + 1650 = 1651, then 1 + 4 * 1650 = 6601.
  EXPECT_EQ(key_of(0, 0, 1, false), 1651);
  EXPECT_EQ(key_of(0, 0, 2, false), 6601);
  EXPECT_EQ(key_of(0, 2, 0, false), 397);
  EXPECT_EQ(key_of(2, 0, 0, false), 405);
  EXPECT_EQ(key_of(2, 0, 0, true), 406);
  for (std::size_t i = 0; i < keys.size(); ++i)
    for (std::size_t j = i + 1; j < keys.size(); ++j) EXPECT_NE(keys[i], keys[j]);
}

TEST(CamelModel, ValueAndUncertaintyOfAFittedModel) {
  const CamelOrders orders;
  std::vector<int> selected(66, 0);
  // With nothing selected, empty coefficients and covariances are accepted and the value is zero.
  EXPECT_EQ(camel_evaluate(orders, selected, {}, {}, 0.5, 0.3, 0.2).value, 0.0);
  selected[0] = 1;  // constant
  selected[5] = 1;  // cos 2 chi
  const double chi = 0.3;
  // Variances 0.01 and 0.04, covariance 0.005.
  const CamelValue v = camel_evaluate(orders, selected, {1.0, 0.1}, {0.01, 0.005, 0.04}, 0.5, chi, 0.2);
  const double x2 = std::cos(2 * chi);
  EXPECT_NEAR(v.value, 1.0 + 0.1 * x2, 1e-15);
  // The covariances are a packed triangle, so the off-diagonal 0.005 is stored once but counts
  // twice. With x2 = 0.8253 the variance is 0.01 + 0.00825 + 0.02725 = 0.0455, giving su of about
  // 0.213.
  EXPECT_NEAR(v.su, std::sqrt(0.01 + 2 * 0.005 * x2 + 0.04 * x2 * x2), 1e-15);
}

}  // namespace
}  // namespace orvex
