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
    // Blanks left out are read where only one reading is possible: after a count, and between a small letter
    // and a capital (as CIFs and papers write formulas). Two capitals together stay one symbol (CO is
    // cobalt, as ever), and a number before an element counts nothing the reader could tell.
    {"C6H12O6", 3, {"C", "H", "O"}, {6, 12, 6}},
    {"C12H22O11", 3, {"C", "H", "O"}, {12, 22, 11}},
    {"NaCl", 2, {"Cl", "Na"}, {1, 1}},
    {"CoCl2", 2, {"Cl", "Co"}, {2, 1}},
    {"K2PtCl4", 3, {"Cl", "K", "Pt"}, {4, 2, 1}},
    {"C12.5H8", 2, {"C", "H"}, {12.5, 8}},
    {"(C6H5)3P", 3, {"C", "H", "P"}, {18, 15, 1}},
    {"Ph3P", 3, {"C", "H", "P"}, {18, 15, 1}},
    {"CO2", 1, {"Co"}, {2}},
    {"CH4", -3, {}, {}},
    {"2H2O", -1, {}, {}},
    {"C12H22O11 2H2O", -1, {}, {}},
    {"Ca(O H)2", -1, {}, {}},  // and a bracket from what precedes it
    {"C (2 H)", -1, {}, {}},
    {"Na+ Cl-", -2, {}, {}},  // charges are no part of the notation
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

TEST(Chform, TooLongAfterExpansion) {
  orvex_test::MessageBoxes boxes;
  std::string formula = "Ph Ph Ph Ph Ph Ph Ph Ph Ph Ph Ph Ph";  // 12 x "(C6 H5)" = 95 characters
  std::vector<std::string> s;
  std::vector<double> c;
  int n = 0;
  orvex::CHFORM(formula, s, c, n);
  EXPECT_EQ(n, orvex::formula_error::TOO_LONG);
  EXPECT_EQ(formula.size(), 80u);
  EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"Formula too long - max. 80 chars"}));
  boxes.clear();
  formula = "Ph Ph Ph Ph Ph Ph Ph Ph Ph Ph";  // 79 characters
  orvex::CHFORM(formula, s, c, n);
  EXPECT_EQ(n, 2);
  EXPECT_DOUBLE_EQ(c[0], 60);
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
