// The reduction of the generated sucrose file against what the generator put in: the published F^2 (scaled),
// counting statistics, the decay of the standards, the shadowed reflections, the Renninger pairs, and direction
// cosines worked out here from the beams' geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numeric>
#include <sstream>

#include <gemmi/cif.hpp>
#include <gemmi/numb.hpp>

#include "orvex/reduction/xcad4.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "reduction_fixture.hpp"

namespace orvex::xcad4 {
namespace {

using cad4_data::Role;
using Key = std::array<int, 3>;

std::map<Key, std::vector<HklRecord>> records_of(const std::string& hkl) {
  std::map<Key, std::vector<HklRecord>> out;
  std::istringstream in(hkl);
  HklReadOptions options;
  options.fields = HklFields::cosines;
  for (std::string line; std::getline(in, line);) {
    HklRecord r;
    EXPECT_TRUE(read_hkl_record(line, r, options)) << line;
    if (r.is_end()) break;
    out[{r.h, r.k, r.l}].push_back(r);
  }
  return out;
}

Options test_options() {
  Options o;
  o.cutoff = 40;
  o.renninger = 'y';
  return o;
}

Context quiet() {
  Context c;
  c.interactive = false;
  c.structure_name = "sucrose";
  c.date = "2026-01-01";
  return c;
}

const Result& reduced() {
  static const Result r =
      reduce(reduction_test::read_text(reduction_test::sucrose_file().text), test_options(), quiet());
  return r;
}

TEST(Xcad4Run, IntensitiesAndSigmasAgreeWithTheSourceWithinCountingStatistics) {
  const auto& file = reduction_test::sucrose_file();
  const auto written = records_of(reduced().hkl);
  double difference = 0, total = 0, chi2 = 0;
  int strong = 0, compared = 0;
  for (const cad4_data::Measurement& m : file.measurements) {
    if (m.role != Role::normal) continue;
    const auto it = written.find({m.h, m.k, m.l});
    ASSERT_NE(it, written.end()) << m.h << ' ' << m.k << ' ' << m.l;
    ASSERT_EQ(it->second.size(), 1u);
    const HklRecord& r = it->second.front();
    // The decay scale comes from the standards, which carry their own (small) counting error.
    EXPECT_NEAR(r.sigma / m.sigma, 1.0, 0.03) << m.h << ' ' << m.k << ' ' << m.l;
    chi2 += std::pow((r.intensity - m.intensity) / m.sigma, 2);
    ++compared;
    if (r.intensity > 10 * r.sigma) {
      difference += std::abs(r.intensity - m.intensity);
      total += m.intensity;
      ++strong;
    }
  }
  ASSERT_GT(strong, 150);
  std::printf("R(F^2) %.4f over %d reflections with I > 10 sigma; mean chi^2 %.2f over %d\n", difference / total,
              strong, chi2 / compared, compared);
  EXPECT_LT(difference / total, 0.01);
  EXPECT_NEAR(chi2 / compared, 1.0, 0.3);
}

TEST(Xcad4Run, TheDecayScaleFollowsTheStandards) {
  const auto& file = reduction_test::sucrose_file();
  const Result& r = reduced();
  const double last = 1 - cad4_data::Options{}.decay_per_group * (file.standards_groups - 1);
  EXPECT_NEAR(r.scale, 1 / last, 0.003);
  EXPECT_NEAR(r.scale_max, 1 / last, 0.004);
  EXPECT_NEAR(r.scale_min, 1.0, 0.003);
  EXPECT_EQ(r.counters.standards, 3 * file.standards_groups);
  EXPECT_EQ(r.intensity_standards, 3);
  ASSERT_EQ(r.standards_group.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(r.standards_group[i],
              (std::array<int, 3>{file.standards[i][0], file.standards[i][1], file.standards[i][2]}));
  // Standards are scaled on and left out of the reflection file: what is there is the reflection's own measurement.
  for (const auto& s : file.standards) EXPECT_EQ(records_of(r.hkl).at({s[0], s[1], s[2]}).size(), 1u);
  // One standards-file line per standard measurement.
  EXPECT_EQ(std::count(r.st.begin(), r.st.end(), '\n'), 3 * file.standards_groups);
}

TEST(Xcad4Run, ShadowedReflectionsAreScreenedAndListed) {
  const auto& file = reduction_test::sucrose_file();
  const Result& r = reduced();
  const auto written = records_of(r.hkl);
  int shadowed = 0;
  for (const cad4_data::Measurement& m : file.measurements) {
    if (m.role != Role::shadowed) continue;
    ++shadowed;
    EXPECT_EQ(written.count({m.h, m.k, m.l}), 0u);
    char line[64];
    std::snprintf(line, sizeof line, " %5d : %4d%4d%4d", m.sequence, m.h, m.k, m.l);
    EXPECT_NE(r.listing.find(std::string(line)), std::string::npos) << line;
  }
  EXPECT_EQ(shadowed, 3);
  EXPECT_EQ(r.counters.shadowed, 3);
  EXPECT_NE(r.listing.find("     3 reflection(s) \"abgeschatted\" (removed)"), std::string::npos);
  // Without a cut-off angle they stay in, at what the goniometer head let through.
  Options o = test_options();
  o.cutoff = 0;
  const Result all = reduce(reduction_test::read_text(file.text), o, quiet());
  EXPECT_EQ(all.counters.shadowed, 0);
  for (const cad4_data::Measurement& m : file.measurements)
    if (m.role == Role::shadowed) {
      EXPECT_EQ(records_of(all.hkl).count({m.h, m.k, m.l}), 1u);
    }
}

TEST(Xcad4Run, TheRenningerPairKeepsTheWeakerAndTheAgreeingPairIsMerged) {
  const auto& file = reduction_test::sucrose_file();
  const Result& r = reduced();
  EXPECT_EQ(r.counters.renninger_corrected, 1);
  EXPECT_EQ(r.counters.merged, 1);
  const auto written = records_of(r.hkl);
  for (const cad4_data::Measurement& m : file.measurements) {
    if (m.second || (m.role != Role::renninger_enhanced && m.role != Role::renninger_agreeing)) continue;
    const auto& lines = written.at({m.h, m.k, m.l});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(lines[0].intensity, m.intensity, 4 * m.sigma);
    if (m.role == Role::renninger_agreeing) {
      EXPECT_NEAR(lines[0].sigma, m.sigma / std::sqrt(2.0), 0.05 * m.sigma);
    }
  }
  EXPECT_NE(r.listing.find(" : Renninger correction,  difference "), std::string::npos);
  // Without the pairing both measurements of each pair are written.
  Options o = test_options();
  o.renninger = 'n';
  const Result unpaired = reduce(reduction_test::read_text(file.text), o, quiet());
  EXPECT_EQ(unpaired.counters.written, r.counters.written + 2);
}

// The two beams from the geometry of the bisecting setting: the scattering vector s, the phi axis's part n
// perpendicular to it, the reversed incident beam sin(theta) s + cos(theta) (s x n) and the diffracted beam
// 2 sin(theta) s minus it; their cosines with the reciprocal axes.
std::array<double, 6> beams(const xtalmath::Mat3& ub, double wavelength, int h, int k, int l) {
  using V = xtalmath::Vec3;
  V x{};
  for (int i = 1; i <= 3; ++i)
    x[i - 1] = xtalmath::el(ub, i, 1) * h + xtalmath::el(ub, i, 2) * k + xtalmath::el(ub, i, 3) * l;
  const double d = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
  const V s{x[0] / d, x[1] / d, x[2] / d};
  V n{-s[2] * s[0], -s[2] * s[1], 1 - s[2] * s[2]};
  const double nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  for (double& v : n) v /= nl;
  const V sxn{s[1] * n[2] - s[2] * n[1], s[2] * n[0] - s[0] * n[2], s[0] * n[1] - s[1] * n[0]};
  const double st = d * wavelength / 2, ct = std::sqrt(1 - st * st);
  std::array<double, 6> out{};
  for (int j = 0; j < 3; ++j) {
    const V axis{ub[3 * j], ub[3 * j + 1], ub[3 * j + 2]};
    const double al = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    double u = 0, sd = 0;
    for (int i = 0; i < 3; ++i) {
      u += (st * s[i] + ct * sxn[i]) * axis[i] / al;
      sd += s[i] * axis[i] / al;
    }
    out[2 * j] = u;
    out[2 * j + 1] = 2 * st * sd - u;
  }
  return out;
}

TEST(Xcad4Run, DirectionCosinesAreThoseOfTheTwoBeams) {
  const auto& file = reduction_test::sucrose_file();
  const auto written = records_of(reduced().hkl);
  int checked = 0;
  for (const cad4_data::Measurement& m : file.measurements) {
    if (m.role != Role::normal) continue;
    const auto expected = beams(file.ub, reduction_test::sucrose_source().wavelength, m.h, m.k, m.l);
    const HklRecord& r = written.at({m.h, m.k, m.l}).front();
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(r.cosines[i], expected[i], 1e-4) << m.h << ' ' << m.k << ' ' << m.l;
    ++checked;
  }
  EXPECT_GT(checked, 250);
  // At psi 10 the two beams turn about the scattering vector: their sum along each axis stays 2 sin(theta) s.
  std::array<double, 6> turned{}, bisecting{};
  ASSERT_TRUE(direction_cosines(file.ub, 0.71073 / 2, 2, 1, 3, 10, turned));
  ASSERT_TRUE(direction_cosines(file.ub, 0.71073 / 2, 2, 1, 3, 0, bisecting));
  for (int j = 0; j < 3; ++j) {
    EXPECT_NEAR(turned[2 * j] + turned[2 * j + 1], bisecting[2 * j] + bisecting[2 * j + 1], 1e-9);
    EXPECT_GT(std::abs(turned[2 * j] - bisecting[2 * j]), 1e-3);
  }
  std::array<double, 6> none{};
  EXPECT_FALSE(direction_cosines(file.ub, 0.71073 / 2, 40, 40, 40, 0, none));
}

TEST(Xcad4Run, TheRudodFileHasALinePerWrittenReflectionAndItsEnd) {
  Options o;
  o.rudod_file = 1;
  const Result r = reduce(reduction_test::read_text(reduction_test::sucrose_file().text), o, quiet());
  EXPECT_EQ(std::count(r.camelin.begin(), r.camelin.end(), '\n'), r.counters.written + 1);
  EXPECT_EQ(r.camelin.substr(r.camelin.size() - 5), " 999\n");
  // Its first line is the first data reflection: 2theta twice the theta of the angle record.
  const auto& m = reduction_test::sucrose_file().measurements[3];
  char start[40];
  std::snprintf(start, sizeof start, "%4d%4d%4d%8.2f", m.h, m.k, m.l, 2 * std::round(m.theta * 1000) / 1000);
  EXPECT_EQ(r.camelin.substr(0, 20), start);
}

TEST(Xcad4Run, AppendingReplacesAnEndLineButKeepsALastReflection) {
  Options o;
  o.overwrite = 'n';
  const Cad4Data data = reduction_test::read_text(reduction_test::sucrose_file().text);
  const std::string reflection = "   1   0   0  100.00   10.00   1\n";
  const std::string end = "   0   0   0    0.00    0.00   0\n";
  for (const auto& [earlier, kept] :
       {std::pair{reflection + end, reflection}, std::pair{reflection, reflection},
        std::pair{reflection + reflection.substr(0, 20), reflection + reflection.substr(0, 20) + "\n"}}) {
    Previous previous;
    previous.hkl = earlier;
    const Result r = reduce(data, o, quiet(), previous);
    EXPECT_EQ(r.hkl.substr(0, kept.size()), kept);
    EXPECT_EQ(r.hkl.substr(kept.size(), 12), reduced().hkl.substr(0, 12));
  }
}

TEST(Xcad4Run, TheCellOfTheOrientationMatrixIsThePublishedCell) {
  const auto& cell = reduction_test::sucrose_source().cell.parameters();
  const auto from_ub = xtalmath::cell_from_ub(reduction_test::sucrose_file().ub).parameters();
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(from_ub[i], cell[i], 1e-4) << i;
  const auto cubic = xtalmath::cell_from_ub({0.1, 0, 0, 0, 0.1, 0, 0, 0, 0.1}).parameters();
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(cubic[i], 10.0, 1e-9);
  for (int i = 3; i < 6; ++i) EXPECT_EQ(cubic[i], 90.0);
  EXPECT_NEAR(reduced().cell.beta(), cell[4], 1e-4);
  EXPECT_NEAR(reduced().wavelength, 0.71073, 1e-6);
}

TEST(Xcad4Run, ScreeningFollowsTheBackgroundRuleAndTheKappaGeometry) {
  struct Case {
    long bl, p, br;
    bool bad;
  };
  // 2|BR - BL| against 15 sqrt(2 (BL + BR)) + 0.03 (P - 4 (BL + BR)), worked by hand.
  const Case cases[] = {{100, 5000, 100, false}, {100, 1000, 160, false}, {100, 3000, 400, true}, {50, 200, 51, false}};
  for (const Case& c : cases) EXPECT_EQ(bad_background(c.bl, c.p, c.br), c.bad) << c.bl << ' ' << c.br;
  // kappa 0 leaves chi 0: nothing is shadowed; a cut-off of 0 switches the test off.
  EXPECT_FALSE(shadowed(20, 10, 0, 89));
  EXPECT_FALSE(shadowed(20, -80, -120, 0));
  // kappa -120: chi = -2 asin(sin 60 sin 49.974) = -83.1; omega' = omega + delta with delta = -48.0: with omega
  // -40 the phi axis lies 19 degrees from the diffracted beam at theta 10: inside a cut-off of 30, outside one of 5.
  EXPECT_TRUE(shadowed(10, -40, -120, 30));
  EXPECT_FALSE(shadowed(10, -40, -120, 5));
}

TEST(Xcad4Run, TheAbsenceAnalysisFindsTheScrewAxis) {
  const struct {
    int h, k, l, cls;
  } cases[] = {{2, 0, 3, 15}, {-1, -1, 0, 17}, {0, 0, 4, 26}, {-3, 5, 7, 1}, {0, -3, 0, 23}};
  for (const auto& c : cases) EXPECT_EQ(absence_class(c.h, c.k, c.l), c.cls);
  std::vector<std::string> absent;
  const auto lines = absence_report(
      "   0   1   0    1.00   10.00\n   0   3   0   -2.00    5.00\n"
      "   0   2   0  500.00    5.00\n   1   1   1    5.00    0.00\n   0   0   0\n",
      "data.hkl", absent);
  EXPECT_EQ(absent, std::vector<std::string>{"0U0"});
  // Classes without reflections show "..."; 1 1 1 with sigma 0 counts as I/sigma 500.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "     UUU     500.0     500.0     500.0         1         1    "),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "     GGG       0.0       0.0       0.0         0         0 ..."),
            lines.end());
}

TEST(Xcad4Run, ADecayBeyondItsFourColumnsIsGivenAsUnknown) {
  // Standards that grow ten-millionfold after their first group: 100 / S no longer fits an int, let alone
  // the item's four columns.
  Cad4Data data = reduction_test::read_text(reduction_test::sucrose_file().text);
  int standards = 0;
  for (Cad4Record& record : data.records)
    if (auto* m = std::get_if<Cad4Reflection>(&record); m && m->standard == 'I' && ++standards > 3) m->p *= 10000000;
  const Result r = reduce(data, test_options(), quiet());
  ASSERT_LT(r.scale, 1e-6);
  EXPECT_NE(r.cif.find("_diffrn_standards_decay_%         ?\n"), std::string::npos) << r.cif;
  gemmi::cif::Document doc = gemmi::cif::read_string(r.cif);
  EXPECT_EQ(*doc.blocks[0].find_value("_diffrn_standards_decay_%"), "?");
}

TEST(Xcad4Run, ANumberBeyondTheFieldsOfTheFilesIsLeftOutAndToldNeverWrittenAsAsterisks) {
  // Two data reflections made stronger: one a millionfold, beyond the eight columns (F8.0, up to 9999999.)
  // of the reflection file, one to about 5e6, which they still hold.
  const Cad4Data source = reduction_test::read_text(reduction_test::sucrose_file().text);
  for (const char form : {'d', 'n'}) {
    SCOPED_TRACE(form);
    Options o;
    o.output_form = form;
    o.rudod_file = 1;
    o.bad_background = 'n';
    const Result before = reduce(source, o, quiet());
    HklReadOptions fields;
    if (form == 'd') fields.fields = HklFields::cosines;
    auto records = [&](const std::string& hkl) {
      std::map<Key, HklRecord> out;
      std::istringstream in(hkl);
      for (std::string line; std::getline(in, line);) {
        HklRecord r;
        EXPECT_TRUE(read_hkl_record(line, r, fields)) << line;
        if (r.is_end()) break;
        out[{r.h, r.k, r.l}] = r;
      }
      return out;
    };
    const auto written = records(before.hkl);
    Cad4Data data = source;
    Cad4Reflection *huge = nullptr, *large = nullptr;
    for (Cad4Record& record : data.records) {
      auto* m = std::get_if<Cad4Reflection>(&record);
      if (!m || m->standard == 'I' || m->npi <= 0 || !written.contains({m->h, m->k, m->l})) continue;
      const double i = written.at({m->h, m->k, m->l}).intensity;
      if (!huge && i > 100)
        huge = m;
      else if (huge && !large && i > 1000 && m->p > 20 * (m->bl + m->br))
        large = m;
    }
    ASSERT_TRUE(huge && large);
    const double large_before = written.at({large->h, large->k, large->l}).intensity;
    const long factor = std::lround(5e6 / large_before);
    huge->p *= 1000000;
    large->p *= factor;
    const Result r = reduce(data, o, quiet());
    for (const std::string* file : {&r.hkl, &r.unc, &r.camelin, &r.st})
      EXPECT_EQ(file->find('*'), std::string::npos) << *file;
    const auto after = records(r.hkl);
    EXPECT_FALSE(after.contains({huge->h, huge->k, huge->l}));
    EXPECT_EQ(r.counters.too_large, 1);
    EXPECT_EQ(r.counters.written, before.counters.written - 1);
    char note[80];
    std::snprintf(note, sizeof note, "  !!!! %4d%4d%4d   intensity too large for the reflection files !!!!", huge->h,
                  huge->k, huge->l);
    EXPECT_NE(r.listing.find(note), std::string::npos) << r.listing;
    EXPECT_NE(r.listing.find("     1 reflection(s) rejected with intensity too large for the reflection files"),
              std::string::npos);
    // The stronger one: its counts net of a background under a twentieth of them grow by the factor.
    ASSERT_TRUE(after.contains({large->h, large->k, large->l}));
    const double grown = after.at({large->h, large->k, large->l}).intensity;
    EXPECT_NEAR(grown / (large_before * static_cast<double>(factor)), 1.0, 0.11);
    ASSERT_GT(grown, 1e6);
    // Its .unc line holds it without the decay scale of its time (within the few per cent of the decay).
    char start[13];
    std::snprintf(start, sizeof start, "%4d%4d%4d", large->h, large->k, large->l);
    const std::size_t at = r.unc.find(std::string("\n") + start);
    ASSERT_NE(at, std::string::npos);
    EXPECT_NEAR(std::stod(r.unc.substr(at + 13, 10)) / grown, 1.0, 0.1);
  }
}

TEST(Xcad4Run, TheDataReductionCifReadsAndItsItemsMatchTheListing) {
  const Result& r = reduced();
  gemmi::cif::Document doc = gemmi::cif::read_string(r.cif);
  ASSERT_EQ(doc.blocks.size(), 1u);
  gemmi::cif::Block& b = doc.blocks[0];
  EXPECT_EQ(b.name, "sucrose");
  EXPECT_EQ(gemmi::cif::as_number(*b.find_value("_diffrn_radiation_wavelength")), 0.71073);
  EXPECT_EQ(*b.find_value("_diffrn_radiation_type"), "Mok\\a");
  EXPECT_EQ(*b.find_value("_diffrn_measurement_device_type"), "'Enraf Nonius CAD4'");
  EXPECT_EQ(*b.find_value("_diffrn_measurement_method"), "'non-profiled omega/2theta scans'");
  EXPECT_EQ(gemmi::cif::as_int(*b.find_value("_diffrn_standards_number")), 3);
  EXPECT_EQ(b.find_loop("_diffrn_standard_refln_index_h").length(), 3u);
  EXPECT_NEAR(gemmi::cif::as_number(*b.find_value("_diffrn_standards_decay_corr_max")), r.scale_max, 0.0005);
  // The listing's decay range is the inverse of the CIF's correction range.
  char decay[64];
  std::snprintf(decay, sizeof decay, "%8.4f < decay <%7.4f", 1 / r.scale_max, 1 / r.scale_min);
  EXPECT_NE(r.listing.find(decay), std::string::npos) << decay;
  EXPECT_NEAR(gemmi::cif::as_number(*b.find_value("_diffrn_orient_matrix_UB_23")),
              xtalmath::el(reduction_test::sucrose_file().ub, 2, 3), 5e-7);
  EXPECT_NE(r.listing.find(" Radiation         : Mo,  lambda, lambda1, lambda2 :  0.71073 0.71073 0.71073"),
            std::string::npos);
}

}  // namespace
}  // namespace orvex::xcad4
