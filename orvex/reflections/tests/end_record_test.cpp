// The readers and writers of reflection files on a file whose end record 0 0 0 is followed by a program's
// notes (a copy of its instructions, lines that read as records): each stops at the end record, as the
// published sucrose.hkl needs. And on records that cannot be used: each reader names them, leaves them
// out, counts them and reads on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cmath>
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

// Records that cannot be used, as a new user's copies of a file meet them: an intensity that is no number,
// one that no record's columns hold (the writer's widest form, I8, ends at 99999999), a line of garbage
// between good records. Each reader names every one with its file and line, leaves it out, counts it, and
// reads on to the end record; the notes after that record are neither read nor named.
constexpr const char* bad_records =
    "   1   1   1     nan    1.00   1\n"
    "   1   1   11.00E+30    1.00   1\n"
    "this line was garbled in a copy\n";

TEST_F(EndRecord, EveryReaderNamesLeavesOutAndCountsARecordThatCannotBeUsed) {
  const std::string good_after = "   2   1   0   30.00    1.50   1\n";
  const std::string input = write("a.hkl", std::string(records) + bad_records + good_after + end_record + notes);
  StructureModel model;
  model.cell = xtalmath::UnitCell(7.72, 8.667, 10.814, 90, 102.988, 90);
  // What one reader made of the file: the reflections it took, and the lines it shows the user.
  struct Read {
    long reflections = 0;
    std::string shown;
  };
  const auto joined = [](const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
  };
  struct Case {
    const char* reader;
    std::function<Read()> run;
  };
  const Case cases[] = {
      {"Data > EXPORT Refln > Unimerge File",
       [&] {
         const UnimergeConversion c = export_unimerge(input, path("export_hkl.unimerge"), {});
         return Read{c.written ? c.count : -1, joined(c.left_out) + c.error};
       }},
      {"Data > EXPORT Refln > XD File",
       [&] {
         const XdExport x = write_xd_file(input, path("xd.hkl"), {"X", 0.4, true});
         return Read{x.written, joined(x.left_out) + x.error};
       }},
      {"Data > HKL EDIT > Filter by Sin(theta)/lambda",
       [&] {
         const FilterResult f = filter_reflection_file(input, path("filtered.hkl"), model.cell, {});
         return Read{f.kept, joined(f.left_out) + f.error};
       }},
      {"Data > HKL EDIT > Remove Direction Cosines",
       [&] {
         const StripResult r = strip_direction_cosines(input, path("stripped.hkl"));
         return Read{r.records, joined(r.left_out) + r.error};
       }},
      {"Data > HKL STATS",
       [&] {
         const HklStatsData d = read_hkl_stats_data(input, 4);
         std::ostringstream listing;
         hkl_statistics(
             d, 0.71073, [&](int h, int k, int l) { return 0.5 * std::sqrt(model.cell.inverse_d2(h, k, l)); }, {},
             &listing);
         return Read{static_cast<long>(d.size()), listing.str()};
       }},
      {"Data > HKL EDIT > Sort and Merge",
       [&] {
         std::ostringstream file;
         const SortMergeCounts c = sort_merge_file(model, input, path("a.hks"), path("file3.tmp"), {},
                                                   SortListing{[](std::string_view) {}, &file});
         return Read{c.read, file.str()};
       }},
      {"Model > E-Statistics (merge)",
       [&] {
         std::vector<EstatsReflection> merged;
         std::string message, listing;
         estats_merge(
             model, input, path("file3.tmp"), [&](std::string_view l) { listing.append(l).append("\n"); }, merged,
             message);
         const bool four = listing.find("     4 reflections read") != std::string::npos;
         return Read{four ? 4 : -1, listing + message};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reader);
    const Read r = c.run();
    EXPECT_EQ(r.reflections, 4) << r.shown;
    for (const char* named : {"a.hkl line 4: the intensity \"     nan\" is not a finite number",
                              "a.hkl line 5: the intensity \"1.00E+30\" does not fit the record's columns",
                              "a.hkl line 6: cannot read \"this\" as an integer (I4)"})
      EXPECT_NE(r.shown.find(named), std::string::npos) << named << "\n" << r.shown;
    // Sort and Merge counts in its own words; every other reader gives the shared count line.
    if (std::string_view(c.reader).find("Sort") == std::string_view::npos) {
      EXPECT_NE(r.shown.find("3 records of a.hkl could not be used and were left out"), std::string::npos) << r.shown;
    } else {
      EXPECT_NE(r.shown.find("     3 records that could not be used were skipped"), std::string::npos) << r.shown;
    }
    EXPECT_EQ(r.shown.find("line 1"), std::string::npos) << "only the bad records are named\n" << r.shown;
    EXPECT_EQ(r.shown.find('*'), std::string::npos) << "no field of asterisks\n" << r.shown;
  }
  // The written files hold the four reflections; the exports write no asterisks.
  EXPECT_EQ(test::text_lines(scratch_.read("export_hkl.unimerge")).size(), 4u);
  EXPECT_EQ(scratch_.read("export_hkl.unimerge").find('*'), std::string::npos);
  EXPECT_EQ(scratch_.read("xd.hkl").find('*'), std::string::npos);
  EXPECT_EQ(scratch_.read("filtered.hkl"), std::string(records) + good_after + end_record + notes);
}

// The rewriting of a file keeps what follows its end record byte for byte: blank lines, long lines, a
// Windows line end, a last line without its line end. Its count is of the reflections before the end
// record alone, as in the published sucrose.hkl, whose notes hold lines that read as records.
TEST_F(EndRecord, RemovingTheDirectionCosinesKeepsTheNotesByteForByte) {
  const std::string cosines = " 0.10000 0.20000 0.30000 0.40000 0.50000 0.60000";
  const std::string trailer =
      "\n The following lines were the instructions of the run:\n\n"
      " CELL 0.71075    7.720    8.667   10.814   90.006  102.988   90.023   a line longer than 32 columns\r\n"
      "   4   0   0  999.00    9.00   1" +
      cosines +
      "\n"
      "END";
  const std::string input =
      write("c.hkl", "   1   0   0  100.00    2.00   1" + cosines + "\n" + "   0   2   0   50.00    1.00   1" +
                         cosines + "\n" + "   0   0   0    0.00    0.00   0" + cosines + "\n" + trailer);
  const StripResult r = strip_direction_cosines(input, path("c.tmp"));
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.records, 2);
  EXPECT_EQ(scratch_.read("c.tmp"),
            "   1   0   0  100.00    2.00   1\n   0   2   0   50.00    1.00   1\n"
            "   0   0   0    0.00    0.00   0\n" +
                trailer);

  // The published file: its reflections counted, its notes kept as they are.
  const std::string published = orvex_test::read_file(orvex_test::structure_file("sucrose", "hkl"));
  const std::string copy = write("sucrose.hkl", published);
  const StripResult s = strip_direction_cosines(copy, path("sucrose.tmp"));
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(s.records, 119065);
  const std::string end = "   0   0   0";
  const std::size_t at = published.find("\n" + end) + 1;
  const std::size_t after = published.find('\n', at) + 1;
  const std::string stripped = scratch_.read("sucrose.tmp");
  ASSERT_GE(stripped.size(), published.size() - after);
  EXPECT_EQ(stripped.substr(stripped.size() - (published.size() - after)), published.substr(after));
}

// A program that writes a reflection file anew, in place of the one it read, keeps the file's CR LF line
// ends and, after its own end record, the notes that followed the input's, byte for byte.
TEST_F(EndRecord, AFileWrittenAnewKeepsItsLineEndsAndItsNotes) {
  const auto crlf = [](std::string text) {
    std::string out;
    for (const char c : text) {
      if (c == '\n') out += '\r';
      out += c;
    }
    return out;
  };
  const std::string trailer = " The notes of the run, with a line end of their own\n and their last line without";
  const std::string input = write("w.hkl", crlf(std::string(records) + end_record) + trailer);
  StructureModel model;
  model.cell = xtalmath::UnitCell(7.72, 8.667, 10.814, 90, 102.988, 90);
  struct Case {
    const char* writer;
    std::function<std::string()> run;  // the file written
  };
  const Case cases[] = {
      {"Data > HKL EDIT > Remove Direction Cosines",
       [&] {
         EXPECT_EQ(strip_direction_cosines(input, path("w.tmp")).error, "");
         return scratch_.read("w.tmp");
       }},
      {"Data > HKL EDIT > Filter by Sin(theta)/lambda",
       [&] {
         EXPECT_EQ(filter_reflection_file(input, path("filtered.hkl"), model.cell, {}).error, "");
         return scratch_.read("filtered.hkl");
       }},
      {"Data > HKL EDIT > Sort and Merge",
       [&] {
         std::ostringstream listing;
         sort_merge_file(model, input, path("w.hks"), path("file3.tmp"), {}, {{}, &listing});
         return scratch_.read("w.hks");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.writer);
    const std::string written = c.run();
    ASSERT_TRUE(written.ends_with(trailer)) << written;
    const std::string records_part = written.substr(0, written.size() - trailer.size());
    ASSERT_TRUE(records_part.ends_with("\r\n")) << written;
    // Every line end of the records is CR LF, and the end record closes them.
    EXPECT_EQ(std::count(records_part.begin(), records_part.end(), '\n'),
              std::count(records_part.begin(), records_part.end(), '\r'));
    EXPECT_NE(records_part.find("   0   0   0"), std::string::npos);
    EXPECT_GE(std::count(records_part.begin(), records_part.end(), '\n'), 2);
  }
}

}  // namespace
}  // namespace orvex
