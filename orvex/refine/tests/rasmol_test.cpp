// RasMol's coordinate file: the record columns of a small hand-made model with its B values worked out
// by hand, and an anisotropic sucrose atom placed and its tensor turned by gemmi's matrices.
#include "orvex/refine/rasmol.hpp"

#include <gemmi/unitcell.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "orvex/model/element_table.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex_test/test_data.hpp"
#include "project_folder_fixture.hpp"
#include "recorded_start.hpp"
#include "refine_test_text.hpp"

namespace orvex {
namespace {

using test::lines_of;

StructureModel small_model() {
  StructureModel m;
  m.cell = xtalmath::UnitCell(10.0, 10.0, 10.0, 90.0, 90.0, 90.0);
  m.sfac_count = 3;
  m.sfac_names[0] = "C";
  m.sfac_names[1] = "H";
  m.sfac_names[2] = "Cl";
  struct Atom {
    const char* label;
    int type;
    std::array<double, 3> xyz;
    std::array<double, 6> u;
  };
  const Atom atoms[] = {
      {"C1", 1, {0.1, 0.2, 0.3}, {0.05, 0, 0, 0, 0, 0}},
      {"H1", 2, {0.15, 0.2, 0.3}, {0.02, 0, 0, 0, 0, 0}},
      {"Cl1", 3, {0.5, 0.5, 0.5}, {0.04, 0.05, 0.06, 0.001, 0.002, 0.003}},
      {"H2", 2, {0.55, 0.5, 0.5}, {-1.5, 0, 0, 0, 0, 0}},
  };
  for (const Atom& a : atoms) {
    const auto i = static_cast<std::size_t>(m.atom_count++);
    m.labels[i] = a.label;
    m.atom_type[i] = a.type;
    m.xyz[i] = a.xyz;
    m.u[i] = a.u;
    m.occupancy[i] = 11.0;
  }
  return m;
}

TEST(RasmolFile, RecordsInTheirColumnsWithBFromEightPiSquaredU) {
  const auto lines = lines_of(rasmol_model_text(small_model()));
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "CRYST1   10.000   10.000   10.000  90.00  90.00  90.00");
  // C1: one-letter element, name from column 14; B = 8 pi^2 0.05 = 3.948.
  EXPECT_EQ(lines[1], "ATOM      1  C1          0       1.000   2.000   3.000 1.000  3.95");
  EXPECT_EQ(lines[2], "ANISOU    1  C1          0      500    500    500      0      0      0");
  // H1: isotropic hydrogen, ANISOU 80 whatever its U; its B from its own U (8 pi^2 0.02 = 1.579).
  EXPECT_EQ(lines[3].substr(60), "  1.58");
  EXPECT_EQ(lines[4].substr(28), "     80     80     80      0      0      0");
  // CL1: two-letter element, name from column 13; Cartesian = crystal frame here, in the order
  // U11 U22 U33 U12 U13 U23; B = 8 pi^2 0.05 = 3.948.
  EXPECT_EQ(lines[5].substr(0, 30), "ATOM      3 CL1          0    ");
  EXPECT_EQ(lines[5].substr(60), "  3.95");
  EXPECT_EQ(lines[6], "ANISOU    3 CL1          0      400    500    600     30     20     10");
  // H2 rides on CL1: 1.5 x Ueq 0.05 = 0.075, B = 8 pi^2 0.075 = 5.922.
  EXPECT_EQ(lines[7].substr(60), "  5.92");
  EXPECT_EQ(lines[8].substr(28), "     80     80     80      0      0      0");

  EXPECT_EQ(rasmol_model_text(StructureModel{}), "");
}

TEST(RasmolFile, SucroseAtomPlacedAndTurnedAsGemmiDoes) {
  test::load_sucrose_model();
  ASSERT_GT(STRUCTURE_MODEL.atom_count, 0);
  const auto lines = lines_of(rasmol_model_text(STRUCTURE_MODEL));
  STRUCTURE_MODEL.reset();

  // O1 of the published file: its x y z and U11 U22 U33 U23 U13 U12.
  const gemmi::UnitCell cell(7.7160, 8.6638, 10.8118, 90.0, 102.982, 90.0);
  const gemmi::Position r = cell.orthogonalize(gemmi::Fractional(0.369057, 0.539308, 0.378322));
  ASSERT_EQ(lines[1].substr(0, 15), "ATOM      1  O1");
  EXPECT_NEAR(std::stod(lines[1].substr(30, 8)), r.x, 0.0006);
  EXPECT_NEAR(std::stod(lines[1].substr(38, 8)), r.y, 0.0006);
  EXPECT_NEAR(std::stod(lines[1].substr(46, 8)), r.z, 0.0006);

  const double u11 = 0.00891, u22 = 0.00643, u33 = 0.00757, u23 = -0.00003, u13 = 0.00378, u12 = -0.00028;
  const double uf[3][3] = {{u11, u12, u13}, {u12, u22, u23}, {u13, u23, u33}};
  const double n[3] = {cell.ar, cell.br, cell.cr};
  double uc[3][3] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) uc[i][j] += cell.orth.mat[i][k] * n[k] * uf[k][l] * n[l] * cell.orth.mat[j][l];
  const double expected[6] = {uc[0][0], uc[1][1], uc[2][2], uc[0][1], uc[0][2], uc[1][2]};
  ASSERT_EQ(lines[2].substr(0, 6), "ANISOU");
  for (int k = 0; k < 6; ++k)
    EXPECT_EQ(std::stol(lines[2].substr(static_cast<std::size_t>(28 + 7 * k), 7)), std::lround(1.0e4 * expected[k]))
        << k;
  const double b = 8.0 * M_PI * M_PI * (uc[0][0] + uc[1][1] + uc[2][2]) / 3.0;
  EXPECT_NEAR(std::stod(lines[1].substr(60, 6)), b, 0.0051);
}

class RasmolStart : public test::ProjectFolder {
 protected:
  void SetUp() override {
    ProjectFolder::SetUp();
    OVXFILESETUP();
    STRUCTURE_MODEL = small_model();
  }
  void TearDown() override {
    STRUCTURE_MODEL.reset();
    ProjectFolder::TearDown();
  }
};

TEST_F(RasmolStart, TheViewerOfTheSettingsOrOfRasexeOpensTheFileWritten) {
  {
    test::ScopedEnv none("RASEXE", std::nullopt);
    RUN_RASMOL();
    EXPECT_TRUE(boxes_.has("Unable to execute RasMOL - not found")) << boxes_;
    EXPECT_FALSE(std::filesystem::exists(folder_ / "abc.ras"));
  }
  test::ScopedEnv rasexe("RASEXE", ORVEX_RECORD_ARGS_PROGRAM);
  RUN_RASMOL();
  ASSERT_TRUE(test::wait_for(folder_ / "record.txt"));
  EXPECT_EQ(test::recorded(folder_ / "record.txt"), (std::vector<std::string>{folder_.string(), "abc.ras"}));
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[program_slot::RasMol], ORVEX_RECORD_ARGS_PROGRAM);  // kept for orvex.ini
  EXPECT_EQ(orvex_test::read_file(folder_ / "abc.ras"), rasmol_model_text(small_model()));
}

}  // namespace
}  // namespace orvex
