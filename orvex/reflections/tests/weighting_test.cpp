// The weighting-scheme analysis: the WGHT card and parameter count of a SHELXL listing, SHELXL's weight,
// and the tables of sucrose checked against a plain recomputation from the structure-factor file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "orvex/reflections/weighting.hpp"
#include "reflections_fixture.hpp"
#include "weighting_fixture.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex {
namespace {

class Weighting : public test::ReflectionFolder {
 protected:
  WtanalSettings sucrose_settings() const {
    WtanalSettings set;
    set.scheme.a = 0.0388f;
    set.scheme.b = 0.0146f;
    set.scheme.npar = 224;
    set.lambda = 0.71073f;
    const xtalmath::UnitCell cell(7.7160, 8.6638, 10.8118, 90.0, 102.982, 90.0);
    set.sintl = [cell](int h, int k, int l) { return 0.5 * std::sqrt(cell.inverse_d2(h, k, l)); };
    return set;
  }
  // A small .fcf of the given records (h, k, l, Fc^2, Fo^2, sigma).
  std::string fcf(const std::vector<std::array<double, 6>>& rows) const {
    std::string text = "data_x\n_shelx_refln_list_code 4\nloop_\n _refln_index_h\n";
    char line[96];
    for (const auto& r : rows) {
      std::snprintf(line, sizeof line, "%4d%4d%4d%12.2f%12.2f%10.2f o\n", static_cast<int>(r[0]),
                    static_cast<int>(r[1]), static_cast<int>(r[2]), r[3], r[4], r[5]);
      text += line;
    }
    return write("x.fcf", text);
  }
};

TEST_F(Weighting, ListingGivesWghtAndParameterCount) {
  struct Case {
    const char* text;
    int code;
    float a, b, c, f;
    int npar;
  };
  const Case cases[] = {
      // Two numbers set a and b; the rest keep SHELXL's defaults.
      {" \n WGHT    0.038800    0.014600\n Total number of l.s. parameters =    224    Maximum\n", 0, 0.0388f, 0.0146f,
       0.0f, 0.333333f, 224},
      // Without carriage control the count starts in column 34.
      {"WGHT 0.05 0 -2 0 0 0.5\nTotal number of l.s. parameters =     17\n", 0, 0.05f, 0.0f, -2.0f, 0.5f, 17},
      {" Total number of l.s. parameters =     31\n", 1, 0.1f, 0.0f, 0.0f, 0.333333f, 31},
      {"wght 0.2\n", 2, 0.2f, 0.0f, 0.0f, 0.333333f, 0},
      {"nothing here\n", 3, 0.1f, 0.0f, 0.0f, 0.333333f, 0},
      // A line whose first four columns are blank is never the WGHT card.
      {"     WGHT 0.3\nTotal number of l.s. parameters =      5\n", 1, 0.1f, 0.0f, 0.0f, 0.333333f, 5},
  };
  for (const Case& c : cases) {
    WeightingScheme w;
    EXPECT_EQ(read_weighting_scheme(write("shelxl.lst", c.text), w), c.code) << c.text;
    EXPECT_FLOAT_EQ(w.a, c.a) << c.text;
    EXPECT_FLOAT_EQ(w.b, c.b) << c.text;
    EXPECT_FLOAT_EQ(w.c, c.c) << c.text;
    EXPECT_FLOAT_EQ(w.f, c.f) << c.text;
    EXPECT_EQ(w.npar, c.npar) << c.text;
  }
  WeightingScheme w;
  EXPECT_EQ(read_weighting_scheme(path("missing.lst"), w), 3);
}

TEST_F(Weighting, ShelxlWeight) {
  WeightingScheme w;
  w.a = 0.04f;
  w.b = 0.5f;
  // c = 0: 1 / (sigma^2 + (aP)^2 + bP) with P = f max(Fo^2, 0) + (1 - f) Fc^2.
  const double p_exact = 0.333333 * 100.0 + (1 - 0.333333) * 130.0;
  EXPECT_NEAR(shelxl_weight(w, 0.3f, 100.0f, 5.0f, 130.0f, 0.71073f),
              1.0 / (25.0 + std::pow(0.04 * p_exact, 2) + 0.5 * p_exact), 1e-6);
  // A negative Fo^2 enters P as 0.
  const double p_neg = (1 - 0.333333) * 130.0;
  EXPECT_NEAR(shelxl_weight(w, 0.3f, -40.0f, 5.0f, 130.0f, 0.71073f),
              1.0 / (25.0 + std::pow(0.04 * p_neg, 2) + 0.5 * p_neg), 1e-6);
  // c > 0 multiplies by exp(c s^2); c < 0 by 1 - exp(c s^2); e adds e sin(theta).
  WeightingScheme ce;
  ce.a = 0;
  ce.c = 2.0f;
  ce.e = 3.0f;
  EXPECT_NEAR(shelxl_weight(ce, 0.5f, 10.0f, 2.0f, 10.0f, 1.5418f), std::exp(0.5) / (4.0 + 3.0 * 0.5 * 1.5418), 1e-5);
  ce.c = -2.0f;
  EXPECT_NEAR(shelxl_weight(ce, 0.5f, 10.0f, 2.0f, 10.0f, 1.5418f), (1 - std::exp(-0.5)) / (4.0 + 3.0 * 0.5 * 1.5418),
              1e-5);
  // A weight at or below zero becomes 1.
  WeightingScheme neg;
  neg.a = 0;
  neg.d = -10.0f;
  EXPECT_FLOAT_EQ(shelxl_weight(neg, 0.2f, 1.0f, 1.0f, 1.0f, 0.71073f), 1.0f);
}

// The acceptance check: S, the Fo-range and shell tables and the histogram of sucrose recomputed here
// from the file with a loop of its own.
TEST_F(Weighting, SucroseTablesEqualARecomputation) {
  test::write_sucrose_refinement(folder_, 3000);
  WeightingScheme read;
  ASSERT_EQ(read_weighting_scheme(folder_ / "shelxl.lst", read), 0);
  EXPECT_FLOAT_EQ(read.a, 0.0388f);
  EXPECT_FLOAT_EQ(read.b, 0.0146f);
  EXPECT_EQ(read.npar, 224);
  std::vector<std::string> window;
  std::ostringstream listing;
  WtanalResults res;
  std::string message;
  ASSERT_TRUE(wtanal_analyse(
      folder_ / "sucrose.fcf", sucrose_settings(), [&](std::string_view line) { window.emplace_back(line); }, &listing,
      res, message))
      << message;

  // The recomputation, in double precision.
  struct R {
    int h, k, l;
    double fo, fc, sig, s;
  };
  std::vector<R> refl;
  std::ifstream in(folder_ / "sucrose.fcf");
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 46 || line.find('_') != std::string::npos) continue;
    int h = 0, k = 0, l = 0;
    double fc2 = 0, fo2 = 0, sig2 = 0;
    if (std::sscanf(line.c_str(), "%4d%4d%4d%12lf%12lf%10lf", &h, &k, &l, &fc2, &fo2, &sig2) != 6) continue;
    const double s = test::monoclinic_sintl(test::sucrose_cell, h, k, l);
    const double p = 0.333333 * std::max(fo2, 0.0) + (1 - 0.333333) * fc2;
    const double w = 1.0 / (sig2 * sig2 + 0.0388 * 0.0388 * p * p + 0.0146 * p);
    const double fo = std::max(std::sqrt(std::abs(fo2)), 0.1);
    refl.push_back({h, k, l, fo, std::sqrt(fc2), std::sqrt(1 / w) * 0.5 / fo, s});
  }
  ASSERT_EQ(static_cast<int>(refl.size()), 3000);
  EXPECT_EQ(res.n, 3000);
  double chi = 0;
  for (const R& r : refl) chi += std::pow((r.fo - r.fc) / r.sig, 2);
  const double s_fit = std::sqrt(chi / (3000 - 224));
  EXPECT_NEAR(res.s, s_fit, 1e-4 * s_fit);

  // Fo ranges: ten groups of equal counts from the sorted Fo (to 0.1); shells of equal reciprocal volume.
  std::vector<long> keys;
  double smax = 0;
  for (const R& r : refl) {
    keys.push_back(std::lround(10 * r.fo));
    smax = std::max(smax, r.s);
  }
  std::sort(keys.begin(), keys.end());
  double bound[11], limit[10];
  for (int i = 0; i < 10; ++i) bound[i] = 0.1 * static_cast<double>(keys[static_cast<std::size_t>(i * 300)]);
  bound[10] = 0.1 * static_cast<double>(keys.back());
  for (int i = 0; i < 9; ++i) limit[i] = std::cbrt((i + 1) * smax * smax * smax / 10);
  limit[9] = std::cbrt(smax * smax * smax + 0.001);
  double sums[2][10][4] = {};
  int histogram[6] = {};
  for (const R& r : refl) {
    const double d = std::abs(r.fo - r.fc), q = d / (r.sig * s_fit);
    histogram[std::min(static_cast<int>(std::lround(q)), 5)] += 1;
    int range = 9, shell = 9;
    for (int i = 9; i >= 0; --i)
      if (r.fo <= bound[i + 1]) range = i;
    for (int i = 9; i >= 0; --i)
      if (r.s < limit[i]) shell = i;
    for (auto* g : {sums[0][range], sums[1][shell]}) {
      g[0] += r.fo;
      g[1] += d;
      g[2] += q * q;
      g[3] += 1;
    }
  }
  for (int i = 0; i < 11; ++i)
    EXPECT_NEAR(res.fo_bounds[static_cast<std::size_t>(i)], bound[i], 1e-3) << "Fo bound " << i;
  for (int i = 0; i < 10; ++i)
    EXPECT_NEAR(res.shell_limits[static_cast<std::size_t>(i)], limit[i], 1e-5) << "shell limit " << i;
  for (int t = 0; t < 2; ++t)
    for (int i = 0; i < 10; ++i) {
      const WtanalGroup& g = (t == 0 ? res.fo_ranges : res.shells)[static_cast<std::size_t>(i)];
      const double* e = sums[t][i];
      ASSERT_EQ(g.count, static_cast<int>(e[3])) << (t ? "shell " : "Fo range ") << i;
      ASSERT_GT(g.count, 0);
      EXPECT_NEAR(g.mean_fo, e[0] / e[3], 1e-4 * e[0] / e[3]) << i;
      EXPECT_NEAR(g.r, e[1] / e[0], 1e-4 * e[1] / e[0] + 1e-6) << i;
      EXPECT_NEAR(g.mean_q2, e[2] / e[3], 1e-3 * e[2] / e[3] + 1e-6) << (t ? "shell " : "Fo range ") << i;
    }
  for (int b = 0; b < 6; ++b)
    EXPECT_EQ(res.histogram_count[static_cast<std::size_t>(b)], histogram[b]) << "histogram bin " << b;

  // The listing: the file has every window line but the electron-density one (no volume given here).
  std::string text;
  for (const std::string& line : window) text += line + "\n";
  EXPECT_EQ(text, listing.str());
  if (std::getenv("ORVEX_SHOW_LISTING")) std::fputs(text.c_str(), stdout);
  EXPECT_NE(text.find("       3000 observations\n        224 parameters\n"), std::string::npos);
  EXPECT_NE(text.find("Analysis as a function of sin theta/lambda"), std::string::npos);
}

TEST_F(Weighting, GroupsBoundsAndDiscrepancies) {
  // Five reflections: h = 30 counts in the 24 group; q above the limit is listed, with the extinction
  // mark only where Fc > 40, 1.1 Fo < Fc and s <= 0.25.
  const std::string file = fcf({{30, 0, 1, 100, 100, 1},
                                {1, 0, 0, 4900, 1600, 1},
                                {2, 0, 0, 400, 400, 1},
                                {0, 2, 0, 400, 401, 1},
                                {0, 0, 3, 100, 104, 1}});
  WtanalSettings set;
  set.scheme.a = 0;
  set.scheme.b = 0;
  set.scheme.npar = 1;
  set.limit = 1.0f;
  set.cell_volume = 1000;
  const xtalmath::UnitCell cell(10, 10, 10, 90, 90, 90);
  set.sintl = [cell](int h, int k, int l) { return 0.5 * std::sqrt(cell.inverse_d2(h, k, l)); };
  std::vector<std::string> window;
  std::ostringstream listing;
  WtanalResults res;
  std::string message;
  ASSERT_TRUE(wtanal_analyse(
      file, set, [&](std::string_view l) { window.emplace_back(l); }, &listing, res, message));
  EXPECT_EQ(res.n, 5);
  EXPECT_EQ(res.highest_group[0], 25);
  EXPECT_EQ(res.index[0][24].count, 1);
  EXPECT_EQ(res.index[0][10].count, 0);
  EXPECT_EQ(res.highest_group[2], 4);
  // sigma(F) = 0.5 sigma(Fo^2) / Fo with w = 1 / sigma^2: |Fo - Fc| / sigma(F) for each reflection.
  const double dev[5] = {0, 30.0 / (0.5 / 40), 0, (std::sqrt(401.0) - 20) / (0.5 / std::sqrt(401.0)),
                         (std::sqrt(104.0) - 10) / (0.5 / std::sqrt(104.0))};
  double chi = 0;
  for (double d : dev) chi += d * d;
  EXPECT_NEAR(res.s, std::sqrt(chi / 4), 1e-3);
  // Fewer than ten reflections: every lower bound is the smallest Fo.
  for (int i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(res.fo_bounds[static_cast<std::size_t>(i)], 10.0f);
  EXPECT_FLOAT_EQ(res.fo_bounds[10], 40.0f);
  // The largest s lies in the last shell.
  EXPECT_EQ(res.shells[9].count, 1);
  std::string text;
  for (const std::string& l : window) text += l + "\n";
  EXPECT_NE(text.find(" E.s.d. of electron density distribution  ="), std::string::npos);
  EXPECT_EQ(listing.str().find("electron density"), std::string::npos);
  // 1 0 0: Fo 40, Fc 70, s 0.05: discrepant and marked.
  EXPECT_NE(text.find("    1    0    0     40.00     70.00     30.00      0.01"), std::string::npos) << text;
  EXPECT_NE(text.find(" *    0.050"), std::string::npos);
  // 0 0 3 lies below the limit (q = 0.75 S / S... listed only above it): one discrepant row besides 1 0 0.
  // A file without reflections, or no more than the parameters, gives a message and no listing.
  window.clear();
  EXPECT_FALSE(wtanal_analyse(
      fcf({}), set, [&](std::string_view l) { window.emplace_back(l); }, nullptr, res, message));
  EXPECT_TRUE(window.empty());
  set.scheme.npar = 5;
  EXPECT_FALSE(wtanal_analyse(file, set, nullptr, nullptr, res, message));
  EXPECT_FALSE(message.empty());
  EXPECT_FALSE(wtanal_analyse(path("none.fcf"), set, nullptr, nullptr, res, message));
  EXPECT_EQ(message, "Cannot open FCF file");
}

TEST_F(Weighting, RatiosThatAreNoNumberCountInTheLastClass) {
  // An Fc^2 written as nan or inf, or Fo^2 and Fc^2 near the float limit, make Delta/sig*S no number; it
  // rounded to no histogram class and was counted far outside the table.
  WtanalSettings set;
  set.cell_volume = 1000;
  const xtalmath::UnitCell cell(10, 10, 10, 90, 90, 90);
  set.sintl = [cell](int h, int k, int l) { return 0.5 * std::sqrt(cell.inverse_d2(h, k, l)); };
  for (const char* first :
       {"   1   0   0         nan      400.00      1.00 o\n", "   1   0   0         inf      400.00      1.00 o\n",
        "   1   0   0    9.99e+38    9.99e+38      1.00 o\n"}) {
    const std::string file =
        write("x.fcf", std::string("data_x\n_shelx_refln_list_code 4\nloop_\n _refln_index_h\n") + first +
                           "   2   0   0      400.00      400.00      1.00 o\n"
                           "   0   2   0      400.00      401.00      1.00 o\n"
                           "   0   0   3      100.00      104.00      1.00 o\n");
    WtanalResults res;
    std::string message;
    wtanal_analyse(file, set, nullptr, nullptr, res, message);
    int counted = 0;
    for (const int n : res.histogram_count) counted += n;
    EXPECT_EQ(counted, res.n) << first;
    EXPECT_GE(res.histogram_count[5], 1) << first;
  }
}

TEST_F(Weighting, GraphPoints) {
  WtanalResults res;
  res.highest_group = {1, 3, 2};
  res.index[0][0] = {12.0f, 0.05f, 1.3f, 4};
  res.index[1][2] = {7.0f, 0.10f, 0.8f, 2};
  for (int i = 0; i < 11; ++i) res.fo_bounds[static_cast<std::size_t>(i)] = static_cast<float>(i);
  for (int i = 0; i < 10; ++i) {
    res.shell_limits[static_cast<std::size_t>(i)] = 0.1f * static_cast<float>(i + 1);
    res.shells[static_cast<std::size_t>(i)] = {static_cast<float>(i), 0.01f * static_cast<float>(i), 1.0f, 1};
    res.fo_ranges[static_cast<std::size_t>(i)] = res.shells[static_cast<std::size_t>(i)];
  }
  // An index whose only group is 0: (0, value) and the closing (1, 1.0).
  const WtanalGraph g1 = wtanal_graph(res, 1);
  EXPECT_EQ(g1.title, "Graph #1 -  R1-value versus H-index");
  EXPECT_EQ(g1.x, (std::vector<float>{0.0f, 1.0f}));
  EXPECT_EQ(g1.y, (std::vector<float>{5.0f, 1.0f}));
  const WtanalGraph g5 = wtanal_graph(res, 5);
  EXPECT_EQ(g5.x, (std::vector<float>{0.0f, 1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(g5.y, (std::vector<float>{0.0f, 0.0f, 0.8f, 1.0f}));
  const WtanalGraph g11 = wtanal_graph(res, 11);
  EXPECT_EQ(g11.title, "graph #11 - Av DelSq versus Fobs");
  ASSERT_EQ(g11.x.size(), 11u);
  EXPECT_EQ(g11.y.back(), g11.y[9]);
  const WtanalGraph g13 = wtanal_graph(res, 13);
  EXPECT_FLOAT_EQ(g13.x[0], 0.05f);
  EXPECT_FLOAT_EQ(g13.x[10], 1.0f);
  EXPECT_FLOAT_EQ(g13.y[9], 9.0f);
  EXPECT_FLOAT_EQ(g13.y[10], 9.0f);
}

}  // namespace
}  // namespace orvex
