// The molecular display's view: a rotation button turns sucrose's points exactly as the right-handed
// rotation matrix worked out here says, and their pixels follow; the first view faces a plane to the
// viewer; the eigen solver against a matrix of known axes; pan, zoom and the narrow box.
#include <gtest/gtest.h>

#include <cmath>

#include "moldisp_sucrose.hpp"
#include "wkob92/moldisp_view.hpp"

namespace {

using namespace wkob92::moldisp;

constexpr double kPi = 3.14159265358979;

std::array<double, 3> turned(int kind, double degrees, const Vec3f& p) {
  const double t = degrees * kPi / 180.0, c = std::cos(t), s = std::sin(t);
  const double x = p[0], y = p[1], z = p[2];
  switch (kind) {
  case 1: return {x, c * y - s * z, s * y + c * z};
  case 2: return {c * x + s * z, y, -s * x + c * z};
  default: return {c * x - s * y, s * x + c * y, z};
  }
}

TEST(MoldispView, RotationButtonsTurnThePointsAndPixelsAsTheMatrixSays) {
  struct Case {
    int choice, kind;
    double degrees;
  };
  for (const Case& c :
       {Case{7, 1, -5}, Case{8, 1, 5}, Case{9, 2, -5}, Case{10, 2, 5}, Case{11, 3, -5}, Case{12, 3, 5}}) {
    SCOPED_TRACE(c.choice);
    DisplayModel m = sucrose_display();
    DisplayView view;
    orient(m, view);
    m.scale = 3;  // a fixed window, so the projection stays and the pixels can be predicted
    const int a = 0, b = 12;
    const Vec3f pa = m.display.points[a].xyz, pb = m.display.points[b].xyz;
    const Projection before = view.projection;
    rotate_by_button(m, view, c.choice);
    const auto ea = turned(c.kind, c.degrees, pa), eb = turned(c.kind, c.degrees, pb);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(m.display.points[a].xyz[k], ea[k], 1e-4);
      EXPECT_NEAR(m.display.points[b].xyz[k], eb[k], 1e-4);
    }
    EXPECT_FLOAT_EQ(view.projection.sx, before.sx);
    EXPECT_FLOAT_EQ(view.projection.ox, before.ox);
    // Pixel columns grow with x and rows with -y, at sx and sy pixels per Å.
    for (auto [point, e] : {std::pair{a, ea}, std::pair{b, eb}}) {
      EXPECT_EQ(m.display.points[point].px, std::lround((e[0] + before.ox) * before.sx));
      EXPECT_EQ(m.display.points[point].py, view.height - 20 - std::lround((e[1] + before.oy) * before.sy));
    }
  }
}

TEST(MoldispView, ThreeTurnsOfFiveDegreesMakeFifteen) {
  DisplayModel m = sucrose_display();
  DisplayView view;
  orient(m, view);
  const Vec3f p = m.display.points[5].xyz;
  for (int i = 0; i < 3; ++i) rotate_by_button(m, view, 12);
  const auto e = turned(3, 15.0, p);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(m.display.points[5].xyz[k], e[k], 1e-4);
}

TEST(MoldispView, FirstViewShowsAPlaneFaceOnAndFitsTheArea) {
  // A ring of carbon atoms in the plane x + y + z = const of a cubic cell.
  DisplayModel m;
  m.cell_matrix = orthogonalisation({10.0f, 10.0f, 10.0f}, {90.0f, 90.0f, 90.0f});
  m.species = {{"C", 6, 0.73f, 1.0f}};
  for (int i = 0; i < 6; ++i) {
    const double t = i * kPi / 3.0;
    wkob92::Atom a;
    a.species = 1;
    a.serial = i + 1;
    const double u = 0.14 * std::cos(t), v = 0.14 * std::sin(t);
    a.xyz = {static_cast<float>(0.5 + u / std::sqrt(2.0) + v / std::sqrt(6.0)),
             static_cast<float>(0.5 - u / std::sqrt(2.0) + v / std::sqrt(6.0)),
             static_cast<float>(0.5 - 2.0 * v / std::sqrt(6.0))};
    m.atoms.atoms.push_back(a);
  }
  TOGYRAVI2(m);
  BUILDBONDS(m, true);
  DisplayView view;
  orient(m, view);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(m.display.points[i].xyz[2], 0.0f, 1e-4);
  EXPECT_EQ(m.bonds.atom_bonds(), 6);
  // Every atom lies inside the drawing area right of the menu column.
  for (int i = 0; i < 6; ++i) {
    EXPECT_GT(m.display.points[i].px, 80);
    EXPECT_LT(m.display.points[i].px, view.width);
    EXPECT_GT(m.display.points[i].py, 20);
    EXPECT_LT(m.display.points[i].py, view.height);
  }
}

TEST(MoldispView, SingleAtomTurnsItsXAxisOntoTheLineOfSight) {
  DisplayModel m;
  m.cell_matrix = orthogonalisation({5.0f, 5.0f, 5.0f}, {90.0f, 90.0f, 90.0f});
  m.species = {{"C", 6, 0.73f, 1.0f}};
  wkob92::Atom a;
  a.species = 1;
  a.serial = 1;
  a.xyz = {0.1f, 0.2f, 0.3f};
  m.atoms.atoms.push_back(a);
  TOGYRAVI2(m);
  BUILDBONDS(m, true);
  DisplayView view;
  ASSERT_EQ(LSPLANE(m, view), 1);
  first_view_rotation(view);
  EXPECT_NEAR(view.pending.angle, 90.0f, 1e-4);
  EXPECT_NEAR(view.axes[0][0], 0.0f, 1e-6);
  EXPECT_NEAR(view.axes[0][1], -1.0f, 1e-6);
  const Mat3f r = rotation_matrix(view.pending, view.axes);
  const Vec3f x = r * Vec3f{1.0f, 0.0f, 0.0f};
  EXPECT_NEAR(x[2], 1.0f, 1e-6);
  // A box narrower than 1 Å is widened to 1 Å before the projection.
  WINDOW(view, 0.0f, 0.0f, 0.2f, 0.2f);
  EXPECT_NEAR(view.projection.sx, (view.width - 80.0f) / 1.2f, 1e-3);
}

TEST(MoldispView, EigenSolverFindsKnownAxesInAscendingOrder) {
  // A = Q diag(3, 1, 2) Qt with Q a rotation of 30 degrees about z.
  const double c = std::cos(kPi / 6), s = std::sin(kPi / 6);
  const double q[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
  const double d[3] = {3, 1, 2};
  Mat3f a{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) el(a, i + 1, j + 1) += static_cast<float>(q[i][k] * d[k] * q[j][k]);
  std::array<float, 3> values{};
  std::array<Vec3f, 3> vectors{};
  AUTOV(a, values, vectors);
  EXPECT_NEAR(values[0], 1.0f, 1e-5);
  EXPECT_NEAR(values[1], 2.0f, 1e-5);
  EXPECT_NEAR(values[2], 3.0f, 1e-5);
  // Columns 2, 3 and 1 of Q, each up to its sign.
  const int column[3] = {1, 2, 0};
  for (int v = 0; v < 3; ++v) {
    const double dotp =
        vectors[v][0] * q[0][column[v]] + vectors[v][1] * q[1][column[v]] + vectors[v][2] * q[2][column[v]];
    EXPECT_NEAR(std::fabs(dotp), 1.0, 1e-5);
  }
  AUTOV(Mat3f{}, values, vectors);
  EXPECT_EQ(vectors[0], (Vec3f{1, 0, 0}));
  EXPECT_EQ(vectors[2], (Vec3f{0, 0, 1}));
}

TEST(MoldispView, PanAndZoomMoveTheWindowByTenths) {
  DisplayModel m = sucrose_display();
  DisplayView view;
  orient(m, view);
  m.scale = 3;
  const Box w0 = view.window;
  const float width = w0.xmax - w0.xmin, height = w0.ymax - w0.ymin;
  TRASLATE(view, 18);
  EXPECT_NEAR(view.window.xmax - view.window.xmin, 0.8f * width, 1e-4);
  EXPECT_NEAR(view.window.ymax - view.window.ymin, 0.8f * height, 1e-4);
  view.window = w0;
  TRASLATE(view, 17);
  EXPECT_NEAR(view.window.xmax - view.window.xmin, 1.2f * width, 1e-4);
  view.window = w0;
  TRASLATE(view, 13);
  EXPECT_NEAR(view.window.xmin, w0.xmin + width / 10, 1e-4);
  TRASLATE(view, 14);
  EXPECT_NEAR(view.window.xmin, w0.xmin, 1e-4);
  TRASLATE(view, 16);
  EXPECT_NEAR(view.window.ymin, w0.ymin - height / 10, 1e-4);
  // The picture follows: with the window moved right, an atom stands further left.
  ANGTOPIX(m, view);
  const int x0 = m.display.points[0].px;
  TRASLATE(view, 13);
  ANGTOPIX(m, view);
  EXPECT_LT(m.display.points[0].px, x0);
}

TEST(MoldispView, ViewAlongTheCAxis) {
  DisplayModel m = sucrose_display();
  DisplayView view;
  orient(m, view);
  CHEPIANO(m, view, 6);
  const auto& p = m.display.points;
  const Vec3f& tip = p[m.display.na + 2].xyz;
  const Vec3f& origin = p[m.display.na + 3].xyz;
  EXPECT_NEAR(tip[0] - origin[0], 0.0f, 1e-3);
  EXPECT_NEAR(tip[1] - origin[1], 0.0f, 1e-3);
  EXPECT_NEAR(std::fabs(tip[2] - origin[2]), 10.8118f, 1e-3);
}

}  // namespace
