// Cell and orientation helpers and loaders, checked against gemmi's unit cell.
#include <gtest/gtest.h>

#include <cmath>
#include <gemmi/unitcell.hpp>

#include "ccdpanel/cell_loaders.hpp"
#include "ccdpanel/cell_math.hpp"
#include "orvex_test/temp_folder.hpp"

namespace ccdpanel {
namespace {

using orvex_test::TempFolder;

constexpr double deg = 3.14159265358979323846 / 180.0;

// Shared by the reciprocal and rotation tests. The set runs from all right angles through two
// cells with one oblique angle to one with three, where no cosine vanishes and a misplaced or
// wrongly signed off-diagonal term shows up.
const xtalmath::UnitCell cells[] = {{10, 10, 10, 90, 90, 90},
                                    {7.716, 8.664, 10.812, 90, 102.982, 90},
                                    {5, 6, 7, 90, 120, 90},
                                    {8.1, 9.3, 11.7, 77.5, 84.2, 69.9}};

TEST(CellMath, ReciprocalCellAgreesWithGemmi) {
  for (const xtalmath::UnitCell& c : cells) {
    const gemmi::UnitCell g(c.a(), c.b(), c.c(), c.alpha(), c.beta(), c.gamma());
    const Reciprocal r = reciprocal_of(c);
    EXPECT_NEAR(r.cell.a, g.ar, 1e-10);
    EXPECT_NEAR(r.cell.b, g.br, 1e-10);
    EXPECT_NEAR(r.cell.c, g.cr, 1e-10);
    EXPECT_NEAR(r.cell.cos_alpha, g.cos_alphar, 1e-10);
    EXPECT_NEAR(r.cell.cos_beta, g.cos_betar, 1e-10);
    EXPECT_NEAR(r.cell.cos_gamma, g.cos_gammar, 1e-10);
    EXPECT_NEAR(c.volume(), g.volume, 1e-8);
    // The B matrix's columns are the reciprocal axes: their lengths and angles are the reciprocal cell.
    const auto column = [&](int j) { return std::array<double, 3>{el(r.b, 1, j), el(r.b, 2, j), el(r.b, 3, j)}; };
    const auto dot = [](auto x, auto y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
    EXPECT_NEAR(std::sqrt(dot(column(2), column(2))), g.br, 1e-10);
    // This product also fixes the sign of the oblique term. For 5, 6, 7 with beta 120, a* is
    // 0.23094, c* is 0.16496 and cos beta* is +0.5, giving 0.01905.
    EXPECT_NEAR(dot(column(1), column(3)), g.ar * g.cr * g.cos_betar, 1e-10);
  }
  // A hand-worked value that doesn't lean on gemmi: 5 * 6 * 7 * sin 120 = 181.865.
  EXPECT_NEAR(xtalmath::UnitCell(5, 6, 7, 90, 120, 90).volume(), 181.87, 0.01);
}

TEST(CellMath, CellFromARotatedOrientationMatrix) {
  // A rotation about an arbitrary axis leaves the metric, and so the cell, unchanged.
  const double t = 0.7, ux = 0.48, uy = 0.6, uz = 0.64;
  // The axis must have unit length for the matrix below to be a rotation: 0.2304 + 0.36 + 0.4096 =
  // 1.
  const double c = std::cos(t), s = std::sin(t), k = 1 - c;
  // Taken in threes, the values are the columns of a turn by +t. Read as rows they give the
  // transpose, a turn by -t, so the test holds under either storage order.
  const Mat3 rot{c + ux * ux * k,      uy * ux * k + uz * s, uz * ux * k - uy * s,
                 ux * uy * k - uz * s, c + uy * uy * k,      uz * uy * k + ux * s,
                 ux * uz * k + uy * s, uy * uz * k - ux * s, c + uz * uz * k};
  for (const xtalmath::UnitCell& cell : cells) {
    // The rotation multiplies from the left, so it cancels in the product of the matrix's
    // transpose with itself, which holds the reciprocal metric. On the right it would mix the
    // reciprocal axes and change the cell.
    const Orientation o = ccdpanel::cell_from_ub(multiply(rot, reciprocal_of(cell).b));
    const auto &want = cell.parameters(), &got = o.cell.parameters();
    for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(got[i], want[i], 1e-8);
  }
}

TEST(CellMath, InverseAndSingularMatrix) {
  // The determinant is 25 and the matrix is not symmetric, so an inverse returned transposed would
  // fail the product check.
  const Mat3 a{2, 1, 0, 0, 3, 1, 1, 0, 4};
  const auto inv = inverse(a);
  ASSERT_TRUE(inv);
  const Mat3 unit = multiply(a, *inv);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_NEAR(el(unit, i, j), i == j ? 1.0 : 0.0, 1e-12);
  // The second triple is twice the first, so the determinant is exactly 0 and the result must be
  // empty.
  EXPECT_FALSE(inverse(Mat3{1, 2, 3, 2, 4, 6, 0, 0, 1}));
}

std::string cif_with(const Mat3& ub, bool transposed, int comment_lines = 0) {
  std::string text = "data_import\n";
  for (int i = 0; i < comment_lines; ++i) text += "# comment\n\n";
  // Mixed case, a double space and uncertainties in brackets make the loader cope with these
  // variations; 7.716(3) must read as 7.716.
  text += "_CELL_LENGTH_A  7.716(3)\n_cell_length_b 8.664(2)\n_cell_length_c 10.812\n";
  text += "_cell_angle_alpha 90\n_cell_angle_beta 102.982(9)\n_cell_angle_gamma 90\n";
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      const double v = transposed ? el(ub, j, i) : el(ub, i, j);
      char line[80];
      // Nine decimals keep the rounding within 5e-10, well inside the 1e-8 allowed when the matrix
      // is compared.
      std::snprintf(line, sizeof line, "_diffrn_orient_matrix_UB_%d%d %.9f\n", i, j, v);
      text += line;
    }
  return text;
}

// Nothing in the file labels the matrix layout, yet the plain and the transposed file must both
// end up as the same UB.
TEST(CellLoaders, ImportCif) {
  const xtalmath::UnitCell sucrose{7.716, 8.664, 10.812, 90, 102.982, 90};
  const Mat3 ub = reciprocal_of(sucrose).b;
  const struct {
    const char* name;
    bool transposed;
    int comments;
    CifLoad result;
  } cases[] = {{"as written", false, 0, CifLoad::loaded},
               {"transposed", true, 0, CifLoad::loaded},
               {"items beyond line 150", false, 150, CifLoad::data_missing}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const auto file = dir.write("import.cif", cif_with(ub, c.transposed, c.comments));
    CcdPanelSettings s;
    // A marker value: a successful load has to clear the old U, which is checked below.
    s.u[0] = 5;
    EXPECT_EQ(load_cell_from_cif(file, s), c.result);
    if (c.result != CifLoad::loaded) continue;
    EXPECT_DOUBLE_EQ(s.cell.a(), 7.716);
    EXPECT_DOUBLE_EQ(s.cell.beta(), 102.982);
    for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(s.ub[i], ub[i], 1e-8);
    EXPECT_EQ(s.u[0], 0.0);
  }
  CcdPanelSettings s;
  EXPECT_EQ(load_cell_from_cif("/nonexistent/import.cif", s), CifLoad::unreadable);
}

TEST(CellLoaders, RmatFile) {
  const xtalmath::UnitCell cell{10.12345678, 11, 12, 90, 95.5, 90};
  const Mat3 b = reciprocal_of(cell).b;
  std::string rows = "RMAT\n";
  for (int i = 1; i <= 3; ++i) {
    char line[120];
    std::snprintf(line, sizeof line, " %.12f %.12f %.12f\n", el(b, i, 1), el(b, i, 2), el(b, i, 3));
    rows += line;
  }
  TempFolder dir;
  CcdPanelSettings s;
  EXPECT_EQ(load_cell_from_rmat(dir.write("a.rmat", "header\n" + rows), s), RmatLoad::loaded);
  // The cell comes back rounded to four decimals, but U must not be worked out from that rounded
  // cell: 10.1235 against 10.12345678 would put its first element off by about 4e-6, far beyond
  // the 1e-9 allowed below.
  EXPECT_DOUBLE_EQ(s.cell.a(), 10.1235);
  EXPECT_DOUBLE_EQ(s.cell.beta(), 95.5);
  // U of an orientation equal to B is the unit matrix.
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_NEAR(el(s.u, i, j), i == j ? 1.0 : 0.0, 1e-9);

  // T doubling the axes halves the reciprocal ones: UB = R T^-1 describes a cell twice as long.
  CcdPanelSettings t;
  load_cell_from_rmat(dir.write("b.rmat", rows + "TMAT\n2 0 0\n0 2 0\n0 0 2\n"), t);
  EXPECT_NEAR(t.cell.c(), 24.0, 1e-4);
  CcdPanelSettings singular;
  // Two equal rows make T singular, so R T^-1 does not exist and the load must report that.
  EXPECT_EQ(load_cell_from_rmat(dir.write("c.rmat", rows + "TMAT\n1 0 0\n1 0 0\n0 0 1\n"), singular),
            RmatLoad::singular);
}

}  // namespace
}  // namespace ccdpanel
