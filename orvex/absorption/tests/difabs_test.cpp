// DIFABS on sucrose reflections absorbed by a plate crystal (tools/difabs_data): the fitted surface takes
// the agreement of equivalents back to that of the unabsorbed data, and difabs.cif carries the run's
// figures in their columns.
#include "orvex/absorption/difabs.hpp"

#include <gtest/gtest.h>

#include <gemmi/unitcell.hpp>

#include <array>
#include <cstdio>
#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "difabs_data.hpp"
#include "xtalmath/unit_cell.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex {
namespace {

TEST(Difabs, PlateAbsorptionOfSucroseIsCorrected) {
  const std::array<double, 6> cell{7.7160, 8.6638, 10.8118, 90, 102.982, 90};
  // A tablet 0.12 x 0.3 x 0.24 mm with mu 2 mm-1.
  difabs_data::Options options;
  options.plate = {{0.06, 0.15, 0.12}, 2.0, 8};
  const difabs_data::DifabsData data = difabs_data::make_difabs_data(
      xtalmath::UnitCell(cell), 0.71073, orvex_test::structure_file("sucrose", "hkl"), options);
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
  for (const difabs_data::Record& r : recs)
    t_lo = std::min(t_lo, r.transmission), t_hi = std::max(t_hi, r.transmission);
  EXPECT_NEAR(result.smallest.a / result.largest.a, std::sqrt(t_lo / t_hi), 0.05);
  EXPECT_DOUBLE_EQ(result.t_max, std::exp(-0.12));
  EXPECT_DOUBLE_EQ(result.mu, 2.0);
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The first 250 reflections of sucrose from the generator's plate (0.06 x 0.4 x 0.3 mm, mu 2 mm-1), and the
// generator's matrix.
struct Sampled {
  std::vector<NcfRecord> records;
  xtalmath::Mat3 ub{};
};
constexpr std::array<double, 6> sucrose_cell{7.7160, 8.6638, 10.8118, 90, 102.982, 90};
Sampled sampled_sucrose() {
  difabs_data::Options options;
  options.max_reflections = 250;
  const difabs_data::DifabsData data = difabs_data::make_difabs_data(
      xtalmath::UnitCell(sucrose_cell), 0.71073, orvex_test::structure_file("sucrose", "hkl"), options);
  Sampled out{{}, data.ub};
  for (const difabs_data::Record& r : data.records) out.records.push_back({r.h, r.k, r.l, r.fc2, r.fo2, r.sigma});
  return out;
}

TEST(Difabs, ListingSamplesCyclesAndObservedReflections) {
  const Sampled sucrose = sampled_sucrose();
  const std::vector<NcfRecord>& records = sucrose.records;
  ASSERT_GE(records.size(), 200u);
  DifabsSettings settings;
  settings.ub = sucrose.ub;
  settings.mu_r = 0.06;
  settings.model_mu = 20;
  settings.cycles = 3;
  const DifabsResult result = run_difabs(records, settings);
  const std::string listing = difabs_summary(result, settings);

  // The first 20 reflections and every 100th, in both the pass and the application.
  const std::size_t sampled = 20 + records.size() / 100;
  const std::vector<std::string> pass = lines_of(result.pass_lines), applied = lines_of(result.applied_lines);
  ASSERT_EQ(pass.size(), sampled);
  ASSERT_EQ(applied.size(), sampled);
  const auto& cell = sucrose_cell;
  const gemmi::UnitCell uc(cell[0], cell[1], cell[2], cell[3], cell[4], cell[5]);
  for (std::size_t i = 0; i < sampled; ++i) {
    const std::size_t n = i < 20 ? i : 100 * (i - 19) - 1;
    const NcfRecord& r = records[n];
    EXPECT_EQ(std::stoi(pass[i].substr(0, 4)), r.h);
    EXPECT_EQ(std::stol(pass[i].substr(pass[i].size() - 6)), static_cast<long>(n + 1));
    EXPECT_NEAR(std::stod(pass[i].substr(12, 8)), std::sqrt(uc.calculate_1_d2({{r.h, r.k, r.l}})) / 2, 1e-4);
    // Fcalc and Fobs of the application's line are the square roots of the file's F^2.
    EXPECT_NEAR(std::stod(applied[i].substr(10, 8)), std::sqrt(std::abs(r.fc2)), 0.051) << applied[i];
    EXPECT_NEAR(std::stod(applied[i].substr(34, 8)), std::sqrt(std::abs(r.fo2)), 0.051) << applied[i];
  }
  // With the theta dependence the panel's 3 cycles are four: 34 shifts in the first, 44 in the others.
  EXPECT_EQ(occurrences(listing, " Coefficient shifts"), 4u);
  EXPECT_NE(listing.find(" Residuals after cycle   3\n"), std::string::npos);
  EXPECT_EQ(listing.find(" Residuals after cycle   4"), std::string::npos);
  EXPECT_EQ(result.cycles[0].shifts.size(), 34u);
  EXPECT_EQ(result.cycles[1].shifts.size(), 44u);
  long observed = 0;
  for (const NcfRecord& r : records) {
    double fo = std::sqrt(std::abs(r.fo2));
    if (fo < 0.01) fo = 0.05;
    observed += fo > 2 * (0.5 * r.sigma / fo);
  }
  EXPECT_EQ(result.observed, observed);
  EXPECT_NE(listing.find(std::to_string(observed) + " observed (F > 2*sigF) reflections\n\n For these reflections:\n"),
            std::string::npos);
  // Every reflection has a primary and a secondary path.
  long paths = 0;
  for (long c : result.octants) paths += c;
  EXPECT_EQ(paths, 2 * static_cast<long>(records.size()));
  EXPECT_NE(listing.find(" Absorption surface for phi = 180 ---> 350"), std::string::npos);
}

// The path difference of the fitted factors, ln(T max / T min) / mu, is a figure of the crystal only within the
// diagonal of the crystal that struct.cif gives: the generator's plate of 0.4 x 0.3 x 0.06 mm has the diagonal
// sqrt(0.16 + 0.09 + 0.0036) = 0.5036 mm, a crystal of 0.05 x 0.04 x 0.03 mm sqrt(0.005) = 0.0707 mm. Without
// a size the figure stands as it is.
TEST(Difabs, ThePathDifferenceIsBoundedByTheCrystalOfStructCif) {
  const Sampled sucrose = sampled_sucrose();
  const std::vector<NcfRecord>& records = sucrose.records;
  DifabsSettings settings;
  settings.ub = sucrose.ub;
  settings.mu_r = 2.0 * 0.03;
  settings.model_mu = 20;
  settings.cycles = 3;
  const DifabsResult result = run_difabs(records, settings);
  const double path = std::log(result.t_max / result.t_min) / 2.0;
  ASSERT_GT(path, 0.0707);
  ASSERT_LT(path, 0.5036);
  char figure[96];
  std::snprintf(figure, sizeof figure, " Maximum path difference on T values = %10.3f mm\n", path);
  char beyond[200];
  std::snprintf(beyond, sizeof beyond,
                " The T factors spread as if the paths through the crystal differed by %.3f mm;\n"
                " no two paths through the crystal of struct.cif (0.05 x 0.04 x 0.03 mm) differ\n"
                " by more than its diagonal, 0.071 mm\n",
                path);
  struct Case {
    std::array<double, 3> crystal;
    std::string said;
  } cases[] = {{{0, 0, 0}, figure}, {{0.4, 0.3, 0.06}, figure}, {{0.05, 0.04, 0.03}, beyond}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.crystal[0]);
    settings.crystal = c.crystal;
    const std::string listing = difabs_summary(result, settings);
    EXPECT_NE(listing.find(" Linear absorption coefficient MU    =      2.000 mm-1\n" + c.said), std::string::npos)
        << listing;
    if (c.said != figure) {
      EXPECT_EQ(listing.find("Maximum path difference"), std::string::npos);
    }
  }
}

// The lines before the reflection pass: the model's cell, and the matrix of the generator with the cell it
// describes. Unturned, UB is the monoclinic B matrix: rows (1/a, 0, 0), (0, 1/b, 0) and
// (-cos beta / (a sin beta), 0, 1 / (c sin beta)) worked by hand from the published cell; turned on the phi
// axis it still describes that cell.
TEST(Difabs, OpeningListsTheModelCellTheMatrixAndItsCell) {
  const std::array<double, 6> published{7.7160, 8.6638, 10.8118, 90, 102.982, 90};
  const xtalmath::UnitCell model(published);
  const std::string model_lines =
      " Unit Cell Parameters from Model File:\n"
      "  a=  7.716  b=  8.664  c= 10.812\n"
      "   alpha=  90.00  beta= 102.98  gamma=  90.00\n";
  const std::string matrix_cell =
      " Unit Cell Parameters from Orientation Matrix:\n"
      "  a=  7.716  b=  8.664  c= 10.812\n"
      "   alpha=  90.00  beta= 102.98  gamma=  90.00\n";
  const std::string banner =
      " DIFABS (Ver8.8) version using non-linear least-squares\n"
      " for Enraf-Nonius CAD4 data collected in bisecting geometry\n";
  difabs_data::Options unturned;
  unturned.rotation_x = unturned.rotation_z = 0;
  unturned.max_reflections = 1;
  const difabs_data::DifabsData plain =
      difabs_data::make_difabs_data(model, 0.71073, orvex_test::structure_file("sucrose", "hkl"), unturned);
  struct Case {
    bool consistent, theta;
    std::string between_banner_and_cell, before_matrix;
  };
  for (const Case& c : {Case{true, true, "", ""},
                        Case{false, false, "           Orientation matrix inconsistent with cell in .INS file\n",
                             " The correction will not depend on theta \n"}}) {
    const DifabsOpening o = difabs_opening(model, plain.ub, c.consistent, c.theta);
    const std::string head =
        banner + c.between_banner_and_cell + model_lines + c.before_matrix + " Orientation Matrix:\n";
    ASSERT_EQ(o.listing.substr(0, head.size()), head);
    // Three rows of 5 blanks and 3F10.6; the generator's zeros may carry a sign of rounding.
    const std::vector<std::string> rows = lines_of(o.listing.substr(head.size()));
    ASSERT_GE(rows.size(), 3u);
    const double expected[3][3] = {{0.129601, 0, 0}, {0, 0.115423, 0}, {0.029878, 0, 0.094918}};
    for (std::size_t i = 0; i < 3; ++i) {
      ASSERT_EQ(rows[i].size(), 35u) << rows[i];
      EXPECT_EQ(rows[i].substr(0, 5), "     ");
      for (std::size_t j = 0; j < 3; ++j)
        EXPECT_NEAR(std::stod(rows[i].substr(5 + 10 * j, 10)), expected[i][j], 1.5e-6) << rows[i];
    }
    EXPECT_EQ(o.listing.substr(head.size() + 3 * 36), matrix_cell);
    EXPECT_EQ(o.window, banner + model_lines + matrix_cell);
  }
  const difabs_data::DifabsData turned =
      difabs_data::make_difabs_data(model, 0.71073, orvex_test::structure_file("sucrose", "hkl"), {});
  const std::array<double, 6> cell = xtalmath::cell_from_ub(turned.ub).parameters();
  for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(cell[i], published[i], 1e-6) << i;
  EXPECT_NE(difabs_opening(model, turned.ub, true, true).listing.find(matrix_cell), std::string::npos);
}

TEST(Difabs, SurfaceTableOfAHandSetSeries) {
  // P = S = 1 + 0.1 cos(phi) and T = 1 + 0.1 sin(theta): P S is 1.21 at phi 0, 1 at 90, 0.81 at 180,
  // whatever the elevation; T at 30 degrees is 1.05.
  DifabsCoefficients c{};
  c[6] = 0.1;
  c[34] = 0.1;
  const std::string table = difabs_surface(c, 0.71073, -12, 23, 26, true);
  const std::vector<std::string> lines = lines_of(table);
  ASSERT_GT(lines.size(), 26u);
  EXPECT_EQ(lines[2], " Absorption surface for phi =   0 ---> 170 with mu range =-15 ---> 25");
  EXPECT_EQ(lines[3].substr(0, 16), "        0   10  ");
  EXPECT_EQ(lines[4].substr(0, 20), "  25  1.21 1.21 1.20");  // (1 + 0.1 cos 10)^2 = 1.2067, at 20 1.1968
  EXPECT_EQ(lines[12].substr(0, 5), " -15 ");
  EXPECT_EQ(lines[12].substr(5 + 9 * 5, 5), " 1.00");  // phi 90
  EXPECT_EQ(lines[17].substr(0, 10), "  25  0.81");    // phi 180
  const std::size_t curve = table.find(" Curve for THETA = 0 ---> 30\n");
  ASSERT_NE(curve, std::string::npos);
  EXPECT_NE(table.find("\n         0      5     10     15     20     25     30\n       1.000  1.009", curve),
            std::string::npos)
      << table.substr(curve);
  EXPECT_NE(table.find("  1.050\n", curve), std::string::npos);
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

// The LIST 4 records are read as every reflection file is: a line that does not decode among them is
// named with its file and line and counted, not passed over unseen; the CIF head of an .fcf is passed over;
// a file that opens with twenty lines of text is refused, with the reason.
TEST(Difabs, TheRecordsAreReadAsEveryReflectionFileIs) {
  orvex_test::TempFolder folder("difabs");
  std::vector<std::string> told;
  const HklNoticeSink previous = set_hkl_notice_sink([&told](const std::string& text) { told.push_back(text); });
  const std::string r1 = "   1   0   0       12.34       11.00      0.50 o\n",
                    r2 = "  -1   2   3     1234.56     1200.00     15.25 o\n",
                    end = "   0   0   0        0.00        0.00      0.00 o\n";
  const auto ncf =
      folder.write("damaged.ncf", r1 + r2 + "   2   0   0       1x.00       11.00      0.50 o\n" + r1 + end);
  const std::optional<std::vector<NcfRecord>> records = read_ncf_records(ncf, true);
  ASSERT_TRUE(records);
  EXPECT_EQ(records->size(), 3u);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0].starts_with("damaged.ncf line 3: ")) << told[0];
  EXPECT_TRUE(told[0].ends_with("\n1 record of damaged.ncf could not be used and was left out")) << told[0];

  told.clear();
  const auto fcf =
      folder.write("abc.fcf",
                   "#\n# h,k,l, Fc-squared, Fo-squared, sigma(Fo-squared) and status flag\n#\ndata_abc\n"
                   "_shelx_title ' abc in P2(1)/c'\n_shelx_refln_list_code          4\n_shelx_F_calc_maximum 123.45\n\n"
                   "loop_\n _symmetry_equiv_pos_as_xyz\n 'x, y, z'\n '-x, y+1/2, -z+1/2'\n\n_cell_length_a 5.0\n"
                   "_cell_length_b 6.0\n_cell_length_c 7.0\n_cell_angle_alpha 90\n_cell_angle_beta 100\n"
                   "_cell_angle_gamma 90\n\nloop_\n _refln_index_h\n _refln_index_k\n _refln_index_l\n"
                   " _refln_F_squared_calc\n _refln_F_squared_meas\n _refln_F_squared_sigma\n"
                   " _refln_observed_status\n" +
                       r1 + r2 + r1);
  const std::optional<std::vector<NcfRecord>> from_fcf = read_ncf_records(fcf, true);
  ASSERT_TRUE(from_fcf);
  EXPECT_EQ(from_fcf->size(), 3u);
  EXPECT_EQ((*from_fcf)[1].h, -1);
  EXPECT_EQ((*from_fcf)[1].fo2, 1200.0);
  EXPECT_TRUE(told.empty()) << told.front();

  std::string words;
  for (int i = 0; i < 25; ++i) words += "listing line " + std::to_string(i) + "\n";
  std::string refusal;
  EXPECT_FALSE(read_ncf_records(folder.write("words.ncf", words + r1), false, &refusal));
  EXPECT_EQ(refusal,
            "lines 1 to 20 of words.ncf are not LIST 4 records (3I4,2F12.2,F10.2,1X,A1): the file is of another layout "
            "and was not read");
  set_hkl_notice_sink(previous);
}

}  // namespace
}  // namespace orvex
