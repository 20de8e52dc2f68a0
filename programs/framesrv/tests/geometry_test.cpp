// The goniostat geometry checked against the diffraction condition, gemmi's cell and hand-worked values.
#include <gtest/gtest.h>

#include <cmath>

#include <gemmi/unitcell.hpp>

#include "denzo_data.hpp"
#include "framesrv/frames.hpp"
#include "framesrv/geometry.hpp"
#include "xtalmath/matrix.hpp"

namespace framesrv {
namespace {

// Published sucrose cell (P2_1), as a card gives it in single precision.
const UnitCell sucrose = cell_of({7.716F, 8.664F, 10.812F, 90.0F, 102.982F, 90.0F});

Mat3f to_float(const xtalmath::Mat3& m) {
  Mat3f r{};
  for (std::size_t i = 0; i < 9; ++i) r[i] = static_cast<float>(m[i]);
  return r;
}

TEST(Geometry, FoldsAnglesIntoTheHalfOpenCircle) {
  const float cases[][2] = {{180, 180}, {-180, 180}, {540, 180}, {-190, 170}, {10, 10}, {-179, -179}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(fold180(c[0]), c[1]) << c[0];
}

TEST(Geometry, CellAndMetricAgreeWithGemmi) {
  const gemmi::UnitCell g(sucrose.a(), sucrose.b(), sucrose.c(), sucrose.alpha(), sucrose.beta(), sucrose.gamma());
  const Metric m = metric(sucrose);
  EXPECT_NEAR(m.volume, g.volume, g.volume * 1e-5);
  EXPECT_NEAR(m.reciprocal_lengths[0], g.ar, 1e-6);
  EXPECT_NEAR(m.reciprocal_angles[1], std::acos(g.cos_betar) * 180 / 3.14159265358979, 1e-3);
  const int hkl[][3] = {{1, 0, 0}, {2, -3, 4}, {-5, 1, 7}, {0, 6, -2}};
  for (const auto& h : hkl) {
    const double expected = 0.5 * std::sqrt(g.calculate_1_d2({{h[0], h[1], h[2]}}));
    EXPECT_NEAR(sin_theta_over_lambda(h[0], h[1], h[2], m.g_star), expected, expected * 1e-5);
    EXPECT_NEAR(sin_theta_over_lambda(h[0], h[1], h[2], b_from_cell(sucrose).reciprocal), expected, expected * 1e-5);
  }
}

TEST(Geometry, CellFromAnOrientationMatrixAndBackGiveTheSameB) {
  // UB of a rotated sucrose crystal built in double precision by the test data generator.
  const xtalmath::Mat3 b = denzo_data::b_matrix(sucrose);
  const double c = std::cos(0.7), s = std::sin(0.7);
  const xtalmath::Mat3 u = import_files::by_rows(c, -s, 0, s * 0.6, c * 0.6, -0.8, s * 0.8, c * 0.8, 0.6);
  xtalmath::Mat3 ub{};
  xtalmath::LIB1_MM(u, b, ub);
  const CellFromUb from_ub = cell_from_ub(to_float(ub));
  for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(from_ub.cell.parameters()[i], sucrose.parameters()[i], 2e-3) << i;
  const BFromCell again = b_from_cell(from_ub.cell);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(el(from_ub.b, i + 1, j + 1), static_cast<float>(xtalmath::el(b, i + 1, j + 1)), 1e-5);
      EXPECT_NEAR(el(again.b, i + 1, j + 1), el(from_ub.b, i + 1, j + 1), 1e-5);
    }
}

TEST(Geometry, OmegaScanBringsTheReflectionOntoTheSphereByTheSmallerTurn) {
  const Mat3f ub = b_from_cell(sucrose).b;
  const float lambda = 0.71073F, alpha = 50.0F;
  int reachable = 0;
  for (int i = -4; i <= 4; ++i)
    for (int j = -4; j <= 4; j += 2)
      for (int k = -4; k <= 4; k += 3) {
        const int h[3] = {i, j, k};
        const Vec3f hv{float(h[0]), float(h[1]), float(h[2])};
        // Only vectors that omega can bring onto the sphere: their distance from the axis exceeds u.
        const Vec3f y = times(goniostat(ub, 10, 30, 60, alpha), hv);
        if (std::hypot(y[0], y[1]) <= lambda * (y[0] * y[0] + y[1] * y[1] + y[2] * y[2]) / 2 * 1.01F) continue;
        ++reachable;
        Setting s{10, 30, 60};
        const float delta = rotation_into_diffraction(hv, ub, 1, s, alpha, lambda);
        ASSERT_NE(delta, 0.0F);
        EXPECT_FLOAT_EQ(s.omega, 10 + delta);
        const Vec3f x = times(goniostat(ub, s.omega, s.kappa, s.phi, alpha), hv);
        const float on_sphere = lambda * (x[0] * x[0] + x[1] * x[1] + x[2] * x[2]) / 2;
        EXPECT_NEAR(x[0], on_sphere, 2e-5F);
        // The other solution: omega - psi mirrored about psi = atan2(x2, x1) at the start setting.
        const Vec3f x0 = times(goniostat(ub, 10, 30, 60, alpha), hv);
        const double psi = std::atan2(x0[1], x0[0]) * 57.29578;
        const double other = 2 * psi - delta;
        EXPECT_LE(std::abs(delta), std::abs(std::remainder(other, 360.0)) + 1e-3) << h[0] << h[1] << h[2];
      }
  EXPECT_GT(reachable, 50);
}

TEST(Geometry, PhiScanTurnsNearbyReflectionsOntoTheSphere) {
  const Mat3f ub = b_from_cell(sucrose).b;
  const float lambda = 0.71073F, alpha = 50.0F;
  int checked = 0;
  for (int i = -4; i <= 4; ++i)
    for (int j = -4; j <= 4; ++j)
      for (int k = -4; k <= 4; ++k) {
        const Vec3f hv{float(i), float(j), float(k)};
        Setting s{10, 30, 60};
        const float delta = rotation_into_diffraction(hv, ub, 3, s, alpha, lambda);
        if (delta == 0 || std::abs(delta) > 20) continue;
        ++checked;
        EXPECT_FLOAT_EQ(s.phi, 60 + delta);
        const Vec3f x = times(goniostat(ub, s.omega, s.kappa, s.phi, alpha), hv);
        EXPECT_NEAR(x[0], lambda * (x[0] * x[0] + x[1] * x[1] + x[2] * x[2]) / 2, 2e-5F) << i << j << k;
      }
  EXPECT_GT(checked, 20);
}

TEST(Geometry, PhiScanOfAVectorAlongThePhiAxisFindsNoRotation) {
  // With omega = kappa = 0 the phi axis is z: c* along z (B of an orthogonal cell) cannot be turned by phi.
  const Mat3f ub = b_from_cell({10, 10, 10, 90, 90, 90}).b;
  Setting s{0, 0, 25};
  EXPECT_EQ(rotation_into_diffraction({0, 0, 1}, ub, 3, s, 50, 0.71073F), 0.0F);
  EXPECT_EQ(s.phi, 25.0F);
}

TEST(Geometry, BeamCosinesDescribeUnitBeamsAtTwiceTheBraggAngle) {
  const BFromCell bc = b_from_cell(sucrose);
  const Mat3f ub = bc.b;
  const float lambda = 0.71073F;
  const Vec3f rlen = bc.reciprocal.lengths();
  const Vec3f hv{3, -2, 4};
  Setting s{0, 20, 40};
  ASSERT_NE(rotation_into_diffraction(hv, ub, 1, s, 50, lambda), 0.0F);
  const BeamCosines c = beam_cosines(hv, s, 50, ub, rlen, lambda);
  // Back from the cosines with the reciprocal axes to crystal-frame vectors: UB^T v = (e_i |a*_i|).
  const auto vector_of = [&](const Vec3f& e) {
    const double m[3] = {e[0] * rlen[0], e[1] * rlen[1], e[2] * rlen[2]};
    // Solve the lower-triangular system B^T v = m (B is upper triangular).
    double v[3];
    v[0] = m[0] / el(ub, 1, 1);
    v[1] = (m[1] - el(ub, 1, 2) * v[0]) / el(ub, 2, 2);
    v[2] = (m[2] - el(ub, 1, 3) * v[0] - el(ub, 2, 3) * v[1]) / el(ub, 3, 3);
    return std::array<double, 3>{v[0], v[1], v[2]};
  };
  const auto v0 = vector_of(c.e0), v1 = vector_of(c.e1);
  const auto dot = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  };
  EXPECT_NEAR(dot(v0, v0), 1.0, 1e-4);
  EXPECT_NEAR(dot(v1, v1), 1.0, 1e-4);
  const gemmi::UnitCell g(sucrose.a(), sucrose.b(), sucrose.c(), sucrose.alpha(), sucrose.beta(), sucrose.gamma());
  const double theta = std::asin(lambda * std::sqrt(g.calculate_1_d2({{3, -2, 4}})) / 2);
  EXPECT_NEAR(dot(v0, v1), -std::cos(2 * theta), 1e-4);
}

TEST(Geometry, SettingAnglesOfADirectionAlongZ) {
  // UH and G* unit matrices: [0 0 1] lies along z, chi is -90 (arc sine of -x3).
  const SettingAngles a = setting_angles(0, 0, 1, identity(), identity(), 0.71073F);
  EXPECT_NEAR(std::abs(a.chi), 90.0F, 1e-3F);
  // A direction slightly off z keeps the signs of its x1 and x2 in phi.
  Mat3f uh = identity();
  el(uh, 3, 1) = 0.01F;
  el(uh, 3, 2) = 0.02F;
  const SettingAngles b = setting_angles(0, 0, 1, uh, identity(), 0.71073F);
  EXPECT_GT(std::abs(b.chi), 88.0F);
  EXPECT_NEAR(b.phi, std::atan2(0.01F, 0.02F) * 57.29578F, 0.5F);
}

TEST(Geometry, HeapSortIndexKeepsItsOrderOfEqualKeys) {
  EXPECT_EQ(sort_index({42}), (std::vector<std::size_t>{0}));
  EXPECT_EQ(sort_index({5, 5, 5}), (std::vector<std::size_t>{1, 2, 0}));
  EXPECT_EQ(sort_index({7, 3, 3, 9, 1}), (std::vector<std::size_t>{4, 2, 1, 0, 3}));
  // Keys beyond 32 bits.
  const std::int64_t big = std::int64_t{1} << 40;
  EXPECT_EQ(sort_index({big + 2, big, 3}), (std::vector<std::size_t>{2, 1, 0}));
}

}  // namespace
}  // namespace framesrv
