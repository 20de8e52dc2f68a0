// The GX model reader and the column-1 test.
#include "orvex/model/gx_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "orvex/model/structure_model.hpp"
#include "shelx_test_support.hpp"

namespace orvex {
namespace {

using model_test::Boxes;
using model_test::ScratchFolder;
const StructureModel& M = STRUCTURE_MODEL;

void read_gx(const std::string& text) {
  std::istringstream in(text);
  MDLIN(in);
}

// Every test captures the boxes: a box that reached the screen would wait for a click.
class GxReader : public ::testing::Test {
protected:
  void SetUp() override { model_test::load_elements(); }
  Boxes all_boxes;
};

TEST_F(GxReader, CellAnglesBecomeCosines) {
  read_gx(" CELL   10.0 11.0 12.0 90 90 120\n");
  EXPECT_EQ(M.cell[0], 10.0);
  EXPECT_NEAR(M.cell[3], 0, 1e-6);
  EXPECT_NEAR(M.cell[4], 0, 1e-6);
  EXPECT_NEAR(M.cell[5], -0.5, 1e-6);
  read_gx(" CELL 10 11 12 0 0 -0.5\n CELLSD 0.01 0.02 0.03 0 0 0.1\n");
  EXPECT_EQ(M.cell[5], -0.5);
  // su of the cosine: sin(120) * 0.1 degrees in radians.
  EXPECT_NEAR(M.cell_su[5], std::sqrt(0.75) * 0.1 * 0.0174533, 1e-12);
  Boxes boxes;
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
  Boxes boxes;
  read_gx(" CONTENTS 12C 7 O\n");
  EXPECT_TRUE(boxes.has("Invalid contents entry 7"));
  EXPECT_EQ(M.sfac_count, 1);
}

TEST_F(GxReader, AtomLinesAndTheirUOrder) {
  Boxes boxes;
  read_gx(" SFAC C 2.31 20.8439 1.02 10.2075 1.5886 0.5687 =\n   0.865 51.6512 0.2156 0.0181 0.0091\n"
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
  Boxes boxes;
  read_gx(" TITLE  a gx model\n LATT  A  C\n SYMM -X, 1/2+Y, -Z\n SCALE 1.1 1.2 1.3 1.4 1.5\n"
          " SFAC C 2.31 20.8439 1.02 10.2075 1.5886 0.5687 =\n   0.865 51.6512 0.2156 0.0181 0.0091\n"
          "C1 1 0.1 0.2 0.3\n ATOMSD C1 0.001 0.002 0.003 0.01 0.0001 0 0 0 0 0 9\n"
          " ETA 0.5\n EXTINCTN 0.01\n");
  EXPECT_EQ(M.title, "a gx model");
  EXPECT_EQ(M.acentric, 1);
  EXPECT_EQ(M.lattice_point_count, 2);
  EXPECT_EQ(M.lattice_translations[1], (std::array<double, 3>{0.5, 0.5, 0}));
  ASSERT_EQ(M.operator_count, 2);
  EXPECT_EQ(M.operators[1][1][3], 0.5);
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
  Boxes boxes;
  read_gx(" SFAC C 1 2 3\n LATT X P\n SYMM\nC1 4 0 0 0\n CELL 1 1 1 90 90 90 =\n");
  EXPECT_TRUE(boxes.has("SFAC C        data invalid")) << boxes.all();
  EXPECT_TRUE(boxes.has("Invalid centricity or lattice type: X"));
  EXPECT_TRUE(boxes.has("SYMM <<<<<<< ignored - no parameters"));
  EXPECT_TRUE(boxes.has("Type number out of range for C1"));
  EXPECT_TRUE(boxes.has("Model file ends on a continuation line"));
  EXPECT_EQ(M.atom_count, 0);
}

TEST(Lfvax, EveryLineIndented) {
  ScratchFolder dir;
  EXPECT_EQ(LFVAX(dir.write("a.ins", " CELL 1\n\n SFAC C\r\n")), 1);
  EXPECT_EQ(LFVAX(dir.write("b.ins", " CELL 1\nSFAC C\n")), 0);
  EXPECT_EQ(LFVAX(dir.write("c.ins", "")), 1);
  EXPECT_EQ(LFVAX(dir / "missing.ins"), 0);
}

} // namespace
} // namespace orvex
