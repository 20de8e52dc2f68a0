// The Space Group Tool: the cards it writes regenerate each group as gemmi's table has it, what it shows
// of a group, and the rewrite of the instruction file and STRUCT.CIF.
#include "orvex/symmetry/spgr_tool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "orvex/model/spacegroups.hpp"
#include "shelx_card_group.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "xtalmath/text.hpp"

namespace orvex {
namespace {

// The space-group table is a global filled once for the whole suite. lookup_space_group is handed
// no table, so the loading has to come before the first test.
class SpaceGroupTool : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(load_sginfo(orvex_test::data_file("sginfo.dat").string(), SPACEGROUP_TABLE), SginfoStatus::ok);
  }
  orvex_test::MessageBoxes boxes_{0};
};

TEST_F(SpaceGroupTool, CardsRegenerateTheOperatorsOfTwentyGroups) {
  // The two spellings differ in spacing, so each row pairs them by hand. Settings of one group,
  // such as :1 and :2 or :H and :R, share a number but not their operators, which is why both are
  // listed.
  struct Case {
    const char* ours;   // the symbol typed into the tool
    const char* gemmi;  // the same setting in gemmi's table
  };
  const Case cases[] = {
      {"P 1", "P 1"},
      {"P -1", "P -1"},
      {"P 1 21/c 1", "P 1 21/c 1"},
      {"C 1 2/c 1", "C 1 2/c 1"},
      {"P 21 21 21", "P 21 21 21"},
      {"P n m a", "P n m a"},
      {"Fddd:1", "F d d d:1"},
      {"Fddd:2", "F d d d:2"},
      {"I41/a:1", "I 41/a:1"},
      {"I41/a:2", "I 41/a:2"},
      {"P4/nmm:1", "P 4/n m m:1"},
      {"P4/nmm:2", "P 4/n m m:2"},
      {"R-3:H", "R -3:H"},
      {"R-3:R", "R -3:R"},
      {"R3c:H", "R 3 c:H"},
      {"R3c:R", "R 3 c:R"},
      {"P 61 2 2", "P 61 2 2"},
      {"P 63/m m c", "P 63/m m c"},
      {"Fd-3m:1", "F d -3 m:1"},
      {"Fd-3m:2", "F d -3 m:2"},
      {"I a -3 d", "I a -3 d"},
  };
  for (const Case& c : cases) {
    SpaceGroupDisplay d;
    ASSERT_TRUE(lookup_space_group(c.ours, d)) << c.ours;
    const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name(c.gemmi);
    ASSERT_NE(sg, nullptr) << c.gemmi;
    // Both sides are sorted lists, so the order of the cards does not matter, but a missing or
    // doubled operator does: group_of_cards removes no duplicates. For C 2/c, LATT 7 with one SYMM
    // card gives 2 operators, 4 with their inverses and 8 with the C centring. A positive LATT
    // inverts through the origin, so a setting with its centre elsewhere, such as Fddd:1, matches
    // only with a negative LATT and its inverses written out as SYMM cards.
    EXPECT_EQ(group_of_cards(d.shelx_cards), sg->operations().all_ops_sorted()) << c.ours;
    EXPECT_EQ(d.number, std::to_string(sg->number)) << c.ours;
  }
}

TEST_F(SpaceGroupTool, ShowsTheClassChiralityAndSettingOfAGroup) {
  SpaceGroupDisplay d;
  ASSERT_TRUE(lookup_space_group("P 21 21 21", d));
  EXPECT_EQ(d.formatted_symbol, "P2{sub 1}2{sub 1}2{sub 1}");
  EXPECT_EQ(d.crystal_system, "Orthorhombic");
  EXPECT_EQ(d.laue_group, "mmm");
  EXPECT_EQ(d.point_group, "222");
  EXPECT_EQ(d.extra_information, "chiral");
  EXPECT_EQ(d.lattice_type, "P-primitive");
  EXPECT_EQ(d.setting, "standard");
  EXPECT_EQ(d.centrosymmetric, "no");

  // The first origin choice of Fddd is centrosymmetric, but its inversion centre is not at the
  // origin, so both facts must show.
  ASSERT_TRUE(lookup_space_group("Fddd:1", d));
  EXPECT_EQ(d.setting, "1");
  EXPECT_EQ(d.centrosymmetric, "yes");
  EXPECT_EQ(d.extra_information, "-1 off origin");
  // The labels count from one, so index 1 holds lattice point 2.
  EXPECT_EQ(d.lattice_points.at(1), "2  0.000 0.500 0.500");

  ASSERT_TRUE(lookup_space_group("P 1 21/c 1", d));
  EXPECT_EQ(d.formatted_symbol, "P12{sub 1}/c1");
  ASSERT_TRUE(lookup_space_group("Fd-3m:2", d));
  EXPECT_EQ(d.formatted_symbol, "Fd-3m");
  // P 41 has a distinct mirror-image partner, P 43, while P 42 is its own counterpart. Both
  // contain only proper rotations, so the two words separate these cases.
  ASSERT_TRUE(lookup_space_group("P 41", d));
  EXPECT_EQ(d.extra_information, "enantiomorphic");
  ASSERT_TRUE(lookup_space_group("P 42", d));
  EXPECT_EQ(d.extra_information, "chiral");
  ASSERT_TRUE(lookup_space_group("P -1", d));
  // The display is reused from P 42, so an empty text also shows that the earlier "chiral" was
  // replaced.
  EXPECT_EQ(d.extra_information, "");

  // A failed lookup must also empty the display, which still held P -1 here, or the old group's
  // cards could be taken for the answer.
  EXPECT_FALSE(lookup_space_group("unknown", d));
  EXPECT_TRUE(d.number.empty());
  EXPECT_TRUE(d.shelx_cards.empty());
}

TEST_F(SpaceGroupTool, UpdateRewritesTheCardsAndTheCifItemsAndKeepsBackups) {
  const orvex_test::TempFolder folder("orvex-spgr");
  // The old cards are in lower case and there are two SFAC lines, so the rewrite has to match
  // without regard to case and pick one place for the new cards.
  const auto ins = folder.write(
      "x.ins", "TITL x\nCELL 0.71 5 6 7 90 100 90\nlatt -1\nsymm -x,y,-z\nSFAC C\nSFAC O\nUNIT 1 1\nHKLF 4\n");
  // The values stand in three forms: beside the name, on the next line, and in a text field
  // between semicolons.
  const auto cif = folder.write("struct.cif",
                                "data_x\n"
                                "_symmetry_cell_setting            monoclinic\n"
                                "_symmetry_space_group_name_H-M    'P 21/c'\n"
                                "_symmetry_space_group_name_Hall\n"
                                "'-P 2ybc'\n"
                                "_chemical_formula_structural\n"
                                ";\n"
                                "C O\n"
                                ";\n"
                                "_cell_length_a 5\n");
  SpaceGroupDisplay d;
  ASSERT_TRUE(lookup_space_group("P 1 21/n 1", d));
  std::vector<std::string> notes;
  update_model_space_group(ins, cif, d, notes);
  ASSERT_EQ(notes.size(), 2u);

  std::ifstream in(ins);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[1], "REM  Space group changed to " + d.full_symbol);
  // Counted without regard to case: had the old "latt -1" stayed beside the new card, this would
  // be 2.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return xtalmath::starts_with_nocase(l, "LATT"); }),
            1);
  const auto sfac =
      std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("SFAC"); });
  ASSERT_NE(sfac, lines.end());
  // The capitals matter: the old "symm" card also stood right before SFAC, and only a newly
  // written one passes.
  EXPECT_TRUE((sfac - 1)->starts_with("SYMM"));
  EXPECT_TRUE(std::filesystem::exists(folder / "x001.ins"));
  EXPECT_TRUE(std::filesystem::exists(folder / "struct001.cif"));

  std::ifstream cin(cif);
  std::string text((std::istreambuf_iterator<char>(cin)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(xtalmath::padded("_space_group_crystal_system", 40) + "monoclinic\n"), std::string::npos);
  EXPECT_NE(text.find(xtalmath::padded("_space_group_name_H-M_alt", 40) + "'P21/n'\n"), std::string::npos) << text;
  // The opening quote right after the padded name shows that the Hall value now shares its line.
  EXPECT_NE(text.find(xtalmath::padded("_space_group_name_Hall", 40) + "'"), std::string::npos);
  // The old Hall value and the formula's text field went with their names.
  EXPECT_EQ(text.find("'-P 2ybc'"), std::string::npos) << text;
  EXPECT_EQ(text.find("C O"), std::string::npos);
  EXPECT_NE(text.find("_cell_length_a 5"), std::string::npos);

  // Without an SFAC line the instruction file stays as it is, and the user hears why.
  const auto bare = folder.write("y.ins", "TITL y\nCELL 0.71 5 6 7 90 100 90\nLATT 1\nHKLF 4\n");
  notes.clear();
  // none.cif was never created, and the single note expected is the one about SFAC, so an absent
  // CIF adds no note.
  update_model_space_group(bare, folder / "none.cif", d, notes);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("no SFAC line"), std::string::npos);
  // No backup appears when the instruction file is not rewritten.
  EXPECT_FALSE(std::filesystem::exists(folder / "y001.ins"));
}

}  // namespace
}  // namespace orvex
