// Cutting the direction cosines from reflection records, and the reflection filters, checked against a
// filter written here from the monoclinic form of 1/d^2 and the fixed columns of the records.
#include "orvex/reflections/hkl_filters.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "estats_project_fixture.hpp"
#include "reflections_fixture.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using test::text_lines;

class HklFilters : public test::ReflectionFolder {};

constexpr const char* with_cosines =
    "   1   0   0 3048.59 145.914   2-0.61232 0.24913-0.38921 0.80011 0.71235-0.54011\n"
    "\n"
    "  -2   1   3  559.71   15.57  10 0.12345-0.23456 0.34567-0.45678 0.56789-0.67890\n"
    "   0   0   0    0.00    0.00   0 0.00000 0.00000 0.00000 0.00000 0.00000 0.00000\n"
    "end of data\n";

TEST_F(HklFilters, StripKeepsTheFirst32ColumnsOfEveryNonBlankLine) {
  write("a.hkl", with_cosines);
  const StripResult result = strip_direction_cosines(path("a.hkl"), path("a.tmp"));
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.records, 2);  // the reflections: not the end record, nor the note after it
  EXPECT_EQ(scratch_.read("a.tmp"),
            "   1   0   0 3048.59 145.914   2\n"
            "  -2   1   3  559.71   15.57  10\n"
            "   0   0   0    0.00    0.00   0\n"
            "end of data\n");
  EXPECT_EQ(scratch_.read("a.hkl"), with_cosines);  // the input is never written

  // Without cosines nothing changes but the blank line; the file's line end, as its first line has it,
  // ends every line.
  write("b.hkl", "   1   2   3   10.00    1.00   1\r\n\n   0   0   0    0.00    0.00   0\n");
  EXPECT_EQ(strip_direction_cosines(path("b.hkl"), path("b.tmp")).records, 1);
  EXPECT_EQ(scratch_.read("b.tmp"), "   1   2   3   10.00    1.00   1\r\n   0   0   0    0.00    0.00   0\r\n");
}

// A line whose first 32 columns are no record is left out and named, never cut into a record; a file with
// no record at all writes nothing.
TEST_F(HklFilters, StripLeavesOutALineThatIsNoRecord) {
  write("bad.hkl",
        "   1   0   0 3048.59 145.914   2\n  -2   1   3  5x9.71   15.57  10\n   0   0   0    0.00    0.00   0\n");
  const StripResult result = strip_direction_cosines(path("bad.hkl"), path("bad.tmp"));
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.records, 1);
  ASSERT_EQ(result.left_out.size(), 2u);
  EXPECT_EQ(result.left_out[0], "bad.hkl line 2: cannot read \"  5x9.71\" as a real (F8.0)");
  EXPECT_EQ(result.left_out[1], "1 record of bad.hkl could not be used and was left out");
  EXPECT_EQ(scratch_.read("bad.tmp"), "   1   0   0 3048.59 145.914   2\n   0   0   0    0.00    0.00   0\n");
  write("words.hkl", "no reflections here\n");
  const StripResult none = strip_direction_cosines(path("words.hkl"), path("words.tmp"));
  EXPECT_NE(none.error.find("No reflections were read from words.hkl"), std::string::npos) << none.error;
  EXPECT_FALSE(fs::exists(path("words.tmp")));
  EXPECT_FALSE(strip_direction_cosines(path("missing.hkl"), path("m.tmp")).error.empty());

  // An output that cannot be written says why in the system's words, and leaves nothing behind.
  write("a.hkl", with_cosines);
  const StripResult unwritable = strip_direction_cosines(path("a.hkl"), path("no folder/a.tmp"));
  EXPECT_EQ(unwritable.records, 0);
  EXPECT_NE(unwritable.error.find(std::strerror(ENOENT)), std::string::npos) << unwritable.error;
  EXPECT_NE(unwritable.error.find("a.tmp"), std::string::npos) << unwritable.error;
}

TEST_F(HklFilters, FilterCellLineHoldsSixFieldsOfNineColumns) {
  const xtalmath::UnitCell cell(7.716, 8.6638, 10.8118, 90.0, 102.982, 100.0);
  const std::string line = filter_cell_line(cell);
  EXPECT_EQ(line, "   7.7160   8.6638  10.8118  90.0000 102.9820 100.0000");
  EXPECT_EQ(line.size(), 54U);
  const auto back = read_filter_cell_line(line);
  ASSERT_TRUE(back);
  EXPECT_DOUBLE_EQ(back->beta(), 102.982);
  // Fields that fill their nine columns run together; the fixed columns still part them.
  const auto wide = read_filter_cell_line("1000.00001000.00001000.0000  90.0000  90.0000 120.0000");
  ASSERT_TRUE(wide);
  EXPECT_DOUBLE_EQ(wide->b(), 1000.0);
  EXPECT_FALSE(read_filter_cell_line("   7.7160   8.6638"));
}

// A record of the file as the test reads it: its fixed columns by hand.
struct Row {
  std::string line;
  int h, k, l, batch;
  double i, sigma;
};

std::vector<Row> rows_of(const fs::path& file) {
  std::vector<Row> rows;
  for (const std::string& line : text_lines(orvex_test::read_file(file))) {
    if (line.find_first_not_of(' ') == std::string::npos) continue;
    Row r{line,
          std::atoi(line.substr(0, 4).c_str()),
          std::atoi(line.substr(4, 4).c_str()),
          std::atoi(line.substr(8, 4).c_str()),
          std::atoi(line.substr(28, 4).c_str()),
          std::atof(line.substr(12, 8).c_str()),
          std::atof(line.substr(20, 8).c_str())};
    if (r.h == 0 && r.k == 0 && r.l == 0) break;
    rows.push_back(r);
  }
  return rows;
}

// sin(theta)/lambda of a monoclinic (b unique) cell: 1/d^2 = (h^2/a^2 + l^2/c^2 - 2hl cos(beta)/(ac)) /
// sin^2(beta) + k^2/b^2.
double monoclinic_stol(double a, double b, double c, double beta_degrees, int h, int k, int l) {
  const double beta = beta_degrees * std::numbers::pi / 180.0;
  const double s2 = std::sin(beta) * std::sin(beta);
  const double inv_d2 =
      (h * h / (a * a) + l * l / (c * c) - 2.0 * h * l * std::cos(beta) / (a * c)) / s2 + k * k / (b * b);
  return 0.5 * std::sqrt(inv_d2);
}

TEST_F(HklFilters, FiltersKeepWhatAFilterWrittenHereKeeps) {
  const double a = 7.7160, b = 8.6638, c = 10.8118, beta = 102.982;
  const xtalmath::UnitCell cell(a, b, c, 90.0, beta, 90.0);
  const fs::path source = orvex_test::structure_file("sucrose", "hkl");
  const std::vector<Row> all = rows_of(source);
  ASSERT_EQ(all.size(), 119065U);  // the end record is line 119066

  struct Case {
    const char* name;
    std::function<void(ReflectionLimits&)> set;
    std::function<bool(const Row&)> keep;
  };
  const std::vector<Case> cases = {
      {"resolution", [](ReflectionLimits& m) { m.min_stol = 0.2, m.max_stol = 0.45; },
       [&](const Row& r) {
         const double s = monoclinic_stol(a, b, c, beta, r.h, r.k, r.l);
         return s >= 0.2 && s <= 0.45;
       }},
      {"I/sigma", [](ReflectionLimits& m) { m.min_i_over_sigma = 10.0; },
       [](const Row& r) { return r.sigma > 0 && r.i / r.sigma >= 10.0; }},
      {"index ranges",
       [](ReflectionLimits& m) {
         m.min_index = {0, -3, 2}, m.max_index = {4, 3, 6};
       },
       [](const Row& r) { return r.h >= 0 && r.h <= 4 && r.k >= -3 && r.k <= 3 && r.l >= 2 && r.l <= 6; }},
      {"batch", [](ReflectionLimits& m) { m.min_batch = 3, m.max_batch = 7; },
       [](const Row& r) { return r.batch >= 3 && r.batch <= 7; }},
  };
  for (const Case& test_case : cases) {
    ReflectionLimits limits;
    test_case.set(limits);
    const FilterResult result = filter_reflection_file(source, path("filtered.hkl"), cell, limits);
    ASSERT_EQ(result.error, "") << test_case.name;
    std::vector<std::string> expected;
    for (const Row& r : all)
      if (test_case.keep(r)) expected.push_back(r.line);
    // The kept records, the end record, then the notes that followed the source's end record, as they were.
    std::vector<std::string> kept = text_lines(scratch_.read("filtered.hkl"));
    const std::vector<std::string> source_lines = text_lines(orvex_test::read_file(source));
    const std::vector<std::string> notes(source_lines.begin() + 119066, source_lines.end());
    ASSERT_GT(kept.size(), notes.size());
    EXPECT_EQ(std::vector<std::string>(kept.end() - static_cast<std::ptrdiff_t>(notes.size()), kept.end()), notes);
    kept.resize(kept.size() - notes.size());
    EXPECT_EQ(kept.back(), "   0   0   0    0.00    0.00   0");
    kept.pop_back();
    EXPECT_EQ(kept, expected) << test_case.name;
    EXPECT_EQ(result.kept, static_cast<long>(expected.size()));
    EXPECT_EQ(result.kept + result.dropped, static_cast<long>(all.size()));
    EXPECT_GT(result.kept, 0) << test_case.name;
    EXPECT_GT(result.dropped, 0) << test_case.name;
  }
}

// A damaged record is left out and named, the others filtered; input without a record writes nothing.
TEST_F(HklFilters, DamagedRecordsAreLeftOutAndInputWithoutRecordsWritesNothing) {
  write("filtered.hkl", "earlier result\n");
  write("bad.hkl",
        "   1   0   0 3048.59 145.914   2\n   2   0   0 559.706 15.5680  1O\n   0   0   0    0.00    0.00   0\n");
  const FilterResult result =
      filter_reflection_file(path("bad.hkl"), path("filtered.hkl"), xtalmath::UnitCell(5, 5, 5, 90, 90, 90), {});
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.kept, 1);
  ASSERT_FALSE(result.left_out.empty());
  EXPECT_EQ(result.left_out[0], "bad.hkl line 2: cannot read \"  1O\" as an integer (I4)");
  EXPECT_EQ(scratch_.read("filtered.hkl"), "   1   0   0 3048.59 145.914   2\n   0   0   0    0.00    0.00   0\n");

  write("filtered.hkl", "earlier result\n");
  write("words.hkl", "no reflections here\n");
  const FilterResult none =
      filter_reflection_file(path("words.hkl"), path("filtered.hkl"), xtalmath::UnitCell(5, 5, 5, 90, 90, 90), {});
  EXPECT_NE(none.error.find("words.hkl"), std::string::npos) << none.error;
  EXPECT_EQ(scratch_.read("filtered.hkl"), "earlier result\n");
}

// A UNIMERGE record's batch of 0 or less is no twin component: the SHELX records of filtered.hkl carry batch 1
// there, as the UNIMERGE import writes them, and the file holds no component that its input did not.
TEST_F(HklFilters, AUnimergeBatchBelowOneIsNoTwinComponentInFilteredHkl) {
  // (3I5,2F10.0,I5,6F9.5), written here by hand.
  write("ccd.unimerge",
        "    1    0    0   3048.59    145.91   -3 -0.61232  0.80011  0.24913  0.71235 -0.38921 -0.54011\n"
        "    2    0    0    559.71     15.57    0 -0.61232  0.80011  0.24913  0.71235 -0.38921 -0.54011\n"
        "    0    3    0    100.00     10.00    4 -0.61232  0.80011  0.24913  0.71235 -0.38921 -0.54011\n");
  ReflectionLimits limits;
  limits.max_index[1] = 2;  // the third record left out, so that a file is written
  const FilterResult r = filter_reflection_file(path("ccd.unimerge"), path("filtered.hkl"),
                                                xtalmath::UnitCell(5, 5, 5, 90, 90, 90), limits);
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.kept, 2);
  const std::vector<std::string> lines = text_lines(scratch_.read("filtered.hkl"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].substr(0, 32), "   1   0   0 3048.59  145.91   1");
  EXPECT_EQ(lines[1].substr(0, 32), "   2   0   0  559.71   15.57   1");
}

// A UNIMERGE record is judged by the batch it is written with: batches -1 and 0 go out as 1, so that the
// default range of filterbn (1 to 9999) keeps them, and a range of batch 1 alone keeps them with the record
// of batch 1. A filter that writes a selection only writes nothing when every record lies inside, nor when
// none does, and the earlier filtered.hkl stays.
TEST_F(HklFilters, AUnimergeRecordIsJudgedByTheBatchItIsWrittenWith) {
  write("batches.unimerge",
        "    1    0    0    100.00     10.00   -1\n"
        "    2    0    0    200.00     20.00    0\n"
        "    3    0    0    300.00     30.00    1\n"
        "    4    0    0    400.00     40.00    2\n");
  struct Case {
    int first, last;
    FilterWrites writes;
    long kept;                         // of the written batches 1, 1, 1, 2
    std::vector<std::string> written;  // the records of filtered.hkl, h and batch; none: the earlier file stays
  };
  const Case cases[] = {
      {1, 9999, FilterWrites::always, 4, {"1 1", "2 1", "3 1", "4 2"}},
      {1, 9999, FilterWrites::a_selection_only, 4, {}},
      {1, 1, FilterWrites::a_selection_only, 3, {"1 1", "2 1", "3 1"}},
      {2, 2, FilterWrites::a_selection_only, 1, {"4 2"}},
      {-1, 0, FilterWrites::a_selection_only, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " to " + std::to_string(c.last));
    write("filtered.hkl", "earlier result\n");
    ReflectionLimits limits;
    limits.min_batch = c.first;
    limits.max_batch = c.last;
    const FilterResult r = filter_reflection_file(path("batches.unimerge"), path("filtered.hkl"),
                                                  xtalmath::UnitCell(5, 5, 5, 90, 90, 90), limits, c.writes);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.kept, c.kept);
    EXPECT_EQ(r.dropped, 4 - c.kept);
    EXPECT_EQ(r.written, !c.written.empty());
    if (c.written.empty()) {
      EXPECT_EQ(scratch_.read("filtered.hkl"), "earlier result\n");
      continue;
    }
    std::vector<std::string> got;
    for (const std::string& line : text_lines(scratch_.read("filtered.hkl")))
      if (line.rfind("   0   0   0", 0) != 0)
        got.push_back(std::to_string(std::stoi(line.substr(0, 4))) + " " +
                      std::to_string(std::stoi(line.substr(28, 4))));
    EXPECT_EQ(got, c.written);
  }
}

// Limits that no reflection has are refused before anything is read or written; the earlier result stays.
// Typed into the filter's dialog, "nan" kept every reflection and replaced the file.
TEST_F(HklFilters, ImpossibleLimitsAreRefused) {
  write("filtered.hkl", "earlier result\n");
  write("a.hkl", with_cosines);
  const double nan = std::nan("");
  struct Case {
    const char* what;
    std::function<void(ReflectionLimits&)> set;
    const char* said;
  } cases[] = {
      {"lower limit nan", [&](ReflectionLimits& l) { l.min_stol = nan; }, "no number"},
      {"upper limit nan", [&](ReflectionLimits& l) { l.max_stol = nan; }, "no number"},
      {"lower limit -0.1", [](ReflectionLimits& l) { l.min_stol = -0.1; }, "below 0"},
      {"lower above upper", [](ReflectionLimits& l) { l.min_stol = 0.6, l.max_stol = 0.3; }, "above the upper one"},
      {"I/sigma nan", [&](ReflectionLimits& l) { l.min_i_over_sigma = nan; }, "no number"},
      {"h from 5 to -5", [](ReflectionLimits& l) { l.min_index[0] = 5, l.max_index[0] = -5; }, "above the upper"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReflectionLimits limits;
    c.set(limits);
    EXPECT_NE(limits_fault(limits), "");
    const FilterResult r =
        filter_reflection_file(path("a.hkl"), path("filtered.hkl"), xtalmath::UnitCell(5, 5, 5, 90, 90, 90), limits);
    EXPECT_NE(r.error.find(c.said), std::string::npos) << r.error;
    EXPECT_EQ(r.kept, 0);
    EXPECT_EQ(scratch_.read("filtered.hkl"), "earlier result\n");
  }
  // An open upper limit is sound: it keeps everything.
  ReflectionLimits open;
  open.max_stol = 1e30;
  EXPECT_EQ(limits_fault(open), "");
}

}  // namespace
}  // namespace orvex
