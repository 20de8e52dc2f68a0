// The crystal-data getters: CIF items read as CIF reads them (exact data names, values on their own lines,
// quoted or in text fields, loops, numbers with their standard uncertainties, the files tried in order),
// checked against gemmi's reading of the published CIFs; the model computations against values worked out by
// hand or published with sucrose, and the syntax check through the outside checker.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gemmi/cif.hpp>

#include "crystal_data_test_support.hpp"
#include "orvex/model/crystal_data.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/model_helpers.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "xtalmath/text.hpp"

namespace orvex::model_test {
namespace {

constexpr double pi = 3.14159265358979323846;

class Getters : public CrystalProject {};

TEST_F(Getters, ItemsOfStructCifWithUncertaintiesExactNamesAndTheirOwnOccurrenceRules) {
  folder_.write("struct.cif",
                "data_sucrose\n"
                "_cell_measurement_temperature     100(2)\n"
                "_cell_measurement_theta_max       27.5(1)\n"
                "_cell_measurement_theta_min       ?\n"
                "_cell_measurement_theta_min       2.3\n"
                "_exptl_crystal_density_meas_temp  150\n"
                "_exptl_crystal_density_meas       1.52(2)\n"
                "_exptl_crystal_colour             'pale yellow'\n"
                "_exptl_crystal_description\n"
                "'block'\n"
                "_exptl_crystal_size_max           0.30\n"
                "_exptl_crystal_size_mid           0.20\n"
                "_exptl_crystal_size_min           0.10\n"
                "_exptl_crystal_size_max           0.35\n"
                "_cell_formula_units_Z             4\n"
                "_symmetry_Int_Tables_number       166\n"
                "_symmetry_cell_setting            trigonalH\n"
                "_diffrn_radiation_probe           Neutron\n"
                "_exptl_crystal_density_method     'flotation in CCl4'\n");
  folder_.write("import.cif", "_chemical_formula_sum 'C6 H6'\n");
  EXPECT_DOUBLE_EQ(F_GETCELLTEMP(), 100.0);  // the su does not hide the value
  EXPECT_DOUBLE_EQ(F_GETCELLMAXTHETA(), 27.5);
  EXPECT_DOUBLE_EQ(F_GETCELLMINTHETA(), 2.3);  // "?" passed over
  EXPECT_DOUBLE_EQ(F_GETEXPTDENSITY(), 1.52);  // not the _temp item
  EXPECT_EQ(F_GETCRYSTALCOLOR(), "pale yellow");
  EXPECT_EQ(F_GETCRYSTALDESCR(), "block");
  EXPECT_EQ(F_GETCRYSTALSIZE(), "0.30 0.20 0.10");  // the first of each
  EXPECT_DOUBLE_EQ(F_GETMAXCRYSTSIZE(), 0.35);      // the last
  EXPECT_EQ(F_GETIZ(), 4);
  EXPECT_EQ(F_GETSPGPNUMBER(), 166);
  EXPECT_EQ(F_GETPTGPSYMBOL(), "-3m1");
  EXPECT_EQ(F_GETCRYSTALSYSTEM1(), "Trigonal");
  EXPECT_EQ(F_GETPROBERADIATION(), "neutron");
  EXPECT_EQ(F_GETDENSITYMETHOD(), "flotation in CCl4");
  EXPECT_EQ(F_GETCHEMICALFORMULA(), "");  // import.cif is read only without STRUCT.CIF
  EXPECT_EQ(model_services().probe_radiation(), "neutron");
  EXPECT_EQ(model_services().crystal_system_from_cif(), "Trigonal");
}

TEST_F(Getters, DefaultsWithoutFilesAndFallbackFilesInTheirOrder) {
  EXPECT_DOUBLE_EQ(F_GETCELLTEMP(), 293.0);
  EXPECT_EQ(F_GETCRYSTALDESCR(), "");  // a shape nobody gave is asked for, not made up
  EXPECT_EQ(F_GETPROBERADIATION(), "x-ray");
  EXPECT_EQ(F_GETDENSITYMETHOD(), "not measured");
  EXPECT_EQ(F_GETCRYSTALSYSTEM1(), "unknown");
  EXPECT_EQ(F_GETPTGPSYMBOL(), "");
  EXPECT_DOUBLE_EQ(F_GETMEANRADIUS(), 0.0);
  folder_.write("IMPORT.CIF", "_chemical_formula_sum 'C6 H6'\n_space_group_crystal_system monoclinic\n");
  folder_.write("datcol.cif", "_cell_measurement_reflns_used 25\n_cell_measurement_theta_max 12.50\n");
  folder_.write("dreduc.cif", "_cell_measurement_reflns_used 99\n_cell_measurement_temperature 150.0(1)\n");
  EXPECT_EQ(F_GETCHEMICALFORMULA(), "C6 H6");
  EXPECT_EQ(F_GETCRYSTALSYSTEM1(), "Monoclinic");
  EXPECT_EQ(F_GETCELLREFLNS(), 25);  // datcol.cif before dreduc.cif
  EXPECT_DOUBLE_EQ(F_GETCELLMAXTHETA(), 12.5);
  EXPECT_DOUBLE_EQ(F_GETCELLTEMP(), 150.0);
}

// A value stands where CIF allows: on the line after its name, quoted or not, or in a text field; "?" and "."
// give none, whatever item they stand for.
TEST_F(Getters, ValuesOnTheirOwnLinesQuotedOrInTextFieldsAndNulls) {
  folder_.write("struct.cif",
                "data_x\n"
                "_exptl_crystal_description\nblock\n"
                "_exptl_crystal_colour\n  'pale red'\n"
                "_chemical_formula_sum\n;\nC12 H22\n O11\n;\n"
                "_exptl_crystal_size_max\n0.30\n_exptl_crystal_size_mid \"0.20\"\n_exptl_crystal_size_min\n;\n0.10\n;\n"
                "_cell_formula_units_Z\n  4\n"
                "_space_group_crystal_system ?\n"
                "_exptl_crystal_density_method .\n");
  EXPECT_EQ(F_GETCRYSTALDESCR(), "block");
  EXPECT_EQ(F_GETCRYSTALCOLOR(), "pale red");
  EXPECT_EQ(F_GETCHEMICALFORMULA(), "C12 H22 O11");
  EXPECT_EQ(F_GETCRYSTALSIZE(), "0.30 0.20 0.10");
  EXPECT_GT(F_GETMEANRADIUS(), 0.0);
  EXPECT_EQ(F_GETIZ(), 4);
  EXPECT_EQ(F_GETCRYSTALSYSTEM1(), "unknown");
  EXPECT_EQ(F_GETDENSITYMETHOD(), "not measured");
  const auto item = struct_cif_item("_exptl_crystal_size_max");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->text, "0.30");
  EXPECT_EQ(item->file, "struct.cif");
  EXPECT_EQ(item->line, 12);
  EXPECT_FALSE(struct_cif_item("_exptl_crystal_size_other"));
  // A negative size or one with its unit is no size a correction may take.
  folder_.write("struct.cif", "_exptl_crystal_size_max -0.2\n_exptl_crystal_size_min 0.2mm\n");
  EXPECT_DOUBLE_EQ(F_GETMAXCRYSTSIZE(), 0.0);
  EXPECT_DOUBLE_EQ(F_GETMINCRYSTSIZE(), 0.0);
  EXPECT_DOUBLE_EQ(F_GETMEANRADIUS(), 0.0);
  // Nor is one larger than any crystal measured whole (10 mm), a size in micrometres or a power of ten off:
  // each is refused naming its item, value, file and line; 10 mm itself is a crystal's.
  struct Size {
    const char* max;
    double taken;
    std::string refusal;
  };
  const Size sizes[] = {
      {"1e9", 0.0,
       "The item _exptl_crystal_size_max of struct.cif (line 2) gives the crystal size 1e9, which is impossible: no "
       "crystal measured on a single-crystal diffractometer is larger than 10 mm (a size is given in mm: 0.3, not "
       "300)"},
      {"300", 0.0,
       "The item _exptl_crystal_size_max of struct.cif (line 2) gives the crystal size 300, which is impossible: no "
       "crystal measured on a single-crystal diffractometer is larger than 10 mm (a size is given in mm: 0.3, not "
       "300)"},
      {"10.0001", 0.0, "The item _exptl_crystal_size_max of struct.cif (line 2) gives the crystal size 10.0001, which"},
      {"nan", 0.0, "The item _exptl_crystal_size_max of struct.cif (line 2) gives the crystal size nan, which is "},
      {"10", 10.0, ""},
      {"0.30", 0.3, ""},
  };
  for (const Size& z : sizes) {
    SCOPED_TRACE(z.max);
    folder_.write("struct.cif", std::string("data_x\n_exptl_crystal_size_max ") + z.max +
                                    "\n_exptl_crystal_size_mid 0.20\n_exptl_crystal_size_min 0.10\n");
    EXPECT_DOUBLE_EQ(F_GETMAXCRYSTSIZE(), z.taken);
    EXPECT_DOUBLE_EQ(F_GETMINCRYSTSIZE(), 0.10);
    EXPECT_EQ(F_GETMEANRADIUS() > 0, z.taken > 0);
    EXPECT_EQ(struct_cif_size_refusal().substr(0, z.refusal.size()), z.refusal);
    EXPECT_EQ(struct_cif_size_refusal().empty(), z.refusal.empty());
  }
}

// The published CIFs used as STRUCT.CIF (p21c and sucrose give the formula quoted on the line after its name,
// and their colour, shape and size as "?"): each getter gives what gemmi reads, a null as not known.
TEST_F(Getters, PublishedCifsAsStructCifGiveWhatGemmiReads) {
  for (const char* name : {"alert", "p21c", "sucrose"}) {
    SCOPED_TRACE(name);
    const std::filesystem::path published = orvex_test::testdata(name) / (std::string(name) + ".cif");
    std::filesystem::remove(folder_ / "struct.cif");
    std::filesystem::copy_file(published, folder_ / "struct.cif");
    const gemmi::cif::Document doc = gemmi::cif::read_file(published.string());
    const gemmi::cif::Block& block = doc.blocks.at(0);
    const auto text = [&](const char* item) {
      const std::string* raw = block.find_value(item);
      return raw && !gemmi::cif::is_null(*raw) ? gemmi::cif::as_string(*raw) : std::string();
    };
    EXPECT_EQ(F_GETCHEMICALFORMULA(), text("_chemical_formula_sum"));
    EXPECT_FALSE(F_GETCHEMICALFORMULA().empty());
    EXPECT_EQ(F_GETCRYSTALCOLOR(), xtalmath::lower(text("_exptl_crystal_colour")));
    EXPECT_EQ(F_GETCRYSTALDESCR(), xtalmath::lower(text("_exptl_crystal_description")));
    const std::string sizes =
        text("_exptl_crystal_size_max") + " " + text("_exptl_crystal_size_mid") + " " + text("_exptl_crystal_size_min");
    EXPECT_EQ(F_GETCRYSTALSIZE(), std::string(xtalmath::trim(sizes)));
    EXPECT_EQ(F_GETIZ(), std::stoi(text("_cell_formula_units_Z")));
    EXPECT_EQ(F_GETSPGPNUMBER(), std::stoi(text("_space_group_IT_number")));
    std::string system = text("_space_group_crystal_system");
    system[0] = xtalmath::to_upper(system[0]);
    EXPECT_EQ(F_GETCRYSTALSYSTEM1(), system);
    const auto w = cif_wavelength();
    ASSERT_TRUE(w);
    EXPECT_DOUBLE_EQ(w->wavelength, std::stod(text("_diffrn_radiation_wavelength")));
    EXPECT_EQ(w->text, text("_diffrn_radiation_wavelength"));
  }
}

// A diffractometer's CIF gives K-alpha-1 and K-alpha-2 in a loop with their weights: the wavelength is the one
// of weight 1 wherever it stands, else the loop's first; a single item stands as it is; a number that no
// experiment uses is stated with the words that refuse it, naming the item, the file and the line.
TEST_F(Getters, TheWavelengthOfALoopIsTheOneOfWeightOne) {
  struct Case {
    const char* what;
    std::string cif;
    double wavelength;
    long line;
    std::string fault;
  } cases[] = {
      {"weights in order",
       "data_x\nloop_\n_diffrn_radiation_wavelength_id\n_diffrn_radiation_wavelength\n"
       "_diffrn_radiation_wavelength_wt\n1 1.54056 1.0\n2 1.54439 0.5\n",
       1.54056, 6, ""},
      {"the weight 1 second",
       "data_x\nloop_\n_diffrn_radiation_wavelength\n_diffrn_radiation_wavelength_wt\n0.71359 0.5\n0.70930 1\n",
       0.70930, 6, ""},
      {"no weights", "data_x\nloop_\n_diffrn_radiation_wavelength\n1.54056\n1.54439\n", 1.54056, 4, ""},
      {"the cell measurement's", "data_x\n_cell_measurement_wavelength\n0.71073\n", 0.71073, 3, ""},
      {"four millionths of an A", "data_x\n_diffrn_radiation_wavelength 4e-6\n", 4e-6, 2,
       "the wavelength 4e-06 A on the item _diffrn_radiation_wavelength of struct.cif (line 2) is below 0.03 A"},
      {"1e-300", "data_x\n\n_diffrn_radiation_wavelength\n 1e-300\n", 1e-300, 4,
       "the wavelength 1e-300 A on the item _diffrn_radiation_wavelength of struct.cif (line 4) is below 0.03 A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    folder_.write("struct.cif", c.cif);
    const auto w = cif_wavelength();
    ASSERT_TRUE(w);
    EXPECT_DOUBLE_EQ(w->wavelength, c.wavelength);
    EXPECT_EQ(w->file, "struct.cif");
    EXPECT_EQ(w->line, c.line);
    EXPECT_EQ(w->fault, c.fault);
  }
  // dreduc.cif is read where struct.cif states none.
  folder_.write("struct.cif", "data_x\n_diffrn_radiation_wavelength ?\n");
  folder_.write(
      "dreduc.cif",
      "data_x\nloop_\n_diffrn_radiation_wavelength\n_diffrn_radiation_wavelength_wt\n1.54056 1\n1.54439 0.5\n");
  const auto w = cif_wavelength();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->file, "dreduc.cif");
  EXPECT_EQ(w->text, "1.54056");
}

TEST(PointGroups, ByInternationalTablesNumber) {
  const std::pair<int, const char*> cases[] = {
      {1, "1"},      {2, "-1"},      {14, "2/m"},    {19, "222"},   {62, "mmm"},  {121, "-42m"},
      {122, "-42m"}, {123, "4/mmm"}, {148, "-3"},    {152, "321"},  {157, "31m"}, {166, "-3m1"},
      {173, "6"},    {174, "-6"},    {194, "6/mmm"}, {230, "m-3m"}, {0, ""},      {231, ""}};
  for (const auto& [n, pg] : cases) EXPECT_EQ(point_group_of_number(n), pg) << n;
}

TEST_F(Getters, SucroseModelVolumeF000MuAndSinThetaOverLambda) {
  sucrose_project();
  int mode = 1;
  SXMDLIN(mode);
  // Monoclinic: V = a b c sin(beta); sucrose.cif gives 704.3(4) and F(000) 364 (2 x 182 electrons).
  const double a = 7.7160, b = 8.6638, c = 10.8118, beta = 102.982 * pi / 180;
  EXPECT_NEAR(F_GETCELLVOL(), a * b * c * std::sin(beta), 0.01);
  EXPECT_NEAR(F_GETCELLVOL(), 704.3, 0.05);
  EXPECT_NEAR(F_GETCELLVOLERROR(), 0.4, 0.05);
  EXPECT_NEAR(F_GETF000(), 364.0, 0.2);
  EXPECT_EQ(F_IF000(), 364);
  EXPECT_NEAR(F_GETMU() / 10.0, 0.145, 0.002);  // mm-1, as published
  // d(100) = a sin(beta) in a monoclinic cell.
  EXPECT_NEAR(F_GETSINTL(1, 0, 0), 0.5 / (a * std::sin(beta)), 1e-6);
  EXPECT_DOUBLE_EQ(F_GETSINTL(0, 0, 0), 0.0);
  EXPECT_EQ(F_GETLATTICETYPE(), "P");
  EXPECT_EQ(F_GETHMSPACEGROUP(), "P 1 21 1");
  STRUCTURE_MODEL.wavelength = 0;
  EXPECT_DOUBLE_EQ(F_GETLAMBDA(), 0.71073);
}

TEST_F(Getters, VolumeUncertaintyOfATriclinicCellAgreesWithNumericalDerivatives) {
  auto& m = STRUCTURE_MODEL;
  m.cell = {9.7438, 9.9224, 10.984, 64.0859, 78.3544, 63.5035};
  m.cell_su = {0.0015, 0.0016, 0.0019, 0.0055, 0.0065, 0.0062};
  const auto volume = [](std::array<double, 6> c) {
    const double r = pi / 180, ca = std::cos(c[3] * r), cb = std::cos(c[4] * r), cg = std::cos(c[5] * r);
    return c[0] * c[1] * c[2] * std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
  };
  double sum = 0;
  for (int i = 0; i < 6; ++i) {
    auto up = m.cell.parameters(), down = m.cell.parameters();
    up[i] += 1e-4;
    down[i] -= 1e-4;
    const double derivative = (volume(up) - volume(down)) / 2e-4;
    sum += derivative * derivative * m.cell_su[i] * m.cell_su[i];
  }
  EXPECT_NEAR(F_GETCELLVOLERROR(), std::sqrt(sum), 1e-3 * std::sqrt(sum));
}

// Sucrose's formula in three cells, each loaded from its instruction file: the density from Avogadro's
// number (6.02214076e23, so 0.6022141 per cubic angstrom and mole) and the volume's s.u. with the lengths
// that the cell's symmetry ties varied as one parameter, both by arithmetic of the test's own.
TEST_F(Getters, DensityAndVolumeUncertaintyOfMonoclinicTrigonalAndTetragonalCells) {
  struct Case {
    const char* name;
    std::string cards;                   // CELL, ZERR, LATT and SYMM
    int z;                               // formula units
    std::vector<std::vector<int>> tied;  // parameters that move as one
    std::array<double, 6> cell, su;
  };
  const std::vector<Case> cases = {
      {"monoclinic P21",
       "CELL 0.71073 7.7160 8.6638 10.8118 90 102.982 90\nZERR 2 0.0027 0.0024 0.0037 0 0.009 0\nLATT -1\n"
       "SYMM -X, 1/2+Y, -Z\n",
       2,
       {{0}, {1}, {2}, {4}},
       {7.7160, 8.6638, 10.8118, 90, 102.982, 90},
       {0.0027, 0.0024, 0.0037, 0, 0.009, 0}},
      {"trigonal P3",
       "CELL 0.71073 14.9142 14.9142 17.2734 90 90 120\nZERR 3 0.0013 0.0013 0.0018 0 0 0\nLATT -1\n"
       "SYMM -Y, X-Y, Z\nSYMM -X+Y, -X, Z\n",
       3,
       {{0, 1}, {2}},
       {14.9142, 14.9142, 17.2734, 90, 90, 120},
       {0.0013, 0.0013, 0.0018, 0, 0, 0}},
      {"tetragonal P4",
       "CELL 0.71073 12.3456 12.3456 21.8331 90 90 90\nZERR 4 0.0021 0.0021 0.0043 0 0 0\nLATT -1\n"
       "SYMM -X, -Y, Z\nSYMM -Y, X, Z\nSYMM Y, -X, Z\n",
       4,
       {{0, 1}, {2}},
       {12.3456, 12.3456, 21.8331, 90, 90, 90},
       {0.0021, 0.0021, 0.0043, 0, 0, 0}},
  };
  const auto volume = [](std::array<double, 6> c) {
    const double r = pi / 180, ca = std::cos(c[3] * r), cb = std::cos(c[4] * r), cg = std::cos(c[5] * r);
    return c[0] * c[1] * c[2] * std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
  };
  // C12 H22 O11 with the IUPAC conventional weights.
  const double formula_weight = 12 * 12.011 + 22 * 1.008 + 11 * 15.999;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder_.write("sucrose.ins", "TITL sucrose\n" + c.cards + "SFAC C H O\nUNIT " + std::to_string(12 * c.z) + " " +
                                     std::to_string(22 * c.z) + " " + std::to_string(11 * c.z) + "\nHKLF 4\nEND\n");
    STRUCTURE_MODEL.quiet = 1;
    int mode = 1;
    SXMDLIN(mode);
    ASSERT_EQ(STRUCTURE_MODEL.reader_error, 0);
    const double v = volume(c.cell);
    EXPECT_NEAR(F_GETCELLVOL(), v, 1e-6 * v);
    double sum = 0;
    for (const auto& group : c.tied) {
      auto up = c.cell, down = c.cell;
      for (int p : group) {
        up[static_cast<std::size_t>(p)] += 1e-5;
        down[static_cast<std::size_t>(p)] -= 1e-5;
      }
      const double term = (volume(up) - volume(down)) / 2e-5 * c.su[static_cast<std::size_t>(group.front())];
      sum += term * term;
    }
    EXPECT_NEAR(F_GETCELLVOLERROR(), std::sqrt(sum), 1e-4 * std::sqrt(sum));
    double density = 0, weight = 0;
    GET_DENSITY_FORMULAWT(density, weight);
    EXPECT_NEAR(weight, formula_weight, 0.01);
    // The weight as the element table gives it, so that the comparison sees the constant alone.
    EXPECT_NEAR(density, c.z * weight / (6.02214076e23 * v * 1e-24), 1e-6);
  }
  // The tetragonal cell by hand: sqrt((2 a c sa)^2 + (a^2 sc)^2) = 1.308 with a and b moving together, where
  // two independent lengths would give sqrt(2 (a c sa)^2 + (a^2 sc)^2) = 1.035.
  EXPECT_NEAR(F_GETCELLVOLERROR(), 1.308, 0.001);
}

TEST_F(Getters, MeanRadiusAveragesThreeEstimates) {
  folder_.write("struct.cif",
                "_exptl_crystal_size_max 0.4\n_exptl_crystal_size_mid 0.2\n_exptl_crystal_size_min 0.1\n");
  const double p = 0.4 * 0.2 * 0.1;
  const double sphere = std::cbrt(3 * p / (4 * pi)), cube = 0.5 * std::cbrt(p), mean = 0.5 * 0.7 / 3;
  EXPECT_NEAR(F_GETMEANRADIUS(), (sphere + cube + mean) / 3, 1e-6);
}

TEST_F(Getters, ComputingTextsFromTheLatestListingAndDreducCif) {
  folder_.write("kob97.lst", "listing\n");
  folder_.write("dreduc.cif",
                "_computing_data_collection 'CAD4 Express'\n"
                "_computing_data_reduction\n"
                "'XCAD4'\n");
  EXPECT_EQ(F_GETPROGRAMINFO(), 2);
  const auto& c = CRYSTAL_DATA_SHEET.computing;
  EXPECT_EQ(c[0], "CAD4 Express");
  EXPECT_EQ(c[1], "?");
  EXPECT_EQ(c[2], "XCAD4");
  EXPECT_EQ(c[3].rfind("KOB97 (", 0), 0u) << c[3];
  EXPECT_EQ(c[4], "?");  // no refinement ran
  for (const auto& t : c) EXPECT_LE(t.size(), 80u);

  // SHELXL's listing: the refinement ran.
  folder_.write("shelxl.lst", "listing\n");
  F_GETPROGRAMINFO();
  EXPECT_EQ(c[4].rfind("SHELXL-97 (", 0), 0u) << c[4];
}

// Before any solution or refinement ran, no program is credited with them.
TEST_F(Getters, NoProgramIsCreditedBeforeItRan) {
  F_GETPROGRAMINFO();
  const auto& c = CRYSTAL_DATA_SHEET.computing;
  EXPECT_EQ(c[3], "?");
  EXPECT_EQ(c[4], "?");
  folder_.write("shelxs.lst", "listing\n");
  F_GETPROGRAMINFO();
  EXPECT_EQ(c[3].rfind("SHELXS-97 (", 0), 0u) << c[3];
}

TEST_F(Getters, CifCellFromTheBlockNamedAfterTheStructureOnly) {
  folder_.write("struct.cif", "data_sucrose\n_cell_length_a 7.716(3)\n_cell_measurement_temperature 100(2)\n");
  CRYSTAL_DATA_SHEET = CrystalDataSheet{};
  EXPECT_EQ(F_GETCIFCELL(), 1);
  EXPECT_DOUBLE_EQ(CRYSTAL_DATA_SHEET.cell.a(), 7.716);
  EXPECT_NEAR(CRYSTAL_DATA_SHEET.cell_su[0], 0.003, 1e-12);
  EXPECT_DOUBLE_EQ(CRYSTAL_DATA_SHEET.temperature, 100.0);
  use_project("other");
  CRYSTAL_DATA_SHEET = CrystalDataSheet{};
  EXPECT_EQ(F_GETCIFCELL(), 1);
  EXPECT_DOUBLE_EQ(CRYSTAL_DATA_SHEET.cell.a(), 1.0);
}

TEST_F(Getters, SyntaxCheckCountsErrorsAndNeverPassesAnUncheckedFile) {
  std::filesystem::copy_file(sucrose_dir / "sucrose.cif", folder_ / "sucrose.cif");
  folder_.write("broken.cif", "data_x\n_a 1\n_b\n;\nnever closed\n");
  EXPECT_EQ(VCIF("sucrose.cif"), 0);
  EXPECT_GT(VCIF("broken.cif"), 0);
  EXPECT_EQ(VCIF("missing.cif"), -1);
  // Without the checker, and with a count left by an earlier run, the file is not checked.
  folder_.write("vcif.out", "0\n");
  PROJECT_STATE.programs_folder = (folder_ / "nowhere/").string();
  const VcifResult r = run_vcif("sucrose.cif");
  EXPECT_EQ(r.count, vcif_not_checked);
  EXPECT_FALSE(r.checked());
  EXPECT_NE(r.reason.find("not installed"), std::string::npos);
}

}  // namespace
}  // namespace orvex::model_test
