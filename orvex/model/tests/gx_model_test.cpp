// The GX model format: reader, writer, the conversion from SHELX conventions, the numbered export
// with the round trip of published structures through GX and back to SHELX, and the column-1 test.
#include "orvex/model/gx_model.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>

#include "orvex/model/cssr_import.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/core/file_names.hpp"
#include "xtalmath/text.hpp"
#include "orvex/core/project_state.hpp"
#include "shelx_test_support.hpp"

namespace orvex {
namespace {

using orvex_test::MessageBoxes;
using orvex_test::TempFolder;
const StructureModel& M = STRUCTURE_MODEL;

void read_gx(const std::string& text) {
  std::istringstream in(text);
  MDLIN(in);
}

// Every test captures the boxes: a box that reached the screen would wait for a click.
class GxReader : public ::testing::Test {
 protected:
  void SetUp() override { model_test::load_elements(); }
  MessageBoxes all_boxes;
};

TEST_F(GxReader, CellAnglesBecomeCosines) {
  read_gx(" CELL   10.0 11.0 12.0 90 90 120\n");
  EXPECT_EQ(M.cell.a(), 10.0);
  EXPECT_NEAR(M.cell.cosines()[0], 0, 1e-6);
  EXPECT_NEAR(M.cell.cosines()[1], 0, 1e-6);
  EXPECT_NEAR(M.cell.cosines()[2], -0.5, 1e-6);
  read_gx(" CELL 10 11 12 0 0 -0.5\n CELLSD 0.01 0.02 0.03 0 0 0.1\n");
  EXPECT_EQ(M.cell.cosines()[2], -0.5);
  EXPECT_NEAR(M.cell.gamma(), 120, 1e-12);
  // su of the cosine: sin(120) * 0.1 degrees in radians.
  EXPECT_NEAR(M.cell_su[5], std::sqrt(0.75) * 0.1 * 0.0174533, 1e-12);
  MessageBoxes boxes;
  read_gx(" CELL 10 11\n");
  EXPECT_TRUE(boxes.has("Unit cell data invalid"));
}

TEST_F(GxReader, ContentsAppendMissingTypes) {
  read_gx(" LAMBDA 0.71073\n CONTENTS 12C 20H O\n");
  ASSERT_EQ(M.sfac_count, 3);
  EXPECT_EQ(M.sfac_names[0], "C");
  EXPECT_EQ(M.sfac_names[1], "H");
  EXPECT_EQ(M.sfac_names[2], "O");
  EXPECT_EQ(M.unit_counts[0], 12);
  EXPECT_EQ(M.unit_counts[1], 20);
  EXPECT_EQ(M.unit_counts[2], 1);
  EXPECT_NEAR(M.sfac(1)[0], 2.31, 1e-6);  // carbon a1 from the element table
  MessageBoxes boxes;
  read_gx(" CONTENTS 12C 7 O\n");
  EXPECT_TRUE(boxes.has("Invalid contents entry 7"));
  EXPECT_EQ(M.sfac_count, 1);
}

TEST_F(GxReader, AtomLinesAndTheirUOrder) {
  MessageBoxes boxes;
  read_gx(
      " SFAC C 2.31 20.8439 1.02 10.2075 1.5886 0.5687 =\n   0.865 51.6512 0.2156 0.0181 0.0091\n"
      "C1 1 0.1 0.2 0.3 1.0 0.02 0.03 0.04 0.001 0.002 0.003\n"
      " ATOM C(2) 0.1 0.2 0.3 1.0 0.02 0.03 0.04 0.001 0.002 0.003 CN4\n"
      "C3 5 0.1 0.2 0.3\n");
  ASSERT_EQ(M.atom_count, 2);
  EXPECT_DOUBLE_EQ(M.sfac(1)[10], 0.0091);
  // The plain line carries U12 U13 U23; the model holds U23 U13 U12.
  EXPECT_EQ(M.u[0][3], 0.003);
  EXPECT_EQ(M.u[0][4], 0.002);
  EXPECT_EQ(M.u[0][5], 0.001);
  // An ATOM card is stored in the order given; its type comes from the label, its CN field
  // is the connectivity number.
  EXPECT_EQ(M.u[1][3], 0.001);
  EXPECT_EQ(M.atom_type[1], 1);
  EXPECT_EQ(M.gx_connectivity[1], 4);
  EXPECT_EQ(M.labels[1], "C(2)");
  EXPECT_TRUE(boxes.has("Type number out of range for C3"));
}

TEST_F(GxReader, DefaultsLatticeScaleAndSu) {
  MessageBoxes boxes;
  read_gx(
      " TITLE  a gx model\n LATT  A  C\n SYMM -X, 1/2+Y, -Z\n SCALE 1.1 1.2 1.3 1.4 1.5\n"
      " SFAC C 2.31 20.8439 1.02 10.2075 1.5886 0.5687 =\n   0.865 51.6512 0.2156 0.0181 0.0091\n"
      "C1 1 0.1 0.2 0.3\n ATOMSD C1 0.001 0.002 0.003 0.01 0.0001 0 0 0 0 0 9\n"
      " ETA 0.5\n EXTINCTN 0.01\n");
  EXPECT_EQ(M.title, "a gx model");
  EXPECT_EQ(M.acentric, 1);
  EXPECT_EQ(M.lattice_point_count, 2);
  EXPECT_EQ(M.lattice_translations[1], (std::array<double, 3>{0.5, 0.5, 0}));
  ASSERT_EQ(M.operator_count, 2);
  EXPECT_EQ(M.operators[1].tran[1], 0.5);
  EXPECT_EQ(M.z, 4);
  EXPECT_EQ(M.free_variables[3], 1.4);
  EXPECT_TRUE(boxes.has("Maximum 4 scale factors allowed: remainder ignored"));
  EXPECT_TRUE(boxes.has("Excess fields ignored on ATOMSD entry"));
  EXPECT_EQ(M.occupancy[0], 1.0);  // the GX default
  EXPECT_EQ(M.u[0][0], 0.05);
  EXPECT_EQ(M.xyz_su[0][2], 0.003);
  EXPECT_EQ(M.occupancy_su[0], 0.01);
  EXPECT_EQ(M.u_su[0][0], 0.0001);
  EXPECT_EQ(M.eta, 0.5);
  EXPECT_EQ(M.extinction, 0.01);
  EXPECT_EQ(M.wavelength, 0.0);
}

TEST_F(GxReader, MessagesOfBadCards) {
  MessageBoxes boxes;
  read_gx(" SFAC C 1 2 3\n LATT X P\n SYMM\nC1 4 0 0 0\n CELL 1 1 1 90 90 90 =\n");
  EXPECT_TRUE(boxes.has("SFAC C        data invalid")) << boxes;
  EXPECT_TRUE(boxes.has("Invalid centricity or lattice type: X"));
  EXPECT_TRUE(boxes.has("SYMM <<<<<<< ignored - no parameters"));
  EXPECT_TRUE(boxes.has("Type number out of range for C1"));
  EXPECT_TRUE(boxes.has("Model file ends on a continuation line"));
  EXPECT_EQ(M.atom_count, 0);
}

// Inputs that the fuzzing of the reader found: each gets the reader's own message, the read goes on
// with the next card, and nothing overflows or throws.
TEST_F(GxReader, NumbersNoCardCanHold) {
  struct Case {
    const char* what;
    const char* card;
    const char* message;
    int operators;  // the identity and what the card adds
  };
  const Case cases[] = {
      {"a SYMM coefficient of 20 digits", " SYMM 99999999999999999999X, Y, Z\n",
       "Equivalent position sequence is incorrect", 1},
      {"a SYMM denominator of 20 digits", " SYMM 1/99999999999999999999+X, Y, Z\n",
       "Equivalent position sequence is incorrect", 1},
      {"a SYMM of nine-digit numbers", " SYMM 999999999X, Y, Z\n", "", 2},
      {"a CONTENTS count of 11 digits", " CONTENTS 12C 99999999999H\n", "Invalid contents entry 99999999999H", 1},
      // Said as every reader of a CELL card says it, with the line.
      {"cell angles that close no cell", " CELL 9.7438 9.9224 10.984 6 78.3544 63.5035\n",
       "The CELL card of the model file (line 1) gives no cell (cell angles that close no cell: alpha = 6, beta = "
       "78.3544, gamma = 63.5035)",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MessageBoxes boxes;
    EXPECT_NO_THROW(read_gx(std::string(c.card) + " LAMBDA 1.54178\n"));
    if (*c.message)
      EXPECT_TRUE(boxes.has(c.message)) << boxes;
    else
      EXPECT_TRUE(boxes.empty()) << boxes;
    EXPECT_EQ(M.operator_count, c.operators);
    EXPECT_EQ(M.wavelength, 1.54178);  // the card after it was read
  }
  // The impossible cell stays as read, and says that it is none.
  read_gx(" CELL 9.7438 9.9224 10.984 6 78.3544 63.5035\n");
  EXPECT_EQ(M.cell.a(), 9.7438);
  EXPECT_FALSE(M.cell.is_valid());
}

TEST(Lfvax, EveryLineIndented) {
  TempFolder dir;
  EXPECT_EQ(LFVAX(dir.write("a.ins", " CELL 1\n\n SFAC C\r\n")), 1);
  EXPECT_EQ(LFVAX(dir.write("b.ins", " CELL 1\nSFAC C\n")), 0);
  EXPECT_EQ(LFVAX(dir.write("c.ins", "")), 1);
  EXPECT_EQ(LFVAX(dir / "missing.ins"), 0);
}

// ------------------------------------------------------------------------------------ writer

using model_test::contains;
using model_test::lines_of;

// A small model in GX conventions (U in the order U11 U22 U33 U12 U13 U23), set up by hand.
void small_gx_model() {
  StructureModel& m = STRUCTURE_MODEL;
  m.reset();
  m.title = "test";
  m.wavelength = 0.71073;
  m.cell = {10, 11, 12, 90, 100, 90};
  m.cell_su = {0.001, 0.002, 0.003, 0, 0.05, 0};
  m.acentric = 1;
  m.lattice_point_count = 2;
  m.lattice_translations[1] = {0.5, 0.5, 0};
  m.operator_count = 2;
  m.operators[1] = xtalmath::RealSymOp::from_rows({{{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0.5}}});
  m.sfac_count = 1;
  m.sfac_names[0] = "C";
  m.sfac(1) = {2.31, 20.8439, 1.02, 10.2075, 1.5886, 0.5687, 0.865, 51.6512, 0.2156, 0.0033, 0.0016, 0, 0.77, 1.7};
  m.unit_counts[0] = 4;
  m.free_variable_count = 1;
  m.free_variables[0] = 1.5;
  m.z = 1;
  m.atom_count = 1;
  m.labels[0] = "C(1)";
  m.atom_type[0] = 1;
  m.xyz[0] = {0.1, 0.2, -0.3};
  m.occupancy[0] = 1.0;
  m.u[0] = {0.01, 0.02, 0.03, 0.004, 0.005, 0.006};
  m.gx_connectivity[0] = 3;
  m.xyz_su[0] = {0.001, 0, 0};
}

TEST(GxWriter, LinesInTheirColumns) {
  small_gx_model();
  const auto lines = lines_of(gx_model_text(STRUCTURE_MODEL));
  const std::vector<std::string> expected = {
      " TITLE test" + std::string(68, ' '),
      " CELL       10.0000    11.0000    12.0000   90.000  100.000   90.000",
      " CELLSD      0.0010     0.0020     0.0030    0.000    0.050    0.000",
      " LAMBDA    0.71073",
      " LATT  A  C",
      " SYMM  - X, + Y, 1/2 - Z",
      " SFAC C         2.31000 20.84390  1.02000 10.20750  1.58860   0.56870 =",
      "   0.86500  51.65120   0.21560   0.003   0.002     0.000   0.770   1.700",
      " CONTENTS      4C ",
      " SCALE    1.50000",
      " ATOM C(1)       0.10000   0.20000  -0.30000   1.00000 CN3 =",
      "   0.01000   0.02000   0.03000   0.00400   0.00500   0.00600",
      " ATOMSD C(1)       0.00100   0.00000   0.00000   0.00000 =",
      "   0.00000   0.00000   0.00000   0.00000   0.00000   0.00000",
  };
  EXPECT_EQ(lines, expected);
}

TEST(GxWriter, WhatIsWrittenReadsBack) {
  MessageBoxes boxes;
  model_test::load_elements();
  small_gx_model();
  const std::string text = gx_model_text(STRUCTURE_MODEL);
  read_gx(text);
  const StructureModel& m = STRUCTURE_MODEL;
  EXPECT_TRUE(boxes.empty()) << boxes;
  EXPECT_EQ(m.title, "test");
  EXPECT_NEAR(m.cell.cosines()[1], std::cos(100 * std::numbers::pi / 180), 1e-5);  // degrees come back as cosines
  EXPECT_EQ(m.acentric, 1);
  EXPECT_EQ(m.lattice_point_count, 2);
  ASSERT_EQ(m.operator_count, 2);
  EXPECT_EQ(m.operators[1].tran[2], 0.5);
  EXPECT_EQ(m.operators[1].r(0, 0), -1);
  ASSERT_EQ(m.sfac_count, 1);
  EXPECT_NEAR(m.sfac(1)[7], 51.6512, 1e-9);
  EXPECT_EQ(m.unit_counts[0], 4);
  EXPECT_EQ(m.z, 1);
  EXPECT_EQ(m.free_variables[0], 1.5);
  ASSERT_EQ(m.atom_count, 1);
  EXPECT_EQ(m.labels[0], "C(1)");
  EXPECT_EQ(m.gx_connectivity[0], 3);
  EXPECT_EQ(m.u[0][3], 0.004);
  EXPECT_EQ(m.xyz_su[0][0], 0.001);  // the su card finds its atom
  EXPECT_FALSE(gx_atom_in_shelx_order(0));
}

TEST(GxWriter, AtomNameIsTheTypeAndTheBracketedPart) {
  small_gx_model();
  StructureModel& m = STRUCTURE_MODEL;
  m.labels[0] = "C12";
  EXPECT_TRUE(contains(lines_of(gx_model_text(m)), " ATOM C          0.10000   0.20000  -0.30000   1.00000 CN3 ="));
  convert_to_gx(m, false);  // what the export does first
  EXPECT_EQ(m.labels[0], "C(12)");
  EXPECT_TRUE(contains(lines_of(gx_model_text(m)), " ATOM C(12)      0.10000   0.20000  -0.30000   1.00000 CN3 ="));
}

TEST(GxWriter, OperatorRowsAndLatticeLetters) {
  struct Row {
    std::array<double, 4> r;
    const char* text;
  } rows[] = {
      {{-1, 0, 0, 0.5}, " 1/2 - X"},
      {{0, 1, 0, -0.25}, "-1/4 + Y"},
      {{0, 0, 2, 1.0 / 3}, " 1/3 + 2Z"},
      {{1, -1, 0, 5.0 / 6}, " 5/6 + X - Y"},
      {{1, 0, 0, 0.1}, " 1/10 + X"},  // no multiple of 1/12: still a fraction the reader takes
      {{1, 0, 0, 0.123457}, "123457/1000000 + X"},
  };
  for (const Row& r : rows) {
    std::string text = "ab";
    int pos = 3;
    CRDOUT(text, pos, r.r[0], r.r[1], r.r[2], r.r[3]);
    EXPECT_EQ(text, "ab" + std::string(r.text));
    EXPECT_EQ(pos, static_cast<int>(text.size()) + 1);
  }
  // The GX reader takes every form back.
  read_gx(" SYMM 123457/1000000 + X, 1/10 + Y, 1/3 + 2Z\n");
  ASSERT_EQ(M.operator_count, 2);
  EXPECT_NEAR(M.operators[1].tran[0], 0.123457, 1e-12);
  EXPECT_NEAR(M.operators[1].tran[1], 0.1, 1e-12);
  EXPECT_EQ(M.operators[1].r(2, 2), 2.0);
  struct Lattice {
    int points;
    std::array<double, 3> second;
    char letter;
  } lattices[] = {{1, {0, 0, 0}, 'P'},     {2, {0, 0.5, 0.5}, 'A'},   {2, {0.5, 0, 0.5}, 'B'},
                  {2, {0.5, 0.5, 0}, 'C'}, {2, {0.5, 0.5, 0.5}, 'I'}, {3, {2.0 / 3, 1.0 / 3, 1.0 / 3}, 'R'},
                  {4, {0, 0.5, 0.5}, 'F'}};
  auto m = std::make_unique<StructureModel>();
  for (const Lattice& l : lattices) {
    m->lattice_point_count = l.points;
    m->lattice_translations[1] = l.second;
    EXPECT_EQ(gx_lattice_letter(*m), l.letter) << l.points;
  }
}

// ------------------------------------------------------------------------ project exports

namespace fs = std::filesystem;

class GxProject : public model_test::DemoProject {
 protected:
  void use_res(const std::string& name) { fs::copy_file(orvex_test::structure_file(name, "res"), dir / "demo.res"); }
};

TEST_F(GxProject, ExportTakesTheNextFreeNumber) {
  use_res("sucrose");
  for (const char* n : {"EXPORT01.MA", "export02.ma", "EXPORT03.MA"}) dir.write(n, " TITLE old\n");
  RUN_WINTOMA();
  EXPECT_TRUE(boxes.has("New GX file EXPORT04.MA written.")) << boxes;
  EXPECT_TRUE(fs::exists(dir / "EXPORT04.MA"));
  EXPECT_EQ(dir.read("export02.ma"), " TITLE old\n");
}

TEST_F(GxProject, ExportWithoutModelReportsTheReaderStatus) {
  RUN_WINTOMA();
  EXPECT_TRUE(boxes.has("EXPORT_MA fails%nlNo suitable files")) << boxes;
  EXPECT_FALSE(fs::exists(dir / "EXPORT01.MA"));
}

TEST_F(GxProject, ShelxModelInGxConventions) {
  use_res("sucrose");
  SHELX2GX();
  const StructureModel& m = STRUCTURE_MODEL;
  // sucrose.res: beta 102.982(9), O1 is the first atom, U23 -0.00003 and U12 -0.00028.
  const double beta = 102.982 * std::numbers::pi / 180;
  EXPECT_NEAR(m.cell.cosines()[1], std::cos(beta), 1e-6);
  EXPECT_NEAR(m.cell.cosines()[0], 0, 1e-6);
  EXPECT_NEAR(m.cell_su[4], std::sin(beta) * 0.009 * 0.0174533, 1e-9);
  EXPECT_EQ(m.labels[0], "O(1)");
  EXPECT_EQ(m.u[0][3], -0.00028);
  EXPECT_EQ(m.u[0][5], -0.00003);
}

// The CELL line follows the model's conventions: a model converted to GX conventions, or read
// from a GX file, gives its angles as cosines; a SHELX model written as it is (the .MA export)
// keeps degrees. sucrose.res: 7.7160 8.6638 10.8118 90 102.982 90.
TEST_F(GxProject, CellLineFollowsTheConventions) {
  const auto cell_numbers = [](const std::string& text) {
    for (const std::string& line : lines_of(text))
      if (line.rfind(" CELL ", 0) == 0) {
        std::istringstream in(line.substr(6));
        std::array<double, 6> v{};
        for (double& x : v) in >> x;
        return v;
      }
    ADD_FAILURE() << "no CELL line";
    return std::array<double, 6>{};
  };
  use_res("sucrose");
  SHELX2GX();
  const std::array<double, 6> gx = cell_numbers(gx_model_text(STRUCTURE_MODEL));
  EXPECT_NEAR(gx[2], 10.8118, 1e-4);
  EXPECT_NEAR(gx[3], 0, 5e-4);
  EXPECT_NEAR(gx[4], std::cos(102.982 * std::numbers::pi / 180), 5e-4);
  EXPECT_NEAR(gx[5], 0, 5e-4);

  read_gx(gx_model_text(STRUCTURE_MODEL));
  const std::array<double, 6> again = cell_numbers(gx_model_text(STRUCTURE_MODEL));
  EXPECT_EQ(again, gx);
  EXPECT_NEAR(STRUCTURE_MODEL.cell.beta(), 102.982, 0.05);  // the cosine to three decimals

  int mode = 2;
  SXMDLIN(mode);
  const std::array<double, 6> shelx = cell_numbers(gx_model_text(STRUCTURE_MODEL));
  EXPECT_EQ(shelx[4], 102.982);
  EXPECT_EQ(shelx[3], 90.0);
}

// The published structures through GX and back: the SHELX model, the GX file read again, and the
// SHELX file made from that GX file agree in cell, symmetry and atoms.
class GxRoundTrip : public GxProject, public ::testing::WithParamInterface<const char*> {};

TEST_P(GxRoundTrip, PublishedStructure) {
  use_res(GetParam());
  int mode = 2;
  SXMDLIN(mode);
  ASSERT_EQ(STRUCTURE_MODEL.reader_error, 0);
  const auto shelx = std::make_unique<StructureModel>(STRUCTURE_MODEL);
  ASSERT_GT(shelx->atom_count, 10);

  std::string file;
  WINTOMA_MAIN(file);
  ASSERT_EQ(file, "EXPORT01.MA") << boxes;
  {
    std::ifstream in(dir / file);
    MDLIN(in);
  }
  const auto gx = std::make_unique<StructureModel>(STRUCTURE_MODEL);
  ASSERT_TRUE(WIN_MATOINS(file, "back.ins"));
  ShelxFiles back;
  back.ins = dir / "back.ins";
  mode = 1;
  load_shelx_model(mode, back);
  ASSERT_EQ(STRUCTURE_MODEL.reader_error, 0) << boxes;
  const StructureModel& again = STRUCTURE_MODEL;

  const double deg = std::numbers::pi / 180;
  const double half_digit = 5.01e-6;  // half a unit of the fifth decimal of F10.5
  for (int k = 0; k < 3; ++k) {
    const auto i = static_cast<std::size_t>(k);
    EXPECT_NEAR(gx->cell.parameters()[i], shelx->cell.parameters()[i], 1e-4);
    EXPECT_NEAR(again.cell.parameters()[i], shelx->cell.parameters()[i], 1e-4);
    EXPECT_NEAR(std::acos(gx->cell.cosines()[i]) / deg, shelx->cell.parameters()[i + 3], 1e-3);  // F9.3 in degrees
    EXPECT_NEAR(again.cell.parameters()[i + 3], shelx->cell.parameters()[i + 3], 1e-3);
  }
  for (const StructureModel* m : {static_cast<const StructureModel*>(gx.get()), &again}) {
    EXPECT_EQ(m->acentric, shelx->acentric);
    EXPECT_EQ(m->lattice_point_count, shelx->lattice_point_count);
    ASSERT_EQ(m->operator_count, shelx->operator_count);
    for (int n = 0; n < shelx->operator_count; ++n) {
      for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(m->operators[n].rot[k], shelx->operators[n].rot[k], 1e-6);
      for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(m->operators[n].tran[k], shelx->operators[n].tran[k], 1e-6);
    }
    ASSERT_EQ(m->atom_count, shelx->atom_count);
    ASSERT_EQ(m->sfac_count, shelx->sfac_count);
  }
  EXPECT_NEAR(again.free_variables[0], shelx->free_variables[0], 1e-5);
  for (int i = 0; i < shelx->atom_count; ++i) {
    std::string label = shelx->labels[i];
    xtalmath::UPCASE(label);
    std::string gx_label = gx->labels[i];
    xtalmath::RMBRK(gx_label);
    EXPECT_EQ(gx_label.substr(0, gx_label.find_last_not_of(' ') + 1), label);
    std::string back = again.labels[i];
    xtalmath::UPCASE(back);  // the SHELX reader keeps its own letter case
    EXPECT_EQ(back, label.substr(0, 4));
    EXPECT_EQ(gx->atom_type[i], shelx->atom_type[i]);
    EXPECT_EQ(again.atom_type[i], shelx->atom_type[i]);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(gx->xyz[i][k], shelx->xyz[i][k], half_digit) << label;
      EXPECT_NEAR(again.xyz[i][k], shelx->xyz[i][k], half_digit) << label;
    }
    EXPECT_NEAR(again.occupancy[i], shelx->occupancy[i], half_digit) << label;
    // GX order on the way, SHELX order again at the end.
    const auto& u = shelx->u[i];
    const std::array<double, 6> gx_order = {u[0], u[1], u[2], u[5], u[4], u[3]};
    for (int k = 0; k < 6; ++k) {
      EXPECT_NEAR(gx->u[i][k], gx_order[k], half_digit) << label << " U" << k;
      EXPECT_NEAR(again.u[i][k], u[k], half_digit) << label << " U" << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Published, GxRoundTrip, ::testing::Values("alert", "p21c", "sucrose"));

}  // namespace
}  // namespace orvex
