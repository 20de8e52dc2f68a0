// Resolution statistics: d shells, the table of unique data against the possible ones, the Wilson
// sums and the EGEN list of possible reflections.
#include "orvex/solve/resolution.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "orvex/solve/merge.hpp"

namespace orvex::solve {
namespace {

using Op = xtalmath::SymOp;  // translations in 24ths

// Monoclinic (b unique) metric of sin²θ: λ²/4 (h² a*² + k² b*² + l² c*² + 2 h l a* c* cos β*).
std::array<double, 6> monoclinic_metric(double lambda, double a, double b, double c, double beta) {
  const double sb = std::sin(beta * std::numbers::pi / 180), cb = std::cos(beta * std::numbers::pi / 180);
  const double as = 1 / (a * sb), bs = 1 / b, cs = 1 / (c * sb);
  const double q = lambda * lambda / 4;
  return {q * as * as, q * bs * bs, q * cs * cs, 0, q * 2 * as * cs * -cb, 0};
}

ReductionSymmetry p21(double lambda) {
  ReductionSymmetry s;
  s.operators.push_back(Op{{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {0, 0, 0}});
  s.operators.push_back(Op{{{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, {0, 12, 0}});
  s.lattice.push_back({0, 0, 0});
  s.noncentrosymmetric = true;
  s.metric = monoclinic_metric(lambda, 7.716, 8.6638, 10.8118, 102.982);
  EXPECT_TRUE(s.make_group());
  return s;
}

ResolutionSettings settings_for(double lambda, double q) {
  ResolutionSettings r;
  r.wavelength = lambda;
  r.cell = {7.716, 8.6638, 10.8118};
  r.max_sin2 = q;
  return r;
}

// The numbers after the label of the table line that begins with `label`.
std::vector<double> row(const std::string& listing, const std::string& label) {
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(label, 0) == 0) {
      std::istringstream values(line.substr(label.size()));
      std::vector<double> v;
      double x;
      while (values >> x) v.push_back(x);
      return v;
    }
  return {};
}

TEST(ResolutionShells, ShellBoundaries) {
  // cubic 10 Å at 1 Å: d(2 0 0) = 5.0, d of sin²θ for 4.99 just inside shell 2
  const double g = 1.0 / 400;
  EXPECT_EQ(ResolutionShells::d_shell(4 * g, 1.0), 1);
  EXPECT_EQ(ResolutionShells::d_shell(std::pow(1 / (2 * 4.99), 2), 1.0), 2);
  EXPECT_EQ(ResolutionShells::d_shell(std::pow(1 / (2 * 0.8), 2), 1.0), 13);
  EXPECT_EQ(ResolutionShells::d_shell(std::pow(1 / (2 * 0.79), 2), 1.0), 14);
  EXPECT_EQ(ResolutionShells::d_shell(0, 1.0), 1);
}

// sin²θ from a cell that closes no lattice: negative (a cell with (V/abc)^2 = -0.0497 gave -0.03 at
// 0.71073 Å, the index -2), undefined, or beyond every shell. Each reflection counts in a shell of
// the tables, never outside them.
TEST(ResolutionShells, EveryReflectionLandsInTheTables) {
  struct Case {
    double sin2;
    std::size_t wilson, d;
  };
  const double lambda = 0.71073;
  const Case cases[] = {{-0.03, 0, 0},
                        {-1e300, 0, 0},
                        {std::nan(""), 0, 0},
                        {2.0, 14, 13},
                        {std::numeric_limits<double>::infinity(), 14, 13}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sin2);
    ResolutionShells shells;
    shells.add(100, 2, c.sin2, lambda, true);
    EXPECT_EQ(shells.wilson_count[c.wilson], 1);
    EXPECT_DOUBLE_EQ(shells.wilson_sum[c.wilson], 50);
    EXPECT_EQ(shells.measured[c.d], 1);
    EXPECT_EQ(shells.unobserved[c.d], 1);
  }
}

// The columns end with the highest shell that holds data; the 2θ printed under 5.00 is that of
// d = 5.0 Å.
TEST(ResolutionTable, Columns) {
  struct Case {
    double d;
    std::size_t columns;
    double last;
  };
  const double lambda = 0.71073;
  for (const Case c : {Case{0.85, 13, 0.80}, Case{1.95, 5, 1.70}}) {
    ResolutionShells shells;
    const double s2 = std::pow(lambda / (2 * c.d), 2);
    shells.add(100, 1, s2, lambda, false);
    std::string listing;
    resolution_statistics(shells, p21(lambda), settings_for(lambda, s2), listing);
    const auto limits = row(listing, " Resolution  Inf");
    ASSERT_EQ(limits.size(), c.columns) << listing;
    EXPECT_DOUBLE_EQ(limits.back(), c.last);
    const auto theta = row(listing, " Two-theta   0.0");
    ASSERT_EQ(theta.size(), c.columns);
    EXPECT_NEAR(theta[0], 2 * std::asin(lambda / 10) * 180 / std::numbers::pi, 0.05);
    EXPECT_EQ(row(listing, " N(measured) ")[c.columns - 1], 1);
  }
}

TEST(ResolutionTable, Layout) {
  ResolutionShells shells;
  const double lambda = 1.0;
  shells.add(100, 1, std::pow(lambda / (2 * 3.0), 2), lambda, true);
  shells.add(100, 1, std::pow(lambda / (2 * 2.2), 2), lambda, false);
  std::string listing;
  ResolutionSettings s = settings_for(lambda, std::pow(lambda / (2 * 2.2), 2));
  resolution_statistics(shells, p21(lambda), s, listing);
  EXPECT_TRUE(
      listing.starts_with("\n\n\n NUMBER OF UNIQUE DATA AS A FUNCTION OF RESOLUTION IN ANGSTROMS\n\n"
                          " Resolution  Inf    5.00    3.50    2.50    2.00\n\n"
                          " N(observed)       0.      0.      0.      1.\n\n"
                          " N(measured)       0.      0.      1.      1.\n\n"
                          " N(theory)   "))
      << listing;
  EXPECT_TRUE(listing.ends_with("\n\n Two-theta   0.0    11.5    16.4    23.1    29.0\n")) << listing;
}

// A complete data set to 1.2 Å in P2₁, every reflection and its equivalents measured: each possible
// unique reflection is counted once, 0 k 0 with k odd not at all.
TEST(ResolutionTable, CompleteDataFillTheoreticalCounts) {
  const double lambda = 0.71073;
  const ReductionSymmetry sym = p21(lambda);
  const double limit = std::pow(lambda / (2 * 1.2), 2);
  HklfSettings hklf;
  std::string screen_listing;
  ReflectionScreen screen(sym, hklf, screen_listing);
  // Independent count: the orbits of the point group 2/m (Friedel opposites included), each
  // named by its smallest member, without the absent 0 k 0 with k odd.
  std::set<std::array<int, 3>> orbits;
  for (int h = -12; h <= 12; ++h)
    for (int k = -12; k <= 12; ++k)
      for (int l = -12; l <= 12; ++l) {
        const double s2 = sym.sin2theta(h, k, l);
        if ((h == 0 && k == 0 && l == 0) || s2 > limit) continue;
        screen.screen(h, k, l, 100, 1);
        if (h == 0 && l == 0 && k % 2 != 0) continue;
        orbits.insert(
            std::min({std::array{h, k, l}, std::array{-h, k, -l}, std::array{-h, -k, -l}, std::array{h, -k, l}}));
      }
  const auto possible = static_cast<long>(orbits.size());
  MergeSettings ms;
  ms.wavelength = lambda;
  ResolutionShells shells;
  std::vector<UniqueReflectionRecord> records;
  std::string listing, window, result;
  merge_equivalents(screen.accepted(), screen.counts(), 0, sym, ms, shells, records, listing, window, result);
  ResolutionSettings rs = settings_for(lambda, screen.counts().max_sin2);
  std::string table;
  resolution_statistics(shells, sym, rs, table);
  const auto measured = row(table, " N(measured) "), theory = row(table, " N(theory)   ");
  ASSERT_EQ(measured.size(), 9u) << table;
  EXPECT_EQ(measured, theory) << table;
  double total = 0;
  for (double x : theory) total += x;
  EXPECT_EQ(total, static_cast<double>(records.size()));
  EXPECT_EQ(static_cast<long>(records.size()), possible);
}

TEST(WilsonSums, ShellsOfTenAndMore) {
  const double lambda = 1.0;
  ResolutionShells shells;
  for (int i = 0; i < 9; ++i)  // s² shell 0: 9 reflections, not used
    shells.add(50, 1, 0.001, lambda, false);
  for (int i = 0; i < 10; ++i)  // s² shell 1 (0.03 <= s² < 0.06): 10, used
    shells.add(i % 2 ? 40 : 20, i % 2 ? 2 : 1, 0.04, lambda, false);
  std::string listing;
  const ResolutionResult r = resolution_statistics(shells, p21(lambda), settings_for(lambda, 0.04), listing);
  const double x = 0.045, y = std::log(20.0);
  EXPECT_DOUBLE_EQ(r.wilson[0], 1);
  EXPECT_DOUBLE_EQ(r.wilson[1], x);
  EXPECT_DOUBLE_EQ(r.wilson[2], x * x);
  EXPECT_NEAR(r.wilson[3], y, 1e-12);
  EXPECT_NEAR(r.wilson[4], x * y, 1e-12);
}

TEST(Egen, ListAndHistogram) {
  const double lambda = 1.0;
  ResolutionShells shells;
  shells.add(100, 1, 0.2, lambda, false);
  const ReductionSymmetry sym = p21(lambda);
  std::string listing;

  ResolutionResult off = resolution_statistics(shells, sym, settings_for(lambda, 0.2), listing);
  EXPECT_TRUE(off.egen_pairs.empty());
  for (double w : off.egen_histogram) EXPECT_EQ(w, 0);

  ResolutionSettings s = settings_for(lambda, 0.2);
  s.egen_dmin = 1.5;
  s.egen_dmax = 4.0;
  long absent_in_range = 0;
  for (int k = 1; k < 20; k += 2) {
    const double s2 = sym.sin2theta(0, k, 0);
    if (s2 >= std::pow(lambda / 8, 2) && s2 <= std::pow(lambda / 3, 2)) ++absent_in_range;
  }
  ASSERT_GT(absent_in_range, 0);
  for (const double emin : {1.2, -1.2}) {
    s.esel_emin = emin;
    const ResolutionResult r = resolution_statistics(shells, sym, s, listing);
    double weight = 0;
    for (double w : r.egen_histogram) weight += w;
    const long pairs = static_cast<long>(r.egen_pairs.size() / 2);
    EXPECT_NEAR(weight, static_cast<double>(pairs - (emin < 0 ? absent_in_range : 0)), 1e-9);
    for (std::size_t i = 0; i < r.egen_pairs.size(); i += 2) {
      EXPECT_GE(r.egen_pairs[i + 1], std::pow(lambda / 8, 2) * (1 - 1e-6));
      EXPECT_LE(r.egen_pairs[i + 1], std::pow(lambda / 3, 2) * (1 + 1e-6));
      EXPECT_EQ(r.egen_pairs[i] - std::floor(r.egen_pairs[i]), 0.5f);
    }
  }
}

}  // namespace
}  // namespace orvex::solve
