// Project load, crystal system, diffractometer cell and matrix files, setting angles.
#include "orvex/model/model_load.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "orvex/model/model_services.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/spacegroups.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_units.hpp"
#include "orvex/core/project_state.hpp"
#include "shelx_test_support.hpp"

namespace orvex {
namespace {

using orvex_test::MessageBoxes;
using orvex_test::TempFolder;
using xtalmath::el;
// Multiplying by this turns degrees into radians, dividing turns radians into degrees.
constexpr double deg = std::numbers::pi / 180;

TEST(CrystalSystem, FromTheModelCell) {
  // Any two equal axes make a right-angled cell tetragonal, here a and c. Only an oblique beta
  // counts as monoclinic: the same cell with alpha 100 is triclinic.
  struct Case {
    xtalmath::UnitCell cell;
    const char* system;
  } cases[] = {
      {{10, 10, 12, 90, 90, 120}, "Trigonal"},    {{10, 10, 10, 80, 80, 80}, "Rhombohedral"},
      {{10, 11, 12, 90, 100, 90}, "Monoclinic"},  {{10, 11, 12, 100, 90, 90}, "Triclinic"},
      {{10, 10, 10, 90, 90, 90}, "Cubic"},        {{10, 12, 10, 90, 90, 90}, "Tetragonal"},
      {{10, 11, 12, 90, 90, 90}, "Orthorhombic"},
  };
  for (const auto& c : cases) EXPECT_EQ(crystal_system_of(c.cell), c.system);

  STRUCTURE_MODEL.reset();
  model_services().crystal_system_from_cif = [] { return std::string("Hexagonal"); };
  EXPECT_EQ(F_GETCRYSTALSYSTEM(), "Hexagonal");  // the default cell 1 1 1: no cell read
  // The CIF hook still answers "Hexagonal", so this shows that a cell that has been read takes
  // precedence over it.
  STRUCTURE_MODEL.cell = {10, 11, 12, 90, 100, 90};
  EXPECT_EQ(F_GETCRYSTALSYSTEM(), "Monoclinic");
  // The services are shared by all tests, so the hook must not outlive this one.
  model_services() = default_model_services();
}

TEST(DiffractometerFiles, OrientationMatrixFiles) {
  TempFolder dir;
  double lambda = 0;
  xtalmath::Mat3 ub{};
  // Three numbers on the first line mean that the file has no wavelength, and 0.71073 is assumed.
  READ_OMXFILE(dir.write("three.omx", "0.1 0.2 0.3\n0.4 0.5 0.6\n0.7 0.8 0.9\n"), lambda, ub);
  EXPECT_EQ(lambda, 0.71073);
  // el() counts rows and columns from 1, so (1, 2) is the second number of the first line.
  EXPECT_EQ(el(ub, 1, 2), 0.2);
  EXPECT_EQ(el(ub, 3, 1), 0.7);
  // A single number on the first line is the wavelength, and the matrix starts one line later.
  READ_OMXFILE(dir.write("four.omx", "1.54178\n0.1 0.2 0.3\n0.4 0.5 0.6\n0.7 0.8 0.9\n"), lambda, ub);
  EXPECT_EQ(lambda, 1.54178);
  EXPECT_EQ(el(ub, 2, 3), 0.6);
  // An incomplete matrix is dropped as a whole: identity and the default wavelength replace what
  // the previous call left in lambda and ub.
  READ_OMXFILE(dir.write("two.omx", "0.1 0.2 0.3\n0.4 0.5 0.6\nend\n"), lambda, ub);
  EXPECT_EQ(lambda, 0.71073);
  EXPECT_EQ(ub, (xtalmath::Mat3{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  READ_OMXFILE(dir / "missing.omx", lambda, ub);
  EXPECT_EQ(ub, (xtalmath::Mat3{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

// One line of a cell block: an axis with its su, then an angle with its su. Three such lines make
// a cell.
std::string xpr_line(double len, double len_su, double ang, double ang_su) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "   %9.4f  %8.4f         %9.3f  %8.3f\n", len, len_su, ang, ang_su);
  return buf;
}

TEST(DiffractometerFiles, FirstAndLastAccurateCell) {
  TempFolder dir;
  // The two headers differ in indentation and trailing text, yet both must be found. The blocks
  // differ in every length, so the results show which one was read.
  const auto xpr = dir.write("p.xpr", "# CAD4 Express\n\n  Accurate cell using set4 (25 reflections)\n" +
                                          xpr_line(10.1, 0.001, 90.001, 0.002) + xpr_line(11.1, 0.001, 95.5, 0.01) +
                                          xpr_line(12.1, 0.001, 119.99, 0.005) + "Accurate cell using set4\n" +
                                          xpr_line(10.2, 0.002, 89.5, 0.01) + xpr_line(11.2, 0.002, 95.6, 0.01) +
                                          xpr_line(12.2, 0.002, 90.0, 0.01));
  ExperimentCell first, last;
  ASSERT_TRUE(read_accurate_cell(xpr, AccurateCellBlock::first, first));
  ASSERT_TRUE(read_accurate_cell(xpr, AccurateCellBlock::last, last));
  EXPECT_EQ(first.lengths, (std::array<double, 3>{10.1, 11.1, 12.1}));
  // 90.001 is 0.5 su from 90 and 119.99 is 2 su from 120, so both snap; 95.5 is near neither and
  // stays.
  EXPECT_EQ(first.angles, (std::array<double, 3>{90, 95.5, 120}));  // within 6 su of 90 and 120
  // A snapped angle counts as exact, so its su is set to zero.
  EXPECT_EQ(first.angle_su[0], 0.0);
  EXPECT_EQ(last.lengths, (std::array<double, 3>{10.2, 11.2, 12.2}));
  // 0.5 degrees off with an su of 0.01 is 50 su, far too much to snap to 90.
  EXPECT_EQ(last.angles[0], 89.5);
  EXPECT_EQ(last.length_su[2], 0.002);
  // A block cut short.
  ExperimentCell cut;
  // The return value alone tells that the block was incomplete: the axis read before the end of
  // the file is already in the cell.
  EXPECT_FALSE(read_accurate_cell(dir.write("c.xpr", "Accurate cell using set4\n" + xpr_line(9, 0.1, 90, 0.1)),
                                  AccurateCellBlock::first, cut));
  EXPECT_EQ(cut.lengths[0], 9);
}

// The reciprocal basis of a cell as matrix columns (Busing & Levy, Acta Cryst. 22 (1967) 457,
// the B matrix), turned by a rotation: cell_from_ub must give the cell back.
TEST(DiffractometerFiles, CellFromOrientationMatrix) {
  const double a = 7.5, b = 9.25, c = 11.0, al = 82 * deg, be = 101 * deg, ga = 95 * deg;
  // The direct volume, needed for the reciprocal axis lengths such as a* = b c sin(alpha) / V.
  const double v = a * b * c *
                   std::sqrt(1 - std::cos(al) * std::cos(al) - std::cos(be) * std::cos(be) -
                             std::cos(ga) * std::cos(ga) + 2 * std::cos(al) * std::cos(be) * std::cos(ga));
  const double as = b * c * std::sin(al) / v, bs = a * c * std::sin(be) / v, cs = a * b * std::sin(ga) / v;
  // Cosines of the reciprocal angles beta* and gamma*, which place b* and c* relative to a*.
  const double cbs = (std::cos(al) * std::cos(ga) - std::cos(be)) / (std::sin(al) * std::sin(ga));
  const double cgs = (std::cos(al) * std::cos(be) - std::cos(ga)) / (std::sin(al) * std::sin(be));
  const double sgs = std::sqrt(1 - cgs * cgs);
  // The columns are a*, b* and c*, with a* along x and b* in the x,y plane, hence the zeros below
  // the diagonal.
  const double B[3][3] = {
      {as, bs * cgs, cs * cbs}, {0, bs * sgs, -cs * std::sqrt(1 - cbs * cbs) * std::cos(al)}, {0, 0, 1 / c}};
  const double t = 0.7;  // a rotation about z and one about x
  // The product of the rotation about z and the one about x, the latter acting first. Being
  // orthogonal, it leaves the lengths and angles of the columns of B unchanged, which is why the
  // same cell must come back.
  const double U[3][3] = {{std::cos(t), -std::sin(t) * std::cos(t), std::sin(t) * std::sin(t)},
                          {std::sin(t), std::cos(t) * std::cos(t), -std::cos(t) * std::sin(t)},
                          {0, std::sin(t), std::cos(t)}};
  xtalmath::Mat3 ub{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0;
      for (int k = 0; k < 3; ++k) s += U[i][k] * B[k][j];
      // The loops count from 0 and el() from 1.
      el(ub, i + 1, j + 1) = s;
    }
  const std::array<double, 6> cell = xtalmath::cell_from_ub(ub).parameters();
  const double expected[] = {7.5, 9.25, 11.0, 82, 101, 95};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(cell[k], expected[k], 1e-4) << k;
}

TEST(DiffractometerFiles, SettingAngles) {
  // A cubic cell of 10 A with its axes along the laboratory axes.
  const xtalmath::Mat3 ub{0.1, 0, 0, 0, 0.1, 0, 0, 0, 0.1};
  const double lambda = 0.71073;
  double theta, omega, phi, chi;
  // Starts at a value that is not expected back, so a call that leaves the flag unset is noticed.
  int error = -1;
  // 0 0 2: along z (x3 > 0); psi 0 gives omega = theta, chi = chi0 = 90. Bragg: sin theta = lambda/(2d), d = 5.
  ANGLE1(0, 0, 2, ub, lambda, 0, theta, omega, phi, chi, error);
  EXPECT_EQ(error, 0);
  // With d = 5 the sine is 0.71073 / 10 = 0.071073, so theta is about 4.08 degrees.
  EXPECT_NEAR(theta, std::asin(lambda / 10) / deg, 1e-9);
  EXPECT_NEAR(omega, theta, 1e-9);
  EXPECT_NEAR(chi, 90, 1e-9);
  // 2 0 0: in the equator (chi0 = 0, psi 0): chi 0, phi = phi0 = atan2(-x1, x2) = -90.
  ANGLE1(2, 0, 0, ub, lambda, 0, theta, omega, phi, chi, error);
  EXPECT_NEAR(chi, 0, 1e-12);
  EXPECT_NEAR(phi, -90, 1e-9);
  EXPECT_NEAR(omega, theta, 1e-9);
  // 0 2 0 with psi 90: chi0 = 0 and sin psi > 0: omega = theta + atan2(1, 0) = theta + 90,
  // phi = 0 + atan2(-1, 0) = -90, chi = atan2(1, 0) = 90.
  ANGLE1(0, 2, 0, ub, lambda, 90, theta, omega, phi, chi, error);
  EXPECT_NEAR(omega, theta + 90, 1e-9);
  EXPECT_NEAR(phi, -90, 1e-9);
  EXPECT_NEAR(chi, 90, 1e-9);
  // Beyond the limiting sphere: 2 sin theta = lambda |h| > 2.
  ANGLE1(30, 0, 0, ub, lambda, 0, theta, omega, phi, chi, error);
  EXPECT_EQ(error, 1);
  EXPECT_EQ(theta, 90);
  // 0 0 -2: chi0 = -90 < 0, so chi changes sign and omega and phi turn by 180:
  // omega = theta + 180 + 180 -> theta, phi = 0 + atan2(-0, -1) + 180 -> 0, chi = -90.
  ANGLE1(0, 0, -2, ub, lambda, 0, theta, omega, phi, chi, error);
  EXPECT_NEAR(omega, theta, 1e-9);
  EXPECT_NEAR(phi, 0, 1e-9);
  EXPECT_NEAR(chi, -90, 1e-9);
}

TEST(DiffractometerFiles, CalculatorOfTheIndices) {
  MessageBoxes boxes;
  Cad4AngleCalculator c;
  c.ub = {0.1, 0, 0, 0, 0.1, 0, 0, 0, 0.1};
  // A stale value: with the indices still 0 0 0 there is no reflection, and theta must be cleared.
  c.theta = 5;
  calculate_cad4_angles(c);
  EXPECT_EQ(c.theta, 0);
  c.l = 2;
  calculate_cad4_angles(c);
  EXPECT_NEAR(c.theta, std::asin(0.071073) / deg, 1e-9);
  EXPECT_NEAR(c.chi_bisect, 90, 1e-9);
  // |h| = 4 gives sin theta = 1.42. The calculator reports this in a box and clears the angles, so
  // those of 0 0 2 do not remain.
  c.l = 40;
  calculate_cad4_angles(c);
  EXPECT_TRUE(boxes.has("Impossible value for theta"));
  EXPECT_EQ(c.theta, 0);
  EXPECT_EQ(c.chi_bisect, 0);
}

// Loading works on global state: project, model, services and diffractometer cell. The fixture
// points the project at a temporary folder and undoes the shared settings that would affect later
// tests.
class ProjectLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    model_test::load_elements();
    saved_cwd = std::filesystem::current_path();
    // Folder and name come before OVXFILESETUP, which takes no arguments and so depends on the
    // shared state.
    PROJECT_STATE.structure_folder = dir.path().string();
    PROJECT_STATE.structure_name = "demo";
    OVXFILESETUP();
  }
  void TearDown() override {
    // The temporary folder is destroyed after TearDown, so the process must not be left standing
    // in it.
    std::filesystem::current_path(saved_cwd);
    set_startup_finished(false);
    model_services() = default_model_services();
    EXPERIMENT_CELL.clear();
  }
  TempFolder dir;
  std::filesystem::path saved_cwd;
};

TEST_F(ProjectLoad, MissingInsGivesAnEmptyModel) {
  MessageBoxes boxes;
  // Leftovers of an earlier model, to show that a failed load clears them instead of keeping the
  // old atoms and centricity.
  STRUCTURE_MODEL.atom_count = 5;
  CRYSTAL_INFO.centricity = 'a';
  EXPECT_EQ(F_INITIALISE(), 2);
  EXPECT_TRUE(boxes.has("No .INS file was found for structure demo")) << boxes;
  EXPECT_EQ(STRUCTURE_MODEL.atom_count, 0);
  EXPECT_EQ(CRYSTAL_INFO.centricity, 'u');
  EXPECT_EQ(CRYSTAL_INFO.space_group, "unknown");
  EXPECT_EQ(STRUCTURE_MODEL.quiet, 1);
}

TEST_F(ProjectLoad, LoadsTheInsAndAfterStartUpTheXpr) {
  dir.write("demo.ins", "CELL 0.71073 10 11 12 90 95 90\nSFAC C\nUNIT 4\nC1 1 0.1 0.2 0.3\nEND\n");
  dir.write("demo.xpr", "Accurate cell using set4\n" + xpr_line(10.2, 0.002, 90, 0.01) +
                            xpr_line(11.2, 0.002, 95.6, 0.01) + xpr_line(12.2, 0.002, 90.0, 0.01));
  model_services().hm_space_group = [] { return std::string("P 21/c"); };
  // A name that is not the project's own: a load during start-up keeps it, a load after start-up
  // puts the project's hkl file in its place.
  FILE_NAME_TABLE[file_slot::current_reflection_file] = "other.hkl";
  {
    MessageBoxes boxes;
    F_INITIALISE();
    // The .xpr is already there with a different cell, but before start-up has finished nothing is
    // asked about it.
    EXPECT_TRUE(boxes.empty()) << boxes;
    EXPECT_EQ(STRUCTURE_MODEL.atom_count, 1);
    EXPECT_EQ(CRYSTAL_INFO.space_group, "P 21/c");
    EXPECT_EQ(FILE_NAME_TABLE[file_slot::current_reflection_file], "other.hkl");
  }
  set_startup_finished(true);
  MessageBoxes boxes;
  boxes.answer = 2;  // do not update the .ins
  F_INITIALISE();
  ASSERT_EQ(boxes.size(), 1u) << boxes;
  EXPECT_EQ(boxes[0].kind, 'Q');
  // Declining the update only leaves the .ins alone; the diffractometer cell is still taken over,
  // 10.2 against the 10 of the .ins.
  EXPECT_EQ(EXPERIMENT_CELL.lengths[0], 10.2);
  EXPECT_EQ(FILE_NAME_TABLE[file_slot::current_reflection_file], FILE_NAME_TABLE[file_slot::hkl]);
}

TEST_F(ProjectLoad, SpaceGroupOfTheLoadedModel) {
  // The table must be loaded before the model, since the group is looked up from the lattice and
  // symmetry cards.
  ASSERT_EQ(load_sginfo(orvex_test::data_file("sginfo.dat"), SPACEGROUP_TABLE), SginfoStatus::ok);
  // LATT 1 is primitive with an inversion centre; together with this one operator it makes P 21/c
  // with b as the unique axis.
  dir.write("demo.ins", "CELL 0.71073 10 11 12 90 95 90\nLATT 1\nSYMM -X, 1/2+Y, 1/2-Z\nEND\n");
  F_INITIALISE();
  EXPECT_EQ(CRYSTAL_INFO.space_group, "P 1 21/c 1");
  // Emptied again because the table is shared with the other tests.
  SPACEGROUP_TABLE = SpaceGroupTable{};
}

TEST_F(ProjectLoad, ReadersOnTheProjectFiles) {
  // The a axis tells which source was read: 10 for the .ins, 20 for the .res, 30 for the listing
  // further down, and 1 for the default cell of an empty model.
  dir.write("demo.ins", "CELL 0.71073 10 11 12 90 95 90\nEND\n");
  dir.write("demo.res", "CELL 0.71073 20 21 22 90 95 90\nEND\n");
  STRUCTURE_MODEL.quiet = 0;
  int mode = 2;
  SXMDLIN(mode);
  EXPECT_EQ(STRUCTURE_MODEL.cell.parameters()[0], 20);
  EXPECT_EQ(STRUCTURE_MODEL.quiet, 1);
  SXMDLIN1(20);
  EXPECT_EQ(STRUCTURE_MODEL.reader_status, reader_status::USED_RES);

  // A file another module holds open is not read.
  {
    MessageBoxes boxes;
    open_unit(31, dir / "demo.ins", std::ios::in);
    mode = 1;
    SXMDLIN(mode);
    EXPECT_TRUE(boxes.has("SHELX file is already open !!"));
    // The refused read does not keep the model loaded before: a is back at the default 1, not 20.
    EXPECT_EQ(STRUCTURE_MODEL.cell.parameters()[0], 1);
    CHECK_OPEN(31);
  }
  // shelxl.lst of the structure folder comes first; without an atom table it falls back.
  dir.write("shelxl.lst", " TITL from the listing\n CELL 0.71073 30 31 32 90 90 90\n HKLF 4\n");
  // The listing has a cell but no atoms. Both the status and a = 20 show that the .res was used
  // and that nothing of the listing's 30 remains.
  SXMDLIN1(20);
  EXPECT_EQ(STRUCTURE_MODEL.reader_status, reader_status::USED_RES);
  EXPECT_EQ(STRUCTURE_MODEL.cell.parameters()[0], 20);
}

}  // namespace
}  // namespace orvex
