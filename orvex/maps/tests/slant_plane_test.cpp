// The slant plane: its axes, its grid counts and the density of a sucrose ring in the plane of the ring.
#include "orvex/maps/slant_plane.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "maps_test_support.hpp"

namespace orvex::maps {
namespace {

TEST(SlantPlane, AxesAreARightHandedOrthonormalSetWithTheNormalLast) {
  const xtalmath::UnitCell cell(10, 10, 10, 90, 90, 90);
  // A rectangle 4 Å x 2 Å in the plane z = 0.3 (fractional), spread most along x.
  const std::vector<Fractional> atoms{{0.1, 0.2, 0.3}, {0.5, 0.2, 0.3}, {0.1, 0.4, 0.3}, {0.5, 0.4, 0.3}};
  SlantPlane plane;
  std::string error;
  ASSERT_TRUE(plane_through(atoms, cell, plane, error)) << error;
  EXPECT_NEAR(plane.centroid[0], 3, 1e-9);
  EXPECT_NEAR(plane.centroid[1], 3, 1e-9);
  EXPECT_NEAR(plane.centroid[2], 3, 1e-9);
  EXPECT_NEAR(std::abs(plane.axes[0][0]), 1, 1e-9);
  EXPECT_NEAR(std::abs(plane.axes[1][1]), 1, 1e-9);
  EXPECT_NEAR(std::abs(plane.axes[2][2]), 1, 1e-9);
  const auto& u = plane.axes[0];
  const auto& v = plane.axes[1];
  const auto& w = plane.axes[2];
  EXPECT_NEAR(u[1] * v[2] - u[2] * v[1], w[0], 1e-9);
  EXPECT_NEAR(u[2] * v[0] - u[0] * v[2], w[1], 1e-9);
  EXPECT_NEAR(u[0] * v[1] - u[1] * v[0], w[2], 1e-9);
  const auto p = plane.to_plane({0.5, 0.4, 0.5}, cell);
  EXPECT_NEAR(std::abs(p[0]), 2, 1e-9);
  EXPECT_NEAR(std::abs(p[1]), 1, 1e-9);
  EXPECT_NEAR(std::abs(p[2]), 2, 1e-9);
  const Fractional back = plane.to_fractional(p, cell);
  EXPECT_NEAR(back[2], 0.5, 1e-12);

  const std::vector<Fractional> line{{0.1, 0.1, 0.1}, {0.2, 0.2, 0.2}, {0.3, 0.3, 0.3}};
  EXPECT_FALSE(plane_through(line, cell, plane, error));
  EXPECT_EQ(error, "The atoms lie on one line and define no plane.");
  EXPECT_FALSE(plane_through(std::span(line).first(2), cell, plane, error));
}

TEST(SlantPlane, PointsPerAxisAndTheTwoHundredPointLimit) {
  struct Case {
    double range, step;
    int points;
  } cases[] = {{6, 0.1, 61}, {0, 0.1, 1}, {2, 0.5, 5}, {40, 0.1, 200}, {1, 0, 0}};
  for (const Case& c : cases) {
    double step = c.step;
    EXPECT_EQ(slant_axis_points(c.range, step), c.points) << c.range << " " << c.step;
    if (c.points == 200) {
      EXPECT_NEAR(step, 0.1 * std::pow(1.01, std::ceil(std::log(399.0 / 199.0) / std::log(1.01))), 0.002);
    }
  }
}

TEST(SlantPlane, FuranoseRingOfSucroseHasItsMaximaOnItsAtoms) {
  const auto& ring = maps_test::furanose_ring;
  std::string error;
  const MapFile f = maps_test::furanose_slant_map(error);
  ASSERT_EQ(f.nx, 61) << error;
  ASSERT_EQ(f.ny, 61);
  ASSERT_EQ(f.nz, 1);
  EXPECT_EQ(f.kind, MapKind::slant_plane);
  ASSERT_EQ(f.atoms.size(), static_cast<std::size_t>(STRUCTURE_MODEL.atom_count));

  // The local maxima of the section, placed by a parabola along each axis (x across rows, y along them).
  struct Maximum {
    double x, y, height;
  };
  std::vector<Maximum> maxima;
  for (int i = 1; i + 1 < f.nx; ++i)
    for (int j = 1; j + 1 < f.ny; ++j) {
      const float v = f.at(i, j, 0);
      bool top = v > 5;
      for (int di = -1; di <= 1 && top; ++di)
        for (int dj = -1; dj <= 1; ++dj)
          if ((di || dj) && f.at(i + di, j + dj, 0) > v) top = false;
      if (!top) continue;
      auto offset = [](double m, double c, double p) { return 0.5 * (m - p) / (m - 2 * c + p); };
      maxima.push_back({f.origin[0] + (i + offset(f.at(i - 1, j, 0), v, f.at(i + 1, j, 0))) * f.step[0],
                        f.origin[1] + (j + offset(f.at(i, j - 1, 0), v, f.at(i, j + 1, 0))) * f.step[1], v});
    }
  for (const MapFileAtom& atom : f.atoms) {
    if (std::find(std::begin(ring), std::end(ring), atom.label) == std::end(ring)) continue;
    // The furanose ring is an envelope: its atoms lie up to about 0.2 Å off the mean plane, and in the
    // section their peaks are cut through beside their tops.
    EXPECT_LT(std::abs(atom.xyz[2]), 0.3) << atom.label << " lies off its ring's plane";
    double best = 1e9;
    for (const Maximum& m : maxima) best = std::min(best, std::hypot(m.x - atom.xyz[0], m.y - atom.xyz[1]));
    EXPECT_LT(best, 0.05) << atom.label << " at " << atom.xyz[0] << " " << atom.xyz[1];
  }
}

}  // namespace
}  // namespace orvex::maps
