// The normalisation command on three published structures: its Wilson temperature factor and scale are
// checked against a Wilson plot worked out here from gemmi's cell, symmetry and IT92 scattering factors
// on shells of equal count, and the E statistics against sucrose's published mean |E²-1| and the
// centric distribution's value for the two centrosymmetric structures.
#include <gtest/gtest.h>

#include <gemmi/elem.hpp>
#include <gemmi/it92.hpp>
#include <gemmi/symmetry.hpp>
#include <gemmi/unitcell.hpp>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "job_helpers.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "wkob92/crystal.hpp"
#include "wkob92/data.hpp"
#include "wkob92/job.hpp"
#include "wkob92/lists.hpp"
#include "wkob92/normal.hpp"
#include "wkob92/symbols.hpp"

namespace {

struct Structure {
  const char* name;
  const char* symbol;
  const char* gemmi_name;
  std::vector<std::pair<const char*, int>> content;
  double mean_e2_minus_1;  // sucrose: the structure's published |E²-1|; the centrosymmetric two: the
                           // centric distribution's 0.968
  double tolerance;
};

const Structure structures[] = {
    {"sucrose", "p 21", "P 1 21 1", {{"c", 24}, {"h", 44}, {"o", 22}}, 0.744, 0.02},
    {"alert", "p -1", "P -1", {{"c", 44}, {"h", 46}, {"n", 2}}, 0.968, 0.03},
    {"p21c", "p 21/c", "P 1 21/c 1", {{"c", 136}, {"h", 96}, {"o", 16}, {"f", 144}, {"al", 4}, {"ga", 4}}, 0.968, 0.03},
};

struct Fit {
  double b = 0.0, scale = 0.0;
};

// The structure's own reflection file, each independent reflection once: s² from gemmi's cell and
// I / (epsilon Sigma) with epsilon from gemmi's group and Sigma from the IT92 factors. first_only keeps the
// first of a reflection's measurements; otherwise equivalents are merged by their mean intensity.
std::vector<std::pair<double, double>> independent_points(const Structure& st, const xtalmath::UnitCell& cell,
                                                          bool first_only) {
  const gemmi::UnitCell uc(cell.a(), cell.b(), cell.c(), cell.alpha(), cell.beta(), cell.gamma());
  const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name(st.gemmi_name);
  const gemmi::GroupOps gops = sg->operations();
  const gemmi::ReciprocalAsu asu(sg);
  std::map<std::array<int, 3>, std::pair<double, int>> merged;
  for (const auto& [hkl, intensity] : published_records(st.name)) {
    const gemmi::Miller h{{hkl[0], hkl[1], hkl[2]}};
    if (gops.is_systematically_absent(h)) continue;
    if (first_only && uc.calculate_1_d2(h) / 4.0 >= 1.98) continue;
    auto& m = merged[asu.to_asu(h, gops).first];
    if (first_only && m.second > 0) continue;
    m.first += intensity;
    ++m.second;
  }
  std::vector<std::pair<double, double>> points;  // s², I / (epsilon Sigma)
  for (const auto& [m, sum] : merged) {
    const double s2 = uc.calculate_1_d2(gemmi::Miller{m}) / 4.0;
    double sigma = 0.0;
    for (const auto& [el, n] : st.content) {
      const double f = gemmi::IT92<double>::get(gemmi::find_element(el)).calculate_sf(s2);
      sigma += n * f * f;
    }
    points.push_back({s2, std::max(0.0, sum.first / sum.second) / (gops.epsilon_factor_without_centering(m) * sigma)});
  }
  std::sort(points.begin(), points.end());
  return points;
}

// Mean |E²-1| with each reflection normalised by the mean of its own shell of equal count (20 shells):
// no Wilson line enters.
double shell_normalised_deviation(const Structure& st, const xtalmath::UnitCell& cell) {
  const auto points = independent_points(st, cell, false);
  const std::size_t shells = 20;
  double deviation = 0.0;
  for (std::size_t s = 0; s < shells; ++s) {
    const std::size_t lo = s * points.size() / shells, hi = (s + 1) * points.size() / shells;
    double mean = 0.0;
    for (std::size_t j = lo; j < hi; ++j) mean += points[j].second;
    mean /= static_cast<double>(hi - lo);
    for (std::size_t j = lo; j < hi; ++j) deviation += std::abs(points[j].second / mean - 1.0);
  }
  return deviation / static_cast<double>(points.size());
}

// Wilson plot on 12 shells of equal count: least squares of ln <I / (epsilon Sigma)> against <s²>.
Fit independent_wilson(const Structure& st, const xtalmath::UnitCell& cell) {
  const auto points = independent_points(st, cell, true);
  const std::size_t shells = 12;
  double sxx = 0, sx = 0, sxy = 0, sy = 0;
  for (std::size_t s = 0; s < shells; ++s) {
    const std::size_t lo = s * points.size() / shells, hi = (s + 1) * points.size() / shells;
    double ms2 = 0, mi = 0;
    for (std::size_t j = lo; j < hi; ++j) {
      ms2 += points[j].first;
      mi += points[j].second;
    }
    const double x = ms2 / double(hi - lo), y = std::log(mi / double(hi - lo));
    sxx += x * x;
    sx += x;
    sxy += x * y;
    sy += y;
  }
  const double n = shells, det = n * sxx - sx * sx;
  const double slope = (n * sxy - sx * sy) / det, intercept = (sxx * sy - sx * sxy) / det;
  return {-slope / 2.0, std::exp(-intercept)};
}

// Runs a command file with %data and %normal installed.
std::pair<int, std::string> run_normal(const std::string& commands, const orvex_test::TempFolder& tmp) {
  return run_job(commands, tmp, {{wkob92::cmd_data, wkob92::DATAKOB}, {wkob92::cmd_normal, wkob92::NORMAL}});
}

TEST(NormalCommand, PublishedStructuresGiveAnIndependentWilsonPlotAndTheirEStatistics) {
  for (const Structure& st : structures) {
    SCOPED_TRACE(st.name);
    orvex_test::TempFolder tmp;
    const auto cell = res_cell(orvex_test::structure_file(st.name, "res"));
    std::ostringstream commands;
    commands << "%structure " << st.name << "\n%data\ncell";
    for (double v : cell.parameters()) commands << ' ' << v;
    commands << "\nspacegroup " << st.symbol << "\ncontent";
    for (const auto& [el, n] : st.content) commands << ' ' << el << ' ' << n;
    commands << "\nreflections " << orvex_test::structure_file(st.name, "hkl").string()
             << "\nformat (3i4,2f8.2)\nfosq\n%end\n";
    ASSERT_EQ(run_normal(commands.str(), tmp).first, 0);

    // The Wilson plot of the program's own shells on the data as read, against the independent one.
    wkob92::WilsonPlot plot;
    {
      wkob92::StructureFile file;
      open_existing(file, tmp / (std::string(st.name) + ".bin"));
      const wkob92::SymmetryData symmetry = wkob92::YFL02(file.SLDL(2));
      std::vector<wkob92::NormalTerm> raw = wkob92::normal_terms(
          wkob92::read_reflections(file).records, wkob92::YFL01(file.SLDL(1)), symmetry, wkob92::YFL03(file.SLDL(3)));
      plot = wkob92::wilson_plot(raw, wkob92::wilson_point_count(static_cast<int>(raw.size())), symmetry.multiplicity,
                                 symmetry.centre == 1);
    }
    ASSERT_TRUE(plot.ok);
    const Fit fit = independent_wilson(st, cell);
    EXPECT_NEAR(plot.b, fit.b, 0.05 * fit.b);
    EXPECT_NEAR(plot.scale, fit.scale, 0.05 * fit.scale);

    const auto [status, listing] = run_normal("%structure " + std::string(st.name) + "\n%normal\nprint 1\n%end\n", tmp);
    ASSERT_EQ(status, 0) << listing;
    EXPECT_NE(listing.find("least squares plot"), std::string::npos);
    EXPECT_NE(listing.find("f(absolute)**2 = scale*f(observed)**2"), std::string::npos);

    wkob92::StructureFile file;
    open_existing(file, tmp / (std::string(st.name) + ".bin"));
    const wkob92::CrystalData crystal = wkob92::YFL01(file.SLDL(1));
    const wkob92::SymmetryData symmetry = wkob92::YFL02(file.SLDL(2));
    const wkob92::ReflectionList list = wkob92::read_reflections(file);
    ASSERT_FALSE(list.records.empty());
    const std::vector<wkob92::NormalTerm> terms =
        wkob92::normal_terms(list.records, crystal, symmetry, wkob92::YFL03(file.SLDL(3)));
    EXPECT_FLOAT_EQ(list.header.overall_b, plot.b);

    // E values: decreasing order, weighted mean E² of 1, and the structure's |E²-1|.
    double e2_sum = 0.0, weights = 0.0, dev = 0.0;
    for (std::size_t i = 0; i < list.records.size(); ++i) {
      const auto& r = list.records[i];
      if (i > 0) {
        ASSERT_LE(r.key, list.records[i - 1].key);
      }
      const double e2 = double(r.key) * r.key;
      e2_sum += terms[i].weight * e2;
      weights += terms[i].weight;
      dev += terms[i].weight * std::abs(e2 - 1.0);
    }
    EXPECT_NEAR(e2_sum / weights, 1.0, 1e-3);
    EXPECT_NEAR(dev / weights, st.mean_e2_minus_1, st.tolerance);
    // Every reflection counts, weighted by multiplicity, E as stored: the same figure as E values
    // normalised shell by shell without the program.
    EXPECT_NEAR(dev / weights, shell_normalised_deviation(st, cell), 0.02);
    EXPECT_GT(list.header.largest_e_count, 0);
    EXPECT_LE(list.header.largest_e_count, 499);
    EXPECT_LE(list.header.nzro, (list.header.largest_e_count + 1) / 3 + 1);
  }
}

// Closed forms: P(1, x) = 1 - exp(-x), P(0.5, x) = erf(sqrt x), P(2, x) = 1 - (1 + x) exp(-x).
TEST(NormalCommand, IncompleteGammaAndInverseErfMeetTheirClosedForms) {
  for (double x : {0.01, 0.3, 0.693, 1.5, 4.0, 12.0}) {
    EXPECT_NEAR(wkob92::lower_gamma_p(1.0, x), 1.0 - std::exp(-x), 1e-12) << x;
    EXPECT_NEAR(wkob92::lower_gamma_p(0.5, x), std::erf(std::sqrt(x)), 1e-12) << x;
    EXPECT_NEAR(wkob92::lower_gamma_p(2.0, x), 1.0 - (1.0 + x) * std::exp(-x), 1e-12) << x;
  }
  for (double y : {-2.0, -0.4, 0.0, 0.1, 0.7, 1.9}) EXPECT_NEAR(wkob92::inverse_erf(std::erf(y)), y, 1e-10) << y;
}

TEST(NormalCommand, UnobservedShellsAndPointCounts) {
  // Acentric, half unobserved: q = 2, zmax = ln 2, zmed = P(2, ln2) / P(1, ln2) worked by hand = 0.3069.
  const auto half = wkob92::unobserved_shell(50, 50, false);
  EXPECT_NEAR(half.zmax, std::log(2.0), 1e-6);
  EXPECT_NEAR(half.zmed, (0.5 - 0.5 * std::log(2.0)) / 0.5, 1e-5);
  // q = 1.04: no correction.
  const auto few = wkob92::unobserved_shell(100, 4, false);
  EXPECT_EQ(few.zmax, 0.0f);
  EXPECT_EQ(few.zmed, 0.0f);
  // Centric, half unobserved: erf(sqrt(zmax / 2)) = 0.5.
  const auto centric = wkob92::unobserved_shell(50, 50, true);
  EXPECT_NEAR(std::erf(std::sqrt(centric.zmax / 2.0)), 0.5, 1e-6);
  struct Count {
    int n, points;
  };
  for (Count c :
       {Count{50, 5}, Count{100, 5}, Count{1000, 13}, Count{10000, 21}, Count{112459, 30}, Count{5000000, 30}})
    EXPECT_EQ(wkob92::wilson_point_count(c.n), c.points) << c.n;
}

TEST(NormalCommand, ShellIndexStaysInsideItsTableAtEveryResolution) {
  // Reflections exactly at the largest s², and a plot asked for more points than the table holds.
  for (int npts : {13, 30, 45}) {
    std::vector<wkob92::NormalTerm> terms;
    for (int i = 1; i <= 400; ++i) {
      wkob92::NormalTerm t;
      t.s2 = 0.5f * static_cast<float>(i) / 400.0f;
      t.intensity = 100.0f * std::exp(-2.0f * 3.0f * t.s2);
      t.normalised = t.intensity / 100.0f;
      terms.push_back(t);
    }
    const auto plot = wkob92::wilson_plot(terms, npts, 1.0f, false);
    ASSERT_TRUE(plot.ok) << npts;
    EXPECT_EQ(static_cast<int>(plot.points.size()), std::min(npts, wkob92::max_wilson_points));
    for (const auto& t : terms) {
      EXPECT_GE(t.shell, 0);
      EXPECT_LT(t.shell, plot.npts);
    }
    // Noise-free data give the B and scale they were made with (shells of finite width bend them a little).
    EXPECT_NEAR(plot.b, 3.0, 0.01) << npts;
    EXPECT_NEAR(plot.scale, 1.0, 0.01) << npts;
  }
}

// Scattering factors at any resolution: the terms are worked out at each reflection's own s², also
// beyond sin(theta)/lambda = 1.41 where a tabulated sum would end.
TEST(NormalCommand, ScatteringSumsHoldBeyondTheUsualResolution) {
  const wkob92::CrystalData crystal =
      wkob92::YFL01(wkob92::FRM01(wkob92::CellParameters::from_card({3.0f, 3.0f, 3.0f, 90.0f, 90.0f, 90.0f})));
  const wkob92::SymmetryData symmetry = *wkob92::INSYM("p 1", std::nullopt);
  wkob92::Species carbon;
  carbon.label = "c";
  carbon.in_cell = 6;
  carbon.atomic_number = 6;
  const auto& it92 = gemmi::IT92<double>::get(gemmi::El::C);
  for (std::size_t j = 0; j < 4; ++j) {
    carbon.a[j] = static_cast<float>(it92.a(static_cast<int>(j)));
    carbon.b[j] = static_cast<float>(it92.b(static_cast<int>(j)));
  }
  carbon.c = static_cast<float>(it92.c());
  std::vector<wkob92::Reflection> records;
  for (int h : {1, 4, 8, 9, 10}) {  // s = h / 6: up to 1.67
    wkob92::Reflection r;
    r.hkl = {h, 0, 0};
    r.f = 10.0f;
    r.sigma = 1.0f;
    records.push_back(r);
  }
  const auto terms = wkob92::normal_terms(records, crystal, symmetry, {carbon});
  for (std::size_t i = 0; i < terms.size(); ++i) {
    const double s2 = std::pow(records[i].hkl.h / 6.0, 2);
    const double f = it92.calculate_sf(s2);
    EXPECT_NEAR(terms[i].s2, s2, 1e-5 * s2);
    EXPECT_NEAR(terms[i].normalised, 100.0 / (6.0 * f * f), 1e-4 * 100.0 / (6.0 * f * f)) << records[i].hkl.h;
  }
}

}  // namespace

namespace {

TEST(NormalCommand, BadDirectivesAndMissingListsAreReportedAndChangeNothing) {
  struct Case {
    const char* directives;
    bool with_data;
    const char* message;
  };
  const Case cases[] = {
      {"", false, " *** error *** no reflections  present "},
      {"", false, " *** error *** no cell parameters present "},
      {"nref\n", true, " error in directive : nref"},
      {"nzro 10 20\n", true, " error in directive : nzro 10 20"},
      {"bfac x\n", true, " error in directive : bfac x"},
      {"fred 3\n", true, " wrong directive on following line:\nfred 3"},
  };
  const xtalmath::UnitCell cell{10.0, 11.0, 12.0, 90.0, 100.0, 90.0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directives);
    orvex_test::TempFolder tmp;
    std::ostringstream commands;
    commands << "%structure t\n";
    if (c.with_data) {
      const auto hkl = tmp / "t.hkl";
      std::ofstream(hkl) << "   1   0   0  100.00    1.00\n   0   1   0   50.00    1.00\n   0   0   1   20.00    1.00\n"
                            "   1   1   0   10.00    1.00\n   1   0   1    5.00    1.00\n   0   0   0\n";
      commands << "%data\ncell";
      for (double v : cell.parameters()) commands << ' ' << v;
      commands << "\nspacegroup p 21/c\ncontent c 40\nreflections " << hkl.string() << "\nformat (3i4,2f8.2)\nfosq\n";
    }
    commands << "%normal\n" << c.directives << "%end\n";
    const auto [status, listing] = run_normal(commands.str(), tmp);
    EXPECT_NE(listing.find(c.message), std::string::npos) << listing;
    if (c.with_data) {
      wkob92::StructureFile file;
      open_existing(file, tmp / "t.bin");
      EXPECT_FLOAT_EQ(wkob92::read_reflections(file).header.absolute_scale, -99.9f);
    }
  }
}

}  // namespace

namespace {

TEST(NormalCommand, EStatisticsBinsAndCounts) {
  wkob92::EStatistics st(1.0f);
  st.add(0.5f, 1.0f, 2);   // z = 1: the first bin of width 0.2
  st.add(0.5f, 2.0f, 1);   // z = 4: in no bin
  st.add(0.95f, 3.0f, 1);  // counted at every limit
  st.add(1.0f, 0.05f, 1);  // below 0.1: no count
  EXPECT_EQ(st.z_bins[10], 2.0);
  EXPECT_EQ(st.z_bins[0], 1.0);
  double binned = 0.0;
  for (double b : st.z_bins) binned += b;
  EXPECT_EQ(binned, 3.0);
  EXPECT_EQ(st.e_counts[10], 1);
  EXPECT_EQ(st.e_counts[20], 1);
  EXPECT_EQ(st.e_counts[25], 1);
  EXPECT_EQ(st.e_counts[0], 0);
  EXPECT_EQ(st.shell_weight[5], 3.0);
  EXPECT_EQ(st.shell_weight[9], 2.0);
  EXPECT_EQ(st.weight, 5.0);
  // Mean E² worked by hand: (2 + 4 + 9 + 0.0025) / 5.
  EXPECT_NEAR(st.moments[1] / st.weight, 15.0025 / 5.0, 1e-9);
}

TEST(NormalCommand, CentrosymmetricDataAreMarkedCentric) {
  orvex_test::TempFolder tmp;
  const auto cell = res_cell(orvex_test::structure_file("alert", "res"));
  std::ostringstream commands;
  commands << "%structure alert\n%data\ncell";
  for (double v : cell.parameters()) commands << ' ' << v;
  commands << "\nspacegroup p -1\ncontent c 44 h 46 n 2\nreflections "
           << orvex_test::structure_file("alert", "hkl").string() << "\nformat (3i4,2f8.2)\nfosq\n%normal\n%end\n";
  const auto [status, listing] = run_normal(commands.str(), tmp);
  ASSERT_EQ(status, 0) << listing;
  const auto at = listing.find("      mod(E)       ");
  ASSERT_NE(at, std::string::npos) << listing;
  const std::string line = listing.substr(at, listing.find('\n', at) - at);
  // Observed, the three theoretical values, then the marks a. c. h.: the centric one is set.
  EXPECT_EQ(line.substr(line.size() - 9), "   *     ") << line;
  EXPECT_NE(listing.find("n(z) cumulative probability distribution"), std::string::npos);
}

}  // namespace

namespace {

TEST(NormalCommand, TheFTablesCountAmplitudesAboveSigmaLevelsAndTenths) {
  // Twenty observed amplitudes 20, 19, .. 1 with sigma 1 and two generated reflections (negative sigma):
  // n = 22, m = 20, so the tenths fall at ranks 2, 4, .. 20 and the F limit is the 14th largest, 7.
  wkob92::ReflectionList list;
  for (int i = 0; i < 22; ++i) {
    wkob92::Reflection r;
    r.f = i < 20 ? static_cast<float>(20 - i) : 0.0f;
    r.sigma = i < 20 ? 1.0f : -0.5f;
    list.records.push_back(r);
  }
  std::ostringstream out;
  const std::optional<float> limit = wkob92::list_f_tables(out, list);
  ASSERT_TRUE(limit.has_value());
  EXPECT_FLOAT_EQ(*limit, 7.0f);
  const std::string text = out.str();
  // F > p sigma for p = 0.5 .. 5.0: every F above 0.5, then one fewer at each whole p (F = p is not above).
  EXPECT_NE(text.find("     number      20      19      19      18      18      17      17      16      16      15\n"
                      " percentage     91%     86%     86%     82%     82%     77%     77%     73%     73%     68%\n"
                      "      param    0.50    1.00    1.50    2.00    2.50    3.00    3.50    4.00    4.50    5.00\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("     number       2       4       6       8      10      12      14      16      18      20\n"
                      " percentage      9%     18%     27%     36%     45%     55%     64%     73%     82%     91%\n"
                      "      limit   19.00   17.00   15.00   13.00   11.00    9.00    7.00    5.00    3.00    1.00\n"),
            std::string::npos)
      << text;

  // Without sigmas only the tenths; with fewer than ten observed there is no limit to store.
  list.header.sigma_usable = 0;
  list.records.resize(9);
  std::ostringstream few;
  EXPECT_FALSE(wkob92::list_f_tables(few, list).has_value());
  EXPECT_EQ(few.str().find("param * sigma(F)"), std::string::npos);
  EXPECT_NE(few.str().find("F's > limit"), std::string::npos);
}

TEST(NormalCommand, FoSigmaFieldsAndTheChosenLists) {
  struct Case {
    float f, sigma;
    bool usable;
    const char* field;
  };
  for (const Case& c : {Case{14.0f, 2.0f, true, "     >6"}, Case{14.0f, 4.0f, true, "   3.50"},
                        Case{0.0f, -0.3f, true, "  gen. "}, Case{14.0f, 4.0f, false, "       "}})
    EXPECT_EQ(wkob92::fo_sigma_field(c.f, c.sigma, c.usable, 7), c.field) << c.f << ' ' << c.sigma;

  // Three strong and two weak of six records: nothing listed twice, positions kept.
  wkob92::ReflectionList list;
  for (int i = 0; i < 6; ++i) {
    wkob92::Reflection r;
    r.hkl = {i + 1, 0, 0};
    r.key = 3.0f - 0.5f * static_cast<float>(i);
    r.f = 10.0f;
    r.sigma = 1.0f;
    list.records.push_back(r);
  }
  list.header.largest_e_count = 3;
  list.header.nzro = 2;
  std::ostringstream out;
  wkob92::list_chosen_reflections(out, list);
  const std::string text = out.str();
  EXPECT_NE(text.find("      3  largest E-values to phase"), std::string::npos) << text;
  EXPECT_NE(text.find("     2  smallest E-values for psi0 and negative quartets"), std::string::npos) << text;
  EXPECT_NE(text.find("    1  1  0  0  3.000     >6"), std::string::npos) << text;
  EXPECT_NE(text.find("    6  6  0  0  0.500     >6"), std::string::npos) << text;
  EXPECT_EQ(text.find("    4  4  0  0"), std::string::npos) << text;
}

}  // namespace
