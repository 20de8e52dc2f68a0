// The request-list assembly of the publication CIFs: items from the first block that holds a real value,
// old and new data names, loop groups, defaults, keyboard answers, and the output left alone when the
// assembly is abandoned; then the suite's own archive list over a merged published CIF.
#include <gtest/gtest.h>

#include <gemmi/cif.hpp>
#include <gemmi/to_cif.hpp>

#include <deque>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "build_test_support.hpp"
#include "ciftbx/syntax.hpp"
#include "orvex/cif/build_assembly.hpp"
#include "orvex/cif/build_merge.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex::cif_build {
namespace {

namespace cif = gemmi::cif;
namespace fs = std::filesystem;

// Each oddity here feeds a check below: a "?" that the second block must fill, a lone
// _atom_site_fract_x that must not win over the atom loop, a "#" line inside a text field, and a
// quoted blank as the last publication flag.
constexpr const char* two_blocks =
    "data_sucrose\n"
    "_cell_length_a 7.7160(2)\n"
    "_refine_ls_r_factor_obs 0.0450\n"
    "_symmetry_cell_setting monoclinic\n"
    "_diffrn_reflns_number ?\n"
    "_publ_section_comment\n;\nline one\n# hash line kept\n;\n"
    "_chemical_formula_sum 'C12 H22 O11'\n"
    "loop_\n_atom_site_label\n_atom_site_fract_x\nO1 0.1234(5)\nC1 0.5\n"
    "data_struct\n"
    "_diffrn_reflns_number 1200\n"
    "_exptl_crystal_colour colourless\n"
    "_atom_site_fract_x 0.9\n"
    "loop_\n_geom_bond_atom_site_label_1\n_geom_bond_atom_site_label_2\n_geom_bond_publ_flag\nO1 C1 yes\nC1 C2 ' '\n";

// The R factor is requested under both its old and its new name, so one value has to serve two
// requests. _geom_bond_distance and _chemical_name_common occur in neither block.
constexpr const char* request_list =
    "$ a remark\n"
    "# Requested items\n"
    "_cell_length_a numb\n"
    "_diffrn_reflns_number numb\n"
    "_refine_ls_r_factor_obs numb\n"
    "_refine_ls_R_factor_gt numb\n"
    "_symmetry_cell_setting char\n"
    "_exptl_crystal_colour char\n"
    "_publ_section_comment text\n"
    "_exptl_absorpt_correction_type char\n"
    "_chemical_name_common char\n"
    "_loop\n_atom_site_label char\n_atom_site_fract_x numb\n_endloop\n"
    "_loop\n_geom_bond_atom_site_label_1 char\n_geom_bond_atom_site_label_2 char\n_geom_bond_publ_flag char\n"
    "_geom_bond_distance numb\n_endloop\n";

// SetUp supplies a working temp.cif and request list; a test that needs other input overwrites
// them before it calls UPDATE_CIF.
class CifAssembly : public test::BuilderFolder {
 protected:
  void SetUp() override {
    READPROPERTIESFILE(orvex_test::data_dir().string() + "/");
    folder_.write("temp.cif", two_blocks);
    folder_.write("system/archive.dat", request_list);
  }
  // Typed answers, taken from the front; a test fills the queue before the run.
  std::deque<std::string> answers_;
  // Both arguments are ignored, so answers match questions by order alone: one question more or
  // less shifts all later answers. An exhausted queue gives nullopt instead of a string.
  LinePrompt prompt_ = [this](std::string_view, std::string_view) -> std::optional<std::string> {
    if (answers_.empty()) return std::nullopt;
    std::string a = answers_.front();
    answers_.pop_front();
    return a;
  };
};

TEST_F(CifAssembly, ItemsComeFromTheFirstBlockWithARealValue) {
  CifBuilderState state;
  ASSERT_TRUE(UPDATE_CIF(state, prompt_)) << boxes_;
  ASSERT_TRUE(fs::exists(folder_ / "archive.cif"));
  // The merged input is used up by the run, so a second run needs temp.cif written again.
  EXPECT_FALSE(fs::exists(folder_ / "temp.cif"));
  const std::string text = folder_.read("archive.cif");
  // rfind with position 0 can match only at the very start, so this tests that the text begins
  // with the CIF 1.1 line.
  EXPECT_EQ(text.rfind("#\\#CIF_1.1\n", 0), 0u) << text;
  EXPECT_EQ(ciftbx::check_cif_text(text, "archive.cif").errors.size(), 0u) << text;
  const cif::Document doc = cif::read_string(text);
  ASSERT_EQ(doc.blocks.size(), 1u);
  const cif::Block& b = doc.blocks[0];
  EXPECT_EQ(b.name, "sucrose");
  EXPECT_EQ(*b.find_value("_cell_length_a"), "7.7160(2)");
  EXPECT_EQ(*b.find_value("_diffrn_reflns_number"), "1200");  // "?" in the primary block counts as absent
  // The old name is written under its new one, once.
  EXPECT_EQ(*b.find_value("_refine_ls_R_factor_gt"), "0.0450");
  EXPECT_EQ(b.find_value("_refine_ls_r_factor_obs"), nullptr);
  // First and last occurrence coincide only when the name appears once, although two requests lead
  // to it.
  EXPECT_EQ(text.find("_refine_ls_R_factor_gt"), text.rfind("_refine_ls_R_factor_gt"));
  // The symmetry names keep their old form unless the new ones are chosen.
  EXPECT_EQ(*b.find_value("_symmetry_cell_setting"), "monoclinic");
  EXPECT_EQ(*b.find_value("_exptl_crystal_colour"), "colourless");
  // Found in no block: unknown, and listed as missing, never "none" (which would claim no correction).
  EXPECT_EQ(*b.find_value("_exptl_absorpt_correction_type"), "?");
  // Unlike the absorption correction type, this name gets no "?" when it is found nowhere; the
  // item is left out.
  EXPECT_EQ(b.find_value("_chemical_name_common"), nullptr);
  // Inside a text field "#" is content and not a comment. The leading line break is there because
  // the opening ";" stands alone on its line.
  EXPECT_EQ(cif::as_string(*b.find_value("_publ_section_comment")),
            "\nline one\n# hash line kept");  // as the source's text field
  // Neither this item nor _audit_creation_method is in the request list; the assembly adds them
  // itself. FO follows from C12 H22 O11.
  EXPECT_EQ(*b.find_value("_publ_requested_category"), "FO");
  EXPECT_EQ(cif::as_string(*b.find_value("_audit_creation_method")), "Orvex routine CIF_UPDATE");
  // Lines of the request list starting with "#" are carried into the output, while those starting
  // with "$" are dropped.
  EXPECT_NE(text.find("\n# Requested items\n"), std::string::npos);
  EXPECT_EQ(text.find("a remark"), std::string::npos);

  // The atom loop from the primary block, though the other block has _atom_site_fract_x too.
  cif::Table atoms = const_cast<cif::Block&>(b).find("_atom_site_", {"label", "fract_x"});
  // Two rows show that the loop was taken; the single 0.9 of the other block could give only one.
  ASSERT_EQ(atoms.length(), 2u);
  EXPECT_EQ(atoms[0].str(0), "O1");
  EXPECT_EQ(atoms[0][1], "0.1234(5)");
  // The bond loop from the second block; the blank publication flag becomes "?"; the distance, in no
  // block, gets no column.
  cif::Table bonds = const_cast<cif::Block&>(b).find("_geom_bond_", {"atom_site_label_1", "publ_flag", "?distance"});
  // The "?" before distance marks the column as optional for gemmi. Without it the absent column
  // would make find return an empty table, and the length would be 0.
  ASSERT_EQ(bonds.length(), 2u);
  EXPECT_FALSE(bonds.has_column(2));
  EXPECT_EQ(bonds[1][1], "?");

  const std::string log = folder_.read("archive.log");
  // The same name is logged twice: F for the primary block, where the value is "?", and T for the
  // second, which holds 1200.
  EXPECT_NE(log.find(" Test is F for _diffrn_reflns_number"), std::string::npos) << log;
  EXPECT_NE(log.find(" Test is T for _diffrn_reflns_number"), std::string::npos) << log;
  EXPECT_NE(log.find(" Looped item   _geom_bond_atom_site_label_1"), std::string::npos) << log;
}

TEST_F(CifAssembly, NewSymmetryNamesAndNoSearchInSecondaryBlocks) {
  CifBuilderState state;
  // Flag 0 selects the new symmetry names, so _symmetry_cell_setting comes out as
  // _space_group_crystal_system.
  state.alias_flags[0] = 1;
  state.search = 0;
  state.log = 0;
  ASSERT_TRUE(UPDATE_CIF(state, prompt_));
  const cif::Document doc = cif::read_file(folder_.file("archive.cif"));
  const cif::Block& b = doc.blocks.at(0);
  EXPECT_EQ(*b.find_value("_space_group_crystal_system"), "monoclinic");
  // The colour stands only in the second block, which is not consulted with search at 0.
  EXPECT_EQ(b.find_value("_exptl_crystal_colour"), nullptr);
  EXPECT_EQ(b.find_value("_exptl_absorpt_correction_type"), nullptr);  // no default without the search
  EXPECT_FALSE(fs::exists(folder_ / "archive.log"));
}

TEST_F(CifAssembly, KeyboardAnswersWriteTheTypedValues) {
  folder_.write("system/archive.dat",
                "_cell_length_b numb\n_chemical_name_common char\n_publ_section_title text\n"
                "_exptl_crystal_size_max numb\n");
  CifBuilderState state;
  state.keyboard = 1;
  // In order: "y" accepts the cell length, "abc" is no number and is passed over, "12.5 0.3" is
  // value and uncertainty. "Yes" works like "y" and brings the name. The last "y" opens the title,
  // whose lines run until the empty answer, and "a" ends the questions.
  answers_ = {"y", "abc", "12.5 0.3", "Yes", "sucrose", "y", "First line", "second line", "", "a"};
  ASSERT_TRUE(UPDATE_CIF(state, prompt_));
  const cif::Document doc = cif::read_file(folder_.file("archive.cif"));
  const cif::Block& b = doc.blocks.at(0);
  // The uncertainty is written in units of the last decimal: 0.3 on 12.5, which has one decimal,
  // becomes (3).
  EXPECT_EQ(*b.find_value("_cell_length_b"), "12.5(3)");
  EXPECT_EQ(*b.find_value("_chemical_name_common"), "sucrose");
  EXPECT_EQ(cif::as_string(*b.find_value("_publ_section_title")), "\nFirst line\nsecond line");
  EXPECT_EQ(b.find_value("_exptl_crystal_size_max"), nullptr);  // "a": listed as missing from then on
  // Answering "a" also switches the keyboard mode off in the caller's state.
  EXPECT_EQ(state.keyboard, 0);
  // An empty queue proves that all ten answers were consumed, the rejected "abc" included.
  EXPECT_TRUE(answers_.empty());
}

TEST_F(CifAssembly, QuitLeavesTheEarlierOutputAndNoLog) {
  folder_.write("archive.cif", "data_earlier\n_cell_length_a 1\n");
  folder_.write("system/archive.dat", "_cell_length_a numb\n_chemical_name_common char\n");
  CifBuilderState state;
  state.keyboard = 1;
  // _cell_length_a is found in temp.cif and needs no question, so "q" answers the one for
  // _chemical_name_common, after an item has already been processed.
  answers_ = {"q"};
  EXPECT_FALSE(UPDATE_CIF(state, prompt_));
  // The earlier file must survive unchanged, so the new text may not replace it before the
  // assembly has succeeded.
  EXPECT_EQ(folder_.read("archive.cif"), "data_earlier\n_cell_length_a 1\n");
  EXPECT_FALSE(fs::exists(folder_ / "archive.log"));
  EXPECT_FALSE(fs::exists(folder_ / "temp.cif"));
}

TEST_F(CifAssembly, RequestFaultsStopTheAssembly) {
  struct Case {
    const char* list;
  };
  // The three faults are a loop that is never closed, a loop opened inside another, and a looped
  // item requested outside any loop.
  for (const char* list :
       {"_loop\n_atom_site_label char\n", "_loop\n_atom_site_label char\n_loop\n", "_atom_site_label char\n"}) {
    // Input and state are renewed on each pass, so that no case depends on what the one before
    // left behind.
    folder_.write("temp.cif", two_blocks);
    folder_.write("system/archive.dat", list);
    CifBuilderState state;
    EXPECT_FALSE(UPDATE_CIF(state, prompt_)) << list;
    EXPECT_FALSE(fs::exists(folder_ / "archive.cif")) << list;
  }
  fs::remove(folder_ / "system/archive.dat");
  CifBuilderState state;
  EXPECT_FALSE(UPDATE_CIF(state, prompt_));
}

TEST_F(CifAssembly, TheSuitesArchiveListOverAMergedPublishedCif) {
  // SetUp has already written an archive.dat, and copy_file would fail on the existing file
  // without overwrite_existing.
  fs::copy_file(orvex_test::data_file("archive.dat"), folder_ / "system/archive.dat",
                fs::copy_options::overwrite_existing);
  fs::copy_file(orvex_test::structure_file("sucrose", "cif"), folder_ / "sucrose.cif");
  std::string temp;
  ASSERT_TRUE(merge_sources({folder_.file("sucrose.cif")}, folder_.file("sucrose.cif"), temp)) << boxes_;
  // merge_sources returns the merged text in temp; it has to replace the fixture's temp.cif before
  // UPDATE_CIF reads it.
  folder_.write("temp.cif", temp);
  CifBuilderState state;
  ASSERT_TRUE(UPDATE_CIF(state, prompt_)) << boxes_;
  const std::string text = folder_.read("archive.cif");
  EXPECT_EQ(ciftbx::check_cif_text(text, "archive.cif").errors.size(), 0u);
  cif::Document out = cif::read_string(text);
  cif::Document source = cif::read_file(folder_.file("sucrose.cif"));
  cif::Block& o = out.blocks.at(0);
  cif::Block& s = source.blocks.at(0);
  for (const char* tag :
       {"_cell_length_a", "_cell_length_b", "_cell_angle_beta", "_cell_volume", "_cell_formula_units_Z",
        "_diffrn_reflns_number", "_refine_ls_wR_factor_ref", "_refine_ls_goodness_of_fit_ref"}) {
    // find_value gives a null pointer for an absent tag, so the test must stop here before the
    // next line dereferences it.
    ASSERT_NE(o.find_value(tag), nullptr) << tag;
    // Raw tokens are compared, so digits and bracketed uncertainties must come through exactly as
    // written.
    EXPECT_EQ(*o.find_value(tag), *s.find_value(tag)) << tag;
  }
  // as_string removes the quoting, which may therefore differ between source and output.
  EXPECT_EQ(cif::as_string(*o.find_value("_chemical_formula_sum")),
            cif::as_string(*s.find_value("_chemical_formula_sum")));
  // Every atom with its coordinates, as the source gives them.
  const std::vector<std::string> tags{"label", "type_symbol", "fract_x", "fract_y", "fract_z", "U_iso_or_equiv"};
  cif::Table a = o.find("_atom_site_", tags);
  cif::Table b = s.find("_atom_site_", tags);
  ASSERT_EQ(a.length(), b.length());
  // find returns an empty table when a required tag is missing, and two empty tables would pass
  // the length comparison.
  ASSERT_GT(a.length(), 0u);
  for (std::size_t k = 0; k < a.length(); ++k)
    for (std::size_t c = 0; c < tags.size(); ++c) EXPECT_EQ(a[k][static_cast<int>(c)], b[k][static_cast<int>(c)]);
  cif::Table ua = o.find("_atom_site_aniso_", {"label", "U_11", "U_12"});
  cif::Table ub = s.find("_atom_site_aniso_", {"label", "U_11", "U_12"});
  ASSERT_EQ(ua.length(), ub.length());
  for (std::size_t k = 0; k < ua.length(); ++k) EXPECT_EQ(ua[k][2], ub[k][2]);
}

TEST(CifAliases, SearchAndWriteModes) {
  std::array<int, 31> flags{};
  std::string out;
  int row = -1;
  // A row of -1 on entry asks for a search, which ignores case and returns the matching row. The
  // calls with 0 ask for the name to write, and row is reset because a match overwrites it.
  EXPECT_TRUE(IS_ALIASED("_Refine_ls_R_factor_gt", out, flags, row));
  EXPECT_EQ(row, 10);
  row = 0;
  // False means that the name is not an old one; out still receives it, so the caller can write
  // out in either case.
  EXPECT_FALSE(IS_ALIASED("_refine_ls_R_factor_gt", out, flags, row));
  EXPECT_EQ(out, "_refine_ls_R_factor_gt");
  row = 0;
  EXPECT_TRUE(IS_ALIASED("_reflns_shell_meani_over_sigi_obs", out, flags, row));
  EXPECT_EQ(row, 20);
  EXPECT_EQ(out, "_reflns_shell_meanI_over_uI_gt");  // rows 19 and 20 share it
  row = 0;
  // True although the name stays the same: the alias exists, but flag 0 decides whether the new
  // form is used.
  EXPECT_TRUE(IS_ALIASED("_symmetry_space_group_name_H-M", out, flags, row));
  EXPECT_EQ(out, "_symmetry_space_group_name_H-M");
  flags[0] = 1;
  EXPECT_TRUE(IS_ALIASED("_symmetry_space_group_name_H-M", out, flags, row));
  EXPECT_EQ(out, "_space_group_name_H-M_alt");
  std::string flag;
  // A blank value becomes "?" only for the publication flag; the blank of _geom_torsion below
  // stays blank.
  CHECKSTRING("_geom_torsion_publ_flag", flag);
  EXPECT_EQ(flag, "?");
  flag = "";
  CHECKSTRING("_geom_torsion", flag);
  EXPECT_EQ(flag, "");
}

TEST(CifPublicationCategory, OrganicMetalOrganicInorganic) {
  // This test has no fixture to load the element data, so it does so itself before asking for
  // categories.
  READPROPERTIESFILE(orvex_test::data_dir().string() + "/");
  EXPECT_EQ(GETPUBLICATIONCATEGORY("C12 H22 O11"), "FO");
  EXPECT_EQ(GETPUBLICATIONCATEGORY("C34 H24 Al F36 Ga O4"), "FM");
  EXPECT_EQ(GETPUBLICATIONCATEGORY("Na Cl"), "FI");
  // Carbon alone does not make a formula organic: C O2 has no hydrogen and counts as inorganic,
  // like Na Cl.
  EXPECT_EQ(GETPUBLICATIONCATEGORY("C O2"), "FI");
  EXPECT_EQ(GETPUBLICATIONCATEGORY(""), "  ");
}

}  // namespace
}  // namespace orvex::cif_build
