// The variants of the solver's kernels (the base instruction set, AVX2, AVX-512): every variant this
// processor runs gives each kernel's outputs bit for bit as the scalar one does, on the same inputs, for
// counts of trials that fill whole vectors, part ones and none; and the choice of the variant.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../src/map_internal.hpp"
#include "kernel_sets.hpp"
#include "orvex/solve/phases.hpp"
#include "orvex_test/scoped_env.hpp"
#include "orvex_test/shell_run.hpp"

namespace orvex::solve {
namespace {

using Bits = std::vector<std::uint32_t>;

// n values drawn evenly from [low, high), and the bits of arrays as a kernel left them.
std::vector<float> draw(std::mt19937& rng, int n, float low, float high) {
  std::uniform_real_distribution<float> u(low, high);
  std::vector<float> v(static_cast<std::size_t>(n));
  for (float& x : v) x = u(rng);
  return v;
}

void add_bits(Bits& out, const std::vector<float>& v) {
  const std::size_t at = out.size();
  out.resize(at + v.size());
  if (!v.empty()) std::memcpy(out.data() + at, v.data(), v.size() * sizeof(float));
}

template <class... V>
Bits bits_of(const V&... v) {
  Bits out;
  (add_bits(out, v), ...);
  return out;
}

// A trial's generator value: in [0, 1) as a rule, now and then 1 or above it, which a step brings back into
// [0, 1). None is negative, as none is in a run: below 0 the logarithms would be not-a-number, whose sign
// the variants need not keep alike.
std::vector<float> generators(std::mt19937& rng, int n) {
  std::vector<float> y = draw(rng, n, 0.0f, 1.0f);
  for (int i = 5; i < n; i += 11) y[static_cast<std::size_t>(i)] = i % 2 != 0 ? 1.375f : 1.0f;
  return y;
}

struct KernelCase {
  const char* name;
  std::function<Bits(std::mt19937&, int)> run;
};

// The rows of trials the relation kernels read, as the phasing lays them out: row r at r * stride.
constexpr int ROWS = 10;

std::vector<KernelCase> element_kernels() {
  return {
      {"draw_general_starts",
       [](std::mt19937& rng, int n) {
         auto y = generators(rng, n), y2 = y;
         std::vector<float> c(n), s(n), c2(n), s2(n);
         draw_general_starts(y.data(), c.data(), s.data(), 1.7, false, 0.0, n);
         draw_general_starts(y2.data(), c2.data(), s2.data(), 0.9, true, 0.31, n);
         return bits_of(y, c, s, y2, c2, s2);
       }},
      {"draw_centric_starts",
       [](std::mt19937& rng, int n) {
         auto y = generators(rng, n);
         std::vector<float> c(n), s(n);
         draw_centric_starts(y.data(), c.data(), s.data(), 1.3, n);
         return bits_of(y, c, s);
       }},
      {"SV21 SV22 SV24 SV2K",
       [](std::mt19937& rng, int n) {
         auto s = draw(rng, n, -2, 2), x = draw(rng, n, -2, 2), y = draw(rng, n, -2, 2), z = draw(rng, n, -2, 2),
              w = draw(rng, n, -2, 2);
         SV21(s.data(), x.data(), y.data(), n);
         SV22(s.data(), x.data(), y.data(), 0.37f, n);
         SV24(s.data(), x.data(), y.data(), z.data(), -1.9f, n);
         auto q = s;
         SV2K(q.data(), x.data(), y.data(), z.data(), w.data(), 0.61f, n);
         return bits_of(s, q);
       }},
      {"SV23 SV25 SV2L",
       [](std::mt19937& rng, int n) {
         std::vector<std::vector<float>> a;
         for (int i = 0; i < 8; ++i) a.push_back(draw(rng, n, -2, 2));
         auto sre = draw(rng, n, -1, 1), sim = draw(rng, n, -1, 1), q = draw(rng, n, -1, 1);
         SV23(sre.data(), sim.data(), a[0].data(), a[1].data(), a[2].data(), a[3].data(), -1.0f, 1.0f, 0.8f, 0.6f, n);
         SV25(sre.data(), sim.data(), a[0].data(), a[1].data(), a[2].data(), a[3].data(), a[4].data(), a[5].data(), 1,
              -1, 1, 0.7f, -0.4f, n);
         SV2L(q.data(), a[0].data(), a[1].data(), a[2].data(), a[3].data(), a[4].data(), a[5].data(), a[6].data(),
              a[7].data(), -1, 1, -1, 0.3f, 0.9f, n);
         return bits_of(sre, sim, q);
       }},
      {"SV26 SV29",
       [](std::mt19937& rng, int n) {
         auto a1 = draw(rng, n, -2, 2), b1 = draw(rng, n, -2, 2), a2 = draw(rng, n, -2, 2), b2 = draw(rng, n, -2, 2);
         SV26(a1.data(), b1.data(), a2.data(), b2.data(), 0.6f, -0.8f, n);
         SV29(a1.data(), b2.data(), 0.28f, 0.96f, n);
         return bits_of(a1, b1, a2, b2);
       }},
      {"SV27 SV28",
       [](std::mt19937& rng, int n) {
         auto qre = draw(rng, n, -3, 3), qim = draw(rng, n, -3, 3), tre = draw(rng, n, -3, 3),
              tim = draw(rng, n, -3, 3);
         auto dot = draw(rng, n, 0, 1), mag = draw(rng, n, 0, 1), d = draw(rng, n, 0, 1), sa = draw(rng, n, 0, 1),
              nn = draw(rng, n, 0, 1);
         SV27(qre.data(), tre.data(), dot.data(), mag.data(), d.data(), sa.data(), nn.data(), 0.7f, 1.1f, 0.5f, n);
         SV28(qre.data(), qim.data(), tre.data(), tim.data(), dot.data(), mag.data(), d.data(), sa.data(), nn.data(),
              1.3f, 0.4f, 2.0f, n);
         return bits_of(dot, mag, d, sa, nn);
       }},
      {"SV2B SV2G",
       [](std::mt19937& rng, int n) {
         auto qre = draw(rng, n, -3, 3), qim = draw(rng, n, -3, 3), tre = draw(rng, n, -3, 3),
              tim = draw(rng, n, -3, 3);
         auto r = generators(rng, n);
         std::vector<float> xc(n), xs(n);
         SV2B(qre.data(), qim.data(), tre.data(), tim.data(), r.data(), xc.data(), xs.data(), 0.8f, 1.4f, 2.5f, n);
         return bits_of(qre, qim, tre, tim, r, xc, xs);
       }},
      {"SV2C SV2D SV2I",
       [](std::mt19937& rng, int n) {
         auto qre = draw(rng, n, -3, 3), qim = draw(rng, n, -3, 3), tre = draw(rng, n, -3, 3),
              tim = draw(rng, n, -3, 3);
         std::vector<float> xc(n), xs(n), dc(n), ds(n), ic(n), is(n);
         auto q2 = qre, t2 = tre, t3 = tim;
         SV2C(qre.data(), qim.data(), tre.data(), tim.data(), xc.data(), xs.data(), 1.2f, n);
         SV2D(q2.data(), t2.data(), dc.data(), ds.data(), -0.7f, n);
         SV2I(t3.data(), ic.data(), is.data(), 0.6f, 1.5f, n);
         return bits_of(qre, qim, tre, tim, xc, xs, q2, t2, dc, ds, t3, ic, is);
       }},
      {"SV2E",
       [](std::mt19937& rng, int n) {
         auto qre = draw(rng, n, -3, 3), tre = draw(rng, n, -3, 3), r = generators(rng, n);
         // Differences next to nothing and beside the logarithm, where the estimate cannot tell.
         for (int i = 3; i < n; i += 7) tre[static_cast<std::size_t>(i)] = qre[static_cast<std::size_t>(i)] + 1e-31f;
         std::vector<float> xc(n), xs(n);
         SV2E(qre.data(), tre.data(), r.data(), xc.data(), xs.data(), 2.0f, 1.1f, n);
         return bits_of(qre, tre, r, xc, xs);
       }},
      {"SV2F",
       [](std::mt19937& rng, int n) {
         auto qre = draw(rng, n, -3, 3), qim = draw(rng, n, -3, 3), tre = draw(rng, n, -3, 3),
              tim = draw(rng, n, -3, 3);
         // rho^2 among the |T|^2: some trials turn, some not; one whose |T| is nothing, whose quotient lies outside
         // the remainder's range.
         if (n > 9) tre[9] = tim[9] = 0.0f;
         SV2F(qre.data(), qim.data(), tre.data(), tim.data(), 4.0f, n);
         return bits_of(qre, qim, tre, tim);
       }},
      {"magnitudes and map rows",
       [](std::mt19937& rng, int n) {
         auto g = draw(rng, n, 0, 1), tre = draw(rng, n, -3, 3), tim = draw(rng, n, -3, 3);
         add_centric_magnitudes(g.data(), tre.data(), 0.9f, n);
         add_magnitudes(g.data(), tre.data(), tim.data(), 1.1f, n);
         auto x = draw(rng, n, -1, 1), y = draw(rng, n, -1, 1), c = draw(rng, n, -1, 1), s = draw(rng, n, -1, 1),
              row = draw(rng, n, -1, 1);
         map_column_terms(x.data(), y.data(), c.data(), s.data(), 0.35f, -1.2f, n);
         map_row_sum(row.data(), y.data(), x.data(), 0.6f, 0.8f, n);
         return bits_of(g, x, y, row);
       }},
      {"relation groups",
       [](std::mt19937& rng, int n) {
         const auto base = draw(rng, 2 * ROWS * n + 1, -3, 3);
         const std::vector<CentricPair> centric = {{1, 2, 1.0f}, {3, 7, 0.37f}, {0, 9, -1.25f}, {5, 5, 1.0f}};
         const std::vector<CentricPair> unit = {{1, 2, 1.0f}, {8, 3, 1.0f}, {0, 9, 1.0f}};
         const std::vector<GeneralPair> general = {{0, 2, 1.0f, -1.0f, 0.8f, 0.6f}, {3, 1, -1.0f, 1.0f, -0.5f, 0.866f}};
         const std::vector<CentricQuartet> quartets = {{1, 2, 3, 0.7f}, {9, 0, 4, -1.9f}};
         auto a = draw(rng, n, -1, 1), b = a, c = a, re = a, im = draw(rng, n, -1, 1);
         // The rows start one word in, as a chunk of trials does.
         const float* rows = base.data() + 1;
         add_centric_pairs(a.data(), rows, n, centric.data(), static_cast<int>(centric.size()), n);
         add_unit_centric_pairs(b.data(), rows, n, unit.data(), static_cast<int>(unit.size()), n);
         add_centric_quartets(c.data(), rows, n, quartets.data(), static_cast<int>(quartets.size()), n);
         add_general_pairs(re.data(), im.data(), rows, n, static_cast<std::ptrdiff_t>(ROWS) * n, general.data(),
                           static_cast<int>(general.size()), n);
         return bits_of(a, b, c, re, im);
       }},
      {"signed rows",
       [](std::mt19937& rng, int n) {
         const int words = (n + 15) / 16;
         const std::vector<float> magnitude = {1.7f, 0.0f, 2.25f, 1e-20f, 0.37f, 3.1f};
         std::vector<float> rows(magnitude.size() * static_cast<std::size_t>(n));
         for (std::size_t r = 0; r < magnitude.size(); ++r)
           for (int t = 0; t < n; ++t)
             rows[r * static_cast<std::size_t>(n) + static_cast<std::size_t>(t)] =
                 (rng() & 1U) != 0 ? -magnitude[r] : magnitude[r];
         std::vector<std::uint16_t> signs(magnitude.size() * static_cast<std::size_t>(words));
         Bits out;
         for (std::size_t r = 0; r < magnitude.size(); ++r) {
           row_signs(rows.data() + r * static_cast<std::size_t>(n), n,
                     signs.data() + r * static_cast<std::size_t>(words));
           out.push_back(row_of_one_magnitude(rows.data() + r * static_cast<std::size_t>(n), n) ? 1U : 0U);
         }
         out.push_back(row_of_one_magnitude(draw(rng, n, 1, 2).data(), n) ? 1U : 0U);
         for (const std::uint16_t w : signs) out.push_back(w);
         const SignedRows signed_rows{signs.data(), words, magnitude.data()};
         const std::vector<CentricPair> pairs = {{0, 2, 1.0f}, {3, 5, 0.37f}, {1, 4, -1.25f}};
         const std::vector<CentricQuartet> quartets = {{0, 2, 5, 0.7f}, {3, 4, 4, -1.9f}};
         auto a = draw(rng, n, -1, 1), b = a, c = a;
         add_signed_centric_pairs(a.data(), signed_rows, pairs.data(), static_cast<int>(pairs.size()), false, n);
         add_signed_centric_pairs(b.data(), signed_rows, pairs.data(), 1, true, n);
         add_signed_centric_quartets(c.data(), signed_rows, quartets.data(), static_cast<int>(quartets.size()), n);
         const Bits sums = bits_of(a, b, c);
         out.insert(out.end(), sums.begin(), sums.end());
         return out;
       }},
      {"peak optimiser passes",
       [](std::mt19937& rng, int n) {
         constexpr int stride = 64, operators = 3;
         const int m = std::min(n, stride);
         std::vector<double> h(m), k(m), l(m), table(1251);
         std::uniform_int_distribution<int> index(-30, 30);
         for (int j = 0; j < m; ++j) {
           h[static_cast<std::size_t>(j)] = index(rng);
           k[static_cast<std::size_t>(j)] = index(rng);
           l[static_cast<std::size_t>(j)] = index(rng);
         }
         for (double& t : table) t = std::uniform_real_distribution<double>(-1, 1)(rng);
         std::vector<int> indices(stride * operators);
         for (int o = 0; o < operators; ++o)
           maps::pass_indices(indices.data() + o * stride, h.data(), k.data(), l.data(), m, 123.25 * (o + 1), -77.5,
                              410.0);
         std::vector<double> sc(m), ss(m);
         maps::pass_sums(sc.data(), ss.data(), indices.data(), stride, table.data(), m, operators);
         Bits out(indices.begin(), indices.end());
         for (const auto* sums : {&sc, &ss})
           for (const double v : *sums) {
             std::uint32_t words[2];
             std::memcpy(words, &v, sizeof v);
             out.insert(out.end(), words, words + 2);
           }
         return out;
       }},
  };
}

class KernelVariants : public testing::TestWithParam<KernelSet> {
 protected:
  void SetUp() override {
    if (!kernels_runnable(GetParam()))
      GTEST_SKIP() << "this processor lacks the " << kernel_set_name(GetParam()) << " kernels";
  }
};

INSTANTIATE_TEST_SUITE_P(Sets, KernelVariants, testing::Values(KernelSet::avx2, KernelSet::avx512),
                         kernel_set_test_name);

TEST_P(KernelVariants, EachKernelGivesTheScalarBits) {
  for (const KernelCase& c : element_kernels()) {
    for (const int n : {1, 3, 8, 15, 16, 17, 31, 64, 67, 128, 131, 257}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << n << " trials");
      const auto run_as = [&](KernelSet set) {
        const KernelsAs kernels(set);
        std::mt19937 rng(static_cast<std::uint32_t>(1000 + n));
        return c.run(rng, n);
      };
      const Bits scalar = run_as(KernelSet::scalar);
      ASSERT_FALSE(scalar.empty());
      EXPECT_TRUE(run_as(GetParam()) == scalar);
    }
  }
}

// Without a setting the widest variant the processor runs; ORVEX_SOLVER_KERNELS picks one it runs, and a name it
// does not know or a variant the processor lacks is said and the widest taken. The choice is made once a
// process: each case runs a fresh one.
TEST(KernelChoice, TheEnvironmentPicksARunnableVariant) {
  EXPECT_TRUE(kernels_runnable(KernelSet::scalar));
  for (const KernelSet set : KERNEL_SETS) EXPECT_EQ(kernel_set_named(kernel_set_name(set)), set);
  EXPECT_EQ(kernel_set_named("sse2"), std::nullopt);
  KernelSet widest = KernelSet::scalar;
  for (const KernelSet set : KERNEL_SETS)
    if (kernels_runnable(set)) widest = set;
  if (!std::getenv("ORVEX_SOLVER_KERNELS")) {
    EXPECT_EQ(solver_kernels(), widest);
  }
  const std::filesystem::path program = std::filesystem::absolute(testing::internal::GetArgvs()[0]);
  const auto chosen_with = [&](const char* value) {
    const orvex_test::ScopedEnv env("ORVEX_SOLVER_KERNELS", value);
    const auto run = orvex_test::run_from_shell(program, {"--gtest_filter=KernelChoice.PrintTheChoice"},
                                                std::filesystem::current_path(), 60);
    EXPECT_EQ(run.status, 0) << run.output;
    return run.output;
  };
  for (const KernelSet set : KERNEL_SETS) {
    const std::string out = chosen_with(std::string(kernel_set_name(set)).c_str());
    const KernelSet want = kernels_runnable(set) ? set : widest;
    EXPECT_NE(out.find("kernels: " + std::string(kernel_set_name(want)) + "."), std::string::npos) << out;
    EXPECT_EQ(out.find("lacks the instructions") != std::string::npos, !kernels_runnable(set)) << out;
  }
  const std::string unknown = chosen_with("fast");
  EXPECT_NE(unknown.find("ORVEX_SOLVER_KERNELS=fast is none of scalar, avx2, avx512"), std::string::npos) << unknown;
  EXPECT_NE(unknown.find("kernels: " + std::string(kernel_set_name(widest)) + "."), std::string::npos) << unknown;
}

// The child of the case above: says the variant it runs.
TEST(KernelChoice, PrintTheChoice) {
  std::printf("kernels: %s.\n", std::string(kernel_set_name(solver_kernels())).c_str());
}

}  // namespace
}  // namespace orvex::solve
