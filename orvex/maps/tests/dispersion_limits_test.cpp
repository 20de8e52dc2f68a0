// The reflections a map from the .hkl is made of: Fc with both dispersion terms, and only the data within
// the model's OMIT 2theta(lim) and SHEL limits, as the model was refined on.
#include <gemmi/it92.hpp>
#include <gemmi/symmetry.hpp>
#include <gemmi/unitcell.hpp>

#include <cmath>
#include <complex>
#include <fstream>
#include <memory>
#include <numbers>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "maps_test_support.hpp"
#include "orvex/maps/fourier_job.hpp"
#include "orvex_test/temp_folder.hpp"

namespace orvex::maps {
namespace {

// One iron and one oxygen in P1, with Mo K-alpha's f' and f'' of International Tables C (Table 4.2.6.8).
struct FeO {
  static constexpr double fe_fp = 0.3463, fe_fpp = 0.8444, o_fp = 0.0106, o_fpp = 0.0060;
  static constexpr double fe_u = 0.02, o_u = 0.03;
  static constexpr std::array<double, 3> fe{0.10, 0.20, 0.30}, o{0.40, 0.15, 0.70};
  std::unique_ptr<StructureModel> model = std::make_unique<StructureModel>();

  FeO() {
    StructureModel& m = *model;
    m.cell = xtalmath::UnitCell(8, 9, 10, 90, 100, 90);
    m.acentric = 1;
    m.sfac_count = 2;
    m.sfac_names[0] = "Fe";
    m.sfac_names[1] = "O";
    set_type(1, gemmi::El::Fe, fe_fp, fe_fpp);
    set_type(2, gemmi::El::O, o_fp, o_fpp);
    m.atom_count = 2;
    m.labels[0] = "Fe1";
    m.labels[1] = "O1";
    m.atom_type[0] = 1;
    m.atom_type[1] = 2;
    m.xyz[0] = fe;
    m.xyz[1] = o;
    m.occupancy[0] = m.occupancy[1] = 1;
    m.u[0][0] = fe_u;
    m.u[1][0] = o_u;
  }
  void set_type(int type, gemmi::El el, double fp, double fpp) {
    const auto& c = gemmi::IT92<double>::get(el);
    SfacCoefficients& s = model->sfac(type);
    for (int i = 0; i < 4; ++i) {
      s[static_cast<std::size_t>(2 * i)] = c.a(i);
      s[static_cast<std::size_t>(2 * i + 1)] = c.b(i);
    }
    s[8] = c.c();
    s[sfac::FPRIME] = fp;
    s[sfac::FDOUBLEPRIME] = fpp;
  }
};

// F(h) by hand: sum of (f0(s) + f' + i f'') exp(-8 pi^2 U s^2) exp(2 pi i h.x), f0 from gemmi's IT92 table and
// s = sin(theta)/lambda from gemmi's cell.
std::complex<double> by_hand(const Miller& h, bool with_fpp) {
  const gemmi::UnitCell cell(8, 9, 10, 90, 100, 90);
  const double s2 = cell.calculate_1_d2(gemmi::Miller{{h[0], h[1], h[2]}}) / 4;
  auto term = [&](gemmi::El el, double fp, double fpp, double u, const std::array<double, 3>& x) {
    const double f0 = gemmi::IT92<double>::get(el).calculate_sf(s2);
    const std::complex<double> f(f0 + fp, with_fpp ? fpp : 0.0);
    const double phase = 2 * std::numbers::pi * (h[0] * x[0] + h[1] * x[1] + h[2] * x[2]);
    return f * std::exp(-8 * std::numbers::pi * std::numbers::pi * u * s2) * std::polar(1.0, phase);
  };
  return term(gemmi::El::Fe, FeO::fe_fp, FeO::fe_fpp, FeO::fe_u, FeO::fe) +
         term(gemmi::El::O, FeO::o_fp, FeO::o_fpp, FeO::o_u, FeO::o);
}

TEST(StructureFactors, FDoublePrimeIsTheImaginaryPartOfTheScatteringFactor) {
  const FeO s;
  const auto atoms = scattering_atoms(*s.model);
  const SpaceGroupOps group = SpaceGroupOps::from_model(*s.model);
  ASSERT_EQ(group.ops().size(), 1u);
  double largest_effect = 0;
  for (const Miller h : {Miller{1, 0, 0}, Miller{0, 1, 0}, Miller{1, 2, 3}, Miller{-2, 1, 4}, Miller{3, -3, 1},
                         Miller{-1, -2, -3}, Miller{5, 0, -6}}) {
    const std::complex<double> expected = by_hand(h, true);
    const std::complex<double> got = structure_factor(h, atoms, group, s.model->cell);
    EXPECT_NEAR(got.real(), expected.real(), 1e-9 * std::abs(expected) + 1e-12) << h[0] << h[1] << h[2];
    EXPECT_NEAR(got.imag(), expected.imag(), 1e-9 * std::abs(expected) + 1e-12) << h[0] << h[1] << h[2];
    largest_effect = std::max(largest_effect, std::abs(expected - by_hand(h, false)));
  }
  // f'' moves F by most of the iron's 0.84 electrons: a map left without it would be off.
  EXPECT_GT(largest_effect, 0.5);
  // Friedel's law fails as it must: |F(h)|^2 - |F(-h)|^2 = 4 f''_Fe (f0_O + f'_O) T_Fe T_O sin(2 pi h.(x_Fe - x_O))
  // less the same with the atoms exchanged; here only the sign and size against the hand sum matter.
  const Miller h{1, 2, 3}, minus{-1, -2, -3};
  const double bijvoet = std::norm(structure_factor(h, atoms, group, s.model->cell)) -
                         std::norm(structure_factor(minus, atoms, group, s.model->cell));
  EXPECT_NEAR(bijvoet, std::norm(by_hand(h, true)) - std::norm(by_hand(minus, true)), 1e-8);
  EXPECT_GT(std::abs(bijvoet), 0.1);
  // A map's reflection stands for the Friedel pair: the amplitude of the pair's mean intensity, by hand, and
  // the phase of the hand sums without f'' (where the two dispersion terms' effects on the phase cancel).
  for (const Miller& m : {Miller{1, 2, 3}, Miller{3, -3, 1}, Miller{5, 0, -6}}) {
    const Miller opposite{-m[0], -m[1], -m[2]};
    const std::complex<double> merged = friedel_mean_structure_factor(m, atoms, group, s.model->cell);
    EXPECT_NEAR(std::norm(merged), 0.5 * (std::norm(by_hand(m, true)) + std::norm(by_hand(opposite, true))), 1e-8);
    EXPECT_NEAR(std::arg(merged), std::arg(by_hand(m, false)), 1e-9);
  }
  // F(000) stays the electrons of the cell with f': 26 + 8 + 0.3463 + 0.0106 (IT92's sums are within 0.12 %).
  EXPECT_NEAR(f000(atoms, group), 34.3569, 0.05);
}

// The unique reflections of sucrose.hkl in P 21 (Friedel mates merged, absences out) within a limit, counted
// with gemmi's symmetry and cell from the file's own lines.
long independent_count(const std::function<bool(double d)>& keeps, const std::set<std::array<int, 3>>& omitted = {}) {
  const gemmi::GroupOps ops = gemmi::symops_from_hall("P 2yb");
  const gemmi::UnitCell cell(7.7160, 8.6638, 10.8118, 90, 102.982, 90);
  std::set<std::array<int, 3>> unique;
  std::ifstream in(orvex_test::structure_file("sucrose", "hkl"));
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 12) continue;
    const int h = std::stoi(line.substr(0, 4)), k = std::stoi(line.substr(4, 4)), l = std::stoi(line.substr(8, 4));
    if (h == 0 && k == 0 && l == 0) break;
    const gemmi::Miller m{{h, k, l}};
    if (ops.is_systematically_absent(m)) continue;
    if (!keeps(1 / std::sqrt(cell.calculate_1_d2(m)))) continue;
    // The smallest of the equivalents and their Friedel mates names the reflection.
    std::array<int, 3> best{999, 999, 999};
    for (const gemmi::Op& op : ops.sym_ops)
      for (int sign : {1, -1}) {
        const gemmi::Miller r = op.apply_to_hkl(m);
        best = std::min(best, {sign * r[0], sign * r[1], sign * r[2]});
      }
    unique.insert(best);
  }
  // An OMIT h k l card names its reflection by any of its equivalents.
  for (const auto& h : omitted) {
    std::array<int, 3> best{999, 999, 999};
    for (const gemmi::Op& op : ops.sym_ops)
      for (int sign : {1, -1}) {
        const gemmi::Miller r = op.apply_to_hkl(gemmi::Miller{{h[0], h[1], h[2]}});
        best = std::min(best, {sign * r[0], sign * r[1], sign * r[2]});
      }
    unique.erase(best);
  }
  return static_cast<long>(unique.size());
}

TEST(DataLimits, AMapFromTheHklTakesOnlyTheDataWithinTheModelsLimits) {
  maps_test::load_published_model("sucrose");  // CELL 0.71073
  const double lambda = 0.71073;
  const auto two_theta = [&](double d) { return 2 * std::asin(lambda / (2 * d)) * 180 / std::numbers::pi; };
  const struct {
    const char* cards;
    std::function<bool(double d)> keeps;
    std::set<std::array<int, 3>> omitted;
  } cases[] = {
      {"OMIT -2 50\n", [&](double d) { return two_theta(d) <= 50; }, {}},
      {"OMIT 4 -30\n", [&](double d) { return two_theta(d) >= 30; }, {}},
      {"SHEL 5 1.2\n", [](double d) { return d <= 5 && d >= 1.2; }, {}},
      // 1 2 3 and its equivalent -1 2 -3 in P 21 name one reflection; 2 0 1 another.
      {"OMIT -2 60\nSHEL 999 0.9\nOMIT 1 2 3\nOMIT -1 2 -3\nOMIT 2 0 1\n",
       [&](double d) { return two_theta(d) <= 60 && d >= 0.9; },
       {{1, 2, 3}, {2, 0, 1}}},
  };
  const std::string published = orvex_test::read_file(orvex_test::structure_file("sucrose", "res"));
  const std::size_t at = published.find("HKLF");
  ASSERT_NE(at, std::string::npos);
  // A difference map from the .hkl with the model of a result file holding these cards.
  const auto run = [&](const std::string& cards, FourierResult& result) {
    orvex_test::TempFolder folder("maps-limits");
    const std::filesystem::path res =
        folder.write("sucrose.res", published.substr(0, at) + cards + published.substr(at));
    FourierRequest request;
    request.box.maximum = {1, 1, 1};
    request.resolution = {0.5, 0.5, 0.5};
    FourierSources sources{{}, orvex_test::structure_file("sucrose", "hkl"), folder.path(), {}, {}, res};
    std::string error;
    EXPECT_TRUE(run_fourier_map(STRUCTURE_MODEL, request, sources, result, error)) << error;
  };
  const long whole = independent_count([](double) { return true; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cards);
    FourierResult result;
    run(c.cards, result);
    const long expected = independent_count(c.keeps, c.omitted);
    EXPECT_EQ(result.reflections, expected);
    EXPECT_LT(expected, whole);
    EXPECT_NE(result.limits_note.find("The map is made from the " + std::to_string(expected) +
                                      " unique reflections of sucrose.hkl within the "),
              std::string::npos)
        << result.limits_note;
  }
  // Without a limit the whole file is taken and nothing is said.
  FourierResult result;
  run("", result);
  EXPECT_EQ(result.reflections, whole);
  EXPECT_TRUE(result.limits_note.empty());
}

TEST(DataLimits, TheCardsAsTheFileGivesThem) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::array<double, 9> unit{1, 0, 0, 0, 1, 0, 0, 0, 1};
  const struct {
    const char* text;
    double two_theta, d_max, d_min;
    const char* cards;
    std::vector<Miller> omitted;
    double code;
    std::array<double, 9> rows;  // the HKLF matrix row by row
  } cases[] = {
      {"TITL x\nOMIT -2 50\nHKLF 4\n", 50, inf, 0, "OMIT 2theta(lim) 50.0", {}, 4, unit},
      {"omit -2.0 -45.5 ! low angles\n", -45.5, inf, 0, "OMIT 2theta(lim) -45.5", {}, 4, unit},
      {"OMIT 1 2 3\nOMIT 3\nomit -1 0 2 ! a spot on the beam stop\n",
       180,
       inf,
       0,
       "",
       {{1, 2, 3}, {-1, 0, 2}},
       4,
       unit},
      {"SHEL 10 0.8\n", 180, 10, 0.8, "SHEL 10.00 0.80", {}, 4, unit},
      {"SHEL\n", 180, inf, 0, "", {}, 4, unit},
      {"SHEL 0.8 10\n", 180, 10, 0.8, "SHEL 10.00 0.80", {}, 4, unit},
      {"OMIT -2 =\n   40\nSHEL 7 0.9\n", 40, 7, 0.9, "OMIT 2theta(lim) 40.0 and SHEL 7.00 0.90", {}, 4, unit},
      {"OMIT -2 50\nOMIT -2 55\n", 55, inf, 0, "OMIT 2theta(lim) 55.0", {}, 4, unit},
      // After the data's card nothing counts.
      {"HKLF 4\nOMIT -2 50\nOMIT 1 1 1\n", 180, inf, 0, "", {}, 4, unit},
      {"SHELX 1\nOMITTED 2 3\nHKLF5 1 0 0 1 0 1 0 1 0 0\nOMIT 1 1 1\n", 180, inf, 0, "", {}, 4, unit},
      // The index matrix row by row, continued on the next line; HKLF 3 and the scale alone.
      {"OMIT 0 0 1\nHKLF 4 1 0 0 1 =\n  0 -1 0 1 0 0\n", 180, inf, 0, "", {{0, 0, 1}}, 4, {0, 0, 1, 0, -1, 0, 1, 0, 0}},
      {"hklf 3 2.5\n", 180, inf, 0, "", {}, 3, unit},
      // SFAC and UNIT over three lines, the first continuation line taken whatever it holds; the matrix over
      // three lines, the last beginning with a tab.
      {"SFAC C H =\n N O =\n S\nUNIT 24 =\nOMIT -2 30 =\n 22 8 2\nSHEL 7 0.9\nHKLF 4 1 0 0 1 =\n 0 -1 0 =\n\t1 0 0\n",
       180,
       7,
       0.9,
       "SHEL 7.00 0.90",
       {},
       4,
       {0, 0, 1, 0, -1, 0, 1, 0, 0}},
      // A "=" glued to a card's last field is no mark: the line after it is a card of its own.
      {"UNIT 24 44=\nOMIT -2 40\n", 40, inf, 0, "OMIT 2theta(lim) 40.0", {}, 4, unit},
      {"HKLF 4 1 .5 0 0 0 1 0 0 0 1 1 0 ! a doubled a\n", 180, inf, 0, "", {}, 4, {0.5, 0, 0, 0, 1, 0, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    DataLimits limits;
    std::string error;
    ASSERT_TRUE(data_limits_of(c.text, "m.res", limits, error)) << error;
    EXPECT_EQ(limits.two_theta_limit, c.two_theta);
    EXPECT_EQ(limits.d_max, c.d_max);
    EXPECT_EQ(limits.d_min, c.d_min);
    EXPECT_EQ(limits.cards(), c.cards);
    EXPECT_EQ(limits.omitted, c.omitted);
    EXPECT_EQ(limits.hklf.kind(), c.code);
    EXPECT_EQ(limits.hklf.matrix.rows(), c.rows);
  }
  for (const auto& [text, words] :
       {std::pair<const char*, const char*>{"TITL x\nCELL 1 2 3 4 5 6 7\nOMIT -2 5x0\n",
                                            "m.res, line 3: the OMIT card cannot be read as the limits of the data: "
                                            "OMIT -2 5x0"},
        {"SHEL 10 0.8 7\n", "m.res, line 1: the SHEL card cannot be read as the limits of the data: SHEL 10 0.8 7"},
        {"OMIT -2 nan\n", "m.res, line 1: the OMIT card cannot be read as the limits of the data: OMIT -2 nan"},
        {"OMIT 1 2.5 3\n",
         "m.res, line 1: the OMIT card names no reflection (its indices are not whole numbers): OMIT 1 2.5 3"},
        {"TITL x\nHKLF 4 1 0 0 1 0\n",
         "m.res, line 2: the HKLF card gives 6 numbers, which are neither n and s alone nor the nine numbers of an "
         "index matrix after them: HKLF 4 1 0 0 1 0"},
        {"HKLF 4 1 1 0 0 2 0 0 0 0 0\n",
         "m.res, line 1: the index matrix of the HKLF card is singular (its determinant is below 0.01): "
         "HKLF 4 1 1 0 0 2 0 0 0 0 0"},
        {"SHEL 10 0.8=\n 0.9\n", "m.res, line 1: the SHEL card cannot be read as the limits of the data: SHEL 10 0.8="},
        {"TITL x\nHKLF 4=\n 1 0 0 1 0 1 0 1 0 0\n",
         "m.res, line 2: the HKLF card cannot be read as the code and index matrix of the data: HKLF 4="},
        {"HKLF 4 1 x 0 0 0 1 0 0 0 1\n",
         "m.res, line 1: the HKLF card cannot be read as the code and index matrix of the data: "
         "HKLF 4 1 x 0 0 0 1 0 0 0 1"}}) {
    DataLimits limits;
    std::string error;
    EXPECT_FALSE(data_limits_of(text, "m.res", limits, error));
    EXPECT_EQ(error, words);
  }
}

}  // namespace
}  // namespace orvex::maps
