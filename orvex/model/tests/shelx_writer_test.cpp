// LATT and SYMM card writers, the operator-row text, and the CELL/ZERR services.
#include "orvex/model/shelx_writer.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "shelx_test_support.hpp"

namespace orvex {
namespace {

using orvex_test::MessageBoxes;
using orvex_test::TempFolder;

// A translation that is a multiple of 1/12 is expected as a reduced fraction: 0.75 is 9/12 and
// comes out as 3/4, and -0.25 puts its minus sign where the others have a blank. A whole shift
// stays a fraction (1.0 gives 2/2), a zero shift leaves no number at all, and a coefficient of 2
// is spelled out as 2.0.
TEST(ShelxWriter, OperatorRowText) {
  struct Case {
    double c1, c2, c3, t;
    std::string text;
  } cases[] = {
      {-1, 0, 0, 0.5, " 1/2 - X"},
      {0, -1, 0, 0, " - Y"},
      {0, 0, 1, 0.5, " 1/2 + Z"},
      {0, 0, 1, -0.25, "-1/4 + Z"},
      {1, 0, 0, 1.0, " 2/2 + X"},
      {1, -1, 0, 1.0 / 3, " 1/3 + X - Y"},
      {0, 1, 0, 2.0 / 3, " 2/3 + Y"},
      {0, 0, -1, 1.0 / 6, " 1/6 - Z"},
      {0, 0, 1, 5.0 / 6, " 5/6 + Z"},
      {1, 0, 0, 0.75, " 3/4 + X"},
      {0, 2, 0, 0, " + 2.0Y"},
      {0, 0, 1, 5.0 / 12, " 5/12 + Z"},  // does not reduce: written so that it reads back
      {0, 0, 1, 0.1, " 0.100000 + Z"},   // no multiple of 1/12
  };
  for (const auto& c : cases) EXPECT_EQ(operator_row_text(c.c1, c.c2, c.c3, c.t), c.text) << c.t;

  // SXCRDOUT writes at the position and moves it past the text.
  std::string text = "SYMM  ";
  // The position counts from 1: "SYMM  " fills columns 1 to 6, so writing starts at column 7. The
  // text " 1/2 - X" has 8 characters, which moves the position to 15, ready for the next row.
  int pos = 7;
  SXCRDOUT(text, pos, -1, 0, 0, 0.5);
  EXPECT_EQ(text, "SYMM   1/2 - X");
  EXPECT_EQ(pos, 15);
}

// Builds a model from operators given as rows of three rotation coefficients and a translation.
// The identity must not be passed in: a new model already counts it as operator 0, so the first
// row set lands in slot 1.
StructureModel model_with(std::vector<xtalmath::RealSymOp::Rows> ops, int acentric) {
  StructureModel m;
  m.acentric = acentric;
  for (const auto& op : ops)
    m.operators[static_cast<std::size_t>(m.operator_count++)] = xtalmath::RealSymOp::from_rows(op);
  return m;
}

// The sign of the LATT number carries the centre of symmetry (negative for an acentric model) and
// its size the lattice type. An inversion is therefore expressed on the LATT card and gets no SYMM
// card, and neither does the identity, which is why a model without further operators gives an
// empty list.
TEST(ShelxWriter, LattAndSymmCards) {
  const StructureModel p1 = model_with({}, 1);
  EXPECT_EQ(latt_card(p1), "LATT  -1");
  EXPECT_TRUE(symm_cards(p1).empty());

  const StructureModel p21 = model_with({{{{-1, 0, 0, 0}, {0, 1, 0, 0.5}, {0, 0, -1, 0.5}}}}, 0);
  EXPECT_EQ(latt_card(p21), "LATT   1");
  ASSERT_EQ(symm_cards(p21).size(), 1u);
  // The three row texts are joined by bare commas. The blank after each comma is the leading blank
  // of the next row text, and the third blank after SYMM comes from the first row in the same way.
  EXPECT_EQ(symm_cards(p21)[0], "SYMM   - X, 1/2 + Y, 1/2 - Z");

  const StructureModel p = model_with({{{{-1, 0, 0, 0.5}, {0, -1, 0, 0}, {0, 0, 1, 0.5}}}}, 0);
  EXPECT_EQ(symm_cards(p)[0], "SYMM   1/2 - X, - Y, 1/2 + Z");

  struct Lattice {
    int points;
    std::array<double, 3> second;
    int digit;
  } lattices[] = {{2, {0.5, 0.5, 0}, 7},
                  {2, {0, 0.5, 0.5}, 5},
                  {2, {0.5, 0, 0.5}, 6},
                  {2, {0.5, 0.5, 0.5}, 2},
                  {3, {2. / 3, 1. / 3, 1. / 3}, 3},
                  {4, {0, 0.5, 0.5}, 4}};
  for (const auto& l : lattices) {
    StructureModel m;
    m.lattice_point_count = l.points;
    // Entry 1 is the one translation set here, so the digit has to follow from it and the point
    // count, even for the lattices with three or four points.
    m.lattice_translations[1] = l.second;
    EXPECT_EQ(lattice_digit(m), l.digit);
  }
}

// Cards written from a set of operators and read back give the same operators.
TEST(ShelxWriter, SymmCardsReadBack) {
  model_test::load_elements();
  // Thirds and sixths are the hard values for a round trip. Written as fractions they come back
  // within the 1e-12 checked below, whereas six decimals, 0.333333 for 1/3, would be off by about
  // 3e-7.
  const double t = 1.0 / 3, s = 1.0 / 6;
  const std::vector<xtalmath::RealSymOp::Rows> ops = {
      {{{0, -1, 0, 0}, {1, -1, 0, 0}, {0, 0, 1, t}}}, {{{-1, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 2 * t}}},
      {{{1, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, s}}},  {{{-1, 0, 0, 0.25}, {0, 1, 0, 0.75}, {0, 0, -1, 0.5}}},
      {{{0, 0, 1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}}},
  };
  const StructureModel written = model_with(ops, 1);
  // CELL, LATT, the SYMM cards and END are enough here, because the test looks at nothing but the
  // symmetry. There are no SFAC cards and no atoms.
  std::string file = "CELL 0.71073 10 10 10 90 90 120\n" + latt_card(written) + "\n";
  for (const auto& card : symm_cards(written)) file += card + "\n";
  TempFolder dir;
  int mode = 1;
  STRUCTURE_MODEL.quiet = 1;
  load_shelx_model(mode, {dir.write("rt.ins", file + "END\n"), {}, {}});
  // This has to be an ASSERT: the loop below indexes both models by the written count, and a
  // differing count would compare unrelated slots.
  ASSERT_EQ(STRUCTURE_MODEL.operator_count, written.operator_count);
  EXPECT_EQ(STRUCTURE_MODEL.acentric, 1);
  // Starts at 1 because slot 0 holds the identity, which has no card to be read back from.
  for (int n = 1; n < written.operator_count; ++n) {
    const xtalmath::RealSymOp &got = STRUCTURE_MODEL.operators[n], &want = written.operators[n];
    for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(got.rot[k], want.rot[k], 1e-12);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(got.tran[k], want.tran[k], 1e-12);
  }
}

class InsUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    STRUCTURE_MODEL.reset();
    EXPERIMENT_CELL.lengths = {10.1234, 11.2, 12.3};
    EXPERIMENT_CELL.length_su = {0.0012, 0.0013, 0.0014};
    EXPERIMENT_CELL.angles = {90, 101.25, 90};
    EXPERIMENT_CELL.angle_su = {0, 0.011, 0};
    STRUCTURE_MODEL.cell = {10.1, 11.2, 12.3, 90, 101, 90};
  }
  void TearDown() override { EXPERIMENT_CELL.clear(); }
  TempFolder dir;
};

// Answer 1 means yes. The lower-case card is recognised and rewritten in capitals, 0.7107 becomes
// 0.71073, and the Z of 3.6 is rounded to 4. Edges get four decimals and angles three, and the CR
// LF line ends survive.
TEST_F(InsUpdate, CellAndZerrReplacedAfterYes) {
  // At 104 characters this card is longer than an 80-column line. It must come through the rewrite
  // whole.
  const std::string long_rem = "REM " + std::string(100, 'x');
  const auto ins = dir.write("p.ins",
                             "TITL p\r\ncell 0.7107 10.1 11.2 12.3 90 101 90\r\nZERR 3.6 0.01 0.01 "
                             "0.01 0 0.1 0\r\n" +
                                 long_rem + "\r\nEND\r\n");
  MessageBoxes boxes;
  boxes.answer = 1;
  write_updated_ins_file(ins);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, 'Q');
  EXPECT_EQ(boxes[0].text,
            "Unit cell from the .INS file and the accurate cell in%nlCAD4 Express file disagree. "
            "Update unit cell?");
  EXPECT_EQ(dir.read("p.ins"),
            "TITL p\r\n"
            "CELL 0.71073   10.1234  11.2000  12.3000   90.000  101.250   90.000\r\n"
            "ZERR   4        0.0012   0.0013   0.0014    0.000    0.011    0.000\r\n" +
                long_rem + "\r\nEND\r\n");
  // The wavelength written to the card is also stored in the model, which the fixture had reset
  // without setting one.
  EXPECT_EQ(STRUCTURE_MODEL.wavelength, 0.71073);
  // Nothing else in the folder: no scratch file left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// Any difference that raises the question is judged from the model's cell and not from the file:
// in the second half the CELL card still says 10.1, yet no box appears once the model has a =
// 10.1234.
TEST_F(InsUpdate, NoAnswerOrSameCellLeavesTheFile) {
  const std::string text = "CELL 0.7107 10.1 11.2 12.3 90 101 90\nEND\n";
  const auto ins = dir.write("p.ins", text);
  {
    // The inner scope ends the first recorder before the second is made, so the box counted here
    // does not disturb the check for no boxes further down.
    MessageBoxes boxes;
    boxes.answer = 2;
    write_updated_ins_file(ins);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(dir.read("p.ins"), text);
  }
  MessageBoxes boxes;
  // Beta stays at 101 against the measured 101.25, so this also pins down that such a difference
  // in an angle does not raise the question by itself.
  STRUCTURE_MODEL.cell = {10.1234, 11.2, 12.3, 90, 101, 90};
  write_updated_ins_file(ins);
  EXPECT_TRUE(boxes.empty());
  write_updated_ins_file(dir / "missing.ins");
  EXPECT_TRUE(boxes.empty());
}

// The CAD4 Express accurate-cell block: 3X,F9.4,2X,F8.4,9X,F9.3,2X,F8.3 per line.
std::string xpr_block(double a, double b, double c) {
  auto line = [](double len, double ang) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "   %9.4f  %8.4f         %9.3f  %8.3f", len, 0.0021, ang, 0.012);
    return std::string(buf) + "\n";
  };
  return "Accurate cell using set4 reflections\n" + line(a, 91.5) + line(b, 92.5) + line(c, 93.5);
}

TEST(ShelxCellServices, UnitCellParametersFromInsOrXpr) {
  TempFolder dir;
  const auto xpr = dir.write("p.xpr", "# header\n" + xpr_block(7, 8, 9) + "text\n" + xpr_block(7.5, 8.5, 9.5));
  // The negative start values occur in neither file, so a value left unwritten would show.
  xtalmath::UnitCell cell(-1, -1, -1, -1, -1, -1);
  std::array<double, 6> su{-2, -2, -2, -2, -2, -2};

  const auto ins = dir.write("p.ins", "TITL x\nCELL 0.71073 10 11 12 90 95 90 ! note\nZERR 4 0.1 0.2 0.3 0 0.05 0\n");
  // The instruction file wins although the .xpr is there too. The note after the exclamation mark
  // is ignored, and the first ZERR number, Z, is not taken as an uncertainty.
  get_unit_cell_parameters(ins, xpr, cell, su);
  EXPECT_EQ(cell.parameters(), (std::array<double, 6>{10, 11, 12, 90, 95, 90}));
  EXPECT_EQ(su, (std::array<double, 6>{0.1, 0.2, 0.3, 0, 0.05, 0}));

  // A CELL card without ZERR: cell and su from the last accurate-cell block of the .xpr.
  const auto ins2 = dir.write("q.ins", "CELL 0.71073 10 11 12 90 95 90\nEND\n");
  get_unit_cell_parameters(ins2, xpr, cell, su);
  EXPECT_EQ(cell.parameters(), (std::array<double, 6>{7.5, 8.5, 9.5, 91.5, 92.5, 93.5}));
  EXPECT_DOUBLE_EQ(su[0], 0.0021);
  EXPECT_DOUBLE_EQ(su[5], 0.012);

  // Neither file: the caller's values stay.
  xtalmath::UnitCell keep(1, 2, 3, 4, 5, 6);
  std::array<double, 6> keep_su{6, 5, 4, 3, 2, 1};
  get_unit_cell_parameters(dir / "none.ins", dir / "none.xpr", keep, keep_su);
  EXPECT_EQ(keep.parameters(), (std::array<double, 6>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(keep_su, (std::array<double, 6>{6, 5, 4, 3, 2, 1}));
}

// An instruction file that gives no cell is named, with the line of its CELL card where there is one, and
// the caller's values stay; the diffractometer's cell is taken only by the reader that falls back to it, and
// then the words say so.
TEST(ShelxCellServices, AnInstructionFileWithoutACellIsNamed) {
  TempFolder dir;
  const auto xpr = dir.write("p.xpr", "# header\n" + xpr_block(7, 8, 9));
  struct Case {
    const char* what;
    std::string ins;  // empty: no file
    const char* problem;
  };
  const Case cases[] = {
      {"a sound cell", "TITL x\nCELL 0.71073 10 11 12 90 95 90\nZERR 4 0.1 0.2 0.3 0 0.05 0\n", ""},
      {"no file", "", "Cannot read p.ins"},
      {"no CELL card", "TITL x\nZERR 4 0.1 0.2 0.3 0 0.05 0\nEND\n", "No CELL card in p.ins"},
      {"random bytes", std::string("\x01\xff\x7f\n\x80\x02 \x10ZERR\n\x93\x04", 15), "No CELL card in p.ins"},
      {"a field that does not read", "TITL x\n\nCELL 0.71073 10 eleven 12 90 95 90\n",
       "p.ins, line 3: the CELL card cannot be read"},
      {"a field that is no number", "CELL 0.71073 10 11 nan 90 95 90\n", "p.ins, line 1: the CELL card cannot be read"},
      {"a card that ends early", "TITL x\nCELL 0.71073 10 11 12\n", "p.ins, line 2: the CELL card cannot be read"},
      {"a zero cell", "TITL x\nCELL 0.71073 0 0 0 0 0 0\n",
       "the CELL card of p.ins (line 2) gives no cell (a cell edge of 0 or less: a = 0)"},
      {"an edge of 1e30", "TITL x\nCELL 0.71073 1e30 11 12 90 95 90\n",
       "the CELL card of p.ins (line 2) gives no cell (a cell edge of 10000 A or more: a = 1e+30)"},
      {"angles that close no cell", "TITL x\ncell 0.71073 10 10 10 120 120 120\n",
       "the CELL card of p.ins (line 2) gives no cell (cell angles that close no cell: alpha = 120, beta = 120, gamma "
       "= 120)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file of the previous case would otherwise still be there, and "no file", which follows a
    // sound one, would read it. Removing a file that does not exist is no error.
    std::filesystem::remove(dir / "p.ins");
    if (!c.ins.empty()) dir.write("p.ins", c.ins);
    // An empty problem text marks the sound case. The ins text cannot serve for this, since it is
    // empty for the missing file.
    const bool sound = *c.problem == '\0';
    xtalmath::UnitCell cell(1, 2, 3, 80, 85, 95);
    std::array<double, 6> su{6, 5, 4, 3, 2, 1};
    // This reader has no fallback, so a failure must leave the start values 1 2 3 80 85 95 as they
    // are, and the notice is the bare problem.
    const CellReading own = read_ins_cell(dir / "p.ins", cell, su);
    EXPECT_EQ(own.problem, c.problem);
    EXPECT_EQ(own.found(), sound);
    EXPECT_EQ(own.notice(), c.problem);
    EXPECT_EQ(cell.parameters(),
              sound ? (std::array<double, 6>{10, 11, 12, 90, 95, 90}) : (std::array<double, 6>{1, 2, 3, 80, 85, 95}));
    const CellReading project = get_unit_cell_parameters(dir / "p.ins", xpr, cell, su);
    EXPECT_EQ(project.problem, c.problem);
    // True in every case, because the cell comes either from p.ins or from the block in p.xpr. The
    // problem is still reported, so finding a cell does not mean that the instruction file was
    // sound.
    EXPECT_TRUE(project.found());
    if (!sound) {
      EXPECT_EQ(project.notice(), std::string(c.problem) + ": the cell of p.xpr is used");
      EXPECT_EQ(cell.parameters(), (std::array<double, 6>{7, 8, 9, 91.5, 92.5, 93.5}));
    }
    // By now the cell may hold the values of the .xpr from the call before, so only the status and
    // the words are checked here.
    const CellReading none = get_unit_cell_parameters(dir / "p.ins", dir / "none.xpr", cell, su);
    EXPECT_EQ(none.found(), sound);
    EXPECT_EQ(none.notice(), c.problem);
  }
}

// Goes straight into the global model, hence the reset first. A Z of 3.5 is rounded up to 4, and
// the second CELL card, whose wavelength does not read, leaves the values of the first in place.
TEST(ShelxCellServices, ShelxParIntoTheModel) {
  TempFolder dir;
  STRUCTURE_MODEL.reset();
  const auto par = dir.write("shelx.par",
                             "REM x\ncell 1.54178 5 6 7 90 91 92\nZERR 3.5 0.1 0.2 0.3 0.4 0.5 0.6\n"
                             "CELL abc 9 9 9 90 90 90\n");
  read_shelx_par(par);
  EXPECT_EQ(STRUCTURE_MODEL.wavelength, 1.54178);
  EXPECT_EQ(STRUCTURE_MODEL.cell.parameters(), (std::array<double, 6>{5, 6, 7, 90, 91, 92}));
  EXPECT_EQ(STRUCTURE_MODEL.z, 4);
  EXPECT_EQ(STRUCTURE_MODEL.cell_su, (std::array<double, 6>{0.1, 0.2, 0.3, 0.4, 0.5, 0.6}));
}

}  // namespace
}  // namespace orvex
