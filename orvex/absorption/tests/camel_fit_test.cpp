/*
 * Checks the absorption fit from its input text to the corrected records. The fitting tests pass
 * generated scan lines through camel_design, camel_normal_equations, camel_stepwise and
 * camel_coefficients in that order, because each step takes what the earlier ones filled in.
 * Messages gather in a CamelListing, which several tests search. Other tests fill the structures
 * by hand to check one step alone, such as the packed inversion or the correlations. The input
 * tests compare text and refusals, and the last test joins reading, fitting and correction through
 * camel_run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>

#include "orvex/absorption/camel_fit.hpp"
#include "orvex/absorption/camel_input.hpp"
#include "generated_inputs.hpp"

namespace orvex {
namespace {

using absorption_test::generated_lines;
using absorption_test::line_text;
using absorption_test::mmm;
using absorption_test::rad;
using absorption_test::true_y;
using absorption_test::TrueTerm;
using absorption_test::truth;

TEST(CamelFit, RegressionOnGeneratedPsiScanDataRecoversTheCoefficients) {
  CamelListing listing;
  CamelDesign design;
  ASSERT_TRUE(camel_design(generated_lines(0.05), mmm, design, listing));
  // 30 is also the most parents camel_design accepts, so the generated data sit right at the
  // limit.
  ASSERT_EQ(design.parents.size(), 30U);
  ASSERT_EQ(design.observations.size(), 240U);
  CamelNormalEquations normal;
  ASSERT_TRUE(camel_normal_equations(design, normal, listing));
  CamelSelection selection;
  ASSERT_TRUE(camel_stepwise(normal, selection, listing));
  CamelFit fit;
  ASSERT_TRUE(camel_coefficients(design, normal, selection, fit, listing));
  EXPECT_NEAR(fit.s, 0.05, 0.01);  // the noise put in

  std::map<int, double> wanted;
  for (const TrueTerm& t : truth) wanted[camel_code({t.n, t.m, t.l, t.b}, design.orders)] = t.c;
  const std::size_t m = fit.coefficients.size();
  // index steps through the coefficients of the selected terms, and place is the same term's
  // diagonal in covariance, an upper triangle packed by rows. With m = 3 the diagonals are at 0, 3
  // and 5, so place grows by 3 and then by 2.
  std::size_t index = 0, place = 0;
  int found = 0;
  for (std::size_t t = 0; t < fit.selected.size(); ++t) {
    // Terms outside the model have no coefficient, so neither index nor place may move for them.
    if (fit.selected[t] <= 0) continue;
    const double su = std::sqrt(fit.covariance[place]);
    const auto it = wanted.find(normal.codes[t]);
    // A selected term that is not in the truth only fits noise, so its coefficient should be zero
    // within its error.
    const double expected = it == wanted.end() ? 0.0 : it->second;
    found += it != wanted.end();
    SCOPED_TRACE(camel_label(camel_term_of(normal.codes[t], design.orders)));
    EXPECT_LT(std::abs(fit.coefficients[index] - expected), 3.5 * su);
    // Without this bound a large su would let the check above pass for a poor coefficient.
    EXPECT_LT(su, 0.02);
    place += m - index;
    ++index;
  }
  // Every true term must have been selected; extra terms are allowed.
  EXPECT_EQ(found, static_cast<int>(truth.size()));

  // Corrected psi-scan intensities agree within their parents far better than the raw ones.
  double before = 0, after = 0;
  const std::vector<CamelParentSpread> spread = camel_correct_psi(design, fit, listing);
  ASSERT_EQ(spread.size(), 30U);
  for (const CamelParentSpread& r : spread) before += r.before, after += r.after;
  EXPECT_LT(after, 0.7 * before);
}

TEST(CamelFit, NoiseFreeDataStopAtTheDesiredPrecision) {
  CamelListing listing;
  CamelDesign design;
  ASSERT_TRUE(camel_design(generated_lines(0.0), mmm, design, listing));
  CamelNormalEquations normal;
  ASSERT_TRUE(camel_normal_equations(design, normal, listing));
  CamelSelection selection;
  ASSERT_TRUE(camel_stepwise(normal, selection, listing));
  EXPECT_NE(std::find(listing.begin(), listing.end(), " DESIRED PRECISION ATTAINED"), listing.end());
  CamelFit fit;
  ASSERT_TRUE(camel_coefficients(design, normal, selection, fit, listing));
  EXPECT_LE(fit.s, 0.04);
  // The stage ends at the first model good enough, long before all five terms are in.
  EXPECT_LT(selection.model_terms, 5);
}

// A CamelLine lists h, k, l, two theta, theta, chi, phi, psi, intensity and sigma. The psi = 10
// line enters the mean and sbar but gives no observation of its own.
TEST(CamelFit, DesignGroupsEquivalentsAndFormsADash) {
  // Parent (1 2 3): lines 100 and 300 at psi = 0 and 200 at psi = 10; mean 200, so A' = 0.5 and 1.5. The
  // Friedel mate joins the parent under the inversion; the weak psi = 0 line is listed and dropped.
  const std::vector<CamelLine> lines = {
      {1, 2, 3, 20, 10, 30, 40, 0, 100, 2},
      {-1, -2, -3, 25, 12, 35, 45, 0, 300, 3},
      {1, 2, 3, 30, 15, 30, 50, 10, 200, 2},
      {2, 0, 0, 40, 20, 10, 0, 0, 10, 5},
  };
  CamelListing listing;
  CamelDesign design;
  ASSERT_TRUE(camel_design(
      lines,
      {camel_operator({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}), camel_operator({{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}})},
      design, listing));
  ASSERT_EQ(design.parents.size(), 2U);
  // The 40 comes from the weak (2 0 0) line, which also counts as the second parent: dropping it
  // takes away only its observation.
  EXPECT_DOUBLE_EQ(design.two_theta_max, 40);
  ASSERT_EQ(design.observations.size(), 2U);
  EXPECT_DOUBLE_EQ(design.observations[0].a_dash, 0.5);
  // 300 / 200 = 1.5. Its error, checked next, is sqrt(360000 + 510000) / 40000, about 0.0233: the
  // first part comes from the line's own sigma of 3, the second from the error of the mean.
  EXPECT_DOUBLE_EQ(design.observations[1].a_dash, 1.5);
  // sigma(A') = sqrt(Ibar^2 s^2 + sbar^2 I^2) / Ibar^2 with sbar^2 = (4 + 9 + 4) / 3.
  EXPECT_NEAR(design.observations[1].sigma_a_dash, std::sqrt(200.0 * 200 * 9 + 17.0 / 3 * 300 * 300) / 40000, 1e-12);
  // Parents are numbered from 1, so this is (1 2 3) and not the second parent.
  EXPECT_EQ(design.observations[1].parent, 1);
  EXPECT_NE(std::find(listing.begin(), listing.end(), " PREVIOUS LINE IGNORED AS INTENSITY TOO WEAK"), listing.end());
  // One column for each candidate term; a CamelFit made by hand needs the same 66 entries in
  // selected.
  EXPECT_EQ(design.observations[0].row.size(), 66U);
}

TEST(CamelFit, TooManyParentsOrOperatorsEndTheStage) {
  std::vector<CamelLine> lines;
  // With the identity as the only operator no two of these lines are equivalent, so 31 lines make
  // 31 parents, one over the limit.
  for (int h = 1; h <= 31; ++h) lines.push_back({h, 0, 0, 20, 10, 0, 0, 0, 100, 1});
  CamelListing listing;
  CamelDesign design;
  EXPECT_FALSE(camel_design(lines, {camel_operator({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}})}, design, listing));
  EXPECT_EQ(listing.back(), " TOO MANY PARENTS    31   30");
  listing.clear();
  EXPECT_FALSE(camel_design(lines, std::vector<xtalmath::SymOp>(25), design, listing));
  EXPECT_EQ(listing.back(), " TOO MANY SYMMETRY ELEMENTS   25   24");
}

TEST(CamelFit, PackedInversionMatchesAHandWorkedInverse) {
  // [[4 2 0] [2 5 1] [0 1 3]]: determinant 4*14 - 2*6 = 44; inverse worked out by cofactors.
  std::vector<double> a = {4, 2, 0, 5, 1, 3};
  // Only the upper triangle is passed, row by row: 4 2 0, then 5 1, then 3. The inverse replaces
  // it in the same order and 0 reports success. The first element, for instance, is (5 * 3 - 1 *
  // 1) / 44.
  ASSERT_EQ(camel_invert_packed(a, 3), 0);
  const std::vector<double> expected = {14.0 / 44, -6.0 / 44, 2.0 / 44, 12.0 / 44, -4.0 / 44, 16.0 / 44};
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], expected[i], 1e-12) << i;
  // This is [[1 1] [1 1]]: elimination leaves 1 - 1 = 0 as the second pivot, which is the third
  // packed element, and the call returns 3 instead of 0.
  std::vector<double> singular = {1, 1, 1};
  EXPECT_EQ(camel_invert_packed(singular, 2), 3);
}

TEST(CamelFit, SphericalTableInterpolation) {
  struct Case {
    double theta, mu_r, expected;
  };
  // The cases rest on table steps of 15 degrees in theta and 1 in mu R. Beyond the table the last
  // difference is carried on: at mu R = 11 it is 7.19557 + 0.3164 = 7.51197.
  const Case cases[] = {
      {30, 2, 2.30589},                        // a grid point
      {37.5, 0.5, (0.70997 + 0.68818) / 2},    // halfway along theta
      {30, 1.5, (1.33287 + 2.30589) / 2},      // halfway along mu R
      {0, 11, 7.19557 + (7.19557 - 6.87917)},  // extrapolated beyond mu R 10
      {45, 0, 0},                              // no absorption
  };
  for (const Case& c : cases) EXPECT_NEAR(camel_sphere_log_correction(c.theta, c.mu_r), c.expected, 1e-9) << c.theta;
}

TEST(CamelFit, MainFileCorrectionSkipsPsiNotZeroAndEndsWithTheZeroRecord) {
  CamelFit fit;  // the constant model y = 0.5, so A'calc = 0.25 and f = exp(ln A*) / 0.25
  // selected has an entry for each candidate term, but coefficients only one for each selected
  // term, so the constant term alone needs one coefficient and a 1 by 1 covariance.
  fit.selected.assign(66, 0);
  fit.selected[0] = 1;
  fit.coefficients = {0.5};
  fit.covariance = {0};
  const std::vector<CamelLine> lines = {{1, 2, 3, 60, 30, 0, 0, 0, 100, 4}, {1, 2, 4, 60, 30, 0, 0, 0.01, 100, 4}};
  std::ostringstream out;
  CamelScaling scaling;
  CamelListing listing;
  ASSERT_TRUE(camel_correct_main(lines, fit, 5, 2, out, scaling, listing));
  // 2.30589 is the table entry for theta 30 and mu R 2. So f is about 10.03 / 0.25 = 40.13, and
  // intensity 100 with sigma 4 becomes about 4013 and 161.
  const double f = std::exp(2.30589) / 0.25;
  char expected[80];
  std::snprintf(expected, sizeof expected, "   1   2   3%8.2f%8.2f   1\n   0   0   0    0.00    0.00\n", 100 * f,
                4 * f);
  EXPECT_EQ(out.str(), expected);
  // The skipped line and the closing zero record are not counted.
  EXPECT_EQ(scaling.count, 1);
  EXPECT_NEAR(scaling.max, f, 1e-9);
  EXPECT_EQ(listing.back().find("NO CORRECTION AS PSI .NE. 0.") != std::string::npos, true);
}

}  // namespace
}  // namespace orvex

namespace orvex {
namespace {

TEST(CamelFit, CorrelationsOfAOneTermModel) {
  CamelNormalEquations normal;
  normal.codes = {0};
  CamelSelection selection;
  selection.keys = {1};
  selection.model_terms = 1;
  // Scaled by its own diagonal the element gives 0.25 / sqrt(0.25 * 0.25) = 1, and with a single
  // term there is no pair to list.
  selection.inverse = {0.25};
  CamelListing listing;
  camel_correlations(CamelOrders{}, normal, selection, listing);
  const CamelListing expected = {"  ELEMENTS OF CORRELATION MATRIX OF MAGNITUDE GREATER THAN 0.60", " ", " NONE FOUND",
                                 " CORRELATION MATRIX", "   1   1.0000"};
  EXPECT_EQ(listing, expected);
}

TEST(CamelFit, CorrelationPairsAtTheThreshold) {
  // Inverse [[1 r] [r 1]]: r = 0.6000 is not listed, -0.6001 is, with its sign.
  struct Case {
    double r;
    bool listed;
  };
  for (const Case c : {Case{0.6000, false}, Case{-0.6001, true}}) {
    CamelNormalEquations normal;
    normal.codes = {0, -(2 * 8 + 0)};  // A(0 0 0 ) and, as a label only, B(0 2 0 )
    CamelSelection selection;
    selection.keys = {1, 2};
    selection.model_terms = 2;
    // Both diagonals are 1, so the middle element is the correlation itself and the strict limit
    // of 0.60 is tested directly.
    selection.inverse = {1, c.r, 1};
    CamelListing listing;
    camel_correlations(CamelOrders{}, normal, selection, listing);
    // Two heading lines come first, so entry 2 is either the first listed pair or NONE FOUND.
    EXPECT_EQ(listing[2] == " NONE FOUND", !c.listed) << c.r;
    if (c.listed) {
      EXPECT_EQ(listing[2], " A 000-   B 020      -0.6001");
    }
  }
}

}  // namespace
}  // namespace orvex

namespace orvex {
namespace {

TEST(CamelInput, LaueClassesHaveTheirGroupOrders) {
  // Entry c - 1 belongs to class c. Laue groups contain the inversion, so the orders are even and
  // the loop can look for it in each class; the identity must come first.
  const std::size_t orders[] = {2, 4, 8, 8, 16, 6, 12, 6, 12, 12, 12, 24, 24, 48};
  for (int c = 1; c <= 14; ++c) {
    const std::vector<xtalmath::SymOp> ops = camel_laue_operators(c);
    EXPECT_EQ(ops.size(), orders[c - 1]) << camel_laue_names()[static_cast<std::size_t>(c - 1)];
    EXPECT_EQ(ops.front(), (camel_operator({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}})));
    EXPECT_NE(std::find(ops.begin(), ops.end(), camel_operator({{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}})), ops.end());
  }
  EXPECT_TRUE(camel_laue_operators(0).empty());
  EXPECT_TRUE(camel_laue_operators(15).empty());
}

TEST(CamelInput, InputFileDropsBlankLinesAndReadsBack) {
  std::istringstream psi("   1   2   3   20.00   10.00   30.00   40.00    0.00      100.00      2.00\n\n    \n 999\n");
  const std::string text = camel_input_text("TITLE", 2, 12.5, 0.375, psi);
  // Class 2 has four operators: the count takes five columns and the matrices follow two to a
  // line. The empty line and the one of blanks are gone, while 999 is passed through.
  EXPECT_EQ(text,
            "TITLE\n    4\n  1  0  0  0  1  0  0  0  1\n -1  0  0  0 -1  0  0  0 -1\n"
            " -1  0  0  0  1  0  0  0 -1\n  1  0  0  0 -1  0  0  0  1\n    12.500     0.375\n"
            "   1   2   3   20.00   10.00   30.00   40.00    0.00      100.00      2.00\n 999\n");
  std::istringstream in(text);
  CamelInput input;
  std::string error;
  ASSERT_TRUE(camel_read_input(in, input, error)) << error;
  EXPECT_EQ(input.operators.size(), 4U);
  EXPECT_DOUBLE_EQ(input.mu_r, 0.375);
  ASSERT_EQ(input.lines.size(), 1U);
  EXPECT_EQ(input.lines[0].l, 3);
  EXPECT_DOUBLE_EQ(input.lines[0].phi, 40);
  EXPECT_DOUBLE_EQ(input.lines[0].sigma, 2);
}

TEST(CamelInput, AnOperatorCountBeyondTheWholeNumbersIsRefusedWithItsLine) {
  // Five columns hold 1e300, which was taken as a count of operators by a conversion beyond int's range.
  for (const char* count : {"1e300", "3e9  "}) {
    std::istringstream in("TITLE\n" + std::string(count) + "\n");
    CamelInput input;
    std::string error;
    EXPECT_FALSE(camel_read_input(in, input, error)) << count;
    // The message shows the count without its padding. 1e300 has no blank, so find gives npos and
    // the whole text is used.
    EXPECT_EQ(error, "camel.ins:2: the operator count " + std::string(count, 0, std::string(count).find(' ')) +
                         " is not a whole number from -2147483648 to 2147483647");
  }
}

TEST(CamelInput, OrientationHeadOfTheExtractedListIsNotCopied) {
  // The reduction's list starts with UB (3F10.6 three times); the scan lines after it must all arrive.
  std::istringstream psi(
      "  0.016170 -0.071853  0.021334  0.094560  0.021001 -0.003105 -0.048207  0.018562  0.085020\n"
      "   1   2   3   20.00   10.00   30.00   40.00    0.00      100.00      2.00\n 999\n");
  std::istringstream in(camel_input_text("TITLE", 1, 1.0, 0.1, psi));
  CamelInput input;
  std::string error;
  ASSERT_TRUE(camel_read_input(in, input, error)) << error;
  ASSERT_EQ(input.lines.size(), 1U);
  EXPECT_EQ(input.lines[0].h, 1);
  // A first line that is a reflection is kept.
  std::istringstream plain("   1   2   3   20.00   10.00   30.00   40.00    0.00      100.00      2.00\n 999\n");
  std::istringstream again(camel_input_text("TITLE", 1, 1.0, 0.1, plain));
  ASSERT_TRUE(camel_read_input(again, input, error)) << error;
  // input still held a line from the first read, so a count of 1 also shows that a new read
  // replaces the lines.
  EXPECT_EQ(input.lines.size(), 1U);
}

// A line that cannot be used is named with its file and line, left out and counted, and the lines after
// it are read, up to the end line 999; what follows the end line is none of the data.
TEST(CamelInput, LinesThatCannotBeUsedAreNamedLeftOutAndCounted) {
  const std::string good = "   1   2   3   20.00   10.00   30.00   40.00    0.00      100.00      2.00\n";
  const std::string nan = "   1   2   4   20.00   10.00   30.00   40.00    0.00         nan      2.00\n";
  // 1.00E30 is finite, so it is refused for its size and not as nan: the limits are the whole
  // numbers that fit in eight characters.
  const std::string huge = "   1   2   5   20.00   10.00   30.00   40.00    0.00      100.00   1.00E30\n";
  const std::string garbage = "   x\n", end = " 999\n", after = good + "not read\n";
  // named holds the start of each expected message, with the summary last. When nothing is refused
  // there is no summary, so the list is empty. The blank line in the garbage case is not counted.
  const struct {
    const char* name;
    std::string text;
    std::size_t read;
    std::vector<std::string> named;
  } cases[] = {
      {"nan intensity",
       good + nan + good + end,
       2,
       {"camelin.hkl line 2: the intensity \"         nan\" is not a finite number",
        "1 record of camelin.hkl could not be used and was left out"}},
      {"1e30 sigma",
       good + huge + good + end,
       2,
       {"camelin.hkl line 2: the sigma \"   1.00E30\" does not fit the record's columns (-9999999 to 99999999)",
        "1 record of camelin.hkl could not be used and was left out"}},
      {"garbage mid-file",
       good + garbage + "\n" + good + end,
       2,
       {"camelin.hkl line 2: cannot read \"   x\" as a number",
        "1 record of camelin.hkl could not be used and was left out"}},
      {"text after the end line", good + end + after, 1, {}},
      {"all of them",
       good + nan + huge + garbage + good + end + after,
       2,
       {"camelin.hkl line 2: the intensity", "camelin.hkl line 3: the sigma", "camelin.hkl line 4: cannot read",
        "3 records of camelin.hkl could not be used and were left out"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.text);
    const CamelLines read = camel_read_lines(in, "camelin.hkl");
    EXPECT_EQ(read.lines.size(), c.read);
    const std::vector<std::string> lines = read.reading.refused().lines();
    // Must stop on a mismatch, since the loop uses one index for both lists. There, rfind from
    // position 0 compares only the start of a line.
    ASSERT_EQ(lines.size(), c.named.size());
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(c.named[i], 0), 0u) << lines[i];
  }
}

TEST(CamelInput, WholeRunCorrectsTheMainFileByTheKnownTransmission) {
  std::string psi_text;
  for (const CamelLine& l : generated_lines(0.05)) psi_text += line_text(l);
  psi_text += " 999\n";
  std::istringstream psi(psi_text);
  // mu R is 1.0 here, so the expected values below must come from the mu R = 1 entries of the
  // sphere table.
  std::istringstream ins(camel_input_text("GENERATED", 3, 10.0, 1.0, psi));
  CamelInput input;
  std::string error;
  ASSERT_TRUE(camel_read_input(ins, input, error)) << error;
  // Main reflections at psi = 0 with true intensity 500 seen through the known transmission y^2.
  struct Setting {
    double tt, chi, phi;
  };
  const Setting settings[] = {{30, 10, 20}, {40, -50, 200}, {20, 70, 300}};
  std::string main_text;
  for (const Setting& s : settings) {
    const double y = true_y(s.tt * rad, s.chi * rad, s.phi * rad);
    // The true 500 is weakened by y squared; dividing by the fitted transmission brings it back,
    // and the sphere factor A* remains.
    main_text += line_text({1, 1, 1, s.tt, s.tt / 2, s.chi, s.phi, 0, 500 * y * y, 5});
  }
  main_text += " 999\n";
  std::istringstream main_lines(main_text);
  std::string corrected;
  CamelListing listing;
  CamelScaling scaling;
  ASSERT_TRUE(camel_run(input, main_lines, corrected, listing, scaling)) << listing.back();
  std::istringstream out(corrected);
  std::string record;
  for (const Setting& s : settings) {
    // Records come back in the order of the settings. Characters 12 to 19 hold the intensity,
    // after three indices of four columns each.
    ASSERT_TRUE(std::getline(out, record));
    // Corrected = 500 A*(theta, mu R = 1); A* of theta 10, 15, 20 by linear interpolation in the table.
    const double theta = s.tt / 2;
    // The comparisons act as 0 or 1 and pick the interval. Theta 10 gives 1.41679 - 0.02295 * 10 /
    // 15 = 1.40149, and theta 20 gives 1.39384 - 0.06097 * 5 / 15 = 1.37352. Theta 15 belongs to
    // the first interval.
    const double ln_a = 1.41679 + (1.39384 - 1.41679) * theta / 15 * (theta <= 15) +
                        ((1.39384 - 1.41679) + (1.33287 - 1.39384) * (theta - 15) / 15) * (theta > 15);
    // The noise of y is 0.05; the fitted model at a setting is good to about a tenth of that.
    EXPECT_NEAR(std::stod(record.substr(12, 8)) / (500 * std::exp(ln_a)), 1.0, 0.04) << record;
  }
  // The input ended with 999, but the corrected file ends with a record of zeros.
  ASSERT_TRUE(std::getline(out, record));
  EXPECT_EQ(record, "   0   0   0    0.00    0.00");
  EXPECT_EQ(listing.back(), "  RUDOD ODUZUV FINISHED ");
}

}  // namespace
}  // namespace orvex
