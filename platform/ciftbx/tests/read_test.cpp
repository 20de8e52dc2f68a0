// Reading a CIF through the toolbox calls: blocks, items with s.u., loops packet by packet, text fields
// line by line, and the fatal flag on a broken file.
#include "ciftbx/ciftbx.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

#include <gtest/gtest.h>
#include <syskit/resolve.hpp>

#include <chrono>
#include <sstream>
#include <vector>

using namespace ciftbx;

namespace {

// Exercises the reading calls, which are free functions working on one shared toolbox state. OCIF_
// opens a file, DATA_ makes a block current, and CHAR_, NUMB_ and NUMD_ then take items by name.
// Reading moves that state on: LOOP_ and TEXT_ report whether a further packet or a further text
// line follows what was just read, so they are called after the read, as the condition of a
// do-while loop. The fixture resets the state before each test. Input comes from small CIFs
// written to a temporary folder and from published structures.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

class ReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset has to come before INIT_, because it discards the old state together with the file
    // units that INIT_ stores.
    CIFTBX_INIT();
    // The three file units must be positive and different. A message unit of 0 keeps messages in
    // the list without passing them to a sink.
    ASSERT_TRUE(INIT_(21, 22, 23, 0));
  }
  orvex_test::TempFolder tmp;
};

// Six values under two loop names make three packets: (C, 24), (H, 44(2)) and (O, ?). The formula
// is a text field of two lines, "global_" opens a block with an empty name, and _cell_length_a
// stands in three blocks with different values. Several tests count on these details, so a change
// here can break more than one of them.
const char* kSmall =
    "data_first\n"
    "_cell_length_a 10.2345(12)\n"
    "_cell_formula_units_Z 5000\n"
    "_exptl_crystal_colour ?\n"
    "_exptl_crystal_description 'pale block'\n"
    "_chemical_formula_sum\n"
    ";\n"
    "C12 H22\n"
    "O11\n"
    ";\n"
    "loop_\n"
    "_atom_type_symbol\n"
    "_atom_type_number_in_cell\n"
    "C 24 H 44(2) O ?\n"
    "\n"
    "data_Second\n"
    "_cell_length_a 5.1\n"
    "global_\n"
    "_x 1\n"
    "data_third\n"
    "_cell_length_a 6.2\n";

}  // namespace

TEST_F(ReadTest, EveryBlockInFileOrderThenFalse) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {orvex_test::structure_file("alert", "cif").string(), "1550236"},
      {orvex_test::structure_file("p21c", "cif").string(), "p21c"},
      {orvex_test::structure_file("sucrose", "cif").string(), "DK_zucker2_0m"}};
  // Each published file holds one block, so the second DATA_(" ") returns false and also clears
  // the block name. Opening the next file starts again at its first block.
  for (const auto& [path, block] : files) {
    ASSERT_TRUE(OCIF_(path)) << path;
    EXPECT_FALSE(LSTOP_()) << ERRMESS_();
    EXPECT_TRUE(DATA_(" "));
    EXPECT_EQ(BLOC_(), block);
    EXPECT_FALSE(DATA_(" "));
    EXPECT_EQ(BLOC_(), "");
  }
  ASSERT_TRUE(OCIF_(tmp.write("three.cif", kSmall).string()));
  std::vector<std::string> names;
  while (DATA_(" ")) names.push_back(BLOC_());
  // The empty third name comes from "global_". An empty BLOC_() therefore does not prove that the
  // blocks have run out; the result of DATA_ does.
  EXPECT_EQ(names, (std::vector<std::string>{"first", "Second", "", "third"}));
  // Asking again at the end stays false and does not wrap round to the first block, unlike packets
  // in a loop.
  EXPECT_FALSE(DATA_(" "));
}

TEST_F(ReadTest, BlocksByNameWithoutRegardToCase) {
  ASSERT_TRUE(OCIF_(tmp.write("three.cif", kSmall).string()));
  // Selecting by name also moves the place from which DATA_(" ") goes on. After "Second" comes the
  // unnamed block, not "first".
  EXPECT_TRUE(DATA_("SECOND"));
  EXPECT_EQ(BLOC_(), "Second");
  EXPECT_TRUE(DATA_(" "));  // the next block after the one named
  EXPECT_EQ(BLOC_(), "");
  EXPECT_FALSE(DATA_("fourth"));
  double v = 0.0, su = 0.0;
  EXPECT_FALSE(NUMD_("_cell_length_a", v, su));  // no block current after a failed selection
  // Opening another file makes blocks selectable again after the failed selection.
  ASSERT_TRUE(OCIF_(orvex_test::structure_file("sucrose", "cif").string()));
  EXPECT_TRUE(DATA_("dk_ZUCKER2_0M"));
}

TEST_F(ReadTest, NumbersWithUncertainties) {
  ASSERT_TRUE(OCIF_(tmp.write("small.cif", kSmall).string()));
  ASSERT_TRUE(DATA_("first"));
  // The start value -1 occurs in none of the items read here, so an output that was left untouched
  // can be told from one that was set.
  float v = -1.0f, su = -1.0f;
  EXPECT_TRUE(NUMB_("_cell_length_a", v, su));
  EXPECT_FLOAT_EQ(v, 10.2345f);
  // The digits in brackets count in units of the last decimal: 10.2345(12) has four decimals, so
  // 12 stands for 12 x 0.0001 = 0.0012.
  EXPECT_FLOAT_EQ(su, 0.0012f);
  EXPECT_TRUE(NUMB_("_CELL_FORMULA_UNITS_Z", v, su));  // data names without regard to case
  EXPECT_FLOAT_EQ(v, 5000.0f);
  // A number without brackets sets the s.u. to 0 and does not leave the 0.0012 of the read before.
  EXPECT_FLOAT_EQ(su, 0.0f);
  // The successful reads left 5000 and 0 here, so both are set back before checking that failed
  // reads change nothing.
  v = -1.0f;
  su = -1.0f;
  EXPECT_FALSE(NUMB_("_exptl_crystal_colour", v, su));  // "?" is no number: the caller keeps its default
  EXPECT_FALSE(NUMB_("_exptl_crystal_description", v, su));
  EXPECT_FALSE(NUMB_("_not_there", v, su));
  // Checked once after three failures: a null value, a text and a missing name. Had one of them
  // written to its outputs, it would show here.
  EXPECT_EQ(v, -1.0f);
  EXPECT_EQ(su, -1.0f);

  // The published structures: the temperature with its s.u. is 100 K, not a default.
  ASSERT_TRUE(OCIF_(orvex_test::structure_file("p21c", "cif").string()));
  ASSERT_TRUE(DATA_(" "));
  double t = 0.0, tsu = 0.0, a = 0.0, asu = 0.0;
  EXPECT_TRUE(NUMD_("_cell_measurement_temperature", t, tsu));
  EXPECT_DOUBLE_EQ(t, 100.0);
  EXPECT_DOUBLE_EQ(tsu, 2.0);
  EXPECT_TRUE(NUMD_("_cell_length_a", a, asu));
  EXPECT_DOUBLE_EQ(a, 10.5086);
  // The s.u. gets an absolute tolerance of 1e-15, far wider than the few last-place units
  // EXPECT_DOUBLE_EQ allows at 0.0003, so rounding while it is scaled does not fail the test.
  EXPECT_NEAR(asu, 0.0003, 1e-15);
}

TEST_F(ReadTest, CharTypeTestAndFind) {
  ASSERT_TRUE(OCIF_(tmp.write("small.cif", kSmall).string()));
  ASSERT_TRUE(DATA_("first"));
  std::string s;
  EXPECT_TRUE(CHAR_("_exptl_crystal_description", s));
  EXPECT_EQ(s, "pale block");
  // A value of a single line has nothing left to read, so TEXT_ is false straight after it.
  EXPECT_FALSE(TEXT_());
  EXPECT_TRUE(CHAR_("_exptl_crystal_colour", s));
  // CHAR_ succeeds on "?" and hands it over as text, whereas NUMB_ returns false for the same
  // item.
  EXPECT_EQ(s, "?");
  EXPECT_TRUE(CHAR_("_cell_length_a", s));
  // Read as characters, a number keeps its brackets, so the s.u. is not split off.
  EXPECT_EQ(s, "10.2345(12)");

  struct Case {
    const char* name;
    const char* type;
    // The list number is 0 for an item outside a loop and 1 for names in the only loop of this
    // block. The number column counts as "numb" although its third value is "?".
    int list;
  } cases[] = {{"_cell_length_a", "numb", 0},
               {"_exptl_crystal_colour", "null", 0},
               {"_exptl_crystal_description", "char", 0},
               {"_chemical_formula_sum", "text", 0},
               {"_atom_type_symbol", "char", 1},
               {"_atom_type_number_in_cell", "numb", 1}};
  for (const Case& c : cases) {
    // Set before each case, so that the type found for the previous item cannot pass as the type
    // of this one.
    SET_TYPE_("null");
    EXPECT_TRUE(TEST_(c.name)) << c.name;
    EXPECT_EQ(TYPE_(), c.type) << c.name;
    EXPECT_EQ(LIST_(), c.list) << c.name;
  }
  SET_TYPE_("null");
  EXPECT_FALSE(TEST_("_missing"));
  EXPECT_EQ(TYPE_(), "null");

  EXPECT_TRUE(FIND_("_exptl_crystal_description", "valu", s));
  EXPECT_EQ(s, "'pale block'");  // as written
  // The name comes back in the spelling of the file, not in that of the request.
  EXPECT_TRUE(FIND_("_EXPTL_crystal_description", "name", s));
  EXPECT_EQ(s, "_exptl_crystal_description");
  EXPECT_TRUE(FIND_("_atom_type_symbol", " ", s));
  // With " " as the kind, FIND_ gives the value itself, here the one in the first packet.
  EXPECT_EQ(s, "C");
  EXPECT_EQ(LIST_(), 1);
  EXPECT_FALSE(FIND_("_missing", "valu", s));
}

TEST_F(ReadTest, SymmetryLoopPacketByPacketThenAgainTheFirst) {
  ASSERT_TRUE(OCIF_(orvex_test::structure_file("p21c", "cif").string()));
  ASSERT_TRUE(DATA_(" "));
  const std::vector<std::string> ops = {"x, y, z", "-x, y+1/2, -z+1/2", "-x, -y, -z", "x, -y-1/2, z-1/2"};
  // LOOP_ answers for the packet just read: with four operations it is true after the first three
  // and false after the last.
  const bool more[] = {true, true, true, false};
  std::string op;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    ASSERT_TRUE(CHAR_("_space_group_symop_operation_xyz", op));
    EXPECT_EQ(op, ops[i]);
    EXPECT_EQ(LOOP_(), more[i]) << i;
  }
  // Reading once more after the last packet wraps round to the first, and LOOP_ is true again. A
  // caller who ignores a false LOOP_ would thus go round without end.
  ASSERT_TRUE(CHAR_("_space_group_symop_operation_xyz", op));
  EXPECT_EQ(op, ops[0]);
  EXPECT_TRUE(LOOP_());
  EXPECT_FALSE(CHAR_("_symmetry_equiv_pos_as_xyz", op));  // the old name is not in this CIF
}

TEST_F(ReadTest, PacketsOfSeveralItemsAndRestart) {
  ASSERT_TRUE(OCIF_(tmp.write("small.cif", kSmall).string()));
  ASSERT_TRUE(DATA_("first"));
  std::vector<std::string> symbols;
  std::vector<float> counts;
  do {
    std::string s;
    // Declared inside the loop so that each packet starts from -1; otherwise the "?" of the third
    // packet would leave the 44 of the second.
    float n = -1.0f, su = 0.0f;
    ASSERT_TRUE(CHAR_("_atom_type_symbol", s));
    // The result is not asserted because it is false for the "?" in the third packet. The columns
    // stay in step all the same, since reading another name does not move to a new packet.
    NUMB_("_atom_type_number_in_cell", n, su);
    symbols.push_back(s);
    counts.push_back(n);
  } while (LOOP_());
  EXPECT_EQ(symbols, (std::vector<std::string>{"C", "H", "O"}));
  EXPECT_EQ(counts, (std::vector<float>{24.0f, 44.0f, -1.0f}));  // "?" leaves the default

  // A first read in a half-read packet stays in it; SET_LOOP_(false) starts again at the first packet.
  std::string s;
  float n = 0.0f, su = 0.0f;
  CHAR_("_atom_type_symbol", s);  // packet 1 (after the last, the first again)
  CHAR_("_atom_type_symbol", s);  // packet 2
  EXPECT_EQ(s, "H");
  EXPECT_TRUE(NUMB_("_atom_type_number_in_cell", n, su));
  EXPECT_FLOAT_EQ(n, 44.0f);
  EXPECT_FLOAT_EQ(su, 2.0f);
  // Drops the position in the loop. Without it the next read of the symbol would give packet 3,
  // "O".
  SET_LOOP_(false);
  CHAR_("_atom_type_symbol", s);
  EXPECT_EQ(s, "C");
}

TEST_F(ReadTest, TextFieldLineByLine) {
  ASSERT_TRUE(OCIF_(tmp.write("small.cif", kSmall).string()));
  ASSERT_TRUE(DATA_("first"));
  std::string line;
  ASSERT_TRUE(CHAR_("_chemical_formula_sum", line));
  EXPECT_EQ(line, "C12 H22");
  EXPECT_TRUE(TEXT_());
  // Asking for the same name again gives the next line of the field, not its first line. TEXT_
  // turns false once the last line has been handed over.
  ASSERT_TRUE(CHAR_("_chemical_formula_sum", line));
  EXPECT_EQ(line, "O11");
  EXPECT_FALSE(TEXT_());

  // The refinement instructions embedded in the published CIF are the .res file, line for line.
  ASSERT_TRUE(OCIF_(orvex_test::structure_file("sucrose", "cif").string()));
  ASSERT_TRUE(DATA_(" "));
  std::vector<std::string> read;
  do {
    ASSERT_TRUE(CHAR_("_shelx_res_file", line));
    read.push_back(line);
  } while (TEXT_());
  const std::string res = orvex_test::structure_file("sucrose", "res").string();
  // std::getline yields no extra line after a final line end, so the lines of the file can match
  // the lines of the field one for one.
  EXPECT_EQ(read, lines_of(syskit::read_whole_file(res)));
}

// The reflections of the published sucrose data, 119,082 lines, in the text field the CIF had before they
// were taken out of the fixture.
TEST_F(ReadTest, HugeTextFieldLineByLine) {
  // Empty lines at the end are dropped next, so that the count is that of the reflections and the
  // field ends with the last of them.
  std::vector<std::string> hkl = lines_of(syskit::read_whole_file(orvex_test::structure_file("sucrose", "hkl")));
  while (!hkl.empty() && hkl.back().empty()) hkl.pop_back();
  ASSERT_EQ(hkl.size(), 119082u);
  // The opening semicolon stands alone on its line, and the first read must still give the first
  // reflection and not an empty line.
  std::string cif = "data_sucrose\n_shelx_hkl_file\n;\n";
  for (const std::string& l : hkl) cif += l + "\n";
  // An item after the field shows at the end of the test that reading finds its way past the
  // closing semicolon.
  cif += ";\n_shelx_hkl_checksum 1\n";
  const std::string path = tmp.write("sucrose.cif", cif);

  // The clock starts before OCIF_, so opening and selecting the block count towards the limit
  // along with the line reads.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(OCIF_(path));
  ASSERT_TRUE(DATA_("sucrose"));
  std::size_t n = 0;
  bool same = true;
  std::string line;
  do {
    ASSERT_TRUE(CHAR_("_shelx_hkl_file", line));
    // One flag is kept instead of one check per line. The size is tested before the index, so a
    // field that yields too many lines makes the flag false and does not read beyond the vector.
    same = same && n < hkl.size() && line == hkl[n];
    ++n;
  } while (TEXT_());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(n, 119082u);
  EXPECT_TRUE(same);
  EXPECT_LT(seconds, 10.0);  // linear work; a copy per line of the rest would take minutes
  float v = 0.0f, su = 0.0f;
  EXPECT_TRUE(NUMB_("_shelx_hkl_checksum", v, su));
}

TEST_F(ReadTest, SyntaxErrorIsFatalWithLineAndBlock) {
  const std::string path = tmp.write("broken.cif",
                                     "data_ok\n_a 1\n"
                                     "data_bad\n_b 'open\n_c 2\n");
  EXPECT_TRUE(OCIF_(path));  // the file was opened ...
  EXPECT_TRUE(LSTOP_());     // ... but cannot be used
  EXPECT_EQ(ERRREC_(), 4);
  EXPECT_EQ(ERRBLOC_(), "bad");
  EXPECT_NE(ERRMESS_().find("unterminated 'string'"), std::string::npos) << ERRMESS_();
  EXPECT_FALSE(DATA_(" "));

  // A fresh state clears the fatal flag, and the next OCIF_ works without another INIT_.
  CIFTBX_INIT();
  EXPECT_FALSE(LSTOP_());
  EXPECT_TRUE(OCIF_(tmp.write("dup.cif", "data_d\n_a 1\n_b 2\n_A 3\n").string()));
  EXPECT_TRUE(LSTOP_());
  EXPECT_EQ(ERRREC_(), 4);
  EXPECT_NE(ERRMESS_().find("appears twice"), std::string::npos);
}

// A loop cut short: the fault is where its last row breaks off, several lines below its "loop_".
TEST_F(ReadTest, ALoopCutShortIsFatalAtTheLineOfItsLastValue) {
  // Three full rows and a row of two give 11 values for three names, which is not a multiple of
  // three.
  const std::string path = tmp.write("cut.cif",
                                     "data_cut\n_a 1\n"
                                     "loop_\n_h\n_k\n_l\n"
                                     "1 0 0\n0 1 0\n0 0 1\n1 1\n"  // line 10 has two of three
                                     "_b 2\n");
  EXPECT_TRUE(OCIF_(path));
  EXPECT_TRUE(LSTOP_());
  EXPECT_EQ(ERRREC_(), 10);
  EXPECT_EQ(ERRBLOC_(), "cut");
  EXPECT_NE(ERRMESS_().find("Wrong number of values in the loop"), std::string::npos) << ERRMESS_();
}

TEST_F(ReadTest, MissingFileIsFalseNotFatal) {
  // The caller may go on and open another file after this; the last part of the test does so in
  // the same state.
  EXPECT_FALSE(OCIF_(tmp.file("none.cif")));
  EXPECT_FALSE(LSTOP_());
  EXPECT_FALSE(DATA_(" "));
  // A name upper-cased by the caller still finds the file.
  tmp.write("struct.cif", "data_s\n_a 1\n");
  EXPECT_TRUE(OCIF_(tmp.file("STRUCT.CIF")));
  EXPECT_TRUE(DATA_("s"));
}

TEST_F(ReadTest, TextFieldsInLoopsAndQuotedBlanks) {
  const std::string path = tmp.write("loops.cif",
                                     "data_l\n"
                                     "loop_\n_n\n_t\n"
                                     "1\n;\nfirst a\nfirst b\n;\n"
                                     "2 'two'\n"
                                     "_q ' '\n");
  ASSERT_TRUE(OCIF_(path));
  ASSERT_TRUE(DATA_("l"));
  std::string s;
  float n = 0.0f, su = 0.0f;
  // Reading _n and then _t stays in packet 1, since each of the two names is read for the first
  // time there.
  ASSERT_TRUE(NUMB_("_n", n, su));
  ASSERT_TRUE(CHAR_("_t", s));
  EXPECT_EQ(s, "first a");
  EXPECT_TRUE(TEXT_());
  ASSERT_TRUE(CHAR_("_t", s));  // the rest of the field, not the next packet
  EXPECT_EQ(s, "first b");
  EXPECT_FALSE(TEXT_());
  // LOOP_ is asked only after TEXT_ has turned false. The two lines of the field belong to one
  // packet, and one more packet follows.
  EXPECT_TRUE(LOOP_());
  ASSERT_TRUE(CHAR_("_t", s));  // now the next packet
  EXPECT_EQ(s, "two");
  EXPECT_FALSE(LOOP_());

  TEST_("_q");
  EXPECT_EQ(TYPE_(), "char");
  // The option takes effect on the file already open: the same ' ' is "char" before the call and
  // "null" after it.
  SET_NBLANK_(true);
  TEST_("_q");
  EXPECT_EQ(TYPE_(), "null");
}

TEST_F(ReadTest, WindowsLineEnds) {
  // A carriage return left at the end of a line would show up as "one\r", or would keep a closing
  // semicolon from being recognised.
  const std::string path = tmp.write("crlf.cif",
                                     "data_w\r\n_cell_length_a 5.0(1)\r\n_t\r\n;\r\none\r\ntwo\r\n;\r\n"
                                     "loop_\r\n_s\r\nx\r\ny\r\n");
  ASSERT_TRUE(OCIF_(path));
  ASSERT_TRUE(DATA_("w"));
  double v = 0.0, su = 0.0;
  EXPECT_TRUE(NUMD_("_cell_length_a", v, su));
  EXPECT_DOUBLE_EQ(v, 5.0);
  EXPECT_DOUBLE_EQ(su, 0.1);
  std::string s;
  std::vector<std::string> text;
  do {
    ASSERT_TRUE(CHAR_("_t", s));
    text.push_back(s);
  } while (TEXT_());
  EXPECT_EQ(text, (std::vector<std::string>{"one", "two"}));
  ASSERT_TRUE(CHAR_("_s", s));
  EXPECT_EQ(s, "x");
  // Repeating the name is enough to move to the next packet; LOOP_ only asks and does not have to
  // be called in between.
  ASSERT_TRUE(CHAR_("_s", s));
  EXPECT_EQ(s, "y");
  EXPECT_EQ(check_cif_syntax(path).error_count(), 0);
}
