// The chemical-formula parser. Compositions are counted by hand from the formulas; sucrose
// C12 H22 O11 is the formula of the published structure in the shared test data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvex/model/formula.hpp"
#include "orvex/core/messages.hpp"
#include "orvex_test/message_boxes.hpp"

namespace {

struct FormulaCase {
  const char* formula;
  int n;
  std::vector<std::string> symbols;
  std::vector<double> counts;
};

const FormulaCase formula_cases[] = {
    {"C6 H5 Cl", 3, {"C", "H", "Cl"}, {6, 5, 1}},
    {"Cu (N O3)2", 3, {"Cu", "N", "O"}, {1, 2, 6}},
    {"ph3 p", 3, {"C", "H", "P"}, {18, 15, 1}},
    {"C12.5 H8", 2, {"C", "H"}, {12.5, 8}},
    {"C6 H12 O6", 3, {"C", "H", "O"}, {6, 12, 6}},
    {"C12 H22 O11", 3, {"C", "H", "O"}, {12, 22, 11}},
    {"O11 H22 C12", 3, {"C", "H", "O"}, {12, 22, 11}},  // Hill order whatever the input order
    {"Cl", 1, {"Cl"}, {1}},
    {"  cl2  ", 1, {"Cl"}, {2}},
    {"C 6 H 6", 2, {"C", "H"}, {6, 6}},    // a blank before a number is closed up
    {"C H3 C H3", 2, {"C", "H"}, {2, 6}},  // repeated elements add up
    {"Fe2 O3", 2, {"Fe", "O"}, {2, 3}},    // no carbon: table order
    {"D2 O", 2, {"D", "O"}, {2, 1}},
    {"Cp3 Co3 (C O)2", 4, {"C", "H", "Co", "O"}, {17, 15, 3, 2}},
    {"Mo (C O)3 (P (C H3)3)3", 5, {"C", "H", "Mo", "O", "P"}, {12, 27, 1, 3, 3}},
    {"Co (P Me3)4", 4, {"C", "H", "Co", "P"}, {12, 36, 1, 4}},
    {"Et2 O", 3, {"C", "H", "O"}, {4, 10, 1}},
    {"K2 (Pt Cl4)0.5", 3, {"Cl", "K", "Pt"}, {2, 2, 0.5}},
    {"", 0, {}, {}},
    // Without blanks a formula is read as chemists write it: a capital letter begins an element symbol and a
    // small letter continues it (CO is carbon and oxygen there, Co cobalt).
    {"C6H12O6", 3, {"C", "H", "O"}, {6, 12, 6}},
    {"C12H22O11", 3, {"C", "H", "O"}, {12, 22, 11}},
    {"NaCl", 2, {"Cl", "Na"}, {1, 1}},
    {"CoCl2", 2, {"Cl", "Co"}, {2, 1}},
    {"K2PtCl4", 3, {"Cl", "K", "Pt"}, {4, 2, 1}},
    {"C12.5H8", 2, {"C", "H"}, {12.5, 8}},
    {"(C6H5)3P", 3, {"C", "H", "P"}, {18, 15, 1}},
    {"Ph3P", 3, {"C", "H", "P"}, {18, 15, 1}},
    {"PPh3", 3, {"C", "H", "P"}, {18, 15, 1}},
    {"C22H25NO", 4, {"C", "H", "N", "O"}, {22, 25, 1, 1}},
    {"C23H21NO", 4, {"C", "H", "N", "O"}, {23, 21, 1, 1}},
    {"C8H9NO2", 4, {"C", "H", "N", "O"}, {8, 9, 1, 2}},
    {"C2H6OS", 4, {"C", "H", "O", "S"}, {2, 6, 1, 1}},
    {"C8H8N2OS", 5, {"C", "H", "N", "O", "S"}, {8, 8, 2, 1, 1}},
    {"C6HF5", 3, {"C", "H", "F"}, {6, 1, 5}},
    {"C6H5IN2", 4, {"C", "H", "I", "N"}, {6, 5, 1, 2}},
    {"C18H15PO", 4, {"C", "H", "O", "P"}, {18, 15, 1, 1}},
    {"Pb(NO3)2", 3, {"N", "O", "Pb"}, {2, 6, 1}},
    {"CO", 2, {"C", "O"}, {1, 1}},
    {"CO2", 2, {"C", "O"}, {1, 2}},
    {"Co", 1, {"Co"}, {1}},
    {"co", 1, {"Co"}, {1}},  // no capital tells anything: one field, as ever
    {"CH4", 2, {"C", "H"}, {1, 4}},
    {"HfO2", 2, {"Hf", "O"}, {1, 2}},
    {"K2PtCl6", 3, {"Cl", "K", "Pt"}, {6, 2, 1}},
    {"LiAlH4", 3, {"H", "Al", "Li"}, {4, 1, 1}},
    {"Ca(OH)2", 3, {"H", "Ca", "O"}, {2, 1, 2}},
    {"CoCl2(H2O)6", 4, {"H", "Cl", "Co", "O"}, {12, 2, 1, 6}},
    {"CoCl2 (H2O)6", 4, {"H", "Cl", "Co", "O"}, {12, 2, 1, 6}},
    // A blanked formula is read as it always was: each word one element field, in upper case.
    {"C23 H21 NO", 3, {"C", "H", "No"}, {23, 21, 1}},
    {"Co (C O)4", 3, {"C", "Co", "O"}, {4, 1, 4}},
    {"Ca (OH)2", 3, {"H", "Ca", "O"}, {2, 1, 2}},  // OH is no element: as chemists write it
    {"Ca(O H)2", 3, {"H", "Ca", "O"}, {2, 1, 2}},
    // Hydrates: a dot alone between blanks, a middle dot or "*" parts the formula; a number first counts its part.
    {"C12H22O11 . 0.5 H2O", 3, {"C", "H", "O"}, {12, 23, 11.5}},
    {"C12H22O11 . 0.5H2O", 3, {"C", "H", "O"}, {12, 23, 11.5}},
    {"CoCl2\xC2\xB7"
     "6H2O",
     4,
     {"H", "Cl", "Co", "O"},
     {12, 2, 1, 6}},
    {"CoCl2*6H2O", 4, {"H", "Cl", "Co", "O"}, {12, 2, 1, 6}},
    {"2H2O", 2, {"H", "O"}, {4, 2}},
    {"2 (C H4)", 2, {"C", "H"}, {2, 8}},
    {"C12H22O11 .", -1, {}, {}},
    {"C12H22O11 2H2O", -1, {}, {}},  // a number within a part counts nothing it could tell
    {"NACL", -3, {}, {}},            // N, then A: no element
    {"C6H5CL", -3, {}, {}},
    {"c12h22o11", 3, {"C", "H", "O"}, {12, 22, 11}},  // without capitals each run of letters is a symbol
    {"fe2o3", 2, {"Fe", "O"}, {2, 3}},
    {"nacl", -3, {}, {}},
    {"C2h6", -3, {}, {}},
    {"C (2 H)", -1, {}, {}},
    {"C 6 H 6 2", -1, {}, {}},  // one count is not made of two numbers
    {"Na+ Cl-", -2, {}, {}},    // charges are no part of the notation
    {"C6 H5 O-", -2, {}, {}},
    {"C l", -3, {}, {}},  // L is no element
    {"Xx2", -3, {}, {}},
    {"CLA", -3, {}, {}},
    {"C H4)", -4, {}, {}},
    {"(C H4", -4, {}, {}},
    {"C1.2.3", -5, {}, {}},
};

TEST(Chform, TableOfFormulas) {
  orvex::ScopedMessageObserver no_boxes([](char, std::string_view text) {
    ADD_FAILURE() << "unexpected box: " << text;
    return 1;
  });
  for (const FormulaCase& c : formula_cases) {
    SCOPED_TRACE(c.formula);
    std::string formula = c.formula;
    std::vector<std::string> symbols;
    std::vector<double> counts;
    int n = 99;
    orvex::CHFORM(formula, symbols, counts, n);
    EXPECT_EQ(n, c.n);
    if (c.n > 0) {
      EXPECT_EQ(symbols, c.symbols);
      ASSERT_EQ(counts.size(), c.counts.size());
      for (size_t k = 0; k < counts.size(); ++k) EXPECT_DOUBLE_EQ(counts[k], c.counts[k]) << symbols[k];
    }
  }
}

TEST(Chform, FormulaIsPreparedInPlace) {
  std::string formula = "   ph3 p  ";
  std::vector<std::string> s;
  std::vector<double> c;
  int n = 0;
  orvex::CHFORM(formula, s, c, n);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(formula, "(C6 H5)3 P");
}

TEST(Chform, ThirtyElementsAtMost) {
  // Sixteen one-letter symbols (D and T among them) and fourteen two-letter ones keep the
  // formula within 80 characters.
  const char* names[] = {"H",  "B",  "C",  "N",  "O",  "F",  "P",  "S",  "K",  "V",  "Y",  "I",  "W",  "U",  "D", "T",
                         "He", "Li", "Be", "Ne", "Na", "Mg", "Al", "Si", "Cl", "Ar", "Ca", "Sc", "Ti", "Cr", "Mn"};
  std::string formula;
  for (int k = 0; k < 30; ++k) formula += std::string(names[k]) + " ";
  std::string more = formula + names[30];
  ASSERT_LE(more.size(), 80u);
  std::vector<std::string> s;
  std::vector<double> c;
  int n = 0;
  orvex::ScopedMessageObserver no_boxes([](char, std::string_view text) {
    ADD_FAILURE() << "unexpected box: " << text;
    return 1;
  });
  orvex::CHFORM(formula, s, c, n);
  EXPECT_EQ(n, 30);
  EXPECT_EQ(s[0], "C");
  EXPECT_EQ(s[1], "H");
  orvex::CHFORM(more, s, c, n);
  EXPECT_EQ(n, orvex::formula_error::TOO_MANY_ELEMENTS);
}

TEST(Chform, Brackets) {
  auto nested = [](int depth) { return std::string(depth, '(') + "C" + std::string(depth, ')'); };
  std::vector<std::string> s;
  std::vector<double> c;
  int n = 0;
  std::string formula = nested(24);
  orvex::CHFORM(formula, s, c, n);
  EXPECT_EQ(n, 1);
  formula = nested(25);  // one level more than the parser keeps
  orvex::CHFORM(formula, s, c, n);
  EXPECT_EQ(n, orvex::formula_error::BRACKETS);
  // B (B (... (C)2 ...)2)2, twelve levels: C 2^12, B 1 + 2 + ... + 2^11.
  formula = "C";
  for (int k = 0; k < 12; ++k) formula = "B (" + formula + ")2";
  orvex::CHFORM(formula, s, c, n);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(s, (std::vector<std::string>{"C", "B"}));
  EXPECT_DOUBLE_EQ(c[0], 4096);
  EXPECT_DOUBLE_EQ(c[1], 4095);
  formula = "Cu ()2";
  orvex::CHFORM(formula, s, c, n);
  EXPECT_EQ(n, orvex::formula_error::SYNTAX);
}

TEST(Chform, LongFormulaIsReadWhole) {
  orvex::ScopedMessageObserver no_boxes([](char, std::string_view text) {
    ADD_FAILURE() << "unexpected box: " << text;
    return 1;
  });
  // 97 characters, K0.25 at the end: every count read as written, nothing cut.
  std::string formula =
      "C12.25 H22.5 O11.75 N0.125 S0.375 P0.0625 F0.4375 Cl0.3125 Br0.1875 I0.5625 Na0.6875 Mg0.8125 K0.25";
  ASSERT_GT(formula.size(), 80u);
  std::vector<std::string> s;
  std::vector<double> c;
  int n = 0;
  orvex::CHFORM(formula, s, c, n);
  ASSERT_EQ(n, 13);
  EXPECT_EQ(s, (std::vector<std::string>{"C", "H", "Br", "Cl", "F", "I", "K", "Mg", "N", "Na", "O", "P", "S"}));
  const std::vector<double> expected{12.25,  22.5,  0.1875, 0.3125, 0.4375, 0.5625, 0.25,
                                     0.8125, 0.125, 0.6875, 11.75,  0.0625, 0.375};
  for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_DOUBLE_EQ(c[k], expected[k]) << s[k];
  // Twelve phenyls expand beyond 80 characters and are read whole.
  formula = "Ph Ph Ph Ph Ph Ph Ph Ph Ph Ph Ph Ph";
  orvex::CHFORM(formula, s, c, n);
  ASSERT_EQ(n, 2);
  EXPECT_DOUBLE_EQ(c[0], 72);
  EXPECT_DOUBLE_EQ(c[1], 60);
}

TEST(Chform, RefusalNamesThePart) {
  const struct {
    const char* formula;
    const char* part;
  } cases[] = {{"NACL", "NACL"},        {"C12H22O11 . 0.5 H2Xx", "H2Xx"}, {"C6 H5 Xx2", "Xx2"},
               {"C6 Pb(NO3", "Pb(NO3"}, {"C22H25NO Na+", "Na+"},          {"C12H22O11 2H2O", "2H2O"},
               {"C1.2.3 H4", "C1.2.3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formula);
    const orvex::FormulaReading r = orvex::read_formula(c.formula);
    EXPECT_LT(r.n, 0);
    EXPECT_EQ(r.part, c.part);
    EXPECT_NE(r.fault().find(std::string("\"") + c.part + "\""), std::string::npos) << r.fault();
  }
}

TEST(Chform, WrittenOrderKept) {
  EXPECT_EQ(orvex::read_formula("O11H22C12").written, (std::vector<std::string>{"O", "H", "C"}));
  EXPECT_EQ(orvex::read_formula("C6 H5 Cl").written, (std::vector<std::string>{"C", "H", "Cl"}));
}

}  // namespace
