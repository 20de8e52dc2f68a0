// The validation tests one by one on small blocks: the result each gives and the alerts it writes.
#include "check_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvex {
namespace {

using check_test::Block;
using check_test::Case;
using check_test::operators;
using ::testing::ElementsAreArray;

// Carries no state of its own: it only binds the Case parameter type, so one test body can serve
// both tables below. A row gives, in order, a name, the CIF items, the test to run, the expected
// result and the expected alerts.
class CheckTests : public ::testing::TestWithParam<Case> {};

// Runs once per table row: builds a block from the row's items, runs the one validation test named
// there, then compares the result and the alerts separately. The two checks are needed because a
// result of 0 does not imply an alert: a measured density without a diffraction density gives 0
// and writes none.
TEST_P(CheckTests, ResultAndAlerts) {
  const Case& c = GetParam();
  // Built afresh for each row, so alerts from one case cannot show up in the next.
  Block b(c.items);
  // EXPECT rather than ASSERT, so that a wrong result still lets the alerts be compared and both
  // mismatches appear in one run.
  EXPECT_EQ(b.test(c.test), c.result) << c.name;
  // Must follow the call to test, which is what produces the alerts. The match is exact in text,
  // number and order: an extra alert fails the row, an empty list demands that none was written,
  // and the row for multi-scan without T needs the T_min alert before the T_max one.
  EXPECT_THAT(b.alerts(), ElementsAreArray(c.alerts)) << c.name;
}

// A carbon-only block of known absorption: ten carbon atoms in 100 cubic angstroms with Mo radiation,
// whose cross-section of 1.15 x 10 barn gives mu = 0.115 per mm.
std::string carbon_mu(const char* mu, const char* wavelength = "0.71073", const char* formula = "C10") {
  // The numbers are passed as text, so a row controls the digits exactly as a CIF would hold them.
  // The formula is quoted because a CIF value containing blanks needs quotes, and the closing
  // newline lets further items be appended.
  return std::string("_diffrn_radiation_wavelength ") + wavelength + "\n_exptl_absorpt_coefficient_mu " + mu +
         "\n_cell_volume 100\n_cell_formula_units_Z 1\n_chemical_formula_sum '" + formula + "'\n";
}

// Right angles and edges of 10 give a volume of exactly 1000, so a row's volume shows its relative
// error directly: 1002 is 0.2% off. The lengths and angles carry no s.u., so any s.u. on the
// volume is itself the whole difference. It must stay defined above the table that uses it, since
// both are initialised at run time in order of definition.
const std::string cubic10 =
    "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n"
    "_cell_length_a 10\n_cell_length_b 10\n_cell_length_c 10\n";

// Many rows come in pairs on either side of a limit, so changing a number can move a row to
// another branch. For mu, 0.120, 0.125 and 0.130 against 0.115 are about 4.3%, 8.7% and 13% high,
// landing in the bands above 1%, 5% and 10%. For empirical corrections, 10 x 0.3 = 3.0 still has
// its Tmax/Tmin ratio of 4 judged, while 10.0333 x 0.3 = 3.01 raises no alert. A temperature of
// 25.0 is still queried but 25.01 is not. Angles of 40 and 40 sum to less than 100, so no cell can
// close.
const Case absorption_and_cell[] = {
    {"mu as calculated", carbon_mu("0.1150"), ABSMU_01, 1, {}},
    {"mu 4% high", carbon_mu("0.120"), ABSMU_01, 0, {"ALERT C - Experimental and calculated mu differ by > 1%"}},
    {"mu 9% high", carbon_mu("0.125"), ABSMU_01, 0, {"ALERT B - Experimental and calculated mu differ by > 5%"}},
    {"mu 13% high", carbon_mu("0.130"), ABSMU_01, 0, {"ALERT A - Experimental and calculated mu differ by > 10%"}},
    {"Cu wavelength", carbon_mu("0.899", "1.54178"), ABSMU_01, 1, {}},
    {"wavelength on the bound",
     carbon_mu("0.115", "0.73"),
     ABSMU_01,
     0,
     {"ALERT A - Unrecognised wavelength for calcn of mu"}},
    {"mu missing",
     "_diffrn_radiation_wavelength 0.71073\n",
     ABSMU_01,
     0,
     {"ALERT A - Mandatory item missing: _exptl_absorpt_coefficient_mu"}},
    {"bad formula",
     carbon_mu("0.115", "0.71073", "Xx3"),
     ABSMU_01,
     0,
     {"ALERT A - Cannot interpret chemical formula XX3"}},
    {"negative Z gives no mu",
     "_diffrn_radiation_wavelength 0.71073\n_exptl_absorpt_coefficient_mu 0.1\n"
     "_cell_volume 100\n_cell_formula_units_Z -1\n_chemical_formula_sum 'C10'\n",
     ABSMU_01,
     0,
     {"ALERT A - CALCMU has zero value !"}},
    // Strong absorption along the longest edge: the expected minimum transmission vanishes.
    {"transmission beyond the tables",
     "_exptl_absorpt_correction_type none\n_exptl_absorpt_coefficient_mu 20\n_exptl_crystal_size_max 1.0\n"
     "_exptl_crystal_size_mid 0.1\n_exptl_crystal_size_min 0.1\n_diffrn_reflns_theta_max 25\n",
     ABSTM_02,
     0,
     {"ALERT A - TMINEXP1 is zero !"}},
    {"empirical, mu dmid 3.0",
     "_exptl_absorpt_correction_type multi-scan\n_exptl_absorpt_coefficient_mu 10\n_exptl_crystal_size_max 0.4\n"
     "_exptl_crystal_size_mid 0.3\n_exptl_crystal_size_min 0.2\n_diffrn_reflns_theta_max 25\n"
     "_exptl_absorpt_correction_T_min 0.05\n_exptl_absorpt_correction_T_max 0.2\n",
     ABSTM_02,
     0,
     {"ALERT A - Discrepancy between calc. and exptl ratio Tmax/Tmin is > 50%"}},
    {"empirical, mu dmid 3.01",
     "_exptl_absorpt_correction_type multi-scan\n_exptl_absorpt_coefficient_mu 10.0333\n_exptl_crystal_size_max 0.4\n"
     "_exptl_crystal_size_mid 0.3\n_exptl_crystal_size_min 0.2\n_diffrn_reflns_theta_max 25\n"
     "_exptl_absorpt_correction_T_min 0.05\n_exptl_absorpt_correction_T_max 0.2\n",
     ABSTM_02,
     1,
     {}},
    {"multi-scan is a type", "_exptl_absorpt_correction_type multi-scan\n", ABSTY_01, 1, {}},
    {"longer value with empirical", "_exptl_absorpt_correction_type 'empirical (psi)'\n", ABSTY_01, 1, {}},
    {"unknown type",
     "_exptl_absorpt_correction_type guessed\n",
     ABSTY_01,
     0,
     {"ALERT A - Data item _exptl_absorpt_correction_type"}},
    {"none needs no details", "_exptl_absorpt_correction_type none\n", ABSTY_02, 1, {}},
    {"multi-scan needs details",
     "_exptl_absorpt_correction_type multi-scan\n",
     ABSTY_02,
     0,
     {"ALERT C - Mandatory item missing: _exptl_absorpt_process_details"}},
    {"none without T", "_exptl_absorpt_correction_type none\n", ABSTM_01, 1, {}},
    {"multi-scan without T",
     "_exptl_absorpt_correction_type multi-scan\n",
     ABSTM_01,
     0,
     {"ALERT A - Mandatory item missing: _exptl_absorpt_correction_T_min",
      "ALERT A - Mandatory item missing: _exptl_absorpt_correction_T_max"}},
    {"T_max below T_min",
     "_exptl_absorpt_correction_type multi-scan\n_exptl_absorpt_correction_T_min 0.9\n_exptl_absorpt_correction_T_max "
     "0.8\n",
     ABSTM_01,
     0,
     {"ALERT A - Value of T_min is greater than T_max"}},
    {"temperature 25.0",
     "_cell_measurement_temperature 25.0\n",
     CELLK_01,
     0,
     {"ALERT C - Check that _cell_measurement_temperature given in degrees K"}},
    {"temperature 25.01", "_cell_measurement_temperature 25.01\n", CELLK_01, 1, {}},
    {"equal theta limits", "_cell_measurement_theta_min 20\n_cell_measurement_theta_max 20\n", CELLT_01, 1, {}},
    {"theta limits reversed",
     "_cell_measurement_theta_min 21\n_cell_measurement_theta_max 20\n",
     CELLT_01,
     0,
     {"ALERT A - Theta min > theta max for cell measurement"}},
    {"volume of the cube", cubic10 + "_cell_volume 1000\n", CELLV_01, 1, {}},
    {"volume 1.001 of the cube", cubic10 + "_cell_volume 1001\n", CELLV_01, 1, {}},
    {"volume 1.002 of the cube",
     cubic10 + "_cell_volume 1002\n",
     CELLV_01,
     0,
     {"ALERT A - Cell volume disagrees with cell dimensions"}},
    {"angles that close no cell",
     "_cell_angle_alpha 100\n_cell_angle_beta 40\n_cell_angle_gamma 40\n_cell_length_a 5\n_cell_length_b 6\n"
     "_cell_length_c 7\n_cell_volume 100\n",
     CELLV_01,
     0,
     {"ALERT A - Cell dimensions give zero or negative volume !"}},
    // An error-free cell with a volume s.u. of 8: the difference is 8.0, level B.
    {"volume su off by 8",
     cubic10 + "_cell_volume 1000(8)\n",
     CELLV_02,
     0,
     {"ALERT B - Cell volume su disagrees with cell su's"}},
    {"volume su off by 3",
     cubic10 + "_cell_volume 1000(3)\n",
     CELLV_02,
     0,
     {"ALERT C - Cell volume su disagrees with cell su's"}},
    {"one carbon in P1, formula C",
     "_cell_formula_units_Z 1\n_chemical_formula_sum C\n" + operators({"x,y,z"}) +
         "loop_\n_atom_type_symbol\nC\nloop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n"
         "_atom_site_fract_y\n_atom_site_fract_z\nC1 C 0.1 0.2 0.3\n",
     CELLZ_01,
     1,
     {}},
    {"one carbon in P1, formula C2",
     "_cell_formula_units_Z 1\n_chemical_formula_sum C2\n" + operators({"x,y,z"}) +
         "loop_\n_atom_type_symbol\nC\nloop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n"
         "_atom_site_fract_y\n_atom_site_fract_z\nC1 C 0.1 0.2 0.3\n",
     CELLZ_01,
     0,
     {"ALERT A - Calculated and given values of Z differ by > 10%"}},
};
// No name generator is given, so googletest numbers the cases by their position in the table. The
// row's name appears only in the failure message, and inserting a row shifts the number of each
// one after it, which matters to anyone filtering by test name.
INSTANTIATE_TEST_SUITE_P(AbsorptionAndCell, CheckTests, ::testing::ValuesIn(absorption_and_cell));

// Covers what the table cannot express: the lines a test leaves in the block's window, as opposed
// to the alerts it raises.
TEST(CheckAbsorptionLines, EmpiricalCorrectionOfAStrongAbsorberAndTheMuComment) {
  // The same mu and mid size as the table's 3.01 row, 10.0333 x 0.3, but without a theta limit,
  // which this branch evidently does not need to reach its result.
  Block strong(
      "_exptl_absorpt_correction_type multi-scan\n_exptl_absorpt_coefficient_mu 10.0333\n"
      "_exptl_crystal_size_max 0.4\n_exptl_crystal_size_mid 0.3\n_exptl_crystal_size_min 0.2\n"
      "_exptl_absorpt_correction_T_min 0.05\n_exptl_absorpt_correction_T_max 0.2\n");
  // The result stays 1 even though an ERROR line is expected in the window next, so that line
  // alone does not make the test fail.
  EXPECT_EQ(strong.test(ABSTM_02), 1);
  // ElementsAre fixes the whole window, including the empty line that comes before the message;
  // any further output on this path would break the match.
  EXPECT_THAT(strong.window,
              ::testing::ElementsAre("", " ERROR   - Crystal and compound unsuitable for non-numerical corrections"));
  // A given mu of 0.130 against the calculated 0.115 is the 13% case of the table, used here for
  // its comment line.
  Block high(carbon_mu("0.130"));
  EXPECT_EQ(high.test(ABSMU_01), 0);
  // The spacing is part of the expectation: both values are printed with three decimals and padded
  // on the left, so a change of number format shows up here.
  EXPECT_TRUE(high.has(" COMMENT - EXPTL absorption-coeff MU =   0.130: CALC =   0.115 mm-1"));
}

// Quotes the formula because its elements are separated by blanks, and ends the line so that rows
// can append a weight, a moiety or a category.
std::string sum(const char* formula) { return std::string("_chemical_formula_sum '") + formula + "'\n"; }

// The requested category changes how a weight is judged. With CO, the C100 rows turn on an
// absolute difference: 1202.08 is 1.01 from 1201.07 and fails at level A, 1202.06 is 0.99 off and
// passes. Without a category the relative bands apply, so 1237.1, 3% off, gives only level C. A
// moiety is multiplied out before comparison: C6 H6 plus 2(H2 O) makes C6 H10 O2. Mixed charges
// give just the charge alert, although that row's sum also has a carbon the moiety lacks. Crystal
// size limits are exclusive, so a minimum of exactly 0.6 passes.
const Case formula_and_crystal[] = {
    {"C H N O in order", sum("C12 H10 N2 O"), CHEMS_01, 1, {}},
    {"H before C",
     sum("H10 C12 N2 O"),
     CHEMS_01,
     0,
     {"ALERT B - Element ordering in _chemical_formula_sum is incorrect"}},
    {"H third", sum("C12 N2 H10 O"), CHEMS_01, 0, {"ALERT B - Element ordering in _chemical_formula_sum is incorrect"}},
    {"no carbon alphabetical", sum("Cl2 Cu"), CHEMS_01, 1, {}},
    {"no carbon not alphabetical",
     sum("Cu Cl2"),
     CHEMS_01,
     0,
     {"ALERT B - Element ordering in _chemical_formula_sum is incorrect"}},
    {"C H then Br Cl", sum("C6 H5 Br Cl"), CHEMS_01, 1, {}},
    {"metal-organic as organic",
     sum("C6 H5 Cu") + "_publ_requested_category FO\n",
     CHEMS_02,
     0,
     {"ALERT C - publ_requested_category is inappropriate. Please check"}},
    {"metal-organic", sum("C6 H5 Cu") + "_publ_requested_category CM\n", CHEMS_02, 1, {}},
    {"inorganic as organic",
     sum("Cl2 Cu") + "_publ_requested_category FO\n",
     CHEMS_02,
     0,
     {"ALERT C - publ_requested_category is inappropriate. Please check"}},
    {"carbon without hydrogen as organic",
     sum("C O2") + "_publ_requested_category FO\n",
     CHEMS_02,
     0,
     {"ALERT C - publ_requested_category probably wrong. Please check"}},
    // C100 weighs 1201.07 with the element table's 12.0107.
    {"weight 1.01 off, organic",
     sum("C100") + "_chemical_formula_weight 1202.08\n_publ_requested_category CO\n",
     CHEMW_01,
     0,
     {"ALERT A - Check formula weight & chemical_formula_sum"}},
    {"weight 0.99 off, organic",
     sum("C100") + "_chemical_formula_weight 1202.06\n_publ_requested_category CO\n",
     CHEMW_01,
     1,
     {}},
    {"weight 3% off",
     sum("C100") + "_chemical_formula_weight 1237.1\n",
     CHEMW_01,
     0,
     {"ALERT C - Given and calculated formula weights differ by > 1%"}},
    {"weight 20% off",
     sum("C100") + "_chemical_formula_weight 1441.3\n",
     CHEMW_01,
     0,
     {"ALERT A - Given and calculated formula weights differ by > 10%"}},
    {"moiety as sum", sum("C6 H10 O2") + "_chemical_formula_moiety 'C6 H6, 2(H2 O)'\n", CHEMM_01, 1, {}},
    {"moiety not sum",
     sum("C6 H10 O") + "_chemical_formula_moiety 'C6 H6, 2(H2 O)'\n",
     CHEMM_01,
     0,
     {"ALERT C - Inconsistent chemical_formula_moiety and chemical_formula_sum"}},
    // Formulas typed without blanks, read as chemists write them: C23H21NO is C23 H21 N O (327.419 with the
    // element table's weights: 23 x 12.0107 + 21 x 1.00794 + 14.0067 + 15.9994), never nobelium.
    {"sum without blanks",
     sum("C23H21NO") + "_chemical_formula_weight 327.42\n_publ_requested_category CO\n",
     CHEMW_01,
     1,
     {}},
    {"moiety without blanks", sum("C6H10O2") + "_chemical_formula_moiety 'C6H6, 2(H2O)'\n", CHEMM_01, 1, {}},
    {"moiety with both charges",
     sum("C H4 Cl N") + "_chemical_formula_moiety 'NH4+ Cl-'\n",
     CHEMM_01,
     0,
     {"ALERT C - Both -ve and +ve charges in moiety ? : NH4+ Cl-"}},
    {"light-blue", "_exptl_crystal_colour light-blue\n", CRYSC_01, 1, {}},
    {"colourless", "_exptl_crystal_colour colourless\n", CRYSC_01, 1, {}},
    {"reddish", "_exptl_crystal_colour reddish\n", CRYSC_01, 0, {"ALERT B - Data item _exptl_crystal_colour"}},
    {"blue and green",
     "_exptl_crystal_colour 'blue and green'\n",
     CRYSC_01,
     0,
     {"ALERT B - Data item _exptl_crystal_colour"}},
    {"sphere without radius",
     "_exptl_crystal_description sphere\n",
     CRYSR_01,
     0,
     {"ALERT A - Mandatory item missing: _exptl_crystal_size_rad"}},
    {"block", "_exptl_crystal_description block\n", CRYSR_01, 1, {}},
    {"equal dimensions",
     "_exptl_crystal_size_min 0.2\n_exptl_crystal_size_mid 0.2\n_exptl_crystal_size_max 0.2\n",
     CRYSS_01,
     1,
     {}},
    {"dimensions reversed",
     "_exptl_crystal_size_min 0.3\n_exptl_crystal_size_mid 0.2\n_exptl_crystal_size_max 0.1\n",
     CRYSS_01,
     0,
     {"ALERT B - exptl_crystal_size_min > mid", "ALERT B - exptl_crystal_size_mid > max"}},
    {"min exactly 0.6",
     "_exptl_crystal_size_min 0.6\n_exptl_crystal_size_mid 0.7\n_exptl_crystal_size_max 0.9\n_diffrn_radiation_type "
     "'Mo K\\a'\n",
     CRYSS_02,
     1,
     {}},
    {"too large for X-rays",
     "_exptl_crystal_size_min 0.7\n_exptl_crystal_size_mid 0.9\n_exptl_crystal_size_max 1.2\n_diffrn_radiation_type "
     "'Mo K\\a'\n",
     CRYSS_02,
     0,
     {"ALERT B - exptl_crystal_size_min > 0.6", "ALERT B - exptl_crystal_size_mid > 0.8",
      "ALERT B - exptl_crystal_size_max > 1.0"}},
    {"any size for neutrons",
     "_exptl_crystal_size_min 2\n_exptl_crystal_size_mid 3\n_exptl_crystal_size_max 4\n_diffrn_radiation_type "
     "neutron\n",
     CRYSS_02,
     1,
     {}},
    // 4 x 100 x 1.66042 / 400 = 1.66042
    {"density as calculated",
     "_chemical_formula_weight 100\n_cell_formula_units_Z 4\n_cell_volume 400\n_exptl_crystal_density_diffrn 1.660\n",
     DENSD_01,
     1,
     {}},
    {"density 3% off",
     "_chemical_formula_weight 100\n_cell_formula_units_Z 4\n_cell_volume 400\n_exptl_crystal_density_diffrn 1.710\n",
     DENSD_01,
     0,
     {"ALERT C - EXPTL_DIFFRN & CALC densities differ by > 1%"}},
    {"method without measurement",
     "_exptl_crystal_density_method flotation\n",
     DENSM_01,
     0,
     {"ALERT B - exptl_crystal_density_meas must be given"}},
    {"not measured", "_exptl_crystal_density_method 'not measured'\n", DENSM_01, 1, {}},
    {"no measured density", "_exptl_crystal_density_diffrn 1.5\n", DENSX_01, 1, {}},
    {"measured without diffraction density", "_exptl_crystal_density_meas 1.5\n", DENSX_01, 0, {}},
    {"measured 15% off",
     "_exptl_crystal_density_meas 1.5\n_exptl_crystal_density_diffrn 1.725\n",
     DENSX_01,
     0,
     {"ALERT B - Measured and diffraction densities differ by > 10%"}},
};
// Uses the same test body as the first table under its own prefix, so the numbering starts again
// at 0 and rows added to one table leave the other's test names unchanged.
INSTANTIATE_TEST_SUITE_P(FormulaAndCrystal, CheckTests, ::testing::ValuesIn(formula_and_crystal));

}  // namespace
}  // namespace orvex
