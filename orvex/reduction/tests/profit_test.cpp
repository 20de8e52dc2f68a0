// The profile reduction of generated P4 and CAD4 files of sucrose against what the generator put in: the
// published F^2 (scaled), the counts of every step, and counting statistics; the packed numbers against the
// worked examples of the P4 format.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <stdexcept>

#include "orvex/reduction/profit.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "orvex_test/temp_folder.hpp"
#include "p4_data.hpp"
#include "profit_fixture.hpp"
#include "reduction_fixture.hpp"

namespace orvex::profit {
namespace {

const cad4_data::Source& p4_source() {
  static const cad4_data::Source source = cad4_data::merged_source(
      orvex_test::structure_file("sucrose", "cif"), orvex_test::structure_file("sucrose", "hkl"), 25, 500);
  return source;
}

const cad4_data::P4File& p4_file() {
  static const cad4_data::P4File file = cad4_data::make_p4_file(p4_source(), {});
  return file;
}

TEST(ProfitPackedNumbers, DecodeTheWorkedExamplesAndAnyLineSplit) {
  struct Case {
    std::string text;
    std::vector<int> values;
  };
  const std::vector<Case> cases = {
      {"7", {7}},
      {"B0", {42}},
      {"BA)", {2205}},  // 42 x 52 + 21
      {"0?", {0, 41}},
      {"zzzzz?", {static_cast<int>(std::min<long>(42L * (52L * 52 * 52 * 52 * 52 - 1) + 41, 2147483647L))}},
  };
  for (const Case& c : cases) {
    std::vector<int> values(c.values.size());
    EXPECT_EQ(decode_packed_profile(c.text, values), c.values.size()) << c.text;
    EXPECT_EQ(values, c.values) << c.text;
  }
  std::vector<int> one(1);
  EXPECT_EQ(decode_packed_profile("B0B0", one), 2u);  // two numbers where one is expected
}

TEST(ProfitP4Reader, ReadsTheGeneratedFileStepForStep) {
  const cad4_data::P4File& file = p4_file();
  std::istringstream in(file.text);
  P4Reader reader(in);
  ProfitReflection r;
  std::size_t n = 0;
  while (reader.next(r) == ReadStatus::read) {
    ASSERT_LT(n, file.measurements.size());
    const cad4_data::P4Measurement& m = file.measurements[n];
    EXPECT_EQ(r.number, m.number);
    EXPECT_EQ((Key{r.h, r.k, r.l}), (Key{m.h, m.k, m.l}));
    EXPECT_NEAR(r.two_theta, m.two_theta, 0.006);
    for (int i = 0; i < profile_steps; ++i)
      ASSERT_EQ(r.counts[static_cast<std::size_t>(i)], m.counts[static_cast<std::size_t>(i)]);
    ++n;
  }
  EXPECT_EQ(n, file.measurements.size());
  std::istringstream again(file.text);
  const P4Orientation ort = read_p4_orientation(again);
  EXPECT_EQ(ort.rows, 3);
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j)
      EXPECT_NEAR(xtalmath::el(ort.ub, static_cast<int>(i) + 1, static_cast<int>(j) + 1),
                  xtalmath::el(file.ub, static_cast<int>(i) + 1, static_cast<int>(j) + 1), 1e-8);
}

TEST(ProfitRun, P4SucroseIntensitiesAgreeWithThePublishedData) {
  orvex_test::TempFolder folder;
  const cad4_data::P4File& file = p4_file();
  write(folder.path() / "sucrose.p4t", file.text);
  ProfitRun run;
  run.data_file = folder.path() / "sucrose.p4t";
  run.output_file = folder.path() / "sucrose.hkl";
  run.listing_file = folder.path() / "profit.lst";
  run.folder = folder.path();
  run.options.left_scan_range = 3.0;
  ProfitListing listing;
  const ProfitResult result = run_profit(run, listing);
  const auto out = records_of(orvex_test::read_file(run.output_file));
  std::map<Key, double> truth;
  for (const cad4_data::P4Measurement& m : file.measurements)
    if (m.number > 0) truth[{m.h, m.k, m.l}] = m.intensity;
  long n = 0;
  const double r = r_factor(out, truth, n);
  EXPECT_LT(r, 0.01) << n << " reflections";
  EXPECT_GT(n, 300);
  EXPECT_EQ(out.size(), truth.size());
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "profit3.tmp"));
}

TEST(ProfitRun, WeakReflectionsHaveNoLargerSigmaBetweenTheBordersThanOverTheWholeScan) {
  orvex_test::TempFolder folder;
  ProfitOptions options;
  options.left_scan_range = 3.0;
  ProfitListing listing;
  const ProfitResult result = run_on(folder, "sucrose.p4t", p4_file().text, options, listing);
  std::istringstream in(p4_file().text);
  P4Reader reader(in);
  ProfitReflection r;
  long weak = 0;
  for (std::size_t n = 0; reader.next(r) == ReadStatus::read; ++n) {
    const cad4_data::P4Measurement& m = p4_file().measurements[n];
    if (m.full_intensity > 10 * m.full_sigma) continue;
    const Evaluation e = evaluate_reflection(result.state, r, ReflectionFlag::normal);
    EXPECT_LE(e.integrated_sigma, m.full_sigma) << m.h << " " << m.k << " " << m.l;
    EXPECT_GT(e.sigma, 0);
    ++weak;
  }
  EXPECT_GT(weak, 10);
  // The run's CIF: the three standards of the generator, measured every 50 reflections.
  const std::string cif = orvex_test::read_file(folder.path() / "dreduc.cif");
  EXPECT_NE(cif.find("_diffrn_measurement_device_type  'Siemens P4'"), std::string::npos);
  EXPECT_NE(cif.find("_diffrn_standards_number         3"), std::string::npos);
  EXPECT_NE(cif.find("_diffrn_standards_interval_count   50"), std::string::npos);
  EXPECT_NE(listing.listing_text().find("Analysis of possible systematic absences"), std::string::npos);
}

// The CAD4 file's net counts came from 20 F^2 through the reduction factor of the CAD4 file (a polarisation
// constant P of the monochromator, (2 - P) cos^2 2theta + P over 2 sin 2theta); PROFIT with a beta filter
// divides out the unpolarised factor (1 + cos^2 2theta) / (2 sin 2theta) and multiplies by 0.1 and the scan
// speed 16.48 / |NPI| deg/min. The counter of the first two cases loses tau r^2 / 2 of a step's true rate r,
// and the prescan takes the attenuator where the top step would count faster than a limit: 50000 per second,
// and five times that, where the strongest steps overflow their fields and lose 15 % (the profile analysis
// restores both step by step). The reflection records' counts serve alone only without losses.
TEST(ProfitRun, Cad4SucroseIntensitiesAgreeWithThePublishedData) {
  struct Case {
    bool profile_analysis;
    double dead_time, max_step_rate;
  };
  for (const Case c : {Case{true, 1.195e-6, 50000}, Case{true, 1.195e-6, 250000}, Case{false, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << "profile analysis " << c.profile_analysis << ", step rate limit "
                                    << c.max_step_rate);
    cad4_data::Options generate;
    generate.profiles = true;
    generate.dead_time = c.dead_time;
    generate.max_step_rate = c.max_step_rate;
    generate.shadowed = 0;
    generate.renninger = false;
    generate.decay_per_group = 0;
    const cad4_data::Cad4File file = cad4_data::make_cad4_file(reduction_test::sucrose_source(), generate);
    orvex_test::TempFolder folder;
    ProfitOptions options;
    options.monochromator = Monochromator::beta_filter;
    options.profile_analysis = c.profile_analysis;
    ProfitListing listing;
    const ProfitResult result = run_on(folder, "sucrose.dat", file.text, options, listing);
    EXPECT_EQ(result.state.options.geometry, Geometry::kappa);
    const double p = cad4_data::polarisation_constant(file.lambda1);
    std::map<Key, double> truth;
    long overflowing = 0;
    for (const cad4_data::Measurement& m : file.measurements) {
      if (m.role != cad4_data::Role::normal) continue;
      const double c2 = std::cos(2 * m.theta * std::numbers::pi / 180);
      truth[{m.h, m.k, m.l}] = m.intensity * 1.648 * ((2 - p) * c2 * c2 + p) / (1 + c2 * c2);
      if (!std::any_of(m.profile.begin(), m.profile.end(), [](long n) { return n > 9999; })) continue;
      // Its "****" steps get shares of the record's totals, and the selection says so.
      ++overflowing;
      char warning[80];
      std::snprintf(warning, sizeof warning, "Warning :: Overflowing bins for reflection %4d%4d%4d\n", m.h, m.k, m.l);
      if (c.profile_analysis) {
        EXPECT_NE(listing.listing_text().find(warning), std::string::npos) << warning;
      }
    }
    if (c.max_step_rate > 100000) {
      EXPECT_GT(overflowing, 3);
    }
    const auto out = records_of(orvex_test::read_file(folder.path() / "out.hkl"));
    long n = 0;
    EXPECT_LT(r_factor(out, truth, n), 0.01);
    EXPECT_GT(n, 200);
    EXPECT_EQ(out.size(), truth.size());
    // The strongest reflections, where losses and overflows are largest, each within 3 %.
    std::vector<std::pair<double, Key>> strongest;
    for (const auto& [key, value] : truth) strongest.emplace_back(value, key);
    std::sort(strongest.rbegin(), strongest.rend());
    for (std::size_t i = 0; i < 20 && i < strongest.size(); ++i) {
      const auto& [value, key] = strongest[i];
      ASSERT_TRUE(out.contains(key));
      EXPECT_NEAR(out.at(key).intensity / value, 1, 0.03) << key[0] << " " << key[1] << " " << key[2];
    }
  }
}

TEST(ProfitRun, AReflectionNotMeasuredIsReportedAndLeftOut) {
  const std::string text = reduction_test::sucrose_file().text;
  // The tenth reflection record gets the speed divisor 0 (columns 40-43).
  std::istringstream in(text);
  std::string changed, line;
  int records = 0;
  Key dropped{};
  while (std::getline(in, line)) {
    if (line.size() >= 62 && line.compare(0, 4, "   1") == 0 && ++records == 10) {
      dropped = {std::stoi(line.substr(10, 5)), std::stoi(line.substr(15, 5)), std::stoi(line.substr(20, 5))};
      line.replace(39, 4, "   0");
    }
    changed += line + "\n";
  }
  orvex_test::TempFolder folder;
  ProfitListing listing;
  ProfitOptions options;
  options.profile_analysis = false;  // the file holds no profiles
  const ProfitResult result = run_on(folder, "sucrose.dat", changed, options, listing);
  EXPECT_NE(listing.listing_text().find("not measured (NPI 0)"), std::string::npos);
  EXPECT_EQ(result.counts.corrupted, 1) << listing.listing_text();
  const auto out = records_of(orvex_test::read_file(folder.path() / "out.hkl"));
  EXPECT_EQ(out.count(dropped), 0u);
  // Every other reflection of the file is there: the pass that writes them reads the file a second time,
  // and keeps the header (no profiles stored) of the first.
  EXPECT_GT(out.size(), 250u);
  for (const auto& [key, record] : out) EXPECT_GE(record.sigma, 0) << key[0] << " " << key[1] << " " << key[2];
}

// The diffractometer drove with a matrix 1 % too long in every axis (the ORT rows and the set angles), while
// the peaks stand where the published cell puts them: the matrix refined from the peaks' real 2-theta
// gives back the published cell within its standard uncertainties.
// The set angles come from a cell 1 % too large or 3 % too small in every length: the scan runs radially
// through the true peak, and the matrix fitted to the peaks' 2-theta along the set directions gives back the
// published cell within its su.
TEST(ProfitRun, TheMatrixRefinedFromRealPeakPositionsRecoversThePublishedCell) {
  const cad4_data::Source& source = p4_source();
  const auto published = source.cell.parameters();  // 7.716(3) 8.664(2) 10.812(4), 102.982(9)
  const std::array<double, 6> su = {0.003, 0.002, 0.004, 0.009, 0.009, 0.009};
  for (const double scale : {1.01, 0.97}) {
    cad4_data::P4Options generate;
    generate.setting_cell = xtalmath::UnitCell(published[0] * scale, published[1] * scale, published[2] * scale,
                                               published[3], published[4], published[5]);
    generate.doublet = false;
    const cad4_data::P4File file = cad4_data::make_p4_file(source, generate);
    orvex_test::TempFolder folder;
    ProfitOptions options;
    options.left_scan_range = 3.0;
    options.refine_cell = true;
    options.matrix_from_reflections = false;
    ProfitListing listing;
    const ProfitResult result = run_on(folder, "sucrose.p4t", file.text, options, listing);
    ASSERT_TRUE(result.state.use_refined) << listing.listing_text();
    const auto cell = xtalmath::cell_from_ub(result.state.refined).parameters();
    for (std::size_t i = 0; i < 6; ++i)
      EXPECT_NEAR(cell[i], published[i], su[i]) << "scale " << scale << ", item " << i;
    const auto start = xtalmath::cell_from_ub(result.state.orientation).parameters();
    EXPECT_GT(std::abs(start[0] - published[0]), 10 * su[0]);
  }
}

TEST(ProfitBorders, LimitTensorEigenvaluesOfWorkedTensors) {
  // Isotropic: three equal principal borders, the average border itself.
  for (double e : limit_eigenvalues({400, 0, 0, 400, 0, 400}, 20)) EXPECT_NEAR(e, 20, 1e-9);
  // Diagonal 1, 2, 3: the cubic's roots come as 1, 3, 2; normalised by sqrt(3 e / 6).
  const auto e = limit_eigenvalues({1, 0, 0, 2, 0, 3}, 10);
  EXPECT_NEAR(e[0], 10 * std::sqrt(0.5), 1e-9);
  EXPECT_NEAR(e[1], 10 * std::sqrt(1.5), 1e-9);
  EXPECT_NEAR(e[2], 10.0, 1e-9);
}

// Wider peaks (deviation 5 steps) put the borders far enough out for the tensors to be usable; with
// direction-dependent borders every reflection is integrated, none fitted, and the intensities still agree.
TEST(ProfitRun, AnisotropicBordersFromTheLimitTensors) {
  cad4_data::P4Options generate;
  generate.peak_sigma = 5;
  const cad4_data::P4File file = cad4_data::make_p4_file(p4_source(), generate);
  orvex_test::TempFolder folder;
  ProfitOptions options;
  options.left_scan_range = 3.0;
  options.angles_output = true;
  options.anisotropic_borders = true;
  ProfitListing listing;
  const ProfitResult result = run_on(folder, "sucrose.p4t", file.text, options, listing);
  ASSERT_TRUE(result.state.anisotropic_borders) << listing.listing_text();
  EXPECT_EQ(result.counts.fitted, 0);
  // The generator's peaks are the same in every direction: each tensor is close to border^2 times unity.
  for (std::size_t t = 0; t < 2; ++t) {
    const auto& c = result.state.limit_tensors[t];
    const double mean = (c[0] + c[3] + c[5]) / 3;
    for (double d : {c[0], c[3], c[5]}) EXPECT_NEAR(d, mean, 0.1 * mean);
  }
  std::map<Key, double> truth;
  for (const cad4_data::P4Measurement& m : file.measurements)
    if (m.number > 0) truth[{m.h, m.k, m.l}] = m.intensity;
  long n = 0;
  EXPECT_LT(r_factor(records_of(orvex_test::read_file(folder.path() / "out.hkl")), truth, n), 0.01);
  EXPECT_NE(listing.listing_text().find("*** Anisotropic peak limits will be applied ***"), std::string::npos);
}

// The crystal loses 1 % at each group of standards: scaled on the standards the intensities agree with the
// undecayed ones to the lag of the smoothed multiplier (each standard moves it a quarter of the way, some
// 0.4 % behind after each group), eliminated they fall short by the decay; the CIF gives the loss.
TEST(ProfitRun, TheStandardsCorrectADecayingCrystal) {
  cad4_data::P4Options generate;
  generate.decay_per_group = 0.01;
  const cad4_data::P4File file = cad4_data::make_p4_file(p4_source(), generate);
  std::map<Key, double> truth;
  double lowest = 1;
  for (const cad4_data::P4Measurement& m : file.measurements) {
    if (m.number > 0) truth[{m.h, m.k, m.l}] = m.intensity;
    lowest = std::min(lowest, m.decay);
  }
  struct Case {
    StandardsMode mode;
    double r_below, r_above;
  };
  for (const Case c : {Case{StandardsMode::scale_eliminate, 0.0, 0.015}, Case{StandardsMode::eliminate, 0.03, 1.0}}) {
    orvex_test::TempFolder folder;
    ProfitOptions options;
    options.left_scan_range = 3.0;
    options.standards_mode = c.mode;
    ProfitListing listing;
    const ProfitResult result = run_on(folder, "sucrose.p4t", file.text, options, listing);
    long n = 0;
    const double r = r_factor(records_of(orvex_test::read_file(folder.path() / "out.hkl")), truth, n);
    EXPECT_GT(r, c.r_below);
    EXPECT_LT(r, c.r_above);
    if (c.mode == StandardsMode::scale_eliminate) {
      // The last group's decay is the final coefficient, within the smoothing of the three standards.
      EXPECT_NEAR(result.counts.decay_final, lowest, 0.01);
      EXPECT_NE(orvex_test::read_file(folder.path() / "dreduc.cif").find("_diffrn_standards_decay_%"),
                std::string::npos);
    } else {
      EXPECT_EQ(result.counts.decay_final, 1.0);
      EXPECT_NE(listing.listing_text().find("** No decay correction applied **"), std::string::npos);
    }
  }
}

TEST(ProfitDataFile, TheExtensionChoosesTheReaderAndTwoKindsAreRefused) {
  orvex_test::TempFolder folder;
  write(folder / "a.dat", "");
  EXPECT_EQ(choose_data_file(folder / "a").geometry, Geometry::kappa);
  write(folder / "b.p4t", "");
  EXPECT_EQ(choose_data_file(folder / "b").geometry, Geometry::eulerian);
  write(folder / "a.p4t", "");
  try {
    choose_data_file(folder / "a");
    ADD_FAILURE() << "two kinds of data file accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), " ** More than one type of datafile with same prefix **");
  }
  EXPECT_THROW(choose_data_file(folder / "c"), std::runtime_error);
}

// A Gaussian of deviation 3 steps on a flat background of 50 counts, centred at `centre`.
std::array<int, profile_steps> gaussian_profile(double centre) {
  std::array<int, profile_steps> counts{};
  for (int i = 1; i <= profile_steps; ++i) {
    const double x = (i - centre) / 3.0;
    counts[static_cast<std::size_t>(i - 1)] = static_cast<int>(std::lround(50 + 20000 * std::exp(-0.5 * x * x)));
  }
  return counts;
}

TEST(ProfitBorders, PeakPositionDecidesAndBordersBracketThePeak) {
  struct Case {
    double centre;
    bool good;
  };
  for (const Case c : {Case{48, true}, Case{8, false}, Case{90, false}, Case{30, true}}) {
    const auto counts = gaussian_profile(c.centre);
    int first = 17, last = 78;
    const bool good = lehmann_larsen_borders(counts, 6.0, 20.0, 0.00602656, first, last);
    EXPECT_EQ(good, c.good) << c.centre;
    if (!good || !c.good) continue;
    // The net peak beyond 3 deviations is 1 % of a step's background: the borders lie near there.
    EXPECT_LT(first, c.centre - 6) << c.centre;
    EXPECT_GT(first, c.centre - 16) << c.centre;
    EXPECT_GT(last, c.centre + 6) << c.centre;
    EXPECT_LT(last, c.centre + 16 + 4) << c.centre;
  }
}

TEST(ProfitEvaluation, AFlatScanGivesZeroAndANegativeNetKeepsAPositiveSigma) {
  ProfitState state;
  state.options.radiation = "MO";
  ASSERT_TRUE(apply_radiation(state));
  state.options.dead_time = 8.69e-7;
  state.options.profile_fit_limit = -100;  // integration only
  ProfitReflection r;
  r.two_theta = 20, r.scan_width = 6, r.speed = 10;
  r.counts.fill(40);
  ProfitReflection flat = r;
  Evaluation e = evaluate_reflection(state, flat, ReflectionFlag::normal);
  EXPECT_DOUBLE_EQ(e.intensity, 0);
  EXPECT_GT(e.sigma, 0);
  // Peak steps below the background: the net is negative, its sigma from the counts is not.
  for (int i = 30; i < 60; ++i) r.counts[static_cast<std::size_t>(i)] = 20;
  e = evaluate_reflection(state, r, ReflectionFlag::normal);
  EXPECT_LT(e.intensity, 0);
  EXPECT_GT(e.sigma, 0);
  // With 17 and 78 at 2-theta 20: Mo's K-alpha2 stands 2 x 57.3 x 0.00602656 x tan 10 / (6 / 96) = 1.9 steps
  // beyond K-alpha1, so the window is 17 to 80.
  EXPECT_EQ(e.left, 17);
  EXPECT_EQ(e.right, 80);
}

// A top counted faster than the counter can be corrected for (tau r^2 / 2 lost of the true rate r: at most
// 1 / (2 tau) per second can be counted) is kept as counted and named on the screen; a top just below is
// restored to the true rate, which loses its way back to the count read.
TEST(ProfitEvaluation, ASaturatedTopIsNamedAndKeptAsCounted) {
  ProfitState state;
  state.options.radiation = "MO";
  ASSERT_TRUE(apply_radiation(state));
  const double tau = 1.195e-6;
  state.options.dead_time = tau;
  state.options.profile_fit_limit = -100;
  ProfitReflection r;
  r.h = 1, r.k = -2, r.l = 3;
  r.two_theta = 20, r.scan_width = 4.8, r.speed = 60;  // 0.05 s a step
  struct Case {
    int top;  // counts of each of the eight top steps: 400000 and 450000 per second
    bool corrected;
  };
  for (const Case c : {Case{20000, true}, Case{22500, false}}) {
    r.counts.fill(10);
    for (int i = 44; i < 52; ++i) r.counts[static_cast<std::size_t>(i)] = c.top;
    ProfitListing out;
    const Evaluation e = evaluate_reflection(state, r, ReflectionFlag::normal, &out);
    const double top = r.counts[44];
    EXPECT_EQ(out.screen_text().find("     >>>>>> Deadtime correction avoided:   1  -2   3") != std::string::npos,
              !c.corrected)
        << out.screen_text();
    EXPECT_EQ(out.listing_text(), "");
    if (c.corrected) {
      const double rate = top / 0.05;
      EXPECT_NEAR((rate - tau * rate * rate / 2) * 0.05, c.top, 1.0);
      EXPECT_GT(top, 1.5 * c.top);
    } else {
      EXPECT_EQ(top, c.top);
    }
    // Flat background of 10 counts: the net is the top's excess over it, at 60 deg/min.
    EXPECT_NEAR(e.intensity, 8 * (top - 10) * 60, 1e-6);
  }
}

// A one-step spike (a discharge, a passing particle) in the left background: one lower than the peak leaves
// the borders nearly where they were; one above the peak takes the place of the maximum, too near the scan's end for
// a peak, and the profile is bad, so that it shapes no mean profile.
TEST(ProfitBorders, ASpikeInTheBackgroundLeavesTheBordersOrMakesABadProfile) {
  const auto clean = gaussian_profile(48);
  int first = 17, last = 78;
  ASSERT_TRUE(lehmann_larsen_borders(clean, 6.0, 20.0, 0.00602656, first, last));
  for (const int spike : {5000, 30000}) {
    auto counts = clean;
    counts[3] += spike;
    int f = 17, l = 78;
    const bool good = lehmann_larsen_borders(counts, 6.0, 20.0, 0.00602656, f, l);
    EXPECT_EQ(good, spike < 20000) << spike;
    if (!good) continue;
    // The spike raises the background that the widening weighs against the peak: a step at most.
    EXPECT_NEAR(f, first, 1) << spike;
    EXPECT_EQ(l, last) << spike;
  }
}

TEST(ProfitScratch, RecordsHoldTheItemsAtTheirBytes) {
  orvex_test::TempFolder folder;
  SelectionFile file(folder / "profit3.tmp");
  ProfitReflection r;
  r.number = -7, r.h = 1, r.k = -2, r.l = 3, r.two_theta = 12.5, r.scan_width = -1.25, r.speed = 4, r.time = 0.5;
  for (int i = 0; i < profile_steps; ++i) r.counts[static_cast<std::size_t>(i)] = 1000 + i;
  file.append(r);
  file.append(r);
  file.flush();
  EXPECT_EQ(std::filesystem::file_size(folder / "profit3.tmp"), 1024u);
  std::ifstream in(folder / "profit3.tmp", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto int_at = [&](std::size_t at) {
    return static_cast<std::int32_t>(static_cast<unsigned char>(bytes[at]) |
                                     static_cast<unsigned char>(bytes[at + 1]) << 8 |
                                     static_cast<unsigned char>(bytes[at + 2]) << 16 |
                                     static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24);
  };
  auto real_at = [&](std::size_t at) { return std::bit_cast<float>(int_at(at)); };
  EXPECT_EQ(int_at(512), -7);
  EXPECT_EQ(int_at(512 + 8), -2);
  EXPECT_FLOAT_EQ(real_at(512 + 16), 12.5f);
  EXPECT_FLOAT_EQ(real_at(512 + 32), 1.25f);  // the width always positive
  EXPECT_FLOAT_EQ(real_at(512 + 36), 4.0f);
  EXPECT_FLOAT_EQ(real_at(512 + 40), 0.5f);
  EXPECT_EQ(int_at(512 + 44), 1000);
  EXPECT_EQ(int_at(512 + 44 + 4 * 95), 1095);
  ProfitReflection back;
  file.read(2, back);
  EXPECT_EQ(back.counts, r.counts);
  EXPECT_THROW(file.read(3, back), std::runtime_error);
}

TEST(ProfitSummary, EachReflectionEntersItsParityGroups) {
  struct Case {
    Key index;
    std::vector<std::string> groups;
  };
  const std::vector<Case> cases = {
      {{0, 4, 0}, {"GGG", "0GG", "0G0", "GG0", "All"}},
      {{3, 0, 0}, {"UGG", "U00", "U0G", "UG0", "All"}},
      {{1, 2, 3}, {"UGU", "All"}},
      {{0, 0, -5}, {"GGU", "0GU", "G0U", "00U", "All"}},
  };
  for (const Case& c : cases) {
    AbsenceGroups a;
    a.add(c.index[0], c.index[1], c.index[2], 40, 2);  // 20 sigma
    std::vector<std::string> entered;
    for (std::size_t g = 0; g < 27; ++g) {
      if (a.groups[g].n == 0) continue;
      entered.push_back(AbsenceGroups::labels[g]);
      EXPECT_EQ(a.groups[g].n10, 1);
      EXPECT_EQ(a.groups[g].sum_i, 40);
    }
    EXPECT_EQ(entered, c.groups);
  }
}

TEST(ProfitCif, StandardsDecayAndIntervalsAsTheCountsGiveThem) {
  ProfitState state;
  state.options.radiation = "MO";
  apply_radiation(state);
  state.options.dead_time = 8.69e-7;
  ReductionCounts counts;
  counts.read = 307;
  counts.last_time = 5.0;  // hours
  counts.last_scan_width = -1.2;
  counts.decay_final = 0.955;
  ProfitListing out;
  std::string cif = profit_cif(state, counts, "sucrose", "2026-12-13", out);
  EXPECT_EQ(cif_item(cif, "_diffrn_standards_number"), "0");
  EXPECT_EQ(cif.find("loop_"), std::string::npos);
  EXPECT_EQ(cif.find("interval"), std::string::npos);
  EXPECT_EQ(cif_item(cif, "_diffrn_standards_decay_%"), "5");
  EXPECT_EQ(cif_item(cif, "_diffrn_radiation_type"), "Mok\\a");
  EXPECT_EQ(cif_item(cif, "_diffrn_radiation_wavelength"), "0.71073");
  EXPECT_EQ(cif_item(cif, "_diffrn_detector_dtime"), "0.869");
  EXPECT_EQ(cif_item(cif, "_diffrn_refln_scan_width"), "1.20");
  EXPECT_TRUE(out.screen_text().empty());
  // Seven measurements of three standards: irregular, measured twice; 300 reflections in 300 minutes.
  counts.standards = {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
  counts.standards_read = 7;
  counts.decay_final = 1.0;
  cif = profit_cif(state, counts, "sucrose", "2026-12-13", out);
  EXPECT_NE(out.screen_text().find(">>>> Irregular collection of standards"), std::string::npos);
  EXPECT_EQ(cif_item(cif, "_diffrn_standards_interval_time"), "150");
  EXPECT_EQ(cif_item(cif, "_diffrn_standards_interval_count"), "150");
  EXPECT_EQ(cif_item(cif, "_diffrn_standards_decay_%"), "0");
  EXPECT_NE(cif.find("loop_\n_diffrn_standard_refln_index_h\n_diffrn_standard_refln_index_k\n"
                     "_diffrn_standard_refln_index_l\n    1    0    0\n"),
            std::string::npos);
  EXPECT_EQ(cif.substr(0, 15), " \ndata_sucrose\n");
}

// The spline against curves known in closed form: a straight line stays one, and a cubic is reproduced on
// every segment (b = y', c = y''/2, d the cubic's own) for any spacing of four or more points.
TEST(ProfitStandardsCurve, SplineReproducesLinesAndCubics) {
  struct Case {
    std::vector<double> x;
    double a0, a1, a2, a3;  // y = a0 + a1 x + a2 x^2 + a3 x^3
  };
  const std::vector<Case> cases = {
      {{0.0, 2.0}, 1.0, -0.05, 0, 0},
      {{0.0, 1.5, 4.0}, 1.0, -0.02, 0, 0},
      {{0.3, 1.0, 2.5, 2.9, 6.0}, 0.9, 0.01, 0, 0},
      {{0.0, 1.0, 3.0, 4.5}, 1.0, 0.5, -0.2, 0.03},
      {{0.2, 0.9, 2.0, 3.7, 4.1, 6.5}, 1.0, -0.1, 0.04, -0.005},
  };
  for (const Case& c : cases) {
    const std::size_t n = c.x.size();
    std::vector<double> y(n), b(n), cc(n), d(n);
    for (std::size_t i = 0; i < n; ++i) y[i] = c.a0 + c.x[i] * (c.a1 + c.x[i] * (c.a2 + c.x[i] * c.a3));
    spline_coefficients(c.x, y, b, cc, d);
    for (std::size_t i = 0; i + 1 < n; ++i) {
      const double x = c.x[i];
      EXPECT_NEAR(b[i], c.a1 + 2 * c.a2 * x + 3 * c.a3 * x * x, 1e-9) << n << " points, segment " << i;
      EXPECT_NEAR(cc[i], c.a2 + 3 * c.a3 * x, 1e-9) << n << " points, segment " << i;
      EXPECT_NEAR(d[i], c.a3, 1e-9) << n << " points, segment " << i;
    }
  }
  std::vector<double> one_x{1.0}, one_y{1.0}, b{7}, c{7}, d{7};
  spline_coefficients(one_x, one_y, b, c, d);
  EXPECT_EQ(b[0], 7);
  EXPECT_EQ(c[0], 7);
  EXPECT_EQ(d[0], 7);
}

// One group of standards: records 1 and 2 with the directions and no segment, then the three constant
// records T, 1, 0, 0, 0; read back the same.
TEST(ProfitStandardsCurve, DecayFileOfOneGroupHoldsFiveRecords) {
  orvex_test::TempFolder folder;
  StandardsCurve curve;
  // Standard s in row s: (0.5, 0, 0), (0, 0.25, 0), (0.1, 0, 0.125).
  curve.directions = {0.5, 0, 0.1, 0, 0.25, 0, 0, 0, 0.125};
  curve.times = {1.5};
  for (std::size_t s = 0; s < 3; ++s) curve.relative[s] = {1}, curve.b[s] = curve.c[s] = curve.d[s] = {0};
  const auto path = folder.path() / "profit4.tmp";
  write_decay_file(path, curve);
  const std::string bytes = orvex_test::read_file(path);
  ASSERT_EQ(bytes.size(), 5u * 512u);
  auto item = [&](std::size_t record, std::size_t k) {
    float f;
    std::memcpy(&f, bytes.data() + (record - 1) * 512 + 4 * k, 4);
    return f;
  };
  EXPECT_FLOAT_EQ(item(1, 0), 0.5f);
  EXPECT_FLOAT_EQ(item(1, 4), 0.25f);
  EXPECT_FLOAT_EQ(item(2, 1), 0.1f);
  EXPECT_FLOAT_EQ(item(2, 3), 0.125f);
  EXPECT_FLOAT_EQ(item(2, 4), 0.0f);
  for (std::size_t r = 3; r <= 5; ++r) {
    EXPECT_FLOAT_EQ(item(r, 0), 1.5f);
    EXPECT_FLOAT_EQ(item(r, 1), 1.0f);
    for (std::size_t k = 2; k < 5; ++k) EXPECT_EQ(item(r, k), 0.0f);
  }
  const StandardsCurve back = read_decay_file(path);
  EXPECT_EQ(back.times.size(), 1u);
  EXPECT_DOUBLE_EQ(xtalmath::el(back.directions, 3, 3), 0.125);
  EXPECT_DOUBLE_EQ(back.coefficient({0.1, 0, 0, 0, 0.1, 0, 0, 0, 0.1}, 1, 2, 3, 9.0), 1.0);
  std::filesystem::resize_file(path, 4 * 512);
  EXPECT_THROW(read_decay_file(path), std::runtime_error);
  EXPECT_THROW(read_decay_file(folder.path() / "none.tmp"), std::runtime_error);
}

// A crystal that decays faster along b* than along a* and hardly along c*: the curves of the three axial
// standards give back the generator's relative intensities within their counting su, and every
// reflection scaled by its own direction and time agrees with the source F^2 within 1 %, where the running
// ratio of the standards cannot follow the direction.
TEST(ProfitRun, AnisotropicDecayIsScaledBackByDirection) {
  cad4_data::P4Options generate;
  generate.decay_per_hour = {0.015, 0.04, 0.003};
  const cad4_data::P4File file = cad4_data::make_p4_file(p4_source(), generate);
  std::map<Key, double> truth;
  std::vector<const cad4_data::P4Measurement*> standards;
  for (const cad4_data::P4Measurement& m : file.measurements)
    (m.number > 0 ? truth[{m.h, m.k, m.l}] = m.intensity, void() : standards.push_back(&m));
  ASSERT_GE(standards.size(), 12u);
  // The decay must be large and uneven enough to matter.
  double lowest = 1;
  for (const cad4_data::P4Measurement& m : file.measurements) lowest = std::min(lowest, m.decay);
  ASSERT_LT(lowest, 0.85);  // some 15 % along b* by the end
  struct Case {
    bool anisotropic;
    double r_below, r_above;
  };
  for (const Case c : {Case{true, 0.0, 0.01}, Case{false, 0.01, 1.0}}) {
    orvex_test::TempFolder folder;
    ProfitOptions options;
    options.left_scan_range = 3.0;
    options.anisotropic_scale = c.anisotropic;
    options.print_standards = true;
    ProfitListing listing;
    const ProfitResult result = run_on(folder, "sucrose.p4t", file.text, options, listing);
    long n = 0;
    const double r = r_factor(records_of(orvex_test::read_file(folder.path() / "out.hkl")), truth, n);
    EXPECT_GT(r, c.r_below) << (c.anisotropic ? "anisotropic" : "isotropic");
    EXPECT_LT(r, c.r_above) << (c.anisotropic ? "anisotropic" : "isotropic");
    EXPECT_GT(n, 300);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "profit4.tmp"));
    if (!c.anisotropic) continue;
    EXPECT_TRUE(result.counts.decay_applied);
    // Each standards line shows the curve's point of that measurement: its intensity over the first.
    std::istringstream lines(listing.listing_text());
    std::size_t at = 0;
    for (std::string line; std::getline(lines, line);) {
      const auto ratio = line.find("Standard:  Ratio =");
      if (ratio == std::string::npos) continue;
      ASSERT_LT(at, standards.size());
      const cad4_data::P4Measurement& m = *standards[at];
      const cad4_data::P4Measurement& first = *standards[at % 3];
      const double expected = m.decay / first.decay;
      const double su = expected * std::hypot(m.full_sigma / m.full_intensity, first.full_sigma / first.full_intensity);
      EXPECT_NEAR(std::stod(line.substr(ratio + 18)), expected, 3 * su + 5e-5) << line;
      ++at;
    }
    EXPECT_EQ(at, standards.size());
  }
}

// A run of sucrose.p4t in the folder into out.hkl there, with these answers to its questions.
ProfitRun asking_run(const orvex_test::TempFolder& folder, ProfitQuestions& questions) {
  ProfitRun run;
  run.data_file = folder.path() / "sucrose.p4t";
  run.output_file = folder.path() / "out.hkl";
  run.folder = folder.path();
  run.questions = &questions;
  return run;
}

// Answers given in turn, as a user would type them, with what was asked kept for the checks.
struct ScriptedQuestions final : ProfitQuestions {
  std::vector<std::optional<std::filesystem::path>> files;
  std::vector<std::optional<xtalmath::Mat3>> matrices;
  std::vector<bool> cells;
  std::vector<double> new_min_i_sigma;  // one per distribution; 0 accepts it
  std::size_t files_asked = 0, matrices_asked = 0, cells_asked = 0, distributions_asked = 0;
  std::string last_distribution;
  // With a listing to watch: how much of its screen text stood when each further file was asked for.
  const ProfitListing* watched = nullptr;
  std::vector<std::size_t> files_asked_at;
  std::optional<std::filesystem::path> another_data_file() override {
    if (watched) files_asked_at.push_back(watched->screen_text().size());
    const std::size_t at = files_asked++;
    return at < files.size() ? files[at] : std::nullopt;
  }
  std::optional<xtalmath::Mat3> typed_matrix() override {
    return matrices_asked < matrices.size() ? matrices[matrices_asked++] : std::nullopt;
  }
  bool accept_cell(const xtalmath::UnitCell&) override {
    return cells_asked < cells.size() ? cells[cells_asked++] : true;
  }
  bool accept_distribution(std::string_view table, ProfitOptions& options) override {
    last_distribution = table;
    const double value = distributions_asked < new_min_i_sigma.size() ? new_min_i_sigma[distributions_asked] : 0;
    ++distributions_asked;
    if (value == 0) return true;
    options.min_i_sigma = value;
    return false;
  }
};

// Two data files of one crystal, the reflections shared between them, read as one: the question comes at
// the end of the data in each pass (the selection of profiles, then the reduction), a name that does not
// exist is refused and asked again, and every reflection of both files comes out as the source gives it.
TEST(ProfitQuestions, AnotherDataFileOfTheSameCrystalIsReducedWithTheFirst) {
  cad4_data::Source first = p4_source(), second = p4_source();
  const std::size_t half = p4_source().reflections.size() / 2;
  first.reflections.resize(half);
  second.reflections.erase(second.reflections.begin(), second.reflections.begin() + static_cast<long>(half));
  const cad4_data::P4File a = cad4_data::make_p4_file(first, {}), b = cad4_data::make_p4_file(second, {});
  orvex_test::TempFolder folder;
  write(folder.path() / "part2.p4t", b.text);
  ScriptedQuestions questions;
  const std::filesystem::path part2 = folder.path() / "part2.p4t";
  // The selection: a missing name, part 2, no more; the reduction: part 2, no more.
  questions.files = {folder.path() / "missing.p4t", part2, std::nullopt, part2, std::nullopt};
  write(folder.path() / "part1.p4t", a.text);
  ProfitRun run;
  run.data_file = folder.path() / "part1.p4t";
  run.output_file = folder.path() / "out.hkl";
  run.folder = folder.path();
  run.options.left_scan_range = 3.0;
  run.questions = &questions;
  ProfitListing listing;
  questions.watched = &listing;
  const ProfitResult result = run_profit(run, listing);
  EXPECT_EQ(questions.files_asked, 5u);
  const std::string& screen = listing.screen_text();
  const std::size_t selecting = screen.find("- Selecting reflections from data file for profile analysis"),
                    reducing = screen.find("- Starting reduction of measured intensities");
  ASSERT_NE(selecting, std::string::npos);
  ASSERT_NE(reducing, std::string::npos);
  ASSERT_EQ(questions.files_asked_at.size(), 5u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_GT(questions.files_asked_at[i], selecting) << i;
    EXPECT_LT(questions.files_asked_at[i], reducing) << i;
  }
  for (std::size_t i = 3; i < 5; ++i) EXPECT_GT(questions.files_asked_at[i], reducing) << i;
  // Both files went into the profiles as well as into the reflection file.
  EXPECT_EQ(result.state.read, static_cast<long>(a.measurements.size() + b.measurements.size()));
  EXPECT_NE(listing.screen_text().find(" ** No such file: missing.p4t\n   Try again."), std::string::npos);
  EXPECT_NE(listing.listing_text().find("Diffractometer data set No.  2; Filename: part2.p4t"), std::string::npos);
  std::map<Key, double> truth;
  for (const auto* file : {&a, &b})
    for (const cad4_data::P4Measurement& m : file->measurements)
      if (m.number > 0) truth[{m.h, m.k, m.l}] = m.intensity;
  const auto out = records_of(orvex_test::read_file(run.output_file));
  long n = 0;
  EXPECT_LT(r_factor(out, truth, n), 0.01);
  EXPECT_EQ(out.size(), truth.size());
  EXPECT_EQ(result.counts.read, static_cast<long>(a.measurements.size() + b.measurements.size()));
}

// The ORT rows give a cell 2 % too long, which the user refuses; an all-zero typed matrix is asked for again
// and the true rows typed then stand, as typed, and are repeated in the listing.
TEST(ProfitQuestions, ARefusedCellIsReplacedByTypedRows) {
  const cad4_data::Source& source = p4_source();
  cad4_data::P4Options generate;
  const xtalmath::UnitCell& c = source.cell;
  generate.setting_cell = xtalmath::UnitCell(c.a() * 1.02, c.b() * 1.02, c.c() * 1.02, c.alpha(), c.beta(), c.gamma());
  const cad4_data::P4File file = cad4_data::make_p4_file(source, generate);
  orvex_test::TempFolder folder;
  ScriptedQuestions questions;
  questions.cells = {false, true};
  questions.matrices = {xtalmath::Mat3{}, file.ub};
  write(folder.path() / "sucrose.p4t", file.text);
  ProfitRun run;
  run.data_file = folder.path() / "sucrose.p4t";
  run.output_file = folder.path() / "out.hkl";
  run.folder = folder.path();
  run.options.left_scan_range = 3.0;
  run.options.angles_output = true;
  run.options.matrix_from_reflections = false;
  run.questions = &questions;
  ProfitListing listing;
  const ProfitResult result = run_profit(run, listing);
  EXPECT_EQ(questions.matrices_asked, 2u);
  EXPECT_EQ(questions.cells_asked, 2u);
  EXPECT_EQ(result.state.orientation, file.ub);
  const auto cell = xtalmath::cell_from_ub(result.state.orientation).parameters();
  for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(cell[i], source.cell.parameters()[i], 1e-4) << i;
  EXPECT_NE(listing.listing_text().find(" Orientation matrix entered from keyboard:"), std::string::npos);
  // Giving up on the matrix ends the run before anything is written.
  ScriptedQuestions refusing;
  refusing.cells = {false};
  run.questions = &refusing;
  ProfitListing second;
  EXPECT_THROW(run_profit(run, second), std::runtime_error);
}

// A refused distribution selects the profiles again with the new minimum I/sigma(I): fewer of them, and
// the table asked about is the one the analysis listed.
TEST(ProfitQuestions, ARefusedDistributionSelectsAgainWithNewRejectionParameters) {
  orvex_test::TempFolder folder;
  ProfitListing plain_listing;
  const ProfitResult plain = run_on(folder, "sucrose.p4t", p4_file().text, ProfitOptions{}, plain_listing);
  ScriptedQuestions questions;
  questions.new_min_i_sigma = {60.0, 0};
  ProfitRun run = asking_run(folder, questions);
  ProfitListing listing;
  const ProfitResult result = run_profit(run, listing);
  EXPECT_EQ(questions.distributions_asked, 2u);
  EXPECT_EQ(result.state.options.min_i_sigma, 60.0);
  EXPECT_LT(result.state.selected, plain.state.selected);
  EXPECT_GT(result.state.selected, 0);
  EXPECT_NE(listing.listing_text().find(" ****** New rejection parameters must be entered. ******"), std::string::npos);
  EXPECT_NE(questions.last_distribution.find("2*Theta :"), std::string::npos);
  const std::string title = "- ****  Data distribution in profile accumulation ****";
  EXPECT_NE(questions.last_distribution.find(title), std::string::npos);
  EXPECT_EQ(questions.last_distribution.find(title), questions.last_distribution.rfind(title));
}

// The numbers of a typed answer, by the examples of the dialogue's reading rules.
TEST(ProfitDialogue, NumbersOfATypedAnswer) {
  struct Case {
    std::string line;
    std::vector<double> values;
    bool nonsense;
  };
  const std::string many = [] {
    std::string s;
    for (int i = 0; i < 127; ++i) s += "1 ";
    return s;
  }();
  const Case cases[] = {
      {"20 75", {20, 75}, false},
      {"  20.9,75.9", {20.9, 75.9}, false},
      {"1,2 3/4", {1, 2, 3}, false},
      {"12-5", {12, -5}, false},
      {"1E3", {1, 3}, false},
      {"", {}, false},
      {"ABC", {}, false},
      {"1= 2", {1}, false},
      {"=5", {}, true},
      // Only the first 80 characters of an answer count: 40 numbers of "1 ".
      {many, std::vector<double>(40, 1), false},
  };
  for (const Case& c : cases) {
    const AnswerNumbers a = answer_numbers(c.line);
    ASSERT_EQ(a.values.size(), c.values.size()) << c.line;
    for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_NEAR(a.values[i], c.values[i], 1e-12) << c.line;
    EXPECT_EQ(a.nonsense, c.nonsense) << c.line;
  }
}

// The border dialogue of a run: the anisotropic question comes only after usable limit tensors and is
// answered No by default; then new average borders typed: a blank line and a zero are asked again, 20.9
// and 75.9 give 20 and 75, listed as the new average peak limits.
TEST(ProfitDialogue, TypedBordersAfterTheAnisotropicQuestion) {
  struct Borders final : ProfitQuestions {
    std::vector<std::string> typed{"", "0 75", "20.9 75.9"};
    std::size_t asked = 0, retain_asked = 0, anisotropic_asked = 0;
    std::string listed;
    bool apply_anisotropic_borders(std::string_view lines, const ProfitOptions&) override {
      ++anisotropic_asked;
      listed = lines;
      return false;
    }
    bool retain_average_borders(int, int, const ProfitOptions&) override { return retain_asked++ > 0; }
    std::optional<std::string> new_average_borders(int, int, const ProfitOptions&) override {
      return asked < typed.size() ? std::optional<std::string>(typed[asked++]) : std::nullopt;
    }
  };
  cad4_data::P4Options generate;
  generate.peak_sigma = 5;
  const cad4_data::P4File file = cad4_data::make_p4_file(p4_source(), generate);
  orvex_test::TempFolder folder;
  write(folder.path() / "sucrose.p4t", file.text);
  Borders questions;
  ProfitRun run = asking_run(folder, questions);
  run.options.left_scan_range = 3.0;
  run.options.angles_output = true;
  run.options.anisotropic_borders = true;  // the run without questions would take them: the answer decides
  ProfitListing listing;
  const ProfitResult result = run_profit(run, listing);
  EXPECT_EQ(questions.anisotropic_asked, 1u);
  EXPECT_NE(questions.listed.find("Normalized eigenvalues of limit tensors :"), std::string::npos) << questions.listed;
  EXPECT_FALSE(result.state.anisotropic_borders);
  EXPECT_EQ(questions.retain_asked, 1u);
  EXPECT_EQ(questions.asked, 3u);
  EXPECT_EQ(result.state.peak_first, 20);
  EXPECT_EQ(result.state.peak_last, 75);
  const std::string& text = listing.listing_text();
  EXPECT_NE(text.find("\n\n       *** New average peak limits was entered:\n\n        20 - is a new left  border\n"
                      "        75 - is a new right border\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Anisotropic peak limits will be applied"), std::string::npos);
  // The prompt shows the borders found before, not taken as a default.
  EXPECT_NE(listing.screen_text().find(" peaks     (default is N ="), std::string::npos);
  EXPECT_GT(result.counts.fitted, 0);
}

// Without a matrix no tensors are listed and the first question is whether to keep the average borders;
// kept, the borders are those the analysis found.
TEST(ProfitDialogue, WithoutAMatrixOnlyTheAverageBordersAreAsked) {
  struct Keep final : ProfitQuestions {
    int anisotropic = 0, retain = 0;
    bool apply_anisotropic_borders(std::string_view, const ProfitOptions&) override { return ++anisotropic, true; }
    bool retain_average_borders(int, int, const ProfitOptions&) override { return ++retain, true; }
  };
  orvex_test::TempFolder folder;
  write(folder.path() / "sucrose.p4t", p4_file().text);
  Keep questions;
  ProfitRun run = asking_run(folder, questions);
  ProfitListing listing;
  const ProfitResult result = run_profit(run, listing);
  EXPECT_EQ(questions.anisotropic, 0);
  EXPECT_EQ(questions.retain, 1);
  EXPECT_FALSE(result.state.anisotropic_borders);
  EXPECT_EQ(listing.listing_text().find("Normalized eigenvalues"), std::string::npos);
  EXPECT_EQ(listing.listing_text().find("New average peak limits"), std::string::npos);
}

// A P4 file cut short in the profile of its last reflection: the listing says where, and by default the
// run ends without touching the output file; asked to go on, it counts the cut reflection as corrupted.
TEST(ProfitRun, ACutShortP4FileIsNamedAndWritesNothingByDefault) {
  const std::string& whole = p4_file().text;
  // Cut in the middle of a profile line (80 characters or fewer) two thirds of the way in.
  std::size_t start = whole.find('\n', whole.size() * 2 / 3) + 1;
  while (whole.find('\n', start) - start > 80) start = whole.find('\n', start) + 1;
  const std::string text = whole.substr(0, start + (whole.find('\n', start) - start) / 2);
  const int last_line = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
  struct GoOn final : ProfitQuestions {
    bool answer = false;
    std::string asked;
    bool reduce_after_early_end(std::string_view why) override {
      asked = why;
      return answer;
    }
  };
  for (const bool go_on : {false, true}) {
    SCOPED_TRACE(go_on);
    orvex_test::TempFolder folder;
    write(folder.path() / "sucrose.p4t", text);
    write(folder.path() / "out.hkl", "an earlier reflection file\n");
    GoOn questions;
    questions.answer = go_on;
    ProfitRun run = asking_run(folder, questions);
    run.listing_file = folder.path() / "profit.lst";
    ProfitListing listing;
    const std::string where =
        "sucrose.p4t ends early at line " + std::to_string(last_line) + ": the profile of the reflection at line ";
    if (!go_on) {
      try {
        run_profit(run, listing);
        ADD_FAILURE() << "the run went on";
      } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(where), std::string::npos) << e.what();
      }
      EXPECT_EQ(orvex_test::read_file(folder.path() / "out.hkl"), "an earlier reflection file\n");
    } else {
      const ProfitResult r = run_profit(run, listing);
      EXPECT_EQ(r.counts.corrupted, 1);
      EXPECT_NE(orvex_test::read_file(folder.path() / "out.hkl"), "an earlier reflection file\n");
      EXPECT_NE(listing.listing_text().find("       1 corrupted data records"), std::string::npos);
    }
    EXPECT_EQ(questions.asked.rfind(where, 0), 0u) << questions.asked;
    const std::string lst = orvex_test::read_file(folder.path() / "profit.lst");
    EXPECT_NE(lst.find(" ** sucrose.p4t ends early at line " + std::to_string(last_line) +
                       ":\n    the profile of the reflection at line "),
              std::string::npos)
        << lst.substr(lst.size() - std::min<std::size_t>(lst.size(), 600));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "profit3.tmp"));
  }
}

// A CAD4 file cut short between the records of a reflection: named by file, line and reflection number,
// and no reflection file by default.
TEST(ProfitRun, ACutShortCad4FileIsNamedAndWritesNothingByDefault) {
  const std::string& whole = reduction_test::sucrose_profile_file().text;
  // Cut after the type-4 profile record of a reflection two thirds of the way in.
  std::size_t at = whole.find("\n   4", whole.size() * 2 / 3) + 1;
  at = whole.find('\n', at) + 1;
  const std::string text = whole.substr(0, at);
  const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  const std::string record = whole.substr(whole.rfind("\n   1", at) + 1, 62);
  const int number = std::stoi(record.substr(4, 6));
  orvex_test::TempFolder folder;
  write(folder.path() / "out.hkl", "an earlier reflection file\n");
  ProfitListing listing;
  try {
    run_on(folder, "sucrose.dat", text, ProfitOptions{}, listing);
    ADD_FAILURE() << "the run went on";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), " ** No reflection file written: sucrose.dat ends early at line " +
                                         std::to_string(lines) + ": the records of reflection No. " +
                                         std::to_string(number) + " end there");
  }
  EXPECT_EQ(orvex_test::read_file(folder.path() / "out.hkl"), "an earlier reflection file\n");
}

// The CAD4 file with the h field of its first reflection record made unreadable (of its first reflection that
// is not a standard, with `data`), up to the end of that reflection (its type-10 profile record) or whole.
std::string cad4_reflection_damaged(std::string text, bool data, bool whole) {
  std::size_t first = text.find("\n   1") + 1;
  while (data && text[first + 26] == 'I') first = text.find("\n   1", first) + 1;
  text[first + 12] = 'x';
  if (whole) return text;
  const std::size_t tenth = text.find("\n  10", first) + 1;
  return text.substr(0, text.find('\n', tenth) + 1);
}

// The number of reflections of a CAD4 file that are not intensity-control standards (column 27 of the
// type-1 records).
long cad4_data_reflections(const std::string& text) {
  long n = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("   1") && line.size() > 26 && line[26] != 'I') ++n;
  return n;
}

// A reduction that keeps no reflection writes nothing and says so: the earlier reflection file stays as it
// was, with no numbered copy of it, no dreduc.cif is made, the listing says why and never that the reduction
// succeeded, and the run ends as one that failed. Each file's counts are worked out from the file itself. Where
// only the first of many reflections is damaged, that one is left out, counted once as a corrupted record.
TEST(ProfitRun, AReductionThatKeepsNoReflectionWritesNothingAndSaysSo) {
  const std::string& cad4 = reduction_test::sucrose_profile_file().text;
  // A P4 file of its standards alone: the records of reflections with a negative number and their profiles.
  std::string p4_standards;
  {
    std::istringstream in(p4_file().text);
    bool keep = true;
    for (std::string line; std::getline(in, line);) {
      if (line.size() > 80 && line[0] == ' ') keep = std::stoi(line.substr(1, 6)) < 0;
      if (keep || line.starts_with("DATA")) p4_standards += line + "\n";
    }
  }
  ProfitOptions standards_out;
  standards_out.standards_mode = StandardsMode::eliminate;
  // A CAD4 file of standards alone.
  std::string standards_only;
  {
    std::istringstream in(cad4);
    bool keep = true;
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("   1")) keep = line.size() > 26 && line[26] == 'I';
      const bool reflection_record = line.size() >= 4 && std::stoi("0" + line.substr(0, 4)) <= 10 &&
                                     line.substr(0, 4).find_first_not_of(' ') != std::string::npos;
      if (!reflection_record || keep) standards_only += line + "\n";
    }
  }
  struct Case {
    std::string what, name, text;
    ProfitOptions options;
    std::string said;  // in the listing before the refusal
  } cases[] = {
      {"the only reflection unreadable",
       "sucrose.dat",
       cad4_reflection_damaged(cad4, false, false),
       {},
       "   ***** Error while reading the reflection No:        1"},
      {"standards alone, left out", "sucrose.dat", standards_only, standards_out, "       0 reflections written"},
      {"a P4 file of standards alone, left out", "sucrose.p4t", p4_standards, standards_out,
       "       0 reflections written"},
  };
  ASSERT_GT(cad4_data_reflections(cad4), 250);
  ASSERT_EQ(cad4_data_reflections(standards_only), 0);
  ASSERT_NE(p4_standards.find("\n     -1 "), std::string::npos);
  ASSERT_EQ(p4_standards.find("\n      1 "), std::string::npos);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    orvex_test::TempFolder folder;
    const std::string earlier = "   1   0   0   10.00    1.00\n   0   0   0    0.00    0.00\n";
    write(folder.path() / "out.hkl", earlier);
    ProfitListing listing;
    try {
      run_on(folder, c.name, c.text, c.options, listing);
      ADD_FAILURE() << "the run went on";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                " ** No reflection was kept, so nothing was written: out.hkl and dreduc.cif are left as they were");
    }
    EXPECT_EQ(orvex_test::read_file(folder.path() / "out.hkl"), earlier);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "out001.hkl"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "dreduc.cif"));
    const std::string lst = orvex_test::read_file(folder.path() / "profit.lst");
    EXPECT_NE(lst.find(c.said), std::string::npos) << lst;
    EXPECT_NE(lst.find(" ** No reflection was kept, so nothing was written: out.hkl and dreduc.cif are\n    left as "
                       "they were\n"),
              std::string::npos)
        << lst;
    EXPECT_EQ(lst.find("successfully completed"), std::string::npos) << lst;
    EXPECT_NE(lst.find("Data reduction ended without a reflection to write."), std::string::npos) << lst;
  }

  // The same damage to a reflection of a whole file: that one is left out, once.
  orvex_test::TempFolder folder;
  ProfitListing listing;
  const std::string text = cad4_reflection_damaged(cad4, true, true);
  const ProfitResult r = run_on(folder, "sucrose.dat", text, standards_out, listing);
  EXPECT_EQ(r.counts.corrupted, 1);
  EXPECT_EQ(r.counts.kept, cad4_data_reflections(text) - 1);
  const std::string hkl = orvex_test::read_file(folder.path() / "out.hkl");
  EXPECT_EQ(std::count(hkl.begin(), hkl.end(), '\n'), cad4_data_reflections(text) - 1 + 1);  // and the end record
  const std::string lst = orvex_test::read_file(folder.path() / "profit.lst");
  EXPECT_NE(lst.find("successfully completed"), std::string::npos);
  EXPECT_NE(lst.find("       1 corrupted data records"), std::string::npos) << lst;
}

}  // namespace
}  // namespace orvex::profit
