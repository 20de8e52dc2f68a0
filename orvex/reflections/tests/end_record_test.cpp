// The readers and writers of reflection files on a file whose end record 0 0 0 is followed by a program's
// notes (a copy of its instructions, lines that read as records): each stops at the end record, as the
// published sucrose.hkl needs. And the UNIMERGE export of a file with a line that is no record: the records
// before it are written, and the line is named.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "orvex/model/structure_model.hpp"
#include "orvex/reflections/estats.hpp"
#include "orvex/reflections/hkl_filters.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "orvex/reflections/hkl_stats.hpp"
#include "orvex/reflections/sort_merge.hpp"
#include "orvex/reflections/unimerge_files.hpp"
#include "orvex/reflections/xd_file.hpp"
#include "estats_project_fixture.hpp"
#include "reflections_fixture.hpp"

namespace orvex {
namespace {

class EndRecord : public test::ReflectionFolder {};

// Three reflections, the end record, then what the program that wrote the file left after it: its
// instructions and a line that reads as a fourth reflection.
constexpr const char* records =
    "   1   0   0  100.00    2.00   1\n"
    "   0   2   0   50.00    1.00   1\n"
    "  -1   1   3   20.00    0.50   2\n";
constexpr const char* end_record = "   0   0   0    0.00    0.00   0\n";
constexpr const char* notes =
    " The following lines were the instructions of the run:\n"
    " CELL 0.71075    7.720    8.667   10.814   90.006  102.988   90.023\n"
    "   4   0   0  999.00    9.00   1\n";

// What one reader made of the file: the reflections it took, and what it said went wrong.
struct Taken {
  long reflections = 0;
  std::string error;
};

TEST_F(EndRecord, EveryReaderStopsAtTheEndRecord) {
  const std::string input = write("a.hkl", std::string(records) + end_record + notes);
  StructureModel model;
  model.cell = xtalmath::UnitCell(7.72, 8.667, 10.814, 90, 102.988, 90);
  struct Case {
    const char* reader;
    std::function<Taken()> run;
  };
  const Case cases[] = {
      {"Data > EXPORT Refln > Unimerge File",
       [&] {
         const UnimergeConversion c = export_unimerge(input, path("export_hkl.unimerge"), {});
         return Taken{c.written ? c.count : -1, c.error};
       }},
      {"Data > EXPORT Refln > XD File",
       [&] {
         const XdExport x = write_xd_file(input, path("xd.hkl"), {"X", 0.4, true});
         return Taken{x.written, x.error};
       }},
      {"Data > HKL EDIT > Filter by Sin(theta)/lambda",
       [&] {
         const FilterResult f = filter_reflection_file(input, path("filtered.hkl"), model.cell, {});
         return Taken{f.kept, f.error};
       }},
      {"Data > HKL STATS",
       [&] {
         const HklStatsData d = read_hkl_stats_data(input, 1);
         return Taken{static_cast<long>(d.size()), d.unreadable ? "unreadable lines" : ""};
       }},
      {"Data > HKL EDIT > Sort and Merge",
       [&] {
         std::ostringstream file;
         const SortMergeCounts c = sort_merge_file(model, input, path("a.hks"), path("file3.tmp"), {},
                                                   SortListing{[](std::string_view) {}, &file});
         return Taken{c.read, c.unreadable ? "unreadable lines" : ""};
       }},
      {"Model > E-Statistics (merge)",
       [&] {
         std::vector<EstatsReflection> merged;
         std::string message, listing;
         estats_merge(
             model, input, path("file3.tmp"), [&](std::string_view l) { listing.append(l); }, merged, message);
         const bool three = listing.find("     3 reflections read") != std::string::npos;
         return Taken{three ? 3 : -1, message + (three ? "" : listing)};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reader);
    boxes_.clear();
    const Taken t = c.run();
    EXPECT_EQ(t.reflections, 3);
    EXPECT_EQ(t.error, "");
    EXPECT_TRUE(boxes_.empty()) << boxes_;
  }
  // The written files hold the three reflections, and the filtered file keeps the notes after its end record.
  EXPECT_EQ(test::text_lines(scratch_.read("export_hkl.unimerge")).size(), 3u);
  EXPECT_EQ(scratch_.read("filtered.hkl"), std::string(records) + end_record + notes);
}

// A line that is no record ends the export there: the records before it are written and counted, the line
// named; a file with nothing before such a line writes nothing, and an earlier export stays.
TEST_F(EndRecord, TheUnimergeExportWritesWhatItReadBeforeALineThatIsNoRecord) {
  const std::string damaged = write("b.hkl", std::string(records) + "   5   0   0  some text\n" + end_record);
  const UnimergeConversion c = export_unimerge(damaged, path("export_hkl.unimerge"), {});
  EXPECT_TRUE(c.written);
  EXPECT_EQ(c.count, 3);
  EXPECT_NE(c.error.find("b.hkl, line 4"), std::string::npos) << c.error;
  EXPECT_EQ(test::text_lines(scratch_.read("export_hkl.unimerge")).size(), 3u);

  const std::string nothing = write("c.hkl", "no reflections here\n");
  const UnimergeConversion n = export_unimerge(nothing, path("export_hkl.unimerge"), {});
  EXPECT_FALSE(n.written);
  EXPECT_NE(n.error.find("c.hkl, line 1"), std::string::npos) << n.error;
  EXPECT_EQ(test::text_lines(scratch_.read("export_hkl.unimerge")).size(), 3u);
}

}  // namespace
}  // namespace orvex
