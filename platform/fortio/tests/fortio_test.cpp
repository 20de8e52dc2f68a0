// Tests of fortio against what gfortran 12 writes and reads.
//
// The expected texts of the output tables are gfortran 12.2's: each row was written by a small
// program, e.g. write(*,'("[",F8.2,"]")') 123456.789d0 for the row {"(F8.2)", 123456.789, ...},
// and the text between the brackets pasted here. The input tables come the same way from
// read(line, fmt) with gfortran 12 (its values printed with G0).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fortio/fortio.hpp"
#include "fortio/zero.hpp"

namespace {

using fortio::Format;
using fortio::FormatError;
using fortio::ReadError;
using V = fortio::Value;

constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::nan("");

// The literal in a row chooses the kind as well as the value: under G12.4, 25 is written as an
// integer and 123456.0 as a real.
struct OneValue {
  const char* format;
  V value;
  const char* expected;
};

// One value with one descriptor (as gfortran 12 writes it).
const OneValue one_value[] = {
    {"(F8.2)", 99999.99, "99999.99"},
    {"(F8.2)", 123456.789, "********"},
    {"(F8.0)", 1234567.4, "1234567."},
    {"(F5.2)", 0.125, " 0.12"},
    {"(F5.2)", 0.375, " 0.38"},
    {"(F3.0)", 2.5, " 2."},
    {"(F3.0)", 3.5, " 4."},
    {"(F5.2)", 2.675, " 2.67"},
    {"(F4.1)", 0.45, " 0.5"},
    {"(F4.2)", 0.5, "0.50"},
    {"(F3.2)", 0.5, ".50"},
    {"(F4.2)", -0.5, "-.50"},
    {"(F5.2)", -0.001, "-0.00"},
    {"(F4.2)", -0.001, "-.00"},
    {"(F5.2)", -0.0, "-0.00"},
    {"(F2.1)", 0.0, ".0"},
    {"(F1.0)", 0.0, "*"},
    {"(F2.0)", 0.4, "0."},
    {"(F2.0)", -0.4, "**"},
    {"(F3.0)", -0.4, "-0."},
    {"(F4.1)", 99.95, "****"},
    {"(F4.1)", -9.95, "-9.9"},
    {"(F30.20)", 0.1, "        0.10000000000000000555"},
    {"(F30.3)", 1.0e22, "   10000000000000000000000.000"},
    {"(F12.3)", 1.0e-300, "       0.000"},
    {"(F0.2)", 0.5, ".50"},
    {"(F0.2)", -12.345, "-12.35"},
    {"(F0.0)", 3.0, "3."},
    {"(F10.3)", inf, "  Infinity"},
    {"(F3.0)", inf, "Inf"},
    {"(F4.0)", -inf, "-Inf"},
    {"(F3.0)", -inf, "***"},
    {"(F10.3)", nan, "       NaN"},
    {"(F2.0)", nan, "**"},
    {"(1PF10.3)", 1.2345, "    12.345"},
    {"(-2PF10.3)", 1234.5, "    12.345"},
    {"(-3PF10.1)", 150.0, "       0.2"},
    {"(-3PF10.1)", 45.0, "       0.0"},
    {"(-3PF10.1)", 55.0, "       0.1"},
    {"(SP,F6.2)", 0.0, " +0.00"},
    {"(SP,F4.2)", 0.5, "+.50"},
    {"(E12.4)", 1234.5, "  0.1234E+04"},
    {"(E12.4)", 1234.56, "  0.1235E+04"},
    {"(E12.4)", -1234.5, " -0.1234E+04"},
    {"(E12.4)", 0.0, "  0.0000E+00"},
    {"(E12.4)", -0.0, " -0.0000E+00"},
    {"(E10.4)", -1234.5, "-.1234E+04"},
    {"(E9.4)", 1234.5, ".1234E+04"},
    {"(E12.4)", 0.99996, "  0.1000E+01"},
    {"(E12.4)", 1.0e100, "  0.1000+101"},
    {"(E12.4)", 1.0e-101, "  0.1000-100"},
    {"(E12.4)", 1.0e-99, "  0.1000E-98"},
    {"(E12.4E3)", 1.0e300, " 0.1000E+301"},
    {"(E12.4E1)", 1.0e10, "************"},
    {"(E12.4E1)", 1.0e5, "   0.1000E+6"},
    {"(E12.4E2)", 1.0e-100, "  0.1000E-99"},
    {"(E7.1)", 0.5, "0.5E+00"},
    {"(E6.1)", 0.5, ".5E+00"},
    {"(E5.1)", 0.5, "*****"},
    {"(E6.1)", -0.5, "******"},
    {"(E12.4)", inf, "    Infinity"},
    {"(1PE12.4)", 1234.5, "  1.2345E+03"},
    {"(2PE12.4)", 1234.5, "  12.345E+02"},
    {"(-1PE12.4)", 1234.5, "  0.0123E+05"},
    {"(5PE12.4)", 1234.5, "  12345.E-01"},
    {"(1PE12.0)", 1234.5, "      1.E+03"},
    {"(1PE12.4)", 0.0, "  0.0000E+00"},
    {"(1PE12.4)", 1.0e-100, "  1.0000-100"},
    {"(-1PE12.4)", 1.0e-101, "  0.0100E-99"},
    {"(D12.4)", 1234.5678, "  0.1235D+04"},
    {"(1PD12.4)", -1234.5678, " -1.2346D+03"},
    {"(ES12.4)", 1234.5, "  1.2345E+03"},
    {"(ES12.4)", 1.0e-101, "  1.0000-101"},
    {"(SP,E12.4)", 0.5, " +0.5000E+00"},
    {"(SP,E11.4)", 0.5, "+0.5000E+00"},
    {"(G12.4)", 0.0, "   0.000    "},
    {"(G12.4)", -0.0, "  -0.000    "},
    {"(G12.4)", 0.01, "  0.1000E-01"},
    {"(G12.4)", 0.09996, "  0.9996E-01"},
    {"(G12.4)", 0.1, "  0.1000    "},
    {"(G12.4)", 0.99996, "   1.000    "},
    {"(G12.4)", 9.9996, "   10.00    "},
    {"(G12.4)", 9999.4, "   9999.    "},
    {"(G12.4)", 9999.6, "  0.1000E+05"},
    {"(G12.4)", 123456.0, "  0.1235E+06"},
    {"(G10.4)", 0.01, "0.1000E-01"},
    {"(1PG12.4)", 0.01, "  1.0000E-02"},
    {"(1PG12.4)", 0.0, "   0.000    "},
    {"(2PG12.4)", 123.456, "   123.5    "},
    {"(G12.4E3)", 0.01, " 0.1000E-001"},
    {"(G12.4E3)", 1.0, "  1.000     "},
    {"(G12.4E1)", 1.0e10, "************"},
    {"(G8.2)", 5.0, " 5.0    "},
    {"(G6.2)", 5.0, "******"},
    {"(G10.3)", 0.0995, " 0.995E-01"},
    {"(G10.3)", 999.5, " 0.100E+04"},
    {"(G14.6)", 0.5e-3, "  0.500000E-03"},
    {"(G12.4)", 25, "          25"},
    {"(G12.4)", "ab", "          ab"},
    {"(I4)", -1234, "****"},
    {"(I4)", 0, "   0"},
    {"(I4.3)", 7, " 007"},
    {"(I4.3)", -7, "-007"},
    {"(I4.4)", -7, "****"},
    {"(I4.0)", 0, "    "},
    {"(I4.2)", 0, "  00"},
    {"(I5.3)", -5, " -005"},
    {"(I0)", 42, "42"},
    {"(I0)", -7, "-7"},
    {"(SP,I4)", 5, "  +5"},
    {"(SP,I2)", 0, "+0"},
    {"(I20)", std::numeric_limits<long long>::min(), "-9223372036854775808"},
    {"(A3)", "abcdef", "abc"},
    {"(A8)", "abc", "     abc"},
    {"(A)", "ab c", "ab c"},
    {"(RC,F5.2)", 0.125, " 0.13"},
    {"(RC,F5.2)", -0.125, "-0.13"},
    {"(RC,F5.2)", 2.675, " 2.67"},
    {"(RC,E12.4)", 1234.5, "  0.1235E+04"},
    {"(RC,F3.0)", 2.5, " 3."},
    {"(RN,F3.0)", 2.5, " 2."},
    {"(RZ,F5.2)", 0.129, " 0.12"},
    {"(RZ,F5.2)", -0.129, "-0.12"},
    {"(RU,F5.2)", 0.121, " 0.13"},
    {"(RU,F5.2)", -0.129, "-0.12"},
    {"(RD,F5.2)", -0.121, "-0.13"},
    {"(RD,E12.4)", 1234.56, "  0.1234E+04"},
    {"(RU,E12.4)", 9999.1, "  0.1000E+05"},
    {"(RC,G10.3)", 999.5, " 0.100E+04"},
    {"(RZ,F4.0)", -0.7, " -0."},
    {"(RC,-3PF10.1)", 150.0, "       0.2"},
};

// Ties separate the rounding modes. 0.125 is exact in binary, so F5.2 takes the even digit, 0.12,
// and RC goes away from zero, 0.13. 2.675 is stored slightly below the tie and gives 2.67 under
// both. Rounding can also widen a value: 99.95 becomes 100.0, which F4.1 has no room for, so it
// prints asterisks.
TEST(FortioWrite, OneValueAsGfortranWritesIt) {
  for (const OneValue& c : one_value) EXPECT_EQ(fortio::formatted(Format(c.format), c.value), c.expected) << c.format;
}

// `values` may be empty: the format "(/)" without a value still writes its record break.
struct Records {
  const char* format;
  std::vector<V> values;
  const char* expected;
};

// Whole WRITE statements: tabs, skips, "/", literals, ':', groups and reversion
// (as gfortran 12 writes them; its records joined with '\n').
const Records records[] = {
    {"(3I4,2F8.2,I4)", {V(1), V(-2), V(3), V(100.5), V(2.25), V(1)}, "   1  -2   3  100.50    2.25   1"},
    {"(I3,T10,I3,T2,I1)", {V(1), V(2), V(7)}, " 71        2"},
    {"(I3,TR4,I3,TL2,I1)", {V(1), V(2), V(7)}, "  1     72"},
    {"(I3,5X)", {V(1)}, "  1"},
    {"(2X,A,3X)", {V("z")}, "  z"},
    {"(I3,T20)", {V(1)}, "  1"},
    {"(I3,/,I3)", {V(1)}, "  1\n"},
    {"(I3,\" end\")", {V(1)}, "  1 end"},
    {"(2I3,\" x\")", {V(1)}, "  1"},
    {"(I3,:,\" x\")", {V(1)}, "  1"},
    {"(I3,2(I3,F6.1))",
     {V(1), V(2), V(3.0), V(4), V(5.0), V(6), V(7.0), V(8), V(9.0)},
     "  1  2   3.0  4   5.0\n  6   7.0  8   9.0"},
    {"(I3,2(I3,F6.1),I2)",
     {V(1), V(2), V(3.0), V(4), V(5.0), V(6), V(7), V(8.0), V(9)},
     "  1  2   3.0  4   5.0 6\n  7   8.0  9"},
    {"(I3,(I3,F6.1),I2,(I2))", {V(1), V(2), V(3.0), V(4), V(5), V(6), V(7), V(8)}, "  1  2   3.0 4 5\n 6\n 7\n 8"},
    {"(3I4)", {V(1), V(2), V(3), V(4), V(5), V(6), V(7)}, "   1   2   3\n   4   5   6\n   7"},
    {"(\"a\",2(I2,\"b\"))", {V(1), V(2), V(3)}, "a 1b 2b\n 3b"},
    {"(2(2(I2,\"c\"),\"d\"),\"e\")", {V(1), V(2), V(3), V(4), V(5), V(6)}, " 1c 2cd 3c 4cde\n 5c 6cd"},
    {"(I3,'it''s',\"q\"\"q\")", {V(5)}, "  5it'sq\"q"},
    {"(I3,2PF8.3,F8.3,/,F8.3)", {V(5), V(1.0), V(1.0), V(1.0)}, "  5 100.000 100.000\n 100.000"},
    {"(2PF8.3,F8.3)", {V(1.0), V(1.0), V(1.0)}, " 100.000 100.000\n 100.000"},
    {"(SP,I4,F6.2,SS,I4,E12.4)", {V(5), V(1.5), V(5), V(1.5)}, "  +5 +1.50   5  0.1500E+01"},
    {"(A,A)", {V("ab"), V("cd")}, "abcd"},
    {"(A4,\"|\",A1)", {V("ab"), V("xyz")}, "  ab|x"},
    {"(I2,//,I2)", {V(1), V(2)}, " 1\n\n 2"},
    {"(I3)", {}, ""},
    {"(/)", {}, "\n"},
    {"(1X,I3,1X,A)", {V(12), V("x")}, "  12 x"},
};

// With values left at the closing parenthesis, a new record starts and the format resumes at its
// last group, with that group's repeat count: "(I3,2(I3,F6.1))" puts 6 under the inner I3. Once
// the values are used up, output runs on to the next data descriptor: "(I3,\" end\")" writes its
// text, while "(2I3,\" x\")" stops at the second I3. A scale factor outlasts the record, so 2P
// still gives 100.000 on the second line.
TEST(FortioWrite, RecordsAsGfortranWritesThem) {
  for (const Records& c : records) EXPECT_EQ(fortio::formatted(Format(c.format), c.values), c.expected) << c.format;
}

TEST(FortioWrite, AppendsToTheCallersBufferAndReusesTheFormat) {
  // Parsed once and used for both writes, so the second also shows that the first left no state
  // behind in the format.
  const Format hklf4("(3I4,2F8.2,I4)");
  std::string out = "TITL x\n";
  fortio::write(out, hklf4, 1, -2, 3, 100.5, 2.25, 1);
  // write() does not end the record, so the break between the two is added by hand.
  out += '\n';
  fortio::write(out, hklf4, {0, 0, 0, 0.0, 0.0, 0});
  // (as gfortran 12 writes them)
  EXPECT_EQ(out, "TITL x\n   1  -2   3  100.50    2.25   1\n   0   0   0    0.00    0.00   0");
}

TEST(FortioWrite, TypedDescriptorsMatchTheFormatRows) {
  using namespace fortio;
  std::string line;
  Record r(line);
  // A descriptor holds until the next one, so I(4) covers three values and F(8, 2) covers two, the
  // same fields as (3I4,2F8.2,I4).
  r << I(4) << 1 << -2 << 3 << F(8, 2) << 100.5 << 2.25 << I(4) << 1;
  EXPECT_EQ(line, "   1  -2   3  100.50    2.25   1");

  struct Typed {
    std::string got, expected;
  };
  // A fresh string for each value, so that the result is one field alone. Taking both arguments as
  // auto lets a row choose its descriptor type and its value type.
  auto one = [](auto d, auto v) {
    std::string s;
    append(s, d, v);
    return s;
  };
  // Expected texts from the gfortran rows above.
  const Typed typed[] = {
      {one(F(8, 2), 123456.789), "********"},
      {one(F(4, 2), -0.5), "-.50"},
      {one(F(10, 3).scale(1), 1.2345), "    12.345"},
      {one(F(6, 2).sign_plus(), 0.0), " +0.00"},
      {one(F(5, 2).rounding(Round::compatible), 0.125), " 0.13"},
      {one(E(12, 4), 1234.5), "  0.1234E+04"},
      {one(E(12, 4).scale(1), 1234.5), "  1.2345E+03"},
      {one(E(12, 4, 3), 1e300), " 0.1000E+301"},
      {one(D(12, 4), 1234.5678), "  0.1235D+04"},
      {one(ES(12, 4), 1234.5), "  1.2345E+03"},
      {one(G(12, 4), 9999.4), "   9999.    "},
      {one(G(12, 4), 25), "          25"},
      {one(I(4, 3), -7), "-007"},
      {one(I(4), -1234), "****"},
      {one(I(20), std::numeric_limits<long long>::min()), "-9223372036854775808"},
      {one(A(3), "abcdef"), "abc"},
      {one(A(8), "abc"), "     abc"},
      // A count that outgrows its field takes the room its digits need (I0) instead of asterisks.
      {widened(I(6), 999999), "999999"},
      {widened(I(6), 12), "    12"},
      {widened(I(6), 1000000), "1000000"},
      {widened(I(6), -123456), "-123456"},
  };
  for (const Typed& t : typed) EXPECT_EQ(t.got, t.expected);
}

TEST(FortioWrite, RecordTabsSkipsAndRecordBreaks) {
  using namespace fortio;
  // The seven characters already there put the record's start at 7, so T(10) goes to buffer
  // position 16 and T(2) to 8, where the 7 replaces a padding blank of the first field.
  std::string out = "prefix|";
  Record r(out);
  // (I3,T10,I3,T2,I1) and (I3,5X) as gfortran 12 writes them, in one buffer; T counts from the
  // start of the record, not of the buffer.
  r << I(3) << 1 << T(10) << 2 << T(2) << I(1) << 7 << slash;
  // The five skipped columns are followed by no field, so the break comes directly after "  1".
  r << I(3) << 1 << X(5) << slash;
  // X(2) leaves the position at 2, "z" at 3 and " end" at 7. TL(4) goes back to 3, where "*"
  // replaces the blank before "end". That leaves the position at 4, in the middle of the record,
  // which column() reports below.
  r << X(2) << A() << "z" << lit(" end") << TL(4) << A(1) << "*";
  EXPECT_EQ(out, "prefix| 71        2\n  1\n  z*end");
  EXPECT_EQ(r.column(), 4u);
}

TEST(FortioWrite, ValuesTheirDescriptorCannotWriteAreErrors) {
  using namespace fortio;
  std::string out;
  Record r(out);
  // Has to come first: each later line sets a descriptor, and it would stay current in r.
  EXPECT_THROW(r << 1.5, FormatError);  // no descriptor yet
  EXPECT_THROW(r << F(8, 2) << 3, FormatError);
  EXPECT_THROW(r << I(4) << "x", FormatError);
  EXPECT_THROW(r << A(4) << 2.0, FormatError);
  // gfortran stops with "Scale factor out of range" for E12.0 and 3PE12.1.
  EXPECT_THROW(append(out, E(12, 0), 1.0), FormatError);
  EXPECT_THROW(append(out, E(12, 1).scale(3), 1.0), FormatError);
  // Both r and append() write to this string, so its being empty shows that none of the refused
  // values left part of a field behind.
  EXPECT_EQ(out, "");
  // Descriptors check their own numbers when they are built, before a value is there: a negative
  // width here, and below more minimum digits than the field has columns.
  EXPECT_THROW(F(-1, 2), FormatError);
  EXPECT_THROW(I(4, 5), FormatError);

  try {
    // The second value is the integer 2 and meets F8.2, a mismatch found while writing, since the
    // format itself is well formed.
    fortio::formatted(Format("(I4,F8.2)"), 1, 2);
    FAIL() << "an integer written with F8.2";
  } catch (const FormatError& e) {
    // Positions count from 1 in the format text: "(I4," takes four characters, so the F is the
    // fifth.
    EXPECT_EQ(e.position(), 5);
    EXPECT_NE(std::string(e.what()).find("(I4,F8.2)"), std::string::npos);
  }
  // Values left but no data descriptor to revert to: an error, not an endless loop.
  EXPECT_THROW(fortio::formatted(Format("(I3,(' x'))"), 1, 2), FormatError);
}

TEST(FortioFormat, MalformedFormatsNameTheTextAndPosition) {
  // Each position is 1-based. In "(3I4,2F8.)" the tenth character is the parenthesis standing
  // where the decimals should be, in "(F8)" the fourth stands where the point should be, and in
  // "(0I4)" the second is the repeat count itself.
  const std::pair<const char*, int> bad[] = {
      {"3I4", 1},    {"(3I4,2F8.)", 10}, {"(F8)", 4},     {"(I4", 4},    {"(I4,)", 5}, {"(,I4)", 2},   {"(0I4)", 2},
      {"('abc)", 2}, {"(Q4)", 2},        {"(I4))", 5},    {"(E0.4)", 3}, {"(-2X)", 2}, {"(2'ab')", 2}, {"(I4.5)", 2},
      {"(2())", 2},  {"(5HABCDE)", 2},   {"(I99999)", 3}, {"(T0)", 3},   {"(A0)", 3},  {"(BQ)", 2},
  };
  for (const auto& [text, position] : bad) {
    try {
      // Building the format is enough to raise the error; no value has to be written with it.
      Format f(text);
      // Records the failure and goes on, so one format that is wrongly accepted does not hide the
      // rows after it.
      ADD_FAILURE() << text << " was accepted";
    } catch (const FormatError& e) {
      EXPECT_EQ(e.format_text(), text);
      EXPECT_EQ(e.position(), position) << text << ": " << e.what();
    }
  }
  // Blanks, lower case and left-out commas are accepted.
  EXPECT_EQ(fortio::formatted(Format(" ( 1pe12.4 , 2x,i3 / a ) "), 1234.5, 7, "z"), "  1.2345E+03    7\nz");
}

// ---- formatted input ----

struct ReadCase {
  const char* format;
  const char* line;
  std::vector<V> expected;  // kinds say which targets to read into
};

// (values as gfortran 12 reads them)
const ReadCase read_cases[] = {
    {"(3I4,2F8.2)", "   1   2   3  100.50    2.25", {V(1), V(2), V(3), V(100.5), V(2.25)}},
    {"(F6.2)", "  1234", {V(12.34)}},
    {"(F6.2)", "      ", {V(0.0)}},
    {"(F6.2)", "12.3  ", {V(12.3)}},
    {"(F6.2)", "1.5E2 ", {V(150.0)}},
    {"(F6.2)", "1.5D2 ", {V(150.0)}},
    {"(F6.2)", "1.5d2 ", {V(150.0)}},
    {"(F6.2)", "1.5+2 ", {V(150.0)}},
    {"(F6.2)", "1.5-2 ", {V(0.015)}},
    {"(F6.2)", "123E1 ", {V(12.3)}},
    {"(F6.2)", " 12 34", {V(12.34)}},
    {"(BZ,F6.2)", " 12 34", {V(120.34)}},
    {"(BZ,F6.2)", "1.5E 2", {V(150.0)}},
    {"(F6.2)", "1.5E 2", {V(150.0)}},
    {"(1P,F6.2)", "   1.5", {V(0.15)}},
    {"(1P,F6.2)", "  15  ", {V(0.015)}},
    {"(1P,F6.2)", "1.5E2 ", {V(150.0)}},
    {"(-1P,F6.2)", "1.5   ", {V(15.0)}},
    {"(F6.2)", "  -.5 ", {V(-0.5)}},
    {"(E6.2)", "  1234", {V(12.34)}},
    {"(G6.2)", "  1234", {V(12.34)}},
    {"(F6.0)", "  1234", {V(1234.0)}},
    {"(F6.2)", "  -123", {V(-1.23)}},
    {"(F6.2)", " 1+ 2 ", {V(1.0)}},
    {"(F7.2)", "  1 5E1", {V(1.5)}},
    {"(F8.2)", "1.0E+400", {V(inf)}},
    {"(F8.2)", "1.0E-400", {V(0.0)}},
    {"(F6.2)", "  inf ", {V(inf)}},
    {"(F6.2)", "1.5q2 ", {V(150.0)}},
    {"(I6)", "  -12 ", {V(-12)}},
    {"(I6)", " 1 2  ", {V(12)}},
    {"(BZ,I6)", " 1 2  ", {V(10200)}},
    {"(I6)", "      ", {V(0)}},
    {"(I6)", "  +7  ", {V(7)}},
    {"(I6)", "- 7   ", {V(-7)}},
    // A short line is blank-padded, and BZ leaves the padding alone.
    {"(I4,I4,F8.2)", "   5", {V(5), V(0), V(0.0)}},
    {"(BZ,I6)", "  12", {V(12)}},
    {"(BZ,F6.2)", "1.5", {V(1.5)}},
    // Tabs and A.
    {"(T9,I4,TL8,I4,5X,F8.2)", "   1   2   3  100.50    2.25", {V(3), V(2), V(100.5)}},
    {"(A4,T2,A2,TR3,A4)", "abcdefghij", {V("abcd"), V("bc"), V("ghij")}},
    {"(A4,A12)", "   1   2   3  100.50", {V("   1"), V("   2   3  10")}},
    {"(A2,A4)", "ab", {V("ab"), V("    ")}},
    {"(I2,A)", " 7rest of it", {V(7), V("rest of it")}},
};

// Each row is read into variables of the kinds its expected values have. For "  15  " under
// 1P,F6.2 the blanks drop out, 15 takes two decimals and becomes 0.15, and with no exponent
// present the scale divides by 10: 0.015. With BZ the blanks of " 12 34" count as zeros, so 012034
// with two decimals is 120.34.
TEST(FortioRead, FieldsAsGfortranReadsThem) {
  for (const ReadCase& c : read_cases) {
    // The three vectors have their full size from the start, because a Target keeps the address of
    // its element and growth would move the elements. The -999 tells a target that was not written
    // from a blank field, which reads as 0.
    std::vector<long long> ints(c.expected.size(), -999);
    std::vector<double> reals(c.expected.size(), -999);
    std::vector<std::string> texts(c.expected.size());
    std::vector<fortio::Target> targets;
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      switch (c.expected[i].kind()) {
      case V::Kind::integer: targets.emplace_back(ints[i]); break;
      case V::Kind::real: targets.emplace_back(reals[i]); break;
      case V::Kind::text: targets.emplace_back(texts[i]); break;
      }
    }
    // A vector cannot make a Target, so the constraint rules out the variadic read() and the
    // overload taking a span is chosen.
    fortio::read(c.line, Format(c.format), targets);
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      const V& e = c.expected[i];
      switch (e.kind()) {
      case V::Kind::integer:
        // A Value holds the sign and the magnitude apart, so the signed number is put together
        // again for the comparison.
        EXPECT_EQ(ints[i],
                  e.negative() ? -static_cast<long long>(e.magnitude()) : static_cast<long long>(e.magnitude()))
            << c.format << " [" << c.line << "]";
        break;
      case V::Kind::real: EXPECT_EQ(reals[i], e.real()) << c.format << " [" << c.line << "]"; break;
      case V::Kind::text: EXPECT_EQ(texts[i], e.text()) << c.format << " [" << c.line << "]"; break;
      }
    }
  }
}

TEST(FortioRead, FloatTargetsAndNarrowIntegers) {
  float f = 0;
  int i = 0;
  short s = 0;
  // The fields are "  0.1", " 40000" and " 123". The same 40000 that fits the int here is refused
  // for the short at the end of the test, whose greatest value is 32767.
  fortio::read("  0.1 40000 123", Format("(F5.1,I6,I4)"), f, i, s);
  // Compared with the float nearest to 0.1, which is a different number from the double 0.1.
  EXPECT_EQ(f, 0.1f);
  EXPECT_EQ(i, 40000);
  EXPECT_EQ(s, 123);
  EXPECT_THROW(fortio::read("40000", Format("(I5)"), s), ReadError);
}

// `column` is where the field starts, counted from 1, not where the bad character stands: for
// "xx12a" under (2X,I3) it is 3, although the letter is in column 5. `field` is the text as read,
// blanks included.
struct BadField {
  const char* format;
  const char* line;
  int column;
  const char* field;
};

TEST(FortioRead, FieldsThatAreNotNumbersAreReportedWithTheirColumn) {
  // Errors for gfortran 12 too ("Bad value during integer read", "... floating point read",
  // "Value overflowed during integer read").
  const BadField bad[] = {
      {"(I6)", "   -  ", 1, "   -  "},
      {"(I6)", "   +  ", 1, "   +  "},
      {"(I6)", "  1.5 ", 1, "  1.5 "},
      {"(I6)", "  1a  ", 1, "  1a  "},
      {"(I6)", "1e2   ", 1, "1e2   "},
      {"(I20)", "99999999999999999999", 1, "99999999999999999999"},
      {"(F6.2)", "  1.x ", 1, "  1.x "},
      {"(F6.2)", "1.5E  ", 1, "1.5E  "},
      {"(F6.2)", "1..5  ", 1, "1..5  "},
      {"(F6.2)", "1,5   ", 1, "1,5   "},
      {"(2X,I3)", "xx12a", 3, "12a"},
      // gfortran reads these as 0; a field with no digit is an error here.
      {"(F6.2)", "   -  ", 1, "   -  "},
      {"(F6.2)", "   .  ", 1, "   .  "},
      {"(F6.2)", "  E2  ", 1, "  E2  "},
  };
  for (const BadField& c : bad) {
    double x = -1;
    long long n = -1;
    try {
      if (std::string(c.format).find('F') != std::string::npos)
        fortio::read(c.line, Format(c.format), x);
      else
        fortio::read(c.line, Format(c.format), n);
      ADD_FAILURE() << c.format << " [" << c.line << "] was read";
    } catch (const ReadError& e) {
      EXPECT_EQ(e.column(), c.column) << c.line;
      EXPECT_EQ(e.field(), c.field) << c.line;
    }
  }
  // The error names the file and line.
  fortio::TextLines src("   1   2   3    1.00\n   1   2   3  12.x45\n", "test.hkl");
  const Format f("(3I4,F8.2)");
  int h, k, l;
  double fo;
  EXPECT_TRUE(fortio::read(src, f, h, k, l, fo));
  try {
    fortio::read(src, f, h, k, l, fo);
    FAIL();
  } catch (const ReadError& e) {
    EXPECT_EQ(e.line(), 2);
    // Compares the source name, line, column and the start of the message, 28 characters in all,
    // and leaves the remaining words free.
    EXPECT_EQ(std::string(e.what()).substr(0, 28), "test.hkl:2, column 13: canno");
  }
}

TEST(FortioRead, SlashAndReversionTakeFurtherLines) {
  // (as gfortran 12 reads them)
  fortio::TextLines src("abcdefghij\n  5  6\n  7  8\n  9\n 10");
  std::string a, b, c;
  int i = 0, j = 0;
  // The slash moves the read to the second line, so one call takes three texts from "abcdefghij"
  // and two integers from "  5  6".
  ASSERT_TRUE(fortio::read(src, Format("(A4,T2,A2,TR3,A4,/,2I3)"), a, b, c, i, j));
  EXPECT_EQ(a, "abcd");
  EXPECT_EQ(b, "bc");
  EXPECT_EQ(c, "ghij");
  EXPECT_EQ(i, 5);
  EXPECT_EQ(j, 6);
  int v[3] = {};
  // Three targets for two descriptors: the format starts again for the third, which takes another
  // line, so 9 comes from the fourth line of the source.
  ASSERT_TRUE(fortio::read(src, Format("(2I3)"), v[0], v[1], v[2]));
  EXPECT_EQ(v[0], 7);
  EXPECT_EQ(v[1], 8);
  EXPECT_EQ(v[2], 9);
  ASSERT_TRUE(fortio::read(src, Format("(I3)"), i));
  EXPECT_EQ(i, 10);
  // The source was used up before this read began, which gives false. In the next case the lines
  // run out inside the format, and that throws.
  EXPECT_FALSE(fortio::read(src, Format("(I3)"), i));

  fortio::TextLines short_src("  1\n");
  EXPECT_THROW(fortio::read(short_src, Format("(I3/I3)"), i, j), ReadError);
  // A record in hand has no successor, so the second target, for which the format would have to
  // start over on a new record, is an error.
  EXPECT_THROW(fortio::read("  1  2", Format("(I3)"), i, j), ReadError);
  // gfortran: "Constant string in input format".
  EXPECT_THROW(fortio::read("  1", Format("('x',I3)"), i), FormatError);
  // A descriptor that does not suit its target is the format's error, not the input's, even though
  // "  1" could be read either way.
  EXPECT_THROW(fortio::read("  1", Format("(F3.0)"), i), FormatError);
}

// The option only sets how a read begins. A BN inside the format replaces it: " 1 2  " is 10200
// with the option alone and 12 after BN.
TEST(FortioRead, BlankZeroAsAFormatOption) {
  int i = 0;
  fortio::read(" 1 2  ", Format("(I6)", fortio::Blanks::zero), i);
  EXPECT_EQ(i, 10200);
  fortio::read(" 1 2  ", Format("(BN,I6)", fortio::Blanks::zero), i);
  EXPECT_EQ(i, 12);
}

// ---- list-directed input ----

struct ListCase {
  const char* line;
  double a, b, c;     // -1: left as it was
  std::size_t count;  // targets the line reached
};

TEST(FortioList, ValuesNullsRepeatsAndSlash) {
  // (as gfortran 12 reads them with read(line,*) a, b, c)
  const ListCase cases[] = {
      {"1 2.5 3", 1, 2.5, 3, 3},
      {"1,2.5,3", 1, 2.5, 3, 3},
      {"1 , 2.5 ,, 3", 1, 2.5, -1, 3},
      {"2*7.5 9", 7.5, 7.5, 9, 3},
      {"2* 9", -1, -1, 9, 3},
      {"1 2 / 9", 1, 2, -1, 2},
      {"1 2/", 1, 2, -1, 2},
      {"1.5D2 -3E-1 +4", 150, -0.3, 4, 3},
      {",1", -1, 1, -1, 2},
      {"3*", -1, -1, -1, 3},
      {"1 2 3 4 5", 1, 2, 3, 3},
      {"  7    ", 7, -1, -1, 1},
      {"1.5+2 1", 150, 1, -1, 2},
      {"1 2.5,   ,3", 1, 2.5, -1, 3},
  };
  for (const ListCase& c : cases) {
    // -1 marks a variable that was not assigned, which is how a null or a missing item shows in
    // the table.
    double a = -1, b = -1, x = -1;
    // The count is of targets reached, not of values stored. "2* 9" reaches 3 with only the last
    // one assigned, and "1 2 / 9" stops at 2 because the slash ends the list. In "1 2 3 4 5" the
    // items past the third are not looked at.
    EXPECT_EQ(fortio::read_list(c.line, a, b, x), c.count) << c.line;
    EXPECT_EQ(a, c.a) << c.line;
    EXPECT_EQ(b, c.b) << c.line;
    EXPECT_EQ(x, c.c) << c.line;
  }
  int i = -1, j = -1, k = -1;
  // Signed integers into int targets: 1 + 3 - 4 is 0, while three untouched variables would add up
  // to -3.
  fortio::read_list("1 +3 -4", i, j, k);
  EXPECT_EQ(i + j + k, 0);
}

TEST(FortioList, NonNumbersAreErrors) {
  double a, b, c;
  int i, j, k;
  // The column is that of the whole item, so "x*2" is reported at 3, where it starts. A semicolon
  // does not separate items, which makes "1;2" a single bad one.
  const std::pair<const char*, int> bad[] = {{"1 abc 3", 3}, {"0*5", 1}, {"1 x*2", 3}, {"1;2", 1}};
  for (const auto& [line, column] : bad) {
    try {
      fortio::read_list(line, a, b, c);
      ADD_FAILURE() << line;
    } catch (const ReadError& e) {
      EXPECT_EQ(e.column(), column) << line;
    }
  }
  // gfortran: "Bad integer for item 2 in list input".
  EXPECT_THROW(fortio::read_list("1 2.5 3", i, j, k), ReadError);
  // 20 in value, but an item with an exponent counts as a real and an int target refuses it, just
  // as it does 2.5.
  EXPECT_THROW(fortio::read_list("1 2E1 3", i, j, k), ReadError);
  // 99999999999 fits the scanner's long long and fails only at the int target.
  EXPECT_THROW(fortio::read_list("1 99999999999 3", i, j, k), ReadError);
}

TEST(FortioList, AListRunsOverLines) {
  // (as gfortran 12 reads these files with read(10,*) a, b, c)
  const std::pair<const char*, std::vector<double>> files[] = {
      {"1,\n,2\n", {1, -1, 2}},
      {"1\n,2\n3\n", {1, 2, 3}},
      {"1 2\n\n3\n", {1, 2, 3}},
  };
  for (const auto& [text, expected] : files) {
    fortio::TextLines src(text);
    // As in the table for single records, -1 shows a null. In "1,\n,2" the first comma closes the
    // 1 and the one on the second line stands for a null; in "1\n,2" the comma only closes the 1.
    // A line without items, as in "1 2\n\n3", is passed over.
    double a = -1, b = -1, c = -1;
    ASSERT_TRUE(fortio::read_list(src, a, b, c));
    EXPECT_EQ((std::vector<double>{a, b, c}), expected) << text;
  }
  fortio::TextLines src("1 2\n3 4 5\n6\n", "cell.dat");
  double a, b, c;
  ASSERT_TRUE(fortio::read_list(src, a, b, c));
  EXPECT_EQ(c, 3);
  ASSERT_TRUE(fortio::read_list(src, a));  // the rest of "3 4 5" went with the first read
  EXPECT_EQ(a, 6);
  EXPECT_FALSE(fortio::read_list(src, a));
  fortio::TextLines cut("1 2\n");
  // Two of the three values were there, so this is an input that ends inside a list and throws,
  // unlike the plain false above for a source already at its end.
  EXPECT_THROW(fortio::read_list(cut, a, b, c), ReadError);
}

// ---- lines ----

TEST(FortioLines, LfCrlfAndALastLineWithoutNewline) {
  const std::string text = "first\r\n\r\nthird line\nlast";
  const std::vector<std::string> expected = {"first", "", "third line", "last"};
  // Reads a source to its end and checks its line count there, which also shows that the last
  // call, the one returning false, did not count a line.
  auto collect = [](fortio::LineSource& src) {
    std::vector<std::string> got;
    std::string_view line;
    while (src.next(line)) got.emplace_back(line);
    EXPECT_EQ(src.line_number(), static_cast<long>(got.size()));
    return got;
  };
  // Blocks of 1 and 3 bytes split the CR LF pairs and make the buffer grow for the longer lines;
  // with 64 KiB the whole text arrives in one read.
  for (std::size_t block : {1, 3, 64 * 1024}) {
    std::istringstream in(text);
    fortio::LineReader r(in, "x", block);
    EXPECT_EQ(collect(r), expected) << block;
  }
  fortio::TextLines t(text);
  EXPECT_EQ(collect(t), expected);
  // A string in a list may still carry its CR, and it comes back without it, like a line of a
  // file.
  const std::vector<std::string> list = {"first\r", "", "third line", "last"};
  fortio::LineList l(list);
  EXPECT_EQ(collect(l), expected);
  // The end of the last line does not open another, empty one.
  fortio::TextLines ends("a\n");
  EXPECT_EQ(collect(ends), std::vector<std::string>{"a"});
  fortio::TextLines empty("");
  EXPECT_TRUE(collect(empty).empty());
}

// Lines taken a block at a time are those taken one at a time, with their numbers, whatever the
// block falls on: a CR LF or a line end split across the reader's buffer, a last line without its line
// end, a CR that is the line's own.
TEST(FortioLines, BlocksOfLinesAreTheLinesOneAtATime) {
  const std::vector<std::string> texts = {"",
                                          "\n",
                                          "last",
                                          "last\r",
                                          "a\nb",
                                          "a\r\nb\r\n",
                                          "first\r\n\r\nthird line\nlast",
                                          "x\r\r\ny\r\n\r",
                                          "  1  2\n\n   3\r\n 4\n"};
  const auto one_at_a_time = [](fortio::LineSource& src) {
    std::vector<std::string> got;
    std::string_view line;
    while (src.next(line)) got.emplace_back(line);
    return got;
  };
  for (const std::string& text : texts) {
    // The lines of TextLines, taken singly, are the measure for every source and block size below.
    fortio::TextLines whole(text);
    const std::vector<std::string> expected = one_at_a_time(whole);
    for (const std::size_t lines : {1, 2, 3, 100}) {
      // The reader with buffers of a few bytes and of many; text in memory and a list of strings take the
      // lines one at a time.
      std::vector<std::unique_ptr<std::istringstream>> streams;
      // The readers keep pointers to their streams, so each stream is held by its own unique_ptr
      // and stays in place while the vector grows. Being declared after the streams, the sources
      // are destroyed before them.
      std::vector<std::unique_ptr<fortio::LineSource>> sources;
      for (const std::size_t buffer : {1, 2, 5, 1 << 16}) {
        streams.push_back(std::make_unique<std::istringstream>(text));
        sources.push_back(std::make_unique<fortio::LineReader>(*streams.back(), "x", buffer));
      }
      sources.push_back(std::make_unique<fortio::TextLines>(text));
      std::vector<std::string> list = expected;
      // LineList takes one CR off each string, so a line whose own text ends in CR needs a second
      // one to come back unchanged.
      for (std::string& l : list)
        if (!l.empty() && l.back() == '\r') l += '\r';  // as a file holds it before its CR LF
      sources.push_back(std::make_unique<fortio::LineList>(list));
      for (const auto& src : sources) {
        SCOPED_TRACE(testing::Message() << '"' << text << "\" " << lines << " lines a block");
        std::vector<std::string> got;
        fortio::LineBlock block;
        bool full = true;
        // The call that returns false may still have delivered lines, so the block is emptied into
        // `got` before `full` is tested again. With three lines and blocks of two, the second call
        // gives one line and false.
        while (full) {
          full = src->next_lines(block, lines);
          EXPECT_EQ(block.size() == lines, full);
          // Holds for an empty block as well: it names the line that would come next.
          EXPECT_EQ(block.first_line(), static_cast<long>(got.size()) + 1);
          for (std::size_t i = 0; i < block.size(); ++i) got.emplace_back(block.line(i));
          EXPECT_EQ(src->line_number(), static_cast<long>(got.size()));
        }
        EXPECT_EQ(got, expected);
        std::string_view line;
        // Reaching the end by blocks leaves a source at its end for single lines too.
        EXPECT_FALSE(src->next(line));
      }
    }
  }
}

// Blocks and single lines taken in turn from a reader go on from each other; storage reserved for a
// block takes longer lines too.
TEST(FortioLines, BlocksAndSingleLinesInTurn) {
  std::string text;
  // Lines carry 0 to 60 letters before their number, so with the reader's 16 bytes some share a
  // buffer and others make it grow.
  for (int i = 1; i <= 50; ++i)
    text += std::string(static_cast<std::size_t>(i % 7) * 10, 'a') + std::to_string(i) + "\r\n";
  std::istringstream in(text);
  fortio::LineReader r(in, "x", 16);
  fortio::LineBlock block;
  block.reserve(4, 8);
  int expected = 1;
  std::string_view line;
  const auto number = [](std::string_view l) { return std::stoi(std::string(l.substr(l.find_first_not_of('a')))); };
  while (expected <= 50) {
    if (expected % 3 == 0) {
      ASSERT_TRUE(r.next(line));
      EXPECT_EQ(number(line), expected++);
      continue;
    }
    r.next_lines(block, 4);
    ASSERT_FALSE(block.empty());
    for (std::size_t i = 0; i < block.size(); ++i) EXPECT_EQ(number(block.line(i)), expected++);
    EXPECT_EQ(r.line_number(), expected - 1);
  }
  EXPECT_FALSE(r.next_lines(block, 4));
  // The failed call has cleared the block; the lines of the one before it are gone.
  EXPECT_TRUE(block.empty());
}

// A stream that fails after `good` bytes, as a file on a failing disk does.
class FailingBuffer final : public std::streambuf {
 public:
  FailingBuffer(std::string text, std::size_t good) : text_(std::move(text)), good_(good) {}

 protected:
  // Hands out one character at a time, so that exactly `good` of them arrive before the throw. The
  // istream catches the exception and sets its bad bit, which is what LineReader tests after each
  // read.
  int_type underflow() override {
    if (pos_ >= good_) throw std::runtime_error("the disk failed");
    if (pos_ >= text_.size()) return traits_type::eof();
    one_ = text_[pos_++];
    setg(&one_, &one_, &one_ + 1);
    return traits_type::to_int_type(one_);
  }

 private:
  std::string text_;
  std::size_t good_, pos_ = 0;
  char one_ = 0;
};

// A failure to read fails the block, which keeps the lines that one at a time were read before it,
// with their numbers.
TEST(FortioLines, AFailureKeepsTheLinesBeforeIt) {
  const std::string text = "one\ntwo\r\nthree\nfour\n";
  for (const std::size_t buffer : {3, 5, 1 << 16}) {
    SCOPED_TRACE(buffer);
    // "one\n" and "two\r\n" take nine bytes, so the eleven good ones end after "th".
    FailingBuffer failing_one(text, 11);  // fails in "three"
    std::istream in_one(&failing_one);
    fortio::LineReader one(in_one, "failing.hkl", buffer);
    std::vector<std::string> before;
    std::string_view line;
    // The loop sits inside the macro so that lines read before the throw are kept in `before`.
    EXPECT_THROW(while (one.next(line)) before.emplace_back(line), fortio::Error);
    // Buffers of a few bytes take the lines up to the failure; a large one fails at its first read.
    EXPECT_EQ(before.size(), buffer < 16 ? 2u : 0u);

    // The first stream has failed by now, so the block reader gets its own, with the same text and
    // the same point of failure.
    FailingBuffer failing(text, 11);
    std::istream in(&failing);
    fortio::LineReader r(in, "failing.hkl", buffer);
    fortio::LineBlock block;
    EXPECT_THROW(r.next_lines(block, 10), fortio::Error);
    std::vector<std::string> got;
    for (std::size_t i = 0; i < block.size(); ++i) got.emplace_back(block.line(i));
    // Lines finished before the failing read are in the block; "th", a line without its end, is
    // not.
    EXPECT_EQ(got, before);
    EXPECT_EQ(r.line_number(), static_cast<long>(before.size()));
  }
}

TEST(FortioLines, ReadsAFileAndReportsAMissingOne) {
  const std::string path = testing::TempDir() + "fortio_lines.hkl";
  {
    // The braces around this stream close the file, so its bytes are written out before the reader
    // opens it. Binary mode keeps the CR LF as given on each platform.
    std::ofstream out(path, std::ios::binary);
    out << "   1   2   3  100.50    2.25   1\r\n   0   0   0    0.00    0.00   0\r\n";
  }
  fortio::LineReader r(path);
  const Format f("(3I4,2F8.2,I4)");
  int h, k, l, b;
  double fo, s;
  ASSERT_TRUE(fortio::read(r, f, h, k, l, fo, s, b));
  EXPECT_EQ(fo, 100.5);
  EXPECT_EQ(b, 1);
  ASSERT_TRUE(fortio::read(r, f, h, k, l, fo, s, b));
  EXPECT_EQ(h, 0);
  // The file ends with a line end, so the third read finds no record and returns false instead of
  // reading blanks as zeros.
  EXPECT_FALSE(fortio::read(r, f, h, k, l, fo, s, b));
  std::remove(path.c_str());
  EXPECT_THROW(fortio::LineReader(path + ".missing"), fortio::Error);
}

}  // namespace

// The value is rounded first and then compared with the range, so the mode can decide the outcome:
// 2147483647.5 goes up to 2^31 and is refused, but cut toward zero it is 2147483647 and is taken.
TEST(FortioWholeNumber, ARealIsTakenOnlyWithinTheIntegersRange) {
  // The ends of int are exact doubles: -2^31 is in range, 2^31 is not, however it is rounded.
  EXPECT_EQ(fortio::whole_number(2147483647.0), 2147483647);
  EXPECT_EQ(fortio::whole_number(-2147483648.0), std::numeric_limits<int>::min());
  EXPECT_FALSE(fortio::whole_number(2147483648.0));
  EXPECT_FALSE(fortio::whole_number(2147483647.5));  // rounds to 2^31
  EXPECT_EQ(fortio::whole_number(2147483647.5, fortio::Rounding::toward_zero), 2147483647);
  // Half goes away from zero, to -2147483649, one below the least int; rounding down gives the
  // same.
  EXPECT_FALSE(fortio::whole_number(-2147483648.5));
  EXPECT_EQ(fortio::whole_number(-2147483648.5, fortio::Rounding::toward_zero), std::numeric_limits<int>::min());
  EXPECT_FALSE(fortio::whole_number(-2147483648.5, fortio::Rounding::down));
  EXPECT_EQ(fortio::whole_number(-2.5), -3);
  EXPECT_EQ(fortio::whole_number(2.5, fortio::Rounding::down), 2);
  EXPECT_EQ(fortio::whole_number(-2.5, fortio::Rounding::down), -3);
  EXPECT_FALSE(fortio::whole_number(2333333333335090.0));
  for (double v : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
    EXPECT_FALSE(fortio::whole_number(v)) << v;
  // Other widths: 32767 for short, 2^63 - 1024 (the last double below 2^63) for long long, no negatives unsigned.
  EXPECT_EQ(fortio::whole_number<short>(32767.4), 32767);
  EXPECT_FALSE(fortio::whole_number<short>(32768.0));
  // Doubles just below 2^63 lie 1024 apart. The greatest long long is not among them and would
  // round to 2^63, which the next line shows to be out of range.
  EXPECT_EQ(fortio::whole_number<long long>(9223372036854774784.0), 9223372036854774784LL);
  EXPECT_FALSE(fortio::whole_number<long long>(9223372036854775808.0));
  EXPECT_FALSE(fortio::whole_number<unsigned>(-1.0));
  EXPECT_EQ(fortio::whole_number<unsigned>(4294967295.0), 4294967295U);
  EXPECT_FALSE(fortio::whole_number<unsigned>(4294967296.0));
}

TEST(FortioWholeNumber, TheRefusalNamesTheFileTheLineAndTheNumberAsRead) {
  // The number is passed twice, as a value and as the text that was read. The message uses the
  // text, so the digits appear as the file has them.
  const fortio::ReadError e = fortio::whole_number_refusal("the batch", 3e12, "s.hkl", 12, "3000000000000", 29);
  EXPECT_STREQ(e.what(),
               "s.hkl:12, column 29: the batch 3000000000000 is not a whole number from -2147483648 to "
               "2147483647");
  EXPECT_EQ(e.line(), 12);
  EXPECT_EQ(e.field(), "3000000000000");
  // Without the field as read, the value; a value that is no number says so.
  EXPECT_EQ(fortio::whole_number_refusal<short>("NCYC", 1e5, "x.ins", 3).message(),
            "NCYC 100000 is not a whole number from -32768 to 32767");
  // With an empty name the message starts directly with the number, without a blank before it.
  EXPECT_EQ(fortio::whole_number_refusal("", std::numeric_limits<double>::infinity(), "x.ins", 3).message(),
            "inf is not a finite number");
  try {
    fortio::whole_number_or_refuse(-1e10, "the count", "a.dat", 7);
    ADD_FAILURE() << "-1e10 taken as an int";
  } catch (const fortio::ReadError& refused) {
    // The column was left at 0, so the message names only the file and the line.
    EXPECT_STREQ(refused.what(),
                 "a.dat:7: the count -10000000000 is not a whole number from -2147483648 to 2147483647");
  }
  // Nearest is the default rounding, so 41.6 is taken as 42; a fraction is no reason for refusal.
  EXPECT_EQ(fortio::whole_number_or_refuse(41.6, "the count", "a.dat", 7), 42);
}

// The rounding residue of a zero (the cosine of a right angle, -6.1e-17) is written as 0.0000, never as a
// signed zero; a value that shows a digit keeps its sign.
TEST(SignlessZero, AValueThatRoundsToZeroIsWrittenUnsigned) {
  // Passes the same number of decimals to signless_zero and to F, as the two have to agree on what
  // rounds to zero.
  const auto written = [](double v, int d) {
    std::string s;
    fortio::append(s, fortio::F(9, d), fortio::signless_zero(v, d));
    return s;
  };
  // The computed cosine is about 6e-17, not 0, and the factor -1 gives it the sign that F would
  // print.
  EXPECT_EQ(written(std::cos(std::acos(-1.0) / 2) * -1, 4), "   0.0000");
  // 0.00004 times 10^4 is 0.4, below one half, so a plain zero is written; 0.00006 gives 0.6 and
  // keeps its value and sign.
  EXPECT_EQ(written(-0.00004, 4), "   0.0000");
  EXPECT_EQ(written(-0.00006, 4), "  -0.0001");
  // The limit moves with the decimals: 0.000004 times 10^5 is again 0.4.
  EXPECT_EQ(written(-0.000004, 5), "  0.00000");
  EXPECT_EQ(written(-0.2249, 4), "  -0.2249");
}
