// The panel's framesrv.ins as the server reads it back, with the cell and orientation taken from
// import.cif when the panel has none.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "ccdpanel/cell_math.hpp"
#include "ccdpanel/framesrv_ins.hpp"
#include "denzo_data.hpp"
#include "framesrv/instructions.hpp"
#include "orvex_test/temp_folder.hpp"
#include "xtalmath/matrix.hpp"

namespace framesrv {
namespace {

// The tests make a round trip: panel() prepares settings, write_framesrv_ins turns them into
// framesrv.ins, and read_back parses that file with the server's own reader. The writer also looks
// at the first Denzo file for switches and, when the settings hold no cell, at import.cif for the
// cell and orientation. It returns an empty string on success and a message otherwise, so its
// result is checked before anything is read back.
const xtalmath::UnitCell sucrose{7.716, 8.664, 10.812, 90, 102.982, 90};

// Settings for a run whose frames lie in the subfolder denzo. Without with_cell the cell keeps its
// initial value, which sends the writer to import.cif. The middle scan set is switched off so that
// the tests can see it left out.
ccdpanel::CcdPanelSettings panel(const orvex_test::TempFolder& dir, bool with_cell) {
  ccdpanel::CcdPanelSettings s = ccdpanel::initial_settings("sucrose");
  s.denzo_folder = (dir.path() / "denzo").string() + "/";
  if (with_cell) s.cell = sucrose;
  s.scan_sets = {{"s01f###", true}, {"s02f###", false}, {"s03f###", true}};
  return s;
}

Instructions read_back(const orvex_test::TempFolder& dir) {
  std::string listing;
  return read_instructions(dir.path() / "framesrv.ins", listing);
}

TEST(PanelInstructions, SwitchesFromTheFirstDenzoFileAndThePage) {
  struct Case {
    const char* first_file;
    bool invert_ticked, cosines_ticked;
    int index_sign;
    bool dircos;
  };
  // The index sign is +1 only in the first case, with a negative y scale and the box not ticked;
  // ticking it turns the sign to -1. Direction cosines need both the nonius kappa line and the
  // tick: the third case lacks the line, the fourth the tick.
  const Case cases[] = {
      {"title\ny scale  -1.0\ngoniostat nonius kappa\n", false, true, 1, true},
      {"title\ny scale  -1.0\ngoniostat nonius kappa\n", true, true, -1, true},
      {"title\ny scale   1.0\n", false, true, -1, false},
      {"title\ngoniostat nonius kappa\n", false, false, -1, false},
  };
  for (const Case& c : cases) {
    orvex_test::TempFolder dir;
    std::filesystem::create_directory(dir.path() / "denzo");
    dir.write("denzo/s01f0001.x", c.first_file);
    ccdpanel::CcdPanelSettings s = panel(dir, true);
    s.conversion.invert_indices = c.invert_ticked;
    s.conversion.direction_cosines = c.cosines_ticked;
    s.conversion.allow_reorientation = false;
    s.conversion.stl_min = 0.05;
    s.conversion.batch_numbering = ccdpanel::BatchNumbering::single;
    s.conversion.batch_number = 1000;
    ASSERT_EQ(ccdpanel::write_framesrv_ins(dir.path(), s), "");
    const Instructions ins = read_back(dir);
    EXPECT_EQ(ins.index_sign, c.index_sign) << c.first_file;
    EXPECT_EQ(ins.dircos, c.dircos) << c.first_file;
    EXPECT_FALSE(ins.orient);
    EXPECT_EQ(ins.scan_sets, (std::vector<std::string>{"s01f###", "s03f###"}));
    for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(ins.cell.parameters()[i], sucrose.parameters()[i], 1e-4);
    // B of the cell reaches the server (row by row) with a zero U.
    const xtalmath::Mat3 b = denzo_data::b_matrix(sucrose);
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) EXPECT_NEAR(el(ins.b, i, j), xtalmath::el(b, i, j), 1e-6);
    // The settings carry a cell but no orientation matrix, so there is nothing to derive U from.
    EXPECT_EQ(ins.u, Mat3f{});
    // The 0.05 set above arrives as 0.1.
    EXPECT_FLOAT_EQ(ins.stl_min, 0.1F);
    // 1000 does not fit the batch card: written as asterisks, which the server cannot read.
    EXPECT_EQ(ins.batch_mode, 0);
    EXPECT_NE(orvex_test::read_file(dir.path() / "framesrv.ins").find("BATCHN ***\n"), std::string::npos);
    // The reader's own default is 48.9807, so 50 shows that the value came from the written file.
    EXPECT_FLOAT_EQ(ins.alpha, 50.0F);
  }
}

// Builds an import.cif with the cell, some values carrying an uncertainty in brackets, and the
// nine UB elements. With transposed set, the element labelled ij holds ji.
std::string import_cif(const xtalmath::Mat3& ub, bool transposed) {
  std::string t =
      "data_collect\n# instrument\n_cell_length_a 7.716(3)\n_cell_length_b 8.664(2)\n"
      "_cell_length_c 10.812(4)\n_cell_angle_alpha 90\n_cell_angle_beta 102.982(9)\n_cell_angle_gamma 90\n";
  char line[128];
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      std::snprintf(line, sizeof line, "_diffrn_orient_matrix_UB_%d%d %.8f\n", i, j,
                    transposed ? xtalmath::el(ub, j, i) : xtalmath::el(ub, i, j));
      t += line;
    }
  return t;
}

TEST(PanelInstructions, CellAndOrientationFromImportCif) {
  const xtalmath::Mat3 b = denzo_data::b_matrix(sucrose);
  const double c = std::cos(0.4), s = std::sin(0.4);
  // A rotation by 0.4 radians about the second axis. Being orthogonal it leaves the cell lengths
  // and angles unchanged, so UB still agrees with the cell in the file.
  const xtalmath::Mat3 u = import_files::by_rows(c, 0, s, 0, 1, 0, -s, 0, c);
  xtalmath::Mat3 ub{};
  xtalmath::LIB1_MM(u, b, ub);
  orvex_test::TempFolder dir;
  std::filesystem::create_directories(dir.path() / "denzo" / "maxus");
  dir.write("denzo/s01f0001.x", "title\n");
  dir.write("denzo/maxus/import.cif", import_cif(ub, true));
  ccdpanel::CcdPanelSettings p = panel(dir, false);
  p.conversion.allow_reorientation = false;
  // The call also fills in the cell and UB of p, which are checked next.
  ASSERT_EQ(ccdpanel::write_framesrv_ins(dir.path(), p), "");
  // The panel keeps the transpose of the stored matrix: the orientation matrix itself.
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_NEAR(xtalmath::el(p.ub, i, j), xtalmath::el(ub, i, j), 1e-7);
  // The file has 102.982(9); the bracketed uncertainty must not reach the value.
  EXPECT_DOUBLE_EQ(p.cell.beta(), 102.982);
  const Instructions ins = read_back(dir);
  // Reorientation is not allowed here either, yet orient is true, unlike in the test above where
  // no orientation matrix was available.
  EXPECT_TRUE(ins.orient);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_NEAR(el(ins.b, i, j), xtalmath::el(b, i, j), 2e-6);
}

TEST(PanelInstructions, NothingIsWrittenWithoutACell) {
  orvex_test::TempFolder dir;
  std::filesystem::create_directory(dir.path() / "denzo");
  dir.write("framesrv.ins", "older file\n");
  ccdpanel::CcdPanelSettings p = panel(dir, false);
  EXPECT_EQ(ccdpanel::write_framesrv_ins(dir.path(), p), "No cell found - Cannot run FRAMESRV");
  dir.write("denzo/import.cif", "_cell_length_a 7.716\n");
  // A file with a single cell length is found but incomplete, which gives a different message from
  // no file at all.
  EXPECT_EQ(ccdpanel::write_framesrv_ins(dir.path(), p), "Cell and/or UB matrix not found");
  // This matrix has a reciprocal length of 0.2, so a would be 5 and not 7.716, and its axes are at
  // right angles although beta is 102.982.
  const xtalmath::Mat3 wrong{0.2, 0, 0, 0, 0.1, 0, 0, 0, 0.1};
  dir.write("denzo/import.cif", import_cif(wrong, false));
  EXPECT_EQ(ccdpanel::write_framesrv_ins(dir.path(), p), "Cell and UB matrix inconsistent");
  // None of the three failures may touch an existing instruction file.
  EXPECT_EQ(orvex_test::read_file(dir.path() / "framesrv.ins"), "older file\n");
  // The last import.cif had a readable cell, but a rejected file must not leave it in the
  // settings.
  EXPECT_DOUBLE_EQ(p.cell.a(), 0.0);
}

}  // namespace
}  // namespace framesrv
