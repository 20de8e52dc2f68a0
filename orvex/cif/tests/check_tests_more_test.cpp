// The validation tests of refinement, experiment, reflections and symmetry case by case, and the
// helpers for operators, formulas and atom sites.
#include "check_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvex {
namespace {

using check_test::Block;
using check_test::Case;
using check_test::operators;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// One parameterised suite builds a Block from each row, runs a single CheckTest on it and compares
// the result and the alerts; three tables of rows feed it. The plain tests after them cover what a
// row cannot hold: comments, notices, window lines and the helpers called directly. On a given run
// SYMMOPS is called before SGMULT, CHECKRTMAT or SUMWT. The shared strings stand above the tables
// built from them, since objects at namespace scope in one file are initialised in the order of
// their definition.
class CheckMoreTests : public ::testing::TestWithParam<Case> {};

TEST_P(CheckMoreTests, ResultAndAlerts) {
  const Case& c = GetParam();
  Block b(c.items);
  // The result and the alerts are checked apart because neither follows from the other: some rows
  // fail without an alert, and the neutron row passes with one.
  EXPECT_EQ(b.test(c.test), c.result) << c.name;
  // The whole list is compared, so an empty list in a row demands that no alert is written.
  // Comments, notices and the value line under an alert are not part of alerts().
  EXPECT_THAT(b.alerts(), ElementsAreArray(c.alerts)) << c.name;
}

// The value is pasted in unquoted, so one that contains blanks must bring its own quotes, as 'F
// squared' does.
std::string item(const char* name, const char* value) { return std::string(name) + " " + value + "\n"; }
// Bromine is the heaviest element here, with Z = 35. The density limits in the rows that use it
// fit that number: 0.1 x 35 = 3.5 and 0.2 x 35 = 7.0, and 0.075 x 35 = 2.625, which 2.6 passes and
// 2.7 exceeds.
const std::string bromine = "_chemical_formula_sum 'C12 H10 Br2 O'\n";

// Rows often come in pairs on both sides of a limit: S of 2.0 still passes and 2.01 does not. Only
// the gravest level is reported, so S of 0.39, which lies below 0.8, 0.6 and 0.4, gives the A
// alert alone. A zero is a missing value for Rint but a good one for shift/su. Without a formula
// there is no heaviest atom to scale by: DIFMN_02 and DIFMX_02 then fail in silence, while
// DIFMN_03 passes.
const Case refinement_and_experiment[] = {
    {"S 2.0", item("_refine_ls_goodness_of_fit_ref", "2.0"), GOODF_01, 1, {}},
    {"S 2.01", item("_refine_ls_goodness_of_fit_ref", "2.01"), GOODF_01, 0, {"ALERT C - GOOF is < 0.8 or > 2.0"}},
    {"S 0.39", item("_refine_ls_goodness_of_fit_ref", "0.39"), GOODF_01, 0, {"ALERT A - GOOF is < 0.4 or > 6.0"}},
    {"S only as obs", item("_refine_ls_goodness_of_fit_obs", "4.5"), GOODF_01, 0, {"ALERT B - GOOF is < 0.6 or > 4.0"}},
    {"no S", "", GOODF_01, 0, {"ALERT A - Mandatory item missing: _refine_ls_goodness_of_fit_ref(obs)"}},
    {"R 0.10", item("_refine_ls_R_factor_gt", "0.10"), RFACG_01, 1, {}},
    {"R 0.16", item("_refine_ls_R_factor_gt", "0.16"), RFACG_01, 0, {"ALERT B - refine_ls_R_factor_ref(obs) > 0.15"}},
    {"R 0.20", item("_refine_ls_R_factor_obs", "0.20"), RFACG_01, 0, {"ALERT B - refine_ls_R_factor_ref(obs) > 0.15"}},
    {"wR 0.5", item("_refine_ls_wR_factor_ref", "0.5"), RFACR_01, 0, {"ALERT A - refine_ls_wR_factor_ref(obs) > 0.45"}},
    {"Rint negative",
     item("_diffrn_reflns_av_R_equivalents", "-0.01"),
     RINT_01,
     0,
     {"ALERT A - diffrn_reflns_av_R_equivalents is < 0.0"}},
    {"Rint zero",
     item("_diffrn_reflns_av_R_equivalents", "0"),
     RINT_01,
     0,
     {"ALERT A - Mandatory item missing: _diffrn_reflns_av_R_equivalents"}},
    {"shift/su zero", item("_refine_ls_shift/su_max", "0.000"), SHFSU_01, 1, {}},
    {"shift/su 0.051",
     item("_refine_ls_shift/su_max", "0.051"),
     SHFSU_01,
     0,
     {"ALERT C - refine_ls_shift/su(esd)_max > 0.05"}},
    {"density min equals max",
     item("_refine_diff_density_min", "0.5") + item("_refine_diff_density_max", "0.5"),
     DIFMN_01,
     0,
     {"ALERT A - refine_diff_density_min > max"}},
    {"Br min -3.0",
     bromine + item("_refine_diff_density_min", "-3.0"),
     DIFMN_02,
     0,
     {"ALERT C - refine_diff_density_min is < -2.6  eA^3"}},
    {"Br min -3.6",
     bromine + item("_refine_diff_density_min", "-3.6"),
     DIFMN_02,
     0,
     {"ALERT B - refine_diff_density_min is < -3.5  eA^3"}},
    {"Br min -7.1",
     bromine + item("_refine_diff_density_min", "-7.1"),
     DIFMN_02,
     0,
     {"ALERT A - refine_diff_density_min is < -7.0  eA^3"}},
    {"Br min +0.1",
     bromine + item("_refine_diff_density_min", "0.1"),
     DIFMN_02,
     0,
     {"ALERT A - refine_diff_density_min is > 0 !"}},
    {"Br deep min -3.0",
     bromine + item("_refine_diff_density_min", "-3.0"),
     DIFMN_03,
     0,
     {"ALERT C - Atom site label needed for  refine_diff_density_min"}},
    {"Br min -2.5", bromine + item("_refine_diff_density_min", "-2.5"), DIFMN_03, 1, {}},
    {"Br max 3.6",
     bromine + item("_refine_diff_density_max", "3.6"),
     DIFMX_01,
     0,
     {"ALERT B - refine_diff_density_max is > 3.5   eA^3"}},
    {"Br max 2.6", bromine + item("_refine_diff_density_max", "2.6"), DIFMX_02, 1, {}},
    {"Br max 2.7",
     bromine + item("_refine_diff_density_max", "2.7"),
     DIFMX_02,
     0,
     {"ALERT C - Atom site label needed for  refine_diff_density_max"}},
    {"no formula, min", item("_refine_diff_density_min", "-9"), DIFMN_02, 0, {}},
    {"no formula, deep min", item("_refine_diff_density_min", "-9"), DIFMN_03, 1, {}},
    {"no formula, max", item("_refine_diff_density_max", "9"), DIFMX_02, 0, {}},
    {"Fsqd", item("_refine_ls_structure_factor_coef", "Fsqd"), FCOEF_01, 1, {}},
    {"F squared",
     item("_refine_ls_structure_factor_coef", "'F squared'"),
     FCOEF_01,
     0,
     {"ALERT A - Data item _refine_ls_structure_factor_coef"}},
    {"no hydrogen, nothing read", "", HYDTR_01, 1, {}},
    {"Mo K alpha", item("_diffrn_radiation_type", "'Mo K\\a'"), RADNT_01, 1, {}},
    {"Fe K alpha",
     item("_diffrn_radiation_type", "'Fe K\\a'"),
     RADNT_01,
     0,
     {"ALERT A - Data item _diffrn_radiation_type"}},
    {"Mo 0.71073",
     item("_diffrn_radiation_type", "'Mo K\\a'") + item("_diffrn_radiation_wavelength", "0.71073"),
     RADNW_01,
     1,
     {}},
    {"Mo alpha1",
     item("_diffrn_radiation_type", "'Mo K\\a'") + item("_diffrn_radiation_wavelength", "0.70926"),
     RADNW_01,
     0,
     {"ALERT C - Wavelength indicates Mo Kalpha1 radiation used ?"}},
    // The suite names K-alpha-1 so: right with its wavelength, wrong with the doublet's.
    {"Cu alpha1 named so",
     item("_diffrn_radiation_type", "'Cu K\\a~1~'") + item("_diffrn_radiation_wavelength", "1.54056"),
     RADNW_01,
     1,
     {}},
    {"Cu alpha1 named with the doublet's wavelength",
     item("_diffrn_radiation_type", "'Cu K\\a~1~'") + item("_diffrn_radiation_wavelength", "1.5418"),
     RADNW_01,
     0,
     {"ALERT C - Incorrect wavelength for Cu Kalpha radiation"}},
    {"Mo 0.7100",
     item("_diffrn_radiation_type", "'Mo K\\a'") + item("_diffrn_radiation_wavelength", "0.7100"),
     RADNW_01,
     0,
     {"ALERT C - Incorrect wavelength for Mo Kalpha radiation"}},
    {"Cu 1.54184",
     item("_diffrn_radiation_type", "'Cu K\\a'") + item("_diffrn_radiation_wavelength", "1.54184"),
     RADNW_01,
     0,
     {"ALERT C - Incorrect wavelength for Cu Kalpha radiation"}},
    {"neutron",
     item("_diffrn_radiation_type", "neutron") + item("_diffrn_radiation_wavelength", "1.2"),
     RADNW_01,
     1,
     {"ALERT C - Check radiation type and wavelength carefully"}},
    {"synchrotron",
     item("_diffrn_radiation_type", "synchrotron") + item("_diffrn_radiation_wavelength", "0.6"),
     RADNW_01,
     1,
     {}},
    {">2sigma(I)", item("_reflns_threshold_expression", "'>2sigma(I)'"), REFLE_01, 1, {}},
    {"I>6s(I)",
     item("_reflns_threshold_expression", "'I>6\\s(I)'"),
     REFLE_01,
     0,
     {"ALERT A - Threshold expression >= 6.0"}},
    {"F>8sigma(F)",
     item("_reflns_threshold_expression", "'F>8sigma(F)'"),
     REFLE_01,
     0,
     {"ALERT C - Threshold expression >= 8.0"}},
    {"F^2^>4s(F^2^)", item("_reflns_threshold_expression", "'F^2^>4\\s(F^2^)'"), REFLE_01, 1, {}},
    {"no brackets",
     item("_reflns_threshold_expression", "'I > 2sig'"),
     REFLE_01,
     0,
     {"ALERT A - Data item _reflns_threshold_expression"}},
    {"no number", item("_reflns_threshold_expression", "(I)"), REFLE_01, 0, {}},
    {"calc weights", item("_refine_ls_weighting_scheme", "'calc w=1/[\\s^2^(Fo^2^)+(0.05P)^2^]'"), WEIGH_01, 1, {}},
    {"unit weights",
     item("_refine_ls_weighting_scheme", "unit"),
     WEIGH_01,
     0,
     {"ALERT A - Data item _refine_ls_weighting_scheme"}},
    {"no weighting scheme", "", WEIGH_01, 0, {"ALERT B - Mandatory item missing: _refine_ls_weighting_scheme"}},
};
// GoogleTest numbers the cases by their place in the table, so a row put in the middle shifts the
// numbers of those after it. The name of the row is printed with a failure.
INSTANTIATE_TEST_SUITE_P(RefinementAndExperiment, CheckMoreTests, ::testing::ValuesIn(refinement_and_experiment));

// Identity, twofold screw axis along b, inversion and glide plane: the four general positions of
// P21/c with b as the unique axis.
const std::string p21c_ops = operators({"x,y,z", "-x,y+1/2,-z+1/2", "-x,-y,-z", "x,-y+1/2,z+1/2"});
// Without the inversion and the glide only the screw axis is left, so this group has no centre.
// Its axis runs through the origin, hence -z and not -z+1/2.
const std::string p21_ops = operators({"x,y,z", "-x,y+1/2,-z"});
// Fixes the expected number of reflections. sin(27.5)/0.71073 is 0.6497, the sphere of radius 2 x
// 0.6497 = 1.299 has volume 9.189, and times the cell volume of 1000 that makes 9189 lattice
// points. Shared among the 4 Laue-equivalent positions of a primitive monoclinic cell they give
// 2297. A change of theta, wavelength or volume moves the counts in all the cases built on it.
std::string reflections(const char* nt) {
  return item("_diffrn_reflns_theta_max", "27.5") + item("_diffrn_radiation_wavelength", "0.71073") +
         item("_cell_volume", "1000") + item("_reflns_number_total", nt) +
         item("_space_group_crystal_system", "monoclinic");
}
// The absolute structure tests need a group without a centre, and the Flack and Rogers rows all
// build on this one.
const std::string flack_p21 = p21_ops + item("_space_group_name_H-M_alt", "'P 21'");

// The counts are graded against 2297: 2300 is within 5%, 2000 is 12.9% short and gives level B,
// and 2500 in P21 is 8.8% over and gives level C. At 0.71073 a theta of 25 gives sin(theta)/lambda
// = 0.595, just under 0.6, and 26 gives 0.617. A minimum index equal to its maximum already fails,
// whereas as many observed as measured reflections pass. Flack 0.25(2) and a symbol not in the
// table fail SYMMG_01 or STRVAL_01 without an alert.
const Case reflections_and_symmetry[] = {
    {"observed as many as measured",
     item("_diffrn_reflns_number", "100") + item("_reflns_number_gt", "100"),
     REFLG_01,
     1,
     {}},
    {"only observed count",
     item("_diffrn_reflns_number", "100") + item("_reflns_number_observed", "101"),
     REFLG_01,
     0,
     {"ALERT A - reflns_number_gt(observed) >  diffrn_refln_number"}},
    {"h from -10 to -10",
     "_diffrn_reflns_limit_h_min -10\n_diffrn_reflns_limit_h_max -10\n_diffrn_reflns_limit_k_min 0\n"
     "_diffrn_reflns_limit_k_max 5\n_diffrn_reflns_limit_l_min -3\n_diffrn_reflns_limit_l_max 3\n",
     REFLL_01,
     0,
     {"ALERT A - H(min) is greater than H(max)"}},
    {"missing l limit",
     "_diffrn_reflns_limit_h_min -10\n_diffrn_reflns_limit_h_max 10\n_diffrn_reflns_limit_k_min 0\n"
     "_diffrn_reflns_limit_k_max 5\n_diffrn_reflns_limit_l_min -3\n",
     REFLL_01,
     0,
     {"ALERT A - Mandatory item missing: _diffrn_reflns_limit_l_max"}},
    {"P21/c 2300 of 2297",
     reflections("2300") + item("_space_group_name_H-M_alt", "'P 21/c'") + p21c_ops,
     REFLT_03,
     1,
     {}},
    {"P21/c 2000 of 2297",
     reflections("2000") + item("_space_group_name_H-M_alt", "'P 21/c'") + p21c_ops,
     REFLT_03,
     0,
     {"ALERT B - Observed and expected no. of reflns. differ by > 10%"}},
    {"P21 2500 of 2297",
     reflections("2500") + item("_space_group_name_H-M_alt", "'P 21'") + p21_ops,
     REFLT_03,
     0,
     {"ALERT C - Observed and expected no. of reflns. differ by > 5%"}},
    {"unknown group",
     reflections("2300") + item("_space_group_name_H-M_alt", "'Q 42'") + p21c_ops,
     REFLT_03,
     0,
     {"ALERT A - Unrecognised space group symbol : q 42"}},
    {"theta 25",
     item("_diffrn_radiation_wavelength", "0.71073") + item("_diffrn_reflns_theta_max", "25"),
     THETM_01,
     0,
     {"ALERT C - Sin(theta_max)/lambda =  0.595: ideally it should be > 0.600"}},
    {"theta 26",
     item("_diffrn_radiation_wavelength", "0.71073") + item("_diffrn_reflns_theta_max", "26"),
     THETM_01,
     1,
     {}},
    {"negative wavelength",
     item("_diffrn_radiation_wavelength", "-0.71") + item("_diffrn_reflns_theta_max", "26"),
     THETM_01,
     0,
     {"ALERT A - diffrn_radiation_wavelength cannot be zero !"}},
    {"P212121 undetermined",
     operators({"x,y,z", "-x+1/2,-y,z+1/2", "-x,y+1/2,-z+1/2", "x+1/2,-y+1/2,-z"}) +
         item("_symmetry_space_group_name_H-M", "'P 21 21 21'"),
     STRDET_01,
     1,
     {}},
    {"Flack without details",
     flack_p21 + item("_refine_ls_abs_structure_Flack", "0.02(4)"),
     STRDET_01,
     0,
     {"ALERT A - Mandatory item missing: _refine_ls_abs_structure_details"}},
    {"Flack 0.02(4)", flack_p21 + item("_refine_ls_abs_structure_Flack", "0.02(4)"), STRVAL_01, 1, {}},
    {"Flack 0.8(1)",
     flack_p21 + item("_refine_ls_abs_structure_Flack", "0.8(1)"),
     STRVAL_01,
     0,
     {"ALERT C - Chirality of atom sites is inverted ?"}},
    {"Flack 0.5(1)",
     flack_p21 + item("_refine_ls_abs_structure_Flack", "0.5(1)"),
     STRVAL_01,
     0,
     {"ALERT C - Flack test results are ambiguous"}},
    {"Flack -0.3(1)",
     flack_p21 + item("_refine_ls_abs_structure_Flack", "-0.3(1)"),
     STRVAL_01,
     0,
     {"ALERT C - Flack parameter too small"}},
    {"Flack 0.1(6)",
     flack_p21 + item("_refine_ls_abs_structure_Flack", "0.1(6)"),
     STRVAL_01,
     0,
     {"ALERT C - Flack test results are meaningless"}},
    {"Flack 0.25(2)", flack_p21 + item("_refine_ls_abs_structure_Flack", "0.25(2)"), STRVAL_01, 0, {}},
    {"Flack -0.15(2)",
     flack_p21 + item("_refine_ls_abs_structure_Flack", "-0.15(2)"),
     STRVAL_01,
     0,
     {"ALERT C - Unusual value of Flack parameter"}},
    {"Flack exactly 0", flack_p21 + item("_refine_ls_abs_structure_Flack", "0"), STRVAL_01, 1, {}},
    {"Rogers 0.98(3)", flack_p21 + item("_refine_ls_abs_structure_Rogers", "0.98(3)"), STRVAL_02, 1, {}},
    {"Rogers 1.3",
     flack_p21 + item("_refine_ls_abs_structure_Rogers", "1.3"),
     STRVAL_02,
     0,
     {"ALERT C - Rogers value too large"}},
    {"Rogers -1.3",
     flack_p21 + item("_refine_ls_abs_structure_Rogers", "-1.3"),
     STRVAL_02,
     0,
     {"ALERT C - Roger value is too low"}},
    {"Rogers -0.8",
     flack_p21 + item("_refine_ls_abs_structure_Rogers", "-0.8"),
     STRVAL_02,
     0,
     {"ALERT C - Rogers value suggests reverse chirality"}},
    {"Rogers 0.2",
     flack_p21 + item("_refine_ls_abs_structure_Rogers", "0.2"),
     STRVAL_02,
     0,
     {"ALERT C - Rogers value inconclusive"}},
    {"P 21/c number 14",
     item("_symmetry_space_group_name_H-M", "'P 21/c'") + item("_symmetry_Int_Tables_number", "14"),
     SYMMG_01,
     1,
     {}},
    {"P 21/c number 15",
     item("_symmetry_space_group_name_H-M", "'P 21/c'") + item("_symmetry_Int_Tables_number", "15"),
     SYMMG_01,
     0,
     {"ALERT A - symmetry_Int_Tables_number does not match name"}},
    {"symbol not in the table", item("_symmetry_space_group_name_H-M", "'Q 42'"), SYMMG_01, 0, {}},
    {"P 21/c four operators", item("_symmetry_space_group_name_H-M", "'P 21/c'") + p21c_ops, SYMMG_02, 1, {}},
    {"P 21/c three operators",
     item("_symmetry_space_group_name_H-M", "'P 21/c'") + operators({"x,y,z", "-x,y+1/2,-z+1/2", "-x,-y,-z"}),
     SYMMG_02,
     0,
     {"ALERT A - Space group symbol and equivalent positions do not match"}},
    {"P 21/c with the operators of P 2/c",
     item("_symmetry_space_group_name_H-M", "'P 21/c'") + operators({"x,y,z", "-x,y,-z+1/2", "-x,-y,-z", "x,-y,z+1/2"}),
     SYMMG_02,
     0,
     {"ALERT A - Space group symbol and equivalent positions do not match"}},
    {"Monoclinic", item("_symmetry_cell_setting", "Monoclinic"), SYMMS_01, 1, {}},
    {"monoclinic (P21/c)",
     item("_symmetry_cell_setting", "'monoclinic (P21/c)'"),
     SYMMS_01,
     0,
     {"ALERT A - Data item _symmetry_cell_setting"}},
};
INSTANTIATE_TEST_SUITE_P(ReflectionsAndSymmetry, CheckMoreTests, ::testing::ValuesIn(reflections_and_symmetry));

// Takes the cell as text so that the digits reach the parser as written. A system name with blanks
// needs its own quotes, as for the hexagonal axes below.
std::string cell(const char* system, const char* a, const char* b, const char* c, const char* al, const char* be,
                 const char* ga) {
  return item("_symmetry_cell_setting", system) + item("_cell_length_a", a) + item("_cell_length_b", b) +
         item("_cell_length_c", c) + item("_cell_angle_alpha", al) + item("_cell_angle_beta", be) +
         item("_cell_angle_gamma", ga);
}
// The one alert for all wrong metrics, whatever the crystal system. It has to be defined before
// the table that copies it.
const std::vector<std::string> metric_alert{"ALERT B - Cell metrics indicate symmetry_cell_setting may be incorrect?"};

// Equality has a tolerance: b = 9.0005 counts as equal to c = 9.000, and an angle of 120.0005 as
// 120, but 119.99 does not. A monoclinic cell with two equal edges is questioned although its
// angles fit, while an orthorhombic one with b = c is accepted. A system the test does not know
// fails without an alert, since there are no metrics to hold the cell against.
const Case metrics[] = {
    {"monoclinic", cell("monoclinic", "5.000", "7.000", "9.000", "90", "101.2", "90"), SYMMS_02, 1, {}},
    {"monoclinic with b = c", cell("monoclinic", "5.000", "9.0005", "9.000", "90", "101.2", "90"), SYMMS_02, 0,
     metric_alert},
    {"orthorhombic with b = c", cell("orthorhombic", "5", "9", "9", "90", "90", "90"), SYMMS_02, 1, {}},
    {"hexagonal 120.0005", cell("hexagonal", "5", "5", "9", "90", "90", "120.0005"), SYMMS_02, 1, {}},
    {"hexagonal 119.99", cell("hexagonal", "5", "5", "9", "90", "90", "119.99"), SYMMS_02, 0, metric_alert},
    {"trigonal on hexagonal axes",
     cell("'trigonal (hexagonal axes)'", "5", "5", "9", "90", "90", "120"),
     SYMMS_02,
     1,
     {}},
    {"triclinic", cell("triclinic", "5", "6", "7", "80", "85", "95"), SYMMS_02, 1, {}},
    {"tetragonal", cell("tetragonal", "5", "5", "7", "90", "90", "90"), SYMMS_02, 1, {}},
    {"rhombohedral", cell("rhombohedral", "5", "5", "5", "80", "80", "80"), SYMMS_02, 1, {}},
    {"cubic not cubic", cell("cubic", "5", "5", "5.1", "90", "90", "90"), SYMMS_02, 0, metric_alert},
    {"unknown word", cell("tricky", "5", "5", "5", "90", "90", "90"), SYMMS_02, 0, {}},
};
INSTANTIATE_TEST_SUITE_P(CellMetrics, CheckMoreTests, ::testing::ValuesIn(metrics));

// Each pair of braces holds a Block of its own, so neither lines nor the memory of alerts carries
// over from one part to the next.
TEST(CheckLines, CommentsAndNoticesOfTheTests) {
  {
    Block b(reflections("2500") + item("_space_group_name_H-M_alt", "'P 21'") + p21_ops);
    EXPECT_EQ(b.test(REFLT_03), 0);
    // Two operators but four Laue positions: in a group without a centre the inversion that
    // diffraction adds doubles the number.
    EXPECT_TRUE(b.has(" COMMENT - NLATT = 1: NSYMM =   2: NLAUE =  4: CENTROSYMMETRIC = no")) << b.listing.size();
    // The percentage stops at 100 although 2500 / 2297 is 108.8%.
    EXPECT_TRUE(b.has(" COMMENT - Unique reflns =   2500: expected =   2297: complete = 100.00%"));
    // A group without a centre may exceed the expected count because Friedel pairs were counted
    // apart, so the report asks about them.
    EXPECT_TRUE(b.has("         - Please state how many Friedel pairs in count. If there are"));
    EXPECT_TRUE(b.has("         - none, explain why this count exceeds that calculated."));
  }
  {
    // C2/c lists eight operators over two lattice points.
    Block b(reflections("1300") + item("_space_group_name_H-M_alt", "'C 2/c'") +
            operators({"x,y,z", "-x,y,-z+1/2", "x+1/2,y+1/2,z", "-x+1/2,y+1/2,-z+1/2", "-x,-y,-z", "x,-y,z+1/2",
                       "-x+1/2,-y+1/2,-z", "x+1/2,-y+1/2,z+1/2"}));
    EXPECT_EQ(b.test(REFLT_03), 0);
    EXPECT_TRUE(b.has(" COMMENT - NLATT = 2: NSYMM =   8: NLAUE =  4: CENTROSYMMETRIC = yes"));
    // The eight operators are four Laue positions at each of two lattice points, and 9189 / (4 x
    // 2) = 1148.6 rounds to 1149.
    EXPECT_TRUE(b.has(" COMMENT - Unique reflns =   1300: expected =   1149: complete = 100.00%"));
    // 1300 / 1149 is 13.1% too many, which is past the 10% band. The group has a centre, so
    // Friedel pairs cannot account for the surplus.
    EXPECT_THAT(b.alerts(), ElementsAre("ALERT B - Observed and expected no. of reflns. differ by > 10%"));
  }
  {
    Block b(item("_refine_ls_hydrogen_treatment", "'constr for H on C, refall for H on N'"));
    // Set by hand because the test runs alone here. In the table above HYDTR_01 passes without the
    // item while this flag is left as it starts.
    b.run.hydrogen_present = 1;
    EXPECT_EQ(b.test(HYDTR_01), 1);
    // The text opens with the allowed word constr, so the test passes and the rest earns only a
    // notice. There is no alert, and hence no blank line in front.
    EXPECT_THAT(b.listing,
                ElementsAre("         - Extra text has been found for this item :",
                            "         - Any explanatory text should be in the _publ_section_refinement field"));
  }
  {
    Block b(item("_refine_ls_hydrogen_treatment", "calc"));
    b.run.hydrogen_present = 1;
    EXPECT_EQ(b.test(HYDTR_01), 0);
    // calc is not among the allowed words. The full listing shows the parts of such an alert in
    // order: blank line, item, value as read, and the allowed values as a notice.
    EXPECT_THAT(
        b.listing,
        ElementsAre(
            "", " ALERT A - Data item _refine_ls_hydrogen_treatment", "           has unrecognised value: calc",
            "         - Allowed values are : refall,refxyz,refu,noref,undef,constr,none,mixed,see_text or riding"));
  }
  {
    Block b(item("_symmetry_space_group_name_H-M", "'P 21/c'") + item("_symmetry_Int_Tables_number", "14"));
    EXPECT_EQ(b.test(SYMMG_01), 1);
    // The blanks inside the symbol are dropped for the comment, so P 21/c appears as P21/c.
    EXPECT_TRUE(b.window_has(" COMMENT - Space group  = P21/c: Int. Tables no. =  14: N(equiv) =   4"));
  }
  {
    Block b(operators({"x,y,z", "-x+1/2,-y,z+1/2", "-x,y+1/2,-z+1/2", "x+1/2,-y+1/2,-z"}) +
            item("_symmetry_space_group_name_H-M", "'P 21 21 21'"));
    EXPECT_EQ(b.test(STRDET_01), 1);
    // P 21 21 21 holds rotations and screw axes only, so the structure has a hand that could have
    // been determined. The test still passes and leaves just this comment.
    EXPECT_TRUE(b.has(" COMMENT - Space group is chiral and absolute structure is not determined."));
  }
  {
    Block b(operators({"x,y,z", "-x+1/2,y+1/2,z+1/2", "x+1/2,-y+1/2,z", "-x,-y,z+1/2"}) +
            item("_symmetry_space_group_name_H-M", "'P n a 21'"));
    EXPECT_EQ(b.test(STRDET_01), 1);
    // Pna21 also lacks a centre, but its glide planes turn left into right. The group is not
    // chiral and nothing is written.
    EXPECT_TRUE(b.listing.empty());
  }
  {
    // Right angles, 10 A edges of s.u. 0.0001: the volume's s.u. is sqrt(3) x 1000 x 1e-5 = 0.017.
    Block b(
        "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n_cell_length_a 10.0000(1)\n"
        "_cell_length_b 10.0000(1)\n_cell_length_c 10.0000(1)\n_cell_volume 1000.00(2)\n");
    // The stated s.u. of 0.02 agrees with the derived 0.017, so the test passes, and the small
    // s.u.s earn a comment instead of an alert.
    EXPECT_EQ(b.test(CELLV_02), 1);
    ASSERT_EQ(b.listing.size(), 3u);
    EXPECT_EQ(b.listing[1], " COMMENT - Unit cell su's are unrealistically small !");
    // Only the start of the reference line is compared, which leaves its wording free.
    EXPECT_EQ(b.listing[2].rfind("         - See ", 0), 0u);
  }
  {
    Block b("_cell_formula_units_Z 1\n_chemical_formula_sum C2\n" + operators({"x,y,z"}) +
            "loop_\n_atom_type_symbol\nC\nloop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n"
            "_atom_site_fract_z\nC1 0.1 0.2 0.3\n");
    // With Z = 1 the formula C2 weighs 2 x 12.01 = 24.02, but the only site, counted at full
    // occupancy because none is given, makes 12.01. The factor of two fails the test.
    EXPECT_EQ(b.test(CELLZ_01), 0);
    EXPECT_TRUE(b.has("         - FORMULA-WT (Z) =     24.02:   FORMULA-WT (contents) =     12.01"));
    EXPECT_TRUE(b.has("         - Are all the hydrogen atoms included in the model ?"));
  }
}

TEST(CheckSymmetryOperators, InversionPairsMultiplicityAndTheGroupsOperators) {
  // An operator list with the number of operators SYMMOPS should read and centro, which is 1 for a
  // centre and 0 for none. An empty list gives 0 operators and centro 1.
  struct OperatorCase {
    std::string ops;
    int nsym, centro;
  };
  const OperatorCase cases[] = {
      {operators({"x,y,z", "-x,-y,-z"}), 2, 1},
      {p21_ops, 2, 0},
      {"", 0, 1},
      {operators({"x,y,z", "-x+1/4,-y,-z"}), 2, 1},  // inversion through a point off the origin
      // P21/c with its centre moved to (1/4, 1/4, 1/4).
      {operators({"x,y,z", "-x+1/2,y+1/2,-z", "-x+1/2,-y+1/2,-z+1/2", "x,-y,z+1/2"}), 4, 1},
      {p21c_ops, 4, 1},
  };
  for (const OperatorCase& c : cases) {
    Block b(c.ops);
    // Both start at -1, a value no case expects, so an output left unset would show.
    int centro = -1, nsym = -1;
    SYMMOPS(b.run, centro, nsym);
    EXPECT_EQ(nsym, c.nsym) << c.ops;
    EXPECT_EQ(centro, c.centro) << c.ops;
  }
  Block p1bar(operators({"x,y,z", "-x,-y,-z"}));
  int centro = 0, nsym = 0;
  SYMMOPS(p1bar.run, centro, nsym);
  // SYMMOPS leaves the operators it read in the run. They are needed there before the
  // multiplicities below are asked for.
  EXPECT_EQ(p1bar.run.symops.size(), 2u);
  EXPECT_DOUBLE_EQ(SGMULT(p1bar.run, {0, 0, 0}), 2.0);
  // The inversion takes (0.5, 0.5, 0) to (-0.5, -0.5, 0), which is the same point after whole
  // lattice steps, so two operators leave it in place. The general position below is kept by the
  // identity alone.
  EXPECT_DOUBLE_EQ(SGMULT(p1bar.run, {0.5, 0.5, 0}), 2.0);
  EXPECT_DOUBLE_EQ(SGMULT(p1bar.run, {0.1, 0.2, 0.3}), 1.0);

  Block p21c(p21c_ops);
  SYMMOPS(p21c.run, centro, nsym);
  EXPECT_EQ(CHECKRTMAT(p21c.run, "P 21/c", 4), 1);
  // The same operators fail when the count passed in is 3, as P 21/c has four.
  EXPECT_EQ(CHECKRTMAT(p21c.run, "P 21/c", 3), 0);
  // One translation is off by 0.01, y+0.51 in place of y+1/2, which is beyond the tolerance for
  // equal operators.
  Block shifted(operators({"x,y,z", "-x,y+0.51,-z+1/2", "-x,-y,-z", "x,-y+1/2,z+1/2"}));
  SYMMOPS(shifted.run, centro, nsym);
  EXPECT_EQ(CHECKRTMAT(shifted.run, "P 21/c", 4), 0);

  xtalmath::RealSymOp a, b;
  // Translations are compared as plain numbers without taking off whole cells: 0.9995 is not equal
  // to 0, though it lies 0.0005 from the next lattice point, while 0.0009 is.
  a.tran[0] = 0.9995;
  EXPECT_EQ(MEQRT(a, b), 0);
  a.tran[0] = 0.0009;
  EXPECT_EQ(MEQRT(a, b), 1);
}

TEST(CheckSymmetryOperators, AMalformedOperatorIsToldOnceAndStopsTheList) {
  // Set up before the calls to catch the message boxes, since a malformed operator is told there
  // and not as an alert line.
  orvex_test::MessageBoxes boxes;
  Block b(operators({"x,y,z", "-x,q,-z", "-x,-y,-z"}));
  int centro = 0, nsym = 0;
  SYMMOPS(b.run, centro, nsym);
  // Reading stops at the second operator, so only the identity counts and the valid inversion
  // behind it is not reached. centro is 1 all the same, as for an empty list.
  EXPECT_EQ(nsym, 1);
  EXPECT_EQ(centro, 1);
  SYMMOPS(b.run, centro, nsym);
  // The second call on the same run meets the same operator but opens no further box.
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes.has("Equivalent position sequence is incorrect"));
}

TEST(CheckHelpers, FormulaMoietyAtomSitesAndNumbers) {
  {
    Block b(bromine);
    EXPECT_EQ(ZMAX(b.run), 35);
    Block none("");
    // Without a formula the largest atomic number is 0, which the callers have to expect.
    EXPECT_EQ(ZMAX(none.run), 0);
  }
  {
    Block b("");
    std::string joined;
    std::vector<std::string> parts;
    // 0 means accepted and 1 refused, the reverse of the checks that return 1 for a pass.
    EXPECT_EQ(PARSEFORMULAMOIETY(b.run, "C6 H5 O7 3-, 3(Na +)", joined, parts), 0);
    // The characters of a charge become blanks, so the parts keep their width, and a multiplier in
    // front moves behind the brackets: 3(Na +) becomes (Na  )3. The joined text trims each part
    // and puts one blank after it.
    EXPECT_THAT(parts, ElementsAre("C6 H5 O7   ", "(Na  )3"));
    EXPECT_EQ(joined, "C6 H5 O7 (Na  )3 ");
    // The blank between 2 and the bracket is enough for a refusal, whereas 3(Na +) above was
    // accepted.
    EXPECT_EQ(PARSEFORMULAMOIETY(b.run, "2 (H2 O)", joined, parts), 1);
    EXPECT_EQ(PARSEFORMULAMOIETY(b.run, "(C6 H6)2 (H2 O)", joined, parts), 1);
    EXPECT_EQ(PARSEFORMULAMOIETY(b.run, "C6 H6, (H2 O", joined, parts), 1);
    EXPECT_THAT(b.alerts(), ElementsAre("ALERT C - Non-numeric characters before parentheses in moiety : 2 (H2 O)",
                                        "ALERT C - Illegal nested parentheses in moiety : (C6 H6)2 (H2 O)",
                                        "ALERT C - Unmatched parentheses in moiety : (H2 O"));
    std::string many;
    for (int i = 0; i < 21; ++i) many += "H2 O, ";
    // Twenty-one moieties are refused as well. The alerts were compared before this call, so here
    // only the result is checked.
    EXPECT_EQ(PARSEFORMULAMOIETY(b.run, many, joined, parts), 1);
  }
  // The element of a site has to appear in this loop. The last SUMWT case lists C alone and shows
  // what happens to a Cl site.
  const std::string types = "loop_\n_atom_type_symbol\nC\nH\nO\n";
  const std::string site_head =
      "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n"
      "_atom_site_fract_y\n_atom_site_fract_z\n_atom_site_occupancy\n";
  {
    Block b(operators({"x,y,z"}) + types + site_head + "C1 C 0.1 0.2 0.3 0.5\n");
    int centro = 0, nsym = 0;
    SYMMOPS(b.run, centro, nsym);
    // An identity-only group gives multiplicity 1, so the carbon counts with its occupancy alone:
    // 0.5 x 12.0107 = 6.00535.
    EXPECT_NEAR(SUMWT(b.run, 1), 0.5 * 12.0107, 1e-9);
    // A second walk gives the same sum: the loop is read once from its first site, never twice.
    EXPECT_NEAR(SUMWT(b.run, 1), 0.5 * 12.0107, 1e-9);
  }
  {
    // On the inversion centre of P-1 a site counts half.
    Block b(operators({"x,y,z", "-x,-y,-z"}) + types + site_head + "O1 O 0 0 0 1\nC1 C 0.1 0.2 0.3 1\n");
    int centro = 0, nsym = 0;
    SYMMOPS(b.run, centro, nsym);
    // The oxygen at the origin is kept by both operators and is divided by 2, the carbon in a
    // general position is not: 7.9997 + 12.0107 = 20.0104.
    EXPECT_NEAR(SUMWT(b.run, 1), 15.9994 / 2 + 12.0107, 1e-9);
  }
  {
    Block b(operators({"x,y,z"}) + "loop_\n_atom_type_symbol\nC\n" + site_head + "Cl1 Cl 0.1 0.2 0.3 1\n");
    int centro = 0, nsym = 0;
    SYMMOPS(b.run, centro, nsym);
    // An unknown atom type makes the whole sum 0, together with an alert of level A.
    EXPECT_EQ(SUMWT(b.run, 1), 0.0);
    EXPECT_THAT(b.alerts(), ElementsAre("ALERT A - Atom type Cl has no match with given atom_type_symbol"));
  }
  std::string label = "c12a";
  int ierr = -1;
  // The label is overwritten with its element symbol: digits and what follows them are dropped and
  // the case is set right, so c12a gives C and CL3 gives Cl.
  CHECK_LABEL(label, ierr);
  EXPECT_EQ(label, "C");
  EXPECT_EQ(ierr, 0);
  label = "CL3";
  CHECK_LABEL(label, ierr);
  EXPECT_EQ(label, "Cl");
  label = "Q1";
  CHECK_LABEL(label, ierr);
  // ierr was 0 after c12a, and no element matches Q, so it has to become 1 here.
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(READBUF("2 2 2", 1), 2.0);
  // The second argument is the place of the number, counted from 1, and a comma separates as a
  // blank does.
  EXPECT_EQ(READBUF("1,2.5", 2), 2.5);
  EXPECT_EQ(READBUF("", 1), 0.0);
  // Text that is not a number reads as 0, the same as an empty buffer, so the caller cannot tell
  // either from a written zero.
  EXPECT_EQ(READBUF("a b", 2), 0.0);
}

}  // namespace
}  // namespace orvex
