// The CRYSTALS start script of the published structures against their CIFs (read with gemmi), the
// site multiplicity of its occupancies, LIST 30 from the project's CIFs, and the run in "wincrys" with a
// stand-in in place of CRYSTALS.
#include "orvex/refine/crystals.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "orvex/model/shelx_reader.hpp"
#include "parst_project.hpp"
#include "parst_published.hpp"

namespace orvex {
namespace {

using test::lines_of;
using test::numbers_after;
namespace fs = std::filesystem;
using orvex_test::read_file;

class CrystalsScript : public test::FrontEndProject, public ::testing::WithParamInterface<const char*> {};

// Finds the atom list by its heading, then reads each atom's pair of lines by fixed columns, so a
// shifted field fails here even if its value is right.
TEST_P(CrystalsScript, HoldsThePublishedModel) {
  use_structure(GetParam());
  const published::Structure cif = published::read(GetParam());
  int mode = 1;
  SXMDLIN(mode);
  const StructureModel& m = STRUCTURE_MODEL;
  // The space group is handed in by the caller, not taken from the model; it comes back on the
  // SPACEGROUP line filled to ten characters.
  const std::vector<std::string> lines = lines_of(crystals_start_script(m, "P 21", List30{}));
  ASSERT_GT(lines.size(), 10u);
  EXPECT_EQ(lines[0], "#SCRIPT INORVEX");
  const std::vector<double> cell = numbers_after(lines[2], 5);
  ASSERT_EQ(cell.size(), 6u);
  for (int k = 0; k < 6; ++k) EXPECT_TRUE(published::same(cell[k], cif.cell[k], k < 3 ? 4 : 3)) << lines[2];
  EXPECT_EQ(lines[3], "SPACEGROUP P 21      ");
  EXPECT_EQ(lines[6], "FILE SHELX.HKL");

  std::size_t at = 0;
  while (at < lines.size() && lines[at] != "#LIST      5") ++at;
  // Fails here when the heading was not found, before the lines after it are indexed.
  ASSERT_LT(at + 2, lines.size());
  // The count is right-justified in seven columns after the 13 characters of "READ NATOM = ",
  // which makes the 20 compared.
  EXPECT_EQ(lines[at + 1].substr(0, 20),
            "READ NATOM = " + std::string(7 - std::to_string(m.atom_count).size(), ' ') + std::to_string(m.atom_count));
  for (int n = 0; n < m.atom_count; ++n) {
    // The heading, the READ line and one more line come before the first atom, hence at + 3; each
    // atom then takes an ATOM line and a CON line.
    const std::string& atom = lines[at + 3 + 2 * n];
    const std::string& con = lines[at + 4 + 2 * n];
    ASSERT_EQ(atom.substr(0, 5), "ATOM ");
    ASSERT_EQ(con.substr(0, 12), "CON U[11]=  ");
    const published::Site* site = cif.site(m.labels[n]);
    ASSERT_NE(site, nullptr) << m.labels[n];
    // The number is the atom's place in the list, counted from 1, and need not be the number in
    // its label.
    EXPECT_EQ(std::stoi(atom.substr(7, 6)), n + 1);
    const std::vector<double> v = numbers_after(atom, 31);
    ASSERT_EQ(v.size(), 3u) << atom;
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(published::same(v[k], site->xyz[k], 6)) << atom;
    const std::vector<double> u = numbers_after(con, 12);
    ASSERT_EQ(u.size(), 6u);
    if (site->u) {
      // Columns 28 to 30 hold the displacement flag: 0 when the CON line carries six anisotropic
      // values, 1 for an isotropic atom.
      EXPECT_EQ(atom.substr(28, 3), "  0") << atom;
      for (int k = 0; k < 6; ++k) EXPECT_TRUE(published::same(u[k], (*site->u)[k], 6)) << con;
    } else {
      EXPECT_EQ(atom.substr(28, 3), "  1") << atom;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Published, CrystalsScript, ::testing::Values("sucrose", "alert"));

// Expects whole lines of the script for a small model with one atom on a twofold axis, one in a
// general position and one riding hydrogen.
TEST(CrystalsScript, WritesOccupanciesByTheSiteAndRidingAtomsIsotropic) {
  StructureModel m;
  m.cell = xtalmath::UnitCell(std::array<double, 6>{10, 11, 12, 90, 100, 90});
  m.cell_su = {0.002, 0, 0, 0, 0.01, 0};
  // P2/m-like: a twofold axis along b through the origin, and the centre.
  m.operator_count = 2;
  m.operators[1] = xtalmath::RealSymOp::from_rows({{{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}}});
  // Adds the centre, which turns the two operators into four operations; the multiplicities below
  // count on it.
  m.acentric = 0;
  m.sfac_count = 2;
  m.sfac_names[0] = "C";
  m.sfac_names[1] = "H";
  m.unit_counts = {8, 8};
  m.atom_count = 3;
  m.atom_type = {1, 1, 2};
  m.labels[0] = "C1";
  m.labels[1] = "C2";
  m.labels[2] = "H2";
  m.xyz[0] = {0, 0.3, 0};      // on the axis and... not on the centre: twofold and itself
  m.xyz[1] = {0.1, 0.2, 0.3};  // general
  m.xyz[2] = {0.15, 0.25, 0.35};
  // C1 is half occupied in the model because it lies on the axis. The script multiplies by the
  // site's multiplicity, 0.5 x 2 = 1, which is why its ATOM line shows 1.000000.
  m.occupancy = {0.5, 1.0, 1.0};
  m.u[0] = {0.02, 0.03, 0.04, 0, 0.001, 0};
  m.u[1] = {0.05, 0, 0, 0, 0, 0};
  m.u[2] = {-1.2, 0, 0, 0, 0, 0};
  m.free_variable_count = 1;
  m.free_variables[0] = 0.75;
  // Counts the operations that leave the point in place: here the identity and the twofold axis,
  // as the centre would move y from 0.3 to -0.3.
  EXPECT_EQ(OVXGETSGM(m, m.xyz[0]), 2);
  EXPECT_EQ(OVXGETSGM(m, m.xyz[1]), 1);
  // The axis takes this point to (-0.5, 0.5, -0.5), which is the same site one cell away, so
  // lattice shifts must be allowed for to reach 4.
  EXPECT_EQ(OVXGETSGM(m, {0.5, 0.5, 0.5}), 4);  // on every element of 2/m
  const std::vector<std::string> lines = lines_of(crystals_start_script(m, "P2/m", List30{}));
  // Compares complete lines, so spacing and the number of decimals are tested along with the
  // values.
  const auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has("CONTENT  C    8 H    8"));
  EXPECT_TRUE(has("DATA  0.71073 FSQ"));
  // The first number is the first free variable, 0.75.
  EXPECT_TRUE(has("OVERALL     0.750000  0.050000  0.050000  1.000000  0.000000         0.0000000"));
  EXPECT_TRUE(has("ATOM C      1       1.000000  0   0.000000   0.300000   0.000000"));
  EXPECT_TRUE(has("ATOM C      2       1.000000  1   0.100000   0.200000   0.300000"));
  EXPECT_TRUE(has("CON U[11]=     0.050000   0.000000   0.000000   0.000000   0.000000   0.000000"));
  // su(a) 0.002: 0.002^2 / 0.0001 = 0.04. Lengths take the same divisor as the angle below,
  // without the factor for degrees.
  EXPECT_TRUE(has("MATRIX    0.040000  0.000000  0.000000  0.000000  0.000000  0.000000"));
  // su(beta) 0.01 degrees: (0.01 x 0.0174532924)^2 / 0.0001 = 0.000305
  EXPECT_TRUE(has("CONTIN    0.000305  0.000000"));
  // The line must occur twice, for C2 and for H2: the riding atom is written with 0.05, not with
  // 1.2 x 0.05 = 0.06. C1 has its own anisotropic values and does not count.
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       std::string("CON U[11]=     0.050000   0.000000   0.000000   0.000000   0.000000   0.000000")),
            2);

  // Without atoms the whole atom list is left out, while LIST 30 is still written.
  m.atom_count = 0;
  const std::string empty = crystals_start_script(m, "P2/m", List30{});
  EXPECT_EQ(empty.find("#LIST      5"), std::string::npos);
  EXPECT_NE(empty.find("#LIST 30"), std::string::npos);
}

class CrystalsRun : public test::FrontEndProject {};

// Goes through three states of the project's CIFs, rewriting or removing them between reads, to
// see which values are found, which are shortened and what is put for those not given.
TEST_F(CrystalsRun, List30ComesFromTheProjectsCifs) {
  use_structure("sucrose");
  write(folder_ / "dreduc.cif",
        "data_d\n_cell_measurement_reflns_used 24.6\n_cell_measurement_theta_min 2.5\n_cell_measurement_theta_max "
        "27.9\n_cell_measurement_temperature 100(2)\n_diffrn_reflns_limit_h_min -10\n_diffrn_reflns_limit_h_max "
        "10\n_diffrn_reflns_limit_k_min -11\n_diffrn_reflns_limit_k_max 11\n_diffrn_reflns_limit_l_min "
        "-14\n_diffrn_reflns_limit_l_max 14\n_diffrn_measurement_device_type 'Enraf-Nonius CAD4'\n");
  write(folder_ / "struct.cif",
        "data_abc\n_exptl_crystal_colour colourless\n_computing_structure_solution 'shelxs-97'\n");
  const List30 l = read_list30(folder_);
  // 24.6 is rounded to the nearest whole number, not cut to 24.
  EXPECT_EQ(l.norient, 25);
  // The maker's name is dropped from 'Enraf-Nonius CAD4', as the version is from 'shelxs-97'
  // below.
  EXPECT_EQ(l.instrument, "CAD4");
  EXPECT_EQ(l.scan_mode, "unknown");
  // The reduction's default has a capital U, unlike the other "unknown" values; the comparison is
  // exact.
  EXPECT_EQ(l.reduction, "Unknown");
  EXPECT_EQ(l.solution, "SHELXS");
  EXPECT_EQ(l.colour, "colourless");
  EXPECT_EQ(l.shape, "unknown");
  const std::string text = list30_text(l);
  EXPECT_NE(text.find("CONTINUE NORIENT=     25\n"), std::string::npos) << text;
  EXPECT_NE(text.find("CONTINUE HMIN= -10\n"), std::string::npos);
  // The uncertainty in 100(2) is left out and two decimals are written.
  EXPECT_NE(text.find("CONTINUE TEMPERATURE= 100.00\n"), std::string::npos);
  EXPECT_NE(text.find("CONTINUE INSTRUMENT= CAD4\nINDEXRANGE\n"), std::string::npos);
  EXPECT_NE(text.find("CONTINUE SOLUTION= SHELXS\nCOLOUR colourless\nSHAPE unknown\nEND\n"), std::string::npos);

  // The crystal's sizes as struct.cif gives them; one that no crystal has (1e9 mm: no field of LIST 30 holds
  // it) is not known, as the crystal-data sheet and the absorption corrections take it.
  write(folder_ / "struct.cif",
        "data_abc\n_exptl_crystal_size_max 1e9\n_exptl_crystal_size_mid 0.20\n_exptl_crystal_size_min 0.10\n");
  const std::string sized = list30_text(read_list30(folder_));
  // The sizes run from smallest to largest, the reverse of the CIF above, and the size that is not
  // known is written as 0.00.
  EXPECT_NE(sized.find("CONTINUE MINSIZE=   0.10\nCONTINUE MEDSIZE=   0.20\nCONTINUE MAXSIZE=   0.00\n"),
            std::string::npos)
      << sized;

  write(folder_ / "dreduc.cif",
        "data_d\n_diffrn_measurement_device_type KappaCCD\n_computing_data_reduction 'Denzo and Scalepack'\n");
  // With struct.cif gone nothing names the solution program, so the field must fall back to
  // "unknown".
  fs::remove(folder_ / "struct.cif");
  const List30 ccd = read_list30(folder_);
  // The scan mode follows from the device type: KappaCCD gives "Phiomega", where the CAD4 above
  // left it unknown.
  EXPECT_EQ(ccd.scan_mode, "Phiomega");
  EXPECT_EQ(ccd.reduction, "Denzo");
  EXPECT_EQ(ccd.solution, "unknown");
}

// Three runs share one project: without a program, with one, and again with a script already
// there.
TEST_F(CrystalsRun, StartsTheProgramInItsFolderOrAdvises) {
  use_structure("sucrose");
  RUN_CRYSTALS();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_THAT(boxes_.front().text, ::testing::HasSubstr("Program CRYSTALS not available"));
  // The missing program has to be noticed before anything is made, so no folder is left behind.
  EXPECT_FALSE(fs::exists(folder_ / "wincrys"));
  // Emptied so that the check after the next run sees that run's messages alone.
  boxes_.clear();

  const fs::path crystals = root_ / "bin" / "crystals";
  fs::create_symlink(ORVEX_OUTSIDE_STANDIN, crystals);
  EXTERNAL_PROGRAM_TABLE[program_slot::Crystals] = crystals.string();
  RUN_CRYSTALS();
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  const fs::path record = folder_ / "wincrys" / "crystals-args.txt";
  // The started program writes its record in its own time, so the test waits for the file before
  // reading it.
  test::appears(record);
  // The folder the program ran in comes first, then its arguments, starting with the same folder
  // with a slash at the end.
  EXPECT_THAT(test::standin_record(record),
              ::testing::ElementsAre((folder_ / "wincrys").string(), (folder_ / "wincrys").string() + "/", "/d",
                                     "CRYUSEFILE", "IMPORT"));
  EXPECT_EQ(read_file(folder_ / "wincrys" / "shelx.ins"), read_file(folder_ / "abc.ins"));
  // Compares the size alone, while shelx.ins is compared in full.
  EXPECT_EQ(fs::file_size(folder_ / "wincrys" / "shelx.hkl"), fs::file_size(folder_ / "abc.hkl"));
  const std::string script = read_file(folder_ / "wincrys" / "import");
  // Here the symbol comes from the project itself; "P 1 21 1" has eight characters and is filled
  // to ten.
  EXPECT_NE(script.find("\nSPACEGROUP P 1 21 1  \n"), std::string::npos) << script.substr(0, 200);
  EXPECT_NE(script.find("#SCRIPT XORVEX\nEND\n"), std::string::npos);

  // A second run keeps the script the user may have edited.
  write(folder_ / "wincrys" / "import", "#edited\n");
  fs::remove(record);
  RUN_CRYSTALS();
  EXPECT_EQ(read_file(folder_ / "wincrys" / "import"), "#edited\n");
}

}  // namespace
}  // namespace orvex
