// Symmetry-operator text and comparisons.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "orvex/model/spacegroups.hpp"
#include "orvex/model/symmetry_text.hpp"
#include "orvex_test/test_data.hpp"
#include "symkit/gsp.hpp"
#include "symkit/triplet.hpp"

namespace {

// Checks the text form of symmetry operators and the comparisons made on their matrices and
// translations. The SCOUT tests go from single rows, through rows appended to one string, to whole
// operators that symkit parses back. The comparison tests pin down rounding tolerances and return
// codes, with 1 for a match. The character test at the end mixes two conventions: CKLAB returns 0
// for an accepted symbol, INTEG returns 1 for an accepted character.
struct RowCase {
  double c1, c2, c3, t;
  const char* text;
  double t_after;
};

TEST(Scout, RowTexts) {
  const RowCase cases[] = {
      {-1, 0, 0, 0.5, " 1/2 - X", 0.5},
      {0, -1, 0, 0, " - Y", 0},
      {0, 0, 1, 0.5, " 1/2 + Z", 0.5},
      {-1, 0, 0, -0.25, " 3/4 - X", 0.75},  // raised into [0,1) in the caller's variable
      {0, 1, 0, -1.5, " 1/2 + Y", 0.5},
      {1, -1, 0, 1.0 / 3, " 1/3 + X - Y", 1.0 / 3},
      {0, 0, 1, 1.0 / 6, " 1/6 + Z", 1.0 / 6},
      {0, 0, 1, 5.0 / 6, " 5/6 + Z", 5.0 / 6},
      {0, 0, 1, 0.75, " 3/4 + Z", 0.75},
      {0, 0, 1, 1.0, " 2/2 + Z", 1.0},  // not lowered: 1 is a whole cell translation
      {0, 0, 1, 5.0 / 12, " 5/12 + Z", 5.0 / 12},
      {0, 0, 1, 0.125, " 0.125000 + Z", 0.125},  // no multiple of 1/12: a decimal number
      {2, 0, 0, 0, " + 2.0X", 0},
      {-0.5, 0, 0, 0, " - 0.5X", 0},
      {0, 0, 0, 0, "", 0},
      {0, 0, 1, -1e300, " + Z", 0},  // raised in one step, not by 1.0 at a time
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.text);
    // scout_row writes the raised translation back through its last argument, so it gets a copy of
    // the const table's value. An input of -1.5 prints as 1/2 and leaves 0.5 here.
    double t = c.t;
    EXPECT_EQ(orvex::scout_row(c.c1, c.c2, c.c3, t), c.text);
    EXPECT_DOUBLE_EQ(t, c.t_after);
  }
}

TEST(Scout, AppendsAtThePosition) {
  // -x+1/2, -y, z+1/2 written as a SYMM card, rows joined with ",".
  std::string text = "SYMM  ";
  // The position is the 1-based column of the next character: six are already in the text, so
  // writing starts at 7. SCOUT moves it past what it appends, but a comma added by hand needs its
  // own increment, or the final size-plus-one check fails.
  int position = 7;
  double t1 = 0.5, t2 = 0, t3 = 0.5;
  orvex::SCOUT(text, position, -1, 0, 0, t1);
  text += ',';
  ++position;
  orvex::SCOUT(text, position, 0, -1, 0, t2);
  text += ',';
  ++position;
  orvex::SCOUT(text, position, 0, 0, 1, t3);
  EXPECT_EQ(text, "SYMM   1/2 - X, - Y, 1/2 + Z");
  EXPECT_EQ(position, static_cast<int>(text.size()) + 1);
}

TEST(Scout, OperatorTextJoinsTheRows) {
  // The same operator through the joining routine, each row written by SCOUT at the position given.
  const auto scout = [](std::string& text, int& position, double c1, double c2, double c3, double t) {
    // Here t is the lambda's own copy, so raising -0.5 to 0.5 does not reach the operator.
    orvex::SCOUT(text, position, c1, c2, c3, t);
  };
  const auto op = xtalmath::RealSymOp::from_rows({{{-1, 0, 0, 0.5}, {0, -1, 0, 0}, {0, 0, 1, -0.5}}});
  EXPECT_EQ(orvex::operator_text(op, scout), " 1/2 - X, - Y, 1/2 + Z");
  // Each row starts one column after the comma that ends the row before it.
  const auto columns = [](std::string& text, int& position, double, double, double, double) {
    // The mark records the column it was given and advances by its own length: "<1>" fills columns
    // 1 to 3, the comma takes 4, and the next row starts at 5.
    const std::string mark = "<" + std::to_string(position) + ">";
    text += mark;
    position += static_cast<int>(mark.size());
  };
  EXPECT_EQ(orvex::operator_text(op, columns), "<1>,<5>,<9>");
}

// Every operator of every group in sginfo.dat, written row by row and read back, is the same
// operator (translations modulo whole cell translations).
TEST(Scout, EveryTabulatedOperatorReadsBack) {
  orvex::SpaceGroupTable table;
  ASSERT_EQ(orvex::load_sginfo(orvex_test::data_file("sginfo.dat"), table), orvex::SginfoStatus::ok);
  // This bound and the one on the operator count at the end keep the test from passing on a nearly
  // empty table, where the loops would check little.
  ASSERT_GT(table.count(), 500);
  int operators = 0;
  for (const orvex::SpaceGroupEntry& e : table.entries) {
    SCOPED_TRACE(e.symbol);
    // GSPSEITZMATRICES is given no symbol and relies on the group set by this call, so the order
    // matters and a failure ends the test.
    ASSERT_EQ(symkit::GSPHALL(e.hall), 0);
    std::vector<xtalmath::RealSymOp> seitz;
    symkit::GSPSEITZMATRICES(seitz);
    for (const xtalmath::RealSymOp& original : seitz) {
      std::string text;
      int position = 1;
      for (int r = 0; r < 3; ++r) {
        if (r > 0) {
          text += ',';
          ++position;
        }
        // A copy again, since SCOUT may raise it in place and the original is compared below.
        double t = original.tran[static_cast<size_t>(r)];
        orvex::SCOUT(text, position, original.r(r, 0), original.r(r, 1), original.r(r, 2), t);
      }
      xtalmath::RealSymOp back;
      ASSERT_TRUE(symkit::parse_triplet(text, back)) << text;
      const auto exact_back = back.exact(symkit::written_tolerance);
      ASSERT_TRUE(exact_back) << text;
      const auto exact = original.exact(symkit::written_tolerance);
      ASSERT_TRUE(exact);
      // Wrapping both sides is needed because -1/4 is written as 3/4: the operator read back may
      // differ from the original by a whole cell.
      EXPECT_EQ(exact_back->wrapped(), exact->wrapped()) << text;
      ++operators;
    }
  }
  EXPECT_GT(operators, 4500);
}

TEST(Comparisons, MatrixEquality) {
  const xtalmath::Mat3 a{0, 1, 0, -1, 0, 0, 0, 0, 1};
  xtalmath::Mat3 b = a;
  EXPECT_EQ(orvex::MEQ(a, b), 1);
  // The two increments add up: an error of 0.0000005 is still equal, 0.0000015 is not, so the
  // tolerance lies between them.
  b[3] += 0.0000005;
  EXPECT_EQ(orvex::MEQ(a, b), 1);
  b[3] += 0.000001;
  EXPECT_EQ(orvex::MEQ(a, b), 0);
  xtalmath::Mat3 neg{};
  // Negating a zero gives -0.0, which compares equal to 0.0, so the zero elements do not disturb
  // the match.
  for (int i = 0; i < 9; ++i) neg[i] = -a[i];
  EXPECT_EQ(orvex::MEQ1(a, neg), 1);
  EXPECT_EQ(orvex::MEQ1(a, a), 0);
  const xtalmath::Mat3 r{-1, 0, 0, 0, 1, 0, 0, 0, -1};
  const xtalmath::Mat3 m{1, 0, 0, 0, -1, 0, 0, 0, 1};
  EXPECT_EQ(orvex::MEQ(r, r), 1);
  EXPECT_EQ(orvex::MEQ1(r, m), 1);
  EXPECT_EQ(orvex::MEQ(r, m), 0);
}

TEST(Comparisons, OppositeTranslations) {
  // The translations count as opposite when their sums are whole numbers on all three axes: 0.5 +
  // 0.5 and 0.25 + 0.75 both give 1, while 0.5 + 0 in the third check fails.
  EXPECT_EQ(orvex::MODT1({0.5, 0, 0.25}, {0.5, 0, 0.75}), 1);
  EXPECT_EQ(orvex::MODT1({0.5, 0, 0.25}, {-0.5, 0, -0.25}), 1);
  EXPECT_EQ(orvex::MODT1({0.5, 0, 0}, {0, 0, 0}), 0);
  // Sums that miss a whole number by rounding only: 1/3 + 2/3 as read from a file.
  EXPECT_EQ(orvex::MODT1({0.3333333, 0, 0}, {0.6666666, 0, 0}), 1);
}

TEST(Comparisons, CentringVectors) {
  struct Case {
    std::array<double, 3> t1;
    std::array<double, 3> t2;
    int lattice;
    int expected;
  };
  const double h = 0.5, t = 1.0 / 3, d = 2.0 / 3;
  // The lattice number selects the centring vectors that the difference may equal, modulo whole
  // cells: 2 takes (1/2,1/2,1/2), 5, 6 and 7 take one face each, 4 takes any of the three faces, 3
  // takes (1/3,2/3,2/3) or its negative.
  const Case cases[] = {
      {{h, h, h}, {0, 0, 0}, 2, 1},
      {{0, 0, 0}, {h, h, h}, 2, 1},
      {{h, h, 0}, {0, 0, 0}, 2, 0},
      {{h, h, 0}, {0, 0, 0}, 7, 1},
      {{0.75, 0.75, 0.25}, {0.25, 0.25, 0.25}, 7, 1},
      {{0, h, h}, {0, 0, 0}, 5, 1},
      {{h, 0, h}, {0, 0, 0}, 6, 1},
      {{h, 0, h}, {0, 0, 0}, 5, 0},
      {{0, h, h}, {0, 0, 0}, 4, 1},
      {{h, 0, h}, {0, 0, 0}, 4, 1},
      {{h, h, 0}, {0, 0, 0}, 4, 1},
      {{h, h, h}, {0, 0, 0}, 4, 0},
      {{t, d, d}, {0, 0, 0}, 3, 1},
      {{d, t, t}, {0, 0, 0}, 3, 1},
      {{t, 0, 0}, {0, t, t}, 3, 1},  // difference (1/3,-1/3,-1/3), the centring vector (1/3,2/3,2/3)
      {{t, t, t}, {0, 0, 0}, 3, 0},
      {{h, h, h}, {0, 0, 0}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.t1[0] << "," << c.t1[1] << "," << c.t1[2] << " lattice " << c.lattice);
    EXPECT_EQ(orvex::VEQ(c.t1, c.t2, c.lattice), c.expected);
  }
}

TEST(Comparisons, UnitInterval) {
  EXPECT_DOUBLE_EQ(orvex::RNORMX(-0.25), 0.75);
  EXPECT_DOUBLE_EQ(orvex::RNORMX(1.0), 0.0);
  EXPECT_DOUBLE_EQ(orvex::RNORMX(2.5), 0.5);
  EXPECT_DOUBLE_EQ(orvex::RNORMX(0.0), 0.0);
  // For -1e-20, adding 1 rounds to exactly 1.0, which lies outside the half-open interval. At
  // 1e300 a step of 1 changes nothing, so repeated subtraction would never end.
  for (double x : {-1e-20, 1e300, -1e300, 123456789.75}) {
    double r = orvex::RNORMX(x);
    EXPECT_GE(r, 0.0) << x;
    EXPECT_LT(r, 1.0) << x;
  }
  EXPECT_EQ(orvex::RNORMX(std::numeric_limits<double>::infinity()), 0.0);
  EXPECT_EQ(orvex::RNORMX(std::numeric_limits<double>::quiet_NaN()), 0.0);
}

TEST(Characters, TypeSymbolsAndDigits) {
  EXPECT_EQ(orvex::CKLAB("Cl"), 0);
  EXPECT_EQ(orvex::CKLAB("C"), 0);
  // Lower case and trailing blanks are accepted, but a text of blanks alone is refused like an
  // empty one.
  EXPECT_EQ(orvex::CKLAB("cl      "), 0);
  EXPECT_EQ(orvex::CKLAB("C1"), 1);
  EXPECT_EQ(orvex::CKLAB(""), 1);
  EXPECT_EQ(orvex::CKLAB("        "), 1);
  EXPECT_EQ(orvex::CKLAB("1C"), 1);
  EXPECT_EQ(orvex::CKLAB("C'"), 1);
  for (char c : std::string("0123456789.")) EXPECT_EQ(orvex::INTEG(c), 1) << c;
  for (char c : std::string(" -+/eEx")) EXPECT_EQ(orvex::INTEG(c), 0) << c;
}

}  // namespace
