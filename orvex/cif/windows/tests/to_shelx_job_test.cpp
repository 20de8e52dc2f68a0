// Model > "CIF File" driven through its windows: the block choice, the result and error boxes, and the
// instruction files left.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "build_job_fixture.hpp"
#include "orvex/cif/to_shelx_job.hpp"

#include "orvex_test/window_texts.hpp"  // last: Qt

namespace orvex {
namespace {

namespace fs = std::filesystem;

// Imports small CIFs through the block choice, information and error windows, and checks the
// import01.ins, import02.ins files that result. The tests queue their window steps first and then
// call READCIF with a file name, or RUN_CIFINP, which asks for the name and checks the syntax
// before importing. They share this text: data_good can be imported, while data_bad lacks
// _cell_length_b and must fail. Since data_bad comes last, a test can cut the text there to keep
// the good block, or append a line that lands in the bad one.
constexpr const char* two_blocks =
    "data_good\n_cell_length_a 5\n_cell_length_b 6\n_cell_length_c 7\n_cell_formula_units_Z 1\n"
    "_diffrn_radiation_wavelength 1.54184\n_symmetry_space_group_name_H-M 'P -1'\n"
    "_chemical_formula_sum 'C1'\nloop_\n_symmetry_equiv_pos_as_xyz\nx,y,z\n-x,-y,-z\n"
    "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\nC1 0.1 0.2 0.3\n"
    "data_bad\n_cell_length_a 5\n_cell_length_c 7\n";

class CifImportJob : public test::CifJobFolder {};

TEST_F(CifImportJob, AllBlocksGiveOneFileEachOrAnErrorBox) {
  // The blocks are handled in file order, so the good one's information window comes before the
  // bad one's error window. The failure of the second block must not undo the file of the first.
  write("two.cif", two_blocks);
  gui::driver()
      .wait_for("Select Data Block(s) to Process")
      .expect_unclipped()
      .grab(png("blocks"))
      .toggle("Process all data_ blocks")
      .press("&OK")
      .wait_for("CIF Import : Data Block good")
      .expect_unclipped()
      .grab(png("import_info"))
      .press("&OK")
      .wait_for("CIF Import : FATAL ERROR")
      .expect_unclipped()
      .grab(png("import_error"))
      .press("&OK");
  READCIF("two.cif");
  // The pictures exist only after READCIF has run the queued grab steps.
  for (const char* name : {"blocks", "import_info", "import_error"}) keep_png(name);
  const std::string ins = read("import01.ins");
  // rfind with position 0 can match only at the start, so this tests that the file begins with the
  // title.
  EXPECT_EQ(ins.rfind("TITL    good in space group P -1", 0), 0u) << ins;
  EXPECT_NE(ins.find("\nCELL    1.54184"), std::string::npos) << ins;
  // LATT 1 is a primitive lattice with a centre of symmetry, as -x,-y,-z in the block demands;
  // SHELX marks a structure without one by a negative number.
  EXPECT_NE(ins.find("\nLATT    1\n"), std::string::npos) << ins;
  EXPECT_FALSE(fs::exists(project_ / "import02.ins"));
}

TEST_F(CifImportJob, CancelWritesNothingAndAFullFolderIsRefused) {
  write("two.cif", two_blocks);
  gui::driver().wait_for("Select Data Block(s) to Process").press("&Cancel");
  READCIF("two.cif");
  EXPECT_FALSE(fs::exists(project_ / "import01.ins"));

  // Takes all the two-digit names, import01.ins to import99.ins, with a zero put before 1 to 9, so
  // that no free number is left. The content "x" shows afterwards that no file was overwritten.
  for (int k = 1; k <= 99; ++k) write("import" + std::string(k < 10 ? "0" : "") + std::to_string(k) + ".ins", "x");
  gui::driver().wait_for("Select Data Block(s) to Process").press("&OK");
  READCIF("two.cif");
  EXPECT_TRUE(boxes_.has("Sorry - cannot process any more INS files")) << boxes_;
  EXPECT_EQ(read("import01.ins"), "x");
}

TEST_F(CifImportJob, TheJobChecksTheSyntaxFirst) {
  // The faulty line falls into data_bad, yet the whole file is refused: no block window is
  // scripted, and the good block gives no file either.
  write("broken.cif", std::string(two_blocks) + "_cell_length_b @syntax-error@\n");
  gui::driver().wait_for("Input File Name").type(gui::FieldKind::Text, 1, "broken.cif").press("&OK");
  RUN_CIFINP();
  EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"CIF has syntax errors. Use CIF_SYNTAX to locate errors"});
  EXPECT_FALSE(fs::exists(project_ / "import01.ins"));

  // The message of the first run must go, or the check for no boxes after the second would fail.
  boxes_.clear();
  write("two.cif", two_blocks);
  // Without the toggle for all blocks, OK imports the good block alone, so no error window is
  // awaited for data_bad.
  gui::driver()
      .wait_for("Input File Name")
      .type(gui::FieldKind::Text, 1, "two.cif")
      .press("&OK")
      .wait_for("Select Data Block(s) to Process")
      .press("&OK")
      .wait_for("CIF Import : Data Block good")
      .press("&OK");
  RUN_CIFINP();
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  EXPECT_TRUE(fs::exists(project_ / "import01.ins"));
  // The silent checker's recorded arguments show that the file that passed was checked as well,
  // not only the broken one.
  EXPECT_NE(read("vcifs-args.txt").find(project_file("two.cif")), std::string::npos);
}

// A cell no crystal has: the error box names the item, and no instruction file is written.
TEST_F(CifImportJob, AnImpossibleCellIsRefusedInTheErrorBox) {
  std::string absurd = std::string(two_blocks).substr(0, std::string(two_blocks).find("data_bad"));
  absurd.replace(absurd.find("_cell_length_a 5"), 16, "_cell_length_a 1e300");
  write("absurd.cif", absurd);
  // Filled by the queued call step while the error window is still open, before OK closes it; the
  // lambda holds a reference, so the vector must live until READCIF returns.
  std::vector<std::string> texts;
  gui::driver()
      .wait_for("Select Data Block(s) to Process")
      .press("&OK")
      .wait_for("CIF Import : FATAL ERROR")
      .expect_unclipped()
      .grab(png("impossible_cell"))
      .call([&] { texts = orvex_test::window_texts("CIF Import : FATAL ERROR"); })
      .press("&OK");
  READCIF("absurd.cif");
  keep_png("impossible_cell");
  // The item, the file and the line, in the words of every reader of a cell.
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "the item _cell_length_a of absurd.cif (line 2) gives no cell (a cell edge of 10000 A or more: "
                      "a = 1e+300)"),
            texts.end())
      << ::testing::PrintToString(texts);
  EXPECT_FALSE(fs::exists(project_ / "import01.ins"));
  // The import must leave its source CIF as it was, also when it fails.
  EXPECT_EQ(read("absurd.cif"), absurd);
}

// A cell length mistyped: the box names the item, its value, the file and the line, not "not found".
TEST_F(CifImportJob, ACellLengthThatIsNoNumberIsNamedInTheErrorBox) {
  std::string typo = std::string(two_blocks).substr(0, std::string(two_blocks).find("data_bad"));
  // The value starts like a number, so a reader that stopped at the x would take it as 7.7; the
  // whole field has to be refused.
  typo.replace(typo.find("_cell_length_a 5"), 16, "_cell_length_a 7.7x16(3)");
  write("typo.cif", typo);
  std::vector<std::string> texts;
  gui::driver()
      .wait_for("Select Data Block(s) to Process")
      .press("&OK")
      .wait_for("CIF Import : FATAL ERROR")
      .grab(png("not_a_number"))
      .call([&] { texts = orvex_test::window_texts("CIF Import : FATAL ERROR"); })
      .press("&OK");
  READCIF("typo.cif");
  keep_png("not_a_number");
  EXPECT_NE(
      std::find(texts.begin(), texts.end(), "the item _cell_length_a of typo.cif (line 2) is not a number: 7.7x16(3)"),
      texts.end())
      << ::testing::PrintToString(texts);
  EXPECT_FALSE(fs::exists(project_ / "import01.ins"));
  EXPECT_EQ(read("typo.cif"), typo);
}

TEST_F(CifImportJob, ACifWithoutBlocksShowsNoDialog) {
  // No steps are queued, as the import must return without opening a window when the file has only
  // a comment and no data_ line.
  write("empty.cif", "# nothing here\n");
  READCIF("empty.cif");
  EXPECT_TRUE(boxes_.empty());
  EXPECT_FALSE(fs::exists(project_ / "import01.ins"));
}

}  // namespace
}  // namespace orvex
