// The names of a space group that the archive CIF writes, in the setting of the cell: tabulated settings by
// their extended Hermann-Mauguin symbol and Hall symbol, any other by a Hall symbol with its change of basis.
// gemmi reads each back to the group's own operations; the groups of the non-tabulated settings are made here
// by gemmi's change of basis of a tabulated one, as TRANSFORM's matrices make them.
#include "orvex/cif/space_group_names.hpp"

#include <gtest/gtest.h>

#include <gemmi/cif.hpp>
#include <gemmi/symmetry.hpp>

#include <string>
#include <vector>

#include "orvex/cif/build_merge.hpp"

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

}  // namespace
}  // namespace orvex::cif_build
