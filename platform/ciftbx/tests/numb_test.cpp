// CIF numbers: the s.u. read from the digits of the mantissa, and the digits written set by the s.u.
#include "ciftbx/numb.hpp"

#include <gtest/gtest.h>

#include <cmath>

using ciftbx::format_numb;
using ciftbx::NumbStyle;
using ciftbx::parse_numb;

TEST(ParseNumb, ValuesAndUncertainties) {
  struct Case {
    const char* text;
    double value, su;
  } cases[] = {
      {"10.2345(12)", 10.2345, 0.0012}, {"5000", 5000.0, 0.0},
      {"1.2345(6)", 1.2345, 0.0006},    {"123(4)", 123.0, 4.0},
      {"-0.5(12)", -0.5, 1.2},          {"+.5", 0.5, 0.0},
      {"1.5e-3(2)", 0.0015, 0.0002},    {"1.5(2)e-3", 0.0015, 0.0002},
      {"2.50E2(15)", 250.0, 15.0},      {"12.(3)", 12.0, 3.0},
      {"0.0778", 0.0778, 0.0},          {"150(2)", 150.0, 2.0},
  };
  for (const Case& c : cases) {
    auto n = parse_numb(c.text);
    ASSERT_TRUE(n) << c.text;
    EXPECT_NEAR(n->value, c.value, 1e-12 * std::max(1.0, std::fabs(c.value))) << c.text;
    EXPECT_NEAR(n->su, c.su, 1e-15 + 1e-12 * c.su) << c.text;
  }
}

TEST(ParseNumb, NotNumbers) {
  for (const char* text : {"?", ".", "", "abc", "1.2(3", "1.2()", "1.2(x)", "inf", "nan", "-", "1e", "e5", "1.2.3",
                           "1,5", "0x10", "1.2(3)(4)", "'1.2'"})
    EXPECT_FALSE(parse_numb(text)) << text;
}

TEST(FormatNumb, DigitsSetByTheUncertainty) {
  NumbStyle zero;
  zero.leading_zero = true;
  struct Case {
    double value, su;
    const char* text;
  } cases[] = {
      {0.01234, 0.00012, "0.01234(12)"},  // two digits up to 19
      {10.23456, 0.0025, "10.235(3)"},    // 25 is above 19: one digit, rounded up
      {7.72031, 0.0003, "7.7203(3)"},
      {0.5, 0.01, "0.500(10)"},
      {1234.5, 12.0, "1235(12)"},
      {1234.5, 25.0, "1230(30)"},         // an s.u. in the tens keeps the value to tens
      {-0.00004, 0.0003, "0.0000(3)"},    // no negative zero
      {26.3731, 0.00097, "26.3731(10)"},  // 9.7 rounds up to 10 in the next decade
      {100.0, 2.0, "100(2)"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_numb(c.value, c.su, zero), c.text) << c.value << " " << c.su;
}

TEST(FormatNumb, WithoutUncertaintyAndLeadingZero) {
  NumbStyle bare;  // no leading zero
  NumbStyle single;
  single.single_precision = true;
  single.leading_zero = true;
  EXPECT_EQ(format_numb(0.01234, 0.00012, bare), ".01234(12)");
  EXPECT_EQ(format_numb(-0.5, 0.01, bare), "-.500(10)");
  EXPECT_EQ(format_numb(150.0f, 0.0, single), "150");
  EXPECT_EQ(format_numb(0.71073f, 0.0, single), "0.71073");
  EXPECT_EQ(format_numb(0.71073, 0.0, bare), ".71073");
  EXPECT_EQ(format_numb(0.1 + 0.2, 0.0, bare), ".3");  // 15 digits: no binary noise
  EXPECT_EQ(format_numb(-0.0, 0.0, bare), "0");
  EXPECT_EQ(format_numb(std::nan(""), 0.1, bare), "?");
}

TEST(FormatNumb, ReadsBackWithinItsOwnUncertainty) {
  for (double su : {0.00012, 0.0025, 0.3, 7.0, 19.0, 21.0}) {
    auto n = parse_numb(format_numb(12.345678, su, {}));
    ASSERT_TRUE(n);
    EXPECT_NEAR(n->value, 12.345678, n->su);
    EXPECT_NEAR(n->su, su, su * 0.3);
  }
}

// An s.u. and a value halfway between two last digits round up, as their decimal texts do: the published
// CIF of alert gives the cell angles of ZERR 0.0055 and 0.0065 as (6) and (7), and 0.0055 is the binary number
// 0.005499999999999999..., which rounding as it stands takes down. Expected texts worked out by hand.
TEST(FormatNumb, HalvesOfTheDecimalTextRoundUp) {
  NumbStyle zero;
  zero.leading_zero = true;
  struct Case {
    double value, su;
    const char* text;
  } cases[] = {
      {64.0859, 0.0055, "64.086(6)"},  // alert's alpha: 64.086(6) published
      {78.3544, 0.0065, "78.354(7)"},  // beta: 78.354(7)
      {63.5035, 0.0062, "63.504(6)"},  // gamma: value half up too
      {102.9825, 0.0015, "102.9825(15)"},
      {102.9825, 0.0095, "102.983(10)"},  // 9.5 thousandths: 10, two digits under the rule of 19
      {1.2345, 0.00035, "1.2345(4)"},     // 35 above 19: one digit, 3.5 up
      {0.1235, 0.0195, "0.12(2)"},        // 19.5 is 20, above 19: one digit
      {-1.2345, 0.00025, "-1.2345(3)"},
      {2.5, 1.5, "2.5(15)"},
      {2.5, 3.5, "3(4)"},  // a value at a half rounds away from zero too
      {-2.5, 3.5, "-3(4)"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_numb(c.value, c.su, zero), c.text) << c.value << " " << c.su;
}

TEST(FixedDecimal, RoundsTheDecimalTextHalfAwayFromZero) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {0.0055, 3, "0.006"},
      {0.0065, 3, "0.007"},
      {102.9825, 3, "102.983"},
      {1.005, 2, "1.01"},
      {2.675, 2, "2.68"},
      {-2.675, 2, "-2.68"},
      {-0.0004, 3, "0.000"},
      {0.5, 0, "1"},
      {1.25, 1, "1.3"},
      {7.0, 3, "7.000"},
      {0.04, 1, "0.0"},
      {123456.789, 2, "123456.79"},
      {1e20, 2, "100000000000000000000.00"},  // beyond the reach of whole units: as printf writes it
  };
  for (const Case& c : cases) EXPECT_EQ(ciftbx::fixed_decimal(c.value, c.decimals), c.text) << c.value;
  EXPECT_EQ(ciftbx::decimal_units(0.0055, -3), 6);
  EXPECT_EQ(ciftbx::decimal_units(0.0065, -3), 7);
  EXPECT_EQ(ciftbx::decimal_units(1250.0, 2), 13);
  EXPECT_FALSE(ciftbx::decimal_units(std::nan(""), 0));
}
