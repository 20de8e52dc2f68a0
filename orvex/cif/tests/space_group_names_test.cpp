// The names of a space group that the archive CIF writes, in the setting of the cell: tabulated settings by
// their extended Hermann-Mauguin symbol and Hall symbol, any other by a Hall symbol with its change of basis.
// gemmi reads each back to the group's own operations, and cctbx the Hall symbols of the model's cards; the
// groups of the non-tabulated settings are made here by gemmi's change of basis of a tabulated one, as
// TRANSFORM's matrices make them.
#include "orvex/cif/space_group_names.hpp"

#include <gtest/gtest.h>

#include <gemmi/cif.hpp>
#include <gemmi/symmetry.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "orvex/cif/build_merge.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex_test/cctbx_check.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex::cif_build {
namespace {

namespace cif = gemmi::cif;

// A group in symkit from gemmi's operations.
symkit::Group group_of(const gemmi::GroupOps& ops) {
  std::vector<xtalmath::SymOp> all;
  for (const gemmi::Op& op : ops.all_ops_sorted()) {
    xtalmath::SymOp s;
    for (std::size_t i = 0; i < 3; ++i) {
      for (std::size_t j = 0; j < 3; ++j) s.rot[i][j] = op.rot[i][j] / gemmi::Op::DEN;
      s.tran[i] = op.tran[i];
    }
    all.push_back(s.wrapped());
  }
  symkit::Group g;
  EXPECT_EQ(g.set_all_operations(all), 0);
  return g;
}

// A tabulated group seen from other axes: the new axes (rows of M) in the tabulated ones, the origin of the
// new cell at `shift` (tabulated coordinates).
gemmi::GroupOps in_new_axes(const char* name, const std::array<std::array<int, 3>, 3>& m, int denominator,
                            const std::array<int, 3>& shift_24ths = {0, 0, 0}) {
  gemmi::GroupOps ops = gemmi::find_spacegroup_by_name(name)->operations();
  // x_old = P x_new + s, P's columns the new axes: gemmi's forward change takes x_new = P^-1 (x_old - s).
  gemmi::Op back;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) back.rot[i][j] = m[j][i] * gemmi::Op::DEN / denominator;
    back.tran[i] = shift_24ths[i];
  }
  ops.change_basis_forward(back.inverse());
  return ops;
}

bool reads_back(const std::string& hall, const gemmi::GroupOps& ops) {
  return gemmi::symops_from_hall(hall.c_str()).all_ops_sorted() == ops.all_ops_sorted();
}

// Tabulated settings: the H-M symbol says the axes or the origin where there is a choice, and both symbols
// give the group back.
TEST(SpaceGroupNames, TabulatedSettingsByTheirExtendedSymbol) {
  struct Case {
    const char* group;
    const char* hm;
    const char* hall;  // as International Tables (and gemmi) write it
    int number;
  };
  const Case cases[] = {
      {"R -3 c:R", "R -3 c :R", "-P 3* 2n", 167},
      {"R -3 c:H", "R -3 c :H", "-R 3 2\"c", 167},
      {"R 3 2:R", "R 3 2 :R", "P 3* 2", 155},
      {"P 1 21/c 1", "P 1 21/c 1", "-P 2ybc", 14},
      {"P 1 21 1", "P 1 21 1", "P 2yb", 4},
      {"F d -3 m:2", "F d -3 m :2", "-F 4vw 2vw 3", 227},
      {"P -1", "P -1", "-P 1", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    const gemmi::GroupOps ops = gemmi::find_spacegroup_by_name(c.group)->operations();
    const SpaceGroupNames names = space_group_names(group_of(ops));
    EXPECT_EQ(names.hm, c.hm);
    EXPECT_EQ(names.hall, c.hall);
    EXPECT_EQ(names.number, c.number);
    EXPECT_TRUE(reads_back(names.hall, ops));
    const gemmi::SpaceGroup* read = gemmi::find_spacegroup_by_name(names.hm);
    ASSERT_NE(read, nullptr) << names.hm;
    EXPECT_EQ(read->operations().all_ops_sorted(), ops.all_ops_sorted()) << names.hm;
  }
}

// Settings no table has: the groups that TRANSFORM writes for a primitive crystal in a centred supercell, a
// cell of an F-centred setting, and an origin no table uses. No H-M symbol; a Hall symbol with its change of
// basis that gemmi reads back to the group, of the right number.
TEST(SpaceGroupNames, OtherSettingsByAHallSymbolWithItsChangeOfBasis) {
  struct Case {
    const char* what;
    const char* group;
    std::array<std::array<int, 3>, 3> m;
    int denominator;
    std::array<int, 3> shift;
    int number;
  };
  const Case cases[] = {
      {"P 21 after P->C", "P 1 21 1", {{{1, 1, 0}, {1, -1, 0}, {0, 0, -1}}}, 1, {0, 0, 0}, 4},
      {"P -1 after P->R", "P -1", {{{1, -1, 0}, {0, 1, -1}, {1, 1, 1}}}, 1, {0, 0, 0}, 2},
      {"P 21/c after P->F", "P 1 21/c 1", {{{-1, 1, 1}, {1, -1, 1}, {1, 1, -1}}}, 1, {0, 0, 0}, 14},
      {"P 21/c after P->I", "P 1 21/c 1", {{{0, 1, 1}, {1, 0, 1}, {1, 1, 0}}}, 1, {0, 0, 0}, 14},
      {"C 2/c in its primitive cell", "C 1 2/c 1", {{{1, 1, 0}, {1, -1, 0}, {0, 0, -2}}}, 2, {0, 0, 0}, 15},
      {"P 21 21 21 with its origin at 1/8, 0, 0", "P 21 21 21", {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, 1, {3, 0, 0}, 19},
      {"R 3 2 in an odd cell", "R 3 2:H", {{{1, 0, 0}, {1, 1, 0}, {0, 0, 1}}}, 1, {0, 0, 0}, 155},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const gemmi::GroupOps ops = in_new_axes(c.group, c.m, c.denominator, c.shift);
    ASSERT_EQ(gemmi::find_spacegroup_by_ops(ops), nullptr) << "a tabulated setting";
    const SpaceGroupNames names = space_group_names(group_of(ops));
    EXPECT_EQ(names.hm, "");
    ASSERT_FALSE(names.hall.empty());
    EXPECT_NE(names.hall.find(" ("), std::string::npos) << names.hall;
    EXPECT_TRUE(reads_back(names.hall, ops)) << names.hall;
    EXPECT_EQ(names.number, c.number) << names.hall;
  }
}

// The archive's items: the H-M symbol with its setting and the Hall symbol under the names the options
// choose, and for a setting no table has the Hall symbol alone; a CIF that gives them already keeps its own.
TEST(SpaceGroupNames, TheArchiveNamesTheSettingAndGemmiReadsItBack) {
  const gemmi::GroupOps rhombohedral = gemmi::find_spacegroup_by_name("R -3 c:R")->operations();
  const gemmi::GroupOps centred = in_new_axes("P 1 21 1", {{{1, 1, 0}, {1, -1, 0}, {0, 0, -1}}}, 1);
  struct Case {
    const char* what;
    const gemmi::GroupOps* ops;
    bool new_names;
    bool hm;  // an H-M symbol is written
  };
  const Case cases[] = {{"R -3 c on rhombohedral axes, old names", &rhombohedral, false, true},
                        {"R -3 c on rhombohedral axes, new names", &rhombohedral, true, true},
                        {"P 21 in a C-centred cell", &centred, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string temp = "data_project\n_cell_length_a 9.04\n";
    add_space_group_names(temp, space_group_names(group_of(*c.ops)), c.new_names);
    const cif::Document doc = cif::read_string(temp);
    const cif::Block& block = doc.blocks.at(0);
    const std::string* hm =
        block.find_value(c.new_names ? "_space_group_name_H-M_alt" : "_symmetry_space_group_name_H-M");
    const std::string* hall =
        block.find_value(c.new_names ? "_space_group_name_Hall" : "_symmetry_space_group_name_Hall");
    ASSERT_NE(hall, nullptr) << temp;
    EXPECT_TRUE(reads_back(cif::as_string(*hall), *c.ops)) << temp;
    ASSERT_EQ(hm != nullptr, c.hm) << temp;
    if (hm) {
      const gemmi::SpaceGroup* read = gemmi::find_spacegroup_by_name(cif::as_string(*hm));
      ASSERT_NE(read, nullptr) << temp;
      EXPECT_EQ(read->operations().all_ops_sorted(), c.ops->all_ops_sorted()) << temp;
    }
  }
  // A refinement CIF's own symbols stay; none is added beside them.
  std::string temp = "data_x\n_space_group_name_H-M_alt 'R -3 c'\n_space_group_name_Hall '-P 3* 2n'\n";
  const std::string before = temp;
  add_space_group_names(temp, space_group_names(group_of(rhombohedral)), true);
  EXPECT_EQ(temp, before);
}

// The LATT and SYMM cards of a group whose inversion centre, if any, is at the origin: the centring by its
// number, and the operations of the proper rotations (the inversion gives the rest).
std::string shelx_cards(const gemmi::GroupOps& ops) {
  const std::string latt = " PIRFABC";
  const auto number = static_cast<int>(latt.find(ops.find_centering()));
  EXPECT_GT(number, 0);
  const bool centric = ops.is_centrosymmetric();
  std::string cards = "LATT " + std::to_string(centric ? number : -number) + "\n";
  for (const gemmi::Op& op : ops.sym_ops)
    if (op != gemmi::Op::identity() && (!centric || op.det_rot() > 0)) cards += "SYMM " + op.triplet() + "\n";
  return cards;
}

// Every rhombohedral group on both kinds of axes, the group of lowest symmetry of every other Laue class and
// P 21 in a C-centred cell (TRANSFORM's P->C), each as the cards of an instruction file that the model is
// loaded from, as the archive takes it: the H-M symbol (the rhombohedral axes said as ":R") and the Hall symbol
// give the cards' group back, to gemmi and to cctbx.
TEST(SpaceGroupNames, TheModelsCardsAreNamedInTheirSetting) {
  READPROPERTIESFILE(orvex_test::data_dir().string());
  struct Case {
    const char* group;
    const char* cell;
    const char* hm_end;  // how the H-M symbol ends
  };
  const char* rhombohedral = "8.2 8.2 8.2 81 81 81";
  const char* hexagonal = "12.4 12.4 14.1 90 90 120";
  const Case cases[] = {
      {"R 3:R", rhombohedral, ":R"},
      {"R -3:R", rhombohedral, ":R"},
      {"R 3 2:R", rhombohedral, ":R"},
      {"R 3 m:R", rhombohedral, ":R"},
      {"R 3 c:R", rhombohedral, ":R"},
      {"R -3 m:R", rhombohedral, ":R"},
      {"R -3 c:R", rhombohedral, ":R"},
      {"R 3:H", hexagonal, ":H"},
      {"R -3:H", hexagonal, ":H"},
      {"R 3 2:H", hexagonal, ":H"},
      {"R 3 m:H", hexagonal, ":H"},
      {"R 3 c:H", hexagonal, ":H"},
      {"R -3 m:H", hexagonal, ":H"},
      {"R -3 c:H", hexagonal, ":H"},
      {"P 3 2 1", hexagonal, "1"},
      {"P 3 1 2", hexagonal, "2"},
      {"P 3 m 1", hexagonal, "1"},
      {"P 3 1 m", hexagonal, "m"},
      {"P 4 2 2", "9.3 9.3 10.6 90 90 90", "2"},
      {"P 4 m m", "9.3 9.3 10.6 90 90 90", "m"},
      {"P -4 2 m", "9.3 9.3 10.6 90 90 90", "m"},
      {"P 6 2 2", hexagonal, "2"},
      {"P 6 m m", hexagonal, "m"},
      {"P 4 3 2", "11.8 11.8 11.8 90 90 90", "2"},
      {"P -4 3 m", "11.8 11.8 11.8 90 90 90", "m"},
      {"P 2 2 2", "7.3 8.9 10.2 90 90 90", "2"},
  };
  struct Named {
    std::string what;
    gemmi::GroupOps ops;
    std::string cell, hm_end;
    int number;
  };
  std::vector<Named> all;
  for (const Case& c : cases) {
    const gemmi::SpaceGroup* group = gemmi::find_spacegroup_by_name(c.group);
    all.push_back({c.group, group->operations(), c.cell, c.hm_end, group->number});
  }
  all.push_back({"P 21 after P->C", in_new_axes("P 1 21 1", {{{1, 1, 0}, {1, -1, 0}, {0, 0, -1}}}, 1),
                 "11.6018 11.6018 10.812 81.409 81.409 96.625", "", 4});
  orvex_test::TempFolder folder("space-group-names");
  orvex_test::cctbx::Batch cctbx;
  std::vector<std::size_t> questions;
  for (const Named& n : all) {
    SCOPED_TRACE(n.what);
    const auto ins = folder / "model.ins";
    std::ofstream(ins) << "TITL model\nCELL 0.71073 " << n.cell << "\nZERR 1 0.001 0.001 0.001 0.01 0.01 0.01\n"
                       << shelx_cards(n.ops) << "SFAC C\nUNIT 48\nHKLF 4\nEND\n";
    STRUCTURE_MODEL.reset();
    STRUCTURE_MODEL.quiet = 1;
    int mode = 1;
    load_shelx_model(mode, ShelxFiles{ins, {}, {}});
    ASSERT_EQ(STRUCTURE_MODEL.reader_error, 0);
    const SpaceGroupNames names = space_group_names(STRUCTURE_MODEL);
    std::vector<std::string> triplets;
    for (const gemmi::Op& op : n.ops.all_ops_sorted()) triplets.push_back(op.triplet());
    questions.push_back(cctbx.hall(names.hall, triplets));
    EXPECT_TRUE(reads_back(names.hall, n.ops)) << names.hall;
    if (n.hm_end.empty()) {
      EXPECT_EQ(names.hm, "");
      continue;
    }
    EXPECT_TRUE(names.hm.ends_with(n.hm_end)) << names.hm;
    const gemmi::SpaceGroup* read = gemmi::find_spacegroup_by_name(names.hm);
    ASSERT_NE(read, nullptr) << names.hm;
    EXPECT_EQ(read->operations().all_ops_sorted(), n.ops.all_ops_sorted()) << names.hm;
  }
  STRUCTURE_MODEL.reset();
  ASSERT_TRUE(cctbx.run());
  for (std::size_t k = 0; k < all.size(); ++k) {
    SCOPED_TRACE(all[k].what);
    const orvex_test::cctbx::Hall h = cctbx.hall_answer(questions[k]);
    EXPECT_TRUE(h.same_group);
    EXPECT_EQ(h.number, all[k].number);
  }
}

}  // namespace
}  // namespace orvex::cif_build
