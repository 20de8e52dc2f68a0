// datcol.cif from a CAD4 data-collection file: the items it takes, the reflection list and its
// limits, and the once-per-project rule.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ciftbx/toolbox.hpp"
#include "crystal_data_test_support.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/datcol_cif.hpp"

namespace orvex::model_test {
namespace {

// Each line holds k, 0, k % 3 and a theta of 5 + k followed by .25, so k = 3 gives 3, 0, 0, 8.25.
// Theta rises with k: the first line carries the minimum, the last the maximum, and the expected
// limits follow from n alone.
std::string reflections(int n) {
  std::string s;
  for (int k = 1; k <= n; ++k)
    s += "   " + std::to_string(k) + "   0   " + std::to_string(k % 3) + "   " + std::to_string(5 + k) + ".25\n";
  return s;
}

std::string cad4(const std::string& refl, const std::string& after = "end of list\n") {
  return "_cell_length_a    10.1234 (0.0012)\n"
         "_cell_length_b    11.0000(15)\n"
         "_cell_length_c    12.5 (0.003)\n"
         "_cell_angle_alpha 90.0 (0.0)\n"
         "_cell_angle_beta  101.25 (0.02)\n"
         "_cell_angle_gamma 90.0 (0.0)\n"
         "_cell_measurement_refln_index_theta\n" +
         refl + after +
         "_cell_measurement_wavelength 0.71073\n"
         "_diffrn_attenuator_scale\n"
         "  1  15.6200\n"
         "_diffrn_orient_matrix_type\n"
         ";  CAD4 Convention\n"
         "UB Matrix\n"
         ";\n"
         "detector; scintillation\n";
}

class Datcol : public CrystalProject {};

// With three reflections theta runs from 5 + 1 = 6 to 5 + 3 = 8, each plus 0.25, which gives the
// 6.25 and 8.25 below.
TEST_F(Datcol, CellReflectionsWavelengthAttenuatorAndOrientationText) {
  folder_.write("cad4expr.dat", cad4(reflections(3)));
  CREATEDATCOLCIF("sucrose");
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  const auto lines = lines_of(folder_.read("datcol.cif"));
  EXPECT_EQ(VCIF("datcol.cif"), 0) << folder_.read("datcol.cif");
  EXPECT_TRUE(contains(lines, "   1   0   1      6.25"));
  EXPECT_TRUE(contains(lines, "_cell_measurement_reflns_used      3"));
  EXPECT_TRUE(contains(lines, "_cell_measurement_theta_max        8.25"));
  EXPECT_TRUE(contains(lines, "_cell_measurement_theta_min        6.25"));
  EXPECT_TRUE(contains(lines, "_cell_measurement_wavelength      0.71073"));
  EXPECT_TRUE(contains(lines, "   1   15.6200"));
  // The orientation text comes out in lower case, and copying stops at its closing semicolon, so
  // the detector line must be absent.
  EXPECT_TRUE(contains(lines, ";  cad4 convention"));
  EXPECT_FALSE(contains(lines, "detector; scintillation"));
  // The getters must agree with the count and the maximum theta written to the file.
  EXPECT_EQ(F_GETCELLREFLNS(), 3);
  EXPECT_DOUBLE_EQ(F_GETCELLMAXTHETA(), 8.25);

  // Reading the file back as CIF checks the numbers apart from their column layout. The file has
  // to be opened before its data block, named after the project, can be selected.
  ciftbx::Toolbox tbx;
  tbx.CIFTBX_INIT();
  ASSERT_TRUE(tbx.OCIF_((folder_ / "datcol.cif").string()));
  ASSERT_TRUE(tbx.DATA_("sucrose"));
  // For b, (15) counts units of the fourth decimal: 15 x 0.0001 = 0.0015.
  const std::pair<const char*, std::pair<double, double>> cell[] = {{"_cell_length_a", {10.1234, 0.0012}},
                                                                    {"_cell_length_b", {11.0, 0.0015}},
                                                                    {"_cell_length_c", {12.5, 0.003}},
                                                                    {"_cell_angle_beta", {101.25, 0.02}},
                                                                    {"_cell_angle_gamma", {90.0, 0.0}}};
  for (const auto& [name, expected] : cell) {
    double v = 0, su = 0;
    ASSERT_TRUE(tbx.NUMD_(name, v, su)) << name << "\n" << folder_.read("datcol.cif");
    EXPECT_NEAR(v, expected.first, 1e-4) << name;
    EXPECT_NEAR(su, expected.second, 1e-6) << name;
  }
}

TEST_F(Datcol, AtMost25ReflectionsAndNoneWhenTheListRunsToTheEnd) {
  std::string error;
  folder_.write("a.dat", cad4(reflections(30)));
  ASSERT_TRUE(create_datcol_cif(folder_ / "a.dat", folder_ / "a.cif", "sucrose", error)) << error;
  const std::string a = folder_.read("a.cif");
  EXPECT_NE(a.find("_cell_measurement_reflns_used     25"), std::string::npos);
  EXPECT_EQ(a.find("  26   0   2"), std::string::npos);
  // Here the input ends inside the list, with no closing line. The call still succeeds, but no
  // reflection count is written.
  folder_.write("b.dat", "_cell_length_a 5.0 (0.001)\n_cell_measurement_refln_index_theta\n" + reflections(4));
  ASSERT_TRUE(create_datcol_cif(folder_ / "b.dat", folder_ / "b.cif", "sucrose", error)) << error;
  const std::string b = folder_.read("b.cif");
  EXPECT_EQ(b.find("_cell_measurement_reflns_used"), std::string::npos);
  EXPECT_NE(b.find("_cell_length_b"), std::string::npos);  // written, as unknown
}

TEST_F(Datcol, MadeOncePerProject) {
  folder_.write("cad4expr.dat", cad4(reflections(3)));
  CREATEDATCOLCIF("sucrose");
  const std::string first = folder_.read("datcol.cif");
  // Five reflections would change the count and the maximum theta, so an unchanged file shows that
  // the second call wrote nothing new.
  folder_.write("cad4expr.dat", cad4(reflections(5)));
  CREATEDATCOLCIF("sucrose");
  EXPECT_EQ(folder_.read("datcol.cif"), first);
  // With both the input and the earlier result gone, a further call must not create the file
  // again.
  std::filesystem::remove(folder_ / "cad4expr.dat");
  std::filesystem::remove(folder_ / "datcol.cif");
  CREATEDATCOLCIF("sucrose");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "datcol.cif"));
}

}  // namespace
}  // namespace orvex::model_test
