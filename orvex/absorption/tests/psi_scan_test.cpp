// The psi-scan correction: angle folding, the Fourier smoothing, the checks of the psi file, the curves of
// synthetic scans, and the whole correction of a plate crystal whose transmission is known (the psiscan_data
// generator integrates it over the plate). Last, the records that the corrections rewriting a reflection
// file (psi scans, needle, sphere and cylinder) cannot use.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "orvex/absorption/needle.hpp"
#include "orvex/absorption/psi_scan.hpp"
#include "orvex/absorption/shape_correction.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "orvex_test/cif_block.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "generated_inputs.hpp"
#include "psiscan_data.hpp"

namespace {

using absorption_test::PsiJob;
using absorption_test::synthetic_scans;
using orvex::PsiScanState;

TEST(PsiScanAngles, FoldedIntoOneTurn) {
  const double cases[][2] = {{-0.4, 359.6}, {725, 5}, {360, 0}, {-370, 350}, {12.5, 12.5}};
  for (const auto& c : cases) {
    double angle = c[0];
    orvex::PSI_NORM(angle);
    EXPECT_NEAR(angle, c[1], 1e-9) << c[0];
  }
}

TEST(PsiScanSmoothing, WindowZeroKeepsTheFunctionAndAWindowDampsNoise) {
  std::vector<double> y(1025), smooth(1025);
  for (int j = 1; j <= 37; ++j)
    y[j] = 0.8 + 0.15 * std::cos((j - 1) * 10 * std::numbers::pi / 180) + (j % 2 ? 0.01 : -0.01);
  smooth = y;
  EXPECT_EQ(orvex::PSI_FTSM(smooth, 37, 0), "");
  for (int j = 1; j <= 37; ++j) EXPECT_NEAR(smooth[j], y[j], 1e-12);
  smooth = y;
  EXPECT_EQ(orvex::PSI_FTSM(smooth, 37, 10), "");
  // The alternating ripple (the highest frequency) is filtered out; the slow curve stays.
  auto roughness = [](const std::vector<double>& v) {
    double sum = 0;
    for (int j = 2; j <= 36; ++j) sum += std::pow(v[j - 1] - 2 * v[j] + v[j + 1], 2);
    return sum;
  };
  EXPECT_LT(roughness(smooth), 0.05 * roughness(y));
  EXPECT_NEAR(smooth[19], 0.8 - 0.15, 0.02);
  EXPECT_EQ(orvex::PSI_FTSM(smooth, 1000, 100), "MMAX set too small in SMOOFT");
}

TEST(PsiScanCheck, UnusableFilesAreRefused) {
  {
    PsiJob job("  1 0 0 0 1 0 0 0 1\n");
    EXPECT_EQ(orvex::PSI_CHECK(job.s), 1);
    EXPECT_EQ(job.boxes, std::vector<std::string>{"Problem reading psi_hkl.psi"});
  }
  {
    PsiJob job(synthetic_scans(1, 4, 0));
    EXPECT_EQ(orvex::PSI_CHECK(job.s), 1);
    EXPECT_EQ(job.boxes, std::vector<std::string>{"Psi increment too small. Minimum 5 deg"});
  }
  {
    PsiJob job(synthetic_scans(1, 180, 0));
    EXPECT_EQ(orvex::PSI_CHECK(job.s), 1);
    EXPECT_EQ(job.boxes, std::vector<std::string>{"Psi increment too large. Maximum 120 deg"});
  }
  // Steps no int holds (found by fuzzing: the cast of -1e10 was undefined).
  for (const auto& [psi, box] : {std::pair{" 0.1E+11", "Psi increment too large. Maximum 120 deg"},
                                 std::pair{"-0.1E+11", "Psi increment too small. Minimum 5 deg"}}) {
    SCOPED_TRACE(psi);
    PsiJob job(std::string("  0.1 0.0 0.0 0.0 0.1 0.0 0.0 0.0 0.1\n") +
               "   0   0   2   100.0   0.000   0.000   0.000\n" + "   0   0   2   100.0" + psi +
               "   0.000   0.000\n   0   0   0\n");
    EXPECT_EQ(orvex::PSI_CHECK(job.s), 1);
    EXPECT_EQ(job.boxes, std::vector<std::string>{box});
  }
}

TEST(PsiScanCurves, ThreeScansOfTenDegreeSteps) {
  PsiJob job(synthetic_scans(3, 10, 3));
  ASSERT_EQ(orvex::PSI_CHECK(job.s), 0);
  EXPECT_EQ(job.s.points_per_scan, 37);
  EXPECT_EQ(job.s.measured_sets, 3);
  EXPECT_EQ(job.s.matrix_read, 1);
  orvex::PSI_PROCESS(job.s);
  ASSERT_EQ(job.s.no_data, 0);
  EXPECT_EQ(job.s.grid_count, 37);
  EXPECT_EQ(job.s.accepted_sets, 3);
  // Measured at phi = psi + 3: grid point 1 (phi 0) interpolated between 363 - 360 - 10 and 3 degrees.
  for (int set = 1; set <= 3; ++set) {
    EXPECT_EQ(job.s.set_hkl[set], (std::array<int, 3>{0, 0, 2 * set}));
    auto curve = [&](double phi) { return (100 + 50 * std::cos(2 * phi * std::numbers::pi / 180)) * set; };
    const double expected0 = curve(3) + (curve(353) - curve(3)) * 3 / 10.0;
    EXPECT_NEAR(job.s.raw_curve[set][1], expected0, 0.01);
    EXPECT_NEAR(job.s.raw_curve[set][37], expected0, 0.01);
    const double expected5 = curve(33) + (curve(43) - curve(33)) * 7 / 10.0;  // grid point 5 at 40 degrees
    EXPECT_NEAR(job.s.raw_curve[set][5], expected5, 0.01);
  }
  // The normalised function is the scans' common shape, its largest value 1.
  EXPECT_NEAR(*std::max_element(job.s.transmission.begin() + 1, job.s.transmission.begin() + 38), 1.0, 1e-12);
  EXPECT_EQ(job.s.summary[3], " 3 accepted sets of Psi-scans, with 37 observations");
  const std::string listing = job.folder.read("psi_scan.lst");
  EXPECT_NE(listing.find(" **** No (major) problems with psi-scans"), std::string::npos);
  EXPECT_NE(listing.find(" Experimental intensities for the 3 accepted data sets"), std::string::npos);
  // Omitting every set leaves the function as it was.
  const auto before = job.s.transmission;
  job.s.omit = {0, 1, 1, 1};
  job.s.curve = job.s.raw_curve;
  orvex::PSI_TRFUNC(job.s);
  EXPECT_EQ(job.s.status, "No Psi-sets left for calculation !");
  EXPECT_EQ(job.s.transmission, before);
}

TEST(PsiScanCurves, CorrectionFactorAtChiNinetyIsTheFunctionItself) {
  PsiJob job(synthetic_scans(2, 10, 0));
  ASSERT_EQ(orvex::PSI_CHECK(job.s), 0);
  orvex::PSI_PROCESS(job.s);
  job.s.theta_correction = 0;
  for (double phi : {0.0, 20.0, 90.0, 170.0, 350.0}) {
    const double expected = (100 + 50 * std::cos(2 * phi * std::numbers::pi / 180)) / 150;
    EXPECT_NEAR(orvex::PSI_CORF(phi, 12.0, 90.0, 1, job.s), expected, 1e-4) << phi;
  }
  // phi + theta cos(chi) past 360 wraps to the start of the function.
  const double wrapped = orvex::PSI_CORF(355, 10, 0, 1, job.s);
  auto f = [](double phi) { return (100 + 50 * std::cos(2 * phi * std::numbers::pi / 180)) / 150; };
  const double a = 0.5 * (f(0) + f(10)), b = 0.5 * (f(340) + f(350));  // linear between grid points
  EXPECT_NEAR(wrapped, 0.5 * (a + b), 1e-4);
  // Angles that are no number (a reflection the orientation cannot bring into diffraction) take the grid's
  // first point on both sides: its value, instead of an index converted from NaN.
  EXPECT_NEAR(orvex::PSI_CORF(std::nan(""), 12.0, 90.0, 1, job.s), f(0), 1e-4);
}

// The plate of the generator: the correction of its psi scans is flat and the factors applied to the
// reflection file are its transmissions, up to one scale.
TEST(PsiScanPlate, RecoversTheKnownTransmission) {
  psiscan_data::Options options;
  options.max_reflections = 12000;
  options.sets = 3;  // 0 0 3, 0 0 4 and 0 0 5
  const psiscan_data::PsiScanData data = psiscan_data::make_psi_scan_data(
      orvex_test::structure_file("sucrose", "cif"), orvex_test::structure_file("sucrose", "hkl"), options);
  PsiJob job(data.psi_file, options.plate.mu, options.plate.half[0]);
  job.folder.write("sucrose.hkl", data.hkl_file);
  orvex::PSI_CELL(data.cell, job.s);
  job.s.wavelength = data.wavelength;
  // The merge under the structure's symmetry.
  orvex::ShelxFiles files;
  files.ins = orvex_test::structure_file("sucrose", "res");
  int mode = 1;
  orvex::load_shelx_model(mode, files);
  std::string error;
  ASSERT_TRUE(orvex::build_merge_symmetry(orvex::STRUCTURE_MODEL, job.s.symmetry, error)) << error;

  ASSERT_EQ(orvex::PSI_CHECK(job.s), 0);
  orvex::PSI_PROCESS(job.s);
  ASSERT_EQ(job.s.accepted_sets, options.sets);
  orvex::CALCCORRPSISCAN(job.s);
  for (int set = 1; set <= job.s.accepted_sets; ++set) {
    double low = 1e300, high = 0, sum = 0;
    for (int p = 1; p < job.s.grid_count; ++p) {
      const double v = job.s.corrected_values[set][p];
      low = std::min(low, v);
      high = std::max(high, v);
      sum += v;
    }
    const double mean = sum / (job.s.grid_count - 1);
    EXPECT_LT(std::max(high / mean - 1, 1 - low / mean), 0.01) << "scan " << set;
  }

  const std::string original = job.folder.read("sucrose.hkl");
  ASSERT_EQ(orvex::PSI_APPLY(job.folder / "sucrose.hkl", job.folder / "psi_scan.hkl", job.folder / "psi_scan.cif",
                             "sucrose", job.s),
            0);
  EXPECT_EQ(job.folder.read("sucrose.hkl"), original);
  // Every reflection comes back, each with the factor of its own transmission.
  orvex::HklRecordReader corrected(job.folder / "psi_scan.hkl");
  orvex::HklRecordReader input(job.folder / "sucrose.hkl");
  std::vector<double> ratio;
  double known_low = 1, known_high = 0;
  std::size_t n = 0;
  for (orvex::HklRecord a, b;;) {
    const auto kind_a = input.next(a);
    const auto kind_b = corrected.next(b);
    ASSERT_EQ(kind_a, kind_b);
    if (kind_a != orvex::HklLine::record) break;
    ASSERT_LT(n, data.known.size());
    ASSERT_EQ(a.h, b.h);
    if (a.intensity > 50) ratio.push_back(a.intensity / b.intensity / data.known[n].transmission);
    known_low = std::min(known_low, data.known[n].transmission);
    known_high = std::max(known_high, data.known[n].transmission);
    ++n;
  }
  EXPECT_EQ(n, data.known.size());
  std::vector<double> sorted = ratio;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const double scale = sorted[sorted.size() / 2];
  std::size_t outside = 0;
  double worst = 0;
  for (double r : ratio) {
    worst = std::max(worst, std::abs(r / scale - 1));
    outside += std::abs(r / scale - 1) > 0.02;
  }
  EXPECT_EQ(outside, 0u) << "worst " << worst << " of " << ratio.size();
  EXPECT_LT(job.s.r_after, job.s.r_before);

  // The CIF records the range of the applied factors as transmissions.
  const auto blocks = orvex_test::read_cif_file(job.folder / "psi_scan.cif");
  ASSERT_FALSE(blocks.empty());
  const orvex_test::CifBlock& block = blocks.front();
  EXPECT_EQ(block.name(), "sucrose");
  auto number = [&](const char* tag) { return orvex_test::cif_number(block.value(tag).value_or("?")); };
  EXPECT_EQ(orvex_test::cif_text(block.value("_exptl_absorpt_correction_type").value_or("")), "psi-scan");
  const double t_min = number("_exptl_absorpt_correction_T_min"), t_max = number("_exptl_absorpt_correction_T_max");
  EXPECT_NEAR((t_min / t_max) / (known_low / known_high), 1.0, 0.02);
  EXPECT_NEAR(t_max, std::exp(-options.plate.mu * options.plate.half[0]) * job.s.factor_max, 1e-4);
  EXPECT_LT(number("_exptl_absorpt_Rmerge_after"), number("_exptl_absorpt_Rmerge_before"));
}

// The published sucrose data, 119,065 reflections: every count of the listing and the summary is said in
// full, however many digits it takes (five columns held at most 99999). The counts are taken from the file
// here, record by record: the reflections before its end record, and those with I at or below 0.
TEST(PsiScanApply, CountsOfMoreThanNinetyNineThousandReflectionsAreSaidInFull) {
  PsiJob job(synthetic_scans(2, 10, 0));
  ASSERT_EQ(orvex::PSI_CHECK(job.s), 0);
  orvex::PSI_PROCESS(job.s);
  const std::string text = orvex_test::read_file(orvex_test::structure_file("sucrose", "hkl"));
  long records = 0, negative = 0;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    int h = 0, k = 0, l = 0;
    double intensity = 0;
    if (line.size() < 20 || std::sscanf(line.substr(0, 12).c_str(), "%4d%4d%4d", &h, &k, &l) != 3) continue;
    if (h == 0 && k == 0 && l == 0) break;
    intensity = std::stod(line.substr(12, 8));
    ++records;
    negative += intensity <= 0;
  }
  ASSERT_GT(records, 99999);
  job.folder.write("sucrose.hkl", text);
  job.s.theta_correction = 0;
  ASSERT_EQ(orvex::PSI_APPLY(job.folder / "sucrose.hkl", job.folder / "psi_scan.hkl", job.folder / "psi_scan.cif",
                             "sucrose", job.s),
            0);
  EXPECT_EQ(job.s.reflections, records);
  const std::string total =
      " A total of " + std::to_string(records) + " reflections from file : sucrose.hkl were processed.";
  char below[96];
  std::snprintf(below, sizeof below, " Of these,  %5ld reflections had negative F-squared.", negative);
  EXPECT_EQ(job.s.summary[21], total);
  EXPECT_EQ(job.s.summary[22], below);
  const std::string listing = job.folder.read("psi_scan.lst");
  EXPECT_NE(listing.find(total + "\n"), std::string::npos);
  // No count of the listing is a field of asterisks (its banner of stars aside).
  for (std::size_t start = 0; start < listing.size();) {
    const std::size_t end = std::min(listing.find('\n', start), listing.size());
    const std::string line = listing.substr(start, end - start);
    start = end + 1;
    for (const char* counted : {"reflections", "reflns", "observations", "    100000"}) {
      if (line.find(counted) != std::string::npos) {
        EXPECT_EQ(line.find('*'), std::string::npos) << line;
      }
    }
  }
  // Every hundredth reflection is listed with its number, the hundred-thousandth too.
  EXPECT_NE(listing.find("    100000\n"), std::string::npos);
}

// The path difference of the applied factors, ln(max^2 / min^2) / mu, is a figure of the crystal only within
// the diagonal of the crystal that struct.cif gives: 0.30 x 0.30 x 0.30 mm has sqrt(3 x 0.09) = 0.520 mm, and
// 10 x 10 x 10 mm sqrt(300) = 17.3 mm. Without a size the figure stands as it is.
TEST(PsiScanApply, ThePathDifferenceIsBoundedByTheCrystalOfStructCif) {
  std::string input;
  for (int i = 1; i <= 60; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "%4d%4d%4d%8.2f%8.2f%4d 0.10000-0.20000 0.30000 0.40000 0.50000 0.60000\n",
                  i % 5 + 1, i % 3, i % 4, 100.0, 2.0, 1);
    input += line;
  }
  struct Case {
    std::array<double, 3> crystal;
    bool within;
  } cases[] = {{{0, 0, 0}, true}, {{10, 10, 10}, true}, {{0.3, 0.3, 0.3}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.crystal[0]);
    PsiJob job(synthetic_scans(2, 10, 0));
    ASSERT_EQ(orvex::PSI_CHECK(job.s), 0);
    orvex::PSI_PROCESS(job.s);
    job.folder.write("in.hkl", input);
    job.s.theta_correction = 0;
    job.s.crystal = c.crystal;
    ASSERT_EQ(
        orvex::PSI_APPLY(job.folder / "in.hkl", job.folder / "psi_scan.hkl", job.folder / "psi_scan.cif", "x", job.s),
        0);
    const double path = std::log(std::pow(job.s.factor_max / job.s.factor_min, 2)) / 1.0;  // mu 1 mm-1
    ASSERT_GT(path, 0.520);
    ASSERT_LT(path, 17.3);
    char figure[96];
    std::snprintf(figure, sizeof figure, " Maximum path difference based on T factors = %6.3f mm.", path);
    const std::string listing = job.folder.read("psi_scan.lst");
    if (c.within) {
      EXPECT_EQ(job.s.summary[27], figure);
      EXPECT_NE(listing.find(std::string(figure) + "\n"), std::string::npos);
      continue;
    }
    char summary[96];
    std::snprintf(summary, sizeof summary, " T-factor path difference %6.3f mm > the crystal's diagonal  0.520 mm",
                  path);
    EXPECT_EQ(job.s.summary[27], summary);
    char said[200];
    std::snprintf(said, sizeof said,
                  " The T factors spread as if the paths through the crystal differed by %.3f mm;\n"
                  " no two paths through the crystal of struct.cif (0.3 x 0.3 x 0.3 mm) differ by\n"
                  " more than its diagonal, 0.520 mm\n",
                  path);
    EXPECT_NE(listing.find(said), std::string::npos) << listing;
    EXPECT_EQ(listing.find("Maximum path difference"), std::string::npos);
  }
}

TEST(PsiScanApply, NothingReadNothingWritten) {
  PsiJob job(synthetic_scans(2, 10, 0));
  ASSERT_EQ(orvex::PSI_CHECK(job.s), 0);
  orvex::PSI_PROCESS(job.s);
  job.folder.write("in.hkl", "not reflections\n");
  EXPECT_EQ(
      orvex::PSI_APPLY(job.folder / "in.hkl", job.folder / "psi_scan.hkl", job.folder / "psi_scan.cif", "x", job.s), 1);
  EXPECT_FALSE(std::filesystem::exists(job.folder / "psi_scan.hkl"));
  EXPECT_FALSE(std::filesystem::exists(job.folder / "psi_scan.cif"));
}

}  // namespace

namespace {

// The records of the corrected file around its reflections: cosines, batches, the end record, the count
// of negative intensities, the listing's selection and the theta items of the CIF.
TEST(PsiScanApply, RecordsCosinesEndRecordAndCounts) {
  PsiJob job(synthetic_scans(2, 10, 0));
  ASSERT_EQ(orvex::PSI_CHECK(job.s), 0);
  orvex::PSI_PROCESS(job.s);
  std::string input;
  for (int i = 1; i <= 130; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "%4d%4d%4d%8.2f%8.2f%4d 0.10000-0.20000 0.30000 0.40000 0.50000 0.60000\n",
                  i % 5 + 1, i % 3, i % 4,
                  i == 7   ? 0.0
                  : i == 8 ? -5.0
                           : 100.0,
                  2.0, i % 9 + 1);
    input += line;
  }
  input += "   0   0   0    0.00    0.00   7\n   this line follows the end record\n";
  job.folder.write("in.hkl", input);
  job.s.theta_correction = 0;
  ASSERT_EQ(
      orvex::PSI_APPLY(job.folder / "in.hkl", job.folder / "psi_scan.hkl", job.folder / "psi_scan.cif", "x", job.s), 0);
  EXPECT_EQ(job.s.reflections, 130);
  EXPECT_EQ(job.s.negative, 2);    // 0 counts as negative
  EXPECT_EQ(job.s.unreadable, 0);  // the line after the end record is no record, nor counted
  const std::string out = job.folder.read("psi_scan.hkl");
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < out.size();) {
    const auto end = out.find('\n', start);
    lines.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), 132u);
  for (int i = 0; i < 130; ++i) {
    EXPECT_EQ(lines[i].substr(32), " 0.10000-0.20000 0.30000 0.40000 0.50000 0.60000") << i;
    EXPECT_EQ(std::stoi(lines[i].substr(28, 4)), (i + 1) % 9 + 1) << i;
  }
  EXPECT_EQ(lines[130], "   0   0   0    0.00    0.00   7");
  EXPECT_EQ(lines[131], "   this line follows the end record");
  const std::string listing = job.folder.read("psi_scan.lst");
  auto listed = [&](int n) {
    char tail[16];
    std::snprintf(tail, sizeof tail, "    %5d\n", n);
    return listing.find(tail) != std::string::npos;
  };
  EXPECT_TRUE(listed(1));
  EXPECT_TRUE(listed(20));
  EXPECT_FALSE(listed(21));
  EXPECT_TRUE(listed(100));
  const std::string cif = job.folder.read("psi_scan.cif");
  EXPECT_EQ(cif.find("_exptl_absorpt_theta_corr"), std::string::npos);
  EXPECT_NE(cif.find("No theta correction was applied."), std::string::npos);
  EXPECT_TRUE(job.s.summary[26].empty());
}

}  // namespace

namespace {

// Splits a file's text into its lines (the last without its line end, if it has none).
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const auto end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The scan points of the psi file run to its end record: a point whose intensity is no number and a line
// that is no point are named with the file and line, left out and counted in the summary, and the scans
// after the end record are none of the data.
TEST(PsiScanCheck, PointsThatCannotBeUsedAreNamedLeftOutAndCounted) {
  std::vector<std::string> lines = split_lines(synthetic_scans(2, 10, 0));
  ASSERT_EQ(lines.size(), 76u);  // the matrix, 2 x 37 points, the end record
  lines.insert(lines.begin() + 4, "   0   0   2     nan  25.000  25.000   0.000");  // line 5
  lines.insert(lines.begin() + 40, "garbage in the psi file");                      // line 41
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  // A third scan after the end record.
  for (int psi = 0; psi <= 360; psi += 10) {
    char line[80];
    std::snprintf(line, sizeof line, "%4d%4d%4d%8.2f%8.3f%8.3f%8.3f\n", 0, 0, 6, 999.0, double(psi), double(psi), 0.0);
    text += line;
  }
  PsiJob job(text);
  ASSERT_EQ(orvex::PSI_CHECK(job.s), 0);
  EXPECT_EQ(job.s.points_per_scan, 37);
  EXPECT_EQ(job.s.measured_sets, 2);
  EXPECT_EQ(job.s.summary[2], " 2 records of psi_hkl.psi could not be used and were left out");
  const std::string named =
      "psi_hkl.psi line 5: the intensity \"     nan\" is not a finite number\n"
      "psi_hkl.psi line 41: cannot read \"garb\" as an integer (I4)\n"
      "2 records of psi_hkl.psi could not be used and were left out";
  EXPECT_EQ(job.boxes, std::vector<std::string>{named});
  const std::string listing = job.folder.read("psi_scan.lst");
  EXPECT_NE(listing.find(" psi_hkl.psi line 5: the intensity"), std::string::npos) << listing;
  EXPECT_NE(listing.find(" psi_hkl.psi line 41: cannot read"), std::string::npos) << listing;
  orvex::PSI_PROCESS(job.s);
  EXPECT_EQ(job.s.accepted_sets, 2);
  orvex::CALCCORRPSISCAN(job.s);
  // Set 1 holds 0 0 2 at psi 0 (phi 0): 150; no point of the scan after the end record was taken.
  EXPECT_DOUBLE_EQ(job.s.corrected_measured[1][1], 150.0);
  EXPECT_EQ(job.s.corrected_measured[3][1], 0.0);
}

// The three corrections that rewrite a reflection file (psi scans, needle, sphere and cylinder) alike: a
// record whose I or sigma is no finite number or too large for the columns, or a line that does not read,
// is named with file and line, left out and counted, the reading goes on to the end record, and what
// follows the end record is copied after the output's own byte for byte.
TEST(CorrectedReflectionFiles, BadRecordsAreNamedLeftOutAndCountedAndTheTailKept) {
  const std::string good1 = "   1   0   0  100.00    2.00   1\n", good2 = "   0   0   2  100.00    2.00   1\n";
  const std::string nan = "   2   0   0     nan    2.00   1\n", huge = "   0   2   0  100.00 1.00E30   1\n";
  const std::string garbage = "this line is garbage\n", end = "   0   0   0    0.00    0.00   0\n";
  const std::string tail = "   3   0   0 1.0E+30     nan   1\nnotes after the end\r\nno line end";
  struct Case {
    const char* name;
    std::string input, tail;
    std::vector<std::string> named;  // the named lines, then the count line
  } cases[] = {
      {"nan intensity",
       good1 + nan + good2 + end,
       "",
       {"in.hkl line 2: the intensity \"     nan\" is not a finite number",
        "1 record of in.hkl could not be used and was left out"}},
      {"1e30 sigma",
       good1 + huge + good2 + end,
       "",
       {"in.hkl line 2: the sigma \" 1.00E30\" does not fit the record's columns (-9999999 to 99999999)",
        "1 record of in.hkl could not be used and was left out"}},
      {"garbage mid-file",
       good1 + garbage + good2 + end,
       "",
       {"in.hkl line 2: cannot read \"this\" as an integer (I4)",
        "1 record of in.hkl could not be used and was left out"}},
      {"text after the end record", good1 + good2 + end + tail, tail, {}},
      {"all of them",
       good1 + nan + huge + garbage + good2 + end + tail,
       tail,
       {"in.hkl line 2: the intensity \"     nan\" is not a finite number",
        "in.hkl line 3: the sigma \" 1.00E30\" does not fit the record's columns (-9999999 to 99999999)",
        "in.hkl line 4: cannot read \"this\" as an integer (I4)",
        "3 records of in.hkl could not be used and were left out"}},
  };
  // The output's lines after its own end record, and the count of reflection lines before it.
  const auto after_end = [](const std::string& out, std::string_view end_record, long& records) {
    const auto at = out.find(end_record);
    records = at == std::string::npos ? -1 : static_cast<long>(std::count(out.begin(), out.begin() + at, '\n'));
    return at == std::string::npos ? std::string("no end record") : out.substr(out.find('\n', at) + 1);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const long refused = static_cast<long>(c.named.empty() ? 0 : c.named.size() - 1);
    long records = 0;
    {
      SCOPED_TRACE("psi scans");
      PsiJob job(synthetic_scans(2, 10, 0));
      ASSERT_EQ(orvex::PSI_CHECK(job.s), 0);
      orvex::PSI_PROCESS(job.s);
      job.folder.write("in.hkl", c.input);
      ASSERT_EQ(
          orvex::PSI_APPLY(job.folder / "in.hkl", job.folder / "psi_scan.hkl", job.folder / "psi_scan.cif", "x", job.s),
          0);
      EXPECT_EQ(job.s.reflections, 2);
      EXPECT_EQ(job.s.unreadable, refused);
      EXPECT_EQ(after_end(job.folder.read("psi_scan.hkl"), "   0   0   0    0.00    0.00", records), c.tail);
      EXPECT_EQ(records, 2);
      EXPECT_EQ(job.s.summary[28], c.named.empty() ? "" : " " + c.named.back());
      const std::string listing = job.folder.read("psi_scan.lst");
      for (const std::string& line : c.named) EXPECT_NE(listing.find(" " + line + "\n"), std::string::npos) << line;
    }
    {
      SCOPED_TRACE("needle");
      orvex::NeedleControls controls;
      controls.mu = 1.0;
      orvex_test::TempFolder folder;
      folder.write("in.hkl", c.input);
      const xtalmath::Mat3 ub{0.1, 0, 0, 0, 0.1, 0, 0, 0, 0.1};
      std::vector<std::string> window;
      const orvex::NeedleResult r =
          orvex::ABSCYL_MAIN(controls, ub, folder / "in.hkl", folder / "needle.lst", folder / "needle.hkl",
                             [&](std::string_view line) { window.emplace_back(line); });
      EXPECT_EQ(r.status, orvex::NeedleResult::Status::done);
      EXPECT_EQ(r.reflections, 2);
      EXPECT_EQ(r.left_out, c.named);
      EXPECT_EQ(after_end(folder.read("needle.hkl"), "   0   0   0      0.      0.", records), c.tail);
      EXPECT_EQ(records, 2);
      for (const std::string& line : c.named)
        EXPECT_NE(std::find(window.begin(), window.end(), " " + line), window.end()) << line;
    }
    {
      SCOPED_TRACE("cylinder");
      orvex_test::TempFolder folder;
      folder.write("in.hkl", c.input);
      const auto r =
          orvex::correct_for_shape(orvex::CrystalShape::cylinder, 1.0, xtalmath::UnitCell(10, 10, 10, 90, 90, 90),
                                   0.71073, folder / "in.hkl", folder / "cylindrical.hkl");
      EXPECT_EQ(r.status, orvex::ShapeCorrectionResult::Status::done);
      EXPECT_EQ(r.corrected, 2);
      EXPECT_EQ(r.skipped, refused);
      EXPECT_EQ(r.left_out, c.named);
      EXPECT_EQ(after_end(folder.read("cylindrical.hkl"), "   0   0   0      0.      0.", records), c.tail);
      EXPECT_EQ(records, 2);
    }
  }
}

}  // namespace
