// FPRIME: Cromer-Liberman f', f'' and absorption from XSECT_N.DAT, its numerical helpers, its
// reports, and the model reader's use of it.
#include <gtest/gtest.h>

#include <gemmi/elem.hpp>
#include <gemmi/fprime.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/fprime.hpp"
#include "orvex/model/model_services.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/core/project_state.hpp"
#include "shelx_test_support.hpp"

namespace orvex {
namespace {

using orvex_test::MessageBoxes;
using orvex_test::TempFolder;

const std::filesystem::path table = orvex_test::data_file("XSECT_N.DAT");

struct Dispersion {
  double fp = 0, fpp = 0, mu = 0;
};

Dispersion dispersion(const std::string& symbol, double wavelength, int order = 2,
                      const std::filesystem::path& file = table) {
  Dispersion d;
  fprime_from_file(file, symbol, order, wavelength, d.fp, d.fpp, d.mu);
  return d;
}

// gemmi's own Cromer-Liberman calculation (gemmi/fprime.hpp), at a wavelength converted with the
// same hc, or at a photon energy in eV.
Dispersion gemmi_dispersion(int z, double wavelength_or_ev) {
  const double ev = wavelength_or_ev >= 100 ? wavelength_or_ev : 12397.64 / wavelength_or_ev;
  Dispersion d;
  d.fp = gemmi::cromer_liberman(z, ev, &d.fpp);
  return d;
}

class Fprime : public ::testing::Test {
 protected:
  void SetUp() override { forget_fprime_reports(); }
  void TearDown() override { forget_fprime_reports(); }
  MessageBoxes boxes;
};

// ---------------------------------------------------------------------------------------------
// Numerical helpers

TEST(FprimeHelpers, FpsortCarriesValues) {
  double keys[] = {3, 1, 2, 0.5, 2};
  double values[] = {30, 10, 20, 5, 21};
  FPSORT(5, keys, values);
  const double k[] = {0.5, 1, 2, 2, 3};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(keys[i], k[i]);
    EXPECT_EQ(values[i], keys[i] == 2 ? values[i] : 10 * keys[i]);
  }
  EXPECT_EQ(values[2] + values[3], 41);
}

TEST(FprimeHelpers, AknintReproducesPolynomialsOfItsOrder) {
  // Order m interpolation through m + 1 points is exact for a polynomial of degree m, inside the
  // table and beyond its ends, in either direction of the abscissas.
  auto p = [](int m, double x) {
    double v = 0.5;
    for (int k = 1; k <= m; ++k) v += (k % 2 ? 1.25 : -0.75) * std::pow(x, k);
    return v;
  };
  double work[4];
  for (int m = 1; m <= 3; ++m)
    for (bool descending : {false, true}) {
      std::vector<double> xa, ya;
      for (int i = 0; i < 7; ++i) {
        const double x = descending ? 3.0 - 0.5 * i : 0.5 * i;
        xa.push_back(x);
        ya.push_back(p(m, x));
      }
      for (double x : {-0.4, 0.0, 0.7, 1.6, 2.25, 3.0, 3.8})
        EXPECT_NEAR(AKNINT(x, 7, m, xa.data(), ya.data(), work), p(m, x), 1e-10)
            << "order " << m << " at " << x << (descending ? " descending" : "");
    }
  // The order is capped at the number of points less one: three points give the parabola.
  const double xa[] = {0, 1, 2}, ya[] = {0, 1, 4};
  EXPECT_NEAR(AKNINT(1.5, 3, 3, xa, ya, work), 2.25, 1e-12);
  EXPECT_NEAR(AKNINT(1.5, 3, 1, xa, ya, work), 2.5, 1e-12);
}

TEST(FprimeHelpers, AknintRefusesUnorderedTables) {
  double work[4];
  const double xa[] = {0, 2, 1, 3}, ya[] = {7, 8, 9, 10};
  EXPECT_EQ(AKNINT(1.5, 4, 2, xa, ya, work), 7);  // not monotonic: the first value
  const double one[] = {5};
  EXPECT_EQ(AKNINT(9, 1, 2, one, one, work), 5);  // fewer than two points
  // A negative count skips the check and interpolates.
  const double xb[] = {0, 1, 2}, yb[] = {0, 1, 4};
  EXPECT_NEAR(AKNINT(0.5, -3, 2, xb, yb, work), 0.25, 1e-12);
}

TEST(FprimeHelpers, XsectParabolaAboutTheNearestPoint) {
  const double xa[] = {0, 1, 2, 3, 4};
  const double quad[] = {1, 2, 5, 10, 17};  // x^2 + 1
  double r = 0;
  for (double x : {-0.5, 0.3, 2.2, 3.9, 5.0}) {
    XSECT(x, xa, quad, r, 5);
    EXPECT_NEAR(r, x * x + 1, 1e-12) << x;
  }
  // Data off any one parabola show which three points were used.
  const double ya[] = {1, 2, 5, 10, 100};
  XSECT(2.5, xa, ya, r, 5);  // 2 and 3 equally near: the later wins, points 2, 3, 4
  EXPECT_NEAR(r, -3.125, 1e-12);
  XSECT(1.2, xa, ya, r, 5);  // nearest 1: points 0, 1, 2
  EXPECT_NEAR(r, 1.2 * 1.2 + 1, 1e-12);
  // A zero ordinate (a log cross-section of zero) at the start moves the start one point on.
  const double yz[] = {0, 2, 5, 10, 100};
  XSECT(1.1, xa, yz, r, 5);
  EXPECT_NEAR(r, 1.1 * 1.1 + 1, 1e-12);
}

TEST(FprimeHelpers, GaussLegendreRules) {
  // Five points on (0, 1) from Abramowitz & Stegun Table 25.4 (roots 0.906179845938664,
  // 0.538469310105683, 0; weights 0.236926885056189, 0.478628670499366, 0.568888888888889).
  const double x5[] = {0.5 * (1 - 0.906179845938664), 0.5 * (1 - 0.538469310105683), 0.5, 0.5 * (1 + 0.538469310105683),
                       0.5 * (1 + 0.906179845938664)};
  const double w5[] = {0.118463442528095, 0.239314335249683, 0.284444444444444, 0.239314335249683, 0.118463442528095};
  for (int j = 1; j <= 5; ++j) {
    double w = 0, x = 0;
    DLGNDR(5, j, w, x);
    EXPECT_NEAR(x, x5[j - 1], 1e-14);
    EXPECT_NEAR(w, w5[j - 1], 1e-14);
  }
  // Every rule: weights summing to 1, symmetric points, x^(2n-1) integrated exactly.
  for (int n = 4; n <= 16; ++n) {
    double sum = 0, moment = 0;
    for (int j = 1; j <= n; ++j) {
      double w = 0, x = 0, w2 = 0, x2 = 0;
      DLGNDR(n, j, w, x);
      DLGNDR(n, n + 1 - j, w2, x2);
      EXPECT_NEAR(x + x2, 1, 1e-14);
      EXPECT_NEAR(w, w2, 1e-14);
      sum += w;
      moment += w * std::pow(x, 2 * n - 1);
    }
    EXPECT_NEAR(sum, 1, 1e-14) << n;
    EXPECT_NEAR(moment, 1.0 / (2 * n), 1e-14) << n;
  }
  double w = 0, x = 0;
  EXPECT_THROW(DLGNDR(3, 1, w, x), std::out_of_range);
  EXPECT_THROW(DLGNDR(17, 1, w, x), std::out_of_range);
  EXPECT_THROW(DLGNDR(5, 6, w, x), std::out_of_range);
}

TEST(FprimeHelpers, DgaussProductRule) {
  const int five[] = {5};
  std::vector<double> seen;
  const double i1 = DGAUSS(
      1,
      [&](std::span<const double> x) {
        seen.push_back(x[0]);
        return std::pow(x[0], 9);
      },
      five);
  EXPECT_NEAR(i1, 0.1, 1e-14);
  ASSERT_EQ(seen.size(), 5u);
  for (std::size_t k = 1; k < seen.size(); ++k) EXPECT_LT(seen[k - 1], seen[k]);
  // Integral of x^3 y^5 z over the unit cube = 1/4 * 1/6 * 1/2.
  const int counts[] = {4, 6, 5};
  const double i3 = DGAUSS(
      3, [](std::span<const double> x) { return std::pow(x[0], 3) * std::pow(x[1], 5) * x[2]; }, counts);
  EXPECT_NEAR(i3, 1.0 / 48, 1e-14);
}

TEST(FprimeHelpers, IntegrandsTakeTheCrossSectionsFromTheHighEnergyEnd) {
  // With XE = 0, SIGMA3 is proportional to the cross-section it takes: five calls at one x give
  // XG(5), XG(4) ... XG(1).
  DispersionIntegrand s;
  s.BB = 10;
  s.CX = 4;
  s.XG = {1, 2, 3, 4, 5};
  std::vector<double> v;
  for (int k = 0; k < 5; ++k) v.push_back(SIGMA3(s, 0.3));
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(v[static_cast<std::size_t>(k)] / v[4], 5.0 - k, 1e-12);
}

TEST(FprimeHelpers, RemovableSingularitiesTakeTheirLimits) {
  // At the abscissa where the denominator vanishes, with XS equal to XG there, the value is the
  // limit of the neighbouring values.
  DispersionIntegrand s;
  s.BB = 10;
  s.CX = 25;
  s.XS = 2;
  s.XG = {2, 2, 2, 2, 2};
  const double x0 = s.BB / s.CX;             // SIGMA0: x CX = BB
  const double x2 = std::sqrt(s.BB / s.CX);  // SIGMA2: x^2 CX = BB
  const double a = SIGMA0(s, x0), a1 = SIGMA0(s, x0 * (1 + 1e-5)), a2 = SIGMA0(s, x0 * (1 - 1e-5));
  EXPECT_TRUE(std::isfinite(a));
  EXPECT_NEAR(a, 0.5 * (a1 + a2), 1e-6 * std::abs(a));
  const double b = SIGMA2(s, x2), b1 = SIGMA2(s, x2 * (1 + 1e-5)), b2 = SIGMA2(s, x2 * (1 - 1e-5));
  EXPECT_TRUE(std::isfinite(b));
  EXPECT_NEAR(b, 0.5 * (b1 + b2), 1e-6 * std::abs(b));
}

TEST(FprimeHelpers, EnergyIndependentTerms) {
  // Cromer & Liberman's relativistic term and the Kissel & Pratt (1990) correction.
  struct Case {
    int z;
    double relativistic, kp;
  } cases[] = {{1, 0, 0},          {2, 0, 0},          {3, 0.001, 0.001},  {4, 0.001, 0.0}, {36, 0.247, 0.106},
               {64, 1.000, 0.455}, {67, 1.119, 0.512}, {92, 2.490, 1.184}, {99, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_NEAR(relativistic_term(c.z), c.relativistic, 1e-9) << c.z;
    EXPECT_NEAR(FKP(c.z), c.kp, 1e-9) << c.z;
  }
}

// ---------------------------------------------------------------------------------------------
// The data file

TEST(FprimeData, EveryElementHasItsOrbitalBlocks) {
  // Blocks of three 120-column records, the elements Li-U in order, each with as many blocks as
  // the method gives its atoms.
  std::ifstream in(table);
  ASSERT_TRUE(in) << table;
  std::string line;
  std::vector<std::pair<int, int>> blocks;  // (Z, count) in file order
  long n = 0;
  while (std::getline(in, line)) {
    ASSERT_EQ(line.size(), 120u) << "record " << n + 1;
    if (n++ % 3 == 0) {
      const int z = std::stoi(line.substr(2, 3));
      if (blocks.empty() || blocks.back().first != z) blocks.push_back({z, 0});
      ++blocks.back().second;
    }
  }
  EXPECT_EQ(n % 3, 0);
  ASSERT_EQ(blocks.size(), 90u);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i].first, static_cast<int>(i) + 3);
    EXPECT_EQ(blocks[i].second, orbital_count(blocks[i].first)) << "Z " << blocks[i].first;
  }
  EXPECT_EQ(orbital_count(2), 0);
  EXPECT_EQ(orbital_count(26), 9);
  EXPECT_EQ(orbital_count(98), 24);
  EXPECT_EQ(orbital_count(99), 0);
}

// ---------------------------------------------------------------------------------------------
// Values

TEST_F(Fprime, InternationalTablesValues) {
  // International Tables Vol. C (1992), Table 4.2.6.8: Fe at Mo K-alpha 0.3463, 0.8444 and at
  // Cu K-alpha -1.1336, 3.1974; Cu at Cu K-alpha -1.9646, 0.5888 (Chantler's tables, NIST
  // FFAST through xraydb, give -1.987, 0.584 there).
  struct Case {
    const char* symbol;
    double wavelength, fp, fpp;
  } cases[] = {{"Fe", 0.71073, 0.3463, 0.8444}, {"fe", 1.54178, -1.1336, 3.1974}, {"CU", 1.5418, -1.9646, 0.5888}};
  for (const auto& c : cases) {
    const Dispersion d = dispersion(c.symbol, c.wavelength);
    EXPECT_NEAR(d.fp, c.fp, 0.02) << c.symbol << " " << c.wavelength;
    EXPECT_NEAR(d.fpp, c.fpp, 0.02) << c.symbol << " " << c.wavelength;
  }
  EXPECT_TRUE(boxes.empty()) << boxes;
}

TEST_F(Fprime, AbsorptionCrossSections) {
  // Photo-absorption in barns per atom, from the Elam, Ravel & Sieber (2002) tables of xraydb
  // (mu_elam(kind="photo") times the atomic mass over Avogadro's number): Fe at Mo K-alpha 3421,
  // Fe at Cu K-alpha 27825, Cu at Cu K-alpha 5264, U at Mo K-alpha 39214.
  struct Case {
    const char* symbol;
    double wavelength, mu;
  } cases[] = {{"Fe", 0.71073, 3421}, {"Fe", 1.5418, 27825}, {"Cu", 1.5418, 5264}, {"U", 0.71073, 39214}};
  for (const auto& c : cases) EXPECT_NEAR(dispersion(c.symbol, c.wavelength).mu, c.mu, 0.03 * c.mu) << c.symbol;
}

TEST_F(Fprime, PhotonEnergyInElectronVolts) {
  // 8048 eV is 12.39764 / 8.048 = 1.54047 A.
  double energy = 8048;
  int order = 2;
  Dispersion e;
  fprime_from_file(table, "Cu", order, energy, e.fp, e.fpp, e.mu);
  EXPECT_EQ(energy, 8048);
  for (double lambda : {1.5406, 12.39764 / 8.048}) {
    const Dispersion w = dispersion("Cu", lambda);
    EXPECT_NEAR(e.fp, w.fp, 0.002) << lambda;
    EXPECT_NEAR(e.fpp, w.fpp, 0.002) << lambda;
    EXPECT_NEAR(e.mu, w.mu, 0.001 * w.mu) << lambda;
  }
}

TEST_F(Fprime, AgreesWithGemmisCalculation) {
  // Edge-term orbitals above and below their edges, the other two integrands, light and heavy
  // atoms, wavelengths and photon energies (eV).
  struct Case {
    const char* symbol;
    int z;
    double wavelength;
  } cases[] = {{"Li", 3, 8048},     {"C", 6, 1.5418},  {"Si", 14, 2.2909}, {"S", 16, 0.9},   {"Fe", 26, 1.70},
               {"Fe", 26, 1.80},    {"Se", 34, 12600}, {"Se", 34, 12700},  {"Br", 35, 0.90}, {"Br", 35, 0.95},
               {"Mo", 42, 0.5},     {"Ag", 47, 0.48},  {"Cs", 55, 5000},   {"Gd", 64, 1.0},  {"Pt", 78, 1.07},
               {"Au", 79, 0.71073}, {"Pb", 82, 0.9},   {"U", 92, 0.71073}, {"U", 92, 2.0}};
  for (const auto& c : cases) {
    const Dispersion d = dispersion(c.symbol, c.wavelength);
    const Dispersion g = gemmi_dispersion(c.z, c.wavelength);
    EXPECT_NEAR(d.fp, g.fp, 0.01) << c.symbol << " " << c.wavelength;
    EXPECT_NEAR(d.fpp, g.fpp, 0.01) << c.symbol << " " << c.wavelength;
  }
  EXPECT_TRUE(boxes.empty()) << boxes;
}

TEST_F(Fprime, AboveTheKEdgeOfTheHeaviestAtoms) {
  // Above about 80 keV the 1s orbital of Z >= 79 lies above its edge. Chantler's tables (NIST
  // FFAST, f1_chantler and f2_chantler of xraydb) give Au at 0.12 A -1.153, 2.135; Tl at 100 keV
  // -1.572, 2.451; Pb at 0.12 A -1.584, 2.425; U at 0.1 A -2.600, 2.666.
  struct Case {
    const char* symbol;
    double wavelength, fp, fpp;
  } cases[] = {{"Au", 0.12, -1.153, 2.135},
               {"Tl", 100000, -1.572, 2.451},
               {"Pb", 0.12, -1.584, 2.425},
               {"U", 0.1, -2.600, 2.666}};
  for (const auto& c : cases) {
    const Dispersion d = dispersion(c.symbol, c.wavelength);
    EXPECT_NEAR(d.fp, c.fp, 0.15) << c.symbol;
    EXPECT_NEAR(d.fpp, c.fpp, 0.02 * c.fpp) << c.symbol;
  }
  // And f' varies smoothly there, rising towards 0 away from the edge (85.5 keV for Tl).
  double last = dispersion("Tl", 88000).fp;
  for (double ev = 89000; ev <= 120000; ev += 1000) {
    const double fp = dispersion("Tl", ev).fp;
    EXPECT_GT(fp, last) << ev;
    EXPECT_LT(fp - last, 0.3) << ev;
    last = fp;
  }
}

TEST_F(Fprime, EveryElementAtMoKAlpha) {
  // Li to U: values for all, f'' from the K or L shells rising with Z overall.
  for (int z = 3; z <= 92; ++z) {
    const Dispersion g = gemmi_dispersion(z, 0.71073);
    const std::string symbol = gemmi::element_name(static_cast<gemmi::El>(z));
    const Dispersion d = dispersion(symbol, 0.71073);
    EXPECT_NEAR(d.fp, g.fp, 0.01) << symbol;
    EXPECT_NEAR(d.fpp, g.fpp, 0.01) << symbol;
    EXPECT_GT(d.mu, 0) << symbol;
  }
  EXPECT_TRUE(boxes.empty()) << boxes;
}

TEST_F(Fprime, InterpolationOrders) {
  // Every order interpolates the same smooth log-log table: f'' of Br at 0.9 A (above its K edge)
  // and of U at 1.2 A within 2 % of gemmi's, f' within 0.05.
  for (const auto& [symbol, z, lambda] : {std::tuple{"Br", 35, 0.9}, std::tuple{"U", 92, 1.2}}) {
    const Dispersion g = gemmi_dispersion(z, lambda);
    for (int order = 0; order <= 3; ++order) {
      const Dispersion d = dispersion(symbol, lambda, order);
      EXPECT_NEAR(d.fpp, g.fpp, 0.02 * g.fpp) << symbol << " order " << order;
      EXPECT_NEAR(d.fp, g.fp, 0.05) << symbol << " order " << order;
    }
  }
}

TEST_F(Fprime, ArgumentsOutOfRangeAreReplaced) {
  const Dispersion mo = dispersion("Fe", 0.71073, 3);
  struct Case {
    int order, order_after;
    double wavelength, wavelength_after;
  } cases[] = {{7, 3, 0.0, 0.71073}, {-1, 0, -2.0, 0.71073}, {3, 3, 0.005, 0.71073}, {2, 2, 0.01, 0.01}};
  for (const auto& c : cases) {
    int order = c.order;
    double wavelength = c.wavelength;
    Dispersion d;
    fprime_from_file(table, "Fe", order, wavelength, d.fp, d.fpp, d.mu);
    EXPECT_EQ(order, c.order_after);
    EXPECT_EQ(wavelength, c.wavelength_after);
    if (c.order_after == 3 && c.wavelength_after == 0.71073) {
      EXPECT_EQ(d.fp, mo.fp);
      EXPECT_EQ(d.fpp, mo.fpp);
    }
  }
}

TEST_F(Fprime, HydrogenAndHeliumHaveNoTerms) {
  for (const char* s : {"H", "h", "He", "HE"}) {
    const Dispersion d = dispersion(s, 0.9);
    EXPECT_EQ(d.fp, 0);
    EXPECT_EQ(d.fpp, 0);
    EXPECT_EQ(d.mu, 0);
  }
  EXPECT_TRUE(boxes.empty()) << boxes;
}

// ---------------------------------------------------------------------------------------------
// Reports

TEST_F(Fprime, MissingTableIsReportedOnce) {
  TempFolder dir;
  const auto missing = dir / "XSECT_N.DAT";
  for (int i = 0; i < 3; ++i) {
    const Dispersion d = dispersion("Fe", 0.9, 2, missing);
    EXPECT_EQ(d.fp, 0);
    EXPECT_EQ(d.fpp, 0);
    EXPECT_EQ(d.mu, 0);
  }
  ASSERT_EQ(boxes.size(), 1u) << boxes;
  EXPECT_EQ(boxes[0].kind, 'I');
  EXPECT_EQ(boxes[0].text, "Cannot open file XSECT_N.DAT%nlThis file should be in the directory : " +
                               dir.path().string() + "%2nlf', f'' and the absorption cross-section are set to 0.");
  forget_fprime_reports();
  dispersion("Cu", 0.9, 2, missing);
  EXPECT_EQ(boxes.size(), 2u);
}

TEST_F(Fprime, UnknownElementIsReportedOncePerSymbol) {
  // Xx is no element; Am (Z 95) has no orbital data in the table.
  for (int i = 0; i < 2; ++i)
    for (const char* s : {"Xx", "Am", "AM"}) {
      const Dispersion d = dispersion(s, 0.9);
      EXPECT_EQ(d.fp, 0);
      EXPECT_EQ(d.fpp, 0);
      EXPECT_EQ(d.mu, 0);
    }
  ASSERT_EQ(boxes.size(), 2u) << boxes;
  EXPECT_EQ(boxes[0].text,
            "No anomalous-dispersion data for the element Xx in XSECT_N.DAT"
            "%nlf', f'' and the absorption cross-section are set to 0 for Xx.");
  EXPECT_NE(boxes[1].text.find("element Am "), std::string::npos);
}

TEST_F(Fprime, DamagedTableIsReportedNotMisread) {
  // The iron blocks of the real table, then damaged copies: a block cut short, a number that is
  // no number, and a block of another element where iron's next block should be.
  std::ifstream in(table);
  std::vector<std::string> fe;
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, 2, "FE") == 0 || (!fe.empty() && fe.size() % 3 != 0)) fe.push_back(line);
  ASSERT_EQ(fe.size(), 27u);
  TempFolder dir;
  auto write = [&](const std::vector<std::string>& lines) {
    std::ofstream out(dir / "XSECT_N.DAT", std::ios::trunc);
    for (const auto& l : lines) out << l << "\n";
  };
  write(fe);
  const Dispersion whole = dispersion("Fe", 0.9, 2, dir / "XSECT_N.DAT");
  const Dispersion real = dispersion("Fe", 0.9);
  EXPECT_EQ(whole.fp, real.fp);
  EXPECT_EQ(whole.fpp, real.fpp);
  EXPECT_TRUE(boxes.empty()) << boxes;

  std::vector<std::string> cut(fe.begin(), fe.end() - 1);
  std::vector<std::string> garbled = fe;
  garbled[4].replace(15, 15, "   not a number");
  std::vector<std::string> foreign = fe;
  foreign[3].replace(0, 2, "CO");
  for (const auto& damaged : {cut, garbled, foreign}) {
    forget_fprime_reports();
    boxes.clear();
    write(damaged);
    const Dispersion d = dispersion("Fe", 0.9, 2, dir / "XSECT_N.DAT");
    EXPECT_EQ(d.fp, 0);
    EXPECT_EQ(d.fpp, 0);
    EXPECT_EQ(d.mu, 0);
    ASSERT_EQ(boxes.size(), 1u) << boxes;
    EXPECT_EQ(boxes[0].text.rfind("Error reading file ", 0), 0u) << boxes[0].text;
  }
}

TEST_F(Fprime, TableInTheSystemFilesFolder) {
  // FPRIME takes XSECT_N.DAT from the system-files folder, whatever the case of its name; with no
  // folder set it finds nothing rather than a stray file in the current folder.
  const std::string before = PROJECT_STATE.system_files_folder;
  TempFolder dir;
  std::filesystem::copy_file(table, dir / "xsect_n.dat");
  PROJECT_STATE.system_files_folder = dir.path().string() + "/";
  int order = 2;
  double lambda = 0.71073;
  Dispersion d;
  FPRIME("Fe", order, lambda, d.fp, d.fpp, d.mu);
  EXPECT_EQ(d.fp, dispersion("Fe", 0.71073).fp);
  EXPECT_TRUE(boxes.empty()) << boxes;

  PROJECT_STATE.system_files_folder = "";
  FPRIME("Fe", order, lambda, d.fp, d.fpp, d.mu);
  PROJECT_STATE.system_files_folder = before;
  EXPECT_EQ(d.fp, 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("SystemFilesDirectory"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// The model reader

// The model reader with the element table and the default services, the system files those of data/.
struct ModelOnTheDataFolder {
  ModelOnTheDataFolder() {
    model_test::load_elements();
    PROJECT_STATE.system_files_folder = orvex_test::data_dir().string() + "/";
    model_services() = default_model_services();
    STRUCTURE_MODEL.quiet = 1;
  }
  ~ModelOnTheDataFolder() { PROJECT_STATE.system_files_folder = before; }
  ModelOnTheDataFolder(const ModelOnTheDataFolder&) = delete;
  ModelOnTheDataFolder& operator=(const ModelOnTheDataFolder&) = delete;
  std::string before = PROJECT_STATE.system_files_folder;
};

TEST_F(Fprime, ModelReadAtAnotherWavelengthTakesFprime) {
  const ModelOnTheDataFolder on_data;
  TempFolder dir;
  const auto ins = dir.write("fe.ins",
                             "TITL iron complex at 0.9 A\n"
                             "CELL 0.9 10.0 11.0 12.0 90 100 90\n"
                             "ZERR 4 0.001 0.001 0.001 0 0.01 0\n"
                             "LATT 1\n"
                             "SFAC C FE\n"
                             "UNIT 40 4\n"
                             "FE1 2 0.1 0.2 0.3 11.0 0.02\n"
                             "C1 1 0.3 0.2 0.1 11.0 0.03\n"
                             "END\n");
  int mode = 1;
  load_shelx_model(mode, {ins, dir / "fe.res", {}});
  const StructureModel& m = STRUCTURE_MODEL;
  ASSERT_EQ(m.sfac_count, 2) << boxes;
  for (int type = 1; type <= 2; ++type) {
    const char* symbol = type == 1 ? "C" : "Fe";
    const Dispersion d = dispersion(symbol, 0.9);
    const Dispersion g = gemmi_dispersion(type == 1 ? 6 : 26, 0.9);
    EXPECT_EQ(m.sfac(type)[sfac::FPRIME], d.fp) << symbol;
    EXPECT_EQ(m.sfac(type)[sfac::FDOUBLEPRIME], d.fpp) << symbol;
    // mu is the total attenuation, photo-absorption and scattering: more than FPRIME's photo-absorption.
    EXPECT_EQ(m.sfac(type)[sfac::ABSORPTION],
              attenuation_from_file(orvex_test::data_file("attenuation.dat"), symbol, 0.9))
        << symbol;
    EXPECT_GT(m.sfac(type)[sfac::ABSORPTION], d.mu) << symbol;
    EXPECT_NEAR(m.sfac(type)[sfac::FPRIME], g.fp, 0.01) << symbol;
    EXPECT_NEAR(m.sfac(type)[sfac::FDOUBLEPRIME], g.fpp, 0.01) << symbol;
  }
  // Fe at 0.9 A: f'' about 1.3 electrons, well away from the Mo K-alpha 0.84 of the element table.
  EXPECT_GT(m.sfac(2)[sfac::FDOUBLEPRIME], 1.2);
  EXPECT_TRUE(boxes.empty()) << boxes;
}

// The total mass attenuation coefficients (cm2/g) of Hubbell & Seltzer, NIST Standard Reference Database
// 126 (Tables of X-ray mass attenuation coefficients, Table 3), at their photon energies (keV), and their
// log-log interpolation, as the tables direct; with the atomic weights, barns per atom.
struct PublishedAttenuation {
  double weight;
  std::vector<std::pair<double, double>> points;  // keV, cm2/g
  double barns(double wavelength) const {
    const double energy = 12.398419843 / wavelength;
    for (std::size_t i = 1; i < points.size(); ++i)
      if (energy <= points[i].first) {
        const auto [e0, m0] = points[i - 1];
        const auto [e1, m1] = points[i];
        const double t = std::log(energy / e0) / std::log(e1 / e0);
        return std::exp(std::log(m0) + t * std::log(m1 / m0)) * weight / 0.602214076;
      }
    return 0;
  }
};
const PublishedAttenuation published_h{
    1.008, {{6, 0.4042}, {8, 0.3914}, {10, 0.3854}, {15, 0.3764}, {20, 0.3695}, {30, 0.3570}}};
const PublishedAttenuation published_c{12.011,
                                       {{6, 10.95}, {8, 4.576}, {10, 2.373}, {15, 0.8071}, {20, 0.4420}, {30, 0.2562}}};
const PublishedAttenuation published_o{15.999,
                                       {{6, 27.70}, {8, 11.63}, {10, 5.952}, {15, 1.836}, {20, 0.8651}, {30, 0.3779}}};

// Sucrose (C12H22O11, Z = 2, the cell of examples/sucrose) at the anode lines and at synchrotron wavelengths:
// mu is the total attenuation of the published tables wherever the wavelength lies, with no step where the
// Cu, Mo and Ag bands of the element table end; the DISP card's carbon takes the same.
TEST_F(Fprime, MuOfSucroseIsTheTotalAttenuationAtEveryWavelength) {
  const ModelOnTheDataFolder on_data;
  TempFolder dir;
  const auto mu_at = [&](double wavelength) {
    char cell[96];
    std::snprintf(cell, sizeof cell, "CELL %.5f 7.7160 8.6638 10.8118 90 102.982 90\n", wavelength);
    const auto ins = dir.write("s.ins", std::string("TITL sucrose\n") + cell +
                                            "ZERR 2 0.0027 0.0024 0.0037 0 0.009 0\nLATT -1\nSYMM -X, 1/2+Y, -Z\n"
                                            "SFAC C H O\nUNIT 24 44 22\nEND\n");
    int mode = 1;
    load_shelx_model(mode, {ins, dir / "s.res", {}});
    return F_GETMU() / 10;  // mm-1
  };
  const double volume = [&] {
    mu_at(0.71073);
    return F_GETCELLVOL();
  }();
  for (double wavelength : {0.56087, 0.70, 0.71073, 1.0, 1.54184}) {
    const double barns =
        24 * published_c.barns(wavelength) + 44 * published_h.barns(wavelength) + 22 * published_o.barns(wavelength);
    const double published = barns / volume / 10;
    EXPECT_NEAR(mu_at(wavelength) / published, 1.0, 0.03) << wavelength << " published " << published;
  }
  // The figures: 0.141 mm-1 at 0.70000 A; carbon 11.37 barns there.
  EXPECT_NEAR(mu_at(0.70), 0.141, 0.003);
  double fp = 0, fpp = 0, mu = 0;
  fprime_dispersion("C", 0.70, fp, fpp, mu);
  EXPECT_NEAR(mu / published_c.barns(0.70), 1.0, 0.03) << mu;
  // Either side of each band's ends.
  for (double end : {0.55522, 0.56643, 0.70362, 0.71784, 1.52636, 1.5572})
    EXPECT_NEAR(mu_at(end * 0.99999) / mu_at(end * 1.00001), 1.0, 0.001) << end;
  EXPECT_TRUE(boxes.empty()) << boxes;
}

}  // namespace
}  // namespace orvex
