#include "gaussian/gaussian.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

using xtalmath::Vec3;

// Independent check: the mean of exp(-mu (t_in + t_out)) over a fine midpoint grid of a convex body given
// by Cartesian unit normals and distances (an orthogonal cell, so Cartesian and axis frames agree).
struct Plane {
  Vec3 n;
  double d;
};

double path_to_surface(const std::vector<Plane>& body, const Vec3& r, const Vec3& e) {
  double t = 1e30;
  for (const Plane& p : body) {
    const double c = p.n[0] * e[0] + p.n[1] * e[1] + p.n[2] * e[2];
    if (c > 0) t = std::min(t, (p.d - (p.n[0] * r[0] + p.n[1] * r[1] + p.n[2] * r[2])) / c);
  }
  return t;
}

double fine_box_transmission(const Vec3& half, double mu, const Vec3& p, const Vec3& q, int n) {
  std::vector<Plane> box;
  for (int i = 0; i < 3; ++i) {
    Vec3 e{};
    e[static_cast<std::size_t>(i)] = 1;
    box.push_back({e, half[static_cast<std::size_t>(i)]});
    e[static_cast<std::size_t>(i)] = -1;
    box.push_back({e, half[static_cast<std::size_t>(i)]});
  }
  double sum = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) {
        const Vec3 r{half[0] * (2.0 * (i + 0.5) / n - 1), half[1] * (2.0 * (j + 0.5) / n - 1),
                     half[2] * (2.0 * (k + 0.5) / n - 1)};
        sum += std::exp(-mu * (path_to_surface(box, r, p) + path_to_surface(box, r, q)));
      }
  return sum / (static_cast<double>(n) * n * n);
}

// The sphere in the beam direction (2 theta = 0): every point's path is the chord through it, so
// T = 3/(8 R^3) * integral_0^{2R} s^2 exp(-mu s) ds in closed form.
double sphere_forward_transmission(double radius, double mu) {
  const double x = 2 * mu * radius;
  return 3.0 / (8.0 * radius * radius * radius) * 2.0 / (mu * mu * mu) * (1 - std::exp(-x) * (1 + x + x * x / 2));
}

// The sphere at a general angle by a fine midpoint grid with exact chord lengths.
double fine_sphere_transmission(double radius, double mu, const Vec3& p, const Vec3& q, int n) {
  const auto exit = [radius](const Vec3& r, const Vec3& e) {
    const double b = r[0] * e[0] + r[1] * e[1] + r[2] * e[2];
    const double c = r[0] * r[0] + r[1] * r[1] + r[2] * r[2] - radius * radius;
    return -b + std::sqrt(b * b - c);
  };
  double sum = 0;
  long inside = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) {
        const Vec3 r{radius * (2.0 * (i + 0.5) / n - 1), radius * (2.0 * (j + 0.5) / n - 1),
                     radius * (2.0 * (k + 0.5) / n - 1)};
        if (r[0] * r[0] + r[1] * r[1] + r[2] * r[2] >= radius * radius) continue;
        ++inside;
        sum += std::exp(-mu * (exit(r, p) + exit(r, q)));
      }
  return sum / static_cast<double>(inside);
}

const xtalmath::UnitCell cubic(10, 10, 10, 90, 90, 90);

std::vector<orvex::CrystalFace> box_faces(double a, double b, double c) {  // half-widths in cm
  return {{1, 0, 0, a, 3}, {-1, 0, 0, a, 3}, {0, 1, 0, b, 3}, {0, -1, 0, b, 3}, {0, 0, 1, c, 3}, {0, 0, -1, c, 3}};
}

gaussian::AbsorptionSettings fixed(double mu, int n) {
  gaussian::AbsorptionSettings s;
  s.mu = mu;
  s.fixed_grid = true;
  s.fixed = {n, n, n};
  return s;
}

Vec3 unit(Vec3 v) {
  const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return {v[0] / n, v[1] / n, v[2] / n};
}

TEST(GaussianGrid, CubeHasEightVerticesTwelveEdgesAndItsVolume) {
  gaussian::AbsorptionSettings s;
  s.mu = 10;
  const gaussian::CrystalGrid g = gaussian::build_grid(cubic, box_faces(0.01, 0.01, 0.01), s);
  ASSERT_EQ(g.message, 0);
  EXPECT_NE(g.listing.find("  12 Edges defined by vertex pairs. Lengths are in cms"), std::string::npos);
  EXPECT_NE(g.listing.find("0.020"), std::string::npos);
  // (0.2 mm)^3 = 0.008 mm^3
  EXPECT_NEAR(g.total_weight * cubic.volume() * 1000.0, 0.008, 1e-9);
  EXPECT_NE(g.listing.find("\n The faces enclose a crystal volume of     0.008000 mm**3\n"), std::string::npos);
  EXPECT_TRUE(g.analytic);
  EXPECT_TRUE(g.points.empty());
  // A fixed grid sums its points' weights to the same volume.
  const gaussian::CrystalGrid f = gaussian::build_grid(cubic, box_faces(0.01, 0.01, 0.01), fixed(10, 6));
  EXPECT_NE(f.listing.find("   216 grid points give a crystal volume of     0.008000 mm**3"), std::string::npos);
}

TEST(GaussianGrid, OctahedronHasSixVerticesOnFourFacesEach) {
  std::vector<orvex::CrystalFace> faces;
  for (int h : {-1, 1})
    for (int k : {-1, 1})
      for (int l : {-1, 1}) faces.push_back({double(h), double(k), double(l), 0.01, 3});
  gaussian::AbsorptionSettings s;
  s.mu = 10;
  const gaussian::CrystalGrid g = gaussian::build_grid(cubic, faces, s);
  ASSERT_EQ(g.message, 0);
  EXPECT_NE(g.listing.find("  12 Edges"), std::string::npos);
  // Six vertices, each on four faces: the listing's sixth vertex row has four face numbers, a seventh none.
  EXPECT_NE(g.listing.find("\n    6  "), std::string::npos);
  EXPECT_EQ(g.listing.find("\n    7  "), std::string::npos);
  std::istringstream rows(g.listing);
  std::string row;
  int vertices = 0;
  while (std::getline(rows, row))
    if (row.size() == 7 + 36 + 5 + 12) ++vertices;
  EXPECT_EQ(vertices, 6);
}

TEST(GaussianGrid, FaceOutsideTheCrystalFailsEuler) {
  auto faces = box_faces(0.01, 0.01, 0.01);
  faces.push_back({1, 1, 0, 0.5, 3});
  gaussian::AbsorptionSettings s;
  s.mu = 10;
  EXPECT_EQ(gaussian::build_grid(cubic, faces, s).message, 2);
}

TEST(GaussianGrid, TwoFacesEncloseNothing) {
  gaussian::AbsorptionSettings s;
  s.mu = 10;
  EXPECT_EQ(gaussian::build_grid(cubic, {{1, 0, 0, 0.01, 3}, {-1, 0, 0, 0.01, 3}}, s).message, 2);
}

TEST(GaussianGrid, TooManyPointsIsRefused) {
  EXPECT_EQ(gaussian::build_grid(cubic, box_faces(0.01, 0.01, 0.01), fixed(10, 16)).message, 4);
}

TEST(GaussianTransmission, CubeAlongAnAxisIsExpMuT) {
  // Forward beam along a through a cube of edge 0.02 cm: every path is the full edge. The analytical
  // integration and a fixed grid alike; the grid's table of exp(-x) rounds to 1e-4.
  for (double mu : {5.0, 50.0, 200.0}) {
    gaussian::AbsorptionSettings analytical;
    analytical.mu = mu;
    for (const gaussian::AbsorptionSettings& s : {analytical, fixed(mu, 4)}) {
      const gaussian::CrystalGrid g = gaussian::build_grid(cubic, box_faces(0.01, 0.01, 0.01), s);
      ASSERT_EQ(g.message, 0);
      const gaussian::Transmission t = gaussian::transmission(g, {-1, 0, 0}, {1, 0, 0});
      ASSERT_EQ(t.message, 0);
      EXPECT_NEAR(t.a / std::exp(-mu * 0.02), 1.0, s.fixed_grid ? 1e-4 : 1e-12) << mu;
      EXPECT_NEAR(t.tbar, 0.02, 1e-9);
    }
  }
}

TEST(GaussianTransmission, PathBeyondTheTableIsRefused) {
  gaussian::AbsorptionSettings analytical;
  analytical.mu = 301;
  for (const gaussian::AbsorptionSettings& s : {analytical, fixed(301, 2)}) {
    const gaussian::CrystalGrid g = gaussian::build_grid(cubic, box_faces(0.5, 0.5, 0.5), s);
    ASSERT_EQ(g.message, 0);
    EXPECT_EQ(gaussian::transmission(g, {-1, 0, 0}, {1, 0, 0}).message, 3);
  }
  // 299 passes.
  analytical.mu = 299;
  EXPECT_EQ(
      gaussian::transmission(gaussian::build_grid(cubic, box_faces(0.5, 0.5, 0.5), analytical), {-1, 0, 0}, {1, 0, 0})
          .message,
      0);
}

TEST(GaussianTransmission, CubeAndPlateAgreeWithFineIntegration) {
  struct Case {
    Vec3 half;
    double mu;
    Vec3 p, q;
  };
  const Case cases[] = {
      {{0.01, 0.01, 0.01}, 40, unit({0.3, 0.8, 0.2}), unit({0.5, -0.7, 0.4})},
      {{0.01, 0.01, 0.01}, 80, unit({-0.6, 0.1, 0.7}), unit({0.2, 0.2, -0.9})},
      {{0.004, 0.02, 0.015}, 30, unit({0.7, 0.7, 0.1}), unit({0.6, -0.7, 0.3})},
      {{0.004, 0.02, 0.015}, 60, unit({-0.2, 0.5, 0.8}), unit({-0.3, -0.1, -0.9})},
  };
  for (const Case& c : cases) {
    const gaussian::CrystalGrid g =
        gaussian::build_grid(cubic, box_faces(c.half[0], c.half[1], c.half[2]), fixed(c.mu, 12));
    ASSERT_EQ(g.message, 0);
    const gaussian::Transmission t = gaussian::transmission(g, c.p, c.q);
    const double expected = fine_box_transmission(c.half, c.mu, c.p, c.q, 80);
    EXPECT_NEAR(t.a / expected, 1.0, 0.005) << c.mu;
  }
}

// The 26 faces {100}, {110} and {111} at one distance: a near-sphere within the edge limit.
std::vector<orvex::CrystalFace> near_sphere(double d) {
  std::vector<orvex::CrystalFace> faces;
  const auto add_all = [&](std::array<int, 3> base) {
    std::array<int, 3> perm = base;
    std::sort(perm.begin(), perm.end());
    std::vector<std::array<int, 3>> seen;
    do {
      for (int sx : {-1, 1})
        for (int sy : {-1, 1})
          for (int sz : {-1, 1}) {
            const std::array<int, 3> h{perm[0] * sx, perm[1] * sy, perm[2] * sz};
            if (std::find(seen.begin(), seen.end(), h) != seen.end()) continue;
            seen.push_back(h);
            faces.push_back({double(h[0]), double(h[1]), double(h[2]), d, 3});
          }
    } while (std::next_permutation(perm.begin(), perm.end()));
  };
  add_all({1, 0, 0});
  add_all({1, 1, 0});
  add_all({1, 1, 1});
  return faces;
}

TEST(GaussianTransmission, NearSphereApproachesTheSphere) {
  const auto faces = near_sphere(0.01);
  ASSERT_EQ(faces.size(), 26u);
  struct Case {
    double mu;
  };
  for (double mu : {10.0, 30.0, 60.0}) {
    const gaussian::CrystalGrid g = gaussian::build_grid(cubic, faces, fixed(mu, 12));
    ASSERT_EQ(g.message, 0);
    // the sphere of the polyhedron's volume
    const double volume = g.total_weight * cubic.volume();
    const double radius = std::cbrt(volume * 3 / (4 * std::acos(-1.0)));
    const gaussian::Transmission forward = gaussian::transmission(g, {0, 0, -1}, {0, 0, 1});
    EXPECT_NEAR(forward.a / sphere_forward_transmission(radius, mu), 1.0, 0.01) << mu;
    const Vec3 p = unit({0.6, 0.3, 0.74}), q = unit({0.1, -0.7, 0.7});
    const gaussian::Transmission t = gaussian::transmission(g, p, q);
    EXPECT_NEAR(t.a / fine_sphere_transmission(radius, mu, p, q, 70), 1.0, 0.01) << mu;
  }
}

// The cells of a pair of beams fill the crystal once: on a crystal of 26 faces, and on a triclinic one of
// eight, for beams from all over the sphere (some along edges and faces), a coefficient too small to absorb
// leaves the transmission 1 and the mean path that of the cells, whose sum is the whole crystal's.
TEST(GaussianTransmission, TheCellsOfEveryBeamPairFillTheCrystalOnce) {
  const xtalmath::UnitCell triclinic(9.7438, 9.9224, 10.984, 64.086, 78.354, 63.504);
  std::vector<orvex::CrystalFace> eight = box_faces(0.012, 0.02, 0.009);
  eight.push_back({1, 1, 0, 0.018, 3});
  eight.push_back({-1, 0, 1, 0.014, 3});
  const struct {
    const char* what;
    xtalmath::UnitCell cell;
    std::vector<orvex::CrystalFace> faces;
  } crystals[] = {{"26 faces", cubic, near_sphere(0.01)}, {"triclinic, 8 faces", triclinic, eight}};
  for (const auto& c : crystals) {
    SCOPED_TRACE(c.what);
    gaussian::AbsorptionSettings s;
    s.mu = 1e-9;
    const gaussian::CrystalGrid g = gaussian::build_grid(c.cell, c.faces, s);
    ASSERT_EQ(g.message, 0);
    ASSERT_EQ(g.body.shape.faces(), static_cast<int>(c.faces.size()));
    for (int i = 0; i < 200; ++i) {
      // Directions on a spiral over the sphere, and along the axes and diagonals (every 20th).
      const double z = 1 - 2 * (i + 0.5) / 200, r = std::sqrt(1 - z * z), phi = 2.39996323 * i;
      Vec3 p{r * std::cos(phi), r * std::sin(phi), z};
      if (i % 20 == 0) p = unit({double(i % 3 == 0), double(i % 40 == 0), 1});
      const Vec3 q = unit({-p[1] + 0.3 * p[2], p[0], 0.5 - p[2]});
      const gaussian::Transmission t = gaussian::transmission(g, p, q);
      ASSERT_EQ(t.message, 0);
      EXPECT_NEAR(t.a, 1, 1e-9) << i;
      EXPECT_GT(t.tbar, 0) << i;
    }
  }
}

TEST(GaussianTheta, SymmetricBeamsGiveTheBraggAngle) {
  // (2 0 0) of a 10 Å cubic cell at theta = 30 degrees: beams symmetric about a*.
  const double th = 30 * std::acos(-1.0) / 180;
  const gaussian::ThetaCheck ok =
      gaussian::check_theta(cubic, {2, 0, 0}, {std::sin(th), std::cos(th), 0}, {std::sin(th), -std::cos(th), 0});
  EXPECT_EQ(ok.message, 0);
  EXPECT_EQ(ok.flag, 0);
  for (double v : ok.theta) EXPECT_NEAR(v, 30.0, 1e-4);
  struct Case {
    double tilt;
    int flag, message;
  };
  // Turning the diffracted beam by 2 delta about c changes theta_1 by delta and theta_3 by 2 delta.
  for (const Case c : {Case{1.5, 1, 0}, Case{3.0, 1, 8}, Case{0.5, 0, 0}}) {
    const double d = 2 * c.tilt * std::acos(-1.0) / 180;
    const gaussian::ThetaCheck r = gaussian::check_theta(cubic, {2, 0, 0}, {std::sin(th), std::cos(th), 0},
                                                         {std::sin(th + d), -std::cos(th + d), 0});
    EXPECT_EQ(r.flag, c.flag) << c.tilt;
    EXPECT_EQ(r.message, c.message) << c.tilt;
  }
  EXPECT_EQ(gaussian::check_theta(cubic, {2, 0, 0}, {1.0000001, 0, 0}, {-1.0000001, 0, 0}).message, 10);
}

TEST(GaussianFaces, CardsAndGridRules) {
  struct Case {
    const char* grid;
    int message;
    std::array<int, 3> counts;
  };
  for (const Case c : {Case{"GRID 5 7 9", 0, {4, 6, 8}}, Case{"GRID 40 2 2", 9, {}}, Case{"GRID 32 32 12", 9, {}},
                       Case{"grid 24,32,2", 0, {24, 32, 2}}, Case{"GRID 1 4 4", 1, {}}}) {
    const gaussian::FacesCards f =
        gaussian::read_faces_cards(std::string("CELL 10 10 10 90 90 90\nMUAB 0.5\n") + c.grid + "\n");
    EXPECT_EQ(f.message, c.message) << c.grid;
    if (c.message == 0) {
      EXPECT_TRUE(f.settings.fixed_grid);
      EXPECT_EQ(f.settings.fixed, c.counts) << c.grid;
    }
  }
  const gaussian::FacesCards f = gaussian::read_faces_cards(
      "TITL x\ncell 0.71 5 6 7 90 100 90\nGRID 0.5\nFACE 1 0 0\nFACE 1 0 0 0\nFACE 1 0 0 0.1\nface 0 1 0 .2\n"
      "ABSC 1.5\nUNKNOWN 3\n");
  EXPECT_EQ(f.message, 0);
  EXPECT_DOUBLE_EQ(f.cell.a(), 5);
  EXPECT_DOUBLE_EQ(f.cell.beta(), 100);
  ASSERT_EQ(f.faces.size(), 2u);
  EXPECT_DOUBLE_EQ(f.faces[0].distance, 0.01);
  EXPECT_DOUBLE_EQ(f.settings.mu, 15);
  EXPECT_DOUBLE_EQ(f.settings.precision, 5.0);  // mu above 10 cm-1 after the GRID card
  // A UTF-8 byte-order mark before the first card, as some editors save a file, is no part of it.
  const gaussian::FacesCards marked = gaussian::read_faces_cards(
      "\xEF\xBB\xBF"
      "CELL 0.71 5 6 7 90 100 90\nMUAB 1.5\nFACE 1 0 0 0.1\nFACE -1 0 0 0.1\n");
  EXPECT_TRUE(marked.has_cell);
  EXPECT_DOUBLE_EQ(marked.cell.a(), 5);
  EXPECT_EQ(gaussian::read_faces_cards("CELL 10 10 10 90 90 90\nFACE 1 0 0 0.1\n").message, 1);
  EXPECT_EQ(gaussian::read_faces_cards("CELL 10 10 10 90\nMUAB 1\n").message, 1);
}

// ---- whole runs

struct Folder {
  std::filesystem::path path;
  Folder() {
    path = std::filesystem::temp_directory_path() / ("gaussian_test_" + std::to_string(::getpid()) + "_" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~Folder() { std::filesystem::remove_all(path); }
  void write(const std::string& name, const std::string& text) const { std::ofstream(path / name) << text; }
  std::string read(const std::string& name) const {
    std::ifstream in(path / name);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(path / name); }
};

const char* cube_faces_def =
    "TITL cube\nCELL 0.71073 10 10 10 90 90 90\nFACE 1 0 0 0.1\nFACE -1 0 0 0.1\nFACE 0 1 0 0.1\n"
    "FACE 0 -1 0 0.1\nFACE 0 0 1 0.1\nFACE 0 0 -1 0.1\nMUAB 5.0\nGRID 12 12 12\n";

// A UNIMERGE line of (2 0 0) at theta with the beams symmetric about a* in the a,b plane.
std::string unimerge_line(int h, double theta_deg, double f2, double sigma) {
  const double th = theta_deg * std::acos(-1.0) / 180;
  char buf[200];
  std::snprintf(buf, sizeof buf, "%5d%5d%5d%10.2f%10.2f%5d%9.5f%9.5f%9.5f%9.5f%9.5f%9.5f", h, 0, 0, f2, sigma, 1,
                std::sin(th), std::cos(th), 0.0, std::sin(th), -std::cos(th), 0.0);
  return buf;
}

TEST(GaussianRun, CorrectsEachReflectionAndWritesTheFiles) {
  Folder dir;
  dir.write("faces.def", cube_faces_def);
  dir.write("in.unimerge", unimerge_line(2, 20, 1000, 10) + "\n\n" + unimerge_line(0, 0, 5, 1) + "\n" +
                               unimerge_line(4, 40, 2000, 20) + "\n");
  std::vector<std::string> log;
  const gaussian::RunOutcome r = gaussian::run_gaussian(dir.path, {"in.unimerge", "cmpd1", "UNIMERGE"},
                                                        [&](const std::string& l) { log.push_back(l); });
  ASSERT_EQ(r.message, 0) << r.detail;
  EXPECT_EQ(r.corrected, 2);
  const std::string out = dir.read("gaussian_hkl.unimerge");
  std::istringstream lines(out);
  std::string line;
  int n = 0;
  for (double theta : {20.0, 40.0}) {
    ASSERT_TRUE(std::getline(lines, line));
    const double th = theta * std::acos(-1.0) / 180;
    const Vec3 p{std::sin(th), std::cos(th), 0}, q{std::sin(th), -std::cos(th), 0};
    const double a = fine_box_transmission({0.01, 0.01, 0.01}, 50, p, q, 80);
    const double f2 = std::stod(line.substr(15, 10));
    EXPECT_NEAR(f2 * a / (n == 0 ? 1000 : 2000), 1.0, 0.005);
    EXPECT_EQ(line.substr(40), unimerge_line(n == 0 ? 2 : 4, theta, 0, 0).substr(40));  // cosines unchanged
    ++n;
  }
  EXPECT_FALSE(std::getline(lines, line));
  const std::string cif = dir.read("gaussian.cif");
  EXPECT_EQ(cif.rfind("data_cmpd1\n \n_audit_creation_method             'Orvex-Routine Gaussian'\n", 0), 0u);
  EXPECT_NE(cif.find("_exptl_absorpt_coefficient_mu      5.000\n"), std::string::npos);
  EXPECT_NE(cif.find("_diffrn_reflns_number              2\n"), std::string::npos);
  EXPECT_LT(cif.find("_exptl_absorpt_correction_T_max"), cif.find("_diffrn_reflns_number"));
  EXPECT_EQ(dir.read("gaussian_hkl.xd").rfind("<CODEN>          F^2    NDAT   13\n", 0), 0u);
  const std::string lst = dir.read("gaussian.lst");
  EXPECT_NE(lst.find(" Linear absorption coefficient =  50.00 cm-1"), std::string::npos);
  EXPECT_NE(lst.find(" Fixed grid of 12 x 12 x 12 along a, b, and c"), std::string::npos);
  EXPECT_NE(lst.find(" No. of reflections corrected =      2"), std::string::npos);
  EXPECT_NE(lst.find(" Absorption correction completed in "), std::string::npos);
  // The blank line among the records is passed over, and said to be.
  EXPECT_EQ(log, std::vector<std::string>{" in.unimerge line 2 is blank: it was passed over and the reflections "
                                          "after it read (a refinement program may take a blank line for the end "
                                          "of the data)"});
}

TEST(GaussianRun, ModeWordChoosesTheOutput) {
  Folder dir;
  dir.write("faces.def", cube_faces_def);
  dir.write("import_hkl.unimerge", unimerge_line(2, 20, 1000, 10) + "\n");
  ASSERT_EQ(gaussian::run_gaussian(dir.path, {"", "", ""}, {}).message, 0);
  EXPECT_TRUE(dir.exists("gaussian_hkl.unimerge"));
  EXPECT_EQ(dir.read("gaussian.cif").rfind("data_gaussian\n", 0), 0u);
  ASSERT_EQ(gaussian::run_gaussian(dir.path, {"", "", "unimerge"}, {}).message, 0);
  EXPECT_EQ(dir.read("gaussian.hkl").substr(0, 40).size(), 40u);
}

// Bad input stops the run with its message and the particular reason, and leaves the files of the good
// run before it byte for byte: an empty reflection file gives no CIF claiming a correction of nothing.
TEST(GaussianRun, BadInputWritesNothing) {
  struct Case {
    std::string faces;
    std::string reflections;
    int message;
    std::string detail;
  };
  const std::string good = unimerge_line(2, 20, 1000, 10) + "\n";
  const Case cases[] = {
      {"CELL 10 10 10 90 90 90\nFACE 1 0 0 0.1\n", good, 1,
       "faces.def: no positive absorption coefficient (MUAB or ABSC card)"},
      {"CELL 10 10 10 90 90\nMUAB 5.0\n", good, 1,
       "faces.def line 1: CELL 10 10 10 90 90: a CELL card gives six numbers, a b c alpha beta gamma"},
      // Figures no crystal has are refused at their card, before they give a correction or a limit of the
      // program's tables. (cube_faces_def holds ten lines.)
      {std::string(cube_faces_def) + "FACE 1 1 0 1e30\n", good, 1,
       "faces.def line 11: FACE 1 1 0 1e30: a face 1e+30 mm from the crystal's centre: the distances are in mm, "
       "at most 10"},
      {std::string(cube_faces_def) + "FACE 1e30 1 0 0.1\n", good, 1,
       "faces.def line 11: FACE 1e30 1 0 0.1: faces are indexed with small whole numbers, up to 100"},
      {std::string(cube_faces_def) + "FACE 0 0 0 0.1\n", good, 1,
       "faces.def line 11: FACE 0 0 0 0.1: the indices 0 0 0 name no face"},
      {std::string(cube_faces_def) + "MUAB 1e30\n", good, 1,
       "faces.def line 11: MUAB 1e30: no crystal absorbs 1e+30 mm-1: the coefficient is in mm-1, at most 5000"},
      {std::string(cube_faces_def) + "GRID 0\n", good, 1,
       "faces.def line 11: GRID 0: no grid reaches an error of 0 percent; 1 is the usual"},
      {std::string(cube_faces_def) + "GRID 0 0 0\n", good, 1,
       "faces.def line 11: GRID 0 0 0: a fixed grid needs at least 2 points along each axis"},
      {std::string(cube_faces_def) + "GRID 40 2 2\n", good, 9,
       "faces.def line 11: GRID 40 2 2: a fixed grid takes 2 to 16, 24 or 32 points along each axis"},
      // The CELL card in the words of every reader of one: its cell, a cosine given for an angle, its wavelength.
      {"CELL 0.71073 1e30 10 10 90 90 90\nMUAB 5.0\n", good, 1,
       "the CELL card of faces.def (line 1) gives no cell (a cell edge of 10000 A or more: a = 1e+30)"},
      {"CELL 10 10 10 0.5 90 90\nMUAB 5.0\n", good, 1,
       "the CELL card of faces.def (line 1) gives no cell (a cell angle given as a cosine, not in degrees: alpha = "
       "0.5)"},
      {"CELL 11 10 10 10 90 90 90\nMUAB 5.0\n", good, 1,
       "the wavelength 11 A on the CELL card of faces.def (line 1) is beyond 10 A"},
      // A field that is not a number is named as it stands, not read as 0.
      {"CELL 10 10 x10 90 90 90\nMUAB 5.0\n", good, 1,
       "faces.def line 1: CELL 10 10 x10 90 90 90: \"x10\" is not a number"},
      {std::string(cube_faces_def) + "MUAB 0.5mm\n", good, 1,
       "faces.def line 11: MUAB 0.5mm: \"0.5mm\" is not a number"},
      // A line that is no record is left out: with nothing else there, nothing is corrected.
      {cube_faces_def, "  x  y  z\n", 1, "in.hkl holds no reflections"},
      {cube_faces_def, "    2    0    0   1000.00     10.00    1\n", 5, "in.hkl line 1 has no direction cosines"},
      // A diffracted beam of no direction leaves by no face: nothing to integrate (without a GRID card).
      {std::string(cube_faces_def).substr(0, std::string(cube_faces_def).find("GRID")),
       unimerge_line(2, 20, 1000, 10).substr(0, 67) + "  0.00000  0.00000  0.00000\n", 5,
       "in.hkl line 1: its direction cosines give no direction of a beam"},
      {cube_faces_def, "", 1, "in.hkl holds no reflections"},
      {cube_faces_def, "\n   \n", 1, "in.hkl holds no reflections"},
      {cube_faces_def, "    0    0    0      0.00      0.00    0\n", 1, "in.hkl holds no reflections"},
  };
  const char* const outputs[] = {"gaussian_hkl.unimerge", "gaussian.lst", "gaussian_hkl.xd", "gaussian.cif"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    Folder dir;
    dir.write("faces.def", cube_faces_def);
    dir.write("in.hkl", good);
    ASSERT_EQ(gaussian::run_gaussian(dir.path, {"in.hkl", "x", "UNIMERGE"}, {}).message, 0);
    std::vector<std::string> before;
    for (const char* name : outputs) before.push_back(dir.read(name));
    dir.write("faces.def", c.faces);
    dir.write("in.hkl", c.reflections);
    const gaussian::RunOutcome r = gaussian::run_gaussian(dir.path, {"in.hkl", "x", "UNIMERGE"}, {});
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.detail, c.detail);
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(dir.read(outputs[i]), before[i]) << outputs[i];
  }
  Folder dir;
  dir.write("faces.def", cube_faces_def);
  EXPECT_EQ(gaussian::run_gaussian(dir.path, {"missing.hkl", "x", "UNIMERGE"}, {}).message, 1);
  for (const char* name : outputs) EXPECT_FALSE(dir.exists(name)) << name;
}

// A record that cannot be used is named in the listing and the log, left out, and the rest is corrected.
TEST(GaussianRun, ARecordThatCannotBeUsedIsNamedAndLeftOut) {
  Folder dir;
  dir.write("faces.def", cube_faces_def);
  const std::string good = unimerge_line(2, 20, 1000, 10) + "\n";
  dir.write("in.hkl", good + "  x  y  z\n" + good);
  std::vector<std::string> logged;
  const gaussian::RunOutcome r =
      gaussian::run_gaussian(dir.path, {"in.hkl", "x", "UNIMERGE"}, [&](const std::string& l) { logged.push_back(l); });
  EXPECT_EQ(r.message, 0) << r.detail;
  EXPECT_EQ(r.corrected, 2);
  const std::string named = "in.hkl line 2: cannot read \"  x  \" as an integer (I5) (UNIMERGE records";
  EXPECT_NE(dir.read("gaussian.lst").find(named), std::string::npos) << dir.read("gaussian.lst");
  EXPECT_NE(dir.read("gaussian.lst").find("1 record of in.hkl could not be used and was left out"), std::string::npos);
  EXPECT_TRUE(std::any_of(logged.begin(), logged.end(),
                          [&](const std::string& l) { return l.find(named) != std::string::npos; }));
}

TEST(GaussianRun, ProgressLineEveryThousandReflections) {
  Folder dir;
  dir.write("faces.def",
            "CELL 10 10 10 90 90 90\nFACE 1 0 0 0.1\nFACE -1 0 0 0.1\nFACE 0 1 0 0.1\n"
            "FACE 0 -1 0 0.1\nFACE 0 0 1 0.1\nFACE 0 0 -1 0.1\nMUAB 1.0\nGRID 2 2 2\n");
  std::string many;
  for (int i = 0; i < 999; ++i) many += unimerge_line(2, 20, 1000, 10) + "\n";
  dir.write("in.hkl", many);
  std::vector<std::string> log;
  ASSERT_EQ(
      gaussian::run_gaussian(dir.path, {"in.hkl", "x", "UNIMERGE"}, [&](const std::string& l) { log.push_back(l); })
          .message,
      0);
  EXPECT_TRUE(log.empty());
  dir.write("in.hkl", many + unimerge_line(2, 20, 1000, 10) + "\n");
  ASSERT_EQ(
      gaussian::run_gaussian(dir.path, {"in.hkl", "x", "UNIMERGE"}, [&](const std::string& l) { log.push_back(l); })
          .message,
      0);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].substr(0, 21), "    NREF =   1000    ");
}

}  // namespace

namespace {

const char* thin_faces_def =
    "CELL 10 10 10 90 90 90\nFACE 1 0 0 0.1\nFACE -1 0 0 0.1\nFACE 0 1 0 0.1\n"
    "FACE 0 -1 0 0.1\nFACE 0 0 1 0.1\nFACE 0 0 -1 0.1\nMUAB 0.0001\nGRID 2 2 2\n";

// (2 0 0) at theta 20 degrees in the SHELX layout: cosines interleaved incident, diffracted per axis.
std::string shelx_line(const char* f2) {
  const double th = 20 * std::acos(-1.0) / 180;
  char buf[200];
  std::snprintf(buf, sizeof buf, "   2   0   0%8s    1.00   1%8.5f%8.5f%8.5f%8.5f%8.5f%8.5f", f2, std::sin(th),
                std::sin(th), std::cos(th), -std::cos(th), 0.0, 0.0);
  return buf;
}

TEST(GaussianRun, ShelxLayoutNarrowsTheDecimalsAsValuesGrow) {
  Folder dir;
  dir.write("faces.def", thin_faces_def);
  // A differs from 1 by 2e-5 only, so the corrected values stay within their size class.
  dir.write("in.hkl", shelx_line("12.5") + "\n" + shelx_line("123456.8") + "\n" + shelx_line("1234568.") + "\n");
  ASSERT_EQ(gaussian::run_gaussian(dir.path, {"in.hkl", "x", "SHELX"}, {}).message, 0);
  std::istringstream lines(dir.read("gaussian.hkl"));
  std::string line;
  // two decimals, one decimal, a whole number: where the point falls in the 8-wide field
  for (const std::size_t point : {std::size_t{5}, std::size_t{6}, std::string::npos}) {
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line.substr(12, 8).find('.'), point) << line;
    EXPECT_EQ(line.substr(28), shelx_line("0").substr(28));  // batch and cosines as read
  }
}

// Twin groups of an HKLF 5 file: every record corrected and kept, each group whole (the batch numbers as
// read). A file whose data end inside a group is refused with its line, and no file of an earlier run is
// touched.
TEST(GaussianRun, TwinGroupsAreKeptWholeOrTheFileIsRefused) {
  Folder dir;
  dir.write("faces.def", thin_faces_def);
  const std::string component = shelx_line("12.5").replace(28, 4, "  -2");
  dir.write("in.hkl", component + "\n" + shelx_line("12.5") + "\n" + shelx_line("13.5") + "\n");
  ASSERT_EQ(gaussian::run_gaussian(dir.path, {"in.hkl", "x", "SHELX"}, {}).message, 0);
  std::istringstream lines(dir.read("gaussian.hkl"));
  std::vector<std::string> batches;
  for (std::string line; std::getline(lines, line);) batches.push_back(line.substr(28, 4));
  EXPECT_EQ(batches, (std::vector<std::string>{"  -2", "   1", "   1", "   0"}));

  const std::string corrected = dir.read("gaussian.hkl");
  dir.write("in.hkl", shelx_line("12.5") + "\n" + component + "\n");
  const gaussian::RunOutcome r = gaussian::run_gaussian(dir.path, {"in.hkl", "x", "SHELX"}, {});
  EXPECT_EQ(r.message, 1);
  EXPECT_EQ(r.detail,
            "in.hkl line 2 is a twin component (a negative batch number) whose group no record ends (one with a batch "
            "number of 0 or more) before the end of the file: the group cannot be judged");
  EXPECT_EQ(dir.read("gaussian.hkl"), corrected);
}

TEST(GaussianRun, TooManyDiscrepanciesStopsAndDropsTheCorrectedFile) {
  Folder dir;
  dir.write("faces.def", thin_faces_def);
  // theta of the diffracted beam turned by 3 degrees: flagged, not fatal
  const double th = 20 * std::acos(-1.0) / 180, d = 3 * std::acos(-1.0) / 180;
  char buf[200];
  std::snprintf(buf, sizeof buf, "%5d%5d%5d%10.2f%10.2f%5d%9.5f%9.5f%9.5f%9.5f%9.5f%9.5f\n", 2, 0, 0, 100.0, 1.0, 1,
                std::sin(th), std::cos(th), 0.0, std::sin(th + d), -std::cos(th + d), 0.0);
  std::string text;
  for (int i = 0; i < 510; ++i) text += buf;
  dir.write("in.hkl", text);
  dir.write("gaussian_hkl.unimerge", "old\n");
  std::vector<std::string> log;
  const gaussian::RunOutcome r =
      gaussian::run_gaussian(dir.path, {"in.hkl", "x", "UNIMERGE"}, [&](const std::string& l) { log.push_back(l); });
  ASSERT_EQ(r.message, 0);
  EXPECT_EQ(r.flagged, 501);
  EXPECT_EQ(r.corrected, 501);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1], "   More than 500 discrepancies between cell and direction cosines - stopping");
  EXPECT_FALSE(dir.exists("gaussian_hkl.unimerge"));
  const std::string lst = dir.read("gaussian.lst");
  const auto first = lst.find(" Absorption correction completed in ");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(lst.find(" Absorption correction completed in ", first + 1), std::string::npos);
  EXPECT_NE(dir.read("gaussian.cif").find("_diffrn_reflns_number              501\n"), std::string::npos);
}

}  // namespace

namespace {

// A beam along b* of a monoclinic cell crosses the two (010) faces only: every path is their spacing.
TEST(GaussianTransmission, MonoclinicPlateAlongBStarIsExpMuT) {
  const xtalmath::UnitCell sucrose(7.716, 8.664, 10.812, 90, 102.982, 90);
  const std::vector<orvex::CrystalFace> faces{{1, 0, 0, 0.008, 3},  {-1, 0, 0, 0.008, 3}, {0, 1, 0, 0.015, 3},
                                              {0, -1, 0, 0.015, 3}, {0, 0, 1, 0.022, 3},  {0, 0, -1, 0.022, 3}};
  gaussian::AbsorptionSettings s;
  s.mu = 10.0;
  const gaussian::CrystalGrid g = gaussian::build_grid(sucrose, faces, s);
  ASSERT_EQ(g.message, 0);
  const gaussian::Transmission t = gaussian::transmission(g, {0, -1, 0}, {0, 1, 0});
  EXPECT_NEAR(t.a, std::exp(-10.0 * 0.03), 1e-4);
  // Volume of the cut: spacings 0.016, 0.03, 0.044 cm over the sine of the angle between a* and c*.
  const double sin_beta_star = std::sin(77.018 * std::acos(-1.0) / 180.0);
  EXPECT_NEAR(g.total_weight * sucrose.volume(), 0.016 * 0.03 * 0.044 / sin_beta_star, 1e-9);
}

// The transmission and mean path of a parallelepiped whose faces lie at distances plus[i] and minus[i]
// along three unit normals, by midpoints in the distances along the normals, where a direction's cosines
// with the normals are the rates at which it moves those distances: the shape is met exactly, and the
// midpoint sums of n and 2n steps along each normal are extrapolated (their error falls as the square
// of the step).
struct Reference {
  double a, tbar;
};

Reference midpoint_sum(const Vec3& plus, const Vec3& minus, double mu, const Vec3& p, const Vec3& q, int n) {
  const auto path = [&](const Vec3& y, const Vec3& c) {
    double t = 1e30;
    for (std::size_t i = 0; i < 3; ++i) {
      if (c[i] > 1e-12) t = std::min(t, (plus[i] - y[i]) / c[i]);
      if (c[i] < -1e-12) t = std::min(t, (-minus[i] - y[i]) / c[i]);
    }
    return t;
  };
  double sum = 0, weighted = 0;
  Vec3 y{};
  for (int i = 0; i < n; ++i) {
    y[0] = -minus[0] + (i + 0.5) * (plus[0] + minus[0]) / n;
    for (int j = 0; j < n; ++j) {
      y[1] = -minus[1] + (j + 0.5) * (plus[1] + minus[1]) / n;
      for (int k = 0; k < n; ++k) {
        y[2] = -minus[2] + (k + 0.5) * (plus[2] + minus[2]) / n;
        const double l = path(y, p) + path(y, q), e = std::exp(-mu * l);
        sum += e;
        weighted += l * e;
      }
    }
  }
  return {sum / (static_cast<double>(n) * n * n), weighted / sum};
}

Reference parallelepiped_reference(const Vec3& plus, const Vec3& minus, double mu, const Vec3& p, const Vec3& q,
                                   int n) {
  const Reference coarse = midpoint_sum(plus, minus, mu, p, q, n), fine = midpoint_sum(plus, minus, mu, p, q, 2 * n);
  return {(4 * fine.a - coarse.a) / 3, (4 * fine.tbar - coarse.tbar) / 3};
}

// Cosines of a Cartesian unit vector with a*, b*, c* of a monoclinic cell (b along y, a along x).
Vec3 reciprocal_cosines(double beta_degrees, const Vec3& u) {
  const double beta = beta_degrees * std::acos(-1.0) / 180.0;
  // a* is normal to b and c, c* normal to a and b; b* is along y.
  const Vec3 a_star{std::sin(beta), 0, -std::cos(beta)}, b_star{0, 1, 0}, c_star{0, 0, 1};
  const Vec3 v = unit(u);
  const auto dot3 = [](const Vec3& x, const Vec3& z) { return x[0] * z[0] + x[1] * z[1] + x[2] * z[2]; };
  return {dot3(v, a_star), dot3(v, b_star), dot3(v, c_star)};
}

// Beam pairs (Cartesian: the reversed incident beam, the diffracted beam) in every octant, each at 19
// degrees or more from every face of the crystals below (its cosine with each face normal 0.33 or more),
// where a midpoint sum would need far finer steps.
struct Beams {
  Vec3 incident, diffracted;
};
const Beams oblique_beams[] = {
    {{0.39, 0.94, 0.5}, {-0.34, -0.14, 0.19}},   {{0.62, 0.26, -0.29}, {0.86, 0.36, 0.45}},
    {{0.77, -0.31, 0.34}, {-0.36, 0.87, -0.49}}, {{-0.7, 0.31, 0.32}, {-0.37, -0.93, -0.4}},
    {{0.85, -0.34, -0.45}, {0.58, -0.24, 0.34}}, {{-0.26, 0.61, -0.23}, {-0.9, -0.39, 0.36}},
    {{-0.75, -0.29, 0.34}, {0.23, 0.54, 0.27}},  {{-0.87, -0.38, -0.45}, {0.21, 0.51, 0.32}},
};

// The default integration (no GRID card) against the parallelepiped reference for plates, needles and
// blocks from weak to strong absorbers, each over every beam pair: the transmissions the crystallographer
// divides by, and the mean paths of the XD file. A grid of Gauss points over the whole crystal was off
// by up to 16 % here (a 0.40 mm cube at 10 mm-1), always too low.
TEST(GaussianTransmission, DefaultIntegrationAgreesWithAFineMidpointSum) {
  struct Shape {
    const char* what;
    std::string cell;
    std::array<Vec3, 3> hkl;  // the faces +hkl at plus[i], -hkl at minus[i]
    Vec3 plus, minus;         // mm
  };
  const double beta = 102.982;
  const Shape shapes[] = {
      {"plate 0.30 x 0.20 x 0.02 mm",
       "CELL 10 10 10 90 90 90",
       {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
       {0.15, 0.1, 0.01},
       {0.15, 0.1, 0.01}},
      {"needle 0.60 x 0.08 x 0.08 mm",
       "CELL 10 10 10 90 90 90",
       {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
       {0.3, 0.04, 0.04},
       {0.3, 0.04, 0.04}},
      {"cube 0.40 mm", "CELL 10 10 10 90 90 90", {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {0.2, 0.2, 0.2}, {0.2, 0.2, 0.2}},
      {"cube 0.30 mm",
       "CELL 10 10 10 90 90 90",
       {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
       {0.15, 0.15, 0.15},
       {0.15, 0.15, 0.15}},
      {"block of {110} and {001}, 0.40 x 0.30 x 0.30 mm",
       "CELL 10 10 10 90 90 90",
       {{{1, 1, 0}, {1, -1, 0}, {0, 0, 1}}},
       {0.2, 0.15, 0.15},
       {0.2, 0.15, 0.15}},
      {"sucrose plate 0.16 x 0.30 x 0.44 mm off its centre",
       "CELL 7.716 8.664 10.812 90 102.982 90",
       {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
       {0.05, 0.15, 0.22},
       {0.11, 0.15, 0.22}},
  };
  for (std::size_t which = 0; which < std::size(shapes); ++which) {
    const Shape& shape = shapes[which];
    const bool monoclinic = shape.cell.find("102.982") != std::string::npos;
    std::string faces;
    for (std::size_t i = 0; i < 3; ++i) {
      const Vec3& h = shape.hkl[i];
      faces += "FACE " + std::to_string(h[0]) + " " + std::to_string(h[1]) + " " + std::to_string(h[2]) + " " +
               std::to_string(shape.plus[i]) + "\nFACE " + std::to_string(-h[0]) + " " + std::to_string(-h[1]) + " " +
               std::to_string(-h[2]) + " " + std::to_string(shape.minus[i]) + "\n";
    }
    for (double mu : {0.1, 1.0, 4.0, 10.0, 20.0}) {  // mm-1
      SCOPED_TRACE(std::string(shape.what) + ", mu " + std::to_string(mu) + " mm-1");
      const gaussian::FacesCards cards =
          gaussian::read_faces_cards(shape.cell + "\n" + faces + "MUAB " + std::to_string(mu) + "\n");
      ASSERT_EQ(cards.message, 0) << cards.detail;
      const gaussian::CrystalGrid g = gaussian::build_grid(cards.cell, cards.faces, cards.settings);
      ASSERT_EQ(g.message, 0);
      // The strong absorbers need finer midpoint steps: half the beams each, the other half with the next
      // crystal, so that every beam meets them.
      const bool strong = mu > 5;
      for (std::size_t beam = 0; beam < std::size(oblique_beams); ++beam) {
        if (strong && (beam + which) % 2 == 1) continue;
        const Vec3 e = unit(oblique_beams[beam].incident), f = unit(oblique_beams[beam].diffracted);
        // The cosines gaussian reads (against a*, b*, c*) and those with the three face normals.
        Vec3 p = e, q = f, pn{}, qn{};
        if (monoclinic) {
          p = pn = reciprocal_cosines(beta, e);
          q = qn = reciprocal_cosines(beta, f);
        } else {
          for (std::size_t i = 0; i < 3; ++i) {
            const Vec3 n = unit(shape.hkl[i]);
            pn[i] = n[0] * e[0] + n[1] * e[1] + n[2] * e[2];
            qn[i] = n[0] * f[0] + n[1] * f[1] + n[2] * f[2];
          }
        }
        const Reference expected = parallelepiped_reference(shape.plus, shape.minus, mu, pn, qn, strong ? 50 : 24);
        const gaussian::Transmission t = gaussian::transmission(g, p, q);
        ASSERT_EQ(t.message, 0);
        EXPECT_NEAR(t.a / expected.a, 1, 1e-3) << e[0] << " " << e[1] << " " << e[2];
        EXPECT_NEAR(10 * t.tbar / expected.tbar, 1, 1e-3) << e[0] << " " << e[1] << " " << e[2];  // cm, mm
      }
    }
  }
}

// A crystal that no three pairs of faces bound: a block whose vertical edges are cut off by {110}, with
// cells where the beams enter by one face and leave by another of every kind. Against midpoints of a fine
// cubic grid over it (the step's error small where the crystal absorbs little); and its volume.
TEST(GaussianTransmission, DefaultIntegrationOfACutBlock) {
  std::vector<orvex::CrystalFace> faces = box_faces(0.015, 0.015, 0.02);
  for (int h : {-1, 1})
    for (int k : {-1, 1}) faces.push_back({double(h), double(k), 0, 0.017, 3});
  gaussian::AbsorptionSettings s;
  s.mu = 10;  // 1 mm-1
  const gaussian::CrystalGrid g = gaussian::build_grid(cubic, faces, s);
  ASSERT_EQ(g.message, 0);
  ASSERT_EQ(g.body.shape.faces(), 10);
  // The box less four prisms of legs 0.03 - 0.017 sqrt 2 along its 0.04 cm height.
  const double leg = 0.03 - 0.017 * std::sqrt(2.0);
  EXPECT_NEAR(g.total_weight * cubic.volume(), 0.03 * 0.03 * 0.04 - 4 * 0.5 * leg * leg * 0.04, 1e-12);
  std::vector<Plane> body;
  for (const orvex::CrystalFace& f : faces) body.push_back({unit({f.h, f.k, f.l}), f.distance});
  const int n = 120;
  for (const Beams& b : oblique_beams) {
    const Vec3 p = unit(b.incident), q = unit(b.diffracted);
    double sum = 0;
    long inside = 0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k) {
          const Vec3 r{0.015 * (2.0 * (i + 0.5) / n - 1), 0.015 * (2.0 * (j + 0.5) / n - 1),
                       0.02 * (2.0 * (k + 0.5) / n - 1)};
          if (std::any_of(body.begin(), body.end(),
                          [&](const Plane& pl) { return pl.n[0] * r[0] + pl.n[1] * r[1] + pl.n[2] * r[2] > pl.d; }))
            continue;
          ++inside;
          sum += std::exp(-s.mu * (path_to_surface(body, r, p) + path_to_surface(body, r, q)));
        }
    EXPECT_NEAR(gaussian::transmission(g, p, q).a / (sum / static_cast<double>(inside)), 1, 1e-3);
  }
}

// A fixed grid (GRID with three counts) keeps the Gauss points it asks for, and a fine one reaches the
// reference: beam senses, frames and path lengths agree with the analytical integration's.
TEST(GaussianTransmission, MonoclinicPlateOnAFixedGrid) {
  const xtalmath::UnitCell sucrose(7.716, 8.664, 10.812, 90, 102.982, 90);
  const Vec3 plus{0.005, 0.015, 0.022}, minus{0.011, 0.015, 0.022};  // cm
  const std::vector<orvex::CrystalFace> faces{{1, 0, 0, plus[0], 3}, {-1, 0, 0, minus[0], 3},
                                              {0, 1, 0, plus[1], 3}, {0, -1, 0, minus[1], 3},
                                              {0, 0, 1, plus[2], 3}, {0, 0, -1, minus[2], 3}};
  const double mu = 10.0;  // cm-1
  const gaussian::CrystalGrid fine = gaussian::build_grid(sucrose, faces, fixed(mu, 12));
  ASSERT_EQ(fine.message, 0);
  EXPECT_FALSE(fine.analytic);
  EXPECT_EQ(fine.points.size(), 1728u);
  for (const Beams& b : oblique_beams) {
    const Vec3 p = reciprocal_cosines(102.982, b.incident), q = reciprocal_cosines(102.982, b.diffracted);
    const Reference expected = parallelepiped_reference(plus, minus, mu, p, q, 40);
    EXPECT_NEAR(gaussian::transmission(fine, p, q).a / expected.a, 1.0, 0.001);
  }
}

// Faces that make no crystal: the run stops with message 2, naming the face to mend with its line and card
// (the cube's faces on lines 3 to 8, each 0.1 mm from the centre; a (110) face through its edges stands
// 0.1 x sqrt(2) mm from the centre, a (111) face through its corners 0.1 x sqrt(3)); and a grid card asks for
// nothing the faces could not give.
TEST(GaussianRun, AFaceThatMakesNoCrystalIsNamedWithItsLine) {
  const std::string cube = cube_faces_def;
  const std::string open = cube.substr(0, cube.find("FACE 0 0 -1")) + cube.substr(cube.find("MUAB"));
  // A pyramid of twelve faces (h, k, l) = (10 cos phi, 10 sin phi, 10) meeting in its apex 0.2 mm above the centre
  // (a face's distance 0.2 / sqrt(2) mm), on a base 0.1 mm below it.
  std::string pyramid = "CELL 10 10 10 90 90 90\nMUAB 5.0\nFACE 0 0 -1 0.1\n";
  for (int i = 0; i < 12; ++i) {
    char card[96];
    std::snprintf(card, sizeof card, "FACE %.6f %.6f 10 %.8f\n", 10 * std::cos(i * std::acos(-1.0) / 6),
                  10 * std::sin(i * std::acos(-1.0) / 6), 0.2 / std::sqrt(2.0));
    pyramid += card;
  }
  const struct Case {
    std::string faces, detail;
  } cases[] = {
      {cube + "FACE 1 1 0 0.5\n",
       "faces.def line 11: FACE 1 1 0 0.5: the face lies outside the crystal that the other faces enclose"},
      {cube + "FACE 1 0 0 0.1\n",
       "faces.def line 11: FACE 1 0 0 0.1: the face is given twice: it is that of line 3 (FACE 1 0 0 0.1)"},
      {cube + "FACE 2 0 0 0.1\n",
       "faces.def line 11: FACE 2 0 0 0.1: the face is given twice: it is that of line 3 (FACE 1 0 0 0.1)"},
      {cube + "FACE 1 0 0 0.3\n",
       "faces.def line 11: FACE 1 0 0 0.3: the face lies outside the crystal, behind the parallel face of line 3 "
       "(FACE 1 0 0 0.1), 0.100 mm from the centre against its 0.300 mm"},
      {cube + "FACE 1 0 0 0.05\n",
       "faces.def line 3: FACE 1 0 0 0.1: the face lies outside the crystal, behind the parallel face of line 11 "
       "(FACE 1 0 0 0.05), 0.050 mm from the centre against its 0.100 mm"},
      {cube + "FACE 1 1 0 0.14142136\n",
       "faces.def line 11: FACE 1 1 0 0.14142136: the face touches the crystal that the other faces enclose along "
       "one edge only: it bounds no part of it"},
      {cube + "FACE 1 1 1 0.17320508\n",
       "faces.def line 11: FACE 1 1 1 0.17320508: the face touches the crystal that the other faces enclose at one "
       "corner only: it bounds no part of it"},
      {open, "faces.def: the faces enclose no crystal (5 faces, 4 corners, 4 edges: F + V - E = 5, not 2)"},
      {pyramid,
       "faces.def line 4: FACE 10.000000 0.000000 10 0.14142136: the face meets 11 other faces in one corner of the "
       "crystal (lines 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), where a corner may lie on 10 faces at most"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    Folder dir;
    dir.write("faces.def", c.faces);
    dir.write("in.hkl", unimerge_line(2, 20, 1000, 10) + "\n");
    const gaussian::RunOutcome r = gaussian::run_gaussian(dir.path, {"in.hkl", "x", "UNIMERGE"}, {});
    EXPECT_EQ(r.message, 2);
    EXPECT_EQ(r.detail, c.detail);
    EXPECT_FALSE(dir.exists("gaussian_hkl.unimerge"));
  }
}

// GRID with one number asks for the error of a grid chosen for it; the integration over the polyhedron is exact
// and lays out no grid, and the listing and the log window say that the card is passed over and why. The
// transmissions are those of the run without the card.
TEST(GaussianRun, AGridCardOfOneNumberIsSaidToBePassedOver) {
  const std::string cube = cube_faces_def;
  const std::string analytic = cube.substr(0, cube.find("GRID"));
  std::string corrected[2];
  for (const bool card : {false, true}) {
    Folder dir;
    dir.write("faces.def", analytic + (card ? "GRID 0.5\n" : ""));
    dir.write("in.hkl", unimerge_line(2, 20, 1000, 10) + "\n");
    std::vector<std::string> logged;
    const gaussian::RunOutcome r = gaussian::run_gaussian(dir.path, {"in.hkl", "x", "UNIMERGE"},
                                                          [&](const std::string& l) { logged.push_back(l); });
    ASSERT_EQ(r.message, 0) << r.detail;
    corrected[card] = dir.read("gaussian_hkl.unimerge");
    const std::string lst = dir.read("gaussian.lst");
    EXPECT_NE(lst.find(" Analytical integration over the crystal polyhedron, exact to rounding: no grid\n"),
              std::string::npos);
    const std::string said =
        " The GRID 0.5 card (faces.def line 10) asks for an error of at most 0.5 percent:\n it is "
        "passed over, as the integration over the polyhedron is exact\n";
    EXPECT_EQ(lst.find(said) != std::string::npos, card) << lst;
    EXPECT_EQ(std::count(logged.begin(), logged.end(),
                         " The GRID 0.5 card (faces.def line 10) asks for an error of at most 0.5 percent:"),
              card ? 1 : 0);
    EXPECT_NE(dir.read("gaussian.cif").find("analytical"), std::string::npos);
  }
  EXPECT_EQ(corrected[0], corrected[1]);
}

}  // namespace
