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
