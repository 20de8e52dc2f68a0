// The linear absorption coefficient against hand sums over the cross-sections of International
// Tables Vol. C, and at other wavelengths against gemmi's Cromer-Liberman f''.
#include <gtest/gtest.h>

#include <gemmi/elem.hpp>
#include <gemmi/fprime.hpp>
#include <gemmi/unitcell.hpp>

#include "ccdpanel/mu_calc.hpp"
#include "orvex_test/test_data.hpp"

namespace ccdpanel {
namespace {

const orvex::ElementTable& elements() {
  static const orvex::ElementTable table = [] {
    orvex::ElementTable t;
    orvex::read_element_files(t, orvex_test::data_dir().string());
    return t;
  }();
  return table;
}

MuResult mu_of(std::string_view formula, double wavelength, double volume) {
  return linear_absorption(elements(), orvex_test::data_file("XSECT_N.DAT"), formula, wavelength, volume);
}

TEST(Formula, SplitsSymbolsAndCounts) {
  const std::vector<FormulaPart> sucrose{{"C", 12}, {"H", 24}, {"O", 11}};
  for (const char* text : {"C12 H24 O11", "C12H24O11", "c12,h24,o11", "  -C12 H24 O11"})
    EXPECT_EQ(split_formula(text), (std::vector<FormulaPart>{{text[0] == 'c' ? "c" : "C", 12},
                                                             {text[0] == 'c' ? "h" : "H", 24},
                                                             {text[0] == 'c' ? "o" : "O", 11}}))
        << text;
  EXPECT_EQ(split_formula("C12 H24 O"), (std::vector<FormulaPart>{{"C", 12}, {"H", 24}, {"O", 1}}));
  EXPECT_EQ(split_formula("CH4"), (std::vector<FormulaPart>{{"CH", 4}}));
  EXPECT_EQ(split_formula("C1.5"), (std::vector<FormulaPart>{{"C", 1.5}}));
  EXPECT_TRUE(split_formula("C2 H O").empty());
  EXPECT_TRUE(split_formula("").empty());
  (void)sucrose;
}

TEST(MuCalc, TabulatedRadiationsAgreeWithHandSums) {
  // Cross-sections (barns) of International Tables Vol. C, Table 4.2.4.3.
  const struct {
    double wavelength;
    double c, h, o;
  } tables[] = {{0.71073, 11.5, 0.624, 32.5}, {1.5418, 89.9, 0.655, 304}, {0.56087, 7.45, 0.614, 18.2}};
  for (const auto& t : tables) {
    const double hand = (12 * t.c + 24 * t.h + 11 * t.o) * 0.1 / 1000;
    const MuResult r = mu_of("C12 H24 O11", t.wavelength, 1000);
    EXPECT_TRUE(r.message.empty());
    EXPECT_NEAR(r.mu, hand, hand * 0.005) << t.wavelength;
  }
  // Sucrose, C12 H22 O11 with Z = 2 in its published cell.
  const double volume = gemmi::UnitCell(7.716, 8.664, 10.812, 90, 102.982, 90).volume;
  const double mo = (24 * 11.5 + 44 * 0.624 + 22 * 32.5) * 0.1 / volume;
  const double cu = (24 * 89.9 + 44 * 0.655 + 22 * 304) * 0.1 / volume;
  EXPECT_NEAR(mu_of("C24 H44 O22", 0.71073, volume).mu, mo, mo * 0.005);
  EXPECT_NEAR(mu_of("C24 H44 O22", 1.5418, volume).mu, cu, cu * 0.005);
}

TEST(MuCalc, OtherWavelengthsAreComputed) {
  // Photo-absorption cross-section from f'': sigma = 2 r_e lambda f''.
  constexpr double r_e = 2.8179403262e-15;  // m
  const auto gemmi_sigma = [&](gemmi::El el, double lambda) {
    double fpp = 0;
    gemmi::cromer_liberman(gemmi::Element(el).atomic_number(), gemmi::hc() / lambda, &fpp);
    return 2 * r_e * lambda * 1e-10 * fpp * 1e28;
  };
  for (double lambda : {1.0, 0.9, 1.2}) {
    const double hand = (12 * gemmi_sigma(gemmi::El::C, lambda) + 11 * gemmi_sigma(gemmi::El::O, lambda) +
                         2 * gemmi_sigma(gemmi::El::Ni, lambda)) *
                        0.1 / 1000;
    const MuResult r = mu_of("C12 O11 Ni2", lambda, 1000);
    EXPECT_TRUE(r.message.empty());
    EXPECT_NEAR(r.mu, hand, hand * 0.02) << lambda;
  }
  EXPECT_EQ(radiation_of(0.72), Radiation::other);
  EXPECT_EQ(radiation_of(0.715), Radiation::mo);
}

TEST(MuCalc, SymbolsAndFailures) {
  EXPECT_DOUBLE_EQ(mu_of("Fe2 O3", 0.71073, 300).mu, mu_of("fe2o3", 0.71073, 300).mu);
  EXPECT_DOUBLE_EQ(mu_of("D2 O1", 0.71073, 300).mu, mu_of("H2 O1", 0.71073, 300).mu);
  EXPECT_DOUBLE_EQ(mu_of("J1", 0.71073, 300).mu, mu_of("I1", 0.71073, 300).mu);
  EXPECT_DOUBLE_EQ(mu_of("Q1", 0.71073, 300).mu, mu_of("C1", 0.71073, 300).mu);
  EXPECT_DOUBLE_EQ(mu_of("Es1", 0.71073, 300).mu, mu_of("Pu1", 0.71073, 300).mu);
  EXPECT_DOUBLE_EQ(mu_of("C1.5", 0.71073, 300).mu, 1.5 * mu_of("C1", 0.71073, 300).mu);

  const MuResult unknown = mu_of("Xx1", 0.71073, 300);
  EXPECT_EQ(unknown.mu, 0.0);
  EXPECT_EQ(unknown.message, " Unknown element : Xx");
  const MuResult nothing = mu_of("C2 H O", 0.71073, 300);
  EXPECT_EQ(nothing.mu, 0.0);
  EXPECT_EQ(nothing.message, " Uninterpretable string");
}

}  // namespace
}  // namespace ccdpanel
