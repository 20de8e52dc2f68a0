#include "orvex/reflections/shelx_records.hpp"

#include "orvex/reflections/direction_cosines.hpp"
#include "orvex/core/file_units.hpp"

#include "reflections_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace orvex {
namespace {

using test::ReflectionFolder;

struct RecordCase {
  int h, k, l;
  float i, s;
  int batch;
  const char* expected;  // columns 1-32, worked out by hand from the HKLF 4 layout
};

// The form of I and sigma is the first of F8.2, F8.1, F8.0, I8 whose bound neither value exceeds.
const RecordCase record_cases[] = {
    // Largest F8.2 value: 99999.99 fills columns 13-20, 5.00 after four blanks.
    {1, 2, 3, 99999.99f, 5.0f, 1, "   1   2   399999.99    5.00   1"},
    // Just above it both values move to F8.1; 100000.0 fills its eight columns.
    {1, 2, 3, 100000.0f, 5.0f, 1, "   1   2   3100000.0     5.0   1"},
    // F8.0: a whole number and its point.
    {-4, 0, 17, 1234567.0f, 812.3f, 2, "  -4   0  171234567.    812.   2"},
    // I8: both values rounded to whole numbers, 3000.6 -> 3001.
    {1, 2, 3, 12345678.4f, 3000.6f, 1, "   1   2   312345678    3001   1"},
    // I8 rounds halves away from zero: -2.5 -> -3, 2.5 -> 3.
    {0, 0, 1, -2.5f, 20000000.0f, 1, "   0   0   1      -320000000   1"},
    {0, 0, 1, 2.5f, 20000000.0f, 1, "   0   0   1       320000000   1"},
    // Above 2**23 an odd whole number keeps its value (no single-precision x + 0.5 rounding to even).
    {5, 5, 5, 12345679.0f, 1.0f, 0, "   5   5   512345679       1   0"},
    // A negative I with a small sigma stays in F8.2.
    {2, -1, 0, -500.0f, 20.0f, 3, "   2  -1   0 -500.00   20.00   3"},
    // Batch 0 is written as a digit, never left blank.
    {-12, 13, -14, 10.5f, 0.25f, 0, " -12  13 -14   10.50    0.25   0"},
    // A negative I too long for F8.2 takes the next form that holds it instead of asterisks.
    {1, 1, 1, -20000.0f, 5.0f, 1, "   1   1   1-20000.0     5.0   1"},
    // 999999.9 is the largest F8.1 value.
    {3, 0, 0, 999999.9f, 1.0f, 1, "   3   0   0999999.9     1.0   1"},
};

TEST(ShelxRecords, FormFollowsTheLargerValue) {
  for (const auto& c : record_cases) {
    std::string out = "prefix";
    EXPECT_EQ(format_shelx_record(out, c.h, c.k, c.l, c.i, c.s, c.batch), RecordStatus::written) << c.expected;
    EXPECT_EQ(out, std::string("prefix") + c.expected);
    EXPECT_EQ(out.size() - 6, static_cast<std::size_t>(shelx_record_length));
  }
}

TEST(ShelxRecords, ValuesBelowOneKeepTheirDecimals) {
  std::string out;
  ASSERT_EQ(format_shelx_record(out, 0, 0, 2, 0.5f, 0.03f, 1), RecordStatus::written);
  ASSERT_EQ(out.size(), 32u);
  EXPECT_DOUBLE_EQ(std::stod(out.substr(12, 8)), 0.5);
  EXPECT_DOUBLE_EQ(std::stod(out.substr(20, 8)), 0.03);
}

struct RefusedCase {
  int h, k, l;
  float i, s;
  int batch;
  RecordStatus status;
};

TEST(ShelxRecords, RecordsThatCannotBeWrittenAreRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const RefusedCase cases[] = {
      {1, 2, 3, 1.5e8f, 10.0f, 1, RecordStatus::too_large},
      {1, 2, 3, 10.0f, 1.5e8f, 1, RecordStatus::too_large},
      // 1.0E8 itself passes the bound but has nine digits.
      {1, 2, 3, 1.0e8f, 10.0f, 1, RecordStatus::too_large},
      {1, 2, 3, -2.0e7f, 10.0f, 1, RecordStatus::too_large},
      {1, 2, 3, -2.47e24f, 10.0f, 1, RecordStatus::too_large},  // beyond any integer (found by fuzzing)
      {1, 2, 3, nan, 10.0f, 1, RecordStatus::too_large},
      {1, 2, 3, 10.0f, std::numeric_limits<float>::infinity(), 1, RecordStatus::too_large},
      {10000, 2, 3, 10.0f, 1.0f, 1, RecordStatus::field_overflow},
      {1, -1000, 3, 10.0f, 1.0f, 1, RecordStatus::field_overflow},
      {1, 2, 3, 10.0f, 1.0f, 12345, RecordStatus::field_overflow},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    EXPECT_EQ(format_shelx_record(out, c.h, c.k, c.l, c.i, c.s, c.batch), c.status) << c.h << " " << c.i;
    EXPECT_EQ(out, "x");
    std::ostringstream file;
    EXPECT_EQ(WRSHREF(file, c.h, c.k, c.l, c.i, c.s, c.batch), c.status);
    EXPECT_EQ(file.str(), "");
  }
}

TEST(ShelxRecords, CosinesFollowInF85) {
  const std::array<float, 6> cos{-1.0f, 0.5f, 0.25f, -0.125f, 0.0f, 0.99999f};
  std::string out;
  ASSERT_EQ(format_shelx_record(out, 1, 2, 3, 99999.99f, 5.0f, 1, cos), RecordStatus::written);
  EXPECT_EQ(out, "   1   2   399999.99    5.00   1-1.00000 0.50000 0.25000-0.12500 0.00000 0.99999");
  EXPECT_EQ(out.size(), static_cast<std::size_t>(shelx_record_length_with_cosines));

  const std::array<float, 6> wild{12345.0f, 0, 0, 0, 0, 0};
  out.clear();
  EXPECT_EQ(format_shelx_record(out, 1, 2, 3, 1.0f, 1.0f, 1, wild), RecordStatus::field_overflow);
  EXPECT_EQ(out, "");
}

TEST(ShelxRecords, WritersAddTheLineEndAndReportFailedWrites) {
  std::ostringstream file;
  const std::array<float, 6> cos{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
  EXPECT_EQ(WRSHREF(file, 1, 0, 0, 50.0f, 2.0f, 1), RecordStatus::written);
  EXPECT_EQ(WRSHREFD(file, 0, 1, 0, 60.0f, 3.0f, 2, cos), RecordStatus::written);
  EXPECT_EQ(file.str(),
            "   1   0   0   50.00    2.00   1\n"
            "   0   1   0   60.00    3.00   2 0.10000 0.20000 0.30000 0.40000 0.50000 0.60000\n");

  file.setstate(std::ios::badbit);
  EXPECT_EQ(WRSHREF(file, 1, 0, 0, 50.0f, 2.0f, 1), RecordStatus::write_failed);
  EXPECT_EQ(WRSHREF(98, 1, 0, 0, 50.0f, 2.0f, 1), RecordStatus::write_failed);  // no file on that unit
}

TEST_F(ReflectionFolder, WritingThroughAFileUnit) {
  const std::string file = path("unit.hkl");
  {
    ChannelFile unit(file, std::ios::out | std::ios::trunc);
    EXPECT_EQ(WRSHREF(unit.unit(), 2, 2, 2, 7.0f, 1.0f, 1), RecordStatus::written);
  }
  EXPECT_EQ(orvex_test::read_file(file), "   2   2   2    7.00    1.00   1\n");
}

TEST_F(ReflectionFolder, TallyReportsWhatWasLeftOut) {
  const std::string file = path("import.hkl");
  RecordTally tally;
  {
    std::ofstream out(file);
    tally.add(WRSHREF(out, 1, 0, 0, 10.0f, 1.0f, 1));
    tally.add(WRSHREF(out, 2, 0, 0, 2.0e8f, 1.0f, 1));
    tally.add(WRSHREF(out, 3, 0, 0, 30.0f, 1.0f, 1));
    tally.add(WRSHREF(out, 20000, 0, 0, 30.0f, 1.0f, 1));
  }
  EXPECT_EQ(tally.written(), 2);
  EXPECT_EQ(tally.too_large(), 1);
  EXPECT_EQ(tally.field_overflow(), 1);
  EXPECT_EQ(tally.not_written(), 2);
  // Only the records counted as written are in the file.
  EXPECT_EQ(orvex_test::read_file(file), "   1   0   0   10.00    1.00   1\n   3   0   0   30.00    1.00   1\n");

  EXPECT_EQ(tally.report(file), 2);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].kind, 'I');
  EXPECT_THAT(boxes_[0].text, ::testing::StartsWith("2 reflections not written to import.hkl:"));
  EXPECT_THAT(boxes_[0].text, ::testing::HasSubstr("%nl1 with I or sigma above 1.0E8"));

  RecordTally clean;
  clean.add(RecordStatus::written);
  EXPECT_EQ(clean.summary(file), "");
  EXPECT_EQ(clean.report(file), 0);
  EXPECT_EQ(boxes_.size(), 1u);
}

TEST(ShelxRecords, AFullDiskIsNoticedAtTheEnd) {
  std::ofstream full("/dev/full");
  if (!full.is_open()) GTEST_SKIP() << "no /dev/full here";
  RecordTally tally;
  for (int i = 1; i <= 10; ++i) tally.add(WRSHREF(full, i, 0, 0, 1.0f, 1.0f, 1));
  EXPECT_FALSE(tally.finish(full));
  EXPECT_EQ(tally.written(), 0);
  EXPECT_EQ(tally.write_failed(), 10);
  EXPECT_NE(tally.summary("x.hkl").find("refused by the file"), std::string::npos);

  std::ostringstream fine;
  RecordTally ok;
  ok.add(WRSHREF(fine, 1, 0, 0, 1.0f, 1.0f, 1));
  EXPECT_TRUE(ok.finish(fine));
  EXPECT_EQ(ok.written(), 1);
}

}  // namespace
}  // namespace orvex
