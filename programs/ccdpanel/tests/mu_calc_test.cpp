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

// The cell contents read as every program of the suite reads a formula: each element once, Hill order.
TEST(Formula, SplitsSymbolsAndCounts) {
  const std::vector<FormulaPart> sucrose{{"C", 12}, {"H", 24}, {"O", 11}};
  for (const char* text : {"C12 H24 O11", "C12H24O11", "c12,h24,o11", "  -C12 H24 O11", "C 12 H 24 O 11"})
    EXPECT_EQ(split_formula(text).parts, sucrose) << text;
  const struct {
    const char* text;
    std::vector<FormulaPart> parts;
  } cases[] = {
      {"C12 H24 O", {{"C", 12}, {"H", 24}, {"O", 1}}},
      {"CH4", {{"C", 1}, {"H", 4}}},
      {"C1.5", {{"C", 1.5}}},
      {"C2 H O", {{"C", 2}, {"H", 1}, {"O", 1}}},
      {"NaCl", {{"Cl", 1}, {"Na", 1}}},
      {"HfO2", {{"Hf", 1}, {"O", 2}}},
      {"K2PtCl6", {{"Cl", 6}, {"K", 2}, {"Pt", 1}}},
      {"LiAlH4", {{"H", 4}, {"Al", 1}, {"Li", 1}}},
      {"Pb(NO3)2", {{"N", 2}, {"O", 6}, {"Pb", 1}}},
      {"C2H6OS", {{"C", 2}, {"H", 6}, {"O", 1}, {"S", 1}}},
      {"Q6 J", {{"J", 1}, {"Q", 6}}},  // the panel's own symbols: Q for carbon, J for iodine
  };
  for (const auto& c : cases) EXPECT_EQ(split_formula(c.text).parts, c.parts) << c.text;
  EXPECT_TRUE(split_formula("").parts.empty());
  const FormulaSplit capitals = split_formula("NACL");
  EXPECT_TRUE(capitals.parts.empty());
  EXPECT_NE(capitals.fault.find("\"NACL\""), std::string::npos) << capitals.fault;
}

// mu of formulas typed without blanks, against hand sums of the Mo K-alpha cross-sections of element.dat
// (barns: Na 115.66895, Cl 677.70347, Hf 25760.591, O 32.45091, K 1052.7851, Pt 34755.629, Li 2.28031,
// Al 229.09325, H 0.62412) over a cell of 1000 A^3.
TEST(MuCalc, FormulasWithoutBlanksCountEveryElement) {
  const std::pair<const char*, double> cases[] = {
      {"NaCl", (115.66895 + 677.70347) * 0.1 / 1000},
      {"HfO2", (25760.591 + 2 * 32.45091) * 0.1 / 1000},
      {"K2PtCl6", (2 * 1052.7851 + 34755.629 + 6 * 677.70347) * 0.1 / 1000},
      {"LiAlH4", (2.28031 + 229.09325 + 4 * 0.62412) * 0.1 / 1000},
  };
  for (const auto& [formula, hand] : cases) {
    const MuResult r = mu_of(formula, 0.71073, 1000);
    EXPECT_TRUE(r.message.empty()) << formula << ": " << r.message;
    EXPECT_NEAR(r.mu, hand, hand * 1e-6) << formula;
  }
  const MuResult refused = mu_of("NACL", 0.71073, 1000);
  EXPECT_EQ(refused.mu, 0.0);
  EXPECT_EQ(refused.message, " Unknown element : NACL");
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
  EXPECT_EQ(unknown.message, " Unknown element : Xx1");
  const MuResult nothing = mu_of("C 6 H 6 2", 0.71073, 300);
  EXPECT_EQ(nothing.mu, 0.0);
  EXPECT_EQ(nothing.message.rfind(" Uninterpretable string: the part \"2\"", 0), 0u) << nothing.message;
}

}  // namespace
}  // namespace ccdpanel
