// DIFABS on sucrose reflections absorbed by a plate crystal (tools/difabs_data): the fitted surface takes
// the agreement of equivalents back to that of the unabsorbed data, and difabs.cif carries the run's
// figures in their columns.
#include "orvex/absorption/difabs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "difabs_data.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex {
namespace {

TEST(Difabs, PlateAbsorptionOfSucroseIsCorrected) {
  const std::array<double, 6> cell{7.7160, 8.6638, 10.8118, 90, 102.982, 90};
  // A tablet 0.12 x 0.3 x 0.24 mm with mu 2 mm-1.
  difabs_data::Options options;
  options.plate = {{0.06, 0.15, 0.12}, 2.0, 8};
  const difabs_data::DifabsData data =
      difabs_data::make_difabs_data(cell, 0.71073, orvex_test::structure_file("sucrose", "hkl"), options);
  ASSERT_GT(data.records.size(), 3000u);
  std::vector<NcfRecord> records;
  for (const difabs_data::Record& r : data.records) records.push_back({r.h, r.k, r.l, r.fc2, r.fo2, r.sigma});
  DifabsSettings settings;
  settings.ub = data.ub;
  settings.wavelength = data.wavelength;
  settings.mu_r = 2.0 * 0.06;
  settings.model_mu = 20;
  settings.cycles = 10;
  const DifabsResult result = run_difabs(records, settings);
  ASSERT_EQ(result.corrected.size(), records.size());

  const auto& recs = data.records;
  std::vector<double> fc2, fo2, corrected_i;
  for (std::size_t i = 0; i < recs.size(); ++i) {
    fc2.push_back(recs[i].fc2);
    fo2.push_back(recs[i].fo2);
    corrected_i.push_back(result.corrected[i].intensity);
  }
  const double unabsorbed = difabs_data::r_int_2m(recs, fc2);
  const double absorbed = difabs_data::r_int_2m(recs, fo2);
  const double corrected = difabs_data::r_int_2m(recs, corrected_i);
  EXPECT_GT(absorbed, 1.3 * unabsorbed) << unabsorbed << ' ' << absorbed;
  EXPECT_LT(corrected, 1.1 * unabsorbed) << unabsorbed << ' ' << absorbed << ' ' << corrected;
  EXPECT_LT(result.after.r(), result.before.r());
  // The correction spans what the plate's transmission spans.
  double t_lo = 1, t_hi = 0;
  for (const difabs_data::Record& r : recs) t_lo = std::min(t_lo, r.transmission), t_hi = std::max(t_hi, r.transmission);
  EXPECT_NEAR(result.smallest.a / result.largest.a, std::sqrt(t_lo / t_hi), 0.05);
  EXPECT_DOUBLE_EQ(result.t_max, std::exp(-0.12));
  EXPECT_DOUBLE_EQ(result.mu, 2.0);
}

TEST(Difabs, CifHoldsTheRunsFigures) {
  // Smallest correction 0.8 and largest 1.2 with muR 0.2: T_max = exp(-0.2), T_min = T_max (0.8/1.2)^2.
  const double t_max = std::exp(-0.2), t_min = t_max * std::pow(0.8 / 1.2, 2);
  const std::string cif = difabs_cif_text("sucrose", 1.5, 0.2, t_max, t_min);
  std::string name(80, ' ');
  name.replace(0, 7, "sucrose");
  EXPECT_EQ(cif.substr(0, 87), "\ndata_" + name + "\n");
  EXPECT_NE(cif.find("\n_exptl_absorpt_correction_type       refdelf\n"), std::string::npos);
  EXPECT_NE(cif.find("\n_exptl_absorpt_coefficient_mu        1.500" + std::string(75, ' ') + "\n"), std::string::npos);
  EXPECT_NE(cif.find("\n_exptl_absorpt_correction_T_min      0.3639"), std::string::npos) << cif;
  EXPECT_NE(cif.find("\n_exptl_absorpt_correction_T_max      0.8187"), std::string::npos);
  EXPECT_NE(cif.find("\n_exptl_absorpt_process_details  \n;\n"), std::string::npos);
}

}  // namespace
}  // namespace orvex
