// Card rules of the SHELX model reader, one small instruction file per case.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cmath>
#include <string>
#include <vector>

#include "fortio/format.hpp"
#include "orvex/model/model_services.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "shelx_test_support.hpp"
#include "xtalmath/text.hpp"

namespace orvex {
namespace {

using orvex_test::MessageBoxes;
using orvex_test::TempFolder;
const StructureModel& M = STRUCTURE_MODEL;

constexpr const char* HEAD =
    "TITL test\n"
    "CELL 0.71073 10.0 11.0 12.0 90 100 90\n"
    "ZERR 4 0.001 0.001 0.001 0 0.01 0\n"
    "LATT 1\n"
    "SFAC C H O\n"
    "UNIT 8 8 4\n";

class ShelxCards : public ::testing::Test {
 protected:
  void SetUp() override {
    model_test::load_elements();
    STRUCTURE_MODEL.quiet = 1;
  }
  void TearDown() override { model_services() = default_model_services(); }

  int load_ins(const std::string& text) {
    const auto ins = dir.write("test.ins", text);
    int mode = 1;
    load_shelx_model(mode, {ins, dir / "test.res", {}});
    return M.reader_status;
  }
  // The same as a module loads it in a job of its own: the reader says what it finds, each thing afresh.
  void load_ins_told(const std::string& text) {
    reset_model_file_notices();
    STRUCTURE_MODEL.quiet = 0;
    load_ins(text);
  }
  TempFolder dir;
  MessageBoxes unexpected;  // a box that reached the screen would wait for a click
};

xtalmath::RealSymOp op(std::array<double, 4> r1, std::array<double, 4> r2, std::array<double, 4> r3) {
  return xtalmath::RealSymOp::from_rows({r1, r2, r3});
}

TEST_F(ShelxCards, SymmTextForms) {
  const double h = 0.5;
  struct Case {
    std::string card;
    std::vector<xtalmath::RealSymOp> ops;
  } cases[] = {
      {"SYMM 1/2-X, -Y, Z+1/2", {op({-1, 0, 0, h}, {0, -1, 0, 0}, {0, 0, 1, h})}},
      {"SYMM X,Y,Z", {}},
      {"SYMM -X,-Y,-Z; X,-Y,Z",
       {op({-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}), op({1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0})}},
      {"SYMM -X+0.5, y , -z", {op({-1, 0, 0, h}, {0, 1, 0, 0}, {0, 0, -1, 0})}},
      {"symm x-y, x, z+1/6", {op({1, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 1.0 / 6})}},
      {"SYMM 2X, -Y + 3 / 4, Z", {op({2, 0, 0, 0}, {0, -1, 0, 0.75}, {0, 0, 1, 0})}},
      {"SYMM -X,-Y,-Z;", {op({-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0})}},
  };
  for (const auto& c : cases) {
    MessageBoxes boxes;
    load_ins(std::string(HEAD) + c.card + "\nEND\n");
    EXPECT_TRUE(boxes.empty()) << c.card << "\n" << boxes;
    ASSERT_EQ(M.operator_count, 1 + static_cast<int>(c.ops.size())) << c.card;
    for (std::size_t i = 0; i < c.ops.size(); ++i) {
      for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(M.operators[i + 1].rot[k], c.ops[i].rot[k], 1e-12) << c.card;
      for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(M.operators[i + 1].tran[k], c.ops[i].tran[k], 1e-12) << c.card;
    }
  }
}

TEST_F(ShelxCards, BadSymmTextIsReportedAndIncompleteOperatorsDropped) {
  {
    MessageBoxes boxes;
    load_ins(std::string(HEAD) + "SYMM -X*2, Y, Z\nEND\n");
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].kind, 'E');
    EXPECT_EQ(boxes[0].text, "Wrong equivalent position delimiter:  *");
  }
  {
    MessageBoxes boxes;
    load_ins(std::string(HEAD) + "SYMM -X, Y\nEND\n");
    EXPECT_TRUE(boxes.has("Equivalent position sequence is incorrect"));
    EXPECT_EQ(M.operator_count, 1);
    EXPECT_EQ(M.reader_error, 0);
  }
  {
    MessageBoxes boxes;
    load_ins(std::string(HEAD) + "SYMM -X, Y, Z, X\nEND\n");
    EXPECT_TRUE(boxes.has("Equivalent position sequence is incorrect"));
    EXPECT_EQ(M.operator_count, 2);  // three good rows are kept
  }
}

TEST_F(ShelxCards, MoreThan192OperatorsAreCutQuietly) {
  std::string text = HEAD;
  for (int i = 1; i <= 200; ++i) text += "SYMM X, Y, Z+" + std::to_string(i) + "/200\n";
  load_ins(text + "END\n");
  EXPECT_EQ(M.operator_count, MAX_OPERATORS);
  EXPECT_NEAR(M.operators[191].tran[2], 191.0 / 200, 1e-12);
}

TEST_F(ShelxCards, LatticeCards) {
  const double h = 0.5;
  struct Case {
    std::string card;
    int points, acentric;
    std::array<double, 3> second;
  } cases[] = {
      {"LATT -2", 2, 1, {h, h, h}}, {"LATT 1", 1, 0, {0, 0, 0}},
      {"LATT -1", 1, 1, {0, 0, 0}}, {"LATT 4", 4, 0, {h, h, 0}},
      {"LATT -5", 2, 1, {0, h, h}}, {"LATT 6", 2, 0, {h, 0, h}},
      {"LATT 7", 2, 0, {h, h, 0}},  {"LATT 3", 3, 0, {1.0 / 3, 2.0 / 3, 2.0 / 3}},
  };
  for (const auto& c : cases) {
    load_ins(std::string("CELL 0.71073 10 10 10 90 90 90\n") + c.card + "\nEND\n");
    EXPECT_EQ(M.lattice_point_count, c.points) << c.card;
    EXPECT_EQ(M.acentric, c.acentric) << c.card;
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(M.lattice_translations[c.points > 1 ? 1 : 0][k], c.second[k], 1e-12) << c.card;
  }
  // A number that is no lattice type, within an int or beyond it (where the integer decoder once gave up on
  // the field): the file, the line and the number are said, the lattice of the card before stands, and the
  // cards after it are read.
  const struct {
    const char* number;
    int acentric;
  } bad[] = {{"9", 0}, {"0", 1}, {"-8", 1}, {"-2147483649", 1}, {"2147483648", 0}, {"2.5", 0}, {"1e30", 0}};
  for (const auto& b : bad) {
    SCOPED_TRACE(b.number);
    MessageBoxes boxes;
    load_ins(std::string("LATT 2\nLATT ") + b.number + "\nSFAC C\nEND\n");
    const std::string said = "test.ins, line 2: Invalid LATT card: " + std::string(b.number) +
                             " is no lattice type (1 to 7, negative for a structure without a centre of symmetry)";
    EXPECT_TRUE(boxes.has(said)) << boxes;
    EXPECT_EQ(boxes.texts().size(), 1u) << boxes;
    EXPECT_EQ(M.lattice_point_count, 2);  // the card before it stands
    EXPECT_EQ(M.acentric, b.acentric);
    EXPECT_EQ(M.reader_error, 0);
    EXPECT_EQ(M.sfac_count, 1);
  }
}

// A CELL card that gives no cell is refused in the words of every reader of the suite, with the file, the
// line and the number: the load fails (the model gives no cell) and the reading ends at the card. Edges of
// 1 A or less and angles of 1 or less (cosines where degrees belong) are refused as well. Checked by hand:
// 120, 120, 120 give (V/abc)^2 = 1 - 3/4 - 2/8 = 0, three axes in a plane; 6, 78.3544, 63.5035 give -0.0497
// (a project that crashed the solver).
TEST_F(ShelxCards, CellCardsThatGiveNoCellAreRefusedNamingTheNumber) {
  struct Case {
    std::string card;
    const char* said;
  };
  const std::string at = "the CELL card of test.ins (line 2) gives no cell (";
  const std::string box_at = "The CELL card of test.ins (line 2) gives no cell (";  // a box begins with a capital
  const Case cases[] = {
      {"CELL 0.71073 0 10 10 90 90 90", "a cell edge of 0 or less: a = 0)"},
      {"CELL 0.71073 10 -3 10 90 90 90", "a cell edge of 0 or less: b = -3)"},
      {"CELL 0.71073 0.5 10 1.0 90 90 90", "a cell edge of 1 A or less: a = 0.5)"},
      {"CELL 0.71073 10 1e30 12 90 100 90", "a cell edge of 10000 A or more: b = 1e+30)"},
      {"CELL 0.71073 10 10 nan 90 90 90", "a cell edge that is no finite number: c = nan)"},
      {"CELL 0.71073 10 10 10 0 0 0.5", "cell angles given as cosines, not in degrees: alpha = 0)"},
      {"CELL 0.71073 10 10 10 90 190 90", "a cell angle outside 0 to 180 degrees: beta = 190)"},
      {"CELL 0.71073 10 10 10 120 120 120", "cell angles that close no cell: alpha = 120, beta = 120, gamma = 120)"},
      {"CELL 0.71073 9.7438 9.9224 10.984 6 78.3544 63.5035",
       "cell angles that close no cell: alpha = 6, beta = 78.3544, gamma = 63.5035)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    MessageBoxes boxes;
    load_ins_told("TITL t\n" + c.card + "\nSFAC C\nUNIT 1\nC1 1 0 0 0\nEND\n");
    EXPECT_EQ(M.reader_error, 1);
    EXPECT_EQ(M.reader_status, reader_status::IMPOSSIBLE_NUMBER);
    EXPECT_EQ(M.reader_line, 2);
    EXPECT_EQ(M.reader_message, at + c.said);
    EXPECT_TRUE(boxes.has(box_at + c.said)) << boxes;
    EXPECT_FALSE(M.cell_read);
    EXPECT_EQ(M.sfac_count, 0);  // reading ended at the card
    EXPECT_EQ(M.quiet, 1);
  }
  {
    // No wavelength: every theta would come out 0.
    MessageBoxes boxes;
    load_ins("TITL t\nCELL 0 10 11 12 90 100 90\nEND\n");
    EXPECT_EQ(M.reader_message, "the wavelength 0 A on the CELL card of test.ins (line 2) is not above 0 A");
    // Nor a wavelength that no experiment uses: the five decimals of the card would write it as 0.
    const std::pair<const char*, const char*> tiny[] = {{"4e-6", "4e-06"}, {"1e-300", "1e-300"}, {"0.00004", "4e-05"}};
    for (const auto& [written, said] : tiny) {
      load_ins(std::string("TITL t\nCELL ") + written + " 10 11 12 90 100 90\nEND\n");
      EXPECT_EQ(M.reader_message,
                "the wavelength " + std::string(said) + " A on the CELL card of test.ins (line 2) is below 0.03 A");
      EXPECT_FALSE(M.cell_read);
    }
  }
  {
    // A card with the wrong count of numbers is passed over, named, and the read goes on without a cell.
    MessageBoxes boxes;
    load_ins("TITL t\nCELL 0.71073 10 10 10 90 90\nSFAC C\nUNIT 1\nEND\n");
    EXPECT_EQ(M.reader_error, 0);
    EXPECT_FALSE(M.cell_read);
    EXPECT_EQ(M.sfac_count, 1);
    EXPECT_EQ(M.reader_message,
              "test.ins, line 2: the CELL card cannot be read (6 values where it takes seven: the wavelength and a, "
              "b, c, alpha, beta, gamma); the card is passed over");
    EXPECT_TRUE(boxes.has(M.reader_message)) << boxes;
  }
  {
    // Numbers parted by tabs, as an editor may save the card: read as parted by blanks.
    MessageBoxes boxes;
    load_ins("TITL t\nCELL\t0.71073\t10\t11\t12\t90\t100.5\t90\nSFAC C\nUNIT 1\nEND\n");
    EXPECT_TRUE(M.cell_read) << boxes;
    EXPECT_DOUBLE_EQ(M.wavelength, 0.71073);
    EXPECT_DOUBLE_EQ(M.cell.b(), 11);
    EXPECT_DOUBLE_EQ(M.cell.beta(), 100.5);
    EXPECT_TRUE(boxes.empty()) << boxes;
  }
  load_ins("CELL 1.54178 10 10 10 90 90 90\nZERR 4 0.1 0.1\nEND\n");
  EXPECT_EQ(M.reader_error, 1);
  EXPECT_EQ(M.reader_status, reader_status::BAD_ZERR);
}

// Free-variable codes on coordinates and occupancies, checked by hand:
// 10.5 -> 0.5 fixed; 31.0 with FVAR(3) = 0.25 -> 0.25; -31.0 -> (31 - 30)(1 - 0.25) = 0.75;
// 41.0 with FVAR(4) = -0.2 -> -0.2, a coordinate below 0 kept as it is;
// occupancies 11.0 -> 1.0, 21.0 with FVAR(2) = 0.3 -> 0.3, -21.0 -> 0.7, 10.5 -> 0.5, 0.25 -> 0.25.
TEST_F(ShelxCards, FreeVariableCodes) {
  load_ins(std::string(HEAD) +
           "FVAR 1.0 0.3 0.25 -0.2\n"
           "C1 1 10.5 31.0 -31.0 11.0 0.05\n"
           "C2 1 0.1 41.0 0.2 21.0 0.05\n"
           "C3 1 0.1 0.2 0.3 -21.0 0.05\n"
           "C4 1 0.1 0.2 0.3 10.5 0.05\n"
           "C5 1 0.1 0.2 0.3 0.25 0.05\n"
           "C6 1 0.1 0.2 0.3 11.0 10.06\n"
           "END\n");
  ASSERT_EQ(M.atom_count, 6);
  EXPECT_NEAR(M.xyz[0][0], 0.5, 1e-12);
  EXPECT_NEAR(M.xyz[0][1], 0.25, 1e-12);
  EXPECT_NEAR(M.xyz[0][2], 0.75, 1e-12);
  EXPECT_NEAR(M.xyz[1][1], -0.2, 1e-12);
  const double occ[] = {1.0, 0.3, 0.7, 0.5, 0.25, 1.0};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(M.occupancy[i], occ[i], 1e-12) << "atom " << i + 1;
  EXPECT_NEAR(M.u[5][0], 0.06, 1e-12);  // a fixed Uiso, 10 + U
  EXPECT_EQ(M.free_variable_count, 4);
}

TEST_F(ShelxCards, InterpretFvarTable) {
  const std::vector<double> fv{1.0, 0.3, 0.25};
  struct Case {
    double v, r;
  } cases[] = {{0.25, 0.25}, {11.0, 1.0},   {10.5, 0.5},  {21.0, 0.3}, {-21.0, 0.7},
               {31.0, 0.25}, {-31.0, 0.75}, {20.5, 0.15}, {41.0, 1.0}, {-4.0, -4.0}};
  for (const auto& c : cases) EXPECT_NEAR(INTERPRET_FVAR(c.v, fv), c.r, 1e-12) << c.v;
}

TEST_F(ShelxCards, ContinuationLines) {
  load_ins(std::string(HEAD) +
           "FVAR 1.0 0.5 =\n"
           "  0.25\n"
           "O1 3 0.1 0.2 0.3 11.0 0.011 0.022 =\n"
           "   0.033 0.004 0.005 0.006\n"
           "END\n");
  ASSERT_EQ(M.free_variable_count, 3);
  EXPECT_DOUBLE_EQ(M.free_variables[2], 0.25);
  ASSERT_EQ(M.atom_count, 1);
  const std::array<double, 6> u{0.011, 0.022, 0.033, 0.004, 0.005, 0.006};
  EXPECT_EQ(M.u[0], u);
  EXPECT_EQ(M.atom_type[0], 3);

  load_ins(std::string(HEAD) + "O1 3 0.1 0.2 0.3 11.0 0.011 0.022 =\n");
  EXPECT_EQ(M.reader_error, 1);
  EXPECT_EQ(M.reader_status, reader_status::NO_END);
}

TEST_F(ShelxCards, DifferencePeaksGetThePseudoType) {
  MessageBoxes boxes;
  load_ins(std::string(HEAD) +
           "C1 1 0.1 0.2 0.3 11.0 0.04\nQ1 1 0.1 0.2 0.3 11.0 0.05 1.23\n"
           "Q2 1 0.4 0.5 0.6 11.0 0.05 0.98\nEND\n");
  EXPECT_TRUE(boxes.empty()) << boxes;
  ASSERT_EQ(M.atom_count, 3);
  ASSERT_EQ(M.sfac_count, 4);
  EXPECT_EQ(M.sfac_names[3], "Q");
  EXPECT_EQ(M.atom_type[1], 4);
  EXPECT_EQ(M.atom_type[2], 4);
  const std::array<double, 6> u{0.05, 0, 0, 0, 0, 0};
  EXPECT_EQ(M.u[1], u);
  EXPECT_EQ(M.sfac_coefficients[3], SfacCoefficients{});
}

TEST_F(ShelxCards, AtomLineRules) {
  MessageBoxes boxes;
  load_ins(std::string(HEAD) +
           "CL1 9 0.1 0.2 0.3 11.0 0.05\n"      // type out of range: dropped
           "c2 1 0.1 0.2 0.3 11.0 0.05\n"       // takes its place
           "ABCDEFGH 2 0.1 0.2 0.3\n"           // long label, no occupancy, no U
           "C3 1 0.1 0.2 0.3 11.0 0.02 0.03\n"  // two U values: isotropic
           "C4 1 0.1 0.2\n"                     // fewer than five fields
           "END\n");
  ASSERT_EQ(M.atom_count, 3) << boxes;
  EXPECT_TRUE(boxes.has("Cl1 has a type number which is out of range.%nlThis atom will be ignored"));
  EXPECT_TRUE(boxes.has("Atom C3       has invalid Uij parameters. Set isotropic"));
  EXPECT_EQ(M.labels[0], "C2");
  EXPECT_EQ(M.labels[1], "Abcdef");
  EXPECT_EQ(M.occupancy[1], 0.0);
  EXPECT_EQ(M.u[1][0], 0.05);
  EXPECT_EQ(M.u[2][0], 0.02);
  EXPECT_EQ(M.u[2][1], 0.0);
}

TEST_F(ShelxCards, AtomTableFullAfter2000) {
  MessageBoxes boxes;
  std::string text = HEAD;
  for (int i = 1; i <= 2001; ++i) text += "C" + std::to_string(i) + " 1 0.1 0.2 0.3 11.0 0.05\n";
  load_ins(text + "END\n");
  EXPECT_EQ(M.atom_count, MAX_ATOMS);
  EXPECT_EQ(M.labels[1999], "C2000");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Atoms array now full. Remaining atoms ignored");
}

// One limit of 30 SFAC elements, however the cards give them (cards of their own, one card with a
// continuation line, a card each): the element past it is named with its card's line, and the load fails
// before the UNIT card. Thirty are read. Each way is also given 250,000 cards, which must not take long.
TEST_F(ShelxCards, MoreThanThirtySfacElementsAreRefusedOneWay) {
  const char* el[] = {"H",  "He", "Li", "Be", "B",  "C",  "N", "O",  "F",  "Ne", "Na", "Mg", "Al", "Si", "P", "S",
                      "Cl", "Ar", "K",  "Ca", "Sc", "Ti", "V", "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn", "Ga"};
  const auto names = [&](int from, int to) {
    std::string t;
    for (int i = from; i < to; ++i) t += std::string(" ") + el[i];
    return t;
  };
  const auto unit = [](int n) {
    std::string t = "UNIT";
    for (int i = 0; i < n; ++i) t += " 2";
    return t + "\n";
  };
  std::string one_each, many;
  for (int i = 0; i < 31; ++i) one_each += std::string("SFAC ") + el[i] + "\n";
  for (int i = 0; i < 250000; ++i) many += "SFAC C\n";
  struct Case {
    const char* what;
    std::string cards;  // from line 2 on
    int line;           // of the card with the 31st element, 0 when there is none
    const char* name;   // the 31st element
  };
  const Case cases[] = {
      {"two cards", "SFAC" + names(0, 16) + "\nSFAC" + names(16, 31) + "\n" + unit(31), 3, "Ga"},
      {"one card and its continuation", "SFAC" + names(0, 16) + " =\n " + names(16, 31) + "\n" + unit(31), 2, "Ga"},
      {"a card each", one_each + unit(31), 32, "Ga"},
      {"250,000 cards of one element", many + unit(1), 32, "C"},
      {"thirty", "SFAC" + names(0, 16) + "\nSFAC" + names(16, 30) + "\n" + unit(30), 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_model_file_notices();
    MessageBoxes boxes;
    const auto start = std::chrono::steady_clock::now();
    load_ins("CELL 0.71073 10 10 10 90 90 90\n" + c.cards + "END\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    if (c.line == 0) {
      EXPECT_EQ(M.reader_error, 0);
      EXPECT_TRUE(boxes.empty()) << boxes;
      EXPECT_EQ(M.sfac_count, 30);
      EXPECT_EQ(M.sfac_names[29], "Zn");
      EXPECT_EQ(M.unit_counts[29], 2);
      continue;
    }
    const std::string said = "test.ins, line " + std::to_string(c.line) +
                             ": the SFAC cards name more than 30 elements (" + c.name +
                             " would be element 31); a model takes at most 30 SFAC elements";
    EXPECT_EQ(M.reader_error, 1);
    EXPECT_EQ(M.reader_status, reader_status::TOO_MANY_SFAC);
    EXPECT_EQ(M.reader_line, c.line);
    EXPECT_EQ(M.reader_message, said);
    ASSERT_EQ(boxes.size(), 1u) << boxes;
    EXPECT_EQ(boxes[0].text, said);
    EXPECT_EQ(M.unit_counts[0], 0);  // the UNIT card is not reached
  }
}

// SFAC and UNIT cards go on over as many lines as end in "=", as chemists write a formula of many
// elements: every name and every count is read, whatever the indent of the lines after the first, and the
// same 25 elements on one card with one continuation line, or on two cards, are read alike. The types and
// counts are the ones written here, in order.
TEST_F(ShelxCards, SfacAndUnitCardsGoOnOverAnyNumberOfLines) {
  const std::string first = "C H N O F Na Mg Al Si P", second = "S Cl K Ca Ti V Cr Mn Fe Co", third = "Ni Cu Zn Ga Ge";
  const std::vector<std::string> names = {"C",  "H",  "N", "O",  "F",  "Na", "Mg", "Al", "Si", "P",  "S",  "Cl", "K",
                                          "Ca", "Ti", "V", "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn", "Ga", "Ge"};
  std::string counts[3];
  for (int i = 0; i < 25; ++i) counts[i / 10] += " " + std::to_string(i + 1);
  const std::string head = "TITL x\nCELL 0.71073 10 11 12 90 100 90\nLATT 1\n";  // the SFAC card on line 4
  const std::string atoms = "C1 1 0.1 0.2 0.3 11 0.02\nGE1 25 0.3 0.3 0.3 11 0.02\nEND\n";
  for (const char* indent : {" ", "  ", "\t"}) {
    const std::string sfac_cards[] = {"SFAC " + first + " =\n" + indent + second + " =\n" + indent + third + "\n",
                                      "SFAC " + first + " " + second + " =\n  " + third + "\n",
                                      "SFAC " + first + " =\n  " + second + "\nSFAC " + third + "\n"};
    const std::string unit_cards[] = {
        "UNIT" + counts[0] + " =\n" + indent + counts[1] + " =\n" + indent + counts[2] + "\n",
        "UNIT" + counts[0] + counts[1] + counts[2] + "\n"};
    for (const std::string& sfac : sfac_cards)
      for (const std::string& unit : unit_cards) {
        SCOPED_TRACE(sfac + unit);
        reset_model_file_notices();
        MessageBoxes boxes;
        load_ins(head + sfac + unit + atoms);
        EXPECT_EQ(M.reader_error, 0);
        EXPECT_TRUE(boxes.empty()) << boxes;
        ASSERT_EQ(M.sfac_count, 25);
        for (std::size_t i = 0; i < names.size(); ++i) {
          EXPECT_EQ(M.sfac_names[i], names[i]) << i;
          EXPECT_EQ(M.unit_counts[i], static_cast<int>(i + 1)) << i;
        }
        EXPECT_EQ(M.atom_count, 2);
      }
  }
  // The cell contents of sucrose as a user continues them: UNIT 24 =, 44 =, 22.
  reset_model_file_notices();
  MessageBoxes boxes;
  load_ins(head + "SFAC C H =\n O\nUNIT 24 =\n 44 =\n 22\nC1 1 0.1 0.2 0.3 11 0.02\nO1 3 0.3 0.3 0.3 11 0.02\nEND\n");
  EXPECT_EQ(M.reader_error, 0);
  EXPECT_TRUE(boxes.empty()) << boxes;
  ASSERT_EQ(M.sfac_count, 3);
  EXPECT_EQ(M.sfac_names[2], "O");
  EXPECT_EQ(M.unit_counts[0], 24);
  EXPECT_EQ(M.unit_counts[1], 44);
  EXPECT_EQ(M.unit_counts[2], 22);
}

// A "=" glued to a card's last field is no continuation mark, as every reader of cards takes it: the field
// holds it and is refused naming the file and the line, where it was once read as the mark. A mark before a
// comment continues the card.
TEST_F(ShelxCards, AnEqualsSignGluedToTheLastFieldIsNoContinuation) {
  const std::string head = "TITL x\nCELL 0.71073 10 11 12 90 100 90\nLATT 1\n";  // SFAC on line 4
  const std::string atoms = "C1 1 0.1 0.2 0.3 11 0.02\nEND\n";
  struct Case {
    std::string cards;
    const char* said;  // empty: read, C H O with 24 44 22
  } cases[] = {
      {"SFAC C H O\nUNIT 24 44=\n 22\n",
       "test.ins, line 5: 44= is not a number (the UNIT count): the model is read no further"},
      {"SFAC C H=\n O\nUNIT 24 44 22\n",
       "test.ins, line 4: the \"=\" of H= is no continuation mark, which stands apart from the last field (the SFAC "
       "card)"},
      {"SFAC C =\n H =\n O=\nUNIT 24 44 22\n",
       "test.ins, line 6: the \"=\" of O= is no continuation mark, which stands apart from the last field (the SFAC "
       "card)"},
      {"SFAC C H O\nUNIT 24 44 = ! the rest\n 22\n", ""},
      {"SFAC C H O\nUNIT 24 =\n 44 =\n 22\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cards);
    reset_model_file_notices();
    MessageBoxes boxes;
    load_ins(head + c.cards + atoms);
    if (*c.said == '\0') {
      EXPECT_EQ(M.reader_error, 0);
      EXPECT_TRUE(boxes.empty()) << boxes;
      ASSERT_EQ(M.sfac_count, 3);
      EXPECT_EQ(M.unit_counts[0], 24);
      EXPECT_EQ(M.unit_counts[1], 44);
      EXPECT_EQ(M.unit_counts[2], 22);
      continue;
    }
    EXPECT_EQ(M.reader_error, 1);
    ASSERT_EQ(boxes.size(), 1u) << boxes;
    EXPECT_EQ(boxes[0].text, c.said);
  }
}

// A DISP card the solver and the refinement would stop at is refused where the user wrote it, naming the
// file and the line (it was passed over, and the solver later named shelxs.ins, line 7): one without f' and
// f'', and one for a name that is no element. A whole card, also one continued on the next line or with the
// element as $C, is taken with its numbers.
TEST_F(ShelxCards, DispCardsWithoutTheirNumbersOrElementAreRefused) {
  const std::string head = "TITL x\nCELL 0.71073 10 11 12 90 100 90\nLATT 1\nSFAC C H O\n";  // DISP on line 5
  const std::string tail = "UNIT 8 8 4\nC1 1 0.1 0.2 0.3 11 0.02\nEND\n";
  struct Case {
    const char* card;
    const char* said;  // empty: taken
  } cases[] = {
      {"DISP C 0.1", "test.ins, line 5: the DISP card of C gives one number: it takes f' and f'' (and mu)."},
      {"DISP C", "test.ins, line 5: the DISP card of C gives no number: it takes f' and f'' (and mu)."},
      {"DISP", "test.ins, line 5: the DISP card names no element: it takes an element with its f' and f'' (and mu)."},
      {"DISP Xx 0.1 0.2",
       "test.ins, line 5: Xx on the DISP card is no element: it takes an element with its f' and "
       "f'' (and mu)."},
      {"DISP C 0.1 0.2 5", ""},
      {"DISP $O 0.1 =\n 0.2 5", ""},
      {"DISP Fe 0.1 0.2", ""},  // an element the SFAC cards do not name: passed over, as before
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    reset_model_file_notices();
    MessageBoxes boxes;
    load_ins(head + c.card + "\n" + tail);
    if (*c.said == '\0') {
      EXPECT_EQ(M.reader_error, 0);
      EXPECT_TRUE(boxes.empty()) << boxes;
      continue;
    }
    EXPECT_EQ(M.reader_error, 1);
    EXPECT_EQ(M.reader_line, 5);
    EXPECT_EQ(M.reader_message, c.said);
  }
  load_ins(head + "DISP $O 0.1 =\n 0.2 5\n" + tail);
  EXPECT_DOUBLE_EQ(M.sfac(3)[sfac::FPRIME], 0.1);
  EXPECT_DOUBLE_EQ(M.sfac(3)[sfac::FDOUBLEPRIME], 0.2);
  EXPECT_DOUBLE_EQ(M.sfac(3)[sfac::ABSORPTION], 5);
}

TEST_F(ShelxCards, SfacShortFormTakesTheRadiationsTable) {
  // Fe at Mo K-alpha (International Tables Vol. C, Table 4.2.6.8): f' 0.3463, f'' 0.8444;
  // at Cu K-alpha: f' -1.1336, f'' 3.1974.
  struct Case {
    const char* lambda;
    double fp, fpp;
  } cases[] = {{"0.71073", 0.3463, 0.8444}, {"1.54178", -1.1336, 3.1974}};
  for (const auto& c : cases) {
    MessageBoxes boxes;
    load_ins(std::string("CELL ") + c.lambda + " 10 10 10 90 90 90\nSFAC c fe _Xx\nUNIT 1 1\nEND\n");
    EXPECT_TRUE(boxes.has("Unrecognised atom type Xx      ")) << boxes;
    ASSERT_EQ(M.sfac_count, 2);
    EXPECT_EQ(M.sfac_names[1], "Fe");
    EXPECT_NEAR(M.sfac(2)[sfac::FPRIME], c.fp, 0.02) << c.lambda;
    EXPECT_NEAR(M.sfac(2)[sfac::FDOUBLEPRIME], c.fpp, 0.02) << c.lambda;
    EXPECT_NEAR(M.sfac(1)[0], 2.31, 1e-6);  // a1 of carbon
    EXPECT_NEAR(M.sfac(1)[sfac::COVALENT_RADIUS], 0.76, 0.05);
  }
  // Another wavelength goes to the dispersion service.
  model_services().fprime = [](std::string_view s, double lambda, double& fp, double& fpp, double& mu) {
    fp = lambda;
    fpp = s == "Fe" ? 1 : 2;
    mu = 3;
  };
  load_ins("CELL 0.9 10 10 10 90 90 90\nSFAC Fe\nUNIT 1\nEND\n");
  EXPECT_EQ(M.sfac(1)[sfac::FPRIME], 0.9);
  EXPECT_EQ(M.sfac(1)[sfac::FDOUBLEPRIME], 1);
  EXPECT_EQ(M.sfac(1)[sfac::ABSORPTION], 3);
}

TEST_F(ShelxCards, SfacNeutronTakesScatteringLengths) {
  model_services().probe_radiation = [] { return std::string("neutron"); };
  double seen = -1;
  model_services().modify_h_absorption = [&](double& v) {
    seen = v;
    v = 40;
  };
  load_ins("CELL 1.798 10 10 10 90 90 90\nSFAC C H\nUNIT 1 1\nEND\n");
  ASSERT_EQ(M.sfac_count, 2);
  // Carbon: coherent length 0.6646e-12 cm in the c slot, the Gaussians 0.
  EXPECT_NEAR(M.sfac(1)[8], 0.6646, 0.001);
  EXPECT_EQ(M.sfac(1)[0], 0.0);
  EXPECT_EQ(M.sfac(1)[sfac::FPRIME], 0.0);
  // Hydrogen at 1.798 A: incoherent 80.26 b + absorption 0.3326 b.
  EXPECT_NEAR(seen, 80.26 + 0.3326, 0.05);
  EXPECT_EQ(M.sfac(2)[sfac::ABSORPTION], 40.0);
}

TEST_F(ShelxCards, SfacLongForm) {
  MessageBoxes boxes;
  load_ins(
      "CELL 0.71073 10 10 10 90 90 90\n"
      "SFAC FE 11.7695 4.7611 7.3573 0.3072 3.5222 15.3535 2.3045 76.8805 1.0369 =\n"
      "   0.3463 0.8444 100.5 1.25\n"
      "SFAC 1X 11.7695 4.7611 7.3573 0.3072 3.5222 15.3535 2.3045 76.8805 1.0369 0 0 0\n"
      "SFAC\n"
      "UNIT 4\nEND\n");
  ASSERT_EQ(M.sfac_count, 1) << boxes;
  EXPECT_EQ(M.sfac_names[0], "Fe");
  EXPECT_DOUBLE_EQ(M.sfac(1)[0], 11.7695);
  EXPECT_DOUBLE_EQ(M.sfac(1)[8], 1.0369);
  EXPECT_DOUBLE_EQ(M.sfac(1)[sfac::ABSORPTION], 100.5);
  EXPECT_DOUBLE_EQ(M.sfac(1)[sfac::COVALENT_RADIUS], 1.25);
  EXPECT_GT(M.sfac(1)[sfac::VDW_RADIUS], 1.0);  // from the element table
  EXPECT_EQ(M.unit_counts[0], 4);
  ASSERT_EQ(boxes.size(), 2u) << boxes;
  EXPECT_EQ(boxes[0].text,
            "Second entry on SFAC card must be an element name.%nlSFAC 1X 11.7695 4.7611 7.3573 "
            "0.3072 3.5222 15.3535 2.3045 7");
  EXPECT_EQ(boxes[1].text, "SFAC card has no entries.%nlSFAC");
}

TEST_F(ShelxCards, UnitMustMatchSfac) {
  MessageBoxes boxes;
  load_ins("SFAC C H\nUNIT 1 2 3\nEND\n");
  EXPECT_TRUE(
      boxes.has("test.ins, line 2: SFAC and UNIT entries not matched !! (2 SFAC elements, 3 UNIT counts); "
                "the UNIT card is passed over"))
      << boxes;
  EXPECT_EQ(M.reader_error, 0);
  EXPECT_EQ(M.unit_counts[0], 0);
  EXPECT_EQ(M.unit_line, 0);
  load_ins("TITL x\nSFAC C H\nUNIT 1.5 2.49\nEND\n");
  EXPECT_EQ(M.unit_counts[0], 2);
  EXPECT_EQ(M.unit_counts[1], 2);
  EXPECT_EQ(M.unit_line, 3);
}

// A card is read to column 80 and its continuation line to column 66, as the format has it: what a line holds
// beyond them is lost, and the box names the file, the line and the text cut off. An SFAC card of 30 elements
// on 83 columns loses its last element, and the UNIT card then counts one more. A comment (after "!") and a
// line whose values the model does not take may run on.
TEST_F(ShelxCards, TextBeyondTheColumnsOfACardIsNamed) {
  const std::string thirty = "SFAC C H O N F B Mg Al Si P S Cl K Ca Ti V Cr Mn Fe Co Ni Cu Zn Ga Ge As Se Br I Sr";
  ASSERT_EQ(thirty.size(), 83u);
  std::string units = "UNIT";
  for (int i = 0; i < 30; ++i) units += " 1";
  const std::string atom = "C1    1    0.100000    0.200000    0.300000    11.00000    0.05000";
  struct Case {
    const char* what;
    std::string cards;
    std::vector<std::string> said;
    int sfac_count;
  } cases[] = {
      {"an SFAC card of 83 columns",
       thirty + "\n" + units + "\n",
       {"test.ins, line 2: the SFAC card is cut at column 80, as the format reads it: \"Sr\" (columns 82-83) is not "
        "read",
        "test.ins, line 3: SFAC and UNIT entries not matched !! (29 SFAC elements, 30 UNIT counts); the UNIT card is "
        "passed over"},
       29},
      {"a continuation line of 68 columns",
       "SFAC C H =\n" + std::string(58, ' ') + "N O     Cl\nUNIT 1 1 1 1\n",
       {"test.ins, line 3: the continuation line of the SFAC card is cut at column 66, as the format reads it: \"Cl\" "
        "(columns 67-68) is not read"},
       4},
      {"an atom with its U beyond column 80",
       "SFAC C\nUNIT 1\n" + atom + std::string(14, ' ') + "0.07\n",
       {"test.ins, line 4: the card of atom C1 is cut at column 80, as the format reads it: \"0.07\" (columns 81-84) "
        "is not read"},
       1},
      {"a comment beyond column 80", "SFAC C ! " + std::string(80, 'x') + "\nUNIT 1\n", {}, 1},
      {"a long REM and a long instruction the model does not take",
       "REM " + std::string(90, 'r') + "\nSFAC C\nUNIT 1\nWGHT 0.1 " + std::string(80, ' ') + "0.2\n",
       {},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MessageBoxes boxes;
    load_ins_told("TITL t\n" + c.cards + "END\n");
    EXPECT_EQ(M.reader_error, 0);
    EXPECT_EQ(M.sfac_count, c.sfac_count);
    ASSERT_EQ(boxes.size(), c.said.size()) << boxes;
    for (std::size_t i = 0; i < c.said.size(); ++i) EXPECT_EQ(boxes[i].text, c.said[i]);
  }
}

TEST_F(ShelxCards, NewerInstructionsAndIncludeLinesAreSkipped) {
  MessageBoxes boxes;
  const int status = load_ins(std::string(HEAD) +
                              "RIGU_CCF3 O1 > F9\n"
                              "ABIN 1 2\n"
                              "XNPD 0.001\n"
                              "NEUT\n"
                              "ANSC 1 2 3 4 5 6\n"
                              "ANSR 0.001\n"
                              "LONE C1 1.0\n"
                              "+extra.ins\n"
                              "C1 1 0.1 0.2 0.3 11.0 0.05\n"
                              "END\n");
  EXPECT_EQ(M.reader_error, 0) << boxes;
  EXPECT_EQ(status, reader_status::USED_INS);
  EXPECT_EQ(M.atom_count, 1);
  EXPECT_TRUE(boxes.empty()) << boxes;
  for (const char* k : {"RIGU", "ABIN", "XNPD", "NEUT", "ANSC", "ANSR", "LONE", "PRIG", "WIGL", "TWST", "BEDE", "NOTR",
                        "HOPE", "AFIX", "HKLF", "STIR", "L.S.", "rigu", "REM"})
    EXPECT_TRUE(is_skipped_instruction(k)) << k;
  EXPECT_FALSE(is_skipped_instruction("C1"));
}

TEST_F(ShelxCards, CommentsBlanksTitleTempFragAndEnd) {
  MessageBoxes boxes;
  load_ins(
      "TITL  a title with words ! and a comment\n"
      "    continuation of a title line\n"
      "REM C9 1 0 0 0\n"
      "CELL 0.71073 10 10 10 90 90 90 ! comment\n"
      "SFAC C\nUNIT 1\n"
      "REM V = 1000.0\n"
      "C0 1 0 0 0 11 0.05 V = 12\n"
      "TEMP -100\n"
      "EXTI 0.0123\n"
      "FRAG 17 1 1 1 90 90 90\n"
      "C7 1 0.1 0.2 0.3\n"
      "FEND\n"
      "C1 1 0.1 0.2 0.3 11.0 0.05\n"
      "HKLF 4\n"
      "C2 1 0.1 0.2 0.3 11.0 0.05\n"
      "END\n"
      "C3 1 0.1 0.2 0.3 11.0 0.05\n");
  EXPECT_EQ(M.title, "a title with words");
  EXPECT_EQ(M.temperature, 173);
  EXPECT_DOUBLE_EQ(M.extinction, 0.0123);
  ASSERT_EQ(M.atom_count, 2) << boxes;  // C1 and C2: HKLF does not end an .ins
  EXPECT_EQ(M.labels[0], "C1");
  EXPECT_EQ(M.labels[1], "C2");

  // TEMP without a value, a file without END, and a FRAG block running to the end of the file.
  load_ins("TEMP\nSFAC C\nUNIT 1\nC1 1 0.1 0.2 0.3\nFRAG 17\nC2 1 0 0 0\n");
  EXPECT_EQ(M.temperature, 298);
  EXPECT_EQ(M.atom_count, 1);
  EXPECT_EQ(M.reader_error, 0);
}

TEST_F(ShelxCards, ColumnOneDroppedWhenEveryLineIsIndented) {
  load_ins(" CELL 0.71073 10 10 10 90 90 90\n SFAC C\n UNIT 1\n C1 1 0.1 0.2 0.3\n\n END\n");
  EXPECT_EQ(M.skip_column1, 1);
  EXPECT_EQ(M.atom_count, 1);
  EXPECT_EQ(M.cell.parameters()[0], 10);
}

TEST_F(ShelxCards, UnreadableFieldsStopTheLoad) {
  MessageBoxes boxes;
  load_ins(std::string(HEAD) + "C1 1 0.1 0.2x 0.3\nC2 1 0.1 0.2 0.3\nEND\n");
  EXPECT_EQ(M.reader_error, 1);
  EXPECT_EQ(M.reader_status, reader_status::FFORMT_ERROR);
  EXPECT_EQ(M.atom_count, 0);
  // One box, the reader's, which names the file and the line; the decoder shows none of its own.
  ASSERT_EQ(boxes.size(), 1u) << boxes;
  EXPECT_EQ(boxes[0].text, "test.ins, line 7: 0.2x is not a number (y of atom C1): the model is read no further");

  // A CELL card with a letter in an edge, loaded twice as a job does: the reader's box alone, once.
  reset_model_file_notices();
  boxes.clear();
  const std::string cell = "TITL test\nCELL 0.71073 7.7x60 8.6638 10.8118 90.000 102.982 90.000\nSFAC C\nEND\n";
  load_ins(cell);
  load_ins(cell);
  EXPECT_EQ(M.reader_status, reader_status::FFORMT_ERROR);
  ASSERT_EQ(boxes.size(), 1u) << boxes;
  EXPECT_EQ(
      boxes[0].text,
      "test.ins, line 2: 7.7x60 is not a number (the cell edge a on the CELL card): the model is read no further");

  load_ins(std::string(HEAD) + "C1 x 0.1 0.2 0.3\nEND\n");
  EXPECT_EQ(M.reader_status, reader_status::IFORMT_ERROR);
  load_ins(std::string(HEAD) + "EXTI abc\nEND\n");
  EXPECT_EQ(M.reader_status, reader_status::BAD_EXTI);
  EXPECT_EQ(reader_status_text(25), "SXMDLIN1 fails");
}

TEST_F(ShelxCards, ModesAndMissingFiles) {
  dir.write("test.ins", "CELL 0.71073 10 10 10 90 90 90\nEND\n");
  dir.write("test.res", "CELL 0.71073 20 20 20 90 90 90\nEND\n");
  const ShelxFiles files{dir / "test.ins", dir / "test.res", {}};
  int mode = 7;
  load_shelx_model(mode, files);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(M.cell.parameters()[0], 10);
  EXPECT_EQ(M.reader_status, reader_status::USED_INS);
  mode = 2;
  load_shelx_model(mode, files);
  EXPECT_EQ(M.cell.parameters()[0], 20);
  EXPECT_EQ(M.reader_status, reader_status::USED_RES);

  MessageBoxes boxes;
  STRUCTURE_MODEL.quiet = 0;
  mode = 0;
  load_shelx_model(mode, files);
  EXPECT_EQ(M.reader_error, 1);
  EXPECT_EQ(M.reader_status, reader_status::NO_FILE);
  EXPECT_TRUE(boxes.has("No suitable files"));
  EXPECT_EQ(M.quiet, 1);
}

// A listing in the layout SHELXL writes: the echo of the instructions, then the atom table with a
// line of standard uncertainties under each atom.
std::string listing(bool hfix, bool cgls, bool table) {
  std::string l =
      " TITL listing test\n"
      " CELL 0.71073 10 11 12 90 95 90\n"
      " ZERR 2 0.001 0.001 0.001 0 0.01 0\n"
      " LATT 1\n"
      " SFAC C O\n"
      " UNIT 4 2\n";
  if (cgls) l += " CGLS 10\n";
  if (hfix) l += " HFIX 43 C1\n";
  l += " FVAR 1.0\n"
       " C1 1 0.1 0.2 0.3 11.0 0.05\n"
       " O12345 2 0.4 0.5 0.6 11.0 0.05\n"
       " HKLF 4\n"
       "\n"
       " Some text of the refinement\n";
  if (table) {
    // Atom lines: label in columns 2-5, x y z from column 11, occupancy from 43, U from 55; the
    // su line under each in the same columns.
    const fortio::Format atom("(1X,A4,5X,3F10.5,2X,F10.5,2X,6F10.5)");
    const fortio::Format su("(10X,3F10.5,2X,F10.5,2X,6F10.5)");
    l +=
        " ATOM         x         y         z         sof       U11       U22       U33       U23       U13       U12\n";
    l += "\n" +
         fortio::formatted(atom, "C1", 0.11111, 0.22222, 0.33333, 1.0, 0.011, 0.022, 0.033, 0.004, 0.005, 0.006) + "\n";
    if (!cgls)
      l += fortio::formatted(su, 0.00011, 0.00012, 0.00013, 0.0, 0.00101, 0.00102, 0.00103, 0.00104, 0.00105, 0.00106) +
           "\n\n";
    l += fortio::formatted(atom, "O123", 0.44444, 0.55555, 0.66666, 0.5, 0.02, 0.0, 0.0, 0.0, 0.0, 0.0) + "\n";
    if (!cgls) l += fortio::formatted(su, 0.00021, 0.00022, 0.00023, 0.003, 0.00201, 0.0, 0.0, 0.0, 0.0, 0.0) + "\n\n";
    l += "\n Final Structure Factor Calculation\n";
  }
  return l;
}

// Numbers that cannot be, and files cut short, through the one reader every module loads its model with.
// The line numbers count the six lines of HEAD.
TEST_F(ShelxCards, ImpossibleNumbersAndCutFilesAreTold) {
  struct Case {
    const char* what;
    std::string text;
    int error;         // the reader's error flag after the load
    const char* said;  // the box, also kept as the reader's message; nullptr: nothing is said
  };
  const std::string head = HEAD;
  const Case cases[] = {
      {"x no number", head + "FVAR 1.0\nO1 3 nan 0.2 0.3 11.0 0.05\nEND\n", 1,
       "test.ins, line 8: atom O1 has x = nan, which is no number."},
      {"x far away", head + "FVAR 1.0\nO1 3 1e30 0.2 0.3 11.0 0.05\nEND\n", 1,
       "test.ins, line 8: atom O1 has x = 1e30, more than 5 cells from the origin."},
      {"y far away through its free variable", head + "FVAR 1.0 1e30\nO1 3 0.1 21.0 0.3 11.0 0.05\nEND\n", 1,
       "test.ins, line 8: atom O1 has y = 21.0 (1e+30 decoded), more than 5 cells from the origin."},
      {"a fixed 10.25 is 0.25", head + "O1 3 10.25 -4.5 0.3 11.0 0.05\nEND\n", 0, nullptr},
      {"occupancy no number", head + "O1 3 0.1 0.2 0.3 nan 0.05\nEND\n", 1,
       "test.ins, line 7: atom O1 has the occupancy nan, which is no number."},
      {"Uiso no number", head + "O1 3 0.1 0.2 0.3 11.0 inf\nEND\n", 1,
       "test.ins, line 7: atom O1 has Uiso = inf, which is no number."},
      {"U22 no number", head + "O1 3 0.1 0.2 0.3 11.0 0.01 nan =\n 0.03 0 0 0\nEND\n", 1,
       "test.ins, line 7: atom O1 has U22 = nan, which is no number."},
      {"U11 of 1e30", head + "O1 3 0.1 0.2 0.3 11.0 1e30 0.02 0.03 0 0 0\nEND\n", 1,
       "test.ins, line 7: atom O1 has U11 = 1e30, a displacement of no atom (10 A^2 at most)."},
      {"Uiso through its free variable", head + "FVAR 1.0 1e9\nO1 3 0.1 0.2 0.3 11.0 21.0\nEND\n", 1,
       "test.ins, line 8: atom O1 has Uiso = 21.0 (1e+09 decoded), a displacement of no atom (10 A^2 at most)."},
      {"a riding Uiso", head + "O1 3 0.1 0.2 0.3 11.0 -1.2\nEND\n", 0, nullptr},
      {"occupancy of 1e30", head + "O1 3 0.1 0.2 0.3 1e30 0.05\nEND\n", 1,
       "test.ins, line 7: atom O1 has the occupancy 1e30, which is no fraction of an atom on its site."},
      {"a negative UNIT count", "TITL t\nSFAC C H\nUNIT 4 -2\nEND\n", 1,
       "test.ins, line 3: the UNIT count -2 is no count of atoms."},
      {"free variable no number", head + "FVAR 1.0 nan\nEND\n", 1,
       "test.ins, line 7: the FVAR value nan is no number."},
      {"cut after an atom", head + "O1 3 0.1 0.2 0.3 11.0 0.05\nO2 3 0.1 0.", 0,
       "test.ins ends at line 8 without END: the model may be incomplete"},
      {"cut inside a continued atom", head + "O1 3 0.1 0.2 0.3 11.0 0.011 0.022 =\n", 1,
       "test.ins ends at line 7 without END, inside the card of atom O1 (continued with = on line 7): the model "
       "may be incomplete"},
      {"cut inside FRAG", head + "FRAG 17\nC1 1 0.1 0.2 0.3\n", 0,
       "test.ins ends at line 8 inside the FRAG block of line 7, without FEND and END: the model may be incomplete"},
      {"HKLF and no END", head + "O1 3 0.1 0.2 0.3 11.0 0.05\nHKLF 4\n", 0, nullptr},
      {"nothing that could be read", "%% random bytes\n\x01\x02 and more\n", 0,
       "test.ins holds no SHELX instruction that could be read: no model is read from it"},
      {"a field that cannot be read", head + "O1 3 0.1 0.2 0.3x 11.0 0.05\nEND\n", 1,
       "test.ins, line 7: 0.3x is not a number (z of atom O1): the model is read no further"},
      {"a cell edge that cannot be read", "TITL t\nCELL 0.71073 7.7x60 8.6638 10.8118 90 102.982 90\nEND\n", 1,
       "test.ins, line 2: 7.7x60 is not a number (the cell edge a on the CELL card): the model is read no further"},
      {"an angle that cannot be read", "TITL t\nCELL 0.71073 7.7160 8.6638 10.8118 90 1O2.982 90\nEND\n", 1,
       "test.ins, line 2: 1O2.982 is not a number (the cell angle beta on the CELL card): the model is read no "
       "further"},
      {"a wavelength that cannot be read", "TITL t\nCELL 0,71073 7.7160 8.6638 10.8118 90 102.982 90\nEND\n", 0,
       "test.ins, line 2: the CELL card cannot be read (8 values where it takes seven: the wavelength and a, b, c, "
       "alpha, beta, gamma); the card is passed over"},
      {"an SFAC number that cannot be read", head + "O1 3a 0.1 0.2 0.3 11.0 0.05\nEND\n", 1,
       "test.ins, line 7: 3a is not a whole number (the SFAC number of atom O1): the model is read no further"},
      {"a U that cannot be read", head + "C1A 1 0.1 0.2 0.3 11.0 0.05 0.05 0.05 0.0l 0.0 0.0\nEND\n", 1,
       "test.ins, line 7: 0.0l is not a number (U23 of atom C1A): the model is read no further"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_model_file_notices();
    MessageBoxes boxes;
    load_ins(c.text);
    EXPECT_EQ(M.reader_error, c.error);
    if (!c.said) {
      EXPECT_TRUE(boxes.empty()) << boxes;
      EXPECT_EQ(M.reader_message, "");
      continue;
    }
    EXPECT_TRUE(boxes.has(c.said)) << boxes;
    EXPECT_EQ(M.reader_message, c.said);
    const bool undecoded =
        M.reader_status >= reader_status::AFORMT_ERROR && M.reader_status <= reader_status::IFORMT_ERROR;
    if (c.error != 0 && M.reader_status != reader_status::NO_END && !undecoded) {
      EXPECT_EQ(M.reader_status, reader_status::IMPOSSIBLE_NUMBER);
      EXPECT_EQ(M.atom_count, 0);  // the atom that holds the number is not in the model
    }
  }
  load_ins(head + "O1 3 10.25 -4.5 0.3 11.0 0.05\nEND\n");
  EXPECT_DOUBLE_EQ(M.xyz[0][0], 0.25);
  EXPECT_DOUBLE_EQ(M.xyz[0][1], -4.5);

  // A cut file is told once in a job, however often the modules load it; so is a number refused.
  reset_model_file_notices();
  MessageBoxes boxes;
  load_ins(head);
  load_ins(head);
  EXPECT_EQ(boxes.size(), 1u) << boxes;
  EXPECT_EQ(M.reader_message, "test.ins ends at line 6 without END: the model may be incomplete");
  load_ins(head + "FVAR 1 nan\nEND\n");
  load_ins(head + "FVAR 1 nan\nEND\n");
  EXPECT_EQ(boxes.size(), 2u) << boxes;
  EXPECT_EQ(M.reader_message, "test.ins, line 7: the FVAR value nan is no number.");
}

TEST_F(ShelxCards, ListingGivesRefinedCoordinates) {
  dir.write("test.res", std::string(HEAD) + "C9 1 0.9 0.9 0.9\nEND\n");
  const auto lst = dir.write("shelxl.lst", listing(false, false, true));
  load_best_shelx_model({dir / "test.ins", dir / "test.res", lst});
  EXPECT_EQ(M.reader_error, 0);
  EXPECT_EQ(M.reader_status, reader_status::USED_LISTING);
  EXPECT_EQ(M.title, "listing test");
  ASSERT_EQ(M.atom_count, 2);
  EXPECT_EQ(M.labels[0], "C1");
  EXPECT_EQ(M.labels[1], "O12345");  // the echo holds the whole label
  EXPECT_EQ(M.atom_type[1], 2);
  EXPECT_DOUBLE_EQ(M.xyz[0][0], 0.11111);
  EXPECT_DOUBLE_EQ(M.xyz_su[0][2], 0.00013);
  EXPECT_DOUBLE_EQ(M.u[0][5], 0.006);
  EXPECT_DOUBLE_EQ(M.u_su[0][5], 0.00106);
  EXPECT_DOUBLE_EQ(M.occupancy[1], 0.5);
  EXPECT_DOUBLE_EQ(M.occupancy_su[1], 0.003);
}

TEST_F(ShelxCards, CglsListingHasNoStandardUncertainties) {
  const auto lst = dir.write("shelxl.lst", listing(false, true, true));
  load_best_shelx_model({{}, {}, lst});
  EXPECT_EQ(M.reader_status, reader_status::USED_LISTING);
  EXPECT_EQ(M.cgls_listing, 1);
  ASSERT_EQ(M.atom_count, 2);
  EXPECT_DOUBLE_EQ(M.xyz[1][2], 0.66666);
  EXPECT_EQ(M.xyz_su[0][0], 0.0);
}

TEST_F(ShelxCards, ListingFallsBackToResultFile) {
  dir.write("test.res", "CELL 0.71073 20 20 20 90 90 90\nSFAC C\nUNIT 1\nFVAR 0.5\nC9 1 0.9 0.9 0.9\nEND\n");
  const ShelxFiles files{dir / "test.ins", dir / "test.res", dir / "shelxl.lst"};
  struct Case {
    bool hfix, table;
  } cases[] = {{false, false}, {true, true}};
  for (const auto& c : cases) {
    dir.write("shelxl.lst", listing(c.hfix, false, c.table));
    load_best_shelx_model(files);
    EXPECT_EQ(M.reader_error, 0);
    EXPECT_EQ(M.reader_status, reader_status::USED_RES);
    EXPECT_EQ(M.listing_mode, 0);
    EXPECT_EQ(M.cell.parameters()[0], 20);
    ASSERT_EQ(M.atom_count, 1);
    EXPECT_EQ(M.labels[0], "C9");
    // The echo's free variables do not survive into the .res pass.
    EXPECT_EQ(M.free_variable_count, 1);
  }
  // A listing cut inside its atom table.
  std::string cut = listing(false, false, true);
  cut.resize(cut.find(" O123"));
  dir.write("shelxl.lst", cut);
  load_best_shelx_model(files);
  EXPECT_EQ(M.reader_status, reader_status::USED_RES);

  // An atom of the listing's table at no position: refused with the listing's line, and no other file stands
  // in for it.
  {
    std::string bad = listing(false, false, true);
    bad.replace(bad.find("   0.22222"), 10, "       NaN");
    dir.write("shelxl.lst", bad);
    MessageBoxes told;
    load_best_shelx_model(files);
    EXPECT_EQ(M.reader_error, 1);
    EXPECT_EQ(M.reader_status, reader_status::IMPOSSIBLE_NUMBER);
    EXPECT_TRUE(told.has("shelxl.lst, line 15: atom C1 has y = nan, which is no number.")) << told;
  }

  // No listing, no .res, no .ins.
  MessageBoxes boxes;
  STRUCTURE_MODEL.quiet = 0;
  load_best_shelx_model({dir / "a.ins", dir / "a.res", dir / "a.lst"});
  EXPECT_EQ(M.reader_error, 1);
  EXPECT_EQ(M.reader_status, reader_status::NO_FILE);
  EXPECT_TRUE(boxes.has("No suitable files"));
  STRUCTURE_MODEL.quiet = 1;
}

}  // namespace
}  // namespace orvex

namespace orvex {
namespace {

// Elements and counts for the crystal data's own SFAC and UNIT cards of n types: fourteen fields of five
// columns to a card (76 columns), the rest on further cards of the same name, as every reader of the suite
// reads them. The counts are worked out here: 2 (i + 1) for type i.
const char* const thirty[] = {"C", "H",  "N",  "O",  "F",  "B",  "Mg", "Al", "Si", "P",  "S",  "Cl", "K",  "Ca", "Ti",
                              "V", "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn", "Ga", "Ge", "As", "Se", "Br", "I",  "Sr"};
std::string cards_of(const char* keyword, int n, const std::function<std::string(int)>& field) {
  std::string out;
  for (int first = 0; first < n; first += 14) {
    std::string card = std::string(keyword) + "  ";
    for (int i = first; i < std::min(n, first + 14); ++i) {
      std::string f = field(i);
      f.resize(5, ' ');
      card += f;
    }
    out += std::string(xtalmath::trim_right(card)) + "\n";
  }
  return out;
}

TEST_F(ShelxCards, SfacAndUnitOnSeveralCardsAreReadWhole) {
  for (int n : {14, 16, 21, 30}) {
    SCOPED_TRACE(n);
    const std::string sfac = cards_of("SFAC", n, [](int i) { return std::string(thirty[i]); });
    const std::string unit = cards_of("UNIT", n, [](int i) { return std::to_string(2 * (i + 1)); });
    for (const std::string_view card : xtalmath::split_lines(sfac + unit)) EXPECT_LE(card.size(), 80u) << card;
    MessageBoxes boxes;
    reset_model_file_notices();
    load_ins("TITL x\nCELL 0.71073 20 20 20 90 90 90\n" + sfac + unit + "END\n");
    EXPECT_EQ(M.reader_error, 0);
    EXPECT_TRUE(boxes.empty()) << boxes;
    ASSERT_EQ(M.sfac_count, n);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(M.sfac_names[static_cast<std::size_t>(i)], thirty[i]);
      EXPECT_EQ(M.unit_counts[static_cast<std::size_t>(i)], 2 * (i + 1)) << thirty[i];
    }
    // The cell contents are those of the first UNIT card's line.
    EXPECT_EQ(M.unit_line, 3 + (n + 13) / 14);
  }
}

// A UNIT card counts the types that the cards before it left; a second UNIT card after the counts are whole,
// or a card that takes the counts past the types, is the one named, with its own line.
TEST_F(ShelxCards, TheUnitCardAtFaultIsNamedByItsLine) {
  struct Case {
    const char* what;
    const char* cards;  // after "SFAC C H O" on line 2
    const char* said;
    int c, h, o;  // the counts kept
  };
  const Case cases[] = {
      {"two counts, then two more", "UNIT 24 44\nUNIT 22 7\n",
       "test.ins, line 4: SFAC and UNIT entries not matched !! (3 SFAC elements, 4 UNIT counts on the UNIT cards "
       "from line 3); they are passed over",
       0, 0, 0},
      {"a second whole card", "UNIT 24 44 22\nUNIT 22 7 1\n",
       "test.ins, line 4: a second UNIT card, after the cell contents of line 3; it is passed over", 24, 44, 22},
      {"two counts and another card", "UNIT 24 44\nTEMP 20\n",
       "test.ins, line 3: SFAC and UNIT entries not matched !! (3 SFAC elements, 2 UNIT counts); the UNIT card "
       "is passed over",
       0, 0, 0},
      {"two counts and the end", "UNIT 24 44\n",
       "test.ins, line 3: SFAC and UNIT entries not matched !! (3 SFAC elements, 2 UNIT counts); the UNIT card "
       "is passed over",
       0, 0, 0},
      {"one and two", "UNIT 24\nUNIT 44 22\n", nullptr, 24, 44, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_model_file_notices();
    MessageBoxes boxes;
    load_ins(std::string("TITL x\nSFAC C H O\n") + c.cards + "END\n");
    EXPECT_EQ(M.reader_error, 0);
    if (c.said)
      EXPECT_TRUE(boxes.has(c.said)) << boxes;
    else
      EXPECT_TRUE(boxes.empty()) << boxes;
    EXPECT_EQ(M.unit_counts[0], c.c);
    EXPECT_EQ(M.unit_counts[1], c.h);
    EXPECT_EQ(M.unit_counts[2], c.o);
  }
}

// DISP gives a type f', f'' and mu in place of the tables', as the solver takes them; numbers that are no
// numbers, or no element's, refuse the file with its line, as any impossible number does.
TEST_F(ShelxCards, DispCardsAreTakenOrRefused) {
  load_ins(std::string(HEAD).replace(std::string(HEAD).find("UNIT"), 0,
                                     "DISP C 0.1 0.2 30.5\nDISP $O -0.25 1.5\nDISP Fe 1 2 3\n") +
           "END\n");
  EXPECT_EQ(M.reader_error, 0);
  EXPECT_DOUBLE_EQ(M.sfac(1)[sfac::FPRIME], 0.1);
  EXPECT_DOUBLE_EQ(M.sfac(1)[sfac::FDOUBLEPRIME], 0.2);
  EXPECT_DOUBLE_EQ(M.sfac(1)[sfac::ABSORPTION], 30.5);
  EXPECT_DOUBLE_EQ(M.sfac(3)[sfac::FPRIME], -0.25);
  EXPECT_DOUBLE_EQ(M.sfac(3)[sfac::FDOUBLEPRIME], 1.5);
  EXPECT_EQ(M.unit_counts[2], 4);  // the UNIT card after them is read

  struct Case {
    const char* card;
    const char* said;
  };
  const Case cases[] = {
      {"DISP C 0.1 nan 5", "test.ins, line 6: f'' on the DISP card nan is no number."},
      {"DISP C nan nan nan", "test.ins, line 6: f' on the DISP card nan is no number."},
      {"DISP C 99999999 0.1 5",
       "test.ins, line 6: f' = 99999999 is beyond +-100 electrons, no element's anomalous scattering (the DISP "
       "card of C)."},
      {"DISP C 0.1 -99999999",
       "test.ins, line 6: f'' = -99999999 is beyond +-100 electrons, no element's anomalous scattering (the DISP "
       "card of C)."},
      {"DISP C 0.1 0.2 -5", "test.ins, line 6: mu = -5 on the DISP card is below 0 barns."},
      {"DISP C 0.1 0.2 1e9",
       "test.ins, line 6: mu = 1e+09 barns is beyond 10000000 barns per atom, no element's absorption (the DISP "
       "card of C)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    reset_model_file_notices();
    MessageBoxes boxes;
    std::string text = HEAD;
    text.insert(text.find("UNIT"), std::string(c.card) + "\n");
    load_ins(text + "END\n");
    EXPECT_EQ(M.reader_error, 1);
    EXPECT_EQ(M.reader_line, 6);
    EXPECT_TRUE(boxes.has(c.said)) << boxes;
  }
}

}  // namespace
}  // namespace orvex
