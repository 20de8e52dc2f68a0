// STRUCT.CIF: its items as the getters read them back, the modern symmetry names, and a write that
// fails leaving the previous file in place.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "crystal_data_test_support.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/struct_cif.hpp"

namespace orvex::model_test {
namespace {

// Supplies one consistent R-3m data set in the three parts the writer takes. The tests change
// single fields in a copy of the sheet, so each shows the effect of that field alone.
class StructCif : public CrystalProject {
 protected:
  CrystalDataSheet sheet() const {
    CrystalDataSheet s;
    s.space_group = "R-3m";
    s.description = "needle";
    s.colour = "pale yellow";
    s.density = 1.52;
    s.density_method = "flotation";
    // Must agree with the counts in accepted() and content(): 6 formula units of C12.5 H8 Cl0.5
    // make 75 C, 48 H and 3 Cl in the cell.
    s.z = 6;
    s.temperature = 100;
    s.reflections_used = 25;
    s.theta_max = 27.5;
    s.theta_min = 2.25;
    s.cell = xtalmath::UnitCell(5.0, 5.0, 12.0, 90, 90, 120);
    s.cell_su = {0.001, 0.001, 0.002, 0, 0, 0};
    // These two flags choose the radiation. With neutrons the type doesn't depend on the
    // wavelength, so none is set here.
    s.neutron = 1;
    s.xray = 0;
    for (auto& c : s.computing) c = "?";
    return s;
  }
  AcceptedCrystalData accepted() const {
    AcceptedCrystalData a;
    a.crystal_system = "rhombohedral";
    a.size_max = 0.4;
    a.size_mid = 0.2;
    a.size_min = 0.1;
    // The symbol ends in a double quote, so the writer has to put it between single quotes for the
    // CIF value to stay whole.
    a.hall = "-R 3 2\"";
    a.spacegroup_number = 166;
    a.symbols = {"C", "H", "Cl"};
    a.counts = {12.5, 8, 0.5};
    return a;
  }
  StructCifContent content(bool modern) const {
    StructCifContent c;
    c.block_name = "sucrose";
    c.creation_date = cif_creation_date("");
    c.type_symbols = {"C", "H", "Cl"};
    // Atoms in the whole cell, that is the formula counts times z.
    c.type_counts = {75, 48, 3};
    c.new_symmetry_names = modern;
    return c;
  }
};

TEST_F(StructCif, ItemsReadBackByTheGettersAndTheChecker) {
  std::string error;
  // Fatal, since everything after it reads the file that this call writes.
  ASSERT_EQ(write_struct_cif(folder_ / "struct.cif", sheet(), accepted(), content(false), error),
            StructCifWrite::written)
      << error;
  // The checker gets a bare name and the getters get none, so both rely on the fixture's folder
  // being where they look.
  EXPECT_EQ(VCIF("struct.cif"), 0);
  EXPECT_EQ(F_GETCRYSTALSYSTEM1(), "Trigonal");  // rhombohedral is written as trigonal
  EXPECT_EQ(F_GETSPGPNUMBER(), 166);
  EXPECT_EQ(F_GETIZ(), 6);
  EXPECT_DOUBLE_EQ(F_GETCELLTEMP(), 100.0);
  EXPECT_EQ(F_GETCELLREFLNS(), 25);
  EXPECT_DOUBLE_EQ(F_GETCELLMINTHETA(), 2.25);
  EXPECT_EQ(F_GETCRYSTALSIZE(), "0.4 0.2 0.1");
  EXPECT_EQ(F_GETCRYSTALCOLOR(), "pale yellow");
  EXPECT_EQ(F_GETPROBERADIATION(), "neutron");
  EXPECT_NEAR(F_GETEXPTDENSITY(), 1.52, 1e-6);
  // The formula is for one formula unit, with its fractions kept: 12.5 C, not the 75 of the cell.
  EXPECT_EQ(F_GETCHEMICALFORMULA(), "C12.5 H8 Cl0.5");
  const std::string text = folder_.read("struct.cif");
  EXPECT_NE(text.find("_audit_creation_method             'Orvex routine-INITIALISE'"), std::string::npos);
  // The uncertainty is given in units of the last decimal: 0.002 on 12.000 becomes 12.000(2).
  // Values start after a name field of 35 characters.
  EXPECT_NE(text.find("_cell_length_c                     12.000(2)"), std::string::npos) << text;
  EXPECT_NE(text.find("_symmetry_space_group_name_Hall    '-R 3 2\"'"), std::string::npos) << text;
}

// The radiation type at every wavelength: the anode's K-alpha (or K-alpha-1, named so) where a line fits
// (International Tables Vol. C, Table 4.2.2.1), synchrotron radiation where none does, neutrons whatever the
// wavelength.
TEST(RadiationType, EveryWavelengthHasOne) {
  // The match needs some tolerance, as 1.54178 and 1.54184 both mean Cu K-alpha, but it must stay
  // narrow: K-alpha-1 at 1.54056 is only 0.00122 below the nearer of them. In the text, \a is the
  // CIF code for alpha and ~1~ a subscript.
  const std::pair<double, std::string> xrays[] = {
      {0.71073, "Mo K\\a"},     {1.54184, "Cu K\\a"},     {1.54178, "Cu K\\a"},     {0.56087, "Ag K\\a"},
      {0.70930, "Mo K\\a~1~"},  {2.29100, "Cr K\\a"},     {1.34143, "Ga K\\a"},     {0.70000, "synchrotron"},
      {1.00000, "synchrotron"}, {0.68890, "synchrotron"}, {0.40000, "synchrotron"}, {1.54056, "Cu K\\a~1~"}};
  for (const auto& [wavelength, type] : xrays) EXPECT_EQ(cif_radiation_type(wavelength, false), type) << wavelength;
  // Given to two decimals, a Ga jet's 1.34 is Ga's line; 0.70 is none.
  EXPECT_EQ(cif_radiation_type(1.34, false, 2), "Ga K\\a");
  // The last argument is the number of decimals given. At two decimals 1.34143 rounds to 1.34,
  // while the nearest Mo line, 0.70930, rounds to 0.71 and so doesn't match 0.70.
  EXPECT_EQ(cif_radiation_type(0.70, false, 2), "synchrotron");
  EXPECT_EQ(cif_radiation_type(1.54184, true), "neutron");
  EXPECT_EQ(cif_radiation_type(0.70000, true), "neutron");
}

// Carries the choice of type through to the written file, once for a wavelength with a line and
// once for one without. The second pass writes over the first file.
TEST_F(StructCif, TheRadiationFollowsTheSheetsWavelength) {
  for (const double wavelength : {1.54184, 0.70000}) {
    CrystalDataSheet s = sheet();
    s.neutron = 0;
    s.xray = 1;
    s.wavelength = wavelength;
    std::string error;
    ASSERT_EQ(write_struct_cif(folder_ / "struct.cif", s, accepted(), content(false), error), StructCifWrite::written);
    const auto lines = lines_of(folder_.read("struct.cif"));
    // The Cu value contains a blank and so needs quotes in CIF; synchrotron is a single word and
    // is written bare.
    EXPECT_TRUE(contains(lines, wavelength > 1 ? "_diffrn_radiation_type             'Cu K\\a'"
                                               : "_diffrn_radiation_type             synchrotron"))
        << folder_.read("struct.cif");
    EXPECT_EQ(VCIF("struct.cif"), 0);
  }
}

TEST_F(StructCif, ModernNamesAndNoDensityWritesOnlyTheMethod) {
  CrystalDataSheet s = sheet();
  // Zero means that no density was measured. It overrides the sheet's method, so "flotation" must
  // give way to 'not measured'.
  s.density = 0;
  std::string error;
  ASSERT_EQ(write_struct_cif(folder_ / "struct.cif", s, accepted(), content(true), error), StructCifWrite::written);
  const auto lines = lines_of(folder_.read("struct.cif"));
  EXPECT_TRUE(contains(lines, "_space_group_crystal_system        trigonal"));
  EXPECT_TRUE(contains(lines, "_space_group_IT_number             166"));
  EXPECT_TRUE(contains(lines, "_exptl_crystal_density_method      'not measured'"));
  // The trailing blank limits the search to the item of exactly this name, not longer names that
  // begin with it.
  EXPECT_EQ(folder_.read("struct.cif").find("_exptl_crystal_density_meas "), std::string::npos);
  // The getter has to find the number under its modern name too.
  EXPECT_EQ(F_GETSPGPNUMBER(), 166);
}

TEST_F(StructCif, MeasurementsNobodyGaveAreNotKnownRatherThanZero) {
  CrystalDataSheet s = sheet();
  // Zero in these four fields means that nobody gave a value. The temperature feeds two items, so
  // four zeros lead to five unknown entries below.
  s.temperature = 0;
  s.reflections_used = 0;
  s.theta_max = 0;
  s.theta_min = 0;
  std::string error;
  ASSERT_EQ(write_struct_cif(folder_ / "struct.cif", s, accepted(), content(false), error), StructCifWrite::written);
  const auto lines = lines_of(folder_.read("struct.cif"));
  for (const char* name :
       {"_cell_measurement_temperature", "_cell_measurement_reflns_used", "_cell_measurement_theta_max",
        "_cell_measurement_theta_min", "_diffrn_ambient_temperature"}) {
    std::string line = name;
    // Fills the name up to the column where values start: _cell_measurement_temperature has 29
    // characters and gets 6 blanks before the "?".
    line.resize(35, ' ');
    EXPECT_TRUE(contains(lines, line + "?")) << name;
  }
  EXPECT_EQ(VCIF("struct.cif"), 0);
  // The unknown mark must come back as no value, not as a temperature of 0.
  EXPECT_FALSE(cell_measurement_temperature().has_value());
}

TEST_F(StructCif, AFileThatCannotBeMadeIsReportedAndNothingIsLeftOver) {
  folder_.write("struct.cif", "data_old\n_cell_formula_units_Z 4\n");
  // A folder already has the target's name, so no file can be put there. The second attempt fails
  // for another reason: its parent folder doesn't exist, and the writer must not create it.
  std::filesystem::create_directory(folder_ / "dir.cif");
  std::string error;
  EXPECT_EQ(write_struct_cif(folder_ / "dir.cif", sheet(), accepted(), content(false), error),
            StructCifWrite::not_opened);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(write_struct_cif(folder_ / "nowhere" / "struct.cif", sheet(), accepted(), content(false), error),
            StructCifWrite::not_opened);
  EXPECT_EQ(folder_.read("struct.cif"), "data_old\n_cell_formula_units_Z 4\n");
  // The two entries are struct.cif and the folder dir.cif; a partly written or temporary file from
  // either attempt would make a third.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()), {}), 2);  // nothing left over
}

}  // namespace
}  // namespace orvex::model_test
