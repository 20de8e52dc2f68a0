// Reflection ranges: lattice points in a shell of the limiting sphere, with and without absence
// conditions, on a cubic cell counted here point by point and on p21c's published reflection file.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "orvex/reflections/ranges.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex {
namespace {

constexpr double pi = 3.14159265358979323846;
const xtalmath::UnitCell cubic(10, 10, 10, 90, 90, 90);

std::array<int, absence_condition_count> ticked(std::initializer_list<int> numbers) {
  std::array<int, absence_condition_count> flags{};
  for (int n : numbers) flags[static_cast<std::size_t>(n - 1)] = 1;
  return flags;
}

// The cubic count written out: h^2 + k^2 + l^2 <= (2 a sin(theta) / lambda)^2, with a filter.
template <class Keep>
long cubic_count(double theta_min, double theta_max, Keep keep) {
  const double rmax = 2 * 10 * std::sin(theta_max * pi / 180) / 0.71073;
  const double rmin = 2 * 10 * std::sin(theta_min * pi / 180) / 0.71073;
  long n = 0;
  for (int h = -12; h <= 12; ++h)
    for (int k = -12; k <= 12; ++k)
      for (int l = -12; l <= 12; ++l) {
        const double r = std::sqrt(static_cast<double>(h * h + k * k + l * l));
        n += r <= rmax && r >= rmin && keep(h, k, l) ? 1 : 0;
      }
  return n;
}

TEST(HklRanges, CubicCellCountsAndConditions) {
  const auto none = ticked({});
  const HklRangeCount all = count_hkl_ranges(cubic, 0.71073, 0.0, 20.0, false, none);
  // N = nint(10 sin 20 deg / 0.71073 x 2.2) = nint(10.59) = 11.
  EXPECT_EQ(all.search_limit, 11);
  ASSERT_TRUE(all.counted);
  EXPECT_EQ(all.total, cubic_count(0.0, 20.0, [](int, int, int) { return true; }));
  // 2 a sin(20) / lambda = 9.62: the extremes are +-9.
  EXPECT_EQ(all.extremes, (std::array<int, 6>{9, -9, 9, -9, 9, -9}));
  // theta min 0 counts the origin, above 0 it does not; the angles may come in either order.
  EXPECT_EQ(count_hkl_ranges(cubic, 0.71073, 20.0, 1.0, false, none).total, all.total - 1);
  // A wavelength of 0 is taken as 0.71073.
  EXPECT_EQ(count_hkl_ranges(cubic, 0.0, 0.0, 20.0, false, none).total, all.total);

  struct Case {
    std::initializer_list<int> conditions;
    bool (*keep)(int, int, int);
  };
  const Case cases[] = {
      {{5}, [](int h, int k, int l) { return (h + k + l) % 2 == 0; }},
      {{30}, [](int h, int k, int l) { return !(k == 0 && l == 0 && h % 2 != 0); }},
      // Only the first ticked condition decides.
      {{1, 9}, [](int h, int k, int) { return (h + k) % 2 == 0; }},
      {{22}, [](int, int k, int l) { return k != 0 || l % 2 == 0; }},
      {{37}, [](int h, int k, int l) { return !(h == 0 && k == 0) || l % 3 == 0; }},
      {{28}, [](int h, int k, int l) { return l != h || (2 * h + k) % 4 == 0; }},
  };
  for (const Case& c : cases) {
    const auto flags = ticked(c.conditions);
    EXPECT_EQ(count_hkl_ranges(cubic, 0.71073, 0.0, 20.0, true, flags).total, cubic_count(0.0, 20.0, c.keep))
        << "condition " << *c.conditions.begin();
    // Without the exclude flag the conditions are not looked at.
    EXPECT_EQ(count_hkl_ranges(cubic, 0.71073, 0.0, 20.0, false, flags).total, all.total);
  }
  EXPECT_EQ(absence_condition_labels[21], "H(-H)0L,L=2N");
  EXPECT_EQ(absence_condition_labels[37], "000L,L=6N");
}

TEST(HklRanges, EmptyShellAndUnboundedSearches) {
  const auto none = ticked({});
  // No lattice point between 10.000 and 10.001 degrees: total 0, the extremes at -N and N.
  const HklRangeCount empty = count_hkl_ranges(cubic, 0.71073, 10.0, 10.001, false, none);
  EXPECT_TRUE(empty.counted);
  EXPECT_EQ(empty.total, 0);
  const int n = empty.search_limit;
  EXPECT_EQ(empty.extremes, (std::array<int, 6>{-n, n, -n, n, -n, n}));
  // A cell edge or wavelength that would need billions of index triples is refused at once.
  const auto start = std::chrono::steady_clock::now();
  for (const auto& [cell, lambda] : {std::pair{xtalmath::UnitCell(5000, 10, 10, 90, 90, 90), 0.71073},
                                     std::pair{cubic, 1e-6}, std::pair{cubic, 1e-300}}) {
    const HklRangeCount huge = count_hkl_ranges(cell, lambda, 0.0, 30.0, false, none);
    EXPECT_FALSE(huge.counted);
    EXPECT_EQ(huge.total, 0);
  }
  const xtalmath::UnitCell nan_cell(std::nan(""), 10, 10, 90, 90, 90);
  EXPECT_FALSE(count_hkl_ranges(nan_cell, 0.71073, 0.0, 30.0, false, none).counted);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// p21c: the theta range of its reflection file (the published CIF gives 1.943 to 28.120 degrees) and the
// extreme indices of the sphere, which reach the largest |h|, |k| and |l| the file holds.
TEST(HklRanges, P21cLimitsMatchTheReflectionFile) {
  const double a = 10.5086, b = 20.9035, c = 20.5072, beta = 94.13 * pi / 180, lambda = 0.71073;
  const double sb = std::sin(beta);
  std::ifstream in(orvex_test::structure_file("p21c", "hkl"));
  int hmax = 0, kmax = 0, lmax = 0, lo[3] = {99, 99, 99}, hi[3] = {-99, -99, -99};
  double smin = 1e9, smax = 0;
  for (std::string line; std::getline(in, line);) {
    int h = 0, k = 0, l = 0;
    if (std::sscanf(line.c_str(), "%4d%4d%4d", &h, &k, &l) != 3) continue;
    if (h == 0 && k == 0 && l == 0) break;
    const double s = 0.5 * std::sqrt(h * h / (a * a * sb * sb) + k * k / (b * b) + l * l / (c * c * sb * sb) -
                                     2.0 * h * l * std::cos(beta) / (a * c * sb * sb));
    smin = std::min(smin, s);
    smax = std::max(smax, s);
    hmax = std::max(hmax, std::abs(h));
    kmax = std::max(kmax, std::abs(k));
    lmax = std::max(lmax, std::abs(l));
    const int idx[3] = {h, k, l};
    for (int i = 0; i < 3; ++i) {
      lo[i] = std::min(lo[i], idx[i]);
      hi[i] = std::max(hi[i], idx[i]);
    }
  }
  const double theta_min = std::asin(smin * lambda) * 180 / pi, theta_max = std::asin(smax * lambda) * 180 / pi;
  EXPECT_NEAR(theta_min, 1.943, 5e-4);
  EXPECT_NEAR(theta_max, 28.120, 5e-4);
  EXPECT_EQ(lo[0], -13);
  EXPECT_EQ(hi[2], 26);
  const HklRangeCount r =
      count_hkl_ranges({a, b, c, 90, 94.13, 90}, lambda, theta_min - 1e-6, theta_max + 1e-6, false, ticked({}));
  ASSERT_TRUE(r.counted);
  // N = nint(20.9035 x sin(28.12 deg) / 0.71073 x 2.2) = nint(30.4) = 30 (the file's s max is 0.66125).
  EXPECT_EQ(r.search_limit, 30);
  EXPECT_EQ(r.extremes, (std::array<int, 6>{hmax, -hmax, kmax, -kmax, lmax, -lmax}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_GE(lo[i], r.extremes[static_cast<std::size_t>(2 * i + 1)]);
    EXPECT_LE(hi[i], r.extremes[static_cast<std::size_t>(2 * i)]);
  }
}

}  // namespace
}  // namespace orvex
