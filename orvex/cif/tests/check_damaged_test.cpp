// Damaged copies of the published CIFs: each damage gives its alert at its level, the clean file does
// not, and the run always reaches its closing lines. A CIF the toolbox cannot read is reported as such.
#include "check_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvex {
namespace {

using ::testing::Contains;
using ::testing::Not;

using check_test::validate;
using check_test::Validation;

// One row of the table: a single text replacement in one published CIF and the alert it must
// raise. The pointers refer to string literals, so copies of a row stay valid.
struct Damage {
  const char* what;
  const char* structure;
  const char* from;   // text of the published CIF
  const char* to;     // what the damaged copy has in its place
  const char* alert;  // the alert line the damage gives (without the leading blank)
};

// Each replacement goes just past the limit its alert names or breaks a rule outright. The density
// 1.250 against 1.171 is 6.7% off, over the 5% limit; mu 0.090 against 0.067 is 34% off, over 10%.
// For Flack the digits in brackets count in the last place, so 0.06(6) has an su of 0.06 and
// 0.1(6) one of 0.6. An empty replacement removes the item and leaves a blank line.
const Damage damages[] = {
    {"cell volume inconsistent with the cell", "alert", "_cell_volume                     854.8(2)",
     "_cell_volume                     870.0(2)", "ALERT A - Cell volume disagrees with cell dimensions"},
    {"diffraction density off by 7%", "alert", "_exptl_crystal_density_diffrn    1.171",
     "_exptl_crystal_density_diffrn    1.250", "ALERT B - EXPTL_DIFFRN & CALC densities differ by > 5%"},
    {"sum formula not matching the atom sites", "alert", "_chemical_formula_sum            'C22 H23 N'",
     "_chemical_formula_sum            'C22 H23 N O2'", "ALERT A - Calculated and given values of Z differ by > 10%"},
    {"missing wavelength", "alert", "_diffrn_radiation_wavelength     0.71073", "",
     "ALERT A - Mandatory item missing: _diffrn_radiation_wavelength"},
    {"R1 above 0.10", "alert", "_refine_ls_R_factor_gt           0.0778", "_refine_ls_R_factor_gt           0.1234",
     "ALERT C - refine_ls_R_factor_ref(obs) > 0.10"},
    {"mu off by a third", "alert", "_exptl_absorpt_coefficient_mu    0.067", "_exptl_absorpt_coefficient_mu    0.090",
     "ALERT A - Experimental and calculated mu differ by > 10%"},
    {"angles that close no cell", "alert", "_cell_angle_alpha                64.086(6)",
     "_cell_angle_alpha                170.0(6)", "ALERT A - Cell dimensions give zero or negative volume !"},
    {"Flack parameter with a large su in P21", "sucrose", "_refine_ls_abs_structure_Flack    0.06(6)",
     "_refine_ls_abs_structure_Flack    0.1(6)", "ALERT C - Flack test results are meaningless"},
    {"operators that are not the group's", "p21c", " 'x, -y-1/2, z-1/2'", " 'x, -y-1/2, z'",
     "ALERT A - Space group symbol and equivalent positions do not match"},
};

class CheckDamaged : public ::testing::TestWithParam<Damage> {};

TEST_P(CheckDamaged, GivesItsAlertWhereTheCleanFileDoesNot) {
  const Damage& d = GetParam();
  const std::filesystem::path published = orvex_test::structure_file(d.structure, "cif");
  // The undamaged file is the control: an alert it already gave would prove nothing about the
  // damage.
  const Validation clean = validate(published);
  EXPECT_THAT(clean.alerts(), Not(Contains(d.alert)));

  std::string text;
  // Binary mode keeps the line ends as they are, so the copy differs from the published file in
  // the replaced text alone.
  std::ifstream in(published, std::ios::binary);
  text.assign(std::istreambuf_iterator<char>(in), {});
  // The match is exact, column spacing included, and takes the first occurrence. If the published
  // CIF is reformatted, the assertion below stops the test and names the text, before replace()
  // would throw on npos.
  const std::size_t at = text.find(d.from);
  ASSERT_NE(at, std::string::npos) << d.from;
  text.replace(at, std::string_view(d.from).size(), d.to);
  orvex_test::TempFolder folder;
  const Validation damaged = validate(folder.write(std::string(d.structure) + ".cif", text));
  ASSERT_EQ(damaged.outcome, CheckOutcome::Validated);
  EXPECT_THAT(damaged.alerts(), Contains(d.alert)) << d.what;
  // The closing line shows that the run went on to the end of the file after the alert, even with
  // a cell that has no volume.
  EXPECT_TRUE(damaged.window_has(" >> No (more) DATA_ statements found.")) << d.what;
}

// Every row becomes a test of its own, numbered by its place in the table, so a row inserted in
// the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Copies, CheckDamaged, ::testing::ValuesIn(damages));

TEST(CheckUnreadable, ACifTheToolboxCannotReadIsReportedNotPassed) {
  orvex_test::TempFolder folder;
  // Two faults of syntax: three values for a loop of two tags, and a text field that is never
  // closed.
  const auto file =
      folder.write("broken.cif", "data_broken\n_cell_volume 100\nloop_\n_a\n_b\n1 2 3\n;\nunterminated\n");
  const Validation r = validate(file);
  EXPECT_EQ(r.outcome, CheckOutcome::CannotOpen);
  EXPECT_TRUE(r.window_has(" >> Failure opening CIF file: broken.cif"));
  // Neither the closing line nor a pass may appear, or an unread file would look like a checked
  // one.
  EXPECT_FALSE(r.window_has(" >> No (more) DATA_ statements found."));
  EXPECT_THAT(r.listing, Not(Contains(::testing::HasSubstr("has passed all tests"))));
  // A file that does not exist has the same outcome as one that cannot be parsed.
  EXPECT_EQ(validate(folder / "absent.cif").outcome, CheckOutcome::CannotOpen);
}

}  // namespace
}  // namespace orvex
