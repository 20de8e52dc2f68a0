// The crystal-data table of the installed format files on the published CIFs: one row per quantity, each
// value as gemmi reads the CIF, the plain-text and Rich Text tables row for row the same, and the
// space-group symbol that a CIF giving only the Hall symbol leaves to be derived, as gemmi derives it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <gemmi/symmetry.hpp>

#include "orvex/cif/tables_writer.hpp"
#include "orvex/model/spacegroups.hpp"
#include "orvex_test/message_boxes.hpp"
#include "tables_test_project.hpp"

#include <cstring>
#include <sstream>

namespace orvex::cif_tables {
namespace {

// gemmi's Hermann-Mauguin symbol of the group of a Hall symbol.
std::string gemmi_hm(const std::string& hall) {
  const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_ops(gemmi::symops_from_hall(hall.c_str()));
  return sg ? sg->hm : "";
}

bool load_table() {
  return load_sginfo(orvex_test::data_file("sginfo.dat").string(), SPACEGROUP_TABLE) == SginfoStatus::ok;
}

// A row of either format as a reader sees it: the Rich Text escapes of the units in plain text, the
// paragraph mark dropped, runs of blanks as one.
std::string plain_row(std::string line) {
  static const std::pair<const char*, const char*> escapes[] = {
      {"\\'c5", "A"}, {"\\'b0", " deg."}, {"\\'b3", "^3"}, {"\\'b2", "^2"}, {"\\par", ""}};
  for (const auto& [from, to] : escapes)
    for (std::size_t at; (at = line.find(from)) != std::string::npos;) line.replace(at, std::strlen(from), to);
  std::string out;
  for (char c : line)
    if (c != ' ' || (!out.empty() && out.back() != ' ')) out += c;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

class CrystalDataTable : public test::TablesProject {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(load_table()); }

  // The rows of the crystal-data table (between its second rule and its last) in one format.
  std::vector<std::string> rows(const std::string& name, const char* format) {
    TablesSettings settings = settings_for(name);
    TableOptions options{};
    options[crystal_data] = 1;
    options[format == std::string("rta") ? format_rtf_angstrom : format_plain] = 1;
    orvex_test::MessageBoxes boxes(1);
    EXPECT_EQ(run_tables(settings, name + ".cif", options, no_answer()), TablesResult::written) << boxes;
    std::istringstream in(folder_.read(name + ".tex"));
    std::vector<std::string> out;
    raw_.clear();
    int rules = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.find("____") != std::string::npos) {
        ++rules;
        continue;
      }
      if (rules == 2) {
        raw_.push_back(line);
        out.push_back(plain_row(line));
      }
    }
    return out;
  }

  std::vector<std::string> raw_;  // the rows of the plain-text table as written
};

TEST_F(CrystalDataTable, OneRowPerQuantityWithTheValuesOfTheCif) {
  for (const char* name : {"sucrose", "alert", "p21c"}) {
    SCOPED_TRACE(name);
    const orvex_test::CifBlock block = orvex_test::read_cif_file(orvex_test::structure_file(name, "cif")).at(0);
    // The value as the table shows it: an unknown one as its "?".
    const auto text = [&](const char* tag) {
      const std::string raw = block.value(tag).value_or("(none)");
      return raw == "?" ? raw : orvex_test::cif_text(raw);
    };
    const std::string hall = text("_space_group_name_Hall");
    // The CIF's own symbol where it gives one; else gemmi's for the Hall symbol.
    const std::string symbol =
        block.value("_space_group_name_H-M_alt") ? text("_space_group_name_H-M_alt") : gemmi_hm(hall);
    const std::vector<std::string> expected = {
        "Space group " + symbol,
        "Hall symbol " + hall,
        "Unit cell dimensions a = " + text("_cell_length_a") + " A",
        "b = " + text("_cell_length_b") + " A",
        "c = " + text("_cell_length_c") + " A",
        "alpha = " + text("_cell_angle_alpha") + " deg.",
        "beta = " + text("_cell_angle_beta") + " deg.",
        "gamma = " + text("_cell_angle_gamma") + " deg.",
        "Crystal size " + text("_exptl_crystal_size_max") + " x " + text("_exptl_crystal_size_mid") + " x " +
            text("_exptl_crystal_size_min") + " mm",
        "Theta range for data collection " + text("_diffrn_reflns_theta_min") + " to " +
            text("_diffrn_reflns_theta_max") + " deg.",
        "Data / restraints / parameters " + text("_refine_ls_number_reflns") + " / " +
            text("_refine_ls_number_restraints") + " / " + text("_refine_ls_number_parameters"),
        "Final R indices [I>2sigma(I)] R1 = " + text("_refine_ls_R_factor_gt") +
            ", wR2 = " + text("_refine_ls_wR_factor_gt"),
        "Largest diff. peak and hole " + text("_refine_diff_density_max") + " and " + text("_refine_diff_density_min") +
            " e.A^-3",
    };
    const std::vector<std::string> plain = rows(name, "def");
    for (const std::string& row : expected) EXPECT_THAT(plain, testing::Contains(row));
    // The symbol is the one the sucrose CIF leaves to be derived: P 1 21 1 for P 2yb.
    if (std::string(name) == "sucrose") {
      EXPECT_THAT(plain, testing::Contains("Space group P 1 21 1"));
    }
    // Every row names its quantity: no row begins with a unit or a separator of the row before.
    for (const std::string& row : plain) {
      EXPECT_FALSE(row.starts_with("x ") || row.starts_with("to ") || row.starts_with("/ ") ||
                   row.starts_with("and ") || row.starts_with("wR2"))
          << row;
    }
    // The values stand in one column, the 34th, where the labels end before it.
    for (const std::string& row : raw_) {
      ASSERT_GT(row.size(), 34u) << row;
      EXPECT_EQ(row.substr(32, 1) + (row[33] == ' ' ? "blank" : "value"), " value") << row;
    }
    // The Rich Text table lays the same rows out.
    EXPECT_EQ(rows(name, "rta"), plain);
  }
}

TEST(TablesSpaceGroup, TheHallSymbolGivesTheSymbolGemmiGives) {
  ASSERT_TRUE(load_table());
  for (const char* hall :
       {"P 2yb", "-P 2ybc", "-P 2yn", "P 2c", "-P 1", "P 2ac 2ab", "-P 2ac 2n", "C 2y", "-C 2yc", "-I 4ad", "R 3",
        "P 3*", "-R 3 2\"c", "F 4d 2 3 -1d", "-F 4vw 2vw 3", "P 61 2 (0 0 -1)", "-P 2a 2a"}) {
    SCOPED_TRACE(hall);
    const std::string expected = gemmi_hm(hall);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(hm_symbol_of_hall(hall, ""), expected);
    // With the group's number as a CIF gives it beside the symbol.
    const int number = gemmi::find_spacegroup_by_ops(gemmi::symops_from_hall(hall))->number;
    EXPECT_EQ(hm_symbol_of_hall(hall, std::to_string(number)), expected);
  }
  // A number that names another group, a number that is no number, a symbol that is none: nothing made up.
  EXPECT_EQ(hm_symbol_of_hall("P 2yb", "14"), "");
  EXPECT_EQ(hm_symbol_of_hall("P 2yb", "4x"), "");
  EXPECT_EQ(hm_symbol_of_hall("Q 9", ""), "");
}

TEST(TablesSpaceGroup, TheSymbolIsCompletedOnlyWhereTheCifLeavesItOpen) {
  ASSERT_TRUE(load_table());
  const auto symbol_row = [](const std::string& cif) {
    orvex_test::MessageBoxes boxes(1);
    TablesCif t;
    EXPECT_EQ(choose_tables_block(ciftbx::read_contents_text(cif, "t.cif"), "c", t), ReadAnswer::loaded);
    std::string out;
    int next = 1;
    EXPECT_EQ(write_tables(t, format_lines("sg _symmetry_space_group_name_H-M\nhall _space_group_name_Hall\nend\n"),
                           default_table_options(), next, out),
              TablesResult::written)
        << boxes;
    return out;
  };
  // Given by the Hall symbol alone, under the old or the new name, or with an open H-M symbol.
  EXPECT_EQ(symbol_row("data_a\n_space_group_name_Hall '-P 2ybc'\n_space_group_IT_number 14\n"),
            "sg P 1 21/c 1 \nhall -P 2ybc \nend \n");
  EXPECT_EQ(symbol_row("data_a\n_symmetry_space_group_name_Hall '-P 2yn'\n_symmetry_space_group_name_H-M ?\n"),
            "sg P 1 21/n 1 \nhall -P 2yn \nend \n");
  // The CIF's own symbol stays as written.
  EXPECT_EQ(symbol_row("data_a\n_space_group_name_H-M_alt 'P 21/c'\n_space_group_name_Hall '-P 2ybc'\n"),
            "sg P 21/c \nhall -P 2ybc \nend \n");
  // A CIF that names its group by neither: both rows left out, the table goes on.
  EXPECT_EQ(symbol_row("data_a\n_cell_length_a 5\n"), "end \n");
  // Hall symbol and number disagree: no symbol.
  EXPECT_EQ(symbol_row("data_a\n_space_group_name_Hall 'P 2yb'\n_space_group_IT_number 14\n"), "hall P 2yb \nend \n");
}

}  // namespace
}  // namespace orvex::cif_tables
