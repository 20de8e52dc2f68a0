// Normalisation and E statistics: the Wilson fit, E values of random-atom structures against
// the known centric and acentric distributions, the E file, the large-E list and its listing,
// EGEN reinstatement and the failure ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <set>
#include <string>

#include "normalise_testdata.hpp"
#include "orvex/solve/normalise.hpp"
#include "orvex/solve/phases.hpp"

namespace orvex::solve {
namespace {

using testdata::Crystal;

const std::string* find_line(const std::vector<std::string>& lines, std::string_view start) {
  for (const std::string& l : lines)
    if (l.rfind(start, 0) == 0) return &l;
  return nullptr;
}

TEST(WilsonSlope, RecoversTwiceBOverLambdaSquared) {
  // Exact Wilson lines y = ln K - 2B x at the shell centres give b λ² = 2B.
  struct Case {
    double b, lnk, lambda;
    int shells;
  } cases[] = {{2.5, 7.0, 0.71073, 8}, {0.0, 3.0, 1.54178, 5}, {6.0, 12.0, 0.56, 14}};
  for (const Case& c : cases) {
    std::array<double, 5> s{};
    for (int j = 0; j < c.shells; ++j) {
      const double x = 0.015 + 0.03 * j, y = c.lnk - 2 * c.b * x;
      s[0] += 1, s[1] += x, s[2] += x * x, s[3] += y, s[4] += x * y;
    }
    EXPECT_NEAR(wilson_slope(s, c.lambda) * c.lambda * c.lambda / 2, c.b, 1e-9);
  }
  // No shell, or a single shell: the default 20/λ².
  EXPECT_DOUBLE_EQ(wilson_slope({0, 0, 0, 0, 0}, 2.0), 5.0);
  EXPECT_DOUBLE_EQ(wilson_slope({1, 0.015, 0.015 * 0.015, 3, 0.045}, 1.0), 20.0);
}

TEST(LargeEThresholds, AreSumsInSinglePrecision) {
  // 1.2f + 0.1f rounds up to 1.3000001f, and once more to 1.4000001f: an E stored as that float
  // is not above the third threshold, although it is above 1.4 in decimal.
  const auto t = large_e_thresholds(-1.2f);
  EXPECT_EQ(t[0], 1.2f);
  EXPECT_EQ(t[1], std::nextafter(1.3f, 2.0f));
  EXPECT_EQ(t[2], std::nextafter(1.4f, 2.0f));
  EXPECT_GT(static_cast<double>(t[2]), 1.2 + 0.1 + 0.1);
  float x = 1.2f;
  for (int j = 0; j < 10; ++j, x += 0.1f) EXPECT_EQ(t[static_cast<std::size_t>(j)], x);
}

struct Distribution {
  bool centric;
  double mean_abs;   // <|E² - 1|>: 0.968 centric, 0.736 acentric
  double above_1_2;  // fraction with E > 1.2: erfc(1.2/√2) = 0.2301, exp(-1.44) = 0.2369
};

class NormaliseRandomAtoms : public ::testing::TestWithParam<Distribution> {};

TEST_P(NormaliseRandomAtoms, GivesTheExpectedEDistribution) {
  const Distribution want = GetParam();
  Crystal cr;
  cr.centric = want.centric;
  cr.atoms = 60;
  const auto refl = testdata::make_reflections(cr);
  ASSERT_GT(refl.size(), 3000u);

  // The Wilson plot of the data recovers the B put in.
  const auto sums = testdata::wilson_sums(refl, cr.lambda);
  EXPECT_NEAR(wilson_slope(sums, cr.lambda) * cr.lambda * cr.lambda / 2, cr.bfactor, 0.3);

  SolverState st;
  const orvex_test::TempFolder scratch("orvex-solve");
  const std::filesystem::path& folder = scratch.path();
  testdata::prepare_state(st, cr, refl, folder);
  NormaliseRun run;
  normalise_reflections(st, run);
  ASSERT_TRUE(run.list_ready);

  const auto efile = testdata::read_e_file(st);
  ASSERT_EQ(efile.size(), refl.size());
  double e2 = 0, dev = 0;
  long above = 0;
  for (const auto& r : efile) {
    e2 += double(r.e) * r.e;
    dev += std::fabs(double(r.e) * r.e - 1.0);
    above += r.e > 1.2f;
  }
  const double n = static_cast<double>(efile.size());
  EXPECT_NEAR(e2 / n, 1.0, 0.05);
  EXPECT_NEAR(dev / n, want.mean_abs, 0.04);
  EXPECT_NEAR(above / n, want.above_1_2, 0.03);
  // The general zone of the statistics (middle of the resolution range only).
  EXPECT_NEAR(st.limits.zone_e2_deviation[3], want.mean_abs, 0.06);

  // The large-E list: every E of at least Emin with F >= 0, as (packed, E, -1, ε).
  const int P = st.ctl.list_pointer(6);
  std::multiset<float> listed, expected;
  for (const auto& r : efile)
    if (r.e >= 1.2f) expected.insert(r.packed);
  for (int e = P + 8; e <= st.ctl.reflection_end(); e += 4) {
    listed.insert(st.reflection(e).index());
    EXPECT_EQ(st.reflection(e).phase(), -1.0f);
    EXPECT_EQ(st.reflection(e).weight(), 1.0f);
    EXPECT_GE(st.reflection(e).e_code(), 1.2f);
  }
  EXPECT_EQ(listed, expected);
  // Its copy on unit B, ended by a packed index 0.
  std::vector<float> block(4096);
  st.scratch_b.rewind();
  ASSERT_TRUE(st.scratch_b.read(block));
  EXPECT_EQ(block[0], st.D(P + 8));
  EXPECT_EQ(block[1], st.D(P + 9));
  EXPECT_EQ(block[2], st.D(P + 11));

  const auto lines = testdata::listing_lines(st, folder);
  const std::string* stats = find_line(lines, " Mean Abs(E*E-1)    0.968    0.736");
  ASSERT_NE(stats, nullptr);
  EXPECT_EQ(stats->size(), 34u + 4 * 9);
  EXPECT_NEAR(std::stod(stats->substr(34 + 27, 9)), st.limits.zone_e2_deviation[3], 0.0006);
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "                   Centric Acentric    0kl      h0l      hk0      Rest"),
      lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      " Observed E .GT. 1.200 1.300 1.400 1.500 1.600 1.700 1.800 1.900 2.000 2.100"),
            lines.end());
  // The counts are of E strictly above each threshold.
  const std::string* counts = find_line(lines, " Number        ");
  ASSERT_NE(counts, nullptr);
  ASSERT_EQ(counts->size(), 15u + 60);
  for (int j = 0; j < 10; ++j) {
    const float t = 1.2f + 0.1f * static_cast<float>(j);
    long c = 0;
    for (const auto& r : efile) c += std::min(r.e, 9.0f) > t + 1e-6f;
    EXPECT_NEAR(std::stol(counts->substr(15 + 6 * j, 6)), c, 1) << "threshold " << t;
  }
  const std::string* memory = find_line(lines, " Highest memory for sort/merge =");
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(memory->substr(38), " /  1234");
}

INSTANTIATE_TEST_SUITE_P(Distributions, NormaliseRandomAtoms,
                         ::testing::Values(Distribution{true, 0.968, 0.2301}, Distribution{false, 0.736, 0.2369}));

TEST(Normalise, RenormZeroSwitchesClassAndLayerCorrectionsOff) {
  // Data whose parity classes and k layers differ strongly in scale: with renorm 0 the E values
  // do not depend on whether a layer axis is named; with renorm 1 they do.
  Crystal cr;
  auto refl = testdata::make_reflections(cr);
  for (auto& r : refl) r.f2 *= (r.k % 2 ? 3.0 : 1.0) * (1.0 + 0.2 * std::abs(r.k));
  auto e_values = [&](float d29) {
    SolverState st;
    const orvex_test::TempFolder scratch("orvex-solve");
    const std::filesystem::path& folder = scratch.path();
    testdata::prepare_state(st, cr, refl, folder);
    st.esel.renorm = d29;
    NormaliseRun run;
    normalise_reflections(st, run);
    std::vector<float> e;
    for (const auto& r : testdata::read_e_file(st)) e.push_back(r.e);
    return e;
  };
  const auto plain = e_values(0.0f), layered = e_values(20.0f);
  ASSERT_EQ(plain.size(), layered.size());
  for (std::size_t i = 0; i < plain.size(); ++i) ASSERT_FLOAT_EQ(plain[i], layered[i]) << i;
  // With full renormalisation every k layer ends up with a mean E² near one.
  const auto full = e_values(21.0f);
  std::map<int, std::pair<double, int>> layer;
  for (std::size_t i = 0; i < refl.size(); ++i) {
    auto& [sum, n] = layer[std::abs(refl[i].k)];
    sum += double(full[i]) * full[i];
    ++n;
  }
  for (const auto& [k, v] : layer) {
    if (v.second >= 100) {
      EXPECT_NEAR(v.first / v.second, 1.0, 0.15) << "k = " << k;
    }
  }
}

TEST(Normalise, EgenReinstatesTheMissingReflectionsWithTheExpectedE) {
  Crystal cr;
  auto all = testdata::make_reflections(cr);
  // Five reflections were not measured; one more possible index lies beyond the last measured.
  std::vector<testdata::Reflection> measured;
  std::set<int> missing;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i % 700 == 350 && missing.size() < 5)
      missing.insert(all[i].h + 200 * all[i].k + 40000 * all[i].l);
    else
      measured.push_back(all[i]);
  }
  ASSERT_EQ(missing.size(), 5u);
  SolverState st;
  const orvex_test::TempFolder scratch("orvex-solve");
  const std::filesystem::path& folder = scratch.path();
  testdata::prepare_state(st, cr, measured, folder);
  st.esel.egen_dmin = 0.5f;
  st.esel.egen_dmax = 20.0f;
  // The node weights of every possible reflection equal those of the measured ones (q = 1 in
  // every node), so the unmeasured ones are expected at E = √0.49 = 0.7.
  const double q = st.limits.max_sin2;
  for (const auto& r : measured) {
    const double x = 10.0 * r.s / (q + 0.001);
    const int b = static_cast<int>(x);
    st.limits.egen_histogram[static_cast<std::size_t>(b)] += static_cast<float>(1.0 - (x - b));
    st.limits.egen_histogram[static_cast<std::size_t>(b) + 1] += static_cast<float>(x - b);
  }
  std::vector<float> block(4096, 0.0f);
  int w = 0;
  auto put = [&](double a, double b) {
    block[static_cast<std::size_t>(w)] = static_cast<float>(a);
    block[static_cast<std::size_t>(w) + 1] = static_cast<float>(b);
    w += 2;
    if (w == 4096) {
      st.scratch_b.write(block);
      w = 0;
    }
  };
  for (const auto& r : all) put(r.h + 200 * r.k + 40000 * r.l + 0.5, r.s);
  put(all.back().h + 200 * all.back().k + 40000 * (all.back().l + 1) + 0.5, all.back().s);
  put(9e9, 0);
  st.scratch_b.write(block);
  st.scratch_b.rewind();

  NormaliseRun run;
  normalise_reflections(st, run);
  const auto efile = testdata::read_e_file(st);
  EXPECT_EQ(efile.size(), measured.size() + 5);
  std::set<int> reinstated;
  for (const auto& r : efile)
    if (r.f < 0) {
      EXPECT_FLOAT_EQ(r.f, -0.01f);
      EXPECT_NEAR(r.e, 0.7f, 1e-6);
      reinstated.insert(static_cast<int>(r.packed));
    }
  EXPECT_EQ(reinstated, missing);  // each under its own packed index
  const int P = st.ctl.list_pointer(6);
  for (int e = P + 8; e <= st.ctl.reflection_end(); e += 4)
    EXPECT_EQ(missing.count(static_cast<int>(st.reflection(e).index())), 0u);
  const auto lines = testdata::listing_lines(st, folder);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "       5 missing weak reflections reinstated"), lines.end());
}

TEST(Normalise, NegativeEminGivesOneRecordPerDistinctEquivalent) {
  Crystal cr;
  cr.dmin = 1.6;
  const auto refl = testdata::make_reflections(cr);
  SolverState st;
  const orvex_test::TempFolder scratch("orvex-solve");
  const std::filesystem::path& folder = scratch.path();
  testdata::prepare_state(st, cr, refl, folder);
  // A twofold axis along b: -h, k, -l.
  const float two[12] = {-1, 0, 0, 0, 1, 0, 0, 0, -1, 0, 0.5f, 0};
  for (int i = 0; i < 12; ++i) st.D(SolverState::operator_word(2) + i) = two[i];
  st.ctl.list_pointer(1) = 87;
  st.D(SolverState::operator_word(3)) = 1.0f;
  st.ctl.list_pointer(2) = 99;
  st.esel.emin = -1.2f;
  NormaliseRun run;
  normalise_reflections(st, run);
  std::size_t want = 0;
  for (const auto& r : refl) {
    const int p1 = std::abs(r.h + 200 * r.k + 40000 * r.l), p2 = std::abs(-r.h + 200 * r.k - 40000 * r.l);
    want += p1 == p2 ? 1 : 2;
  }
  EXPECT_EQ(testdata::read_e_file(st).size(), want);
  // Without phase restriction codes and with ε = 1.
  const int P = st.ctl.list_pointer(6);
  ASSERT_GT(st.ctl.reflection_end(), P + 8);
  for (int e = P + 8; e <= st.ctl.reflection_end(); e += 4) {
    EXPECT_LT(st.reflection(e).e_code(), 10.0f);
    EXPECT_EQ(st.reflection(e).weight(), 1.0f);
  }
}

TEST(Normalise, EndsTheRunWhenTheListOverflowsOrIsEmpty) {
  struct Case {
    float emin;
    int p;  // list pointer 6
    const char* line;
    bool window;
  } cases[] = {
      {0.0f, 190000, " ** TOO MANY LARGE E - REDUCE DELTA(U) OR INCREASE E(MIN) **", false},
      {9.5f, 0, " ** NO OBSERVED E ABOVE  9.500 **", true},
  };
  for (const Case& c : cases) {
    Crystal cr;
    const auto refl = testdata::make_reflections(cr);
    SolverState st;
    std::vector<std::string> window;
    st.host.window = [&](std::string_view l) { window.emplace_back(l); };
    const orvex_test::TempFolder scratch("orvex-solve");
    const std::filesystem::path& folder = scratch.path();
    testdata::prepare_state(st, cr, refl, folder);
    st.esel.emin = c.emin;
    if (c.p) {
      st.ctl.list_pointer(5) = c.p;
      st.ctl.list_pointer(6) = c.p;
    }
    NormaliseRun run;
    EXPECT_THROW(normalise_reflections(st, run), SolverRunEnded);
    EXPECT_EQ(st.job().stop, 1);
    std::ifstream in(folder / "test.lst");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(std::string(c.line) + "\n"), std::string::npos) << c.line;
    EXPECT_EQ(std::find(window.begin(), window.end(), c.line) != window.end(), c.window) << c.line;
  }
}

}  // namespace
}  // namespace orvex::solve
