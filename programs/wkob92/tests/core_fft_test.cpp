// The crystallographic transform against gemmi's (pocketfft) transform of the same coefficients, from
// the published models of sucrose (P2(1)) and of p21c and alert (centrosymmetric), on the grids the
// program chooses and on grids with odd counts and every radix; the one-dimensional transform against
// a direct sum.
#include <gtest/gtest.h>

#include <gemmi/fourier.hpp>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "fourier_model.hpp"
#include "wkob92/fft.hpp"
#include "wkob92/mapgeom.hpp"

namespace {

using fourier_test::Structure;

// gemmi's map of the coefficients, without its 1/V.
gemmi::Grid<float> gemmi_map(const Structure& s, const std::vector<wkob92::MapCoefficient>& coef, int nx, int ny,
                             int nz) {
  gemmi::FPhiGrid<float> g;
  g.unit_cell = fourier_test::unit_cell(s);
  g.half_l = true;
  g.axis_order = gemmi::AxisOrder::XYZ;
  g.set_size_without_checking(nx, ny, nz / 2 + 1);
  for (const auto& c : coef) {
    g.data[g.index_n(c.h, c.k, c.l)] += std::complex<float>(c.a, c.b);
    if (c.l == 0 && (c.h != 0 || c.k != 0)) g.data[g.index_n(-c.h, -c.k, 0)] += std::complex<float>(c.a, -c.b);
  }
  gemmi::Grid<float> map = gemmi::transform_f_phi_grid_to_map(std::move(g));
  for (float& v : map.data) v *= static_cast<float>(map.unit_cell.volume);
  return map;
}

struct Case {
  const char* structure;
  double d_min;
  int nx, ny, nz;  // 0: the program's grid at one third of an ångström
};

class AgainstGemmi : public ::testing::TestWithParam<Case> {};

TEST_P(AgainstGemmi, MapsAgreeToOneTenThousandthOfTheMaximum) {
  const Case& c = GetParam();
  const Structure s = fourier_test::published(c.structure);
  ASSERT_FALSE(s.atoms.empty());
  const auto coef = fourier_test::model_coefficients(s, c.d_min, 2.0);
  int nx = c.nx, ny = c.ny, nz = c.nz;
  if (nx == 0) {
    const auto g = wkob92::choose_grid(
        {static_cast<float>(s.cell[0]), static_cast<float>(s.cell[1]), static_cast<float>(s.cell[2])}, 1.0f / 3.0f);
    nx = g.nx, ny = g.ny, nz = g.nz;
  }
  wkob92::MapTransform transform(nx, ny, nz);
  wkob92::DensityMap map;
  transform.transform(coef, map);
  const gemmi::Grid<float> ref = gemmi_map(s, coef, nx, ny, nz);
  ASSERT_EQ(map.values.size(), ref.data.size()) << ref.nu << " " << ref.nv << " " << ref.nw;
  float top = 0.0f, worst = 0.0f;
  for (float v : ref.data) top = std::max(top, std::fabs(v));
  for (int z = 0; z < nz; ++z)
    for (int y = 0; y < ny; ++y)
      for (int x = 0; x < nx; ++x) worst = std::max(worst, std::fabs(map.at(x, y, z) - ref.get_value_q(x, y, z)));
  EXPECT_GT(top, 100.0f);
  EXPECT_LT(worst, 1e-4f * top) << "grid " << nx << " " << ny << " " << nz;
}

INSTANTIATE_TEST_SUITE_P(Published, AgainstGemmi,
                         ::testing::Values(Case{"sucrose", 0.8, 0, 0, 0}, Case{"p21c", 1.0, 0, 0, 0},
                                           Case{"alert", 0.9, 0, 0, 0},
                                           // every radix and an odd count along x and y
                                           Case{"sucrose", 1.2, 45, 27, 40}, Case{"sucrose", 1.2, 25, 48, 30}));

TEST(FftPlan, EqualsTheDirectSumForEveryRadix) {
  for (int n : {1, 2, 3, 4, 5, 8, 12, 15, 16, 40, 48, 60, 75, 120, 144}) {
    wkob92::FftPlan plan(n);
    std::vector<std::complex<float>> x(static_cast<std::size_t>(2 * n));
    for (int j = 0; j < n; ++j)
      x[static_cast<std::size_t>(2 * j)] = {std::sin(0.7f * j + 0.3f) + 0.1f * j, std::cos(1.3f * j * j)};
    std::vector<std::complex<double>> want(static_cast<std::size_t>(n));
    for (int m = 0; m < n; ++m)
      for (int j = 0; j < n; ++j) {
        const double a = -2.0 * std::numbers::pi * j * m / n;
        want[static_cast<std::size_t>(m)] +=
            std::complex<double>(x[static_cast<std::size_t>(2 * j)]) * std::complex<double>(std::cos(a), std::sin(a));
      }
    plan.transform(x.data(), 2);  // every other value: the stride is honoured
    for (int m = 0; m < n; ++m)
      EXPECT_LT(std::abs(std::complex<double>(x[static_cast<std::size_t>(2 * m)]) - want[static_cast<std::size_t>(m)]),
                1e-4 * n)
          << n << " " << m;
  }
  EXPECT_THROW(wkob92::FftPlan(14), std::invalid_argument);
  EXPECT_FALSE(wkob92::fft_length_ok(49));
  EXPECT_TRUE(wkob92::fft_length_ok(150));
}

TEST(MapTransform, RefusesCoefficientsTheGridCannotHold) {
  wkob92::MapTransform t(10, 10, 10);
  wkob92::DensityMap map;
  const std::vector<wkob92::MapCoefficient> outside{{5, 0, 1, 1.0f, 0.0f}};  // |h| = nx/2 folds onto -h
  EXPECT_THROW(t.transform(outside, map), std::invalid_argument);
  const std::vector<wkob92::MapCoefficient> other_half{{-1, 0, 0, 1.0f, 0.0f}};
  EXPECT_THROW(t.transform(other_half, map), std::invalid_argument);
  EXPECT_THROW(wkob92::MapTransform(10, 10, 9), std::invalid_argument);
}

TEST(MapGrid, CountsHaveNoFactorAboveFiveAndAnEvenZ) {
  // 7.716 / (1/3) = 23.1 -> 23 -> 24; 8.6638 -> 26 -> 27; 10.8118 -> 32.4 -> 32.
  const auto g = wkob92::choose_grid({7.716f, 8.6638f, 10.8118f}, 1.0f / 3.0f);
  EXPECT_EQ(g.nx, 24);
  EXPECT_EQ(g.ny, 27);
  EXPECT_EQ(g.nz, 32);
  // 11.0 / (1/3) = 33 is odd along z: 34 has the factor 17, so 36.
  EXPECT_EQ(wkob92::choose_grid({5.0f, 5.0f, 11.0f}, 1.0f / 3.0f).nz, 36);
  // A 60 Å edge would need 180 points: the spacing grows by 0.02 Å steps to 60/150 = 0.4 or more.
  const auto wide = wkob92::choose_grid({60.0f, 5.0f, 5.0f}, 1.0f / 3.0f);
  EXPECT_LE(wide.nx, 150);
  EXPECT_NEAR(wide.spacing, 1.0f / 3.0f + 0.08f, 1e-5f);
}

}  // namespace
