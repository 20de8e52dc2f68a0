// The HKLF card as every reader of the suite takes it: its numbers (1e30 is 1e30, "2x" and "nan" are no
// numbers), the count of numbers it holds, and the limiting sphere that its matrix may take reflections
// beyond.
#include "orvex/reflections/hklf_card.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

namespace orvex {
namespace {

TEST(HklfCard, NumbersAsEveryReaderTakesThem) {
  struct Case {
    const char* field;
    bool number;
    double value;
  };
  const Case cases[] = {
      {"1", true, 1},     {"-1", true, -1},     {"+2", true, 2},       {"0.5", true, 0.5},       {".5", true, 0.5},
      {"5.", true, 5},    {"1e30", true, 1e30}, {"1E+30", true, 1e30}, {"2.5e-3", true, 2.5e-3}, {"-1.0E0", true, -1},
      {"2x", false, 0},   {"nan", false, 0},    {"inf", false, 0},     {"infinity", false, 0},   {"1e", false, 0},
      {"1e+", false, 0},  {"e5", false, 0},     {"-", false, 0},       {".", false, 0},          {"1.2.3", false, 0},
      {"0x10", false, 0}, {"1d3", false, 0},    {"1e400", false, 0},   {"", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    double v = -7;
    EXPECT_EQ(card_number(c.field, v), c.number);
    if (c.number) {
      EXPECT_EQ(v, c.value);
    }
  }
}

// The card's text after its keyword: the settings, or the fault with what a refusal names.
TEST(HklfCard, TheCardsNumbersAndFaults) {
  struct Case {
    const char* text;
    HklfCardFault fault;
    double code, scale, m11, m12, m22;
    const char* field;
  };
  const Case cases[] = {
      {" 4", HklfCardFault::none, 4, 1, 1, 0, 1, ""},
      {" 3 2.5", HklfCardFault::none, 3, 2.5, 1, 0, 1, ""},
      {" 4 1 0 1 0 1 0 0 0 0 1", HklfCardFault::none, 4, 1, 0, 1, 0, ""},
      {" 4 1 10 0 0 0 10 0 0 0 10", HklfCardFault::none, 4, 1, 10, 0, 10, ""},
      // 1e30 is read as 1e30 by every reader (the solver once read it as 1): the refusal comes from the
      // reflections it takes past the limiting sphere.
      {" 4 1 1e30 0 0 0 1e30 0 0 0 1e30", HklfCardFault::none, 4, 1, 1e30, 0, 1e30, ""},
      {" 4,1,2,0,0,0,2,0,0,0,2 ! doubled", HklfCardFault::none, 4, 1, 2, 0, 2, ""},
      {" 4 1 1 0 0 0 1 0 0 0 1 0", HklfCardFault::none, 4, 1, 1, 0, 1, ""},  // 12, 13 and 14 numbers
      {" 4 1 1 0 0 0 1 0 0 0 1 0 0", HklfCardFault::none, 4, 1, 1, 0, 1, ""},
      {" 4 1 1 0 0 0 1 0 0 0 1 0 0 0", HklfCardFault::none, 4, 1, 1, 0, 1, ""},
      {" 4 1 1 0 0 0 1 0 0 0 1 0 0 0 0", HklfCardFault::number_count, 0, 0, 0, 0, 0, ""},
      {" 4 1 1", HklfCardFault::number_count, 0, 0, 0, 0, 0, ""},
      {" 4 1 1 0 0 0 1 0 0 0", HklfCardFault::number_count, 0, 0, 0, 0, 0, ""},
      {" 4 1 1 0 0 0 0 0 0 0 1", HklfCardFault::singular_matrix, 0, 0, 0, 0, 0, ""},
      // Beyond single precision, where the solver judges the determinant: no matrix of axes.
      {" 4 1 1e300 0 0 0 1e300 0 0 0 1e300", HklfCardFault::singular_matrix, 0, 0, 0, 0, 0, ""},
      {" 4 1 2x 0 0 0 1 0 0 0 1", HklfCardFault::not_a_number, 0, 0, 0, 0, 0, "2x"},
      {" 4 1 1 0 0 0 nan 0 0 0 1", HklfCardFault::not_a_number, 0, 0, 0, 0, 0, "nan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const HklfCardReading r = read_hklf_card(c.text);
    EXPECT_EQ(r.fault, c.fault);
    EXPECT_EQ(r.field, c.field);
    EXPECT_EQ(r.fault == HklfCardFault::none, hklf_card_fault_words(r).empty());
    if (c.fault != HklfCardFault::none) continue;
    EXPECT_EQ(r.settings.code, c.code);
    EXPECT_EQ(r.settings.scale, c.scale);
    EXPECT_EQ(r.settings.matrix(1, 1), c.m11);
    EXPECT_EQ(r.settings.matrix(1, 2), c.m12);
    EXPECT_EQ(r.settings.matrix(2, 2), c.m22);
  }
  EXPECT_EQ(hklf_card_fault_words(read_hklf_card(" 4 1 1 0 0 0 1 0 0 0 1 0 0 0 0")),
            "the HKLF card gives 15 numbers, more than the 14 it holds");
}

// d = lambda / 2 is the last reflection any angle reaches (sin theta = 1). In a cubic cell of 10 A at
// 1 A, h00 has d = 10 / h: 19 0 0 (0.526 A) lies within the sphere, 21 0 0 (0.476 A) beyond it; taken through
// 10 I, 1 0 0 is 10 0 0 (1 A, within) and 3 0 0 is 30 0 0 (0.333 A, beyond).
// The kind of data is the card's first number without its sign and fraction; one beyond every kind (a fuzzed
// card's 1e39, which no int holds) is none of them.
TEST(HklfCard, TheKindOfData) {
  const std::pair<double, int> cases[] = {{4, 4},     {-3, 3},     {5.9, 5},       {1e6, 1000000},
                                          {1e39, -1}, {-1e39, -1}, {HUGE_VAL, -1}, {std::nan(""), -1}};
  for (const auto& [code, kind] : cases) {
    HklfSettings s;
    s.code = code;
    EXPECT_EQ(s.kind(), kind) << code;
  }
}

TEST(HklfCard, TheLimitingSphere) {
  const xtalmath::UnitCell cubic(10, 10, 10, 90, 90, 90);
  EXPECT_FALSE(beyond_limiting_sphere(cubic, 1.0, {19, 0, 0}));
  EXPECT_TRUE(beyond_limiting_sphere(cubic, 1.0, {21, 0, 0}));
  // 11 11 11: d = 10 / sqrt(363) = 0.5249 A; beyond at 1.1 A (half is 0.55), within at 1.0 A.
  EXPECT_FALSE(beyond_limiting_sphere(cubic, 1.0, {11, 11, 11}));
  EXPECT_TRUE(beyond_limiting_sphere(cubic, 1.1, {11, 11, 11}));
  HklfSettings ten;
  ten.matrix = xtalmath::Mat3::from_rows({10, 0, 0, 0, 10, 0, 0, 0, 10});
  EXPECT_TRUE(beyond_limiting_sphere(cubic, 1.0, ten.transformed(3, 0, 0)));
  EXPECT_FALSE(beyond_limiting_sphere(cubic, 1.0, ten.transformed(1, 0, 0)));
  // Indices of a matrix of 1e30 are finite and far beyond; those of 1e300 overflow and are beyond too.
  EXPECT_TRUE(beyond_limiting_sphere(cubic, 1.0, {1e30, 0, 0}));
  EXPECT_TRUE(beyond_limiting_sphere(cubic, 1.0, {1e300, 1e300, 0}));
  EXPECT_TRUE(beyond_limiting_sphere(cubic, 1.0, {std::nan(""), 0, 0}));
  EXPECT_FALSE(beyond_limiting_sphere(cubic, 1.0, {0, 0, 0}));
}

}  // namespace
}  // namespace orvex
