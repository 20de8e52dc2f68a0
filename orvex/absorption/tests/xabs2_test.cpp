// XABS2 on sucrose reflections absorbed by a plate crystal (tools/difabs_data), the mean U of a model and
// xabs2.cif.
#include "orvex/absorption/xabs2.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "difabs_data.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex {
namespace {

TEST(Xabs2, PlateAbsorptionOfSucroseIsCorrected) {
  const std::array<double, 6> cell{7.7160, 8.6638, 10.8118, 90, 102.982, 90};
  difabs_data::Options options;
  options.plate = {{0.06, 0.15, 0.12}, 2.0, 8};
  const difabs_data::DifabsData data = difabs_data::make_difabs_data(
      xtalmath::UnitCell(cell), 0.71073, orvex_test::structure_file("sucrose", "hkl"), options);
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
    settings.f000 = 1e6;  // no reflection is too strong here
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
