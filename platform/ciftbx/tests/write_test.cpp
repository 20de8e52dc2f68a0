// Writing a CIF through the toolbox calls: layout, quoting, numbers set by their s.u., loops, text fields,
// raw lines in order, and the file appearing only when it is complete. What is written is read back with
// gemmi's own reader, not with ours.
#include "ciftbx/ciftbx.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

#include <gemmi/cif.hpp>
#include <gemmi/numb.hpp>
#include <gtest/gtest.h>
#include <syskit/resolve.hpp>

#include <filesystem>
#include <sstream>

using namespace ciftbx;
namespace cif = gemmi::cif;

namespace {

// Exercises the writing calls on the shared toolbox state. PFILE_ begins an output, PDATA_ opens a
// block, PCHAR_, PNUMB_, PNUMD_ and PTEXT_ add items, and CLOSE_ puts the finished file in place.
// PLOOP_ declares the columns of a loop, after which values given under the name " " fill its rows
// from left to right. Options such as the value column act on the calls that follow them, so their
// order matters. The results are then compared as plain lines, with gemmi, or with the toolbox's
// own reader and syntax check.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::string line_starting(const std::vector<std::string>& lines, const std::string& start) {
  // Searching backwards from position 0 can only match at the start of the line, so this is a
  // prefix test. The first match wins, and an empty string comes back when there is none.
  for (const std::string& l : lines)
    if (l.rfind(start, 0) == 0) return l;
  return {};
}

class WriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CIFTBX_INIT();
    // Options belong to the state that CIFTBX_INIT replaces, so the line length has to be set
    // after it.
    SET_LINE_(80);
    ASSERT_TRUE(INIT_(31, 32, 33, 0));
  }
  orvex_test::TempFolder tmp;
};

}  // namespace

TEST_F(WriteTest, RoundTripThroughGemmi) {
  const std::string path = tmp.file("struct.cif");
  ASSERT_TRUE(PFILE_(path));
  // With this option 0.01234 keeps the zero before its point; without it the number would be
  // written as .01234.
  SET_PLZERO_(true);
  EXPECT_TRUE(PCMNT_("\\#CIF_1.1"));
  // Columns count from 1, so column 36 is offset 35 in the checks below.
  SET_PPOSVAL_(36);
  EXPECT_TRUE(PDATA_("sucrose"));
  EXPECT_TRUE(PCHAR_("_exptl_crystal_colour", "pale yellow"));
  // The s.u. fixes the number of decimals: 0.00012 is 12 units of the fifth decimal, which gives
  // 0.01234(12).
  EXPECT_TRUE(PNUMD_("_exptl_absorpt_coefficient_mu", 0.01234, 0.00012));
  // An s.u. of 0 means that none is known, and the number is written without brackets.
  EXPECT_TRUE(PNUMB_("_cell_measurement_temperature", 150.0f, 0.0f));
  EXPECT_TRUE(PCHAR_("_symmetry_space_group_name_H-M", "P 21"));
  SET_TABL_(true);
  EXPECT_TRUE(PLOOP_("_atom_type_symbol"));
  EXPECT_TRUE(PLOOP_("_atom_type_number_in_cell"));
  SET_TABL_(false);
  const char* symbols[] = {"C", "H", "O"};
  const float counts[] = {24.0f, 44.0f, 22.0f};
  for (int i = 0; i < 3; ++i) {
    // The name " " means the next column of the open loop, so two calls for each i fill one row.
    EXPECT_TRUE(PCHAR_(" ", symbols[i]));
    EXPECT_TRUE(PNUMB_(" ", counts[i], 0.0f));
  }
  SET_TABL_(true);
  EXPECT_TRUE(PTEXT_("_publ_section_comment", "The first line."));
  // A semicolon at the start of a line closes a text field. The writer puts a blank before it, and
  // that blank is still there in the text read back at the end.
  EXPECT_TRUE(PTEXT_("_publ_section_comment", ";a line that would end the field"));
  EXPECT_TRUE(PTEXT_("_publ_section_comment", "  indented last line"));
  // A new named item ends the text field, which stays open between PTEXT_ calls so that more lines
  // can be added under the same name.
  EXPECT_TRUE(PCHAR_("_chemical_formula_sum", "C12 H22 O11"));
  EXPECT_FALSE(std::filesystem::exists(path));  // nothing in place until the file is complete
  ASSERT_TRUE(CLOSE_());
  EXPECT_FALSE(LSTOP_());

  const std::vector<std::string> lines = lines_of(syskit::read_whole_file(path));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "#\\#CIF_1.1");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "data_sucrose"), lines.end());
  const std::string colour = line_starting(lines, "_exptl_crystal_colour");
  EXPECT_EQ(colour.substr(35), "'pale yellow'");  // quoted, from column 36
  const std::string mu = line_starting(lines, "_exptl_absorpt_coefficient_mu");
  EXPECT_EQ(mu.substr(35), "0.01234(12)");
  // The name has 29 characters, so offsets 29 to 34 must be blanks and the value must start at 35.
  EXPECT_EQ(mu.find_first_not_of(' ', 29), 35u);
  EXPECT_EQ(line_starting(lines, "_cell_measurement_temperature").substr(35), "150");

  EXPECT_EQ(check_cif_syntax(path).error_count(), 0);
  cif::Document doc = cif::read_file(path);
  ASSERT_EQ(doc.blocks.size(), 1u);
  cif::Block& b = doc.blocks[0];
  EXPECT_EQ(cif::as_string(*b.find_value("_exptl_crystal_colour")), "pale yellow");
  // find_value gives the value as it stands in the file, so the brackets are compared here;
  // as_string would take off quotes.
  EXPECT_EQ(*b.find_value("_exptl_absorpt_coefficient_mu"), "0.01234(12)");
  EXPECT_EQ(cif::as_string(*b.find_value("_symmetry_space_group_name_H-M")), "P 21");
  EXPECT_EQ(cif::as_string(*b.find_value("_chemical_formula_sum")), "C12 H22 O11");
  cif::Table types = b.find("_atom_type_", {"symbol", "number_in_cell"});
  ASSERT_EQ(types.length(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(types[i].str(0), symbols[i]);
    EXPECT_EQ(cif::as_number(types[i][1]), counts[i]);
  }
  // The value begins with a line end because the writer leaves the rest of the opening semicolon's
  // line empty.
  EXPECT_EQ(cif::as_string(*b.find_value("_publ_section_comment")),
            "\nThe first line.\n ;a line that would end the field\n  indented last line");
}

TEST_F(WriteTest, QuotingOfTextValues) {
  // In CIF a quote closes a string only when a blank or line end follows. O'Neil can thus stand in
  // single quotes and a' b needs double ones, while x' y" z would be cut short by either and
  // becomes a text field. In a' "b the double quote is followed by a letter, so double quotes
  // still work.
  struct Case {
    const char* value;
    const char* read_back;  // what gemmi gives for the value written
  } cases[] = {
      {"pale yellow", "pale yellow"},
      {"O'Neil", "O'Neil"},
      {"it's blue", "it's blue"},
      {"a' b", "a' b"},
      {"_not_a_name", "_not_a_name"},
      {"data_x", "data_x"},
      {"loop_", "loop_"},
      {"[Cu]", "[Cu]"},
      {"#1", "#1"},
      {"$x", "$x"},
      {"a' \"b", "a' \"b"},
      // A line end, or both quotes closing early: a text field, whose value starts after the line end
      // that follows the opening semicolon.
      {"two\nlines", "\ntwo\nlines"},
      {"x' y\" z", "\nx' y\" z"},
  };
  const std::string path = tmp.file("q.cif");
  ASSERT_TRUE(PFILE_(path));
  ASSERT_TRUE(PDATA_("q"));
  int n = 0;
  // A name may be written only once in a block, so the counter makes a new one for each value. It
  // is set back to 0 later to pair the values read with the same cases.
  for (const Case& c : cases) EXPECT_TRUE(PCHAR_("_v" + std::to_string(n++), c.value)) << c.value;
  // 100 characters do not fit a line of 80, so the value goes into a text field and reads back
  // with a line end in front.
  const std::string long_value(100, 'x');
  EXPECT_TRUE(PCHAR_("_long", long_value));
  EXPECT_TRUE(PCHAR_("_blank", ""));
  // Set only after "_blank" has been written: a blank value becomes '' before this call and the
  // null value "." after it.
  SET_NBLANKO_(true);
  EXPECT_TRUE(PCHAR_("_blank_null", "   "));
  ASSERT_TRUE(CLOSE_());

  EXPECT_EQ(check_cif_syntax(path).error_count(), 0);
  cif::Document doc = cif::read_file(path);
  cif::Block& b = doc.blocks.at(0);
  n = 0;
  for (const Case& c : cases) {
    const std::string* v = b.find_value("_v" + std::to_string(n++));
    // find_value gives a null pointer for a name that is not there, so the test must stop before
    // it is used.
    ASSERT_TRUE(v) << c.value;
    EXPECT_EQ(cif::as_string(*v), c.read_back) << *v;
  }
  EXPECT_EQ(cif::as_string(*b.find_value("_long")), "\n" + long_value);
  EXPECT_EQ(*b.find_value("_blank"), "''");
  EXPECT_EQ(*b.find_value("_blank_null"), ".");
}

TEST_F(WriteTest, LoopsAlignedOrNotAndMendedWhenIncomplete) {
  const std::string path = tmp.file("loops.cif");
  ASSERT_TRUE(PFILE_(path));
  ASSERT_TRUE(PDATA_("l"));
  SET_TABL_(true);
  PLOOP_("_atom_site_label");
  PLOOP_("_atom_site_fract_x");
  PCHAR_(" ", "C1");
  PNUMD_(" ", 0.1234, 0.0002);
  // The longer label sets the column width for both rows: C10 takes three places, so C1 is padded
  // to three before the blank that separates the columns.
  PCHAR_(" ", "C10");
  PNUMD_(" ", -0.5, 0.0);
  SET_TABL_(false);
  // A PLOOP_ after values ends the first loop and begins a second one, this time without
  // alignment.
  PLOOP_("_geom_bond_atom_site_label_1");
  PLOOP_("_geom_bond_atom_site_label_2");
  PLOOP_("_geom_bond_publ_flag");
  // A leading blank in place of the underscore marks a value for a column of the open loop. The
  // same name with its underscore would be a new item, which is refused further down.
  PCHAR_(" geom_bond_atom_site_label_1", "C1");
  PCHAR_(" geom_bond_atom_site_label_2", "C10");
  PCHAR_(" geom_bond_publ_flag", "yes");
  PCHAR_(" ", "C10");                                  // the row is never finished
  EXPECT_FALSE(PCHAR_("_geom_bond_publ_flag", "no"));  // a name written twice in the block is refused
  EXPECT_FALSE(LSTOP_());
  // Closing finds a row with one value of three and fills it with two "?", so the number of values
  // is again a multiple of the number of names.
  ASSERT_TRUE(CLOSE_());

  const std::vector<std::string> lines = lines_of(syskit::read_whole_file(path));
  EXPECT_NE(std::find(lines.begin(), lines.end(), " _atom_site_label"), lines.end());  // indented names
  // std::find compares whole lines, so a blank too many, also at the end, would fail here.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "C1  .1234(2)"), lines.end());       // aligned columns
  EXPECT_NE(std::find(lines.begin(), lines.end(), "C10 -.5"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "C1 C10 yes"), lines.end());  // one blank apart
  EXPECT_NE(std::find(lines.begin(), lines.end(), "C10 ? ?"), lines.end());     // the row completed

  EXPECT_EQ(check_cif_syntax(path).error_count(), 0);
  cif::Document doc = cif::read_file(path);
  cif::Table bonds = doc.blocks.at(0).find("_geom_bond_", {"atom_site_label_1", "publ_flag"});
  // The completed row counts as a row, so nothing the caller had given is lost.
  ASSERT_EQ(bonds.length(), 2u);
  EXPECT_EQ(bonds[1].str(1), "");  // "?" read as unknown
  bool noted = false;
  // Filling the row is not silent: it leaves a note in the message list.
  for (const std::string& m : toolbox().messages()) noted = noted || m.find("incomplete") != std::string::npos;
  EXPECT_TRUE(noted);
}

TEST_F(WriteTest, ValueWithoutLoopOrBlockIsRefused) {
  ASSERT_TRUE(PFILE_(tmp.file("r.cif")));
  EXPECT_FALSE(PCHAR_("_a", "1"));  // no data block yet
  ASSERT_TRUE(PDATA_("r"));
  // The name " " needs a loop to belong to, even when a block is open.
  EXPECT_FALSE(PCHAR_(" ", "1"));  // no loop open
  EXPECT_FALSE(LSTOP_());
  // A refused call records its message without setting the fatal flag, so the output can still be
  // closed.
  EXPECT_FALSE(ERRMESS_().empty());
  EXPECT_TRUE(CLOSE_());
  EXPECT_FALSE(PCHAR_("_b", "2"));  // closed
}

TEST_F(WriteTest, RawLinesInterleaveWithTheCalls) {
  const std::string path = tmp.file("raw.cif");
  ASSERT_TRUE(PFILE_(path));
  // PCMNT_ adds only the "#"; the blank after it comes from the text given.
  PCMNT_(" made by a test");
  EXPECT_TRUE(write_cif_line("data_global"));
  EXPECT_TRUE(PCHAR_("_journal_name_full", "Acta Cryst. C"));  // the raw header opened a block
  // A raw line is taken as it stands, with its own run of blanks, and is not laid out again.
  EXPECT_TRUE(write_cif_line("_audit_creation_method           'by hand'"));
  // The expected lines show an empty line before this header, but none before the raw
  // "data_global".
  EXPECT_TRUE(PDATA_("main"));
  EXPECT_TRUE(PTEXT_("_publ_section_title", "A title"));
  // The text field of the title is still open here. It must be closed before the raw line goes
  // out, or the comment would become part of the title.
  EXPECT_TRUE(write_cif_line("# after the title"));
  ASSERT_TRUE(CLOSE_());
  const std::vector<std::string> expect = {"# made by a test",
                                           "data_global",
                                           "_journal_name_full 'Acta Cryst. C'",
                                           "_audit_creation_method           'by hand'",
                                           "",
                                           "data_main",
                                           "_publ_section_title",
                                           ";",
                                           "A title",
                                           ";",
                                           "# after the title"};
  EXPECT_EQ(lines_of(syskit::read_whole_file(path)), expect);
}

TEST_F(WriteTest, CopiedValuesKeepTheirInputText) {
  // These spellings would not survive formatting from the number alone: zeros at the end, an
  // exponent, a zero before the point and double quotes.
  const std::string in = tmp.write("in.cif",
                                   "data_in\n_refine_ls_R_factor_gt 0.0400\n_cell_length_a 5.0E-1(2)\n"
                                   "_cell_measurement_temperature 100(2)\n_exptl_crystal_colour \"pale yellow\"\n"
                                   "loop_\n_f\n1.50(2)\n2.000\n");
  ASSERT_TRUE(OCIF_(in));
  ASSERT_TRUE(DATA_("in"));
  const std::string out = tmp.file("out.cif");
  // Input and output are open side by side, and reading from one does not disturb writing to the
  // other.
  ASSERT_TRUE(PFILE_(out));
  ASSERT_TRUE(PDATA_("out"));
  double v = 0.0, su = 0.0;
  float fv = 0.0f, fsu = 0.0f;
  std::string s;
  ASSERT_TRUE(NUMD_("_refine_ls_R_factor_gt", v, su));
  PNUMD_("_refine_ls_R_factor_gt", v, su);
  // The value passes through a float as 0.5 with an s.u. of 0.02, yet comes out as 5.0E-1(2), so
  // the text of the input is used and not the number.
  ASSERT_TRUE(NUMB_("_cell_length_a", fv, fsu));
  PNUMB_("_cell_length_a", fv, fsu);
  ASSERT_TRUE(NUMB_("_cell_measurement_temperature", fv, fsu));
  PNUMB_("_cell_measurement_temperature", fv, 0.0f);  // written without its s.u.: the number alone
  ASSERT_TRUE(CHAR_("_exptl_crystal_colour", s));
  PCHAR_("_exptl_crystal_colour", s);
  // The two loops run in step: each packet read gives one row written, and the input text is kept
  // for the individual value, not only for the name.
  PLOOP_("_f");
  do {
    ASSERT_TRUE(NUMD_("_f", v, su));
    PNUMD_(" ", v, su);
  } while (LOOP_());
  ASSERT_TRUE(CLOSE_());
  const std::vector<std::string> lines = lines_of(syskit::read_whole_file(out));
  EXPECT_EQ(line_starting(lines, "_refine"), "_refine_ls_R_factor_gt 0.0400");
  EXPECT_EQ(line_starting(lines, "_cell_length_a"), "_cell_length_a 5.0E-1(2)");
  EXPECT_EQ(line_starting(lines, "_cell_measurement"), "_cell_measurement_temperature 100");
  EXPECT_EQ(line_starting(lines, "_exptl"), "_exptl_crystal_colour \"pale yellow\"");
  EXPECT_EQ(line_starting(lines, "1."), "1.50(2)");
  EXPECT_EQ(line_starting(lines, "2."), "2.000");
}

TEST_F(WriteTest, DecimalColumnAndLongValues) {
  const std::string path = tmp.file("d.cif");
  ASSERT_TRUE(PFILE_(path));
  SET_PLZERO_(true);
  PDATA_("d");
  SET_PPOSVAL_(36);
  // The decimal column aligns numbers by their point. Both -0 and 12 take two places before it, so
  // these numbers start in column 35, one before the value column.
  SET_PPOSDEC_(37);
  PNUMB_("_diffrn_orient_matrix_UB_11", -0.0123f, 0.0f);
  PNUMB_("_diffrn_orient_matrix_UB_12", 12.5f, 0.0f);
  // A text has no point to align and starts in the value column, offset 35.
  PCHAR_("_computing_data_collection", "Collect");
  // The name takes 47 characters and the quoted value 63. With a blank between them that makes
  // 111, more than the 80 allowed, while the value on a line of its own fits.
  PCHAR_("_a_very_long_data_name_for_a_value_that_is_long",
         "a value far too long to follow its data name on the same line");
  ASSERT_TRUE(CLOSE_());
  const std::vector<std::string> lines = lines_of(syskit::read_whole_file(path));
  EXPECT_EQ(line_starting(lines, "_diffrn_orient_matrix_UB_11").find('.'), 36u);  // the point in column 37
  EXPECT_EQ(line_starting(lines, "_diffrn_orient_matrix_UB_12").find('.'), 36u);
  EXPECT_EQ(line_starting(lines, "_computing").find("Collect"), 35u);
  // The search is for the whole line, so it succeeds only if the name stands alone on it.
  auto it = std::find(lines.begin(), lines.end(), "_a_very_long_data_name_for_a_value_that_is_long");
  ASSERT_NE(it, lines.end());  // the value goes on the next line, within 80 columns
  EXPECT_LE((it + 1)->size(), 80u);
  for (const std::string& l : lines) EXPECT_LE(l.size(), 80u) << l;
}

TEST_F(WriteTest, UnclosedOrFailedOutputLeavesNoFile) {
  const std::string path = tmp.file("gone.cif");
  ASSERT_TRUE(PFILE_(path));
  PDATA_("g");
  // PURGE_ gives up the output: neither the target nor the file written on the way to it may
  // remain.
  PURGE_();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));  // no temporary file left either

  EXPECT_FALSE(PFILE_(tmp.file("no/such/folder/x.cif")));
  // An output that cannot be begun is refused without the fatal flag. A failure at CLOSE_, further
  // down, does set it, as items had been accepted by then.
  EXPECT_FALSE(LSTOP_());

  // The folder goes away before the file is complete: the failure is fatal and reported.
  const std::filesystem::path sub = tmp.path() / "sub";
  std::filesystem::create_directory(sub);
  ASSERT_TRUE(PFILE_((sub / "x.cif").string()));
  PDATA_("x");
  PCHAR_("_a", "1");
  std::filesystem::remove_all(sub);
  EXPECT_FALSE(CLOSE_());
  EXPECT_TRUE(LSTOP_());
  EXPECT_FALSE(ERRMESS_().empty());
}

TEST_F(WriteTest, TextFieldsInsideLoopsReadBackByBothReaders) {
  const std::string path = tmp.file("lt.cif");
  ASSERT_TRUE(PFILE_(path));
  ASSERT_TRUE(PDATA_("lt"));
  PLOOP_("_n");
  PLOOP_("_t");
  PNUMB_(" ", 1.0f, 0.0f);
  // Calls under the same column name add lines to one cell, so these two make a single value and
  // do not move on to the next row.
  PTEXT_(" _t", "first a");
  PTEXT_(" _t", "first b");
  // Giving the next value ends the text field of the cell before it and starts row 2.
  PNUMB_(" ", 2.0f, 0.0f);
  PCHAR_(" ", "two words");
  PNUMB_(" ", 3.0f, 0.0f);
  // PCHAR_ also turns to a text field when the value has line ends, here inside a loop.
  PCHAR_(" ", "three\nlines\nhere");
  ASSERT_TRUE(CLOSE_());
  EXPECT_EQ(check_cif_syntax(path).error_count(), 0);

  cif::Document doc = cif::read_file(path);
  cif::Table t = doc.blocks.at(0).find({"_n", "_t"});
  ASSERT_EQ(t.length(), 3u);
  EXPECT_EQ(t[0].str(1), "\nfirst a\nfirst b");
  EXPECT_EQ(t[1].str(1), "two words");
  EXPECT_EQ(t[2].str(1), "\nthree\nlines\nhere");

  ASSERT_TRUE(OCIF_(path));
  ASSERT_TRUE(DATA_(" "));
  std::vector<std::string> cells;
  do {
    std::string line, cell;
    // The inner loop collects the lines of one cell and the outer one goes from packet to packet.
    // TEXT_ must be false before LOOP_ is asked, or the next CHAR_ would still give a line of the
    // old cell. For "two words" the inner loop runs once.
    do {
      ASSERT_TRUE(CHAR_("_t", line));
      cell += (cell.empty() ? "" : "|") + line;
    } while (TEXT_());
    cells.push_back(cell);
  } while (LOOP_());
  EXPECT_EQ(cells, (std::vector<std::string>{"first a|first b", "two words", "three|lines|here"}));
}
