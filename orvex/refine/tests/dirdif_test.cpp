// DIRDIF's start file "crysin": the published cell and group through a STRUCT.CIF made from the published
// CIF (read with gemmi), the radiation of each wavelength, the control panel's reading and rewriting, and
// the tidy of DIRDIF's files.
#include "orvex_test/cif_block.hpp"
#include "orvex/refine/dirdif.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "parst_project.hpp"
#include "parst_published.hpp"

namespace orvex {
namespace {

using test::appears;
using test::lines_of;
using test::numbers_after;
namespace fs = std::filesystem;

TEST(Radiation, OfEachWavelength) {
  const std::pair<double, const char*> cases[] = {{0.71073, "Mo"}, {1.54178, "Cu"}, {0.56083, "Ag"}, {2.29, "Cr"},
                                                  {2.1, "Fe"},     {1.9373, "Fe"},  {0.3, "Mo"}};
  for (const auto& [lambda, symbol] : cases) EXPECT_EQ(radiation_symbol(lambda), symbol) << lambda;
}

class Crysin : public test::FrontEndProject {};

TEST_F(Crysin, HoldsThePublishedCellGroupAndContents) {
  use_structure("alert");
  const std::vector<orvex_test::CifBlock> blocks =
      orvex_test::read_cif_file(orvex_test::structure_file("alert", "cif"));
  ASSERT_FALSE(blocks.empty());
  const orvex_test::CifBlock& b = blocks.front();
  // read_crysin_facts is asked for the structure "abc", so the block must carry that name; with
  // data_other the read fails, as the next test shows.
  std::string text = "data_abc\n";
  for (const char* item :
       {"_symmetry_space_group_name_H-M", "_cell_formula_units_Z", "_cell_length_a", "_cell_length_b", "_cell_length_c",
        "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"})
    text += std::string(item) + " " + b.value(item).value_or("?") + "\n";
  // C22 H23 N with Z = 2, as the crystal-data sheet writes the contents of the cell.
  text += "_cell_measurement_wavelength " + b.value("_diffrn_radiation_wavelength").value_or("?") +
          "\nloop_\n_atom_type_symbol\n_atom_type_number_in_cell\nC 44\nH 46\nN 2\n";
  write(folder_ / "struct.cif", text);
  const CrysinFactsRead read = read_crysin_facts(folder_ / "struct.cif", "abc");
  ASSERT_TRUE(read.facts) << read.message;
  const std::vector<std::string> lines = lines_of(crysin_text("abc", *read.facts));
  ASSERT_EQ(lines.size(), 10u);
  const published::Structure cif = published::read("alert");
  // The three letters of the name are filled out to 80 columns with 77 blanks.
  EXPECT_EQ(lines[0], "CRYSIN  abc" + std::string(77, ' '));
  EXPECT_EQ(lines[1], "TITLE   abc in P -1      ");
  const std::vector<double> cell = numbers_after(lines[2], 8), su = numbers_after(lines[3], 8);
  ASSERT_EQ(cell.size(), 6u);
  ASSERT_EQ(su.size(), 6u);
  for (int k = 0; k < 6; ++k) {
    EXPECT_TRUE(published::same(cell[k], cif.cell[k], k < 3 ? 4 : 3)) << lines[2];
    EXPECT_NEAR(su[k], cif.cell[k].su, 0.0005) << lines[3];
  }
  EXPECT_EQ(lines[4], "SPGR    P -1      ");
  // The 44, 46 and 2 atoms of the cell are written per formula unit, divided by Z = 2.
  EXPECT_EQ(lines[5], "FORMUL   C    22 H    23 N     1");
  EXPECT_EQ(lines[6], "Z        2");
  EXPECT_EQ(lines[7], "WAVE     Mo");
  EXPECT_EQ(lines[8], "HKLF     4");
  EXPECT_EQ(lines[9], "END");

  // The panel's view of it, and the file after OK with edited values.
  std::optional<CrysinPanel> panel = read_crysin_panel(crysin_text("abc", *read.facts));
  ASSERT_TRUE(panel);
  // Elements sit in fields of three characters and counts in fields of five, so trailing blanks
  // are part of the expected strings.
  EXPECT_EQ(panel->elements, "C  H  N  ");
  EXPECT_EQ(panel->numbers, "22   23   1    ");
  EXPECT_EQ(panel->z, 2);
  EXPECT_EQ(panel->radiation, "Mo");
  EXPECT_EQ(panel->space_group, "P -1      ");
  EXPECT_NEAR(panel->cell[2], 10.984, 1e-9);
  // Free spacing is accepted on the way back. Two elements meet three counts, so the 9 has no
  // partner and is left off the FORMUL card; the new Z does not rescale the counts 24 and 20.
  panel->elements = "C H";
  panel->numbers = "24 20 9";
  panel->radiation = "Cu";
  panel->z = 4;
  const std::vector<std::string> edited = lines_of(*edited_crysin(*panel));
  EXPECT_EQ(edited[5], "FORMUL   C    24 H    20");
  EXPECT_EQ(edited[6], "Z        4");
  EXPECT_EQ(edited[7], "WAVE     Cu");
  // The uncertainties are not edited, so their card has to come through the round trip unchanged.
  EXPECT_EQ(edited[3], lines[3]);
  panel->elements = " ";
  EXPECT_FALSE(edited_crysin(*panel));

  // Counts 12, 0, 8: only the pairs before the first zero.
  CrysinFacts facts = *read.facts;
  facts.formula = {{"C", 12}, {"O", 0}, {"N", 8}};
  EXPECT_EQ(read_crysin_panel(crysin_text("abc", facts))->elements, "C  ");
}

TEST_F(Crysin, ReportsWhatStructCifLacks) {
  use_structure("alert");
  // No struct.cif has been written yet, so the first failure is the file itself; the next two
  // files get one stage further each: first the block name, then the completeness of the data.
  EXPECT_EQ(read_crysin_facts(folder_ / "struct.cif", "abc").message, "Cannot open struct.cif");
  write(folder_ / "struct.cif", "data_other\n_cell_length_a 5\n");
  EXPECT_EQ(read_crysin_facts(folder_ / "struct.cif", "abc").message, "data_ name in struct.cif is wrong ?");
  write(folder_ / "struct.cif", "data_abc\n_cell_length_a 5\n");
  EXPECT_EQ(read_crysin_facts(folder_ / "struct.cif", "abc").message, "Insufficient information in struct.cif");
  // This file names the group by the newer _space_group_name_H-M_alt, which must serve as well as
  // the older item. Its Z of 0.3 must be read as 1. With Z = 1 the 48 carbon atoms stay 48, where
  // a division by 0.3 would give 160.
  write(folder_ / "struct.cif",
        "data_abc\n_space_group_name_H-M_alt 'P 21/c'\n_cell_measurement_wavelength 1.54178\n_cell_formula_units_Z "
        "0.3\n_cell_length_a 5\n_cell_length_b 6\n_cell_length_c 7\n_cell_angle_alpha 90\n_cell_angle_beta "
        "100\n_cell_angle_gamma 90\nloop_\n_atom_type_symbol\n_atom_type_number_in_cell\nC 48\n");
  const CrysinFactsRead read = read_crysin_facts(folder_ / "struct.cif", "abc");
  ASSERT_TRUE(read.facts) << read.message;
  EXPECT_EQ(read.facts->z, 1);
  EXPECT_THAT(read.facts->formula, ::testing::ElementsAre(std::pair<std::string, int>{"C", 48}));
}

TEST_F(Crysin, TidyCountsDirdifsFiles) {
  use_structure("alert");
  for (const char* name : {"LIS1", "crysin", "HKL", "screen.txt", "FREF"}) write(folder_ / name, "x\n");
  EXPECT_EQ(delete_dirdif_files(folder_), 5);
  EXPECT_FALSE(fs::exists(folder_ / "crysin"));
  EXPECT_TRUE(fs::exists(folder_ / "abc.ins"));
  // The second call finds nothing left, so the number is that of files deleted and not of names
  // tried.
  EXPECT_EQ(delete_dirdif_files(folder_), 0);
  EXPECT_EQ(dirdif_tidy_message(0), "A total of    0  DIRDIF system files were deleted.");
}

}  // namespace
}  // namespace orvex
