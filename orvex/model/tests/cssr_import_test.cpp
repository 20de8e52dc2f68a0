// CSSR and GX models into SHELX instruction files, the importers' file names and the reader's quiet flag.
#include "orvex/model/cssr_import.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fortio/lines.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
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

// Fixture for the importer tests. They write a small model into the scratch folder, run an
// importer, then compare the lines of the written .ins file; two of them also load that file into
// the global STRUCTURE_MODEL. That model outlives each test, so its quiet flag has to be put back
// here.
class ImportProject : public model_test::DemoProject {
 protected:
  void TearDown() override {
    // The base class cleans up first, so the flag ends at 1 whatever its teardown does to the
    // model.
    DemoProject::TearDown();
    STRUCTURE_MODEL.quiet = 1;
  }
};

// The fixture alert.xr was written by hand from alert.res (N1 renamed N1A). Its formula unit is
// C22 H23 N (UNIT 44 46 2 with Z = 2 in the published file).
TEST_F(ImportProject, CssrFileBecomesTheNextImportFile) {
  fs::copy_file(formats_folder() / "alert.xr", dir / "alert.xr");
  dir.write("import01.ins", "TITL old\n");
  // The number search must ignore case: with import01.ins and IMPORT02.INS taken, the next free
  // name is import03.ins.
  dir.write("IMPORT02.INS", "TITL old\n");
  // Has to exist before the import runs, because the progress lines checked below are collected in
  // it.
  model_test::JobLines job;
  import_cssr_file("alert.xr");
  const auto& window = job.lines;
  EXPECT_TRUE(contains(window, " New SHELX format file import03.ins written.")) << boxes;
  EXPECT_TRUE(contains(window, "     CELL    9.744    9.922   10.984   64.086   78.354   63.503"));
  EXPECT_TRUE(contains(window, "     Space group number =   2 space group symbol = P-1     "));
  EXPECT_TRUE(contains(window, "      46 atoms successfully read"));

  const auto text = lines_of(dir.read("import03.ins"));
  ASSERT_GT(text.size(), 10u);
  // The title is the file's stem and the group in 72 columns, cut where a long scratch folder needs more.
  EXPECT_EQ(text[0], "TITL  " + xtalmath::padded((dir / "import03").string() + " in space group P-1     ", 72));
  EXPECT_EQ(text[1], "CELL   0.71073   9.7440   9.9220  10.9840   64.086   78.354   63.503");
  EXPECT_EQ(text[2], "ZERR   1    0.001    0.001    0.001    0.010    0.010    0.010");
  EXPECT_EQ(text[4], "REM    46 ATOMS abdellah18 in P-1 from the published mode");
  EXPECT_TRUE(contains(text, "LATT  -1"));
  EXPECT_TRUE(contains(text, "SFAC  C    H    N    "));
  // UNIT counts the atoms listed, 22 + 23 + 1 = 46, and not the cell contents of 44 46 2.
  EXPECT_TRUE(contains(text, "UNIT  22   23   1    "));
  // The 3 is the place of N in the SFAC line, counted from one. In SHELX notation 11.00000 is an
  // occupancy of 1 held fixed by adding 10.
  EXPECT_TRUE(contains(text, "N1A    3     0.19592   0.24734   0.90094  11.00000  0.05"));

  // Round trip: the written file must load in the SHELX reader and give back the same atoms and
  // counts.
  ShelxFiles files;
  files.ins = dir / "import03.ins";
  int mode = 1;
  load_shelx_model(mode, files);
  const StructureModel& m = STRUCTURE_MODEL;
  ASSERT_EQ(m.reader_error, 0) << boxes;
  ASSERT_EQ(m.atom_count, 46);
  EXPECT_EQ(m.unit_counts[0], 22);
  EXPECT_EQ(m.unit_counts[1], 23);
  EXPECT_EQ(m.unit_counts[2], 1);
  EXPECT_EQ(m.operator_count, 1);
  EXPECT_EQ(m.acentric, 1);
  // alert.res: C1 0.417913 0.322341 0.355894 and the nitrogen atom, written by hand with 5 decimals.
  EXPECT_NEAR(m.xyz[0][0], 0.417913, 5.01e-6);
  EXPECT_NEAR(m.xyz[0][2], 0.355894, 5.01e-6);
  // Atoms are indexed from zero but types count from one, so atom 46 is at index 45 and its type 3
  // belongs to unit_counts[2].
  EXPECT_EQ(m.atom_type[45], 3);
  EXPECT_NEAR(m.xyz[45][1], 0.247343, 5.01e-6);
}

TEST_F(ImportProject, CssrTypesInOrderOfFirstAppearance) {
  // The layout goes by columns: cell lengths start in column 39 of the first line, angles in
  // column 22 of the second, followed by the space group. Two blank lines complete the four-line
  // header, so atoms start on line five.
  const std::string head = std::string(38, ' ') + "  10.000  11.000  12.000\n" + std::string(21, ' ') +
                           "  90.000  90.000  90.000" + std::string(10, ' ') + "  1 P1\n\n\n";
  // Serials must run 1, 2, 3 and so on. The blank line after C2 is skipped without ending the
  // list, while serial 9 where 5 is due stops it, so CL1 adds neither an atom nor a type.
  const std::string atoms =
      "   1 C1     0.10000   0.20000   0.30000\n"
      "   2 C2     0.11000   0.21000   0.31000\n\n"
      "   3 H1     0.12000   0.22000   0.32000\n"
      "   4 N1A    0.13000   0.23000   0.33000\n"
      "   9 CL1    0.5 0.5 0.5\n";
  const std::string file = head + atoms;
  fortio::TextLines in(file);
  ASSERT_TRUE(xr_to_ins(in, (dir / "t.ins").string()));
  const auto text = lines_of(dir.read("t.ins"));
  // The line with serial 9 ends the list and is not counted.
  EXPECT_TRUE(contains(text, "SFAC  C    H    N    "));
  // C1 and C2 share the first type, giving 2 for C and 1 each for H and N.
  EXPECT_TRUE(contains(text, "UNIT  2    1    1    "));
  EXPECT_TRUE(contains(text, "C1     1     0.10000   0.20000   0.30000  11.00000  0.05"));
  EXPECT_TRUE(contains(text, "C2     1     0.11000   0.21000   0.31000  11.00000  0.05"));
  EXPECT_TRUE(contains(text, "H1     2     0.12000   0.22000   0.32000  11.00000  0.05"));
  EXPECT_TRUE(contains(text, "N1A    3     0.13000   0.23000   0.33000  11.00000  0.05"));
  EXPECT_TRUE(contains(text, "TITL  " + xtalmath::padded((dir / "t").string() + " in space group P1", 72)));

  // CL1 is chlorine, C12 carbon; the list may run to the end of the file.
  const std::string file_two = head + "   1 CL1    0.1 0.2 0.3\n   2 C12    0.4 0.5 0.6";
  fortio::TextLines two(file_two);
  ASSERT_TRUE(xr_to_ins(two, (dir / "u.ins").string()));
  EXPECT_TRUE(contains(lines_of(dir.read("u.ins")), "SFAC  CL   C    "));
}

TEST_F(ImportProject, CssrFailuresLeaveNoFile) {
  const std::string head =
      std::string(38, ' ') + "  10.000  11.000  12.000\n" + std::string(21, ' ') + "  90.000  90.000  90.000\n\n\n";
  // The coordinate 0.1x is not a number, and one such field must reject the whole file with a
  // message.
  const std::string file_bad = head + "   1 C1     0.1x 0.2 0.3\n";
  fortio::TextLines bad(file_bad);
  EXPECT_FALSE(xr_to_ins(bad, (dir / "bad.ins").string()));
  EXPECT_TRUE(boxes.has("Error reading XR file")) << boxes;
  EXPECT_FALSE(fs::exists(dir / "bad.ins"));

  // The first serial is 5 instead of 1, so the list ends before it starts; a model with no atoms
  // counts as a failure.
  const std::string file_none = head + "   5 C1     0.1 0.2 0.3\n";
  fortio::TextLines none(file_none);
  EXPECT_FALSE(xr_to_ins(none, (dir / "none.ins").string()));
  EXPECT_FALSE(fs::exists(dir / "none.ins"));

  // The text ends before the line with the cell angles.
  fortio::TextLines short_header("   only one line\n");
  EXPECT_FALSE(xr_to_ins(short_header, (dir / "short.ins").string()));
  EXPECT_FALSE(fs::exists(dir / "short.ins"));

  // Cells that close no lattice: alpha 6 in place of 64.086 in the alert structure's cell ((V/abc)^2 =
  // -0.0497), and no cell at all.
  const std::string cells[] = {"   9.744   9.922  10.984\n" + std::string(21, ' ') + "   6.000  78.354  63.503\n",
                               "   0.000   0.000   0.000\n" + std::string(21, ' ') + "   0.000   0.000   0.000\n"};
  // The first cell is impossible because alpha must be at least the difference of the other two
  // angles, 78.354 - 63.503 = 14.851, and 6 is below that.
  for (const std::string& cell : cells) {
    SCOPED_TRACE(cell);
    // Drops the message left by the bad coordinate or the previous cell, which would otherwise
    // satisfy the check below.
    boxes.clear();
    const std::string file = std::string(38, ' ') + cell + "\n\n   1 C1     0.1 0.2 0.3\n";
    fortio::TextLines lines(file);
    EXPECT_FALSE(xr_to_ins(lines, (dir / "cell.ins").string()));
    EXPECT_TRUE(boxes.has("Error reading XR file")) << boxes;
    EXPECT_FALSE(fs::exists(dir / "cell.ins"));
  }
}

TEST_F(ImportProject, BareNamesAreFilesOfTheStructureFolder) {
  EXPECT_EQ(structure_file_path("model.ma"), (dir / "model.ma").string());
  // Blanks around a bare name are trimmed before the folder is put in front.
  EXPECT_EQ(structure_file_path("  model.ma "), (dir / "model.ma").string());
  // A short path is still a path: the length of a name says nothing about its folder.
  EXPECT_EQ(structure_file_path("/a.ma"), "/a.ma");
  // Any folder part keeps the name as given, so even a relative path is not moved under the
  // structure folder.
  EXPECT_EQ(structure_file_path("sub/a.ma"), "sub/a.ma");
  EXPECT_EQ(structure_file_path("/some/rather/long/folder/model.ma"), "/some/rather/long/folder/model.ma");
}

TEST_F(ImportProject, GxModelBecomesAShelxFile) {
  // The last three CELL values are cosines: 0.0 becomes 90 degrees and -0.5 becomes 120. Atom
  // names lose their brackets, so C(1) is written as C1, and the occupancy 0.5 of C2 becomes
  // 10.50000.
  dir.write("m.ma",
            " TITLE gx import test\n"
            " CELL 10 11 12 0.0 0.0 -0.5\n"
            " CELLSD 0.001 0.002 0.003 0 0 0\n"
            " LATT C A\n"
            " SYMM -X, -Y, 1/2+Z\n"
            " CONTENTS 8C 16O\n"
            " SCALE 1.25\n"
            " ATOM C(1) 0.1 0.2 0.3 1.0 0.01 0.02 0.03 0.004 0.005 0.006\n"
            "C2 1 0.4 0.5 0.6 0.5 0.01 0.02 0.03 0.001 0.002 0.003\n"
            " ATOM O(1) 0.7 0.8 0.9 1.0 0.04\n");
  ASSERT_TRUE(WIN_MATOINS("m.ma", "m.ins"));
  const auto text = lines_of(dir.read("m.ins"));
  // SHELX lists U23 U13 U12 after the three diagonal terms, so 0.004 0.005 0.006 of C(1) come out
  // as 0.006 0.005 0.004. An atom with six values continues on a second line after "=", while O1
  // with its single U fits on one.
  const std::vector<std::string> expected = {
      "TITL  gx import test" + std::string(58, ' '),
      "CELL  0.71073  10.0000  11.0000  12.0000   90.000   90.000  120.000",
      "ZERR   8        0.0010   0.0020   0.0030    0.000    0.000    0.000",
      "LATT     5",
      "SYMM   - X, - Y, 1/2 + Z",
      "SFAC  C    O    ",
      "UNIT  8    16   ",
      "FVAR     1.25000",
      // An ATOM card holds U12 U13 U23 in places 4-6, a plain line was stored in SHELX order.
      "C1      1   0.10000   0.20000   0.30000  11.00000   0.01000   0.02000 =",
      "        0.03000   0.00600   0.00500   0.00400",
      "C2      1   0.40000   0.50000   0.60000  10.50000   0.01000   0.02000 =",
      "        0.03000   0.00300   0.00200   0.00100",
      "O1      2   0.70000   0.80000   0.90000  11.00000   0.04000",
      "HKLF  4",
      "END",
  };
  // Compares the whole file, so an extra, missing or reordered line fails too.
  EXPECT_EQ(text, expected);

  // The SHELX reader takes the file as written.
  ShelxFiles files;
  files.ins = dir / "m.ins";
  int mode = 1;
  load_shelx_model(mode, files);
  const StructureModel& m = STRUCTURE_MODEL;
  ASSERT_EQ(m.reader_error, 0) << boxes;
  EXPECT_EQ(m.acentric, 0);
  // LATT 5 is A centring: the origin plus one translation of (0, 1/2, 1/2), held at index 1. Its
  // positive sign makes the structure centrosymmetric, hence acentric is 0.
  EXPECT_EQ(m.lattice_point_count, 2);
  EXPECT_EQ(m.lattice_translations[1], (std::array<double, 3>{0, 0.5, 0.5}));
  EXPECT_EQ(m.atom_count, 3);
  EXPECT_EQ(m.u[1][5], 0.001);  // U12 of C2
}

TEST_F(ImportProject, MissingGxFileWritesNothing) {
  EXPECT_FALSE(WIN_MATOINS("absent.ma", "x.ins"));
  // The message names the full path, since the bare name is resolved against the structure folder
  // before opening.
  EXPECT_TRUE(boxes.has("Cannot open " + (dir / "absent.ma").string())) << boxes;
  EXPECT_FALSE(fs::exists(dir / "x.ins"));
}

// Works on the global model without a fixture, so it resets the model itself before and after. The
// sign of LATT comes from acentric, 1 giving minus, and the number from the count of lattice
// points and, for two points, the second translation.
TEST(ImportLattice, LattLineOfTheModel) {
  StructureModel& m = STRUCTURE_MODEL;
  m.reset();
  struct Case {
    int points;
    std::array<double, 3> second;
    int acentric;
    const char* line;
  } cases[] = {
      {1, {0, 0, 0}, 1, "LATT    -1"},
      {1, {0, 0, 0}, 0, "LATT     1"},
      {2, {0, 0.5, 0.5}, 0, "LATT     5"},
      {2, {0.5, 0, 0.5}, 1, "LATT    -6"},
      {2, {0.5, 0.5, 0}, 0, "LATT     7"},
      {2, {0.5, 0.5, 0.5}, 0, "LATT     2"},
      {3, {2.0 / 3, 1.0 / 3, 1.0 / 3}, 0, "LATT     3"},
      {4, {0, 0.5, 0.5}, 1, "LATT    -4"},
  };
  // The translation alone does not settle the type: (0, 1/2, 1/2) gives 5 with two points but 4
  // with four points.
  for (const Case& c : cases) {
    m.lattice_point_count = c.points;
    m.lattice_translations[1] = c.second;
    m.acentric = c.acentric;
    EXPECT_EQ(mlatt_line(), c.line);
  }
  m.reset();
}

TEST(QuietFlag, SetsilentTakesTheLetterInEitherCase) {
  struct Case {
    const char* flag;
    int quiet;
  } cases[] = {{"F", 0}, {"f", 0}, {"T", 1}, {"t", 1}, {"X", 1}, {"", 1}};
  // Only F in either case turns quiet off; other text, the empty string included, turns it on.
  for (const Case& c : cases) {
    // Starts from the opposite value, so a call that changes nothing fails the check.
    STRUCTURE_MODEL.quiet = 1 - c.quiet;
    SETSILENT(c.flag);
    EXPECT_EQ(STRUCTURE_MODEL.quiet, c.quiet) << c.flag;
  }
  // Leaves the flag at 1, the same value the fixture above restores, for tests that run later in
  // this process.
  STRUCTURE_MODEL.quiet = 1;
}

}  // namespace
}  // namespace orvex
