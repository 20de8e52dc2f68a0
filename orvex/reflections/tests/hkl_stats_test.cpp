// Reflection statistics: the absence examination of a published P21/c data set, the reading rules, the
// F to F-squared conversion and the shell table.
#include "orvex/reflections/hkl_stats.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "estats_project_fixture.hpp"
#include "orvex/model/shelx_reader.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

// Checks the reflection statistics from reading a file to the printed listing. One test runs the
// whole job on a project and picks remarks out of the listing by column; the others call the
// reader, the absence tables, the shell table and the HKLF card lookup directly on small inputs
// whose results can be worked by hand. The helpers find tables by exact title and rows by the
// start of their label, and throw when there is none. Titles, labels and column positions are
// therefore part of what is tested, blanks included.
class HklStats : public test::ProjectFolder {};

// The reference points into the vector passed in, so that vector must outlive it.
const AbsenceTable& table(const std::vector<AbsenceTable>& tables, const std::string& title) {
  for (const AbsenceTable& t : tables)
    if (t.title == title) return t;
  throw std::runtime_error("no table " + title);
}

// The search stops at t.rows, the rows this zone uses. A prefix is enough because the labels are
// padded with blanks.
std::string row(const AbsenceTable& t, const std::string& label) {
  for (int r = 0; r < t.rows; ++r)
    if (t.labels[static_cast<std::size_t>(r)].rfind(label, 0) == 0) return t.remarks[static_cast<std::size_t>(r)];
  throw std::runtime_error("no row " + label);
}

TEST_F(HklStats, P21cScrewAxisAndGlidePlaneAreFlagged) {
  project("p21c");
  FILE_NAME_TABLE[file_slot::current_reflection_file] = FILE_NAME_TABLE[file_slot::hkl];
  int mode = 1;
  SXMDLIN(mode);
  boxes_.answer = 1;
  ASSERT_EQ(hkl_data_type_of(FILE_NAME_TABLE[file_slot::ins]), 4);  // the .ins says HKLF 4
  hkl_stats_job(FILE_NAME_TABLE[file_slot::current_reflection_file], 4);
  const std::string listing = scratch_.read("hklstats.lst");
  const auto all = lines(listing);
  // A row belongs to the last zone heading above it: every heading sets the flag anew, so the next
  // zone ends the collection. Rows are told from other lines by five leading blanks and more than
  // 19 characters.
  auto rows_of = [&all](const std::string& zone) {
    std::vector<std::string> rows;
    bool in = false;
    for (const std::string& l : all) {
      if (l.rfind(" Zone <", 0) == 0)
        in = l == zone;
      else if (in && l.rfind("     ", 0) == 0 && l.size() > 19)
        rows.push_back(l);
    }
    return rows;
  };
  // The label field is the 15 characters from offset 4, so a label starts with the last of the
  // five blanks, as in " k odd". The remark starts at offset 51; only its trailing blanks are cut.
  // "missing" keeps a row that was not found from passing as a row without a remark.
  auto remark_of = [&](const std::string& zone, const std::string& label) -> std::string {
    for (const std::string& r : rows_of(zone))
      if (r.substr(4, 15).rfind(label, 0) == 0) {
        std::string remark = r.size() > 51 ? r.substr(51) : "";
        while (!remark.empty() && remark.back() == ' ') remark.pop_back();
        return remark;
      }
    return "missing";
  };
  // A 2(1) axis along b removes 0 k 0 with k odd, and a c glide normal to b removes h 0 l with l
  // odd. The even rows must stay without a remark.
  EXPECT_EQ(remark_of(" Zone <0 k 0>", " k odd"), "   <<   absence");
  EXPECT_EQ(remark_of(" Zone <0 k 0>", " k even"), "");
  EXPECT_EQ(remark_of(" Zone <h 0 l>", " l odd"), "   <<   absence");
  EXPECT_EQ(remark_of(" Zone <h 0 l>", " l even"), "");
  EXPECT_EQ(remark_of(" Zone <h k l>", " h+k odd"), "");  // primitive lattice
  EXPECT_NE(listing.find(" Examination of systematic weaknesses and enhancements"), std::string::npos);
  EXPECT_NE(listing.find("   Th(min)   Th(max)   Nr_refl    percentage with sigma(Fsq)/Fsq :"), std::string::npos);
  EXPECT_NE(listing.find("            Totals:     42975"), std::string::npos);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(HklStats, ReadingRulesAndConversion) {
  project("t", false);
  write("f.hkl",
        "   1   0   0   10.00    0.50\n"
        "\n"
        "   0   2   0    4.00    0.00\n"  // sigma 0: 0.01 in the stored copy
        "  bad record\n"
        "   0   3   0    2.00    0.10\n"
        "   0   0   0    0.00    0.00\n"  // ends the data: the notes after it are no reflections
        "   0   4   0 CELL 0.71073 10 10 10 90 90 90\n"
        "   0   5   0    9.00    0.10\n");
  const HklStatsData f = read_hkl_stats_data(path("f.hkl"), 3);
  // Stored are 1 0 0, 0 2 0 and 0 3 0. The blank line and the bad record are counted apart and
  // leave no gap in the arrays, so 0 3 0 has index 2.
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f.blank_lines, 1);
  EXPECT_EQ(f.unreadable, 1);
  // F = 10 with sigma 0.5 gives 10 * 10 = 100 and 2 * 10 * 0.5 = 10.
  EXPECT_DOUBLE_EQ(f.intensity[0], 100.0);  // F^2
  EXPECT_DOUBLE_EQ(f.sigma[0], 10.0);       // 2 F sigma(F)
  // The 0.01 is set on the F-squared scale: put in before the conversion it would have become 2 *
  // 4 * 0.01 = 0.08. The sigma as read is kept beside it.
  EXPECT_DOUBLE_EQ(f.sigma[1], 0.01);
  EXPECT_DOUBLE_EQ(f.sigma_read[1], 0.0);
  EXPECT_EQ(f.k[2], 3);

  const auto tables = hkl_absence_tables(f);
  ASSERT_EQ(tables.size(), 9u);
  const AbsenceTable& k_axis = table(tables, " Zone <0 k 0>");
  // Row 0 counts the whole zone, here 0 2 0 and 0 3 0; 1 0 0 is not on this axis.
  EXPECT_EQ(k_axis.counts[0], 2);
  // I/sigma of 0 2 0 is 16 / 0.01, of 0 3 0 4 / 0.4 = 10: the odd row is weak against the reference
  // (1620 / 3 = 540), though above 3.
  EXPECT_DOUBLE_EQ(k_axis.means[2], 10.0);
  // The 1620 sums I/sigma over all three reflections, not just this zone: 10 for 1 0 0, 1600 for 0
  // 2 0 and 10 for 0 3 0.
  EXPECT_EQ(row(k_axis, " k odd"), "   <<   absence");
  EXPECT_EQ(row(k_axis, " k even"), "");
  EXPECT_EQ(table(tables, " Zone <h k l>").rows, 13);
  EXPECT_EQ(table(tables, " Zone <h h l>").rows, 11);
  EXPECT_EQ(table(tables, " Zone <h -h l>").rows, 7);
  // Both labels are 15 characters wide, the width of the listing's label field, but their blanks
  // are placed differently.
  EXPECT_EQ(table(tables, " Zone <0 k l>").labels[7], " k+l  =   4n   ");
  EXPECT_EQ(table(tables, " Zone <h 0 l>").labels[7], " h+l =    4n   ");
}

TEST_F(HklStats, ShellTableStopsAtTheDataAndChecksTheWavelength) {
  HklStatsData d;
  // sin(theta)/lambda = h / 20 for a cubic cell of 10 A.
  for (int h = 1; h <= 14; ++h) {
    // The arrays run in parallel, so each reflection must add one entry to every one of them.
    d.h.push_back(h), d.k.push_back(0), d.l.push_back(0);
    // Sigma/I is 0.005 up to h = 7 and 0.5 from h = 8, which puts a reflection in the first or the
    // fourth of the five percentage columns.
    d.intensity.push_back(100), d.sigma.push_back(h <= 7 ? 0.5 : 50), d.sigma_read.push_back(d.sigma.back());
  }
  std::vector<std::string> window;
  std::ostringstream listing;
  // For h 0 0, d = 10 / h and sin(theta)/lambda = 1 / (2d), so the data run from 0.05 to 0.7.
  const auto sintl = [](int h, int k, int l) { return std::sqrt(double(h * h + k * k + l * l)) / 20; };
  ASSERT_TRUE(hkl_statistics(
      d, 0.71073, sintl, [&](std::string_view l) { window.emplace_back(l); }, &listing));
  const auto rows = lines(listing.str());
  // Shell 1 from the smallest s = 0.05 (theta 2.04) to 0.244324 (theta 10): h = 1 ... 4.
  EXPECT_EQ(rows[3], "     2.0      10.0          4   100.0        0.0        0.0        0.0        0.0");
  // The ninth shell ends at the data maximum s = 0.7 (theta 29.8): h = 14 alone, r = 0.5.
  EXPECT_EQ(rows[11], "    28.0      29.8          1     0.0        0.0        0.0      100.0        0.0");
  EXPECT_EQ(window[0], rows[0]);

  // A long wavelength puts the shell bounds beyond 1/lambda.
  const orvex_test::MessageBoxes boxes;
  std::ostringstream second;
  // At 2 A, h = 14 would need sin(theta) = 0.7 * 2 = 1.4. The call returns false with a single
  // message box; it also shows that the line callback may be null.
  EXPECT_FALSE(hkl_statistics(d, 2.0, sintl, nullptr, &second));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "CELL/LAMBDA not compatible with reflection indices");
}

TEST_F(HklStats, DataTypeOfTheHklfCard) {
  project("t", false);
  struct Case {
    const char* ins;
    int type;
  };
  // Types 2, 5 and 6 come back as 4 and only 3 stays 3. Type 1, an unreadable number and a file
  // without the card all give 0. Leading blanks and lower case are accepted.
  const Case cases[] = {
      {"TITL t\nHKLF 3\nEND\n", 3}, {"TITL t\n  hklf 4 1 1 0 0 0 1 0 0 0 1\nEND\n", 4},
      {"TITL t\nHKLF 2\n", 4},      {"TITL t\nHKLF 5\nEND\n", 4},
      {"TITL t\nHKLF 6\nEND\n", 4}, {"TITL t\nHKLF 1\nHKLF 4\n", 0},  // the first card counts
      {"TITL t\nHKLF x\n", 0},      {"TITL t\nEND\n", 0},
  };
  for (const Case& c : cases) {
    write("t.ins", c.ins);
    EXPECT_EQ(hkl_data_type_of(path("t.ins")), c.type) << c.ins;
  }
  // A file that is not there gives the same 0 as one without a usable card, so the result alone
  // does not tell them apart.
  EXPECT_EQ(hkl_data_type_of(path("missing.ins")), 0);
  EXPECT_EQ(hkl_data_type_of(""), 0);
}

}  // namespace
}  // namespace orvex
