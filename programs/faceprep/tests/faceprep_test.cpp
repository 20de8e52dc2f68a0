// FACEPREP from absorb.ins to faces.def: the file it writes is read by gaussian, whose crystal volume must be
// the parallelepiped the face pairs cut out (worked out with gemmi's reciprocal axes); the cell, matrix
// check, coefficient from the cell contents and the runs that must leave no faces.def.
#include "faceprep/faceprep.hpp"

#include <gtest/gtest.h>

#include <gemmi/unitcell.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "fortio/format.hpp"
#include "gaussian/gaussian.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace faceprep {
namespace {

namespace fs = std::filesystem;

using xtalmath::el;

// A matrix written row by row, as the files hold it.
constexpr auto by_rows = &Mat3::from_rows;

// UB of a cell: its columns are a*, b*, c* in Cartesian coordinates (the rows of gemmi's fractionalisation).
Mat3 ub_of(const gemmi::UnitCell& cell) {
  Mat3 ub{};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) el(ub, i, j) = cell.frac.mat[j - 1][i - 1];
  return ub;
}

Mat3 times(const Mat3& a, const Mat3& b) {
  Mat3 c{};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      for (int k = 1; k <= 3; ++k) el(c, i, j) += el(a, i, k) * el(b, k, j);
  return c;
}

std::string rows(const Mat3& m) {
  std::string out;
  for (int i = 1; i <= 3; ++i)
    out += fortio::formatted(fortio::Format("(3F12.7)"), el(m, i, 1), el(m, i, 2), el(m, i, 3)) + "\n";
  return out;
}

// absorb.ins with R = UB T and the transformation T, the faces {100}, {010}, {001} at their distances.
std::string absorb_ins(const Mat3& ub, const Mat3& t, const std::array<double, 6>& d) {
  return " Face indexing of the test crystal\nSOME OTHER LINE 1 2 3\nRMAT\n" + rows(times(ub, t)) + "TMAT\n" + rows(t) +
         "FACE 1 0 0 " + std::to_string(d[0]) + "\nFACE -1 0 0 " + std::to_string(d[1]) + "\nFACE 0 1 0 " +
         std::to_string(d[2]) + "\nFACE 0 -1 0 " + std::to_string(d[3]) + "\nFACE 0 0 1.5 0.1\nFACE 0 0 1 " +
         std::to_string(d[4]) + "\nFACE 0 0 -1 " + std::to_string(d[5]) + "\n";
}

const Asker never_asked = [](double&, double&, std::string&) {
  ADD_FAILURE() << "the dialog was shown";
  return false;
};

struct Log {
  std::vector<std::string> lines;
  Logger logger() {
    return [this](const std::string& l) { lines.push_back(l); };
  }
  bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

TEST(Faceprep, FacesFileGivesGaussianTheVolumeOfTheCutParallelepiped) {
  struct Case {
    const char* name;
    xtalmath::UnitCell cell;
    Mat3 t;
    std::array<double, 6> distances;  // mm: +a*, -a*, +b*, -b*, +c*, -c*
  };
  // sucrose (P21) as a plate, and the triclinic crystal of the alert structure 0.36 x 0.25 x 0.19 mm.
  const Case cases[] = {
      {"cube", {10, 10, 10, 90, 90, 90}, identity, {0.1, 0.1, 0.1, 0.1, 0.1, 0.1}},
      {"monoclinic plate",
       {7.7160, 8.6638, 10.8118, 90, 102.982, 90},
       by_rows({0, 1, 0, 1, 0, 0, 0, 0, -1}),
       {0.02, 0.03, 0.2, 0.2, 0.15, 0.12}},
      {"triclinic",
       {9.7438, 9.9224, 10.9840, 64.086, 78.354, 63.504},
       by_rows({1, 1, 0, 0, 1, 0, 0, 0, 1}),
       {0.18, 0.18, 0.125, 0.125, 0.095, 0.095}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orvex_test::TempFolder folder("faceprep");
    const auto& p = c.cell.parameters();
    const gemmi::UnitCell cell(p[0], p[1], p[2], p[3], p[4], p[5]);
    folder.write("ABSORB.INS", absorb_ins(ub_of(cell), c.t, c.distances));
    Log log;
    const std::string text = run_faceprep(folder.path(), {"0.71073", "1.25000"}, never_asked, log.logger(), {});
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(folder.read("faces.def"), text);
    EXPECT_EQ(text.substr(0, text.find('\n')), "TITL  Face indexing of the test crystal");
    EXPECT_EQ(text.substr(text.rfind("ABSC")), "ABSC    1.250\n");

    const gaussian::FacesCards cards = gaussian::read_faces_cards(text);
    ASSERT_EQ(cards.message, 0) << cards.detail;
    ASSERT_EQ(cards.faces.size(), 6u);  // the FACE line with 1.5 is passed over
    for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(cards.cell.parameters()[i], p[i], 1e-3);
    const gaussian::CrystalGrid grid = gaussian::build_grid(cards.cell, cards.faces, cards.settings);
    ASSERT_EQ(grid.message, 0);
    // Pairs of parallel faces at distances d+ and d- along unit normals n1, n2, n3 enclose
    // (d1+ + d1-)(d2+ + d2-)(d3+ + d3-) / |n1 . (n2 x n3)|.
    const gemmi::Vec3 n1 = gemmi::Vec3(cell.frac.mat[0][0], cell.frac.mat[0][1], cell.frac.mat[0][2]).normalized();
    const gemmi::Vec3 n2 = gemmi::Vec3(cell.frac.mat[1][0], cell.frac.mat[1][1], cell.frac.mat[1][2]).normalized();
    const gemmi::Vec3 n3 = gemmi::Vec3(cell.frac.mat[2][0], cell.frac.mat[2][1], cell.frac.mat[2][2]).normalized();
    const auto& d = c.distances;
    const double expected = (d[0] + d[1]) * (d[2] + d[3]) * (d[4] + d[5]) / std::abs(n1.dot(n2.cross(n3)));
    EXPECT_NEAR(grid.total_weight * cards.cell.volume() * 1000.0, expected, 2e-4 * expected);
    EXPECT_TRUE(log.has(" Matrix in ABSORB.INS cannot be checked"));
  }
}

TEST(Faceprep, CellFromFramesrvInsOrInteractLog) {
  const gemmi::UnitCell cell(7.7160, 8.6638, 10.8118, 90, 102.982, 90);
  const std::string ins = absorb_ins(ub_of(cell), identity, {0.1, 0.1, 0.1, 0.1, 0.1, 0.1});
  auto cell_card = [](const std::string& text) { return text.substr(text.find("CELL"), 60); };
  {
    // framesrv.ins gives the cell; interact.log is not read.
    orvex_test::TempFolder folder("faceprep");
    folder.write("absorb.ins", ins);
    folder.write("framesrv.ins", "TITLE x\nDCELL 7.71 8.66\nDCELL  7.7200 8.6700 10.8200 90.0 103.0 90.0\n");
    folder.write("interact.log", "Cell: 1 2 3 90 90 90\n");
    Log log;
    EXPECT_EQ(cell_card(run_faceprep(folder.path(), {"0.71073", "1.25"}, never_asked, log.logger(), {})),
              "CELL     7.7200   8.6700  10.8200   90.000  103.000   90.000");
  }
  {
    // framesrv.ins without DCELL: the cell of the matrix stays, interact.log is not consulted.
    orvex_test::TempFolder folder("faceprep");
    folder.write("absorb.ins", ins);
    folder.write("framesrv.ins", "TITLE x\n");
    folder.write("interact.log", "Cell: 1 2 3 90 90 90\n");
    Log log;
    EXPECT_EQ(cell_card(run_faceprep(folder.path(), {"0.71073", "1.25"}, never_asked, log.logger(), {})),
              "CELL     7.7160   8.6638  10.8118   90.000  102.982   90.000");
  }
  {
    orvex_test::TempFolder folder("faceprep");
    folder.write("absorb.ins", ins);
    folder.write("interact.log", "Cell: 7.7 8.7 10.8 90 103 90\n");
    Log log;
    EXPECT_EQ(cell_card(run_faceprep(folder.path(), {"0.71073", "1.25"}, never_asked, log.logger(), {})),
              "CELL     7.7000   8.7000  10.8000   90.000  103.000   90.000");
    EXPECT_TRUE(log.has(" Volume = " + fortio::formatted(fortio::Format("(F9.2)"),
                                                         gemmi::UnitCell(7.7, 8.7, 10.8, 90, 103, 90).volume)));
  }
}

TEST(Faceprep, OrientationCheckAgainstFramesrvAndNanny) {
  const Mat3 ub = ub_of(gemmi::UnitCell(7.7160, 8.6638, 10.8118, 90, 102.982, 90));
  // The same matrix in a frame whose x and y axes are exchanged and z inverted: UB M^-1 is then that
  // signed permutation, whose elements add up to 3.
  const Mat3 relabelled = by_rows({el(ub, 2, 1), el(ub, 2, 2), el(ub, 2, 3), el(ub, 1, 1), el(ub, 1, 2), el(ub, 1, 3),
                                   -el(ub, 3, 1), -el(ub, 3, 2), -el(ub, 3, 3)});
  // Turned by 10 degrees about z.
  const double c = std::cos(10 * std::acos(-1.0) / 180), s = std::sin(10 * std::acos(-1.0) / 180);
  const Mat3 turned = times(by_rows({c, -s, 0, s, c, 0, 0, 0, 1}), ub);
  EXPECT_TRUE(same_orientation(ub, relabelled));
  EXPECT_FALSE(same_orientation(ub, turned));
  const std::string ins = absorb_ins(ub, identity, {0.1, 0.1, 0.1, 0.1, 0.1, 0.1});
  {
    orvex_test::TempFolder folder("faceprep");
    folder.write("absorb.ins", ins);
    folder.write("framesrv.matrix", rows(relabelled));
    Log log;
    run_faceprep(folder.path(), {"0.71073", "1.25"}, never_asked, log.logger(), {});
    EXPECT_TRUE(log.has(" CAD4 orientation matrix from FRAMESRV :"));
    EXPECT_TRUE(log.has(" Matrices from absorb.ins and FRAMESRV are same."));
  }
  {
    orvex_test::TempFolder folder("faceprep");
    folder.write("absorb.ins", ins);
    folder.write("interact.log", "RMAT\nskipped line\n" + rows(turned));
    Log log;
    run_faceprep(folder.path(), {"0.71073", "1.25"}, never_asked, log.logger(), {});
    EXPECT_TRUE(log.has(" Matrices from absorb.ins and NANNY are different !!"));
  }
}

class FaceprepMu : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { orvex::read_element_files(table(), orvex_test::data_dir().string()); }
  static orvex::ElementTable& table() {
    static orvex::ElementTable t;
    return t;
  }
  static double sigma(int z, int column) { return table().row(z).props[static_cast<std::size_t>(column)]; }
};

TEST_F(FaceprepMu, CoefficientFromTheCellContents) {
  // mu = 0.1 sum(n sigma) / V: barns per A^3 are cm-1.
  const double v = 1000;
  const MuOutcome mo = mu_from_contents(table(), "C24 H30 N2 O4", 0.71073, v);
  EXPECT_TRUE(mo.message.empty());
  EXPECT_NEAR(mo.mu, 0.1 * (24 * sigma(6, 14) + 30 * sigma(1, 14) + 2 * sigma(7, 14) + 4 * sigma(8, 14)) / v, 1e-12);
  // Within a tenth of the International Tables cross-sections (C 11.5, H 0.624, N 19.6, O 32.5 barns).
  EXPECT_NEAR(mo.mu, 0.1 * (24 * 11.5 + 30 * 0.624 + 2 * 19.6 + 4 * 32.5) / v, 0.1 * mo.mu);
  struct Case {
    const char* contents;
    double wavelength, expected;
    const char* message;
  };
  const Case cases[] = {
      {"C 24 H 30 N 2 O 4", 0.71073, mo.mu, ""},
      {"C 6 H", 1.54180, 0.1 * (6 * sigma(6, 11) + sigma(1, 11)) / v, ""},
      {"Fe 2", 0.56087, 0.1 * 2 * sigma(26, 17) / v, ""},
      {"J 2", 0.71073, 0.1 * 2 * sigma(53, 14) / v, ""},
      {"AM 1", 0.71073, 0.1 * sigma(95, 14) / v, ""},  // one reading of a formula: AM is americium
      {"Am 1", 0.71073, 0.1 * sigma(95, 14) / v, ""},
      {"C 6 H 6 2", 0.71073, 0,
       " Uninterpretable string: the part \"2\" cannot be read: two numbers stand one after the other, with "
       "nothing between them to count"},
      {"K2PtCl6", 0.71073, 0.1 * (2 * sigma(19, 14) + sigma(78, 14) + 6 * sigma(17, 14)) / v, ""},
      {"Xx 2", 0.71073, 0, " Unknown element : Xx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents);
    const MuOutcome o = mu_from_contents(table(), c.contents, c.wavelength, v);
    EXPECT_NEAR(o.mu, c.expected, 1e-12);
    EXPECT_EQ(o.message, c.message);
    EXPECT_FALSE(o.stop);
  }
  const MuOutcome other = mu_from_contents(table(), "C 6", 0.9, v);
  EXPECT_TRUE(other.stop);
  EXPECT_EQ(other.message, "Wavelength must be either Cu, Mo or Ag !");
}

TEST_F(FaceprepMu, MissingCoefficientIsAskedForAndABadAnswerLeavesNoFile) {
  const std::string ins =
      absorb_ins(ub_of(gemmi::UnitCell(10, 10, 10, 90, 90, 90)), identity, {0.1, 0.1, 0.1, 0.1, 0.1, 0.1});
  const ElementLoader elements = [] { return &table(); };
  struct Case {
    const char* name;
    std::string contents;
    double answer_mu, answer_lambda;
    bool ok;
    std::string absc;
  };
  const Case cases[] = {
      {"coefficient typed", "", 1.5, 0.71073, true, "ABSC    1.500\n"},
      {"contents typed", "C 6", 0, 0.71073, true,
       "ABSC  " + fortio::formatted(fortio::Format("(F7.3)"), 0.1 * 6 * sigma(6, 14) / 1000) + "\n"},
      {"cancelled", "", 0, 0.71073, false, ""},
      {"no wavelength band", "C 6", 0, 0.9, false, ""},
      {"unknown element", "Xx 1", 0, 0.71073, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orvex_test::TempFolder folder("faceprep");
    folder.write("absorb.ins", ins);
    folder.write("faces.def", "what was there\n");
    int asked = 0;
    const Asker ask = [&](double& lambda, double& mu, std::string& contents) {
      ++asked;
      EXPECT_EQ(mu, 0);
      if (!c.ok && c.contents.empty()) return false;
      lambda = c.answer_lambda, mu = c.answer_mu, contents = c.contents;
      return true;
    };
    Log log;
    const std::string text = run_faceprep(folder.path(), {"0.71073", ""}, ask, log.logger(), elements);
    EXPECT_EQ(asked, 1);
    if (c.ok) {
      EXPECT_EQ(text.substr(text.rfind("ABSC")), c.absc);
      EXPECT_EQ(folder.read("faces.def"), text);
    } else {
      EXPECT_TRUE(text.empty());
      EXPECT_EQ(folder.read("faces.def"), "what was there\n");
    }
  }
}

TEST(Faceprep, WithoutAbsorbInsNothingHappensAndWithoutFacesTheCardsStillCome) {
  Log log;
  orvex_test::TempFolder empty("faceprep");
  EXPECT_TRUE(run_faceprep(empty.path(), {"0.71073", "1.25"}, never_asked, log.logger(), {}).empty());
  EXPECT_TRUE(log.lines.empty());
  EXPECT_FALSE(fs::exists(empty / "faces.def"));

  orvex_test::TempFolder folder("faceprep");
  folder.write("absorb.ins", " title\nRMAT\n0.1 0 0\n0 0.1 0\n0 0 0.1\n");
  const std::string text = run_faceprep(folder.path(), {"0.71073", "1.25"}, never_asked, log.logger(), {});
  EXPECT_EQ(text, "TITL  title\nCELL    10.0000  10.0000  10.0000   90.000   90.000   90.000\nABSC    1.250\n");
  // A matrix row that cannot be read gives no cell; without framesrv.ins or interact.log there is none.
  orvex_test::TempFolder bad("faceprep");
  bad.write("absorb.ins", " title\nRMAT\n0.1 0 0\n0 x 0\n0 0 0.1\nFACE 1 0 0 0.1\n");
  Log bad_log;
  EXPECT_TRUE(run_faceprep(bad.path(), {"0.71073", "1.25"}, never_asked, bad_log.logger(), {}).empty());
  EXPECT_TRUE(bad_log.has(" Error in absorb.ins format"));
  EXPECT_FALSE(fs::exists(bad / "faces.def"));
}

// What makes the run write nothing is said in one line, for the terminal and the log window: a missing
// absorb.ins, a missing coefficient, and figures no crystal has, which faces.def could not even hold.
TEST(Faceprep, EachRunThatWritesNothingSaysWhy) {
  const std::string cube = " cube\nRMAT\n0.1 0 0\n0 0.1 0\n0 0 0.1\nFACE 1 0 0 0.1\nFACE -1 0 0 0.1\n";
  const struct Case {
    const char* what;
    std::string absorb;  // none when empty
    std::array<std::string, 2> words;
    const char* why;
  } cases[] = {
      {"no absorb.ins", "", {"0.71073", "1.25"}, "no absorb.ins in "},
      {"no coefficient", cube, {"0.71073", ""}, "no absorption coefficient: give the wavelength and mu (mm-1)"},
      {"coefficient of 1e30",
       cube,
       {"0.71073", "1e30"},
       "an absorption coefficient of 1e+30 mm-1: no crystal absorbs 1000 mm-1 or more"},
      {"face 1e30 mm away",
       cube + "FACE 0 1 0 1e30\n",
       {"0.71073", "1.25"},
       "absorb.ins line 8: a face 1e+30 mm from the crystal's centre; the distances are in mm, at most 10"},
      {"cell of 1e30",
       " big\nRMAT\n1e-31 0 0\n0 0.1 0\n0 0 0.1\n",
       {"0.71073", "1.25"},
       "no crystal's (a cell edge of 10000 A or more: a = 1e+31)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    orvex_test::TempFolder folder("faceprep");
    if (!c.absorb.empty()) folder.write("absorb.ins", c.absorb);
    Log log;
    std::string why;
    const auto cancelled = [](double&, double&, std::string&) { return false; };
    EXPECT_TRUE(run_faceprep(folder.path(), c.words, cancelled, log.logger(), {}, &why).empty());
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    EXPECT_FALSE(fs::exists(folder / "faces.def"));
  }
}

}  // namespace
}  // namespace faceprep
