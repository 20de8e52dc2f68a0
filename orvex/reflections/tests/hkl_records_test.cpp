// The reflection record reader: record lines against fields worked out by hand from the fixed columns,
// the reasons it gives for a line it refuses, a round trip through the shared writer, and the reading of
// whole files (line ends, blank lines, the closing record, storage reserved from the size).
#include "orvex/reflections/hkl_records.hpp"

#include "orvex/reflections/shelx_records.hpp"

#include "reflections_fixture.hpp"

#include "orvex_test/test_data.hpp"
#include "syskit/error.hpp"
#include "syskit/text_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace orvex {
namespace {

using test::ReflectionFolder;

struct LineCase {
  const char* line;
  int h, k, l;
  double i, s;
  int batch;
};

// Columns 1-12 h k l (I4), 13-20 I, 21-28 sigma (F8.0), 29-32 batch (I4). Each value read off its
// columns by hand; a real is compared with the double nearest to its decimal text.
const LineCase readable_lines[] = {
    {"   1   2   3   10.00    1.00   1", 1, 2, 3, 10.0, 1.0, 1},
    // The digits of a real file: three decimals in an F8 field.
    {"   1   0   0 3048.59 145.914   2", 1, 0, 0, 3048.59, 145.914, 2},
    // Signs in every field, a field filled to its first column.
    {"  -1 -12-123  -10.50   -0.25  -3", -1, -12, -123, -10.5, -0.25, -3},
    {"  +1   0   0   +1.50   +0.50  +4", 1, 0, 0, 1.5, 0.5, 4},
    // F8.0 without a point: a whole number, no implied decimals.
    {"   1   0   0    1234      56   1", 1, 0, 0, 1234.0, 56.0, 1},
    // The widest values the writer's I8 gives back: 99999992 is the float below 1.0E8.
    {"   9   9   999999992-9999999   1", 9, 9, 9, 99999992.0, -9999999.0, 1},
    // 99999995 is nearer 99999992 than 1.0E8 as a REAL: it is read as written, and written back as 99999992.
    {"   9   9   999999995    1.00   1", 9, 9, 9, 99999995.0, 1.0, 1},
    // A point first or last.
    {"   1   0   0     .25     -5.   1", 1, 0, 0, 0.25, -5.0, 1},
    // Blanks inside a field are ignored: "1  2" is 12, "1 2.5" 12.5.
    {"1  2   0   0 1 2.5      1.0   1", 12, 0, 0, 12.5, 1.0, 1},
    // Exponents: E, D, and a sign alone.
    {"   1   0   0  1.5E+3   2.0D1   1", 1, 0, 0, 1500.0, 20.0, 1},
    {"   1   0   0   1.5+3  2.5E-1   1", 1, 0, 0, 1500.0, 0.25, 1},
    // A tab takes one column and reads as a blank.
    {"   1   2   3\t  10.00\t   1.00   1", 1, 2, 3, 10.0, 1.0, 1},
    // Blank fields and columns beyond a short line read as 0.
    {"   1            5.00", 1, 0, 0, 5.0, 0.0, 0},
    {"   7   8", 7, 8, 0, 0.0, 0.0, 0},
    {"", 0, 0, 0, 0.0, 0.0, 0},
    // Columns after the batch number are not read without the cosines.
    {"   1   2   3   10.00    1.00   1 words after the record", 1, 2, 3, 10.0, 1.0, 1},
};

TEST(HklRecords, FieldsAsTheFixedColumnsGiveThem) {
  for (const auto& c : readable_lines) {
    HklRecord r;
    ASSERT_TRUE(read_hkl_record(c.line, r, {HklFields::batch})) << '"' << c.line << '"';
    EXPECT_EQ(r.h, c.h) << c.line;
    EXPECT_EQ(r.k, c.k) << c.line;
    EXPECT_EQ(r.l, c.l) << c.line;
    EXPECT_EQ(r.intensity, c.i) << c.line;
    EXPECT_EQ(r.sigma, c.s) << c.line;
    EXPECT_EQ(r.batch, c.batch) << c.line;
    EXPECT_EQ(r.is_end(), c.h == 0 && c.k == 0 && c.l == 0) << c.line;
  }
}

TEST(HklRecords, NegativeZeroKeepsItsSign) {
  HklRecord r;
  ASSERT_TRUE(read_hkl_record("   1   0   0   -0.00    0.00", r));
  EXPECT_EQ(r.intensity, 0.0);
  EXPECT_TRUE(std::signbit(r.intensity));
}

struct FaultCase {
  const char* line;
  HklFields fields;
  int column;           // 1-based first column of the field at fault
  const char* message;  // what the reason says
};

const FaultCase unreadable_lines[] = {
    {"  1a   0   0   10.00    1.00   1", HklFields::sigma, 1, "cannot read \"  1a\" as an integer (I4)"},
    {"   -   0   0   10.00    1.00   1", HklFields::sigma, 1, "cannot read \"   -\" as an integer (I4)"},
    {"these are plain words", HklFields::sigma, 1, "cannot read \"thes\" as an integer (I4)"},
    {"   1   2   3   12.5x    1.00   1", HklFields::sigma, 13, "cannot read \"   12.5x\" as a real (F8.0)"},
    {"   1   2   3  1.2.3     1.00   1", HklFields::sigma, 13, "cannot read \"  1.2.3 \" as a real (F8.0)"},
    {"   1   2   3       .    1.00   1", HklFields::sigma, 13, "cannot read \"       .\" as a real (F8.0)"},
    {"   1   2   3     NaN    1.00   1", HklFields::sigma, 13, "the intensity \"     NaN\" is not a finite number"},
    {"   1   2   3   10.00Infinity   1", HklFields::sigma, 21, "the sigma \"Infinity\" is not a finite number"},
    // Finite, but beyond every form of the writer's columns: it could only come back as asterisks.
    {"   1   1   11.00E+30    1.00   1", HklFields::intensity, 13,
     "the intensity \"1.00E+30\" does not fit the record's columns (-9999999 to 99999999)"},
    // Within the columns as written, but not as read: a REAL holds 99999999, and 99999996, as 1.0E8 (floats are 8
    // apart there; 99999996 lies half way and goes to the even one), which takes nine digits.
    {"   1   1   1   10.0099999999   1", HklFields::sigma, 21,
     "the sigma \"99999999\" is 100000000 as a single-precision REAL (as programs read it), beyond the record's "
     "columns (-9999999 to 99999999)"},
    {"   1   1   199999996    1.00   1", HklFields::sigma, 13,
     "the intensity \"99999996\" is 100000000 as a single-precision REAL (as programs read it), beyond the record's "
     "columns (-9999999 to 99999999)"},
    {"   1   1   1 -1.0E+7    1.00   1", HklFields::sigma, 13,
     "the intensity \" -1.0E+7\" does not fit the record's columns (-9999999 to 99999999)"},
    {"   1   2   3   10.00   1.00\r", HklFields::sigma, 21, ""},  // a stray carriage return inside sigma
    {"   1   2   3   10.00    1.00  xx", HklFields::batch, 29, "cannot read \"  xx\" as an integer (I4)"},
    {"   1   2   3   10.00 garbage", HklFields::sigma, 21, "cannot read \" garbage\" as a real (F8.0)"},
    {"   1   2   3   10.00    1.00   1 0.10000   xyz", HklFields::cosines, 41,
     "cannot read \"   xyz\" as a real (F8.5)"},
};

TEST(HklRecords, UnreadableLinesAndTheirReasons) {
  for (const auto& c : unreadable_lines) {
    HklRecord r;
    EXPECT_FALSE(read_hkl_record(c.line, r, {c.fields})) << c.line;
    const auto error = find_hkl_record_error(c.line, {c.fields}, "x.hkl", 12);
    ASSERT_TRUE(error.has_value()) << c.line;
    EXPECT_EQ(error->column(), c.column) << c.line;
    EXPECT_EQ(error->source(), "x.hkl");
    EXPECT_EQ(error->line(), 12);
    if (*c.message) {
      EXPECT_EQ(error->message(), c.message) << c.line;
    }
  }
  EXPECT_FALSE(find_hkl_record_error("   1   2   3   10.00    1.00   1", {}, "x.hkl", 1).has_value());
}

// What a caller takes decides what must read: the unmerged Patterson path reads only I, the list I and
// sigma, the merge the batch number too.
TEST(HklRecords, OnlyTheFieldsTakenMustRead) {
  const std::string line = "   1   2   3   10.00 garbagexx";
  HklRecord r;
  EXPECT_TRUE(read_hkl_record(line, r, {HklFields::intensity}));
  EXPECT_EQ(r.intensity, 10.0);
  EXPECT_EQ(r.sigma, 0.0);
  EXPECT_FALSE(read_hkl_record(line, r, {HklFields::sigma}));
  EXPECT_TRUE(read_hkl_record("   1   2   3   10.00    1.00  xx", r, {HklFields::sigma}));
  EXPECT_EQ(r.batch, 0);
}

TEST(HklRecords, CosinesTakeTheirLastFiveDigitsAsDecimals) {
  // Columns 33-80, six F8.5 fields; the third has no point: 18345 is 0.18345.
  const std::string line = "   1   2   3   10.00    1.00   1-0.61234 0.52345   18345-0.71234 0.77001 0.46012";
  HklRecord r;
  ASSERT_TRUE(read_hkl_record(line, r, {HklFields::cosines}));
  const std::array<double, 6> expected{-0.61234, 0.52345, 0.18345, -0.71234, 0.77001, 0.46012};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(r.cosines[i], expected[i]) << i;
  // Without the cosines taken they stay 0.
  ASSERT_TRUE(read_hkl_record(line, r, {HklFields::batch}));
  EXPECT_EQ(r.cosines[0], 0.0);
}

TEST(HklRecords, SinglePrecisionGivesTheNearestFloat) {
  // The decimal values as a REAL variable reads them: the float nearest to each, plain or with exponent.
  HklRecord r;
  ASSERT_TRUE(read_hkl_record("   1   0   0     0.1 1.1E-01", r, {HklFields::sigma, true}));
  EXPECT_EQ(r.intensity, static_cast<double>(0.1f));
  EXPECT_EQ(r.sigma, static_cast<double>(0.11f));
  ASSERT_TRUE(read_hkl_record("   1   0   016777217 3048.59", r, {HklFields::sigma, true}));
  EXPECT_EQ(r.intensity, 16777216.0);  // 2**24 + 1 lies halfway and rounds to even
  EXPECT_EQ(r.sigma, static_cast<double>(3048.59f));
}

// A line reads to the same record, bit for bit, or is refused alike, whichever way it is decoded: the
// whole-line fast path for well-formed lines and the field-by-field decoder.
void expect_same_either_way(std::string_view line, const HklReadOptions& o) {
  HklRecord fast, by_fields;
  const bool read = read_hkl_record(line, fast, o);
  ASSERT_EQ(read, hkl_detail::read_hkl_record_by_fields(line, by_fields, o)) << '"' << line << '"';
  if (!read) return;
  const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
  EXPECT_EQ(fast.h, by_fields.h) << line;
  EXPECT_EQ(fast.k, by_fields.k) << line;
  EXPECT_EQ(fast.l, by_fields.l) << line;
  EXPECT_EQ(bits(fast.intensity), bits(by_fields.intensity)) << line;
  EXPECT_EQ(bits(fast.sigma), bits(by_fields.sigma)) << line;
  EXPECT_EQ(fast.batch, by_fields.batch) << line;
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(bits(fast.cosines[i]), bits(by_fields.cosines[i])) << line;
}

const HklReadOptions every_kind_of_caller[] = {
    {HklFields::intensity}, {HklFields::sigma},       {HklFields::batch},
    {HklFields::cosines},   {HklFields::sigma, true}, {HklFields::cosines, true},
};

// Field texts of every kind: the forms writers use and the edges of the plain form (a point first or last,
// eight digits, -0, blanks only), then what only the field-by-field decoder takes or refuses (a sign or
// point alone, inner and trailing blanks, tabs, exponents, Inf, two points, two signs, letters, bytes
// above 127).
const char* const plain_texts[] = {
    "",         "       0", "   12.34", "  -12.34", "  +12.34", "    -0.5", "-0.00000", "12345678", "-1234567",
    "1234567.", ".1234567", "3048.590", " 145.914", "99999999", "-9999999", "   0.001", "     .25", "     -5.",
    "   -0   ", "       9", " 0000000", "00000001", "      -1", "    +.5 ", "  3048.5",
};
const char* const other_texts[] = {
    "    1e3",  "  1.5E+3", "   1.5+3", "  2.0D1",  "     Inf",       "     NaN",   "      -.", "       .",
    "       -", "       +", "     - 5", "  12 34 ", "12.5    ",       "\\t  10.00", "  1..5 ",  "  --5   ",
    " +-5    ", "   12.5x", "  ab    ", "   1.2.3", "    \\xe9\\xe9", "1 2.5   ",   "-       ", "12\\t3",
};

std::string unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
    } else if (text[i + 1] == 't') {
      out += '\t';
      ++i;
    } else if (text[i + 1] == 'x' && i + 3 < text.size()) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    }
  }
  return out;
}

TEST(HklRecords, TheFastPathReadsAsTheFieldsDo) {
  std::vector<std::string> plain, fields;
  for (const char* t : plain_texts) plain.push_back(unescaped(t));
  fields = plain;
  for (const char* t : other_texts) fields.push_back(unescaped(t));
  std::mt19937 random(5);
  // Mostly plain fields, so that many whole lines are well formed.
  std::uniform_int_distribution<std::size_t> pick(0, 7 * fields.size() - 1);
  const auto field = [&]() -> const std::string& {
    const std::size_t i = pick(random);
    return i < fields.size() ? fields[i] : plain[i % plain.size()];
  };
  const auto padded = [](std::string f, std::size_t width) {
    f.resize(width, ' ');  // a longer text is cut to the field
    return f;
  };
  const auto right_aligned = [](const std::string& f, std::size_t width) {
    return f.size() >= width ? f.substr(0, width) : std::string(width - f.size(), ' ') + f;
  };
  for (int n = 0; n < 20000; ++n) {
    std::string line;
    // h, k, l and batch from the first four columns of a text, right-aligned half the time.
    const auto integer = [&] {
      const std::string& f = field();
      return n % 2 ? right_aligned(f.substr(f.size() > 4 ? f.size() - 4 : 0), 4) : padded(f, 4);
    };
    for (int i = 0; i < 3; ++i) line += integer();
    line += padded(field(), 8);
    line += padded(field(), 8);
    line += integer();
    for (int i = 0; i < 6; ++i) line += padded(field(), 8);
    // Lines cut anywhere: fields beyond the end read as blank.
    if (n % 3 == 0) line.resize(static_cast<std::size_t>(n) % line.size());
    for (const HklReadOptions& o : every_kind_of_caller) expect_same_either_way(line, o);
    if (HasFatalFailure()) return;
  }
  for (const std::string& f : fields)
    for (const HklReadOptions& o : every_kind_of_caller) {
      expect_same_either_way("   1   2   3" + padded(f, 8) + "    1.00", o);
      expect_same_either_way("   1   2   3" + padded(f, 8), o);  // cut after I
      expect_same_either_way(padded(f, 4) + "   2   3   10.00    1.00", o);
    }
}

// The integer fields taken four columns at once: every field of four characters drawn from digits, signs,
// blanks and what no integer holds, in each of the four places (h, k, l, batch).
TEST(HklRecords, EveryIntegerFieldReadsAsTheFieldsDo) {
  const std::string alphabet = std::string(" -+0179x.\t") + '\xe9' + '\0';
  const std::string rest[4] = {"   2   3   10.00    1.00   4", "   3   10.00    1.00   4", "   10.00    1.00   4", ""};
  const std::string head[4] = {"", "   1", "   1   2", "   1   2   3   10.00    1.00"};
  std::string f(4, ' ');
  for (const char a : alphabet)
    for (const char b : alphabet)
      for (const char c : alphabet)
        for (const char d : alphabet) {
          f = {a, b, c, d};
          for (int place = 0; place < 4; ++place) {
            expect_same_either_way(head[place] + f + rest[place], {HklFields::batch});
            if (HasFatalFailure()) return;
          }
        }
}

// Every line of the published structures' reflection files, as the suite's callers read them.
TEST(HklRecords, TheFastPathReadsThePublishedFilesAsTheFieldsDo) {
  for (const char* name : {"sucrose", "alert", "p21c"}) {
    std::ifstream in(orvex_test::structure_file(name, "hkl"));
    ASSERT_TRUE(in) << name;
    std::string line;
    long lines = 0;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      for (const HklReadOptions& o : every_kind_of_caller) expect_same_either_way(line, o);
      if (HasFatalFailure()) return;
      ++lines;
    }
    EXPECT_GT(lines, 10000) << name;
  }
}

// Every record the shared writer writes reads back to the values it was given, within the rounding of the
// form it chose (half a unit of its last decimal, and the float's own precision).
TEST(HklRecords, TheWritersRecordsReadBack) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::set<int> decimals_seen;
  std::string line;
  for (int n = 0; n < 4000; ++n) {
    const int exponent = n % 9 - 2;  // I from 0.01 to 1e7
    const float i = static_cast<float>((n % 7 == 0 ? -1 : 1) * mantissa(random) * std::pow(10.0, exponent));
    const float s = static_cast<float>(mantissa(random) * std::pow(10.0, exponent - 1));
    const std::array<float, 6> cosines{-0.61234f, 0.52345f, 0.18345f, -0.71234f, 0.77001f, 0.46012f};
    line.clear();
    if (format_shelx_record(line, n % 41 - 20, n % 13, -(n % 99), i, s, n % 10, cosines) != RecordStatus::written)
      continue;
    HklRecord r;
    ASSERT_TRUE(read_hkl_record(line, r, {HklFields::cosines})) << line;
    const std::string_view field = std::string_view(line).substr(12, 8);
    const auto point = field.find('.');
    const int decimals = point == std::string_view::npos ? 0 : static_cast<int>(field.size() - point - 1);
    decimals_seen.insert(point == std::string_view::npos ? -1 : decimals);
    const double tolerance = 0.5 * std::pow(10.0, -decimals);
    EXPECT_NEAR(r.intensity, i, tolerance + std::abs(i) * 1e-7) << line;
    EXPECT_NEAR(r.sigma, s, tolerance + s * 1e-7) << line;
    EXPECT_EQ(r.h, n % 41 - 20);
    EXPECT_EQ(r.k, n % 13);
    EXPECT_EQ(r.l, -(n % 99));
    EXPECT_EQ(r.batch, n % 10);
    for (std::size_t c = 0; c < 6; ++c) EXPECT_NEAR(r.cosines[c], cosines[c], 0.5e-5 + 1e-7) << line;
  }
  // F8.2, F8.1, F8.0 and I8 (no point) all met.
  EXPECT_EQ(decimals_seen, (std::set<int>{-1, 0, 1, 2}));
}

// The reader takes a value exactly when the writer can give it back: the bound is the writer's own.
TEST(HklRecords, WhatFitsTheColumnsIsWhatTheWriterWrites) {
  const double values[] = {
      0,          99999.99,   999999.9, 9999999,  99999992, 99999995,     99999996,
      99999999,   1e8,        1.5e8,    -9999.99, -99999.9, -9999999,     -9999999.4,
      -9999999.5, -9999999.6, -1e7,     1e30,     -1e30,    std::nan(""), std::numeric_limits<double>::infinity()};
  std::string line;
  for (const double v : values) {
    line.clear();
    const bool written = format_shelx_record(line, 1, 2, 3, static_cast<float>(v), 1.0f, 1) == RecordStatus::written;
    EXPECT_EQ(fits_hkl_columns(v), written) << v << ' ' << line;
    EXPECT_EQ(line.find('*'), std::string::npos) << line;
  }
}

TEST(HklRecords, BlankLines) {
  EXPECT_TRUE(is_blank_hkl_line(""));
  EXPECT_TRUE(is_blank_hkl_line("    \t \r"));
  // Only the 80 columns of a card count.
  EXPECT_TRUE(is_blank_hkl_line(std::string(80, ' ') + "a remark"));
  EXPECT_FALSE(is_blank_hkl_line(std::string(79, ' ') + "x"));
  EXPECT_FALSE(is_blank_hkl_line("   0"));
}

TEST(HklRecords, RoomFromTheFileSize) {
  // 29 bytes to the shortest record: 2900 bytes hold at most 100 records, the 101st is the margin.
  EXPECT_EQ(expected_hkl_records(2900, 1000), 101u);
  EXPECT_EQ(expected_hkl_records(2900, 50), 50u);
  EXPECT_EQ(expected_hkl_records(0, 50), 1u);
}

class HklRecordFile : public ReflectionFolder {};

// The records a reader gives, read to the end of its file.
long records_of(HklRecordReader& in) {
  long records = 0;
  for (HklRecord r; in.next(r) == HklLine::record;) ++records;
  return records;
}

TEST_F(HklRecordFile, LinesOfAFileAsTheyCome) {
  const std::string text =
      "   1   2   3   10.00    1.00   1\r\n"  // CR LF
      "\n"
      "\t \t\r\n"  // blanks and tabs: no record
      "   1   2   3   12.5x    1.00   1\n"
      "   4   5   6   20.00    2.00   7\n"
      "   0   0   0    0.00    0.00   0\n"
      "   9   9   9   30.00    3.00   1";  // after the closing record, no newline
  const std::string file = write("lines.hkl", text);
  HklRecordReader in(file, {HklFields::batch});
  EXPECT_EQ(in.file_size(), text.size());
  EXPECT_EQ(in.expected_records(1000), text.size() / 29 + 1);
  std::vector<int> batches;
  std::vector<long> lines;
  HklRecord r;
  for (; in.next(r) == HklLine::record;) {
    batches.push_back(r.batch);
    lines.push_back(in.line_number());
  }
  EXPECT_EQ(batches, (std::vector<int>{1, 7}));
  EXPECT_EQ(lines, (std::vector<long>{1, 5}));
  EXPECT_TRUE(in.end_record_seen());
  EXPECT_EQ(in.line_number(), 6);
  EXPECT_EQ(in.line(), "   0   0   0    0.00    0.00   0");
  EXPECT_EQ(in.line_end(), "\r\n");
  // The unreadable line 4 is named, the two blank lines among the records noted.
  ASSERT_EQ(in.refused().count(), 1);
  EXPECT_EQ(in.refused().named()[0], "lines.hkl line 4: cannot read \"   12.5x\" as a real (F8.0)");
  EXPECT_EQ(in.reading().blank_lines(), 2);
  EXPECT_EQ(in.reading().first_blank_line(), 2);
  // What follows the end record, byte for byte; after it the reading is over.
  std::ostringstream rest;
  EXPECT_TRUE(in.copy_rest(rest));
  EXPECT_EQ(rest.str(), "   9   9   9   30.00    3.00   1");
  EXPECT_EQ(in.next(r), HklLine::end_of_file);
}

// A blank line, or one of tabs and blanks, is passed over wherever it stands, and every reading takes the
// records after it; one that stands among the records, or before them, is noted, once, since a refinement
// program may end the data there. Blank lines after the last record change nothing.
TEST_F(HklRecordFile, BlankLinesArePassedOverAndNotedWhereRecordsFollow) {
  std::vector<std::string> told;
  const HklNoticeSink previous = set_hkl_notice_sink([&told](const std::string& text) { told.push_back(text); });
  const std::string record = "   1   2   3   10.00    1.00   1\n";
  const std::string end = "   0   0   0    0.00    0.00   0\n";
  struct Case {
    const char* name;
    std::string text;
    long records, blank_lines, first_blank, leading;
  };
  const Case cases[] = {
      {"none.hkl", record + record + end, 2, 0, 0, 0},
      {"one.hkl", record + "\n" + record + end, 2, 1, 2, 0},
      {"tab.hkl", record + "\t\n" + record + "  \t \r\n" + record + end, 3, 2, 2, 0},
      {"leading.hkl", "\n\n" + record + end, 1, 0, 0, 2},
      {"first.hkl", "\n" + record + "\n" + record + end, 2, 1, 3, 1},
      {"trailing.hkl", record + "\n \n", 1, 0, 0, 0},
      {"before_end.hkl", record + "\n" + end + record, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HklRecordReader in(write(c.name, c.text));
    EXPECT_EQ(records_of(in), c.records);
    EXPECT_EQ(in.reading().blank_lines(), c.blank_lines);
    EXPECT_EQ(in.reading().first_blank_line(), c.first_blank);
    EXPECT_EQ(in.reading().leading_blank_lines(), c.leading);
    EXPECT_EQ(in.reading().blank_line_note().empty(), c.blank_lines == 0);
    EXPECT_EQ(in.reading().notices().size(), (c.blank_lines > 0 ? 1u : 0u) + (c.leading > 0 ? 1u : 0u));
  }
  // Told once each, with the file without its end record. Blank lines before the first record are not said
  // to be among the reflections.
  ASSERT_EQ(told.size(), 6u);
  EXPECT_EQ(told[0],
            "one.hkl line 2 is blank: it was passed over and the reflections after it read (a refinement program "
            "may take a blank line for the end of the data)");
  EXPECT_EQ(told[1],
            "tab.hkl has 2 blank lines among its reflections, the first at line 2: they were passed over and the "
            "reflections after them read (a refinement program may take a blank line for the end of the data)");
  EXPECT_EQ(told[2],
            "leading.hkl has 2 blank lines before its first reflection, the first at line 1: they were passed over (a "
            "refinement program may take a blank line for the end of the data, and then reads no reflection)");
  EXPECT_EQ(told[3],
            "first.hkl line 1 is blank, before the first reflection: it was passed over (a refinement program may "
            "take a blank line for the end of the data, and then reads no reflection)");
  EXPECT_TRUE(told[4].starts_with("first.hkl line 3 is blank: it was passed over")) << told[4];
  EXPECT_TRUE(told[5].starts_with("The reflection file trailing.hkl ends without its end record")) << told[5];
  set_hkl_notice_sink(previous);
}

// The layout of a file is judged where it begins: a UNIMERGE record before the first record of a SHELX file
// (the first line, or the first after a title), or twenty lines that do not read before it, make a file of
// another layout, of which nothing is taken. Fewer are bad records, left out as ever.
TEST_F(HklRecordFile, AFileOfAnotherLayoutIsRefusedWhole) {
  const std::string unimerge =
      "    1    0    0    100.00      2.00    1\n"
      "   -1    2    3     50.00      1.00    2\n";
  const auto read = [&](const std::string& name, const std::string& text, HklReadOptions options = {}) {
    HklRecordReader in(write(name, text), options);
    long records = 0;
    for (HklRecord r; in.next(r) == HklLine::record;) ++records;
    return records;
  };
  try {
    read("u_hkl.unimerge", unimerge);
    ADD_FAILURE() << "a UNIMERGE file read as SHELX records";
  } catch (const HklLayoutError& e) {
    EXPECT_EQ(e.line(), 1);
    EXPECT_EQ(std::string(e.what()),
              "u_hkl.unimerge line 1 is a UNIMERGE record (3I5,2F10.0,I5), not a SHELX HKLF 4 record "
              "(3I4,2F8.0,I4): the file is of another layout and was not read");
  }
  // After a title line too.
  try {
    read("titled.unimerge", "UNIMERGE export of sucrose\n" + unimerge);
    ADD_FAILURE() << "a UNIMERGE file after a title read as SHELX records";
  } catch (const HklLayoutError& e) {
    EXPECT_EQ(e.line(), 2);
  }
  // The same file read as UNIMERGE records, and a SHELX file so read, the other way round.
  HklReadOptions as_unimerge;
  as_unimerge.layout = ReflectionLayout::unimerge;
  EXPECT_EQ(read("v_hkl.unimerge", unimerge, as_unimerge), 2);
  EXPECT_THROW(read("s.hkl", "   1   0   0  100.00    2.00   1\n", as_unimerge), HklLayoutError);

  const std::string record = "   1   2   3   10.00    1.00   1\n";
  std::string nineteen;
  for (int i = 0; i < 19; ++i) nineteen += "text line " + std::to_string(i) + (i == 9 ? "\n\n" : "\n");
  EXPECT_EQ(read("nineteen.hkl", nineteen + record), 1);
  try {
    read("twenty.hkl", nineteen + "one more\n" + record);
    ADD_FAILURE() << "a file opening with twenty lines of text read";
  } catch (const HklLayoutError& e) {
    EXPECT_EQ(e.line(), 1);
    EXPECT_EQ(std::string(e.what()),
              "lines 1 to 21 of twenty.hkl are not SHELX HKLF 4 records (3I4,2F8.0,I4): the file is of another layout "
              "and was not read");
  }
  // A reader of a format of the user's own that gives up by its own count: no layout judged.
  HklReadOptions own;
  own.judge_opening = false;
  EXPECT_EQ(read("header.hkl", nineteen + nineteen + record, own), 1);
}

// Lines of text before the first reflection (a header of an export) are no records: once a reflection follows
// them they are named as that, in one note, and neither counted nor named as records left out; the reflections
// read as ever. In a file where no reflection follows them (the end record first, or nothing) they stay bad
// records, since nothing shows them to be a header.
TEST_F(HklRecordFile, LinesBeforeTheFirstRecordAreNoRecords) {
  const std::string record = "   1   2   3   10.00    1.00   1\n";
  const std::string end = "   0   0   0    0.00    0.00   0\n";
  struct Case {
    const char* name;
    std::string text;
    long records, before, refused;
    std::string note;
  };
  const Case cases[] = {
      {"one.hkl", "Export of sucrose\n" + record + record + end, 2, 1, 0,
       "one.hkl: the line before the first record is not a record (line 1): it was passed over"},
      {"three.hkl", "Export\n\nh k l I sigma\nfrom the diffractometer\n" + record + end, 1, 3, 0,
       "three.hkl: the 3 lines before the first record are not records (lines 1 to 4): they were passed over"},
      {"after_blanks.hkl", "\n\nh k l I sigma\n" + record + end, 1, 1, 0,
       "after_blanks.hkl: the line before the first record is not a record (line 3): it was passed over"},
      {"end_first.hkl", "h k l I sigma\n" + end + record, 0, 0, 1, ""},
      {"none.hkl", "h k l I sigma\nnothing else\n", 0, 0, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HklRecordReader in(write(c.name, c.text));
    EXPECT_EQ(records_of(in), c.records);
    EXPECT_EQ(in.reading().lines_before_records(), c.before);
    EXPECT_EQ(in.refused().count(), c.refused);
    EXPECT_EQ(in.reading().opening_note(), c.note);
    const std::vector<std::string> notes = in.notes();
    EXPECT_EQ(std::count(notes.begin(), notes.end(), c.note), c.note.empty() ? 0 : 1);
  }
}

// After the first record a line that does not read is a bad record however many follow it, named and
// counted; lines that do not read after the last record of a file without its end record are text after
// the records, named once as that, neither counted as records nor taken for another layout.
TEST_F(HklRecordFile, LinesThatDoNotReadAfterTheFirstRecord) {
  std::vector<std::string> told;
  const HklNoticeSink previous = set_hkl_notice_sink([&told](const std::string& text) { told.push_back(text); });
  const std::string record = "   1   2   3   10.00    1.00   1\n";
  const std::string end = "   0   0   0    0.00    0.00   0\n";
  // Forty damaged lines with a blank line after the twentieth; twenty-five lines of a summary with a blank
  // line after the tenth.
  std::string damage, summary;
  // The first of them zero bytes, as a disk block gone bad reads: named without them.
  damage += std::string(12, '\0') + "\n";
  for (int i = 1; i < 40; ++i) damage += "#### damaged " + std::to_string(i) + (i == 19 ? "\n\n" : "\n");
  for (int i = 0; i < 25; ++i)
    summary += "Summary of the integration, line " + std::to_string(i) + (i == 9 ? "\n\n" : "\n");
  struct Case {
    const char* name;
    std::string text;
    long records, refused, after_first, after_last;
  };
  const Case cases[] = {
      // Damaged lines among the records, and before the end record: bad records.
      {"damaged.hkl", record + damage + record + end, 2, 40, 0, 0},
      {"before_end.hkl", record + damage + end, 1, 40, 0, 0},
      // A summary after the records of a file without its end record (lines 3 to 28).
      {"summary.hkl", record + record + summary, 2, 0, 3, 28},
      {"one_after.hkl", record + "END OF DATA", 1, 0, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HklRecordReader in(write(c.name, c.text));
    EXPECT_EQ(records_of(in), c.records);
    EXPECT_EQ(in.refused().count(), c.refused);
    EXPECT_EQ(in.refused().named().size(), std::min<std::size_t>(10, static_cast<std::size_t>(c.refused)));
    EXPECT_EQ(in.reading().first_line_after_records(), c.after_first);
    EXPECT_EQ(in.reading().last_line_after_records(), c.after_last);
    EXPECT_EQ(in.reading().text_after_note().empty(), c.after_first == 0);
  }
  EXPECT_NE(std::find(told.begin(), told.end(),
                      "summary.hkl lines 3 to 28 follow the last record and are not records: they were passed over"),
            told.end());
  EXPECT_NE(std::find(told.begin(), told.end(),
                      "one_after.hkl line 2 follows the last record and is not a record: it was passed over"),
            told.end());
  // The damaged lines: ten named, the zero bytes shown as "?", all forty counted.
  const auto damaged = std::find_if(told.begin(), told.end(), [](const std::string& t) {
    return t.starts_with("damaged.hkl line 2: cannot read \"????\" as an integer (I4)\n");
  });
  ASSERT_NE(damaged, told.end());
  EXPECT_TRUE(damaged->ends_with("40 records of damaged.hkl could not be used and were left out")) << *damaged;
  for (const std::string& t : told) EXPECT_EQ(t.find("another layout"), std::string::npos) << t;
  set_hkl_notice_sink(previous);
}

// A SHELX file whose batch numbers (columns 29-32) are negative holds the twin components of an HKLF 5
// file: read record for record as ever, whatever fields a reader takes, and the user told once how many
// of its records are components. A minus elsewhere, or a reader whose columns there hold something else,
// says nothing.
TEST_F(HklRecordFile, TwinComponentsAreToldOnce) {
  std::vector<std::string> told;
  const HklNoticeSink previous = set_hkl_notice_sink([&told](const std::string& text) { told.push_back(text); });
  const std::string text =
      "   1   2   3   10.00    1.00   1\n"
      "   2   0   1   20.00    2.00  -2\n"
      "  -2   0  -1   20.00    2.00   1\n"
      "   3   1   0  -30.00    3.00   1\n"
      "   0   4   0   40.00    4.00  -2\n"
      "   0  -4   0   40.00    4.00   1\n"
      "   0   0   0    0.00    0.00   0\n";
  const std::string file = write("twin.hkl", text);
  for (HklFields fields : {HklFields::intensity, HklFields::sigma, HklFields::batch}) {
    HklRecordReader in(file, {fields});
    long records = 0;
    for (HklRecord r; in.next(r) == HklLine::record;) ++records;
    EXPECT_EQ(records, 6);
    EXPECT_EQ(in.reading().twin_components(), 2);
    EXPECT_EQ(in.reading().first_twin_component(), 2);
  }
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0],
            "twin.hkl holds twin components (HKLF 5), the first at line 2: 2 of its 6 records are components (a "
            "negative batch number), each read as a reflection of its own");
  HklReadOptions angles;
  angles.batch_column = false;
  HklRecordReader other(file, angles);
  for (HklRecord r; other.next(r) == HklLine::record;) {}
  EXPECT_EQ(other.reading().twin_components(), 0);
  EXPECT_TRUE(other.reading().notices().empty());
  set_hkl_notice_sink(previous);
}

// A UTF-8 byte-order mark before the first line, as some editors save a file, is no part of its first
// record, whichever way the lines are read.
TEST_F(HklRecordFile, AByteOrderMarkIsPassedOver) {
  const std::string text = "\xEF\xBB\xBF   1   0   0 3048.59   45.00   1\r\n   0   0   0    0.00    0.00   0\r\n";
  HklRecordReader in(write("bom.hkl", text));
  HklRecord r;
  ASSERT_EQ(in.next(r), HklLine::record);
  EXPECT_EQ(r.h, 1);
  EXPECT_EQ(r.intensity, 3048.59);
  EXPECT_EQ(in.line_end(), "\r\n");
  EXPECT_EQ(in.next(r), HklLine::end_record);
  EXPECT_TRUE(in.refused().empty());
  // The other line sources, and a stream read without them.
  std::string_view line;
  fortio::TextLines lines(std::string_view(text), "bom.hkl");
  ASSERT_TRUE(lines.next(line));
  EXPECT_EQ(line, "   1   0   0 3048.59   45.00   1");
  fortio::LineBlock block;
  std::istringstream stream(text);
  fortio::LineReader blocks(stream, "bom.hkl");
  ASSERT_TRUE(blocks.next_lines(block, 2));
  EXPECT_EQ(block.line(0), "   1   0   0 3048.59   45.00   1");
  std::istringstream plain(text), other("\xEF\xBBx");
  syskit::skip_byte_order_mark(plain);
  std::string first;
  std::getline(plain, first);
  EXPECT_EQ(first, "   1   0   0 3048.59   45.00   1\r");
  syskit::skip_byte_order_mark(other);  // not the mark: nothing taken
  std::getline(other, first);
  EXPECT_EQ(first, "\xEF\xBBx");
  // A folder opened as a file: its first read fails; the stream goes bad and nothing is thrown.
  std::ifstream folder(std::filesystem::temp_directory_path());
  if (folder.is_open()) {
    EXPECT_NO_THROW(syskit::skip_byte_order_mark(folder));
    EXPECT_TRUE(folder.bad());
  }
}

// The layout a line shows, by where its numbers end.
TEST(HklRecords, TheLayoutALineShows) {
  struct Case {
    const char* line;
    std::optional<ReflectionLayout> shown;
  };
  const Case cases[] = {
      {"   1   0   0  100.00    2.00   1", ReflectionLayout::shelx},
      {"-100-100-100  100.00    2.00   1", ReflectionLayout::shelx},
      {"  12  -3 101    1234      56", ReflectionLayout::shelx},
      {"    1    0    0    100.00      2.00    1", ReflectionLayout::unimerge},
      {"  -12  100   -3  12345678    123456    1  0.12345", ReflectionLayout::unimerge},
      // Hand-made, blank, text: neither.
      {"1   0   0   100.0   2.0", std::nullopt},
      {"", std::nullopt},
      {"garbage", std::nullopt},
      {"    1    0    0", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(shown_layout(c.line), c.shown) << c.line;
}

// UNIMERGE records: fields worked out by hand from columns 1-5, 6-10, 11-15 (h, k, l), 16-25 and 26-35 (I,
// sigma), 36-40 (batch) and 41-94 (cosines, nine columns each); I and sigma without a point are whole
// numbers, as the CCD programs write them above 10^7.
TEST(HklRecords, UnimergeRecordsFromTheirColumns) {
  HklRecord r;
  ASSERT_TRUE(read_unimerge_record(
      "   -1    2  -13   1234.56     12.34    3  0.10000 -0.20000  0.30000 -0.40000  0.50000 -0.60000", r));
  EXPECT_EQ((std::array<int, 4>{r.h, r.k, r.l, r.batch}), (std::array<int, 4>{-1, 2, -13, 3}));
  EXPECT_EQ(r.intensity, 1234.56);
  EXPECT_EQ(r.sigma, 12.34);
  EXPECT_EQ(r.cosines, (std::array<double, 6>{0.1, -0.2, 0.3, -0.4, 0.5, -0.6}));
  ASSERT_TRUE(read_unimerge_record("    1    0    0  12345678    123456    1", r));
  EXPECT_EQ(r.intensity, 12345678.0);
  EXPECT_EQ(r.sigma, 123456.0);
  EXPECT_FALSE(read_unimerge_record("    1    0    0       nan      1.00    1", r));
  EXPECT_FALSE(read_unimerge_record("    1    0    x    100.00      2.00    1", r));
  const auto why = find_unimerge_record_error("    1    0    x    100.00      2.00    1", "a_hkl.unimerge", 7);
  ASSERT_TRUE(why.has_value());
  EXPECT_EQ(why->line(), 7);
  EXPECT_EQ(why->column(), 11);
}

// A program that writes a file anew writes it with the line ends of the one it read.
TEST(HklRecords, LinesWrittenWithTheFilesLineEnds) {
  for (const std::string_view end : {"\n", "\r\n"}) {
    std::ostringstream out;
    {
      LineEndStream lines(out, end);
      lines << "   1   2   3\n" << std::string("   0   0   0\n");
      lines.flush();
    }
    out << "notes\r\n";  // written to the file itself: as they stand
    const std::string expected =
        std::string("   1   2   3") + std::string(end) + "   0   0   0" + std::string(end) + "notes\r\n";
    EXPECT_EQ(out.str(), expected);
    EXPECT_EQ(with_line_ends("a\nb\n", end), "a" + std::string(end) + "b" + std::string(end));
  }
}

// A file whose records stop without the end record is reported, once until the next job begins; a file
// with its end record, one without any record and one read only up to its end record are not.
TEST_F(HklRecordFile, AFileWithoutItsEndRecordIsReportedOnceWhileTheProgramRuns) {
  std::vector<std::string> told;
  // Only the notices of a missing end record: words.hkl's line is a refused record, told on its own.
  const HklNoticeSink previous = set_hkl_notice_sink([&told](const std::string& text) {
    if (text.starts_with("The reflection file")) told.push_back(text);
  });
  const auto read_through = [](const std::string& file) {
    HklRecordReader in(file);
    HklRecord r;
    while (in.next(r) == HklLine::record) {}
    in.next(r);
    return in.ended_without_end_record();
  };
  const std::string record = "   1   2   3   10.00    1.00   1\n";
  const std::string closed = write("closed.hkl", record + "   0   0   0    0.00    0.00   0\n");
  const std::string cut = write("cut.hkl", record + record + "   4   5");
  const std::string empty = write("empty.hkl", "");
  const std::string words = write("words.hkl", "no reflections here\n");
  reset_hkl_notices();
  EXPECT_FALSE(read_through(closed));
  EXPECT_FALSE(read_through(empty));
  EXPECT_FALSE(read_through(words));
  EXPECT_TRUE(told.empty());
  EXPECT_TRUE(read_through(cut));
  EXPECT_TRUE(read_through(cut));  // the second time (another step of the job, another job): not said again
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0],
            "The reflection file cut.hkl ends without its end record (0 0 0) and may be truncated: only the "
            "reflections before its end were used");
  // A reader that stops at the end record never reaches the end of the file: nothing to say.
  reset_hkl_notices();
  told.clear();
  {
    HklRecordReader in(write("more.hkl", record + "   0   0   0\n" + record));
    HklRecord r;
    while (in.next(r) == HklLine::record) {}
    EXPECT_TRUE(in.end_record_seen());
  }
  EXPECT_TRUE(told.empty());
  // A program started anew hears of it again; so it does of another file.
  EXPECT_TRUE(read_through(cut));
  EXPECT_EQ(told.size(), 1u);
  EXPECT_TRUE(read_through(write("cut2.hkl", record)));
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[1], missing_end_record_text("cut2.hkl"));
  set_hkl_notice_sink(previous);
}

// Records that cannot be used are left out and the reading goes on: the first ten are named with the file
// and line, all are counted, and the user is told once of the same file's same records. Lines after the end
// record are not read, so neither named nor counted.
TEST_F(HklRecordFile, RefusedRecordsAreNamedCountedAndToldOnce) {
  std::vector<std::string> told;
  const HklNoticeSink previous = set_hkl_notice_sink([&told](const std::string& text) { told.push_back(text); });
  const std::string good = "   1   2   3   10.00    1.00   1\n";
  std::string text = good + "   1   1   1     nan    1.00   1\n" + "   1   1   11.00E+30    1.00   1\n";
  for (int i = 0; i < 12; ++i) text += "garbage " + std::to_string(i) + "\n";
  text += good + "   0   0   0    0.00    0.00   0\n" + "notes after the end record\n";
  const std::string file = write("refused.hkl", text);
  const auto read_all = [&] {
    HklRecordReader in(file);
    long records = 0;
    for (HklRecord r; in.next(r) == HklLine::record;) ++records;
    EXPECT_EQ(records, 2);
    return in.refused();
  };
  const HklRefusedRecords refused = read_all();
  EXPECT_EQ(refused.count(), 14);
  ASSERT_EQ(refused.named().size(), HklRefusedRecords::named_limit);
  EXPECT_EQ(refused.named()[0], "refused.hkl line 2: the intensity \"     nan\" is not a finite number");
  EXPECT_EQ(refused.named()[1],
            "refused.hkl line 3: the intensity \"1.00E+30\" does not fit the record's columns (-9999999 to 99999999)");
  EXPECT_EQ(refused.named()[9], "refused.hkl line 11: cannot read \"garb\" as an integer (I4)");
  const std::vector<std::string> lines = refused.lines();
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines.back(), "14 records of refused.hkl could not be used and were left out");
  // Said once, in one text: the ten named, then the count.
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(std::count(told[0].begin(), told[0].end(), '\n'), 10);
  EXPECT_TRUE(told[0].ends_with(lines.back()));
  // Read again (another step of the same job, another job): not said again.
  read_all();
  reset_hkl_notices();
  read_all();
  EXPECT_EQ(told.size(), 1u);
  // One record is one.
  HklRefusedRecords one;
  one.add("   1   1   1     nan    1.00   1", {}, "/some/folder/x.hkl", 8);
  EXPECT_EQ(one.count_line(), "1 record of x.hkl could not be used and was left out");
  EXPECT_EQ(one.named()[0], "x.hkl line 8: the intensity \"     nan\" is not a finite number");
  EXPECT_TRUE(HklRefusedRecords{}.lines().empty());
  set_hkl_notice_sink(previous);
}

TEST_F(HklRecordFile, FoundWithoutRegardToCaseOrNotAtAll) {
  write("Upper.HKL", "   1   2   3   10.00    1.00   1\n");
  HklRecordReader in(path("upper.hkl"));
  HklRecord r;
  EXPECT_EQ(in.next(r), HklLine::record);
  EXPECT_EQ(r.l, 3);
  EXPECT_THROW(HklRecordReader{path("missing.hkl")}, syskit::SystemError);
}

}  // namespace
}  // namespace orvex
