// The LePage program: keyword language, lattice-symmetry search and classification, run on cells whose
// lattice symmetry is known from textbooks and published structures.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fortio/lines.hpp"
#include "orvex/symmetry/lepage.hpp"
#include "orvex_test/test_data.hpp"
#include "xtalmath/matrix.hpp"

namespace orvex {
namespace {

using xtalmath::el;

constexpr double rad = M_PI / 180;

// One run of the program with its input and output captured.
struct Session {
  LepageState s;
  std::vector<std::string> screen;
  std::ostringstream listing;
  std::vector<std::string> typed;
  std::size_t next_typed = 0;
  std::vector<std::string> prompts;
  std::vector<std::string> boxes;
  int stop_after_prompts = -1;  // a stop request once this many prompts were shown
  LepageIo io;

  Session() {
    io.screen = [this](std::string_view l) { screen.emplace_back(l); };
    io.keyboard = [this](std::string_view p) -> std::optional<std::string> {
      prompts.emplace_back(p);
      if (next_typed < typed.size()) return typed[next_typed++];
      return std::nullopt;
    };
    io.listing = &listing;
    io.stop_requested = [this] {
      return stop_after_prompts >= 0 && static_cast<int>(prompts.size()) >= stop_after_prompts;
    };
    io.message_box = [this](std::string_view t) { boxes.emplace_back(t); };
    LEPAGE_09(s);
  }

  // Runs the keyword file `text` (nullptr-like when from_file is false: keyboard only).
  void keywords(const std::string& text) {
    fortio::TextLines lines(text);
    run_lepage_keywords(s, &lines, io);
  }
  void keyboard_only() { run_lepage_keywords(s, nullptr, io); }

  bool screen_has(std::string_view line) const {
    for (const std::string& l : screen)
      if (l == line) return true;
    return false;
  }
  bool listing_has(std::string_view line) const {
    std::istringstream in(listing.str());
    for (std::string l; std::getline(in, l);)
      if (l == line) return true;
    return false;
  }
  const LepageResult& last() const { return s.results.back(); }
};

std::string cell_card(const std::array<double, 6>& c) {
  std::ostringstream out;
  out.precision(8);
  out << "CELL " << c[0] << ' ' << c[1] << ' ' << c[2] << ' ' << c[3] << ' ' << c[4] << ' ' << c[5] << '\n';
  return out.str();
}

void expect_cell(const std::array<double, 7>& got, const std::array<double, 6>& expected, double tol = 1e-3) {
  for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(got[k], expected[k], tol) << "parameter " << k + 1;
}

// ---------------------------------------------------------------------------------------------------

TEST(LepageSearch, APrimitiveCubeHasNineAxesAndNoAlternative) {
  Session r;
  r.keywords("CELL 5 5 5 90 90 90\nCRIT 1.0\nCALC\n");
  EXPECT_EQ(r.s.n0, 9);
  EXPECT_TRUE(r.screen_has("  Number of possible 2-fold axes found =  9.  Max. delta = 0.000"));
  ASSERT_EQ(r.s.results.size(), 1u);
  EXPECT_EQ(r.last().system, "cubic       ");
  EXPECT_EQ(r.last().centring, 'P');
  EXPECT_TRUE(r.last().metrical);
  expect_cell(r.last().cell, {5, 5, 5, 90, 90, 90});
  EXPECT_TRUE(r.screen_has(" No alternative metrical symmetry found"));
  EXPECT_FALSE(r.listing_has(" No alternative metrical symmetry found"));  // screen only
  // The three shortest rows are the cell axes, in table order among equal lengths; then the six face
  // diagonals (5 sqrt 2), the four body diagonals (5 sqrt 3), twelve rows of length 5 sqrt 5 and twelve
  // of 5 sqrt 6, the last of them [2 1 1].
  EXPECT_TRUE(r.listing_has("   1    0  0  1    5.000     13    1  1  1    8.660     25    2  1  0   11.180"));
  EXPECT_TRUE(r.listing_has(std::string(56, ' ') + "37    2  1  1   12.247"));
  EXPECT_TRUE(r.listing_has("   1   2      0  0  1      0  1  0     90.00"));
}

TEST(LepageSearch, AnOrthorhombicCellListsItsNiggliMatrix) {
  Session r;
  r.keywords("CELL 5 6 7 90 90 90\nCRIT 1.0\nCALC\n");
  const xtalmath::Mat3& t = r.s.saved_transform;
  const double expected[3][3] = {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(el(t, i, j), expected[i - 1][j - 1]);
  EXPECT_TRUE(r.listing_has("  (A')   ( 1.00 0.00 0.00) (A)" + std::string(20, ' ') + "(A.A,B.B,C.C/B.C,A.C,A.B)"));
  EXPECT_TRUE(r.listing_has("  (B') = ( 0.00-1.00 0.00) (B)." + std::string(17, ' ') + "   25.000   36.000   49.000"));
  EXPECT_TRUE(r.listing_has("  (C')   ( 0.00 0.00-1.00) (C)" + std::string(18, ' ') + "    0.000    0.000    0.000"));
  EXPECT_EQ(r.s.n0, 3);
  EXPECT_EQ(r.last().system, "orthorhombic");
  EXPECT_EQ(r.last().centring, 'P');
  EXPECT_TRUE(r.screen_has(" No alternative metrical symmetry found"));
}

TEST(LepageSearch, ThePrimitiveCellOfAFaceCentredCubeGivesCubicF) {
  Session r;
  r.keywords("CELL 5 5 5 60 60 60\nCRIT 1.0\nMETR 0.1\nCALC\n");
  EXPECT_EQ(r.s.n0, 9);
  ASSERT_FALSE(r.s.results.empty());
  const LepageResult& f = r.s.results.front();
  EXPECT_EQ(f.system, "cubic       ");
  EXPECT_EQ(f.centring, 'F');
  // The cube edge of an F lattice whose primitive edge is 5: 5 sqrt(2).
  expect_cell(f.cell, {5 * std::sqrt(2.0), 5 * std::sqrt(2.0), 5 * std::sqrt(2.0), 90, 90, 90});
  EXPECT_NEAR(f.cell[6], 4 * 5 * 5 * 5 / std::sqrt(2.0), 0.01);  // four times the primitive volume
  EXPECT_TRUE(r.screen_has(" Potential alternative metrical symmetry found"));
  EXPECT_TRUE(r.listing_has(" Convent   cF   7.071   7.071   7.071   90.00   90.00   90.00    353.55"));
}

// TCNQ, C2/c with a = 8.906, b = 7.060, c = 16.395 A, beta = 98.54 (Long, Sparks & Trueblood, Acta
// Cryst. 18 (1965) 932). Its primitive cell a, (a + b)/2, c, worked out here from the vector sums.
TEST(LepageSearch, AC2cStructureEnteredAsItsPrimitiveCellComesBackAsMonoclinicC) {
  const double a = 8.906, b = 7.060, c = 16.395, beta = 98.54;
  const double half = 0.5 * std::sqrt(a * a + b * b);
  const double alpha_p = std::acos(a * std::cos(beta * rad) / std::sqrt(a * a + b * b)) / rad;
  const double gamma_p = std::acos(a / std::sqrt(a * a + b * b)) / rad;
  Session r;
  r.keywords(cell_card({a, half, c, alpha_p, beta, gamma_p}) + "CRIT 1.0\nMETR 0.1\nCALC\n");
  ASSERT_FALSE(r.s.results.empty());
  EXPECT_EQ(r.s.n0, 1);
  EXPECT_EQ(r.last().system, "monoclinic  ");
  EXPECT_EQ(r.last().system_letter, 'm');
  EXPECT_EQ(r.last().centring, 'C');
  expect_cell(r.last().cell, {a, b, c, 90, beta, 90});
  EXPECT_NEAR(r.last().cell[6], a * b * c * std::sin(beta * rad), 0.05);
}

// A rhombohedral lattice of hexagonal cell a = 5, c = 12 given by its primitive rhombohedron:
// edge sqrt(3a^2 + c^2)/3, cos alpha = (2c^2 - 3a^2)/(2c^2 + 6a^2).
TEST(LepageSearch, APrimitiveRhombohedronComesBackOnObverseHexagonalAxes) {
  const double a = 5, c = 12;
  const double edge = std::sqrt(3 * a * a + c * c) / 3;
  const double alpha = std::acos((2 * c * c - 3 * a * a) / (2 * c * c + 6 * a * a)) / rad;
  Session r;
  r.keywords(cell_card({edge, edge, edge, alpha, alpha, alpha}) + "CRIT 1.0\nCALC\n");
  EXPECT_EQ(r.s.n0, 3);
  ASSERT_FALSE(r.s.results.empty());
  EXPECT_EQ(r.last().system, "rhomb.(obv.)");
  EXPECT_EQ(r.last().system_letter, 'h');
  EXPECT_EQ(r.last().centring, 'R');
  expect_cell(r.last().cell, {a, a, c, 90, 90, 120});
}

TEST(LepageSearch, ABodyCentredTetragonalModelKeepsItsCell) {
  Session r;
  r.keywords("CELL 4 4 9 90 90 90\nLATT I\nCRIT 1.0\nCALC\n");
  EXPECT_EQ(r.s.n0, 5);
  EXPECT_NEAR(r.s.reduced_cell[6], 4 * 4 * 9 / 2.0, 1e-3);  // the primitive cell has half the volume
  EXPECT_EQ(r.last().system, "tetragonal  ");
  EXPECT_EQ(r.last().centring, 'I');
  expect_cell(r.last().cell, {4, 4, 9, 90, 90, 90});
  EXPECT_TRUE(r.screen_has(" No alternative metrical symmetry found"));
}

// A cell orthorhombic to 0.3 degrees: pseudo-orthorhombic first, then the axes of larger deviation are
// dropped until the exact monoclinic lattice (unique axis along c, 90.3 degrees) is left.
TEST(LepageSearch, APseudoSymmetricCellIsClassifiedAgainWithFewerAxes) {
  Session r;
  r.keywords("CELL 5 6 7 90 90 90.3\nCRIT 1.0\nMETR 0.1\nCALC\n");
  ASSERT_EQ(r.s.results.size(), 3u);
  EXPECT_EQ(r.s.results[0].system, "orthorhombic");
  EXPECT_FALSE(r.s.results[0].metrical);
  EXPECT_NEAR(r.s.results[0].dmax, 0.3, 1e-3);
  EXPECT_EQ(r.s.results[1].system, "monoclinic  ");
  EXPECT_EQ(r.s.results[1].axes, 2);
  EXPECT_FALSE(r.s.results[1].metrical);
  EXPECT_EQ(r.s.results[2].system, "monoclinic  ");
  EXPECT_EQ(r.s.results[2].axes, 1);
  EXPECT_TRUE(r.s.results[2].metrical);
  expect_cell(r.s.results[2].cell, {5, 7, 6, 90, 90.3, 90});
}

std::array<double, 6> res_cell(const std::string& path) {
  std::ifstream in(path);
  std::array<double, 6> cell{};
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("CELL", 0) != 0) continue;
    std::istringstream f(line.substr(4));
    double wavelength = 0;
    f >> wavelength >> cell[0] >> cell[1] >> cell[2] >> cell[3] >> cell[4] >> cell[5];
    return cell;
  }
  ADD_FAILURE() << "no CELL card in " << path;
  return cell;
}

// Published structures and the crystal systems of their CIFs.
TEST(LepageSearch, PublishedCellsGiveTheirPublishedSystems) {
  struct Case {
    const char* structure;
    const char* system;
    char letter;
  };
  const Case cases[] = {
      {"sucrose", "monoclinic  ", 'm'}, {"p21c", "monoclinic  ", 'm'}, {"alert", "triclinic   ", 'a'}};
  for (const Case& c : cases) {
    const std::array<double, 6> cell = res_cell(orvex_test::structure_file(c.structure, "res"));
    Session r;
    r.keywords(cell_card(cell) + "CRIT 1.0000\nMETR 0.1000\nCALC\n");
    ASSERT_FALSE(r.s.results.empty()) << c.structure;
    EXPECT_EQ(r.last().system, c.system) << c.structure;
    EXPECT_EQ(r.last().system_letter, c.letter) << c.structure;
    EXPECT_EQ(r.last().centring, 'P') << c.structure;
    EXPECT_TRUE(r.last().metrical) << c.structure;
    // The published cells are already conventional.
    expect_cell(r.last().cell, cell, 2e-3);
    EXPECT_TRUE(r.screen_has(" No alternative metrical symmetry found")) << c.structure;
  }
}

// ---------------------------------------------------------------------------------------------------
// Keywords.

TEST(LepageKeywords, ArgumentsAreCheckedAndDefaulted) {
  struct Case {
    const char* text;
    double crit, metr;
    std::array<double, 6> cell;
    int given;
  };
  const Case cases[] = {
      {"CRIT 7\nMETR 0\n", 1.0, 0.1, {10, 10, 10, 90, 90, 90}, 0},
      {"crit 0.5\nmetr 0.05\n", 0.5, 0.05, {10, 10, 10, 90, 90, 90}, 0},
      {"CELL 5 0 0 0 0 0\n", 2.5, 0.1, {5, 5, 5, 90, 90, 90}, 1},
      {"CELL 5 6 7 90 90\n", 2.5, 0.1, {5, 6, 7, 90, 90, 90}, 1},
      {"DATA,5,6,7,80,85,95\n", 2.5, 0.1, {5, 6, 7, 80, 85, 95}, 1},
      // A cell outside the limits leaves the one given before, which a CALC would reduce.
      {"CELL 5 6 7 90 90 90\nCELL 200 5 5 90 90 90\n", 2.5, 0.1, {5, 6, 7, 90, 90, 90}, 1},
      {"CELL 5 6 7 90 90 90\nCELL 5 6 3e29 90 90 90\n", 2.5, 0.1, {5, 6, 7, 90, 90, 90}, 1},
      {"CELL 5 6 7 90 90 90\nCELL 5 1e30 x 90 90 90\n", 2.5, 0.1, {5, 6, 7, 90, 90, 90}, 1},
      {"CELL 5 6 7 9x 90 90\n", 2.5, 0.1, {5, 6, 7, 90, 90, 90}, 0},  // stops at the bad number
  };
  for (const Case& c : cases) {
    Session r;
    r.keywords(std::string(c.text) + "END\n");
    EXPECT_DOUBLE_EQ(r.s.crit, c.crit) << c.text;
    EXPECT_DOUBLE_EQ(r.s.metr, c.metr) << c.text;
    for (std::size_t k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(r.s.input_cell.parameters()[k], c.cell[k]) << c.text;
    EXPECT_EQ(r.s.cell_given, c.given) << c.text;
  }
  Session limits;
  limits.keywords("CELL 200 5 5 90 90 90\nEND\n");
  EXPECT_TRUE(limits.screen_has(" INPUT CELLPARAMETERS OUTSIDE THE LIMITS:"));
  EXPECT_TRUE(limits.screen_has("  ... 0 -- 150 ANGSTR. AND 0 -- 180 DEGREES ..."));
}

TEST(LepageKeywords, SuperAndSubCellSetsAndTheirSizes) {
  struct Case {
    const char* line;
    int offset, current, last, size, super, sub;
  };
  const Case cases[] = {
      {"SUPE 2", 15, 16, 23, 8, 1, 0},  {"SUPE 2.6", 15, 16, 36, 21, 1, 0}, {"SUPE 4", 15, 16, 71, 56, 1, 0},
      {"SUPE 9", 15, 16, 16, 1, 1, 0},  {"SUB 2", 71, 72, 79, 8, 0, 1},     {"SUB 3", 71, 72, 92, 21, 0, 1},
      {"SUB 4", 71, 72, 127, 56, 0, 1}, {"sub 1", 71, 72, 72, 1, 0, 1},
  };
  for (const Case& c : cases) {
    Session r;
    r.keywords(std::string(c.line) + "\nEND\n");
    EXPECT_EQ(r.s.set_offset, c.offset) << c.line;
    EXPECT_EQ(r.s.current_matrix, c.current) << c.line;
    EXPECT_EQ(r.s.last_matrix, c.last) << c.line;
    EXPECT_EQ(r.s.set_size, c.size) << c.line;
    EXPECT_EQ(r.s.super_flag, c.super) << c.line;
    EXPECT_EQ(r.s.sub_flag, c.sub) << c.line;
  }
  // SUPER keeps its last four letters, UPER, which is no keyword.
  Session r;
  r.typed = {"SUPER 2", "END"};
  r.keyboard_only();
  EXPECT_EQ(r.s.set_size, 1);
  EXPECT_TRUE(r.screen_has("   >> UNKNOWN KEYWORD (AND/OR WRONG INPUT DATA); IGNORED"));
}

TEST(LepageKeywords, ASetBeyondTheWholeNumbersIsRefusedWithItsLine) {
  // A determinant beyond int's range was converted all the same; now the line is named and passed over, the
  // set chosen before it kept.
  Session r;
  const std::string text = "SUPE 2\nSUPE 2333333333335090\nSUB -1e300\nEND\n";
  fortio::TextLines lines(text, "/data/project/lepage.ins");
  run_lepage_keywords(r.s, &lines, r.io);
  EXPECT_EQ(r.s.set_size, 8);
  EXPECT_EQ(r.s.last_matrix, 23);
  EXPECT_TRUE(
      r.screen_has(" lepage.ins:2: SUPE 2333333333335090 is not a whole number from -2147483648 to 2147483647"));
  EXPECT_TRUE(r.screen_has(" lepage.ins:3: SUB -1e300 is not a whole number from -2147483648 to 2147483647"));
  // Typed, it has no file and no line.
  Session typed;
  typed.typed = {"SUPE 3e9", "END"};
  typed.keyboard_only();
  EXPECT_TRUE(typed.screen_has(" SUPE 3e9 is not a whole number from -2147483648 to 2147483647"));
  EXPECT_EQ(typed.s.set_size, 1);
}

TEST(LepageKeywords, UnknownKeywordsAreReportedOnlyWhenTyped) {
  Session file;
  file.keywords("FOO 1\nEND\n");
  EXPECT_FALSE(file.screen_has("   >> UNKNOWN KEYWORD (AND/OR WRONG INPUT DATA); IGNORED"));
  Session short_cell;  // a CELL line without its numbers is reported also from the file
  short_cell.keywords("CELL 5 6\nEND\n");
  EXPECT_TRUE(short_cell.screen_has("   >> UNKNOWN KEYWORD (AND/OR WRONG INPUT DATA); IGNORED"));
}

TEST(LepageKeywords, LatticeLettersAndTheirMessages) {
  Session r;
  r.keywords("CELL 5 5 5 90 90 90\nLATT F\n");
  EXPECT_EQ(r.s.lattice_index, 4);
  Session after;
  after.keywords("LATT C\nCELL 5 6 7 90 90 90\n");  // CELL resets the lattice
  EXPECT_EQ(after.s.lattice_index, 1);
  Session x;
  x.keywords("LATT X\nLATT\n");
  EXPECT_EQ(x.s.lattice_index, 8);
  EXPECT_TRUE(x.screen_has("   =>  =>  =>  INSTR.: <TRMX>"));
  EXPECT_TRUE(x.screen_has("   ---  SOMETHING WRONG WITH LATTICE TYPE  ---"));
  Session unknown;
  unknown.keywords("LATT Q\n");
  EXPECT_EQ(unknown.s.lattice_index, 1);
}

TEST(LepageKeywords, TranTransformsTheInputCellWhenItKeepsTheHand) {
  Session r;
  r.keywords("CELL 5 6 7 90 90 100\nTRAN 0 1 0 1 0 0 0 0 -1\nEND\n");
  // a' = b, b' = a, c' = -c: the cell 6 5 7 with gamma unchanged.
  EXPECT_NEAR(r.s.input_cell.parameters()[0], 6, 1e-9);
  EXPECT_NEAR(r.s.input_cell.parameters()[1], 5, 1e-9);
  EXPECT_NEAR(r.s.input_cell.parameters()[2], 7, 1e-9);
  EXPECT_NEAR(r.s.input_cell.parameters()[5], 100, 1e-9);
  EXPECT_TRUE(r.screen_has("   (B') = ( 1.00 0.00 0.00) (B),   (B) = ( 1.00 0.00 0.00) (B'),   DET. =  1.00"));
  EXPECT_TRUE(r.listing_has("   (A')   ( 0.00 1.00 0.00) (A)    (A)   ( 0.00 1.00 0.00) (A')"));

  Session left;
  left.keywords("CELL 5 6 7 90 90 90\nTRAN 0 1 0 1 0 0 0 0 1\nTRAN 1 0 0 0 1 0 1 1 0\nTRAN 1 0 0 0 1\nEND\n");
  EXPECT_TRUE(left.screen_has("  THE TRANSFORMATION CAUSED A CHANGE OF HANDEDNESS OF THE COORDINATE SYSTEM!!"));
  EXPECT_TRUE(left.screen_has("  THE NEW AXES ARE COPLANAR!!"));
  EXPECT_TRUE(left.screen_has("   >> UNKNOWN KEYWORD (AND/OR WRONG INPUT DATA); IGNORED"));
  EXPECT_DOUBLE_EQ(left.s.input_cell.parameters()[0], 5);
  EXPECT_TRUE(left.listing.str().empty());  // rejected matrices stay off the listing
}

TEST(LepageKeywords, ASpecialMatrixIsAppliedBeforeTheReduction) {
  // The F cube of edge 7.0711 given on its conventional axes and the F-to-primitive matrix as TRMX.
  Session r;
  r.keywords("CELL 7.0710678 7.0710678 7.0710678 90 90 90\nTRMX 0.5 0 0.5 0.5 0.5 0 0 0.5 0.5\nCRIT 1\nCALC\n");
  ASSERT_FALSE(r.s.results.empty());
  EXPECT_NEAR(r.s.reduced_cell[0], 5, 1e-3);
  EXPECT_EQ(r.s.results.front().system, "cubic       ");
  EXPECT_EQ(r.s.results.front().centring, 'F');
}

TEST(LepageKeywords, ListAndHelp) {
  Session r;
  r.keywords("CELL 5 6 7 90 90 90\nSUPE 2\nMORE ON\nLIST\nHELP\n");
  EXPECT_TRUE(r.screen_has("  ....FLAGS:  - SUB - SUPER - IDET - NOSCREEN - PRINT - MORE -  CRIT -  METR -  "));
  const auto sp = [](int n) { return std::string(static_cast<std::size_t>(n), ' '); };
  EXPECT_TRUE(r.screen_has(sp(16) + " 0" + sp(5) + " 1" + sp(6) + " 2" + sp(6) + " 0" + sp(8) + " 0" + sp(6) + " 1" +
                           sp(5) + " 2.5" + sp(4) + ".100"));
  EXPECT_TRUE(r.screen_has("   Input cell    P    5.000   6.000   7.000   90.00   90.00   90.00   210.00"));
  EXPECT_TRUE(r.screen_has("   KEYWORDS:"));
  EXPECT_TRUE(r.screen_has("       -  CALC      -   START OF CALCULATION"));
  EXPECT_TRUE(r.screen_has("                                                  VERSION: 20/10/89 "));
}

TEST(LepageKeywords, NoScreenKeepsTheSearchBlocksInTheListingOnly) {
  Session r;
  r.keywords("NOSC ON\nCELL 5 6 7 90 90 90\nCALC\n");
  EXPECT_FALSE(r.screen_has(" Convent   oP   5.000   6.000   7.000   90.00   90.00   90.00    210.00"));
  EXPECT_TRUE(r.listing_has(" Convent   oP   5.000   6.000   7.000   90.00   90.00   90.00    210.00"));
  EXPECT_TRUE(r.screen_has("  Number of possible 2-fold axes found =  3.  Max. delta = 0.000"));
  EXPECT_TRUE(r.screen_has(" No alternative metrical symmetry found"));
  EXPECT_TRUE(r.listing_has("        BETWEEN THE AXES  =>   2.500 DEGREE"));
  EXPECT_TRUE(r.listing_has("        PSEUDO/METRICAL   =>   0.100 DEGREE"));
}

// ---------------------------------------------------------------------------------------------------
// Keyboard, stop requests and cells without a volume.

TEST(LepageKeyboard, AFileWithoutCalcGoesOnAtThePrompt) {
  Session r;
  r.typed = {"", "CALC"};
  r.keywords("CELL 5 5 5 90 90 90\nCRIT 1\n");
  EXPECT_EQ(r.prompts, (std::vector<std::string>{" >>", " >>"}));
  ASSERT_EQ(r.s.results.size(), 1u);
  EXPECT_EQ(r.last().system, "cubic       ");
}

TEST(LepageKeyboard, TheEndOfKeyboardInputEndsTheProgram) {
  Session r;
  r.typed = {"CELL 5 5 5 90 90 90"};
  r.keyboard_only();
  EXPECT_EQ(r.prompts.size(), 2u);  // one line, then the end of input
  EXPECT_TRUE(r.s.results.empty());
  EXPECT_EQ(r.s.cell_given, 1);
}

TEST(LepageKeyboard, AStopRequestEndsTheProgramAtThePrompt) {
  Session r;
  r.stop_after_prompts = 1;
  r.typed = {"CELL 5 5 5 90 90 90", "CALC"};
  r.keyboard_only();
  EXPECT_EQ(r.prompts.size(), 1u);
  EXPECT_TRUE(r.s.results.empty());
}

TEST(LepageKeyboard, ASuperCellSetAsksBeforeEachFurtherCell) {
  Session all;
  all.keywords("CELL 5 6 7 90 90 90\nSUPE 2\nCRIT 1\nCALC\n");  // the end of input answers Y
  EXPECT_EQ(all.prompts.size(), 7u);
  EXPECT_EQ(all.prompts.front(), "  .....CONTINUE (Y/N)? [Y] : ");
  EXPECT_EQ(all.s.results.size(), 8u);
  EXPECT_TRUE(all.screen_has("  SUPER Transf:  8  (  1.0  1.0  0.0/  0.0  1.0  1.0/  1.0  0.0  1.0)   DET =  2"));
  // The second cell of the set is a doubled along the first axis.
  EXPECT_NEAR(all.s.results[1].cell[6], 2 * 210, 0.01);

  Session some;
  some.typed = {"y", "n"};
  some.keywords("CELL 5 6 7 90 90 90\nSUPE 2\nCRIT 1\nCALC\n");
  EXPECT_EQ(some.prompts.size(), 2u);
  EXPECT_EQ(some.s.results.size(), 2u);

  Session stopped;  // a stop request while the first question waits
  stopped.stop_after_prompts = 1;
  stopped.keywords("CELL 5 6 7 90 90 90\nSUPE 2\nCRIT 1\nCALC\n");
  EXPECT_EQ(stopped.prompts.size(), 1u);
  EXPECT_EQ(stopped.s.results.size(), 1u);
}

TEST(LepageVolume, ACellWithoutRealVolumeIsReportedAndNotSearched) {
  Session r;
  r.keywords("CELL 5 5 5 10 10 100\nCALC\n");
  ASSERT_FALSE(r.boxes.empty());
  EXPECT_EQ(r.boxes.front(), "Imaginary cell volume !!");
  EXPECT_EQ(r.s.input_volume, 0);
  EXPECT_TRUE(r.s.refused);
  EXPECT_TRUE(r.s.results.empty());
  EXPECT_TRUE(r.screen_has(" ERROR..... THE CELL HAS NO REAL VOLUME (METRIC NOT POSITIVE DEFINITE); NO CALCULATION"));

  Session zero;  // a zero special matrix has no lattice either
  zero.keywords("CELL 5 5 5 90 90 90\nLATT X\nCALC\n");
  EXPECT_TRUE(zero.s.refused);
}

// ---------------------------------------------------------------------------------------------------
// The automatic run offers a cell instead of only reporting it.

TEST(LepageAutomatic, TheOfferEndsTheSearchWhenTheCellIsApplied) {
  for (int answer : {1, 2}) {
    Session r;
    r.io.automatic = true;
    int offers = 0;
    int cleared = 0;
    char system = ' ', centring = ' ';
    r.io.transform = [&](std::array<double, 7>& cell, char sys, char cen, const xtalmath::Mat3& m) {
      ++offers;
      system = sys;
      centring = cen;
      EXPECT_NEAR(cell[0], 5 * std::sqrt(2.0), 1e-3);
      EXPECT_NEAR(std::fabs(xtalmath::DET(m)), 4, 1e-9);
      return answer;
    };
    r.io.clear_stop_request = [&] { ++cleared; };
    r.keywords("CELL 5 5 5 60 60 60\nCRIT 1\nCALC\n");
    EXPECT_EQ(offers, 1);
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(system, 'c');
    EXPECT_EQ(centring, 'F');
    EXPECT_FALSE(r.screen_has(" Potential alternative metrical symmetry found"));
  }
  Session same;
  same.io.automatic = true;
  same.keywords("CELL 5 5 5 90 90 90\nCRIT 1\nCALC\n");
  EXPECT_TRUE(same.screen_has(" --->>> No alternative metrical symmetry found"));
}

// Only a higher crystal system or another centring is new symmetry; the same lattice on other axes is not.
TEST(LepageAutomatic, OnlyAHigherSystemOrAnotherCentringIsNewSymmetry) {
  struct Case {
    xtalmath::UnitCell cell;
    char lattice, system, centring;
    bool is_new;
  };
  const Case cases[] = {
      {{4.772, 37.023, 19.678, 90, 90, 90}, 'P', 'o', 'P', false},  // axes reordered
      {{6.21, 9.83, 13.94, 90, 109.2, 90}, 'P', 'm', 'P', false},   // its reduced cell has c + a
      {{14.62, 8.13, 11.22, 90, 109.4, 90}, 'C', 'm', 'I', false},  // C 2/c as I 2/a
      {{14.62, 8.13, 11.22, 90, 109.4, 90}, 'C', 'm', 'C', false},
      {{8.0, 9.0, 10.0, 90, 90, 90}, 'C', 'o', 'A', false},  // A setting of a C lattice
      {{7.21, 8.34, 9.96, 71.3, 100.6, 114.8}, 'P', 'a', 'P', false},
      {{7.21, 8.34, 9.96, 71.3, 100.6, 114.8}, 'P', 'm', 'P', true},  // triclinic to monoclinic
      {{7.52, 9.83, 12.08, 90, 109.2, 90}, 'P', 'm', 'C', true},      // another centring
      {{7.52, 9.83, 12.08, 90, 109.2, 90}, 'P', 'o', 'C', true},      // higher system
      {{8.0, 9.0, 10.0, 90, 90, 90}, 'P', 't', 'P', true},
      {{8.0, 8.0, 10.0, 90, 90, 90}, 'I', 't', 'I', false},
      {{8.0, 8.0, 10.0, 90, 90, 90}, 'F', 't', 'I', false},   // F and I tetragonal: one lattice
      {{8.0, 8.0, 10.0, 90, 90, 120}, 'R', 'h', 'R', false},  // R on hexagonal axes
      {{8.0, 8.0, 10.0, 90, 90, 120}, 'P', 'h', 'P', false},
      {{8.0, 8.0, 10.0, 90, 90, 120}, 'P', 'c', 'P', true},
      {{9.0, 9.0, 9.0, 90, 90, 90}, 'F', 'c', 'F', false},
      {{9.0, 9.0, 9.0, 90, 90, 90}, 'F', 'c', 'I', true},
      {{9.0, 9.0, 9.0, 90, 90, 90}, 'P', 't', 'P', false},  // lower system
      {{9.0, 9.0, 9.0, 90, 90, 90}, 'X', 'c', 'P', true},   // a special matrix: nothing tells
  };
  for (const Case& c : cases)
    EXPECT_EQ(lepage_new_symmetry(c.cell, c.lattice, c.system, c.centring), c.is_new)
        << c.cell.a() << " " << c.cell.b() << " " << c.cell.c() << " " << c.cell.beta() << " " << c.lattice << " -> "
        << c.system << c.centring;
}

// A cell of the lattice whose volume is not the conventional cell's is offered, though no symmetry is new:
// a rhombohedral lattice on its rhombohedral axes (a = 7, alpha = 80: on hexagonal axes a = 2 x 7 sin 40 =
// 8.999, c = 7 sqrt(3 (1 + 2 cos 80)) = 14.057, three times the volume), and a triclinic lattice given in an
// I-centred supercell, whose reduced cell has half its volume.
TEST(LepageAutomatic, ACellOfAnotherVolumeThanTheConventionalOneIsOffered) {
  struct Case {
    const char* keywords;
    char system, centring;
    double a, c, volume_ratio;
  };
  const double hex_a = 2 * 7 * std::sin(40 * std::numbers::pi / 180),
               hex_c = 7 * std::sqrt(3 * (1 + 2 * std::cos(80 * std::numbers::pi / 180)));
  const Case cases[] = {
      {"CELL 7 7 7 80 80 80\nCRIT 1\nCALC\n", 'h', 'R', hex_a, hex_c, 3},
      {"CELL 7.8 8.6 21.5 90.3 96.8 114.8\nLATT I\nCRIT 1\nCALC\n", 'a', 'P', 0, 0, 0.5},
  };
  for (const Case& c : cases) {
    Session r;
    r.io.automatic = true;
    int offers = 0;
    r.io.transform = [&](std::array<double, 7>& cell, char system, char centring, const xtalmath::Mat3& m) {
      ++offers;
      EXPECT_EQ(system, c.system);
      EXPECT_EQ(centring, c.centring);
      EXPECT_NEAR(std::fabs(xtalmath::DET(m)), c.volume_ratio, 1e-6);
      if (c.a > 0) {
        EXPECT_NEAR(cell[0], c.a, 2e-3);
        EXPECT_NEAR(cell[2], c.c, 2e-3);
      }
      return 1;
    };
    r.keywords(c.keywords);
    EXPECT_EQ(offers, 1) << c.keywords;
    EXPECT_FALSE(r.screen_has(" --->>> No alternative metrical symmetry found")) << c.keywords;
  }
  // The same volume stays the cell in use: the R lattice given on its hexagonal axes.
  Session hexagonal;
  hexagonal.io.automatic = true;
  int offers = 0;
  hexagonal.io.transform = [&](std::array<double, 7>&, char, char, const xtalmath::Mat3&) { return ++offers, 1; };
  hexagonal.keywords("CELL " + std::to_string(hex_a) + " " + std::to_string(hex_a) + " " + std::to_string(hex_c) +
                     " 90 90 120\nLATT R\nCRIT 1\nCALC\n");
  EXPECT_EQ(offers, 0);
  EXPECT_TRUE(hexagonal.screen_has(" --->>> No alternative metrical symmetry found"));
}

// The cells of an automatic run that are the conventional lattice on other axes: no offer, and the listing
// says that the conventional cell is the same lattice.
TEST(LepageAutomatic, TheSameLatticeOnOtherAxesIsNotOffered) {
  for (const char* cell : {"CELL 4.772 37.023 19.678 90 90 90", "CELL 6.21 9.83 13.94 90 109.2 90",
                           "CELL 6.43 10.21 14.52 90 108.7 90", "CELL 7.21 8.34 9.96 71.3 100.6 114.8"}) {
    Session r;
    r.io.automatic = true;
    int offers = 0;
    std::string offered;
    r.io.transform = [&](std::array<double, 7>& c, char system, char centring, const xtalmath::Mat3&) {
      offered += std::string(" ") + system + centring + " " + std::to_string(c[0]) + " " + std::to_string(c[1]) + " " +
                 std::to_string(c[2]) + " " + std::to_string(c[4]);
      return ++offers, 2;
    };
    r.keywords(std::string(cell) + "\nCALC\n");
    EXPECT_EQ(offers, 0) << cell << offered;
    EXPECT_TRUE(r.screen_has(" --->>> No alternative metrical symmetry found")) << cell;
  }
  // a + 2c of this cell stands at 91.1 degrees to a: a C-centred orthorhombic metric within the criterion,
  // which is new symmetry and is offered.
  Session pseudo;
  pseudo.io.automatic = true;
  std::string offered;
  pseudo.io.transform = [&](std::array<double, 7>&, char system, char centring, const xtalmath::Mat3&) {
    offered += std::string(1, system) + centring;
    return 2;
  };
  pseudo.keywords("CELL 7.52 9.83 12.08 90 109.2 90\nCALC\n");
  EXPECT_EQ(offered.substr(0, 2), "oC");
}

}  // namespace
}  // namespace orvex
