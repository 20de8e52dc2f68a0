// XABS2 on sucrose reflections absorbed by a plate crystal (tools/difabs_data), the mean U of a model and
// xabs2.cif.
#include "orvex/absorption/xabs2.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "difabs_data.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex {
namespace {

const std::array<double, 6> cell{7.7160, 8.6638, 10.8118, 90, 102.982, 90};

// The published sucrose reflections absorbed by a plate of the generator.
difabs_data::DifabsData absorbed_by(const psiscan_data::Plate& plate) {
  difabs_data::Options options;
  options.plate = plate;
  return difabs_data::make_difabs_data(xtalmath::UnitCell(cell), 0.71073, orvex_test::structure_file("sucrose", "hkl"),
                                       options);
}

TEST(Xabs2, PlateAbsorptionOfSucroseIsCorrected) {
  const difabs_data::DifabsData data = absorbed_by({{0.06, 0.15, 0.12}, 2.0, 8});
  std::vector<NcfRecord> records;
  std::vector<double> unabsorbed, absorbed;
  for (const difabs_data::Record& r : data.records) {
    records.push_back({r.h, r.k, r.l, r.fc2, r.fo2, r.sigma});
    unabsorbed.push_back(r.fc2);
    absorbed.push_back(r.fo2);
  }
  for (const char function : {'C', 'Q', 'L'}) {
    SCOPED_TRACE(function);
    Xabs2Settings settings;
    settings.function = function;
    settings.cell = xtalmath::UnitCell(cell);
    settings.mu = 2.0;
    settings.size = 0.12;
    settings.crystal = {0.30, 0.24, 0.12};  // the plate's edges
    settings.f000 = 1e6;                    // no reflection is too strong here
    settings.exti = 0;
    const Xabs2Result result = run_xabs2(records, settings);
    ASSERT_TRUE(result.solved);
    EXPECT_EQ(result.coefficients.size(), static_cast<std::size_t>(6 * settings.blocks()));
    ASSERT_EQ(result.corrected.size(), records.size());
    std::vector<double> corrected;
    for (const DifabsCorrected& c : result.corrected) corrected.push_back(c.intensity);
    const double r_true = difabs_data::r_int_2m(data.records, unabsorbed),
                 r_absorbed = difabs_data::r_int_2m(data.records, absorbed),
                 r_corrected = difabs_data::r_int_2m(data.records, corrected);
    EXPECT_LT(r_corrected, r_absorbed) << r_true << ' ' << r_absorbed << ' ' << r_corrected;
    if (function == 'C') {
      EXPECT_LT(r_corrected, 1.1 * r_true) << r_true << ' ' << r_absorbed << ' ' << r_corrected;
    }
    EXPECT_LT(result.r_after, result.r_before);
    EXPECT_LE(result.f_min, 1.0);
    EXPECT_GE(result.f_max, 1.0);
  }
}

// Sucrose with Mo radiation barely absorbs (mu 0.144 mm-1): a fit either keeps its factors within what
// such a crystal can give (no two paths differing by more than its diagonal), with the CIF's T_max / T_min
// their ratio and no transmission above 1, or it is refused; with a mu that absorbs nothing at all the
// factors' spread is refused.
TEST(Xabs2, DataThatBarelyAbsorbGiveASaneBandOrARefusal) {
  const difabs_data::DifabsData data = absorbed_by({{0.2, 0.3, 0.3}, 0.144, 8});
  std::vector<NcfRecord> records;
  unsigned noise = 12345;
  double t_low = 1, t_high = 0;
  for (const difabs_data::Record& r : data.records) {
    // 2 % noise of counting, the same every run.
    noise = noise * 1103515245u + 12345u;
    const double e = 0.02 * (static_cast<double>((noise >> 8) % 2001) / 1000.0 - 1.0);
    records.push_back({r.h, r.k, r.l, r.fc2, r.fo2 * (1 + e), r.sigma});
    t_low = std::min(t_low, r.transmission);
    t_high = std::max(t_high, r.transmission);
  }
  ASSERT_GT(t_low / t_high, 0.9);  // barely absorbed indeed
  for (const char function : {'C', 'Q', 'L'}) {
    SCOPED_TRACE(function);
    Xabs2Settings settings;
    settings.function = function;
    settings.cell = xtalmath::UnitCell(cell);
    settings.mu = 0.144;
    settings.size = 0.25;
    settings.crystal = {0.6, 0.6, 0.4};
    settings.f000 = 1e6;
    settings.exti = 0;
    const Xabs2Result result = run_xabs2(records, settings);
    ASSERT_TRUE(result.solved);
    if (result.refusal.empty()) {
      EXPECT_GT(result.f_min, 0.0);
      EXPECT_LE(std::log(result.f_max / result.f_min), 0.144 * std::sqrt(0.36 + 0.36 + 0.16));
      EXPECT_LE(result.r_after, result.r_before);
      const std::string cif = xabs2_cif_text("sucrose", result, settings);
      const auto item = [&](const std::string& name) {
        return std::stod(cif.substr(cif.find("\n" + name) + 1 + name.size()));
      };
      const double t_min = item("_exptl_absorpt_correction_T_min"), t_max = item("_exptl_absorpt_correction_T_max");
      EXPECT_LE(t_max, 1.0);
      EXPECT_NEAR(t_max / t_min, result.f_max / result.f_min, 0.002);
    }
    settings.mu = 0.0005;
    const Xabs2Result nothing = run_xabs2(records, settings);
    EXPECT_EQ(nothing.refusal.rfind("The fitted factors run from ", 0), 0u) << nothing.refusal;
  }
}

// A fit to the strong reflections alone that the weak ones, left out of it, cannot bear: the data agree
// worse with the model after it, and the fit is refused.
TEST(Xabs2, AFitThatMakesTheDataWorseIsRefused) {
  Xabs2Settings settings;
  settings.function = 'L';
  settings.cell = xtalmath::UnitCell(10, 10, 10, 90, 90, 90);
  settings.mu = 5;
  settings.crystal = {0.5, 0.4, 0.3};
  settings.f000 = 1e6;
  settings.exti = 0;
  std::vector<NcfRecord> records;
  for (int h = -4; h <= 4; ++h)
    for (int k = -4; k <= 4; ++k)
      for (int l = 1; l <= 4; ++l) {
        const double fc2 = 1000 + 10 * (h * h + k * k + l * l);
        records.push_back({h, k, l, fc2, 0.5 * fc2, 1.0});  // strong and half as strong as the model
        records.push_back({h, k, l + 4, fc2, fc2, fc2});    // below the OMIT cut, as the model
        records.push_back({h, k, l + 8, fc2, fc2, fc2});
      }
  const Xabs2Result result = run_xabs2(records, settings);
  ASSERT_TRUE(result.solved);
  // R before: the strong third off by 1 - sqrt(0.5) in F; after, the weak two thirds off by sqrt(2) - 1.
  EXPECT_NEAR(result.r_before, (1 - std::sqrt(0.5)) / (std::sqrt(0.5) + 2), 0.01);
  EXPECT_GT(result.r_after, result.r_before);
  EXPECT_EQ(result.refusal.rfind("The fit makes the data agree worse with the model: R rises from ", 0), 0u)
      << result.refusal;
  const std::string listing = xabs2_listing(result, settings, false);
  EXPECT_EQ(listing.find("Corrected data file written"), std::string::npos);
  EXPECT_NE(listing.find("No corrected data file written. The fit makes the data agree worse"), std::string::npos);
}

// The refusal's bound is the crystal's own: no transmission of a crystal within the sizes of struct.cif is
// below exp(-mu diagonal), none above 1. The generator's plates, integrated point by point, keep to it at
// every mu; a fit whose factors spread further (those of the sucrose report: a crystal of 0.3 x 0.2 x 0.1 mm
// at 0.145 mm-1, whose transmissions lie within 5.6 % of each other, and a MeanR typed as 0.2) is refused
// in words that give the figures, with no path difference in the listing that no path of the crystal has.
TEST(Xabs2, TheCrystalsDiagonalBoundsTheSpreadOfTheFactors) {
  EXPECT_NEAR(xabs2_longest_path({0.3, 0.2, 0.1}), std::sqrt(0.14), 1e-15);
  EXPECT_EQ(xabs2_longest_path({0.3, 0, 0.1}), 0);
  for (const psiscan_data::Plate plate :
       {psiscan_data::Plate{{0.06, 0.15, 0.12}, 2.0, 8}, psiscan_data::Plate{{0.02, 0.2, 0.15}, 10.0, 8},
        psiscan_data::Plate{{0.1, 0.1, 0.1}, 0.5, 8}}) {
    const difabs_data::DifabsData data = absorbed_by(plate);
    double t_low = 1, t_high = 0;
    for (const difabs_data::Record& r : data.records) {
      t_low = std::min(t_low, r.transmission);
      t_high = std::max(t_high, r.transmission);
    }
    const std::array<double, 3> edges{2 * plate.half[0], 2 * plate.half[1], 2 * plate.half[2]};
    EXPECT_LE(std::log(t_high / t_low), plate.mu * xabs2_longest_path(edges)) << plate.mu;
    EXPECT_GE(t_low, std::exp(-plate.mu * xabs2_longest_path(edges))) << plate.mu;
  }

  // Factors 0.76 + 0.212 cos^2 of the angle between the scattering vector and c*, which the linear function
  // holds exactly.
  Xabs2Settings settings;
  settings.function = 'L';
  settings.cell = xtalmath::UnitCell(10, 10, 10, 90, 90, 90);
  settings.f000 = 1e6;
  settings.exti = 0;
  settings.size = 0.2;
  std::vector<NcfRecord> records;
  for (int h = -5; h <= 5; ++h)
    for (int k = -5; k <= 5; ++k)
      for (int l = 0; l <= 5; ++l) {
        const double s2 = h * h + k * k + l * l;
        if (s2 == 0) continue;
        records.push_back({h, k, l, 1000, 1000 * (0.76 + 0.212 * l * l / s2), 1.0});
      }
  struct Case {
    double mu;
    std::array<double, 3> crystal;
    std::string refusal;
    std::string path;  // the listing's path difference, ln(1 / 0.76) / mu, of a fit that serves
  };
  const Case cases[] = {
      {0.145,
       {0.3, 0.2, 0.1},
       "The fitted factors run from 0.7600 to 1.0000, as if the paths through the crystal differed by 1.893 mm at "
       "mu 0.145 mm-1; no two paths through the crystal of struct.cif (0.3 x 0.2 x 0.1 mm) differ by more than its "
       "diagonal, 0.374 mm",
       ""},
      {0.145,
       {0, 0, 0},
       "The fitted factors run from 0.7600 to 1.0000; without the crystal's size no one can tell whether its "
       "absorption spreads them so far",
       ""},
      {0,
       {0.3, 0.2, 0.1},
       "The fitted factors run from 0.7600 to 1.0000, but a crystal with mu 0.000 mm-1 absorbs nothing",
       ""},
      // A crystal whose paths differ by up to 0.374 mm absorbs so much at 1 mm-1 that the factors may be its.
      {1.0, {0.3, 0.2, 0.1}, "", " 0.274"},
      {0.145, {1.5, 1.2, 0.9}, "", " 1.893"},
  };
  for (const Case& c : cases) {
    settings.mu = c.mu;
    settings.crystal = c.crystal;
    const Xabs2Result result = run_xabs2(records, settings);
    ASSERT_TRUE(result.solved);
    EXPECT_EQ(result.refusal, c.refusal);
    const std::string listing = xabs2_listing(result, settings, false);
    if (c.refusal.empty())
      EXPECT_NE(listing.find("\n Maximum path difference on T values = " + c.path + " mm.\n"), std::string::npos)
          << listing;
    else
      EXPECT_EQ(listing.find("path difference"), std::string::npos) << listing;
  }
}

// A fit held by the low-angle reflections alone (sin(theta) up to 0.4) of factors 1 - 3 sin^2(theta), which
// the linear function holds exactly, goes through zero beyond sin^2(theta) = 1/3 among the reflections it
// was not fitted to. The refusal says so, and the listing gives no path difference: the smallest factor left
// above zero would make one of many millimetres through a crystal of 0.3 mm, which no path of it has.
TEST(Xabs2, AFitThroughZeroListsNoPathDifference) {
  Xabs2Settings settings;
  settings.function = 'L';
  settings.cell = xtalmath::UnitCell(5, 5, 5, 90, 90, 90);
  settings.wavelength = 0.71073;
  settings.mu = 0.5;
  settings.crystal = {0.3, 0.3, 0.3};
  settings.sin_max = 0.4;
  settings.f000 = 1e6;
  settings.exti = 0;
  std::vector<NcfRecord> records;
  long through_zero = 0;
  for (int h = -5; h <= 5; ++h)
    for (int k = -5; k <= 5; ++k)
      for (int l = 0; l <= 5; ++l) {
        const double s2 = 0.71073 * 0.71073 * (h * h + k * k + l * l) / 100.0;
        if (s2 == 0) continue;
        const double factor = 1 - 3 * s2;
        through_zero += factor <= 1e-9;
        records.push_back({h, k, l, 1000, 1000 * factor, 1.0});
      }
  ASSERT_GT(through_zero, 0);
  const Xabs2Result result = run_xabs2(records, settings);
  ASSERT_TRUE(result.solved);
  EXPECT_EQ(result.refusal.rfind("The fit gives a factor of 0 or below to ", 0), 0u) << result.refusal;
  EXPECT_FALSE(result.path_within_crystal);
  for (const bool for_file : {false, true}) {
    const std::string listing = xabs2_listing(result, settings, for_file);
    EXPECT_EQ(listing.find("path difference"), std::string::npos) << listing;
    EXPECT_NE(listing.find("No corrected data file written. The fit gives a factor of 0 or below"), std::string::npos);
  }
}

TEST(Xabs2, NoUsableReflectionIsReportedNotSolved) {
  Xabs2Settings settings;
  settings.cell = xtalmath::UnitCell(10, 10, 10, 90, 90, 90);
  const std::vector<NcfRecord> weak = {{1, 0, 0, 100, 1, 10}, {0, 1, 0, 100, 1, 10}};  // all below OMIT
  EXPECT_FALSE(run_xabs2(weak, settings).solved);
}

TEST(Xabs2, MeanUWeightsByZSquared) {
  struct Case {
    std::vector<std::pair<int, double>> atoms;
    double mean;
  };
  const Case cases[] = {
      {{}, 0.05},
      {{{6, 0.02}, {8, 0.03}}, (36 * 0.02 + 64 * 0.03) / 100},
      {{{6, 0.02}, {1, 0.05}}, (36 * 0.02 + 0.08) / 37},
      {{{6, 0.02}, {1, -1.2}}, (36 * 0.02 + 0.08) / 37},  // a riding hydrogen
      {{{6, 0.02}, {1, 0.06}}, (36 * 0.02 + 0.06) / 37},
  };
  for (const Case& c : cases) EXPECT_NEAR(xabs2_mean_u(c.atoms), c.mean, 1e-12);
}

TEST(Xabs2, ListingAndCif) {
  Xabs2Result r;
  r.solved = true;
  r.coefficients.assign(12, 0.5);
  r.f_min = 0.8, r.f_max = 1.25, r.f_mean = 1.0, r.t1 = std::exp(-0.25);
  r.path_difference = std::log(1.25 / 0.8) / 1.0;
  r.r_before = 0.1, r.r_after = 0.05;
  r.scale = 100;
  Xabs2Settings s;
  s.function = 'L';
  s.mu = 1.0;
  const std::string window = xabs2_listing(r, s, false), file = xabs2_listing(r, s, true);
  EXPECT_NE(window.find("\nThe coefficients are:\n\n    0.5000    0.5000\n"), std::string::npos) << window;
  EXPECT_NE(window.find(" Abs. transmission factors : max = 0.7788 : min = 0.4984"), std::string::npos) << window;
  EXPECT_NE(file.find(" Abs. transmission factors : max = 0.9735 : min = 0.6230"), std::string::npos) << file;
  EXPECT_NE(window.find("\nThe corrected data were scaled down by 100\n"), std::string::npos);
  EXPECT_NE(file.find("\n The corrected data were scaled down by 100\n"), std::string::npos);
  const std::string cif = xabs2_cif_text("sucrose", r, s);
  EXPECT_NE(cif.find("\nLinear fit to sin(theta)/lambda - 12 parameters" + std::string(33, ' ') + "\n;\n"),
            std::string::npos);
  EXPECT_NE(cif.find("\n_exptl_absorpt_factor_muR            0.250"), std::string::npos) << cif;
  EXPECT_NE(cif.find("\n_exptl_absorpt_correction_T_min      0.6230"), std::string::npos);
  EXPECT_NE(cif.find("\n_exptl_absorpt_Rmerge_after          0.0500"), std::string::npos);
}

}  // namespace
}  // namespace orvex
