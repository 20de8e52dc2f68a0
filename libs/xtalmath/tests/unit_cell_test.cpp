// Tests of the typed unit cell: a published cell, a triclinic cell worked out apart from the
// library, gemmi's UnitCell over a table of cells and reflections, and degenerate cells.
#include "xtalmath/unit_cell.hpp"

#include <gemmi/unitcell.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <string_view>
#include <utility>

#include "xtalmath/crystal_cell.hpp"
#include "xtalmath/matrix.hpp"

namespace xtalmath {
namespace {

constexpr double rad = std::numbers::pi / 180.0;

void expect_mat_near(const Mat3& got, const Mat3& want, double tol, const char* what) {
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(got[k], want[k], tol) << what << " element " << k % 3 + 1 << "," << k / 3 + 1;
}

Mat3 product(const Mat3& a, const Mat3& b) {
  Mat3 c{};
  LIB1_MM(a, b, c);
  return c;
}

Mat3 gram(const Mat3& m) {
  Mat3 mt{};
  LIB1_MT(m, mt);
  return product(mt, m);
}

constexpr Mat3 kUnit = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// sucrose.cif: _cell_length_a 7.716(3), b 8.664(2), c 10.812(4), alpha 90, beta 102.982(9),
// gamma 90, _cell_volume 704.3(4).
TEST(UnitCell, SucroseAsPublished) {
  const UnitCell cell(7.716, 8.664, 10.812, 90, 102.982, 90);
  ASSERT_TRUE(cell.is_valid());
  EXPECT_EQ(cell.fault(), nullptr);
  EXPECT_NEAR(cell.volume(), 704.3, 0.05);
  const double sb = std::sin(102.982 * rad), cb = std::cos(102.982 * rad);
  // Monoclinic: V = a b c sin(beta), a* = 1 / (a sin beta), beta* = 180 - beta.
  EXPECT_NEAR(cell.volume(), 7.716 * 8.664 * 10.812 * sb, 1e-9);
  EXPECT_NEAR(cell.inverse_volume() * cell.volume(), 1.0, 1e-15);
  EXPECT_NEAR(cell.reciprocal_lengths()[0], 1 / (7.716 * sb), 1e-14);
  EXPECT_NEAR(cell.reciprocal_lengths()[1], 1 / 8.664, 1e-14);
  EXPECT_NEAR(cell.reciprocal_angles()[1], 180 - 102.982, 1e-9);
  EXPECT_NEAR(cell.reciprocal_angles()[0], 90, 1e-9);
  // a along x: a = (a, 0, 0), b = (0, b, 0), c = (c cos beta, 0, c sin beta).
  expect_mat_near(cell.orthogonalisation(Axes::a_along_x), {7.716, 0, 0, 0, 8.664, 0, 10.812 * cb, 0, 10.812 * sb},
                  1e-12, "a along x");
  // c along z: a = (a sin beta, 0, a cos beta), b = (0, b, 0), c = (0, 0, c).
  expect_mat_near(cell.orthogonalisation(Axes::c_along_z), {7.716 * sb, 0, 7.716 * cb, 0, 8.664, 0, 0, 0, 10.812},
                  1e-12, "c along z");
  // d(100) = a sin(beta) and d(001) = c sin(beta); the reference values of the triclinic test's
  // program for (1 0 1), (-1 0 1) and (3 4 -5).
  struct Case {
    int h, k, l;
    double d;
  };
  const Case cases[] = {{1, 0, 0, 7.716 * sb},
                        {0, 0, 1, 10.812 * sb},
                        {1, 0, 1, 5.5581442544},
                        {-1, 0, 1, 6.8963362066},
                        {3, 4, -5, 1.3968614603}};
  for (const Case& c : cases) EXPECT_NEAR(cell.d(c.h, c.k, c.l), c.d, 1e-9) << c.h << c.k << c.l;
}

// Triclinic cell of alert.cif (P-1): a 9.7438, b 9.9224, c 10.9840, alpha 64.086, beta 78.354,
// gamma 63.503, _cell_volume 854.8(2). Reference values from a short Python program apart from
// the library: G from the cell, G* = G^-1 by exact rational Gauss-Jordan elimination on G,
// a*_i = sqrt(G*_ii), cos alpha* = G*_23 / (b* c*) ..., V = sqrt(det G), 1/d^2 = h^T G* h.
TEST(UnitCell, TriclinicReciprocalCellAndSpacings) {
  const UnitCell cell(9.7438, 9.9224, 10.9840, 64.086, 78.354, 63.503);
  ASSERT_TRUE(cell.is_valid());
  EXPECT_NEAR(cell.volume(), 854.8103293932, 1e-9);
  const Vec3 recip = {0.114679294546, 0.122626747397, 0.101222684413};
  const Vec3 recip_cos = {-0.395831483211, -0.00855523808296, -0.406309329723};
  const Vec3 recip_angles = {113.3178416329, 90.4901850146, 113.9732025337};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(cell.reciprocal_lengths()[i], recip[i], 1e-12);
    EXPECT_NEAR(cell.reciprocal_cosines()[i], recip_cos[i], 1e-12);
    EXPECT_NEAR(cell.reciprocal_angles()[i], recip_angles[i], 1e-9);
  }
  expect_mat_near(product(cell.metric(), cell.reciprocal_metric()), kUnit, 1e-13, "G G*");
  EXPECT_NEAR(std::sqrt(DET(cell.metric())), cell.volume(), 1e-9);

  struct Case {
    int h, k, l;
    double inverse_d2, d;
  };
  const Case cases[] = {
      {1, 0, 0, 0.0131513405975, 8.7199699297},  {0, 1, 0, 0.0150373191772, 8.1548277291},
      {0, 0, 1, 0.0102460318399, 9.8792084580},  {1, 1, 1, 0.0169818160545, 7.6737550790},
      {1, -1, 0, 0.0396163119208, 5.0241544150}, {2, -3, 4, 0.536773920142, 1.3649108829},
      {-5, 2, 7, 0.87464416987, 1.0692624045},   {12, -10, 3, 5.14870523046, 0.4407080523},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(cell.inverse_d2(c.h, c.k, c.l), c.inverse_d2, 1e-11 * c.inverse_d2) << c.h << c.k << c.l;
    EXPECT_NEAR(cell.d(c.h, c.k, c.l), c.d, 1e-9) << c.h << c.k << c.l;
  }
  EXPECT_EQ(cell.inverse_d2(0, 0, 0), 0.0);
  EXPECT_TRUE(std::isinf(cell.d(0, 0, 0)));
}

// gemmi::UnitCell (gemmi 0.5, unitcell.hpp) on cells of every crystal system. Its orth and frac
// follow the a-along-x frame; its reciprocal cell and 1/d^2 are conventions of their own.
TEST(UnitCell, AgreesWithGemmi) {
  const std::array<double, 6> cells[] = {
      {9.7438, 9.9224, 10.9840, 64.086, 78.354, 63.503},  // triclinic
      {5.1, 7.3, 11.9, 103.2, 96.7, 111.4},               // triclinic, obtuse
      {7.716, 8.664, 10.812, 90, 102.982, 90},            // monoclinic
      {10.5086, 20.9035, 20.5072, 90, 94.13, 90},         // monoclinic, p21c.cif
      {6.0, 9.0, 14.0, 90, 90, 90},                       // orthorhombic
      {4.9134, 4.9134, 5.4052, 90, 90, 120},              // hexagonal (quartz)
      {7.0, 7.0, 7.0, 82.0, 82.0, 82.0},                  // rhombohedral
  };
  for (const auto& p : cells) {
    SCOPED_TRACE(testing::Message() << p[0] << " " << p[3] << " " << p[4] << " " << p[5]);
    const UnitCell cell(p);
    const gemmi::UnitCell g(p[0], p[1], p[2], p[3], p[4], p[5]);
    ASSERT_TRUE(cell.is_valid());
    EXPECT_NEAR(cell.volume(), g.volume, 1e-10 * g.volume);
    const double gr[3] = {g.ar, g.br, g.cr};
    const double gc[3] = {g.cos_alphar, g.cos_betar, g.cos_gammar};
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(cell.reciprocal_lengths()[i], gr[i], 1e-14);
      EXPECT_NEAR(cell.reciprocal_cosines()[i], gc[i], 1e-14);
    }
    const Mat3& m = cell.orthogonalisation(Axes::a_along_x);
    const Mat3& f = cell.fractionalisation(Axes::a_along_x);
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) {
        EXPECT_NEAR(el(m, i, j), g.orth.mat[i - 1][j - 1], 1e-12) << "orth " << i << j;
        EXPECT_NEAR(el(f, i, j), g.frac.mat[i - 1][j - 1], 1e-14) << "frac " << i << j;
      }
    for (int h = -4; h <= 4; ++h)
      for (int k = -3; k <= 3; ++k)
        for (int l = -5; l <= 5; l += 2) {
          const double want = g.calculate_1_d2({{h, k, l}});
          EXPECT_NEAR(cell.inverse_d2(h, k, l), want, 1e-13 * want) << h << " " << k << " " << l;
        }
  }
}

// Both frames hold the same axes: M^T M = G and det M = V for each, M times its inverse is the
// unit matrix, and each is the triangle its name says.
TEST(UnitCell, BothFramesHoldTheAxes) {
  const UnitCell cell(5.1, 7.3, 11.9, 103.2, 96.7, 111.4);
  for (Axes axes : {Axes::a_along_x, Axes::c_along_z}) {
    const Mat3& m = cell.orthogonalisation(axes);
    const char* what = axes == Axes::a_along_x ? "a along x" : "c along z";
    expect_mat_near(gram(m), cell.metric(), 1e-12, what);
    EXPECT_NEAR(DET(m), cell.volume(), 1e-10) << what;
    expect_mat_near(product(m, cell.fractionalisation(axes)), kUnit, 1e-14, what);
    expect_mat_near(product(cell.fractionalisation(axes), m), kUnit, 1e-14, what);
  }
  const Mat3& x = cell.orthogonalisation(Axes::a_along_x);
  EXPECT_EQ(el(x, 2, 1), 0.0);
  EXPECT_EQ(el(x, 3, 1), 0.0);
  EXPECT_EQ(el(x, 3, 2), 0.0);
  EXPECT_EQ(el(x, 1, 1), 5.1);
  const Mat3& z = cell.orthogonalisation(Axes::c_along_z);
  EXPECT_EQ(el(z, 1, 2), 0.0);
  EXPECT_EQ(el(z, 1, 3), 0.0);
  EXPECT_EQ(el(z, 2, 3), 0.0);
  EXPECT_EQ(el(z, 3, 3), 11.9);
}

TEST(UnitCell, CosinesMetricAndDefault) {
  // Cosines are kept as given; the angles are their arc cosines.
  const UnitCell c = UnitCell::from_cosines(7.716, 8.664, 10.812, 0.0, -0.2246449358640, 0.0);
  EXPECT_EQ(c.cosines()[1], -0.2246449358640);
  EXPECT_EQ(c.cosines()[0], 0.0);
  EXPECT_NEAR(c.beta(), 102.982, 1e-9);
  EXPECT_NEAR(c.alpha(), 90.0, 1e-12);
  EXPECT_NEAR(c.volume(), 704.3, 0.05);

  // The metric tensor gives the cell back.
  const UnitCell t(9.7438, 9.9224, 10.9840, 64.086, 78.354, 63.503);
  const UnitCell back = UnitCell::from_metric(t.metric());
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(back.parameters()[i], t.parameters()[i], 1e-10) << i;
  EXPECT_NEAR(back.volume(), t.volume(), 1e-9);

  // The reciprocal of the reciprocal cell is the cell.
  const Vec3& r = t.reciprocal_lengths();
  const Vec3 ra = t.reciprocal_angles();
  const UnitCell rr(r[0], r[1], r[2], ra[0], ra[1], ra[2]);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(rr.reciprocal_lengths()[i], t.parameters()[i], 1e-10);
    EXPECT_NEAR(rr.reciprocal_cosines()[i], t.cosines()[i], 1e-12);
  }
  EXPECT_NEAR(rr.volume() * t.volume(), 1.0, 1e-12);

  const UnitCell unit;
  EXPECT_EQ(unit.parameters(), (std::array<double, 6>{1, 1, 1, 90, 90, 90}));
  EXPECT_TRUE(unit.is_valid());
  EXPECT_NEAR(unit.volume(), 1.0, 1e-15);
  EXPECT_EQ(unit, UnitCell(1, 1, 1, 90, 90, 90));
  EXPECT_FALSE(unit == t);
}

TEST(UnitCell, DegenerateCellsAreReportedAndStayFinite) {
  struct Case {
    std::array<double, 6> p;
    const char* fault;
  };
  const Case cases[] = {
      {{10, 10, 10, 120, 120, 120}, "cell angles that close no cell"},  // three axes in one plane
      {{10, 10, 10, 170, 170, 170}, "cell angles that close no cell"},  // no cell at all
      // A project cell that crashed the solver: beta above alpha + gamma, (V/abc)^2 = -0.0497.
      {{9.7438, 9.9224, 10.984, 6, 78.3544, 63.5035}, "cell angles that close no cell"},
      {{10, 10, 10, 90, 90, 0}, "a cell angle outside 0 to 180 degrees"},
      {{10, 10, 10, 90, 200, 90}, "a cell angle outside 0 to 180 degrees"},
      {{0, 10, 10, 90, 90, 90}, "a cell edge of 0 or less"},
      {{10, -10, 10, 90, 90, 90}, "a cell edge of 0 or less"},
      {{10, 10, NAN, 90, 90, 90}, "a cell edge that is no finite number"},
      {{10, INFINITY, 10, 90, 90, 90}, "a cell edge that is no finite number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p[0] << " " << c.p[1] << " " << c.p[2] << " " << c.p[3] << " " << c.p[4] << " "
                                    << c.p[5]);
    const UnitCell cell(c.p);
    EXPECT_FALSE(cell.is_valid());
    ASSERT_NE(cell.fault(), nullptr);
    EXPECT_STREQ(cell.fault(), c.fault);
    EXPECT_EQ(cell.parameters()[0], c.p[0]);  // kept as given
    EXPECT_EQ(cell.volume(), 0.0);
    EXPECT_EQ(cell.inverse_volume(), 0.0);
    EXPECT_EQ(cell.reciprocal_metric(), Mat3{});
    EXPECT_EQ(cell.inverse_d2(1, 2, 3), 0.0);
    for (double x : cell.reciprocal_cosines()) EXPECT_FALSE(std::isnan(x));
    if (std::isfinite(c.p[0]) && std::isfinite(c.p[1]) && std::isfinite(c.p[2]))
      for (Axes axes : {Axes::a_along_x, Axes::c_along_z}) {
        for (double x : cell.orthogonalisation(axes)) EXPECT_TRUE(std::isfinite(x));
        for (double x : cell.fractionalisation(axes)) EXPECT_TRUE(std::isfinite(x));
      }
  }
  // Cosines beyond -1 to 1 name no angle.
  EXPECT_FALSE(UnitCell::from_cosines(10, 10, 10, 1.5, 0, 0).is_valid());
  EXPECT_FALSE(UnitCell::from_cosines(10, 10, 10, 0, 0, -1).is_valid());
}

// A crystal's cell: the cell's own faults, and edges no crystal has (the largest virus crystals come to
// about 1000 A), as a mistyped CELL card gives them.
TEST(UnitCell, CrystalCellsHaveEdgesBelow10000A) {
  EXPECT_EQ(crystal_cell_fault(UnitCell(7.716, 8.664, 10.812, 90, 102.982, 90)), nullptr);
  EXPECT_EQ(crystal_cell_fault(UnitCell(9999.99, 1000, 700, 90, 90, 90)), nullptr);
  EXPECT_STREQ(crystal_cell_fault(UnitCell(1e30, 8.664, 10.812, 90, 102.982, 90)), "a cell edge of 10000 A or more");
  EXPECT_STREQ(crystal_cell_fault(UnitCell(7.7, 8.7, 10000, 90, 90, 90)), "a cell edge of 10000 A or more");
  EXPECT_STREQ(crystal_cell_fault(UnitCell(-7.7, 8.7, 10.8, 90, 90, 90)), "a cell edge of 0 or less");
}

// The one set of words of every reader of a CELL card: the wavelength first, then the edges, the slips the
// cell's own checks pass (an edge of 1 A or less, an angle given as its cosine), then the angles; each names
// the number, the card, the file and the line. A card that may give cosines (a KOB command file) takes
// three of them; one whose cosines were already turned into angles (the GX file) is judged as it stands.
TEST(CellCard, OneSetOfWordsForEveryReader) {
  const CardPlace at{"the CELL card", "sucrose.ins", 9};
  const std::string no_cell = "the CELL card of sucrose.ins (line 9) gives no cell (";
  const struct {
    double wavelength;
    std::array<double, 6> cell;
    CardAngles angles;
    std::string said;
  } cases[] = {
      {0.71073, {7.7, 8.7, 10.8, 90, 103, 90}, CardAngles::degrees, ""},
      {10, {7.7, 8.7, 10.8, 90, 103, 90}, CardAngles::degrees, ""},
      {11,
       {7.7, 8.7, 10.8, 90, 103, 90},
       CardAngles::degrees,
       "the wavelength 11 A on the CELL card of sucrose.ins (line 9) is beyond 10 A"},
      {0,
       {7.7, 8.7, 10.8, 90, 103, 90},
       CardAngles::degrees,
       "the wavelength 0 A on the CELL card of sucrose.ins (line 9) is not above 0 A"},
      {-1.54,
       {7.7, 8.7, 10.8, 90, 103, 90},
       CardAngles::degrees,
       "the wavelength -1.54 A on the CELL card of sucrose.ins (line 9) is not above 0 A"},
      {std::nan(""),
       {7.7, 8.7, 10.8, 90, 103, 90},
       CardAngles::degrees,
       "the wavelength on the CELL card of sucrose.ins (line 9) is no number (nan)"},
      // The wavelength is said before a cell that is no cell either.
      {11,
       {0, 8.7, 10.8, 90, 103, 90},
       CardAngles::degrees,
       "the wavelength 11 A on the CELL card of sucrose.ins (line 9) is beyond 10 A"},
      {0.71073, {0, 8.7, 10.8, 90, 103, 90}, CardAngles::degrees, no_cell + "a cell edge of 0 or less: a = 0)"},
      {0.71073, {7.7, 0.9, 10.8, 90, 103, 90}, CardAngles::degrees, no_cell + "a cell edge of 1 A or less: b = 0.9)"},
      {0.71073,
       {7.7, 8.7, 2e4, 90, 103, 90},
       CardAngles::degrees,
       no_cell + "a cell edge of 10000 A or more: c = 20000)"},
      {0.71073,
       {10, 10, 10, 0.5, 90, 90},
       CardAngles::degrees,
       no_cell + "a cell angle given as a cosine, not in degrees: alpha = 0.5)"},
      {0.71073,
       {10, 10, 10, 90, 0, 90},
       CardAngles::degrees,
       no_cell + "a cell angle outside 0 to 180 degrees: beta = 0)"},
      {0.71073,
       {10, 10, 10, 0.5, 0.5, 0.5},
       CardAngles::degrees,
       no_cell + "cell angles given as cosines, not in degrees: alpha = 0.5)"},
      {0.71073,
       {10, 10, 10, 120, 120, 120},
       CardAngles::degrees,
       no_cell + "cell angles that close no cell: alpha = 120, beta = 120, gamma = 120)"},
      // Three cosines are a cell where the card may give them (cos 100 degrees = -0.17365), one among
      // degrees is a slip there too; three that close no cell are named as given.
      {0.71073, {5, 6, 7, 0, -0.17365, 0}, CardAngles::degrees_or_cosines, ""},
      {0.71073,
       {10, 10, 10, 0.5, 90, 90},
       CardAngles::degrees_or_cosines,
       no_cell + "a cell angle given as a cosine, not in degrees: alpha = 0.5)"},
      {0.71073,
       {5, 5, 5, 0.9, 0.9, -0.9},
       CardAngles::degrees_or_cosines,
       no_cell + "cell angles that close no cell: alpha = 0.9, beta = 0.9, gamma = -0.9)"},
      // Angles from the GX file's cosines: an angle of 0.5 degrees is judged as the cell it makes.
      {0.71073, {10, 10, 10, 60, 60, 60}, CardAngles::converted, ""},
      {0.71073, {0, 10, 10, 60, 60, 60}, CardAngles::converted, no_cell + "a cell edge of 0 or less: a = 0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    EXPECT_EQ(cell_card_fault(c.wavelength, c.cell, at, c.angles), c.said);
  }
  // Typed into a window: no place is named.
  EXPECT_EQ(wavelength_fault(11), "the wavelength 11 A is beyond 10 A");
  // Below the shortest wavelength of X-ray and gamma-ray diffraction (a number in metres, a slip, the
  // electrons of a microscope at 300 kV, 0.0197 A, which no X-ray scattering factor describes); the gamma rays
  // of gold-198 (0.0301 A) and the hardest synchrotron X-rays (0.1 A) are above it.
  EXPECT_EQ(wavelength_fault(4e-6, at),
            "the wavelength 4e-06 A on the CELL card of sucrose.ins (line 9) is below 0.03 A");
  EXPECT_EQ(wavelength_fault(1e-300), "the wavelength 1e-300 A is below 0.03 A");
  for (const auto& [below, written] :
       {std::pair{0.0049, "0.0049"}, std::pair{0.0087, "0.0087"}, std::pair{0.0101, "0.0101"},
        std::pair{0.0197, "0.0197"}, std::pair{0.0251, "0.0251"}, std::pair{0.0299, "0.0299"}})
    EXPECT_EQ(wavelength_fault(below), "the wavelength " + std::string(written) + " A is below 0.03 A");
  EXPECT_EQ(wavelength_fault(smallest_wavelength), "");
  // The bound as the structure solution holds the card's "0.03", in single precision.
  EXPECT_EQ(wavelength_fault(static_cast<float>(smallest_wavelength)), "");
  EXPECT_EQ(wavelength_fault(0.0301), "");
  EXPECT_EQ(wavelength_fault(0.1), "");
  EXPECT_EQ(wavelength_fault(largest_wavelength), "");
  // A file without a line, and the faulty number's own item where the numbers stand apart (a CIF).
  EXPECT_EQ(place_words({"the CELL card", "x.cif", 0}), " of x.cif");
  EXPECT_EQ(cell_items_fault({10, 10, 10, 90, 0.5, 90},
                             {"_cell_length_a", "_cell_length_b", "_cell_length_c", "_cell_angle_alpha",
                              "_cell_angle_beta", "_cell_angle_gamma"},
                             "import.cif", [](std::string_view item) { return item == "_cell_angle_beta" ? 31 : 0; }),
            "the item _cell_angle_beta of import.cif (line 31) gives no cell (a cell angle given as a cosine, not in "
            "degrees: beta = 0.5)");
}

// An orientation matrix made from gemmi's fractionalisation matrix (whose rows are a*, b*, c* in
// the a-along-x frame, so B = F^T) and turned by a rotation gives back the cell it was made from.
// Published K-alpha wavelengths (International Tables Vol. C, Table 4.2.2.1: the weighted K-alpha means, and
// K-alpha-1) within the digits that diffractometers write; anything else is a synchrotron's choice.
TEST(Radiation, TheAnodeOfEveryWavelength) {
  const std::pair<double, std::string_view> cases[] = {
      {0.71073, "Mo"}, {0.7107, "Mo"},  {0.70930, "Mo"}, {1.54184, "Cu"}, {1.54178, "Cu"}, {1.5418, "Cu"},
      {1.54056, "Cu"}, {0.56087, "Ag"}, {0.56083, "Ag"}, {0.55941, "Ag"}, {2.29100, "Cr"}, {1.93736, "Fe"},
      {1.79026, "Co"}, {1.34143, "Ga"}, {0.51359, "In"}, {0.70000, ""},   {1.00000, ""},   {0.6889, ""},
      {0.4959, ""},    {0.72, ""},      {1.5500, ""},    {0.0, ""}};
  for (const auto& [wavelength, anode] : cases) EXPECT_EQ(anode_of_wavelength(wavelength), anode) << wavelength;
}

// The line a wavelength is, within the precision it is given to, and the CIF's words for it: K-alpha-1 named
// as such ("Cu K\a~1~"), a Ga jet's 1.34 with two decimals named Ga, a synchrotron's 0.70 none. Lines of
// International Tables Vol. C, Table 4.2.2.1 (Cr K-alpha-1 2.28970, K-alpha 2.29100; Ga K-alpha 1.34143).
TEST(Radiation, TheLineWithinThePrecisionGiven) {
  struct Case {
    const char* text;
    std::string type;
  } cases[] = {
      {"0.71073", "Mo K\\a"},     {"0.7107", "Mo K\\a"},      {"0.70930", "Mo K\\a~1~"}, {"0.709319", "Mo K\\a~1~"},
      {"1.54184", "Cu K\\a"},     {"1.5418", "Cu K\\a"},      {"1.54178", "Cu K\\a"},    {"1.54056", "Cu K\\a~1~"},
      {"1.540598", "Cu K\\a~1~"}, {"1.5406", "Cu K\\a~1~"},   {"1.541", "Cu K\\a~1~"},   {"1.542", "Cu K\\a"},
      {"1.54", "Cu K\\a"},        {"0.56087", "Ag K\\a"},     {"0.55941", "Ag K\\a~1~"}, {"2.29100", "Cr K\\a"},
      {"2.28970", "Cr K\\a~1~"},  {"2.2909", "Cr K\\a"},      {"1.34143", "Ga K\\a"},    {"1.34139", "Ga K\\a"},
      {"1.34", "Ga K\\a"},        {"1.3401", "Ga K\\a~1~"},   {"1.93736", "Fe K\\a"},    {"1.79026", "Co K\\a"},
      {"0.51359", "In K\\a"},     {"0.4859", "synchrotron"},  {"0.70", "synchrotron"},   {"0.7", "synchrotron"},
      {"1.0", "synchrotron"},     {"1", "synchrotron"},       {"0.7749", "synchrotron"}, {"0.7085", "synchrotron"},
      {"1.3e0", "synchrotron"},   {"7.1073e-1", "Mo K\\a"},   {"0.71073(2)", "Mo K\\a"}, {"1.34000", "Ga K\\a"},
      {"0.70930", "Mo K\\a~1~"},  {"0.70000", "synchrotron"},
  };
  for (const Case& c : cases) {
    const double w = std::stod(c.text);
    EXPECT_EQ(radiation_type_text(w, decimals_written(c.text)), c.type) << c.text;
  }
  const std::pair<const char*, int> decimals[] = {{"1.34", 2},    {"0.71073", 5}, {"1", 0},         {"1.5e-1", 2},
                                                  {"12e2", 0},    {"-0.5", 1},    {"0.7107(2)", 4}, {"?", 5},
                                                  {"1.00000", 0}, {"1.34000", 2}, {"0.70930", 4}};
  for (const auto& [text, n] : decimals) EXPECT_EQ(decimals_written(text), n) << text;
}

TEST(UnitCell, CellFromOrientationMatrix) {
  const std::array<double, 6> cells[] = {
      {9.7438, 9.9224, 10.9840, 64.086, 78.354, 63.503},
      {5.1, 7.3, 11.9, 103.2, 96.7, 111.4},
      {7.716, 8.664, 10.812, 90, 102.982, 90},
      {4.9134, 4.9134, 5.4052, 90, 90, 120},
  };
  // A rotation by 30 degrees about z after one by 50 degrees about x.
  const double c1 = std::cos(30 * rad), s1 = std::sin(30 * rad), c2 = std::cos(50 * rad), s2 = std::sin(50 * rad);
  const Mat3 rz = {c1, s1, 0, -s1, c1, 0, 0, 0, 1}, rx = {1, 0, 0, 0, c2, s2, 0, -s2, c2};
  for (const auto& p : cells) {
    SCOPED_TRACE(testing::Message() << p[0] << " " << p[3] << " " << p[4] << " " << p[5]);
    const gemmi::UnitCell g(p[0], p[1], p[2], p[3], p[4], p[5]);
    Mat3 b{};
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) el(b, i, j) = g.frac.mat[j - 1][i - 1];
    const UnitCell cell = cell_from_ub(product(rz, product(rx, b)));
    ASSERT_TRUE(cell.is_valid());
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(cell.parameters()[k], p[k], 1e-10) << k;
    EXPECT_NEAR(cell.volume(), g.volume, 1e-9 * g.volume);
  }
  // By hand: a diagonal UB holds 1/a, 1/b, 1/c of an orthogonal cell.
  const UnitCell box = cell_from_ub({0.1, 0, 0, 0, 0.2, 0, 0, 0, 0.25});
  EXPECT_NEAR(box.a(), 10, 1e-12);
  EXPECT_NEAR(box.b(), 5, 1e-12);
  EXPECT_NEAR(box.c(), 4, 1e-12);
  for (double angle : {box.alpha(), box.beta(), box.gamma()}) EXPECT_EQ(angle, 90.0);
  // Two equal columns span no lattice.
  EXPECT_FALSE(cell_from_ub({0.1, 0, 0, 0.1, 0, 0, 0, 0, 0.25}).is_valid());
  EXPECT_FALSE(cell_from_ub(Mat3{}).is_valid());
}

}  // namespace
}  // namespace xtalmath
