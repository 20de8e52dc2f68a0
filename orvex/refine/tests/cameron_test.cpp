// CAMERON's start files: the published structures' cell, operators and atoms against their CIFs (read
// with gemmi), the peaks of a result file, and the displacement values of anisotropic, isotropic and
// riding atoms.
#include "orvex/refine/cameron.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "orvex/model/shelx_reader.hpp"
#include "parst_project.hpp"
#include "parst_published.hpp"

namespace orvex {
namespace {

using orvex_test::read_file;
using test::lines_of;
using test::numbers_after;

// The parameter is the structure's name, used both to open the project and to find its CIF.
class CameronFiles : public test::FrontEndProject, public ::testing::WithParamInterface<const char*> {};

// Parses the two generated texts back into numbers and operators and compares those with the CIF,
// so the check does not depend on the order in which the operators are written.
TEST_P(CameronFiles, HoldThePublishedModel) {
  use_structure(GetParam());
  const published::Structure cif = published::read(GetParam());
  int mode = 1;
  // Fills the global STRUCTURE_MODEL that m refers to, so it has to follow use_structure and come
  // before the texts are made.
  SXMDLIN(mode);
  const StructureModel& m = STRUCTURE_MODEL;

  const std::vector<std::string> ini = lines_of(cameron_ini_text(m));
  ASSERT_GE(ini.size(), 6u);
  EXPECT_EQ(ini[0], "$DATA");
  const std::vector<double> cell = numbers_after(ini[1], 4);
  ASSERT_EQ(cell.size(), 6u);
  // Three lengths come first, then three angles; the two kinds are compared with different
  // precision arguments, 4 and 3.
  for (int k = 0; k < 6; ++k) EXPECT_TRUE(published::same(cell[k], cif.cell[k], k < 3 ? 4 : 3)) << ini[1];
  EXPECT_EQ(ini[2], "LIST5");
  EXPECT_EQ(ini[3], "CAMERON.L5I");
  // The identity is put in by hand because the file writes no MAT block for the first operation.
  std::vector<gemmi::Op> ops = {gemmi::Op::identity()};
  bool nocen = false;
  for (std::size_t k = 5; k < ini.size(); ++k) {
    if (ini[k] == "NOCEN") nocen = true;
    if (ini[k] != "MAT") continue;
    std::string triplet;
    // Each row holds three rotation coefficients and a translation. The row 0 1 0 0.5 becomes
    // "+y+6/12"; only the sign of a coefficient is used, so it is taken to be 0, 1 or -1.
    for (int row = 0; row < 3; ++row) {
      const std::vector<double> r = numbers_after(ini[k + 1 + row], 0);
      ASSERT_EQ(r.size(), 4u);
      std::string text;
      const char* axes[] = {"x", "y", "z"};
      for (int c = 0; c < 3; ++c)
        if (r[c] != 0) text += (r[c] < 0 ? "-" : "+") + std::string(axes[c]);
      // Rounding to twelfths restores the exact fraction from the printed decimals: 0.333 x 12 =
      // 3.996 gives 4/12.
      if (r[3] != 0) text += "+" + std::to_string(static_cast<int>(std::lround(r[3] * 12))) + "/12";
      triplet += (row ? "," : "") + text;
    }
    ops.push_back(gemmi::parse_triplet(triplet));
  }
  EXPECT_EQ(ini.back(), "$");
  // A missing NOCEN is passed on as the centre of symmetry; the CIF's operators are taken as the
  // full list, hence false.
  EXPECT_EQ(published::op_set(ops, !nocen), published::op_set(cif.ops, false));

  const std::vector<std::string> l5 = lines_of(cameron_l5i_text(m, {}));
  // Six heading lines, two lines per atom and the closing END: 45 atoms make 97 lines.
  ASSERT_EQ(l5.size(), 6u + 2u * static_cast<std::size_t>(m.atom_count) + 1u);
  for (int n = 0; n < m.atom_count; ++n) {
    const std::string& atom = l5[6 + 2 * n];
    const std::string& more = l5[7 + 2 * n];
    const published::Site* site = cif.site(m.labels[n]);
    ASSERT_NE(site, nullptr) << m.labels[n];
    // Column 21 lies just past the atom's number, which leaves the occupancy, the isotropic U and
    // x, y, z.
    const std::vector<double> v = numbers_after(atom, 21);
    ASSERT_EQ(v.size(), 5u) << atom;
    EXPECT_DOUBLE_EQ(v[0], 1.0);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(published::same(v[2 + k], site->xyz[k], 6)) << atom;
    const std::vector<double> u = numbers_after(more, 10);
    ASSERT_EQ(u.size(), 6u);
    // An atom with six U values in the CIF must have an isotropic U of exactly 0, its displacement
    // being on the CONTINUE line. For the others no displacement is compared.
    if (site->u) {
      EXPECT_EQ(v[1], 0.0) << atom;
      for (int k = 0; k < 6; ++k) EXPECT_TRUE(published::same(u[k], (*site->u)[k], 6)) << more;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Published, CameronFiles, ::testing::Values("sucrose", "alert"));

TEST(CameronFiles, PeaksAfterHklfAndTheDisplacementsOfEachKindOfAtom) {
  // Q9 stands before HKLF and must be ignored, the lower-case q3 is accepted with nothing after
  // its coordinates, and Q4 is dropped for having too few: three peaks remain.
  const std::string res =
      "TITL t\nQ9    1  0.1  0.2  0.3  11.0  0.05  9.9\nHKLF 4\n\nQ1    1  0.5000  0.2500  0.1250  11.0  0.05  "
      "1.2\nQ2    1  0.1 0.2 0.3 11 0.05 1.0\nq3 1 0.7 0.8 0.9\nQ4 1 0.1\nEND\n";
  const std::vector<PeakPosition> peaks = CAMINIQ(res);
  EXPECT_THAT(peaks, ::testing::ElementsAre(PeakPosition{0.5, 0.25, 0.125}, PeakPosition{0.1, 0.2, 0.3},
                                            PeakPosition{0.7, 0.8, 0.9}));
  // A coordinate that is not a number drops its peak, and without an HKLF line no peak is read at
  // all.
  EXPECT_TRUE(CAMINIQ("HKLF 4\nQ1 1 0.1 x.2 0.3\n").empty());
  EXPECT_TRUE(CAMINIQ("Q1 1 0.1 0.2 0.3\n").empty());

  StructureModel m;
  m.sfac_count = 2;
  m.sfac_names[0] = "C";
  m.sfac_names[1] = "Cl";
  m.atom_count = 3;
  // Types count from 1 into sfac_names. The atom labelled "H" has type 1 and so is written as C
  // below: the element comes from the type, not from the label.
  m.atom_type = {1, 2, 1};
  m.labels[0] = "C12";
  m.labels[1] = "Cl3";
  m.labels[2] = "H";
  m.occupancy = {1, 1, 1};
  m.u[0] = {0.03, 0.04, 0.05, 0.001, 0.002, 0.003};  // Ueq 0.04
  m.u[1] = {0.05, 0, 0, 0, 0, 0};
  m.u[2] = {-1.2, 0, 0, 0, 0, 0};  // rides on the atom before it: 1.2 x 0.05
  const std::vector<std::string> l5 = lines_of(cameron_l5i_text(m, peaks));
  // Three atoms and three peaks make the 6.
  EXPECT_EQ(l5[4], "READ NATOM =      6, NLAYER =    0, NELEMENT =    0, NBATCH =    0");
  EXPECT_EQ(l5[6], "ATOM C      12.000000   1.000000   0.000000   0.000000   0.000000   0.000000");
  EXPECT_EQ(l5[7], "CONTINUE     0.030000   0.040000   0.050000   0.001000   0.002000   0.003000");
  EXPECT_EQ(l5[8], "ATOM CL      3.000000   1.000000   0.050000   0.000000   0.000000   0.000000");
  EXPECT_EQ(l5[9], "CONTINUE     0.000000   0.000000   0.000000   0.000000   0.000000   0.000000");
  // A label without digits gets the number 1, and the riding U is 1.2 x 0.05 = 0.06.
  EXPECT_EQ(l5[10], "ATOM C       1.000000   1.000000   0.060000   0.000000   0.000000   0.000000");
  // Peaks follow the atoms, so the first is at 6 + 2 x 3 = 12, as element Q with occupancy 1 and U
  // 0.05.
  EXPECT_EQ(l5[12], "ATOM Q       1.000000   1.000000   0.050000   0.500000   0.250000   0.125000");
  EXPECT_EQ(l5.back(), "END");
}

TEST(CameronFiles, OneMatBlockPerOperationButTheFirst) {
  StructureModel m;
  m.operator_count = 2;
  m.operators[1] = xtalmath::RealSymOp::from_rows({{{-1, 0, 0, 0}, {0, 1, 0, 0.5}, {0, 0, -1, 0}}});
  m.lattice_point_count = 2;
  m.lattice_translations[1] = {0.5, 0.5, 0};
  m.acentric = 1;
  const std::string ini = cameron_ini_text(m);
  std::size_t blocks = 0;
  for (std::size_t at = ini.find("MAT\n"); at != std::string::npos; at = ini.find("MAT\n", at + 1)) ++blocks;
  // Two operators times two lattice points give 4 operations, less the identity.
  EXPECT_EQ(blocks, 3u);
  EXPECT_NE(
      ini.find("MAT\n           -1.000    0.000    0.000    0.000\n            0.000    1.000    0.000    0.500\n"),
      std::string::npos)
      << ini;
  // The centred copy of the identity.
  EXPECT_NE(
      ini.find("MAT\n            1.000    0.000    0.000    0.500\n            0.000    1.000    0.000    0.500\n"),
      std::string::npos)
      << ini;
  EXPECT_NE(ini.find("NOCEN\n$\n"), std::string::npos);
  // With a single operator no MAT block is expected, although lattice_point_count is still 2.
  m.operator_count = 1;
  EXPECT_EQ(cameron_ini_text(m).find("MAT"), std::string::npos);
}

// The first line is filled to 255 characters and the third to 80; the fourth begins with the
// model's path, 17 characters long.
TEST(CameronFiles, StartFileNamesTheFoldersAndTheModel) {
  const std::vector<std::string> lines = lines_of(camstart_text("/sys/", "/data/abc", "abc", "/data/abc/abc.res"));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].size(), 255u);
  EXPECT_EQ(lines[2].size(), 80u);
  EXPECT_EQ(lines[3].substr(0, 17), "/data/abc/abc.res");
}

}  // namespace
}  // namespace orvex
