// parst.ins of the published structures against their CIFs (read with gemmi): the cell with its
// standard uncertainties, the operators of the group, every atom's coordinates and Uij; the records of
// the optional calculations; the control record rewritten after the panel.
#include "orvex/refine/parst.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "orvex/core/paths.hpp"
#include "parst_project.hpp"
#include "parst_published.hpp"

namespace orvex {
namespace {

using test::lines_of;
namespace fs = std::filesystem;
using orvex_test::read_file;

// Checks parst.ins by cutting its records at fixed columns, because neighbouring numbers may
// touch, as in 0.00378-0.00028. The parametrized test writes the file from a structure's result
// file and compares cell, atoms and operators with the CIF of the same structure. The plain tests
// work on text alone: instruction records built from atom lists, then a control record that is
// read, changed and merged back. A blank or missing field makes std::stod or substr throw, which
// fails the test.
double column_number(const std::string& line, std::size_t start, std::size_t width) {
  return std::stod(line.substr(start, width));
}

// The parameter names the structure and selects both the project's files and the CIF they are
// compared with.
class ParstFile : public test::FrontEndProject, public ::testing::WithParamInterface<const char*> {};

TEST_P(ParstFile, HoldsThePublishedModel) {
  use_structure(GetParam());
  const published::Structure cif = published::read(GetParam());
  // Starts at a value other than success, so a call that leaves it untouched fails.
  int status = -1;
  WRITEPARSTFILE(status);
  ASSERT_EQ(status, 0);
  const std::vector<std::string> lines = lines_of(read_file(folder_ / "parst.ins"));
  // Guards the fixed indices used below; the atom records begin at index 7.
  ASSERT_GT(lines.size(), 8u);
  EXPECT_EQ(lines[0].size(), 72u);
  EXPECT_EQ(lines[1], "P");
  // The atom count also locates everything after the atoms, since each atom takes three lines.
  const int atoms = std::stoi(lines[2].substr(0, 4));
  EXPECT_EQ(lines[2].substr(4), "  2.5  4.0  0  0  0  0  0  0  2  1  1  1  1  1  1  0  0  2  0");
  EXPECT_EQ(lines[6], " (1X,6A1,6F8.5/1X,6F8.5/1X,6F8.5)");

  // Cell: 3F9.4, 3F7.4, 3F8.3, 3F6.3.
  const std::string& cell = lines[5];
  // The widths give the offsets: lengths at 0, 9 and 18, their uncertainties from 27, and the
  // angles from 27 + 3 * 7 = 48.
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(published::same(column_number(cell, 9 * k, 9), cif.cell[k], 4)) << cell;
    // The uncertainty may differ by half its size plus the rounding: for a published 0.003 the
    // limit is 0.0016, so 0.0027 passes.
    EXPECT_NEAR(column_number(cell, 27 + 7 * k, 7), cif.cell[k].su, 0.5 * cif.cell[k].su + 1e-4) << cell;
    EXPECT_TRUE(published::same(column_number(cell, 48 + 8 * k, 8), cif.cell[3 + k], 3)) << cell;
  }

  // Every published site, by its label, with its coordinates and Uij.
  int checked = 0;
  for (int n = 0; n < atoms; ++n) {
    // One blank, six label characters, then fields of eight: coordinates at 7, 15 and 23, U11, U22
    // and U33 at 31, 39 and 47. The other three Uij open the second line at column 1.
    const std::string& l1 = lines[7 + 3 * n];
    const std::string& l2 = lines[8 + 3 * n];
    std::string label = l1.substr(1, 6);
    label.erase(label.find_last_not_of(' ') + 1);
    const published::Site* site = nullptr;
    // Labels in the file are upper case and at most six characters, so the published label is cut
    // the same way before comparing.
    for (const auto& s : cif.sites)
      if (published::upper(s.label).substr(0, 6) == label) site = &s;
    ASSERT_NE(site, nullptr) << label;
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(published::same(column_number(l1, 7 + 8 * k, 8), site->xyz[k], 5)) << l1;
    if (site->u) {
      for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(published::same(column_number(l1, 31 + 8 * k, 8), (*site->u)[k], 5)) << l1;
      for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(published::same(column_number(l2, 1 + 8 * k, 8), (*site->u)[3 + k], 5)) << l2;
    }
    ++checked;
  }
  EXPECT_EQ(checked, static_cast<int>(cif.sites.size()));

  // Record 9, then the operators but the identity; a centrosymmetric flag stands for the inversion.
  const std::string& r9 = lines[7 + 3 * atoms];
  const bool centric = std::stoi(r9.substr(0, 4)) == -1;
  const int written = std::stoi(r9.substr(4, 4));
  EXPECT_EQ(r9.substr(8), "   2");
  // The identity is not written in the file, so it is put back before the sets are compared.
  std::vector<gemmi::Op> ops = {gemmi::Op::identity()};
  for (int k = 0; k < written; ++k) {
    const std::string& line = lines[8 + 3 * atoms + k];
    EXPECT_EQ(line.substr(0, 2), "  ");
    EXPECT_EQ(line.find(' ', 2), std::string::npos) << line;
    ops.push_back(gemmi::parse_triplet(line.substr(2)));
  }
  // For a centric group each written operator also adds its inverse through the origin:
  // -x,y+1/2,-z gives x,-y+1/2,z after wrapping. The CIF lists its operators in full, so nothing
  // is added there.
  EXPECT_EQ(published::op_set(ops, centric), published::op_set(cif.ops, false));
}

// A structure listed here needs its res, hkl and cif files in the test data.
INSTANTIATE_TEST_SUITE_P(Published, ParstFile, ::testing::Values("sucrose", "alert"));

TEST(ParstInstructions, MeetTheCountsOfTheirCalculation) {
  struct Case {
    ParstCalculation kind;
    const char* list;
    const char* distances;
    std::optional<std::string> record;
  };
  // Names stand in fields of six, and twelve of them fill a line.
  const std::string twelve = "C1    C2    C3    C4    C5    C6    C7    C8    C9    C10   O1    O2    ";
  // The cases fix the limits: six nonbonded names are cut to four, and a long name keeps its last
  // six characters. The plane record counts all names and then those for distances: 10 + 5 gives
  // "15 5", with twelve names on the first line and three on the next. Too few names give no
  // record.
  const Case cases[] = {
      {ParstCalculation::nonbonded, "C1", "", std::nullopt},
      {ParstCalculation::nonbonded, "c1 c2,c3  c4 c5 c6", "", "C1    C2    C3    C4    \n"},
      {ParstCalculation::nonbonded, "C1 LONGNAME7", "", "C1    GNAME7\n"},
      {ParstCalculation::plane, "C1 C2 C3 C4 C5 C6 C7 C8 C9 C10", "O1 O2 O3 O4 O5",
       "15 5    " + twelve + "\nO3    O4    O5    \n"},
      {ParstCalculation::plane, "C1 C2", "O1", std::nullopt},
      {ParstCalculation::line, "C1 C2 C3", "", std::nullopt},
      {ParstCalculation::line, "C1 C2", "O1", " 3 1    C1    C2    O1    \n"},
      {ParstCalculation::ring, "C1 C2 C3", "", std::nullopt},
      {ParstCalculation::ring, "C1 C2 C3 C4 C5 O1", "", " 6      C1    C2    C3    C4    C5    O1    \n"},
      {ParstCalculation::ring, "", "", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parst_instruction(c.kind, c.list, c.distances), c.record) << c.list << " / " << c.distances;
  // More than 20 names: the first 20 count.
  EXPECT_EQ(parst_names("A1 A2 A3 A4 A5 A6 A7 A8 A9 A10 A11 A12 A13 A14 A15 A16 A17 A18 A19 A20 A21").size(), 20u);
}

TEST(ParstControlRecord, IsReadBackAndRewrittenWithTheInstructionsBeforeTheSymmetry) {
  const std::string ins =
      "TITLE   \n"
      "P\n"
      "   1  2.5  4.0  0  1  0  0  0  0  2  1  1  1  1  1  1  0  0  2  0\n"
      " 3 2 0.71073\n"
      "C  12 H  22 O  11\n"
      "   7.7160   8.6638  10.8118 0.0027 0.0024 0.0037  90.000 102.982  90.000 0.000 0.009 0.000\n"
      " (1X,6A1,6F8.5/1X,6F8.5/1X,6F8.5)\n"
      " O1     0.36906 0.53931 0.37832 0.00891 0.00643 0.00757\n"
      " -0.00003 0.00378-0.00028 0.00000 0.00000 0.00000   \n"
      " 0.00000 0.00000 0.00000 0.00000 0.00000 0.00000\n"
      "   1   1   2\n"
      "  -X,1/2+Y,-Z\n";
  std::optional<ParstControl> control = read_parst_control(ins);
  ASSERT_TRUE(control);
  EXPECT_EQ(control->atom_count, 1);
  EXPECT_EQ(control->at(parst_switch::nonbonded), 1);
  // Switches count from 1 after the two distances: in 0 1 0 0 0 0 2 the seventh is 2.
  EXPECT_EQ(control->at(7), 2);
  // The switch already holds 1, so the rewritten record differs only in its distance, 4.0 becoming
  // 3.6.
  control->at(parst_switch::nonbonded) = 1;
  control->max_distance = 3.6;
  // The instruction goes in after the atom's three lines and keeps its trailing blanks, while the
  // title and atom lines lose theirs.
  const std::string merged = merged_parst_ins(ins, *control, "O1    C1    \n");
  EXPECT_THAT(
      lines_of(merged),
      ::testing::ElementsAre("TITLE", "P", "   1  2.5  3.6  0  1  0  0  0  0  2  1  1  1  1  1  1  0  0  2  0",
                             " 3 2 0.71073", "C  12 H  22 O  11", ::testing::_, " (1X,6A1,6F8.5/1X,6F8.5/1X,6F8.5)",
                             ::testing::_, " -0.00003 0.00378-0.00028 0.00000 0.00000 0.00000", ::testing::_,
                             "O1    C1    ", "   1   1   2", "  -X,1/2+Y,-Z"));
  // A distance that is not a number, or a text that ends before the control record, yields no
  // control.
  EXPECT_FALSE(read_parst_control("TITLE\nP\n   1  2.5  x.0\n"));
  EXPECT_FALSE(read_parst_control("TITLE\nP\n"));
}

}  // namespace
}  // namespace orvex
