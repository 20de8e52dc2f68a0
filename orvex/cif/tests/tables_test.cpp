// The publication tables of the three published CIFs: crystal data, atoms, bonds and angles with their
// symmetry marks and the operator list, each value checked against gemmi's reading of the same CIF; and
// the line writer's numbers, the reader's tokens and the format-file language on small cases.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <gemmi/symmetry.hpp>

#include "orvex/cif/tables_writer.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex_test/cif_block.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

#include <map>
#include <sstream>

namespace orvex::cif_tables {
namespace {

// Splits written text into its lines. The newline at the end makes no extra empty entry, so the
// expected lists below stop at the last written line, while an empty line in the middle would
// appear as "".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Takes off blanks at the end only, because written lines carry a closing blank. Blanks in front
// stay, so an entry that starts too far right still fails its comparison.
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Reads CIF text from memory and answers each question with the same button, 1 being Yes, so by
// default the first block is taken. "Compound" is the name that later reads back as _comno. The
// checks here are EXPECTs: after a failure the test goes on with whatever was read.
TablesCif read_block(const std::string& text, int answer = 1) {
  orvex_test::MessageBoxes boxes(answer);
  TablesCif out;
  const ciftbx::Contents contents = ciftbx::read_contents_text(text, "test.cif");
  EXPECT_TRUE(contents.ok()) << contents.error;
  EXPECT_EQ(choose_tables_block(contents, "Compound", out), ReadAnswer::loaded);
  return out;
}

// Runs a format over a CIF and hands back the text. The running table number starts at first_table
// and is kept in a local, so a second call starts again from its own argument instead of going on
// from the first.
std::string tables(TablesCif& cif, const std::string& format, TableOptions options = default_table_options(),
                   int first_table = 1) {
  std::string out;
  int next = first_table;
  EXPECT_EQ(write_tables(cif, format_lines(format), options, next, out), TablesResult::written);
  return out;
}

// A power moves the decimal point through the digits as text, and max caps the decimals. 1234.5(6)
// with -3 becomes 1.2345(6); with max 2 the value is cut to 1.23, where the s.u. of 0.0006 would
// round to 0 and is shown as 1 instead. Trailing zeros stay, as in 0.01230(12), and "?" passes
// through.
TEST(TablesLineWriter, NumbersKeepTheirNotationScaledAndRounded) {
  struct Case {
    const char* text;
    int power, max;
    const char* expected;
  };
  const Case cases[] = {
      {"1.2345(6)", 0, 20, "1.2345(6)"},
      {"0.01230(12)", 0, 20, "0.01230(12)"},
      {"1234.5(6)", -3, 20, "1.2345(6)"},
      {"1234.5(6)", -3, 2, "1.23(1)"},
      {"123", 0, 20, "123"},
      {"?", 0, 20, "?"},
      {"0.36906(4)", 4, 20, "3690.6(4)"},
      {"123(4)", 0, 20, "123(4)"},
      {"-0.0054(2)", 3, 20, "-5.4(2)"},
      // Halves of the decimal text round up, whatever the binary number: 0.0055 to three decimals is 0.006.
      {"64.0859(55)", 0, 3, "64.086(6)"},
      {"78.3544(65)", 0, 3, "78.354(7)"},
      {"1.005", 0, 2, "1.01"},
  };
  // The input is streamed into the message, since a failure in the loop would not otherwise say
  // which row it belongs to.
  for (const Case& c : cases) EXPECT_EQ(reformat_number(c.text, c.power, c.max), c.expected) << c.text;
}

// The fourth member places the entry: 0 joins it directly to the one before, a positive number is
// the column where it starts, a negative one the column at which it is right-aligned. Each line
// gets a closing blank, and a line with no entries comes out as two blanks.
TEST(TablesLineWriter, EntriesFollowOneAnotherOrStandAtTheirColumns) {
  TemplateField a{"", "Cell", false, 0, 0, 20};
  TemplateField b{"_x", "1.5(2)", true, 0, 0, 20};
  EXPECT_EQ(tables_line({a, b}), "Cell1.5(2) ");
  // Right-aligned at column 20: the digit before the point stands in column 20.
  TemplateField r{"_x", "123.45(6)", true, -20, 0, 20};
  // Columns count from 1 and string indices from 0, so "123" at indices 17 to 19 fills columns 18
  // to 20, and the point at index 20 stands in column 21.
  const std::string line = tables_line({r});
  EXPECT_EQ(line.substr(17, 3), "123");
  EXPECT_EQ(line[20], '.');
  TemplateField s{"", "abc", false, 10, 0, 20};
  EXPECT_EQ(tables_line({s}), "         abc ");
  EXPECT_EQ(tables_line({}), "  ");
}

// Names are found in lower case however the CIF types them, quotes go, and an apostrophe inside a
// word is part of it. The first block is chosen, yet the text holds a second one that repeats
// _word, to show what happens to names of both.
TEST(TablesReader, ValuesAsCifDefinesThem) {
  TablesCif t = read_block(
      "data_one\n_Exptl_Crystal_Colour 'pale yellow'\n_word don't\n_dq \"a b\"\n_text\n;\nline one\n line two\n;\n"
      "_reflns_number_gt 3253\nloop_\n_symmetry_equiv_pos_as_xyz\n'x, y, z'\n'-x, -y, -z'\n"
      "loop_ _atom_site_label _atom_site_fract_x\n C1 0.1(2) C2\n 0.3\n"
      "data_two\n_second 2\n_word other\n");
  EXPECT_EQ(t.find("_data")->value, "one");
  EXPECT_EQ(t.find("_comno")->value, "Compound");
  EXPECT_EQ(t.find("_exptl_crystal_colour")->value, "pale yellow");
  EXPECT_EQ(t.find("_word")->value, "don't");
  EXPECT_EQ(t.find("_dq")->value, "a b");
  // An ASSERT, because the next lines dereference the pointer and a missing item has to end the
  // test first.
  ASSERT_TRUE(t.find("_text"));
  EXPECT_TRUE(t.find("_text")->text_field);
  // A text field leaves value empty and puts its content in text, which begins with the newline
  // after the opening semicolon. Code that reads only value sees nothing here.
  EXPECT_EQ(t.find("_text")->value, "");
  EXPECT_EQ(t.find("_text")->text, "\nline one\n line two");
  // The CIF gives _reflns_number_gt, but the item is looked up by its older name, under which
  // formats ask for it.
  EXPECT_EQ(t.find("_reflns_number_observed")->value, "3253");
  // An item that only data_two has is still found, although data_one was chosen; for _word, which
  // both have, the chosen block's "don't" was kept above.
  EXPECT_EQ(t.find("_second")->value, "2");
  EXPECT_THAT(t.symops, testing::ElementsAre("x, y, z", "-x, -y, -z"));
  ASSERT_EQ(t.loops.size(), 2u);
  // Rows come from counting values against tags, not from line ends: four values spread over two
  // lines for two tags make two rows.
  EXPECT_EQ(t.loops[1].rows(), 2u);
}

// The observers' return values are the buttons: 1 is Yes, 2 is No, 3 is Cancel. Cancelling and
// running out of blocks give different answers, and only the latter shows a message of its own.
TEST(TablesReader, BlockChoiceAndFailures) {
  const ciftbx::Contents two = ciftbx::read_contents_text("data_a\n_x 1\ndata_b\n_x 2\n", "t.cif");
  {
    // No to the first block, Yes to the second.
    int asked = 0;
    ScopedMessageObserver answers([&](char, std::string_view) { return ++asked == 1 ? 2 : 1; });
    TablesCif t;
    EXPECT_EQ(choose_tables_block(two, "", t), ReadAnswer::loaded);
    EXPECT_EQ(t.block, "b");
    EXPECT_EQ(t.find("_x")->value, "2");
  }
  {
    // Cancel ends the search at once, so data_b is never offered and exactly one question is
    // recorded.
    orvex_test::MessageBoxes boxes(3);
    TablesCif t;
    EXPECT_EQ(choose_tables_block(two, "", t), ReadAnswer::cancelled);
    EXPECT_THAT(boxes.texts(), testing::ElementsAre("Select data from  : data_a"));
  }
  {
    // No to both blocks reaches the end of the file, which counts as a failure and not as a
    // cancel.
    orvex_test::MessageBoxes boxes(2);
    TablesCif t;
    EXPECT_EQ(choose_tables_block(two, "", t), ReadAnswer::failed);
    EXPECT_TRUE(boxes.has("(Next) data_ not found before EOF"));
  }
}

// The unknown extinction coefficient ("?") shows as its "?", as every unknown value does, and the blank line
// after it stays; the line of the Flack parameter, which the CIF lacks, is left out with the blank line after it.
TEST(TablesFormat, SectionsSwitchesSubstitutionsAndLeftOutLines) {
  // The CIF is picked so that each line of the format shows one rule: 90.00 without an s.u.
  // shortens to 90 while 90.00(3) keeps its zeros, and codes such as multi-scan and full turn into
  // wording for print.
  TablesCif t = read_block(
      "data_s\n_cell_angle_alpha 90.00\n_cell_angle_beta 90.00(3)\n_exptl_absorpt_correction_type multi-scan\n"
      "_refine_ls_matrix_type full\n_symmetry_cell_setting monoclinic\n_refine_ls_extinction_coef ?\n"
      "_chemical_formula_sum 'C10 H8 O2'\n_symmetry_space_group_name_H-M 'P -1'\n");
  const std::string format =
      "head _data\n"
      "?1\n"
      "Table _tabno  alpha _cell_angle_alpha  beta _cell_angle_beta\n"
      "_exptl_absorpt_correction_type\n"
      "_refine_ls_matrix_type  _symmetry_cell_setting\n"
      "ext _refine_ls_extinction_coef\n"
      "\n"
      "flack _refine_ls_abs_structure_Flack\n"
      "\n"
      "after\n"
      "?2\n"
      "second _tabno\n"
      "?3\n"
      "$ deutsch xtext\n"
      "_symmetry_cell_setting  _chemical_formula_sum  _symmetry_space_group_name_H-M\n"
      "Cont _cell_angle_alpha _\n"
      " and _cell_angle_beta\n"
      "Rule ________\n";
  // All switches start at 0. Index 0 belongs to "?1" and index 2 to "?3", so the section under
  // "?2" is skipped; the head line before the first switch is written as well.
  TableOptions options{};
  options[0] = 1;
  options[2] = 1;
  const std::vector<std::string> out = lines_of(tables(t, format, options, 12));
  // The same cell setting reads Monoclinic before "$ deutsch" and Monoklin after it, so a switch
  // acts from its place onwards. A lone underscore at the end of a line joins the next one to it,
  // as in "Cont 90 and 90.00(3)", whereas a run of underscores is printed as it stands.
  EXPECT_THAT(out,
              testing::ElementsAre("head s ", "Table 12 alpha 90 beta 90.00(3) ", "Semi-empirical from equivalents ",
                                   "Full-matrix Monoclinic ", "ext ? ", "  ", "after ",
                                   "Monoklin C&v10&0H&v8&0O&v2 P&^-&0&B1 ", "Cont 90 and 90.00(3) ", "Rule ________ "));
}

// The formula's counts are lowered element by element, however it is typed: without blanks a capital letter
// begins an element (worked out by hand); a formula that does not read is shown as it stands.
TEST(TablesFormat, FormulaSumLoweredElementByElement) {
  // Brackets multiply out and a hydrate is added in: Pb(NO3)2 gives N 2 and O 3 x 2 = 6, and half
  // a water adds H 1 and O 0.5 to make 23 and 11.5. With carbon, C and H come first; without it
  // the order is alphabetical. OS is oxygen and sulfur, as each capital begins an element, and by
  // that rule NACL does not read.
  const std::pair<const char*, const char*> cases[] = {
      {"C10 H8 O2", "C&v10&0H&v8&0O&v2 "},
      {"C2H6OS", "C&v2&0H&v6&0OS "},
      {"C22H25NO", "C&v22&0H&v25&0NO "},
      {"Pb(NO3)2", "N&v2&0O&v6&0Pb "},
      {"C12H22O11 . 0.5 H2O", "C&v12&0H&v23&0O&v11.5 "},
      {"NACL", "NACL "},
  };
  for (const auto& [formula, shown] : cases) {
    TablesCif t = read_block(std::string("data_s\n_chemical_formula_sum '") + formula + "'\n");
    EXPECT_EQ(lines_of(tables(t, "$ xtext\n_chemical_formula_sum\n", TableOptions{}, 1)),
              std::vector<std::string>{shown})
        << formula;
  }
}

// Unlike the Flack parameter above, which only drops its line, a missing cell length fails the
// whole run with a message naming the item. A loop the CIF lacks fails too, with a more general
// message.
TEST(TablesFormat, MissingItemStopsTheTablesAndNothingIsLeftHalfWritten) {
  TablesCif t = read_block("data_s\n_cell_length_a 5.0\n");
  orvex_test::MessageBoxes boxes;
  std::string out;
  int next = 1;
  EXPECT_EQ(write_tables(t, format_lines("a _cell_length_a\nb _cell_length_b\n"), default_table_options(), next, out),
            TablesResult::failed);
  EXPECT_THAT(boxes.texts(), testing::ElementsAre("_cell_length_b not found"));
  // The boxes still hold the message of the first run, so this one is looked for with has() and
  // not compared as the whole list.
  EXPECT_EQ(write_tables(t, format_lines("loop_ _geom_hbond_atom_site_label_D\n"), default_table_options(), next, out),
            TablesResult::failed);
  EXPECT_TRUE(boxes.has("Loop mismatch or items missing"));
}

// Marks are numbered by first use among the rows written: 2_655 becomes #1 and keeps it in the
// later bond, while the bond with code 3 is dropped by its "no" flag and takes no number, leaving
// #2 for 3_665. Under h=free the atom H1, flagged R, is left out but H2 stays.
TEST(TablesLoops, SymmetryMarksFlagsHydrogensLabelsAndTheOperatorList) {
  TablesCif t = read_block(
      "data_l\nloop_\n_symmetry_equiv_pos_as_xyz\n'x, y, z'\n'-x+1/2, y+1/2, -z+1/2'\n'-x, -y, -z'\n"
      "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_refinement_flags_posn\n"
      "O1 O . \nCl2 Cl . \nC12B C . \nH1 H R\nH2 H .\n"
      "loop_\n_geom_bond_atom_site_label_1\n_geom_bond_atom_site_label_2\n_geom_bond_distance\n"
      "_geom_bond_site_symmetry_2\n_geom_bond_publ_flag\n"
      "O1 Cl2 1.5(1) 2_655 yes\nO1 C12B 1.6(1) 3 no\nCl2 C12B 1.7(1) 2_655 yes\nO1 O1 1.8(1) 3_665 yes\n"
      "O1 H1 0.9 . yes\n");
  const std::string format =
      "$rtf noflag h=free\nloop__atom_site_label\n$nobrack\nloop__atom_site_label\n$flag brack\n"
      "loop__geom_bond_atom_site_label_1 _geom_bond_atom_site_label_2 _\n_geom_bond_distance<20\n$symops 3\n";
  // 2_655 adds one cell along a, so -x+1/2 becomes -x+3/2; 3_665 adds one along a and b. Distances
  // start in column 20 because of "<20", and the list is indented to column 3 by "$symops 3". The
  // last two lines close what $rtf opened.
  EXPECT_THAT(
      lines_of(tables(t, format)),
      testing::ElementsAre("O(1) ", "Cl(2) ", "C(12B) ", "H(2) ", "O1 ", "Cl2 ", "C12B ", "H2 ",
                           "O(1)Cl(2)#1        1.5(1) ", "Cl(2)C(12B)#1      1.7(1) ", "O(1)O(1)#2         1.8(1) ",
                           "O(1)H(1)           0.9 ", "  #1 -x+3/2,y+1/2,-z+1/2    #2 -x+1,-y+1,-z ", " \\par", "} "));
}

// An operator whose translation a card wrote as a decimal number keeps its decimals, moved by the code's
// cells: -x, y+0.51, -z with 2_646 is -x+1, y-0.49, -z+1 (0.51 - 1), with 2_565 -x, y+1.51, -z.
TEST(TablesLoops, DecimalTranslationsOfTheOperatorListMoveByWholeCells) {
  // Both codes use operator 2 but differ in their cells, so each gets a mark of its own. The
  // operators stand here under the newer _space_group_symop name, which feeds the same list as the
  // older one.
  TablesCif t = read_block(
      "data_d\nloop_\n_space_group_symop_operation_xyz\n'x, y, z'\n'-x, y+0.51, -z'\n"
      "loop_\n_geom_bond_atom_site_label_1\n_geom_bond_atom_site_label_2\n_geom_bond_site_symmetry_2\n"
      "Fe1 O1 2_646\nFe1 C1 2_565\n");
  EXPECT_THAT(lines_of(tables(t, "loop__geom_bond_atom_site_label_1 _geom_bond_atom_site_label_2\n$symops 1\n")),
              testing::ElementsAre("Fe(1)O(1)#1 ", "Fe(1)C(1)#2 ", "#1 -x+1,y-0.49,-z+1    #2 -x,y+1.51,-z "));
}

// The crystal-data lines, the atoms, bonds and angles of a published CIF, each value as gemmi reads it.
class PublishedTables : public testing::TestWithParam<const char*> {};

// One format is put together from single items, loops and the operator list, and its output is
// then walked with one running index. The checks must therefore follow the order in which the
// format was built; adding an item to one side alone shifts all comparisons after it.
TEST_P(PublishedTables, ValuesAsTheCifWritesThem) {
  const std::string name = GetParam();
  const auto path = orvex_test::structure_file(name, "cif");
  const std::vector<orvex_test::CifBlock> blocks = orvex_test::read_cif_file(path);
  ASSERT_FALSE(blocks.empty());
  const orvex_test::CifBlock& block = blocks.front();
  // gemmi's reading of a value as text: a null stays "?" or ".", quotes go.
  const auto text_of = [](const std::string& raw) {
    return raw == "?" || raw == "." ? raw : orvex_test::cif_text(raw);
  };
  // A loop's rows with its optional tags where the loop has them all, else without them.
  const auto rows_of = [&](std::vector<std::string> tags, const std::vector<std::string>& optional) {
    // Optional tags are appended after the required ones, so their columns start right behind:
    // row[3] for bonds, row[4] and row[5] for angles. The flag returned beside the rows says
    // whether those columns exist and must be asked before they are read.
    std::vector<std::string> all = tags;
    all.insert(all.end(), optional.begin(), optional.end());
    if (auto rows = block.loop(all)) return std::pair{std::move(*rows), true};
    return std::pair{block.loop(tags).value_or(std::vector<std::vector<std::string>>{}), false};
  };

  // Yes to every question selects the first block, the same one that was taken from gemmi's list
  // as front().
  orvex_test::MessageBoxes boxes(1);
  TablesCif t;
  ASSERT_EQ(choose_tables_block(ciftbx::read_contents(path), name, t), ReadAnswer::loaded);
  EXPECT_EQ(t.block, block.name());

  const std::vector<std::string> singles = {"_cell_length_a",
                                            "_cell_length_b",
                                            "_cell_volume",
                                            "_chemical_formula_sum",
                                            "_diffrn_measurement_method",
                                            "_refine_ls_weighting_details",
                                            "_reflns_threshold_expression",
                                            "_refine_ls_wR_factor_ref",
                                            "_exptl_crystal_F_000"};
  // The switches turn off what would make the output differ from the plain CIF: rows dropped by
  // publication flag, brackets in labels and left-out hydrogens.
  std::string format = "$noflag nobrack h=all\n";
  for (const std::string& item : singles) format += item + "\n";
  format +=
      "loop__atom_site_label _atom_site_fract_x _atom_site_fract_y _atom_site_fract_z _\n"
      "_atom_site_U_iso_or_equiv\n";
  format += "loop__geom_bond_atom_site_label_1 _geom_bond_atom_site_label_2<20 _\n_geom_bond_distance<40\n";
  format +=
      "loop__geom_angle_atom_site_label_1 _geom_angle_atom_site_label_2<20 _\n"
      "_geom_angle_atom_site_label_3<40 _geom_angle<60\n";
  // Hydrogen bonds are asked for only where the CIF lists them, since a loop it does not have
  // would stop all the tables.
  const bool hbonds =
      !block.loop({"_geom_hbond_atom_site_label_D"}).value_or(std::vector<std::vector<std::string>>{}).empty();
  if (hbonds)
    format +=
        "loop__geom_hbond_atom_site_label_D _geom_hbond_atom_site_label_H<20 _\n"
        "_geom_hbond_atom_site_label_A<40 _geom_hbond_angle_DHA<60\n";
  format += "$symops 1\n";
  std::string text;
  int next = 1;
  ASSERT_EQ(write_tables(t, format_lines(format), default_table_options(), next, text), TablesResult::written) << boxes;
  const std::vector<std::string> out = lines_of(text);
  std::size_t k = 0;
  for (const std::string& item : singles) {
    ASSERT_LT(k, out.size());
    const std::string raw = block.value(item).value_or("");
    EXPECT_EQ(trimmed(out[k++]), text_of(raw)) << item;
  }

  std::map<std::string, std::size_t> codes;  // code -> mark number, in order of first use
  std::vector<std::string> code_order;
  // Mirrors the numbering of the marks: "." and "?" give none, a bare operator number such as 3 is
  // filled out to 3_555 so that both spellings share one number, and a code seen before keeps its
  // own. It changes the two containers, so it has to be called in the order in which the rows are
  // written.
  auto mark = [&](const std::string& code) -> std::string {
    if (code == "." || code == "?") return "";
    const std::string full = code.size() <= 3 ? code + "_555" : code;
    auto [it, added] = codes.emplace(full, codes.size() + 1);
    if (added) code_order.push_back(full);
    return "#" + std::to_string(it->second);
  };
  const auto atoms = rows_of({"_atom_site_label", "_atom_site_fract_x", "_atom_site_fract_y", "_atom_site_fract_z",
                              "_atom_site_U_iso_or_equiv"},
                             {})
                         .first;
  // Without this an empty reading would let the loop below pass with nothing compared.
  ASSERT_GT(atoms.size(), 0u);
  for (const auto& row : atoms) {
    ASSERT_LT(k, out.size());
    std::string expected;
    // The format gives these five entries no columns, so they follow one another without a blank
    // between them.
    for (std::size_t c = 0; c < 5; ++c) expected += orvex_test::cif_text(row[c]);
    EXPECT_EQ(trimmed(out[k++]), expected);
  }
  const auto [bonds, bond_codes] =
      rows_of({"_geom_bond_atom_site_label_1", "_geom_bond_atom_site_label_2", "_geom_bond_distance"},
              {"_geom_bond_site_symmetry_2"});
  ASSERT_GT(bonds.size(), 0u);
  for (const auto& row : bonds) {
    ASSERT_LT(k, out.size());
    const std::string second = orvex_test::cif_text(row[1]) + (bond_codes ? mark(row[3]) : "");
    // An entry placed with "<20" begins at index 19, hence 19 characters for the first label, 20
    // for the second up to "<40", and the rest for the distance.
    EXPECT_EQ(trimmed(out[k].substr(0, 19)), orvex_test::cif_text(row[0]));
    EXPECT_EQ(trimmed(out[k].substr(19, 20)), second);
    EXPECT_EQ(trimmed(out[k++].substr(39)), orvex_test::cif_text(row[2]));
  }
  const auto [angles, angle_codes] = rows_of({"_geom_angle_atom_site_label_1", "_geom_angle_atom_site_label_2",
                                              "_geom_angle_atom_site_label_3", "_geom_angle"},
                                             {"_geom_angle_site_symmetry_1", "_geom_angle_site_symmetry_3"});
  ASSERT_GT(angles.size(), 0u);
  for (const auto& row : angles) {
    ASSERT_LT(k, out.size());
    // The first atom's mark is taken in a statement before the third's, because a row with two new
    // codes numbers them from left to right.
    const std::string first = orvex_test::cif_text(row[0]) + (angle_codes ? mark(row[4]) : "");
    const std::string third = orvex_test::cif_text(row[2]) + (angle_codes ? mark(row[5]) : "");
    EXPECT_EQ(trimmed(out[k].substr(0, 19)), first);
    EXPECT_EQ(trimmed(out[k].substr(19, 20)), orvex_test::cif_text(row[1]));
    EXPECT_EQ(trimmed(out[k].substr(39, 20)), third);
    EXPECT_EQ(trimmed(out[k++].substr(59)), orvex_test::cif_text(row[3]));
  }
  if (hbonds) {
    const auto [hb, hb_codes] = rows_of({"_geom_hbond_atom_site_label_D", "_geom_hbond_atom_site_label_H",
                                         "_geom_hbond_atom_site_label_A", "_geom_hbond_angle_DHA"},
                                        {"_geom_hbond_site_symmetry_A"});
    for (const auto& row : hb) {
      ASSERT_LT(k, out.size());
      EXPECT_EQ(trimmed(out[k].substr(0, 19)), orvex_test::cif_text(row[0]));
      EXPECT_EQ(trimmed(out[k].substr(19, 20)), orvex_test::cif_text(row[1]));
      EXPECT_EQ(trimmed(out[k].substr(39, 20)), orvex_test::cif_text(row[2]) + (hb_codes ? mark(row[4]) : ""));
      EXPECT_EQ(trimmed(out[k++].substr(59)), orvex_test::cif_text(row[3]));
    }
  }
  // The operator list: each mark's operator, gemmi's operator of the code with its lattice translation.
  std::string list;
  // What is left after the last row is the operator list. Its lines are joined, so the search
  // below need not care how many operators share a line.
  for (; k < out.size(); ++k) list += out[k];
  std::vector<std::string> ops;
  for (const auto& row :
       block.loop({"_space_group_symop_operation_xyz"}).value_or(std::vector<std::vector<std::string>>{}))
    ops.push_back(orvex_test::cif_text(row[0]));
  for (std::size_t i = 0; i < code_order.size(); ++i) {
    const std::string& code = code_order[i];
    // The part before the underscore is the operator's number, counted from 1: 2_655 takes ops[1].
    // With at(), a code beyond the list throws instead of reading past the end.
    gemmi::Op op = gemmi::parse_triplet(ops.at(std::stoul(code.substr(0, code.find('_'))) - 1));
    // The last three digits are cells offset by 5, so 655 adds 1, 0, 0. gemmi keeps translations
    // as whole numbers of 1/DEN of a cell, which is why each shift is multiplied by DEN.
    for (int axis = 0; axis < 3; ++axis) op.tran[axis] += (code[code.size() - 3 + axis] - '5') * gemmi::Op::DEN;
    // The closing blank is part of the search, so that "#1 " does not match the start of "#10 ".
    const std::string tag = "#" + std::to_string(i + 1) + " ";
    const std::size_t at = list.find(tag);
    ASSERT_NE(at, std::string::npos) << tag;
    const std::size_t end = list.find(' ', at + tag.size());
    // Operators are compared after parsing, not as text, so the way a translation is spelled does
    // not matter. The operator is cut at the next blank, as it holds none itself.
    EXPECT_EQ(gemmi::parse_triplet(list.substr(at + tag.size(), end - at - tag.size())), op) << code;
  }
  // Of the three, only sucrose's hydrogen bonds reach atoms by symmetry.
  EXPECT_EQ(code_order.empty(), name != "sucrose");
}

// Each name selects a CIF of the test data and is also the compound name. A further CIF whose
// bonds, angles or hydrogen bonds carry symmetry codes would need the last check of the test
// widened beyond sucrose.
INSTANTIATE_TEST_SUITE_P(Cifs, PublishedTables, testing::Values("sucrose", "alert", "p21c"));

}  // namespace
}  // namespace orvex::cif_tables

namespace orvex::cif_tables {
namespace {

// The two _tabno lines show that each use takes the next number, and that the bond loop before
// them left no line. C1_2 is kept without brackets although H1 becomes H(1).
TEST(TablesLoops, HydrogenSwitchNeedsTypeSymbolsAndLabelsWithSuffixesStayAsWritten) {
  TablesCif t = read_block(
      "data_h\nloop_\n_geom_bond_atom_site_label_1\n_geom_bond_atom_site_label_2\n_geom_bond_distance\n"
      "C1_2 H1 0.95\n"
      "loop_\n_atom_site_label\n_atom_site_type_symbol\nC1_2 C\nH1 H\n");
  // A bond loop has no type symbols: "h=only" writes none of its rows.
  EXPECT_THAT(lines_of(tables(t,
                              "$h=only\nloop__geom_bond_atom_site_label_1 _geom_bond_distance\n_tabno\n"
                              "_tabno\nloop__atom_site_label\n")),
              testing::ElementsAre("1 ", "2 ", "H(1) "));
  EXPECT_THAT(lines_of(tables(t, "$h=all\nloop__atom_site_label\n")), testing::ElementsAre("C1_2 ", "H(1) "));
}

// The file exists but _b has no value, and this too is reported as a file that cannot be opened.
// Only the start of the message is compared, up to the %nl before the reader's own words. The
// structure folder is global state, so it is set aside and put back for the tests that follow.
TEST(TablesReader, SyntaxErrorOfTheCifIsReported) {
  orvex_test::TempFolder folder("tables");
  const std::string saved = PROJECT_STATE.structure_folder;
  PROJECT_STATE.structure_folder = folder.path().string();
  folder.write("bad.cif", "data_b\n_a 1\n_b\n");
  orvex_test::MessageBoxes boxes;
  TablesCif t;
  EXPECT_EQ(read_tables_cif("bad.cif", "", t), ReadAnswer::failed);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_THAT(boxes[0].text, testing::StartsWith("Cannot open file bad.cif%nl"));
  PROJECT_STATE.structure_folder = saved;
}

}  // namespace
}  // namespace orvex::cif_tables
