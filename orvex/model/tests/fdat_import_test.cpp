// CSD FDAT entries to SHELX instruction files: the entry list, comments and journal lines, the
// conversion of an entry, the choice of SYMM operators and the import job.
#include "orvex/model/fdat_import.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <numeric>
#include <sstream>

#include "orvex/model/shelx_reader.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/project_state.hpp"
#include "shelx_test_support.hpp"
#include "xtalmath/text.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

using model_test::contains;
using model_test::formats_folder;
using model_test::lines_of;

// An FDAT header line: refcode, date yymmdd, the counts k1-k11 and the flags f1-f4.
std::string header(const std::string& refcode, const std::string& date, std::array<int, 11> k, std::array<int, 4> f) {
  std::string s = "#" + xtalmath::padded(refcode, 8) + "11" + date + std::string(6, ' ');
  char buf[8];
  for (int v : k) {
    std::snprintf(buf, sizeof buf, "%3d", v);
    s += buf;
  }
  for (int v : f) s += static_cast<char>('0' + v);
  return xtalmath::padded(s, 80);
}

class FdatProject : public model_test::DemoProject {
 protected:
  void SetUp() override {
    DemoProject::SetUp();
    fs::copy_file(formats_folder() / "demo.fdat", dir / "demo.fdat");
    fs::copy_file(formats_folder() / "demo.jnl", dir / "demo.jnl");
  }
  std::vector<std::string> fdat() { return lines_of(dir.read("demo.fdat")); }
};

TEST_F(FdatProject, EntriesWithCoordinatesAreListed) {
  std::vector<std::string> refcodes;
  EXPECT_EQ(REFCOD(fdat(), refcodes), 0);
  EXPECT_EQ(refcodes, (std::vector<std::string>{"ABCDEF01", "XYZ123  "}));  // NOCOORD1 has k8 + k9 = 0
  auto lines = fdat();
  lines[7] = "#NOCOORD1xx";  // a header that cannot be decoded ends the scan
  EXPECT_EQ(REFCOD(lines, refcodes), -8);
  EXPECT_EQ(refcodes, (std::vector<std::string>{"ABCDEF01"}));
}

// Without anyone to choose, the first entry: what the list shows selected.
TEST_F(FdatProject, ConversionOfTheSelectedEntry) {
  model_test::JobLines job;
  import_fdat_file("demo.fdat");
  const auto& window = job.lines;
  EXPECT_TRUE(contains(window, "OUTPUT FILE abcdef01.ins"));
  EXPECT_TRUE(contains(window, "Number of SHELX files written =    1"));
  EXPECT_FALSE(fs::exists(dir / "xyz123.ins"));
  const auto ins = lines_of(dir.read("abcdef01.ins"));
  const std::vector<std::string> expected = {
      "TITL " + xtalmath::padded("refcode ABCDEF01 in space group P21/c", 80),
      "REM  " + xtalmath::padded("Database entry date 05-11-1998", 70),
      "REM  " + xtalmath::padded("CHLORO-CALCIUM TEST COMPOUND WRITTEN BY HAND FOR THE IMPORT TESTS", 70),
      "CELL  0.71073  10.123  15.456   8.789   90.00  105.12   90.00",
      "ZERR        4   0.002   0.003   0.001    0.00    0.05    0.00",
      "LATT   1",
      "SYMM   - X, 1/2 + Y, 1/2 - Z",
      "SFAC    C    H    CL   CA",
      "UNIT     8    4    4    4",
      "FVAR   1.0",
      "C1     1   0.12340   0.23450   0.34560  11.00000   0.05000",
      "C12    1   0.10000   0.20000   0.30000  11.00000   0.05000",
      "CL1    3   0.50000  -0.15000   0.25000  11.00000   0.05000",
      "H1     2   0.11000   0.22000   0.33000  11.00000   0.05000",
      "CA     4   0.40000   0.41000   0.42000  11.00000   0.05000",
      "HKLF   4",
      "END",
  };
  EXPECT_EQ(ins, expected);

  // What the SHELX reader makes of it.
  ShelxFiles files;
  files.ins = dir / "abcdef01.ins";
  int mode = 1;
  load_shelx_model(mode, files);
  const StructureModel& m = STRUCTURE_MODEL;
  ASSERT_EQ(m.reader_error, 0) << boxes;
  EXPECT_EQ(m.cell.beta(), 105.12);
  EXPECT_EQ(m.acentric, 0);
  ASSERT_EQ(m.operator_count, 2);
  EXPECT_EQ(m.operators[1].r(0, 0), -1);
  EXPECT_EQ(m.operators[1].tran[1], 0.5);
  EXPECT_EQ(m.operators[1].r(2, 2), -1);
  EXPECT_EQ(m.operators[1].tran[2], 0.5);
  EXPECT_EQ(m.atom_count, 5);
}

TEST_F(FdatProject, ConversionOfAllEntries) {
  model_test::JobLines job;
  import_fdat_file("demo.fdat", [](CsdImportState& s) {
    EXPECT_EQ(s.file, "demo.fdat");
    EXPECT_EQ(s.refcode_count, 2);
    s.convert_all = 1;
    s.convert_selected = 0;
    return true;
  });
  EXPECT_TRUE(contains(job.lines, "Number of SHELX files written =    2"));
  const auto ins = lines_of(dir.read("xyz123.ins"));
  ASSERT_GT(ins.size(), 8u);
  EXPECT_EQ(ins[0], "TITL " + xtalmath::padded("refcode XYZ123   in space group", 80));
  EXPECT_EQ(ins[1], "REM  " + xtalmath::padded("Database entry date 12-05-2003", 70));
  EXPECT_TRUE(contains(ins, "LATT  -1"));  // acentric P, and no SYMM line
  EXPECT_FALSE(std::any_of(ins.begin(), ins.end(), [](const std::string& l) { return l.starts_with("SYMM"); }));
  EXPECT_TRUE(contains(ins, "N1     1   0.12345   0.23456   0.34567  11.00000   0.05000"));
  EXPECT_TRUE(contains(ins, "N2     1  -0.11111   0.22222   0.33333  11.00000   0.05000"));
  EXPECT_TRUE(fs::exists(dir / "abcdef01.ins"));
}

TEST_F(FdatProject, EachEntryShowsItsCommentsAndJournalAndNothingIsConvertedWithoutAChoice) {
  import_fdat_file("demo.fdat", [](CsdImportState& s) {
    EXPECT_EQ(s.comments[0], xtalmath::padded("CHLORO-C", 80));
    EXPECT_EQ(s.comments[1], xtalmath::padded("ALCIUM TEST COMPOUND WRITTEN BY HAND FOR THE IMPORT TESTS", 80));
    EXPECT_EQ(s.journal_count, 2);
    EXPECT_EQ(s.journal[0], xtalmath::padded("ABCDEF01 J.Test.Chem.", 120));
    EXPECT_EQ(s.journal[1], xtalmath::padded("Volume 12, pages 345-350 continued line of the reference", 120));
    show_fdat_entry(s, 2);
    EXPECT_EQ(s.journal[0], xtalmath::padded("XYZ123   Acta Test", 120));
    EXPECT_EQ(s.journal_count, 1);
    show_fdat_entry(s, 3);  // no third entry: nothing changes
    EXPECT_EQ(s.journal[0], xtalmath::padded("XYZ123   Acta Test", 120));
    return false;
  });
  EXPECT_FALSE(fs::exists(dir / "abcdef01.ins"));
  EXPECT_FALSE(fs::exists(dir / "xyz123.ins"));
}

TEST_F(FdatProject, FileWithoutCoordinates) {
  dir.write("none.fdat", header("NOCOORD1", "990101", {0, 4, 0, 0, 0, 1, 1, 0, 0, 0, 0}, {0, 0, 0, 0}) +
                             "\nTEXT\n211001210011200\nC 100\n");
  import_fdat_file("none.fdat");
  EXPECT_TRUE(boxes.has("No coordinates in CSD-FDAT file")) << boxes;
}

TEST_F(FdatProject, ConversionCodes) {
  EXPECT_EQ(XTRCT("MISSING", fdat()), -1);
  // Symmetry digits 201 with the translation 06: the row x - y + 1/2.
  std::vector<std::string> entry = {header("ROW", "000101", {0, 4, 0, 0, 0, 2, 1, 1, 0, 0, 0}, {0, 0, 1, 0}), "TEXT",
                                    "211001210011200201061210011200", "C 100", "C1    1000 2000 3000"};
  ASSERT_EQ(XTRCT("ROW", entry), 0);
  const StructureModel& m = STRUCTURE_MODEL;
  ASSERT_EQ(m.operator_count, 2);
  EXPECT_EQ(m.operators[1].r(0, 0), 1);
  EXPECT_EQ(m.operators[1].r(0, 1), -1);
  EXPECT_EQ(m.operators[1].r(0, 2), 0);
  EXPECT_EQ(m.operators[1].tran[0], 0.5);
  EXPECT_EQ(m.atom_type[0], 1);
  EXPECT_TRUE(lines_of(dir.read("row.ins"))[1].starts_with("REM  Database entry date 01-01-2000"));

  auto cut = entry;
  cut.pop_back();
  EXPECT_EQ(XTRCT("ROW", cut), -3);  // the file ends inside the entry
  auto bad = entry;
  bad[4] = "C1    1x00 2000 3000";
  EXPECT_EQ(XTRCT("ROW", bad), -9);
  bad = entry;
  bad[2] = "21100121001120x";
  EXPECT_EQ(XTRCT("ROW", bad), -7);
  auto no_layout = entry;
  no_layout[0] = header("ROW", "000101", {0, 4, 0, 0, 0, 2, 1, 1, 0, 0, 0}, {0, 0, 0, 0});
  EXPECT_EQ(XTRCT("ROW", no_layout), -2);

  // A cell line whose angles close no lattice (the alert structure's cell with alpha 6 in place of
  // 64.086: (V/abc)^2 = -0.0497) is a cell line that cannot be decoded; the same line with alpha
  // 64.086 converts.
  auto with_cell = [&](const std::string& alpha) {
    auto e = entry;
    e[0] = header("ROW", "000101", {0, 4, 0, 0, 0, 2, 1, 1, 0, 0, 0}, {1, 0, 1, 0});
    e.insert(e.begin() + 1, "  9744  9922 10984" + alpha + " 78354 63503333333 0 0 0 0 0 0  0  0  0P-1       2  ");
    return e;
  };
  EXPECT_EQ(XTRCT("ROW", with_cell("  6000")), -5);
  EXPECT_EQ(XTRCT("ROW", with_cell(" 64086")), 0);
  EXPECT_NEAR(STRUCTURE_MODEL.cell.alpha(), 64.086, 1e-9);
}

TEST_F(FdatProject, LabelsAndElements) {
  ASSERT_EQ(XTRCT("ABCDEF01", fdat()), 0);
  const StructureModel& m = STRUCTURE_MODEL;
  // C1A and O2* (three characters or more, ending in a capital or "*") are left out; CA is kept.
  ASSERT_EQ(m.atom_count, 5);
  const std::array<std::string, 5> labels = {"C1", "C12", "CL1", "H1", "CA"};
  const std::array<int, 5> types = {1, 1, 3, 2, 4};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(m.labels[i], labels[i]);
    EXPECT_EQ(m.atom_type[i], types[i]) << labels[i];
  }
  EXPECT_EQ(m.unit_counts[0], 8);
}

TEST(FdatNames, RefcodesBecomeSafeFileNames) {
  struct Case {
    const char* refcode;
    const char* name;
  } cases[] = {{"ABCDEF  ", "abcdef.ins"}, {"ABCDEF01", "abcdef01.ins"}, {"../EVIL", "___evil.ins"},
               {"A/B", "a_b.ins"},         {"        ", "entry.ins"},    {"AB-C_1", "ab-c_1.ins"}};
  for (const Case& c : cases) EXPECT_EQ(fdat_output_name(c.refcode), c.name) << c.refcode;
}

TEST(FdatComments, TidyCuttingAtABlankNearTheEnd) {
  std::array<std::string, 6> lines;
  lines[0] = "REFCODE1 " + std::string(58, 'A') + " " + std::string(12, 'B');  // 80 columns
  lines[1] = "CCCC DDDD";
  TIDYCOMMENTS(lines);
  EXPECT_EQ(lines[0], xtalmath::padded("REFCODE1", 80));
  // The lines run on without a break (BBBBCCCC); the first blank in columns 70-80 is column 76.
  EXPECT_EQ(lines[1], xtalmath::padded(std::string(58, 'A') + " " + std::string(12, 'B') + "CCCC", 80));
  EXPECT_EQ(lines[2], xtalmath::padded("DDDD", 80));
  EXPECT_EQ(lines[5], xtalmath::padded("", 80));
}

TEST(FdatSymmetry, OperatorsKeptForShelx) {
  // P21/c as an entry lists it: x,y,z; -x,1/2+y,1/2-z; -x,-y,-z; x,1/2-y,1/2+z.
  std::vector<xtalmath::RealSymOp> p21c = {
      xtalmath::RealSymOp::from_rows({{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}}),
      xtalmath::RealSymOp::from_rows({{{-1, 0, 0, 0}, {0, 1, 0, 0.5}, {0, 0, -1, 0.5}}}),
      xtalmath::RealSymOp::from_rows({{{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}}}),
      xtalmath::RealSymOp::from_rows({{{1, 0, 0, 0}, {0, -1, 0, 0.5}, {0, 0, 1, 0.5}}}),
  };
  EXPECT_EQ(XSYMOUT(p21c, 1), (std::vector<std::string>{"SYMM   - X, 1/2 + Y, 1/2 - Z"}));

  // Fm-3m in full: the 48 signed permutation matrices (identity first) times the four F
  // centrings, 192 operators. SHELX wants LATT 4 and the 23 operators of m-3m other than the
  // identity that are not related by the inversion.
  std::vector<xtalmath::Mat3> rotations;
  std::array<int, 3> perm = {0, 1, 2};
  do {
    for (int signs = 0; signs < 8; ++signs) {
      xtalmath::Mat3 r{};
      for (int i = 0; i < 3; ++i) xtalmath::el(r, i + 1, perm[i] + 1) = (signs >> i) & 1 ? -1 : 1;
      rotations.push_back(r);
    }
  } while (std::next_permutation(perm.begin(), perm.end()));
  ASSERT_EQ(rotations.size(), 48u);
  const std::array<xtalmath::Vec3, 4> centrings = {{{0, 0, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}}};
  std::vector<xtalmath::RealSymOp> fm3m;
  for (const auto& t : centrings)
    for (const auto& r : rotations) fm3m.emplace_back(r, t);
  ASSERT_EQ(fm3m.size(), 192u);
  const auto cards = XSYMOUT(fm3m, 4);
  EXPECT_EQ(cards.size(), 23u);
  // Every card is a pure rotation: no centring translation survives.
  for (const auto& c : cards) EXPECT_EQ(c.find('/'), std::string::npos) << c;
}

TEST(FdatLattice, LatticeTypeOfTheModel) {
  StructureModel& m = STRUCTURE_MODEL;
  m.reset();
  struct Case {
    int points;
    std::array<double, 3> second;
    int type;
  } cases[] = {{1, {0, 0, 0}, 1},     {2, {0.5, 0.5, 0.5}, 2}, {3, {2.0 / 3, 1.0 / 3, 1.0 / 3}, 3},
               {4, {0, 0.5, 0.5}, 4}, {2, {0, 0.5, 0.5}, 5},   {2, {0.5, 0, 0.5}, 6},
               {2, {0.5, 0.5, 0}, 7}};
  for (const Case& c : cases) {
    m.lattice_point_count = c.points;
    m.lattice_translations[1] = c.second;
    EXPECT_EQ(SXLATTICETYPE(), c.type) << c.points;
  }
  m.reset();
}

}  // namespace
}  // namespace orvex
