// Phasing: the per-trial vector kernels against complex arithmetic worked independently, and the
// multi-trial phasing on published structures, whose best phases are compared with the phases
// calculated from the published atoms at the best allowed origin and hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstring>
#include <filesystem>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "core_fixture.hpp"
#include "kernel_sets.hpp"
#include "orvex/solve/phases.hpp"
#include "orvex_test/structure_match.hpp"

namespace orvex::core_test {
namespace {

using cf = std::complex<double>;

TEST(VectorKernels, ComplexProductsMatchStdComplex) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-2.0f, 2.0f);
  constexpr int n = 7;
  float a[9][n];
  for (auto& row : a)
    for (float& v : row) v = u(rng);
  const float s1 = -1.0f, s2 = 1.0f, s3 = -1.0f, e = 0.7f, f = -0.4f;
  float sre[n] = {}, sim[n] = {}, q[n] = {};
  SV23(sre, sim, a[0], a[1], a[2], a[3], s1, s2, e, f, n);
  for (int i = 0; i < n; ++i) {
    const cf want = cf(a[0][i], s1 * a[1][i]) * cf(e, f) * cf(a[2][i], s2 * a[3][i]);
    EXPECT_NEAR(sre[i], want.real(), 1e-4);
    EXPECT_NEAR(sim[i], want.imag(), 1e-4);
  }
  std::fill(sre, sre + n, 0.0f);
  std::fill(sim, sim + n, 0.0f);
  SV25(sre, sim, a[0], a[1], a[2], a[3], a[4], a[5], s1, s2, s3, e, f, n);
  for (int i = 0; i < n; ++i) {
    const cf p = cf(a[0][i], s1 * a[1][i]) * cf(a[2][i], s2 * a[3][i]) * cf(a[4][i], s3 * a[5][i]);
    const cf want = cf(e, f) * std::conj(p);
    EXPECT_NEAR(sre[i], want.real(), 1e-4);
    EXPECT_NEAR(sim[i], want.imag(), 1e-4);
  }
  SV2L(q, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], s1, s2, s3, e, f, n);
  for (int i = 0; i < n; ++i) {
    const cf p =
        cf(a[0][i], s1 * a[1][i]) * cf(a[2][i], s2 * a[3][i]) * cf(a[4][i], s3 * a[5][i]) * cf(a[6][i], a[7][i]);
    EXPECT_NEAR(q[i], (cf(e, f) * std::conj(p)).real(), 1e-3);
  }
}

TEST(VectorKernels, EdgeCases) {
  // n = 0 changes nothing.
  float x[2] = {1.0f, 2.0f}, y[2] = {3.0f, 4.0f}, s[2] = {5.0f, 6.0f};
  SV21(s, x, y, 0);
  EXPECT_EQ(s[0], 5.0f);
  // SV2J below unit length scales by E, above it normalises to E.
  float tre[2] = {0.5f, 30.0f}, tim[2] = {0.0f, 40.0f}, xc[2], xs[2];
  SV2J(tre, tim, xc, xs, 1.0f, 2.0f, 2);
  EXPECT_FLOAT_EQ(xc[0], 1.0f);
  EXPECT_FLOAT_EQ(xc[1], 2.0f * 0.6f);
  EXPECT_FLOAT_EQ(xs[1], 2.0f * 0.8f);
  EXPECT_EQ(tre[1], 0.0f);
  // SV2I limits the magnitude to E.
  float t1[2] = {0.1f, -5.0f};
  SV2I(t1, xc, xs, 2.0f, 3.0f, 2);
  EXPECT_FLOAT_EQ(xc[0], 0.6f);
  EXPECT_FLOAT_EQ(xs[0], -0.6f);
  EXPECT_FLOAT_EQ(xc[1], -3.0f);
  // The generator from 0 gives 5 / 2^21.
  EXPECT_FLOAT_EQ(trial_random_step(0.0f), 5.0f / 2097152.0f);
  // SV2P with n = 9 updates the records at words 1 and 6 only.
  float b[15] = {0, 0, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0, 0, 0, 0};
  SV2P(b, 2.0f, 2.0f * std::numbers::pi_v<float>, 0, 0, 9);
  EXPECT_FLOAT_EQ(b[0], 2.0f);
  EXPECT_NEAR(b[5], 0.0f, 1e-6);
  EXPECT_EQ(b[10], 0.0f);
}

TEST(VectorKernels, RefinementTurnsTByArccosRhoOverT) {
  // |T| = 5, rho = 3: the new phase lies arccos(3/5) from that of T, with magnitude E.
  float qre[2] = {0.0f, 0.0f}, qim[2] = {0.0f, 0.0f}, tre[2] = {3.0f, 0.3f}, tim[2] = {4.0f, 0.4f};
  float xc[2], xs[2];
  SV2F(qre, qim, tre, tim, 9.0f, 2);
  EXPECT_FLOAT_EQ(tre[1], 0.3f);  // |T| < rho: unchanged
  SV2C(qre, qim, tre, tim, xc, xs, 2.0f, 2);
  const double turned = std::atan2(xs[0], xc[0]) - std::atan2(4.0, 3.0);
  EXPECT_NEAR(std::cos(turned), 0.6, 1e-5);
  EXPECT_NEAR(std::hypot(xc[0], xs[0]), 2.0, 1e-5);
  EXPECT_NEAR(std::atan2(xs[1], xc[1]), std::atan2(0.4, 0.3), 1e-5);
}

// The group kernels keep each trial's sum in a register from relation to relation: the sums must be the
// very ones that one single-relation kernel call per relation makes, bit for bit, whatever the count of
// trials (blocks of 128 down to 8 and the odd ones behind them), wherever a row of trials starts, and in
// each variant of the kernels this processor runs: eight trials a vector or sixteen.
class GroupKernels : public testing::TestWithParam<solve::KernelSet> {
 protected:
  void SetUp() override {
    if (!kernels.runnable())
      GTEST_SKIP() << "this processor lacks the " << solve::kernel_set_name(GetParam()) << " kernels";
  }
  solve::KernelsAs kernels{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(VectorKernels, GroupKernels, testing::ValuesIn(solve::KERNEL_SETS),
                         solve::kernel_set_test_name);

TEST_P(GroupKernels, AddAsOneCallPerRelationDoes) {
  ASSERT_EQ(solve::solver_kernels(), GetParam());
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-3.0f, 3.0f);
  constexpr int rows = 10, stride = 211;
  std::vector<float> base(rows * stride);
  for (float& v : base) v = u(rng);
  const auto row = [&](int r, int from) { return base.data() + r * stride + from; };
  const std::vector<CentricPair> centric = {{1, 2, 1.0f}, {3, 7, 0.37f}, {0, 9, -1.25f}, {5, 5, 1.0f}};
  const std::vector<CentricPair> unit_centric = {{1, 2, 1.0f}, {8, 3, 1.0f}, {5, 5, 1.0f}, {0, 9, 1.0f}};
  const std::vector<GeneralPair> general = {
      {0, 2, 1.0f, -1.0f, 0.8f, 0.6f}, {3, 1, -1.0f, 1.0f, -0.5f, 0.866f}, {4, 4, 1.0f, 1.0f, 0.0f, -1.0f}};
  const std::vector<CentricQuartet> quartets = {{1, 2, 3, 0.7f}, {9, 0, 4, -1.9f}, {6, 6, 2, 0.05f}};
  for (const int n : {1, 7, 8, 13, 16, 24, 32, 45, 48, 64, 100, 128, 140, 200}) {
    for (const int from : {0, 1}) {
      if (from + n > stride) continue;
      SCOPED_TRACE(testing::Message() << "n " << n << ", from " << from);
      std::vector<float> start(n), want(n), got(n), want_im(n), got_im(n);
      for (float& v : start) v = u(rng);
      // A group of weights of one alone, and one with other weights among them.
      for (const auto* pairs : {&unit_centric, &centric}) {
        want = got = start;
        for (const CentricPair& p : *pairs) {
          if (p.v == 1.0f)
            SV21(want.data(), row(p.x, from), row(p.y, from), n);
          else
            SV22(want.data(), row(p.x, from), row(p.y, from), p.v, n);
        }
        add_centric_pairs(got.data(), base.data() + from, stride, pairs->data(), static_cast<int>(pairs->size()), n);
        EXPECT_EQ(got, want);
        if (pairs != &unit_centric) continue;
        got = start;
        add_unit_centric_pairs(got.data(), base.data() + from, stride, pairs->data(), static_cast<int>(pairs->size()),
                               n);
        EXPECT_EQ(got, want);
      }
      // The rows of the sine-like parts lie five rows behind the cosine-like ones.
      want = got = start;
      want_im = got_im = start;
      for (const GeneralPair& p : general)
        SV23(want.data(), want_im.data(), row(p.a, from), row(p.a + 5, from), row(p.b, from), row(p.b + 5, from), p.sa,
             p.sb, p.c, p.s, n);
      add_general_pairs(got.data(), got_im.data(), base.data() + from, stride, 5 * stride, general.data(),
                        static_cast<int>(general.size()), n);
      EXPECT_EQ(got, want);
      EXPECT_EQ(got_im, want_im);
      want = got = start;
      for (const CentricQuartet& q : quartets)
        SV24(want.data(), row(q.x, from), row(q.y, from), row(q.z, from), q.u, n);
      add_centric_quartets(got.data(), base.data() + from, stride, quartets.data(), static_cast<int>(quartets.size()),
                           n);
      EXPECT_EQ(got, want);
    }
  }
}

// Rows that hold one magnitude with a sign per trial, as signs and magnitudes: the signed kernels give the
// sums of the kernels on the rows' words to the bit, zeros of either sign and products below the smallest
// normal float among them, in whole and part words of sixteen trials.
TEST_P(GroupKernels, SignedRowsSumAsTheirWordsDo) {
  std::mt19937 rng(23);
  std::uniform_real_distribution<float> u(-3.0f, 3.0f);
  constexpr int rows = 8, stride = 144, words = stride / 16;
  const std::vector<float> magnitude = {1.7f, 0.0f, 2.25f, 1e-20f, 0.37f, 3.1f, 1e-20f, 1.0f};
  std::vector<float> base(rows * stride);
  std::vector<std::uint16_t> signs(rows * words, 0);
  for (int r = 0; r < rows; ++r)
    for (int t = 0; t < stride; ++t) {
      const bool negative = (rng() & 1U) != 0;
      base[r * stride + t] = negative ? -magnitude[r] : magnitude[r];
      if (negative) signs[r * words + t / 16] = static_cast<std::uint16_t>(signs[r * words + t / 16] | 1U << (t % 16));
    }
  const SignedRows signed_rows{signs.data(), words, magnitude.data()};
  const std::vector<CentricPair> centric = {{0, 2, 1.0f}, {3, 6, 0.37f}, {1, 5, -1.25f}, {4, 4, 1.0f}, {7, 3, 2.5f}};
  const std::vector<CentricPair> unit_centric = {{0, 2, 1.0f}, {5, 1, 1.0f}, {4, 4, 1.0f}, {7, 0, 1.0f}};
  const std::vector<CentricQuartet> quartets = {{0, 2, 5, 0.7f}, {3, 6, 4, -1.9f}, {1, 2, 7, 0.05f}, {6, 6, 6, 3.0f}};
  const auto same_bits = [](const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
  };
  for (const int n : {1, 7, 15, 16, 17, 31, 32, 48, 63, 64, 100, 128, 129, 144}) {
    SCOPED_TRACE(testing::Message() << "n " << n);
    std::vector<float> start(n), want(n), got(n);
    for (float& v : start) v = u(rng);
    start[0] = -0.0f;  // a zero sum that a zero term leaves as the sign of the term has it
    for (const bool unit : {true, false}) {
      const std::vector<CentricPair>& pairs = unit ? unit_centric : centric;
      want = got = start;
      if (unit)
        add_unit_centric_pairs(want.data(), base.data(), stride, pairs.data(), static_cast<int>(pairs.size()), n);
      else
        add_centric_pairs(want.data(), base.data(), stride, pairs.data(), static_cast<int>(pairs.size()), n);
      add_signed_centric_pairs(got.data(), signed_rows, pairs.data(), static_cast<int>(pairs.size()), unit, n);
      EXPECT_TRUE(same_bits(got, want)) << (unit ? "unit pairs" : "pairs");
    }
    want = got = start;
    add_centric_quartets(want.data(), base.data(), stride, quartets.data(), static_cast<int>(quartets.size()), n);
    add_signed_centric_quartets(got.data(), signed_rows, quartets.data(), static_cast<int>(quartets.size()), n);
    EXPECT_TRUE(same_bits(got, want)) << "quartets";
    // A part word's lanes beyond n are the caller's: left as they are.
    std::vector<float> wider(n + 16, 5.0f);
    std::copy(start.begin(), start.end(), wider.begin());
    add_signed_centric_quartets(wider.data(), signed_rows, quartets.data(), static_cast<int>(quartets.size()), n);
    EXPECT_EQ(std::count(wider.begin() + n, wider.end(), 5.0f), 16);
  }
  // The rows' signs and magnitudes as the kernels are given them.
  for (int r = 0; r < rows; ++r)
    for (const int n : {1, 16, 40, 144}) {
      std::vector<std::uint16_t> got(words, 0xffff);
      row_signs(base.data() + r * stride, n, got.data());
      for (int w = 0; w < (n + 15) / 16; ++w) {
        const unsigned lanes = n - 16 * w >= 16 ? 0xffffU : (1U << (n - 16 * w)) - 1;
        EXPECT_EQ(got[w], signs[r * words + w] & lanes) << "row " << r << ", n " << n << ", word " << w;
      }
      EXPECT_TRUE(row_of_one_magnitude(base.data() + r * stride, n));
    }
  std::vector<float> row(base.begin() + 2 * stride, base.begin() + 3 * stride);
  row[37] = row[37] * 0.5f;
  EXPECT_TRUE(row_of_one_magnitude(row.data(), 37));
  EXPECT_FALSE(row_of_one_magnitude(row.data(), 38));
  row[37] = -0.0f;
  EXPECT_FALSE(row_of_one_magnitude(row.data(), 144));
  for (const float special : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    std::vector<float> all(20, special);
    EXPECT_FALSE(row_of_one_magnitude(all.data(), 20));
  }
  std::vector<float> zeros(20, 0.0f);
  zeros[3] = -0.0f;
  EXPECT_TRUE(row_of_one_magnitude(zeros.data(), 20));
}

// The steps' small random offset is the library's remainder to the bit: for every value the trials'
// generator gives, for floats spread over [0, 1] and at the multiples of the divisor, where a rounded
// quotient would fall on the wrong side of a whole number.
TEST(VectorKernels, DrawRemainderIsTheLibraryRemainder) {
  const auto same = [](float x) {
    const float want = std::fmod(x, 0.002f), got = trial_draw_remainder(x);
    return std::memcmp(&want, &got, sizeof want) == 0;
  };
  int wrong = 0;
  for (int k = 0; k < (1 << 21); ++k) wrong += !same(static_cast<float>(k) / 2097152.0f);
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (int i = 0; i < 1000000; ++i) wrong += !same(u(rng));
  for (int n = 0; n <= 500; ++n) {
    const float at = static_cast<float>(n * static_cast<double>(0.002f));
    for (const float x : {at, std::nextafter(at, 0.0f), std::nextafter(at, 2.0f)})
      if (x >= 0.0f && x <= 1.0f) wrong += !same(x);
  }
  for (const float x : {0.0f, 1.0f, 1e-30f, 0.002f, 0.001999f}) wrong += !same(x);
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(std::isnan(trial_draw_remainder(std::nanf(""))));
  EXPECT_EQ(trial_draw_remainder(1.5f), std::fmod(1.5f, 0.002f));
}

// The annealing step's estimate of the logarithm lies within 4e-6 of the library's over its whole range: at
// every argument the trials' generator gives (2 r + 0.000001 for r = k / 2^21) and at floats spread over it.
TEST(VectorKernels, LogEstimateStaysNearTheLibrary) {
  float worst = 0.0f;
  const auto check = [&](float x) { worst = std::max(worst, std::fabs(trial_log_estimate(x) - std::log(x))); };
  for (int k = 0; k < (1 << 21); ++k) check(2.0f * (static_cast<float>(k) / 2097152.0f) + 0.000001f);
  std::mt19937 rng(23);
  std::uniform_real_distribution<float> exponent(-21.0f, 2.0f);
  for (int i = 0; i < 1000000; ++i) check(std::exp2(exponent(rng)));
  for (const float x : {0x1p-21f, 4.0f, 1.0f, std::nextafter(1.0f, 0.0f), 0.70710677f, 0.70710683f, 1.4142135f})
    check(x);
  EXPECT_LT(worst, 4e-6f);
}

namespace {

// Equal to the bit, where a number; an undefined value (from undefined sums) counts as any other, since the
// sign of the one an operation passes on depends on the order of its operands.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(std::isnan(a[i]) && std::isnan(b[i])) && std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return false;
  return true;
}

float sign_of(float a, float b) { return b >= 0.0f ? std::fabs(a) : -std::fabs(a); }

}  // namespace

// The annealing steps decide by an estimate where they can and take the library's logarithm and remainder
// where they must: trial by trial they give what the formulas give with the library's calls, bit for bit,
// also where |b D| lies within a few units of the logarithm, for tiny, zero, infinite and undefined D, for a
// generator value outside [0, 1), and for any count of trials.
TEST(VectorKernels, AnnealingStepsAreTheFormulasBitForBit) {
  std::mt19937 rng(29);
  std::uniform_real_distribution<float> u(-4.0f, 4.0f), unit(0.0f, 1.0f);
  for (const int n : {1, 7, 8, 64, 65, 130}) {
    SCOPED_TRACE(testing::Message() << "n " << n);
    std::vector<float> qre(n), qim(n), tre(n), tim(n), r(n);
    for (int i = 0; i < n; ++i) {
      qre[i] = u(rng);
      qim[i] = u(rng);
      tre[i] = u(rng);
      tim[i] = u(rng);
      r[i] = static_cast<float>(static_cast<int>(unit(rng) * 2097151.0f) | 1) / 2097152.0f;
    }
    const float b = 0.37f, e = 1.9f, rho2 = 2.2f;
    // Sums whose |b D| is the logarithm the step takes, to a few units of its last place.
    for (int i = 0; i < n; i += 3) {
      const float y = trial_random_step(r[i]);
      const float target = std::fabs(std::log(2.0f * y + 0.000001f)) / b;
      const int units = i % 7 - 3;
      float d = target;
      for (int k = 0; k < std::abs(units); ++k) d = std::nextafter(d, units < 0 ? 0.0f : 1e9f);
      qre[i] = 0.0f;
      tre[i] = i % 2 == 0 ? d : -d;
    }
    const std::vector<float> specials = {0.0f, -0.0f, 1e-35f, -1e-35f, 1e30f, INFINITY, -INFINITY, NAN};
    for (std::size_t k = 0; k < specials.size() && 2 * k + 1 < static_cast<std::size_t>(n); ++k) {
      tre[2 * k + 1] = specials[k];
      qre[2 * k + 1] = 0.0f;
    }
    if (n > 5) r[5] = -0.3f;  // steps to a negative value: the remainder function's own case

    // The centrosymmetric step.
    std::vector<float> want_c(n), want_s(n), want_r = r, got_c(n), got_s(n), got_r = r;
    for (int i = 0; i < n; ++i) {
      want_r[i] = trial_random_step(want_r[i]);
      const float d = tre[i] - qre[i];
      want_c[i] = sign_of(e, d * (std::fabs(b * d) - std::log(2.0f * want_r[i] + 0.000001f)));
      want_s[i] = -want_c[i];
    }
    std::vector<float> q = qre, t = tre;
    SV2E(q.data(), t.data(), got_r.data(), got_c.data(), got_s.data(), b, e, n);
    EXPECT_TRUE(same_bits(got_c, want_c));
    EXPECT_TRUE(same_bits(got_s, want_s));
    EXPECT_TRUE(same_bits(got_r, want_r));
    EXPECT_EQ(q, std::vector<float>(n, 0.0f));
    EXPECT_EQ(t, std::vector<float>(n, 0.0f));

    // The general step.
    want_r = got_r = r;
    for (int i = 0; i < n; ++i) {
      want_r[i] = trial_random_step(want_r[i]);
      const float big_b = std::sqrt(tre[i] * tre[i] + tim[i] * tim[i]) + 0.0001f;
      const float l = std::log(want_r[i] + 0.000001f) / big_b;
      const float k = (4.0f * b + l) / (4.0f * b - l);
      const float c = std::min(k, std::sqrt(rho2) / big_b);
      const float dd = qre[i] * tim[i] - qim[i] * tre[i] + std::fmod(want_r[i], 0.002f) - 0.001f;
      const float s = sign_of(std::sqrt(std::fabs(1.0f - c * c)), dd);
      want_c[i] = (c * tre[i] - s * tim[i]) * e / big_b;
      want_s[i] = (s * tre[i] + c * tim[i]) * e / big_b;
    }
    std::vector<float> qr = qre, qi = qim, tr = tre, ti = tim;
    SV2B(qr.data(), qi.data(), tr.data(), ti.data(), got_r.data(), got_c.data(), got_s.data(), b, e, rho2, n);
    EXPECT_TRUE(same_bits(got_c, want_c));
    EXPECT_TRUE(same_bits(got_s, want_s));
    EXPECT_TRUE(same_bits(got_r, want_r));
    for (const auto* a : {&qr, &qi, &tr, &ti}) EXPECT_EQ(*a, std::vector<float>(n, 0.0f));

    // The random starting signs.
    want_r = got_r = r;
    const double w = 1.7;
    for (int i = 0; i < n; ++i) {
      want_r[i] = trial_random_step(want_r[i]);
      const bool plus = std::fmod(want_r[i] + 0.75, 1.0) >= 0.5;
      want_c[i] = static_cast<float>(plus ? w : -w);
      want_s[i] = -want_c[i];
    }
    draw_centric_starts(got_r.data(), got_c.data(), got_s.data(), w, n);
    EXPECT_TRUE(same_bits(got_c, want_c));
    EXPECT_TRUE(same_bits(got_s, want_s));
    EXPECT_TRUE(same_bits(got_r, want_r));
  }
}

// The refinement's turn of T by rho gives, trial by trial, what its formula gives with the library's
// remainder, bit for bit: for trials that turn and trials that do not side by side, for |T| at rho, for
// tiny, zero, infinite and undefined T, for a rho of zero or below, and for any count of trials.
TEST(VectorKernels, RefinementTurnIsTheFormulaBitForBit) {
  std::mt19937 rng(31);
  std::uniform_real_distribution<float> u(-4.0f, 4.0f);
  const std::vector<float> specials = {0.0f, -0.0f, 1e-35f, -1e-35f, 1e30f, INFINITY, -INFINITY, NAN};
  for (const float rho2 : {2.2f, 9.0f, 0.0f, -1.0f})
    for (const int n : {1, 7, 8, 64, 65, 130}) {
      SCOPED_TRACE(testing::Message() << "rho2 " << rho2 << ", n " << n);
      std::vector<float> qre(n), qim(n), tre(n), tim(n);
      for (int i = 0; i < n; ++i) {
        qre[i] = u(rng);
        qim[i] = u(rng);
        tre[i] = u(rng);
        tim[i] = u(rng);
      }
      if (n > 3) {  // |T| = rho to the bit: a turn by zero
        tre[3] = std::sqrt(std::max(rho2, 0.0f));
        tim[3] = 0.0f;
      }
      // The specials only in the longest row, behind its first block, so that the others take the vector
      // path throughout.
      if (n >= 100)
        for (std::size_t k = 0; k < specials.size(); ++k) tim[70 + 3 * k] = specials[k];
      std::vector<float> want_qre = qre, want_qim = qim, want_tre = tre, want_tim = tim;
      for (int i = 0; i < n; ++i) {
        const float q = tre[i] * tre[i] + tim[i] * tim[i];
        if (rho2 > q) continue;
        const float g = rho2 / q;
        const float s =
            sign_of(std::sqrt(std::fabs(1.0f - g)), tim[i] * qre[i] - qim[i] * tre[i] + std::fmod(g, 0.002f) - 0.001f);
        const float c = std::sqrt(g);
        want_tre[i] = tre[i] * c - tim[i] * s;
        want_tim[i] = tim[i] * c + tre[i] * s;
        want_qre[i] = want_qim[i] = 0.0f;
      }
      SV2F(qre.data(), qim.data(), tre.data(), tim.data(), rho2, n);
      EXPECT_TRUE(same_bits(tre, want_tre));
      EXPECT_TRUE(same_bits(tim, want_tim));
      EXPECT_TRUE(same_bits(qre, want_qre));
      EXPECT_TRUE(same_bits(qim, want_qim));
    }
}

// The random starting phases of a general reflection are the library's cosine and sine rounded to single
// precision, to the bit: for every value the trials' generator steps to, and for the shifts of restricted
// reflections at generator values spread over [0, 1).
TEST(VectorKernels, GeneralStartsAreTheLibrarysToTheBit) {
  const auto check = [](const std::vector<float>& y0, double w, bool shifted, double shift) {
    const int n = static_cast<int>(y0.size());
    std::vector<float> y = y0, c(y0.size()), s(y0.size()), want_y = y0, want_c(y0.size()), want_s(y0.size());
    for (int i = 0; i < n; ++i) {
      want_y[i] = trial_random_step(want_y[i]);
      double turns = want_y[i];
      if (shifted) turns = std::fmod(shift - want_y[i] + 9.25, 0.5) + want_y[i] - 0.25;
      want_c[i] = static_cast<float>(w * std::cos(2.0 * std::numbers::pi * turns));
      want_s[i] = static_cast<float>(w * std::sin(2.0 * std::numbers::pi * turns));
    }
    draw_general_starts(y.data(), c.data(), s.data(), w, shifted, shift, n);
    return same_bits(y, want_y) && same_bits(c, want_c) && same_bits(s, want_s);
  };
  std::vector<float> every(1 << 21);
  for (int k = 0; k < (1 << 21); ++k) every[static_cast<std::size_t>(k)] = static_cast<float>(k) / 2097152.0f;
  for (const double w : {1.0, static_cast<double>(2.317f), 0.3 * static_cast<double>(0.913f), -1.5})
    EXPECT_TRUE(check(every, w, false, 0.0)) << "w " << w;
  std::mt19937 rng(41);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<float> spread(20000);
  for (float& v : spread) v = u(rng);
  for (int code = 0; code < 24; ++code) EXPECT_TRUE(check(spread, 1.83, true, code / 24.0)) << "code " << code;
}

// The filter's triplet sums of a reflection add E |T| to each trial's, to the bit as the formula gives it.
TEST(VectorKernels, FilterSumsAddEMagnitudes) {
  std::mt19937 rng(37);
  std::uniform_real_distribution<float> u(-3.0f, 3.0f);
  for (const int n : {1, 9, 64, 131}) {
    std::vector<float> tre(n), tim(n), g(n), want_c(n), want(n);
    for (int i = 0; i < n; ++i) {
      tre[i] = u(rng);
      tim[i] = u(rng);
      g[i] = u(rng);
    }
    const float e = 1.37f;
    for (int i = 0; i < n; ++i) {
      want_c[i] = g[i] + std::fabs(tre[i]) * e;
      want[i] = g[i] + std::sqrt(tre[i] * tre[i] + tim[i] * tim[i]) * e;
    }
    std::vector<float> got_c = g, got = g;
    add_centric_magnitudes(got_c.data(), tre.data(), e, n);
    add_magnitudes(got.data(), tre.data(), tim.data(), e, n);
    EXPECT_TRUE(same_bits(got_c, want_c));
    EXPECT_TRUE(same_bits(got, want));
  }
}

// Phases 1 to 5 on a published data set; the phased entries of the large-E list.
class PhasingOnData : public SolverFolder {
 protected:
  std::vector<match_test::PhasedReflection> phase(const std::string& name, const std::string& tref = "TREF",
                                                  bool stop_before_phasing = false) {
    run_to_relations(name, tref);
    if (stop_before_phasing) job.esc_request = 1;  // the Stop button, seen at the first poll of the phasing
    SX2E(*st);
    std::vector<match_test::PhasedReflection> out;
    const int P = st->ctl.list_pointer(6);
    for (int r = P + 8; r <= st->ctl.list_pointer(4); r += 4) {
      int h, k, l;
      SXH2(st->D(r), h, k, l);
      out.push_back({h, k, l, std::fmod(st->D(r + 1), 10.0f), st->D(r + 2) * std::numbers::pi / 180.0});
    }
    st->close_listing();
    st->discard_result();
    return out;
  }
};

TEST_F(PhasingOnData, BestTrialPhasesAgreeWithPublishedStructure) {
  struct Case {
    const char* name;
    double max_error;  // degrees, E-weighted mean
  };
  for (const Case& c : {Case{"sucrose", 30.0}, Case{"alert", 10.0}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    window.clear();
    job = SolverJobControl{};  // a new job: the stop flag of the last run cleared
    make_state("test");
    const auto phases = phase(c.name);
    ASSERT_GT(phases.size(), 100u);
    const auto published = match_test::read_res(testdata(c.name, ".res"));
    EXPECT_LT(match_test::phase_error(published, phases), c.max_error);
    // The listing and the window carry the verdict of the run.
    bool best = false;
    for (const auto& l : window) best = best || l.find("Phase sets refined - best is code") != std::string::npos;
    EXPECT_TRUE(best);
    const auto lst = listing();
    EXPECT_TRUE(contains_line(lst, " CFOM Range   Frequency"));
  }
}

// The trials of a centrosymmetric structure go through the annealing and the refinement as signs where the
// processor has 64-byte vectors; with the kernels on the rows' words alone (any other variant), the run is the
// same to the bit. In P-1 every phase is 0 or 180 degrees; P21/c also has phases of 90 or 270, whose relations
// read sine rows.
TEST_F(PhasingOnData, TrialsAsSignsGiveTheRunOfTheirWords) {
  if (!solve::kernels_runnable(solve::KernelSet::avx512)) GTEST_SKIP() << "no 64-byte vectors on this processor";
  for (const char* name : {"alert", "p21c"}) {
    SCOPED_TRACE(name);
    std::vector<std::vector<std::string>> listings;
    std::vector<std::vector<match_test::PhasedReflection>> runs;
    for (const solve::KernelSet set : {solve::KernelSet::avx512, solve::KernelSet::avx2}) {
      const solve::KernelsAs kernels(set);
      if (!kernels.runnable()) continue;
      EXPECT_EQ(trial_kernels_wide(), set == solve::KernelSet::avx512);
      fs::remove_all(folder);
      fs::create_directories(folder);
      job = SolverJobControl{};
      make_state("test");
      runs.push_back(phase(name));
      std::vector<std::string> lines;
      for (const std::string& line : listing())
        if (line.find("time") == std::string::npos && line.find("seconds") == std::string::npos) lines.push_back(line);
      listings.push_back(std::move(lines));
    }
    ASSERT_EQ(runs.size(), 2u);
    ASSERT_GT(runs[0].size(), 100u);
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (std::size_t i = 0; i < runs[0].size(); ++i) {
      const auto& a = runs[0][i];
      const auto& b = runs[1][i];
      EXPECT_TRUE(a.h == b.h && a.k == b.k && a.l == b.l && a.e == b.e && a.phi == b.phi) << "reflection " << i;
    }
    EXPECT_EQ(listings[0], listings[1]);
  }
}

TEST_F(PhasingOnData, RandomPhasesAreFarFromPublished) {
  // The check above has teeth: random phases give a mean error near 90 degrees.
  const auto published = match_test::read_res(testdata("sucrose", ".res"));
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-std::numbers::pi, std::numbers::pi);
  std::vector<match_test::PhasedReflection> refl;
  for (int h = -3; h <= 3; ++h)
    for (int k = 1; k <= 4; ++k)
      for (int l = -3; l <= 3; ++l) refl.push_back({h, k, l, 1.5, u(rng)});
  EXPECT_GT(match_test::phase_error(published, refl), 60.0);
}

TEST_F(PhasingOnData, StopDuringTheFirstPassStillGivesTableAndBestPhases) {
  const auto phases = phase("sucrose", "TREF", true);
  EXPECT_GT(phases.size(), 100u);
  const auto lst = listing();
  EXPECT_TRUE(contains_line(lst, " CFOM Range   Frequency"));
  bool one_pass = false;
  for (const auto& l : lst) one_pass = one_pass || l.find("      128. Phase sets refined - best is code") == 0;
  EXPECT_TRUE(one_pass);
  EXPECT_TRUE(contains_line(window, "   ** Stop Button pressed - finishing off **"));
}

TEST_F(PhasingOnData, TangentExpansionExtendsTheBestPhasesIntoTheMapCoefficients) {
  struct Case {
    const char* name;
    double max_error;
  };
  for (const Case& c : {Case{"sucrose", 35.0}, Case{"alert", 15.0}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    job = SolverJobControl{};
    make_state("test");
    const auto phased = phase(c.name);
    st->open_listing(folder / "shelxs.lst");
    SX2F(*st);
    st->close_listing();
    // The coefficient file: triples (packed index, A, B) ended by a zero index.
    std::vector<match_test::PhasedReflection> coeff;
    ScratchFile& d = st->scratch(st->ctl.scratch_unit_d());
    d.rewind();
    std::vector<float> rec(4096);
    bool ended = false, centric_b = true;
    while (!ended && d.read(rec)) {
      for (int i = 0; i + 2 < 4095; i += 3) {
        if (rec[static_cast<std::size_t>(i)] < 0.5f) {
          ended = true;
          break;
        }
        int h, k, l;
        SXH2(rec[static_cast<std::size_t>(i)], h, k, l);
        const float a = rec[static_cast<std::size_t>(i) + 1], b = rec[static_cast<std::size_t>(i) + 2];
        centric_b = centric_b && b == 0.0f;
        coeff.push_back({h, k, l, std::hypot(a, b), std::atan2(b, a)});
      }
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(st->ctl.list_pointer(4), 0);
    // Many more reflections than the refined set, their phases still those of the structure.
    EXPECT_GT(coeff.size(), 2 * phased.size());
    const auto published = match_test::read_res(testdata(c.name, ".res"));
    EXPECT_LT(match_test::phase_error(published, coeff), c.max_error);
    EXPECT_EQ(centric_b, published.centrosymmetric);
    const auto lst = listing();
    EXPECT_TRUE(std::any_of(lst.begin(), lst.end(),
                            [](const std::string& l) { return l.rfind(" Tangent expanded to", 0) == 0; }));
  }
}

std::string best_line(const std::vector<std::string>& lines) {
  for (const auto& l : lines)
    if (l.find("best is code") != std::string::npos) return l;
  return {};
}

TEST_F(PhasingOnData, NegativeTrefRerunsTheBestTrialWithItsCfom) {
  phase("alert");
  const std::string first = best_line(listing());
  ASSERT_FALSE(first.empty());
  // "      N. Phase sets refined - best is code    CODE.  with CFOM =  C.CCCC"
  const std::size_t at = first.find("best is code") + 12;
  const long code = std::lround(std::stod(first.substr(at, 10)));
  const std::string cfom = first.substr(first.find("CFOM =") + 6);
  fs::remove_all(folder);
  fs::create_directories(folder);
  job = SolverJobControl{};
  make_state("test");
  phase("alert", "TREF -" + std::to_string(code));
  const std::string again = best_line(listing());
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(again.substr(0, 10), "        1.");
  EXPECT_EQ(std::lround(std::stod(again.substr(again.find("best is code") + 12, 10))), code);
  EXPECT_EQ(again.substr(again.find("CFOM =") + 6), cfom);
}

}  // namespace
}  // namespace orvex::core_test

namespace orvex::core_test {
namespace {

// A Patterson run on a centrosymmetric structure is interpreted: no refusal, a result file. alert
// (C22H23N, no atom heavier than N) is not located this way: the highest Patterson peak, the vector
// it superposes on (0.780 0.030 0.160, 2.48 A), fits five atom pairs of the published structure
// within 0.1 A (N1-C7, C3-C5, C6-C8, C1-C4, C3-C9), so the minimum function holds their images one
// over the other and no origin shift puts more than 8 of its 12 highest peaks on published atoms.
// With two bromine atoms in a light-atom model the same steps find both in P-1, P2(1)/c and C2/c
// (patterson_groups_test.cpp).
TEST_F(SolverFolder, PattersonRunOnACentrosymmetricStructureEndsWithAResult) {
  run_patterson("alert");
  for (const auto& box : boxes) EXPECT_EQ(box.find("NOT AVAILABLE"), std::string::npos) << box;
  EXPECT_TRUE(fs::exists(folder / "test.res"));
}

}  // namespace
}  // namespace orvex::core_test
