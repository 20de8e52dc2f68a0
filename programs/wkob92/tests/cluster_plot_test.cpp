// Cluster projection plots. The principal axes are checked on points laid out in a known Cartesian frame
// and taken to fractional coordinates by gemmi (extents and moments known by hand); the interpreted
// sucrose molecule (published atoms) gives bond points that gemmi puts a third and two thirds along the
// bonds, a plane whose moments add up to the cloud's spread, and a picture in the graphics region.
#include <QImage>

#include <gtest/gtest.h>

#include <gemmi/elem.hpp>
#include <gemmi/unitcell.hpp>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cell_of.hpp"
#include "cluster_plot.hpp"
#include "cluster_print_sucrose.hpp"
#include "graphics.hpp"
#include "graphics_clicks.hpp"
#include "gui/app.hpp"
#include "gui/driver.hpp"
#include "gui/region.hpp"
#include "job_helpers.hpp"
#include "normal_models.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "status_window.hpp"
#include "wkob92/crystal.hpp"
#include "wkob92/interp.hpp"
#include "wkob92/symbols.hpp"

namespace wkob92 {
namespace {

gemmi::Position along(const xtalmath::Vec3& u, const xtalmath::Vec3& v, double s, double t) {
  return gemmi::Position(s * u[0] + t * v[0], s * u[1] + t * v[1], s * u[2] + t * v[2]);
}

TEST(ClusterProjection, RectanglesInAMonoclinicCellGiveTheirAxesExtentsAndScale) {
  const std::array<float, 6> cell{10.0f, 12.0f, 14.0f, 90.0f, 105.0f, 90.0f};
  const gemmi::UnitCell uc(10, 12, 14, 90, 105, 90);
  const CrystalData crystal = cell_of(cell);
  // Two orthonormal directions at an odd angle to the cell axes.
  const xtalmath::Vec3 u{0.48, 0.60, 0.64}, v{0.8, 0.0, -0.6};  // u.v = 0, |u| = |v| = 1
  struct Case {
    double half_long, half_short;
    int across;      // the long axis across (0) or down (1) the picture
    double columns;  // per Å on the printer grid
  };
  // 6 Å long: 78 / 6 columns per Å, at most 9.8425. 12 Å long: the long axis runs down the page and the
  // second axis (2 Å) with the third (0 Å) sets the scale: 78 / 2, again at most 9.8425. 20 x 16 Å: down the
  // page, scale 78 / 16.
  const Case cases[] = {{3.0, 1.0, 0, 9.8425}, {6.0, 1.0, 1, 9.8425}, {10.0, 8.0, 1, 78.0 / 16.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.half_long);
    std::vector<ClusterPoint> pts;
    for (double s : {-1.0, 1.0})
      for (double t : {-1.0, 1.0}) {
        const gemmi::Fractional f =
            uc.fractionalize(along(u, v, s * c.half_long, t * c.half_short) + gemmi::Position(3, 4, 5));
        pts.push_back({{f.x, f.y, f.z}, static_cast<int>(pts.size() + 1)});
      }
    const ClusterProjection p = project_cluster(pts, crystal);
    // Moments: four corners at (±L, ±S): 4 L², 4 S², 0.
    EXPECT_NEAR(p.eigenvalues[0], 4 * c.half_long * c.half_long, 1e-3);
    EXPECT_NEAR(p.eigenvalues[1], 4 * c.half_short * c.half_short, 1e-3);
    EXPECT_NEAR(p.eigenvalues[2], 0.0, 1e-3);
    EXPECT_NEAR(p.high[0] - p.low[0], 2 * c.half_long, 1e-3);
    EXPECT_NEAR(p.high[1] - p.low[1], 2 * c.half_short, 1e-3);
    EXPECT_NEAR(p.high[2] - p.low[2], 0.0, 1e-3);
    EXPECT_EQ(p.across, c.across);
    EXPECT_NEAR(p.columns_per_angstrom, c.columns, 1e-4);
  }
  // Points on one line have no plane: any axes that fit them, without dividing by zero.
  std::vector<ClusterPoint> line;
  for (int i = 0; i < 5; ++i) {
    const gemmi::Fractional f = uc.fractionalize(along(u, v, i, 0));
    line.push_back({{f.x, f.y, f.z}, i + 1});
  }
  const ClusterProjection p = project_cluster(line, crystal);
  EXPECT_NEAR(p.high[0] - p.low[0], 4.0, 1e-3);
  for (int k = 1; k < 3; ++k)
    EXPECT_NEAR(p.high[static_cast<std::size_t>(k)] - p.low[static_cast<std::size_t>(k)], 0.0, 1e-3);
  for (const auto& x : p.projected)
    for (double c : x) EXPECT_TRUE(std::isfinite(c));
}

using Sucrose = InterpretedSucrose;

TEST(ClusterProjection, SucroseBondPointsLieAlongItsBondsAndItsPlaneHoldsTheSpread) {
  const Sucrose s;
  ASSERT_EQ(s.table.atoms.size(), 23u);
  ASSERT_GE(s.result.bonds.size(), 23u);
  ASSERT_EQ(s.result.bond_points.size(), 2 * s.result.bonds.size());
  ASSERT_EQ(s.result.bond_point_fragments.size(), s.result.bond_points.size());
  for (std::size_t k = 0; k < s.result.bonds.size(); ++k) {
    const gemmi::Position a = s.at(s.result.bonds[k][0]), b = s.at(s.result.bonds[k][1]);
    const double d = a.dist(b);
    EXPECT_GT(d, 1.2);
    EXPECT_LT(d, 1.7);
    EXPECT_NEAR(s.at(s.result.bond_points[2 * k]).dist(a), d / 3, 1e-3);
    EXPECT_NEAR(s.at(s.result.bond_points[2 * k + 1]).dist(b), d / 3, 1e-3);
  }
  const std::vector<ClusterPoint> pts = cluster_points(s.table, s.result, 0);
  EXPECT_EQ(pts.size(), 23u + s.result.bond_points.size());
  // The moments add up to the spread about the centroid, worked out with gemmi's orthogonalisation.
  gemmi::Position centroid(0, 0, 0);
  for (const ClusterPoint& q : pts) centroid += s.at(q.x) / static_cast<double>(pts.size());
  double spread = 0.0;
  for (const ClusterPoint& q : pts) spread += (s.at(q.x) - centroid).length_sq();
  const ClusterProjection p = project_cluster(pts, s.crystal);
  EXPECT_NEAR(p.eigenvalues[0] + p.eigenvalues[1] + p.eigenvalues[2], spread, 1e-3 * spread);
  EXPECT_GT(p.eigenvalues[0], p.eigenvalues[1]);
  EXPECT_GT(p.eigenvalues[1], p.eigenvalues[2]);
  // Each point's squared distance from the centroid is the sum of its squared projections.
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const auto& v = p.projected[i];
    EXPECT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], (s.at(pts[i].x) - centroid).length_sq(), 1e-3);
  }
  // One fragment only: the partial plot takes the same points.
  EXPECT_EQ(cluster_points(s.table, s.result, 1).size(), pts.size());
  EXPECT_TRUE(cluster_points(s.table, s.result, 2).empty());
}

class ClusterPlotWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    gui::ensure_application();
    gui::driver().clear();
    ShellSettings settings;
    settings.help_text = help_.write("xkob92.txt", "help\n");
    open_status_window(settings, dir_.path());
  }
  void TearDown() override {
    close_status_window();
    const auto errors = gui::driver().take_errors();
    EXPECT_TRUE(errors.empty()) << errors.front();
    gui::driver().clear();
  }
  orvex_test::TempFolder dir_{"wkob92cluster"};
  orvex_test::TempFolder help_{"wkob92clusterhelp"};
};

TEST_F(ClusterPlotWindow, SucroseIsDrawnWithEveryPeakInItsPlace) {
  const Sucrose s;
  ASSERT_TRUE(draw_cluster_plot(s.table, s.result, s.crystal, 0));
  const QImage* image = gui::region_image(shell_scale().region);
  ASSERT_NE(image, nullptr);
  if (const char* keep = std::getenv("ORVEX_KEEP_PNG")) image->save(QString(keep) + "_cluster_sucrose.png");
  // Every peak's disc is red (palette 12) at its place in the projection, scaled into the plotting area
  // right of the buttons and below the title strip.
  const std::vector<ClusterPoint> pts = cluster_points(s.table, s.result, 0);
  const ClusterProjection p = project_cluster(pts, s.crystal);
  const auto a = static_cast<std::size_t>(p.across), b = static_cast<std::size_t>(p.down);
  const double wide = p.high[a] - p.low[a], tall = p.high[b] - p.low[b];
  const double px = std::min({520.0 / wide, 394.0 / tall, 9.8425 * 520.0 / 78.0});
  int red = 0;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    if (pts[i].serial == 0) continue;
    const double x = 100 + (520 - wide * px) / 2 + (p.projected[i][a] - p.low[a]) * px;
    const double y = 72 + (394 - tall * px) / 2 + (p.high[b] - p.projected[i][b]) * px;
    const QRgb c = image->pixel(test::pixel_x(nearest(x)), test::pixel_y(nearest(y)));
    red += qRed(c) == 255 && qGreen(c) == 0 && qBlue(c) == 0 ? 1 : 0;
  }
  EXPECT_EQ(red, 23);
  // Three points are no picture.
  AtomSet few;
  few.atoms.resize(3);
  Interpretation none;
  none.labels = {101, 101, 101};
  none.bonds = {{1, 2}, {2, 3}};
  EXPECT_FALSE(draw_cluster_plot(few, none, s.crystal, 0));
}

}  // namespace
}  // namespace wkob92
