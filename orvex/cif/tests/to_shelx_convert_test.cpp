// CIF data blocks to SHELX instruction files: the published structures card by card against gemmi's
// reading of their CIFs, and the LATT/SYMM cards of the settings with an inversion centre away from the
// origin, against the operators of gemmi's space-group table.
#include <gtest/gtest.h>

#include <gemmi/cif.hpp>
#include <gemmi/numb.hpp>
#include <gemmi/symmetry.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ciftbx/ciftbx.hpp"
#include "orvex/cif/to_shelx_convert.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex::cif_import {
namespace {

namespace fs = std::filesystem;

// The instruction file as a refinement program reads it: card names and their fields.
struct Ins {
  std::vector<double> cell;  // wavelength, a, b, c, alpha, beta, gamma
  int latt = 0;
  std::vector<std::string> symm;
  std::vector<std::string> sfac;
  std::vector<double> unit;
  struct Atom {
    std::string label;
    int type = 0;
    std::vector<double> values;  // x y z occupancy U11 U22 U33 U23 U13 U12 (or Uiso)
  };
  std::vector<Atom> atoms;
  std::string title;
};

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

Ins parse_ins(const std::string& text) {
  Ins ins;
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    // Continuation lines (" =") join the next one.
    while (line.size() >= 2 && line.substr(line.size() - 2) == " =") {
      std::string next;
      std::getline(in, next);
      line = line.substr(0, line.size() - 2) + " " + next;
    }
    lines.push_back(line);
  }
  for (const std::string& line : lines) {
    const auto w = words(line);
    if (w.empty()) continue;
    const std::string& card = w[0];
    if (card == "TITL")
      ins.title = line;
    else if (card == "CELL")
      for (std::size_t k = 1; k < w.size(); ++k) ins.cell.push_back(std::stod(w[k]));
    else if (card == "LATT")
      ins.latt = std::stoi(w[1]);
    else if (card == "SYMM")
      ins.symm.push_back(line.substr(4));
    else if (card == "SFAC")
      ins.sfac.assign(w.begin() + 1, w.end());
    else if (card == "UNIT")
      for (std::size_t k = 1; k < w.size(); ++k) ins.unit.push_back(std::stod(w[k]));
    else if (card == "ZERR" || card == "FVAR" || card == "HKLF" || card == "END")
      continue;
    else {
      Ins::Atom a;
      a.label = card;
      a.type = std::stoi(w[1]);
      for (std::size_t k = 2; k < w.size(); ++k) a.values.push_back(std::stod(w[k]));
      ins.atoms.push_back(a);
    }
  }
  return ins;
}

// Every operator SHELX makes of LATT and SYMM: identity and SYMM, each with every centring vector and,
// for a positive LATT, with the inversion at the origin; wrapped into the cell.
std::set<std::string> shelx_group(const Ins& ins) {
  std::vector<gemmi::Op> reps{gemmi::Op::identity()};
  for (const std::string& s : ins.symm) reps.push_back(gemmi::parse_triplet(s));
  std::vector<gemmi::Op::Tran> centring{{0, 0, 0}};
  const int d = gemmi::Op::DEN;
  switch (std::abs(ins.latt)) {
  case 2: centring.push_back({d / 2, d / 2, d / 2}); break;
  case 3:
    centring.push_back({2 * d / 3, d / 3, d / 3});
    centring.push_back({d / 3, 2 * d / 3, 2 * d / 3});
    break;
  case 4:
    centring.push_back({0, d / 2, d / 2});
    centring.push_back({d / 2, 0, d / 2});
    centring.push_back({d / 2, d / 2, 0});
    break;
  case 5: centring.push_back({0, d / 2, d / 2}); break;
  case 6: centring.push_back({d / 2, 0, d / 2}); break;
  case 7: centring.push_back({d / 2, d / 2, 0}); break;
  default: break;
  }
  std::set<std::string> all;
  for (const gemmi::Op& op : reps)
    for (const auto& c : centring)
      for (int sign : {1, -1}) {
        if (sign < 0 && ins.latt < 0) continue;
        gemmi::Op o = op;
        if (sign < 0) o = gemmi::Op{o.negated_rot(), {-o.tran[0], -o.tran[1], -o.tran[2]}};
        for (int k = 0; k < 3; ++k) o.tran[k] += c[k];
        all.insert(o.wrap().triplet());
      }
  return all;
}

std::set<std::string> triplet_set(const std::vector<gemmi::Op>& ops) {
  std::set<std::string> s;
  for (gemmi::Op op : ops) s.insert(op.wrap().triplet());
  return s;
}

BlockConversion convert_file(const fs::path& cif) {
  const auto blocks = import_block_names(cif);
  EXPECT_FALSE(blocks.empty()) << cif;
  if (blocks.empty()) return {};
  return convert_block(blocks.front());
}

// The conversion of the first block of a CIF given as text.
BlockConversion convert_text(const std::string& text) {
  orvex_test::TempFolder folder;
  return convert_file(folder.write("test.cif", text));
}

// Element counts of a formula sum such as "C34 H24 Al F36 Ga O4".
std::map<std::string, double> formula_counts(const std::string& formula) {
  std::map<std::string, double> counts;
  for (const std::string& w : words(formula)) {
    std::size_t k = 0;
    while (k < w.size() && std::isalpha(static_cast<unsigned char>(w[k]))) ++k;
    counts[w.substr(0, k)] += k < w.size() ? std::stod(w.substr(k)) : 1.0;
  }
  return counts;
}

std::string ins_label(std::string label) {
  label.erase(std::remove_if(label.begin(), label.end(), [](char c) { return c == '(' || c == ')'; }), label.end());
  label = label.substr(0, 4);
  for (char& c : label) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return label;
}

class PublishedCifToShelx : public ::testing::TestWithParam<const char*> {};

TEST_P(PublishedCifToShelx, CellSymmetryContentsAndAtomsEqualTheCif) {
  orvex_test::MessageBoxes boxes;
  const fs::path cif_path = orvex_test::structure_file(GetParam(), "cif");
  const BlockConversion r = convert_file(cif_path);
  ASSERT_EQ(r.outcome, BlockOutcome::converted) << ::testing::PrintToString(r.messages);
  EXPECT_TRUE(boxes.empty()) << boxes;
  const Ins ins = parse_ins(r.ins);

  gemmi::cif::Document doc = gemmi::cif::read_file(cif_path.string());
  gemmi::cif::Block& block = doc.blocks.at(0);
  auto number = [&](const char* tag) { return gemmi::cif::as_number(*block.find_value(tag)); };

  // The cell, to the decimals of the card.
  ASSERT_EQ(ins.cell.size(), 7u);
  EXPECT_NEAR(ins.cell[1], number("_cell_length_a"), 5.1e-5);
  EXPECT_NEAR(ins.cell[2], number("_cell_length_b"), 5.1e-5);
  EXPECT_NEAR(ins.cell[3], number("_cell_length_c"), 5.1e-5);
  EXPECT_NEAR(ins.cell[4], number("_cell_angle_alpha"), 5.1e-4);
  EXPECT_NEAR(ins.cell[5], number("_cell_angle_beta"), 5.1e-4);
  EXPECT_NEAR(ins.cell[6], number("_cell_angle_gamma"), 5.1e-4);
  EXPECT_NEAR(ins.cell[0], number("_diffrn_radiation_wavelength"), 5.1e-6);

  // The operators SHELX makes of LATT and SYMM are those the CIF lists.
  std::vector<gemmi::Op> listed;
  for (const std::string& t : block.find_values("_space_group_symop_operation_xyz"))
    listed.push_back(gemmi::parse_triplet(gemmi::cif::as_string(t)));
  for (const std::string& t : block.find_values("_symmetry_equiv_pos_as_xyz"))
    listed.push_back(gemmi::parse_triplet(gemmi::cif::as_string(t)));
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(shelx_group(ins), triplet_set(listed));
  const gemmi::GroupOps group = gemmi::split_centering_vectors(listed);
  EXPECT_EQ(ins.latt > 0, group.is_centrosymmetric());

  // SFAC and UNIT: the formula's elements, Z times their counts.
  const std::map<std::string, double> formula =
      formula_counts(gemmi::cif::as_string(*block.find_value("_chemical_formula_sum")));
  const double z = gemmi::cif::as_number(*block.find_value("_cell_formula_units_Z"));
  ASSERT_EQ(ins.sfac.size(), ins.unit.size());
  std::map<std::string, double> cell_contents;
  for (std::size_t t = 0; t < ins.sfac.size(); ++t) cell_contents[ins.sfac[t]] = ins.unit[t];
  std::map<std::string, double> expected;
  for (const auto& [element, count] : formula) expected[element] = z * count;
  EXPECT_EQ(cell_contents, expected);

  // The atoms in CIF order: label, type, coordinates, U values.
  gemmi::cif::Table sites = block.find(
      "_atom_site_", {"label", "type_symbol", "fract_x", "fract_y", "fract_z", "U_iso_or_equiv", "?occupancy"});
  gemmi::cif::Table aniso = block.find("_atom_site_aniso_", {"label", "U_11", "U_22", "U_33", "U_23", "U_13", "U_12"});
  std::map<std::string, std::array<double, 6>> u_of;
  for (auto row : aniso) {
    std::array<double, 6> u{};
    for (int c = 0; c < 6; ++c) u[static_cast<std::size_t>(c)] = gemmi::cif::as_number(row[c + 1]);
    u_of[row.str(0)] = u;
  }
  ASSERT_EQ(ins.atoms.size(), sites.length());
  for (std::size_t k = 0; k < sites.length(); ++k) {
    auto site = sites[k];
    const std::string label = site.str(0);
    const Ins::Atom& a = ins.atoms[k];
    SCOPED_TRACE(label);
    EXPECT_EQ(ins_label(a.label), ins_label(label));
    ASSERT_GE(a.type, 1);
    EXPECT_EQ(ins.sfac.at(static_cast<std::size_t>(a.type - 1)), site.str(1));
    ASSERT_GE(a.values.size(), 5u);
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(a.values[static_cast<std::size_t>(c)], gemmi::cif::as_number(site[2 + c]), 5.1e-6);
    // Every site of these structures is a general position: the occupancy as the CIF gives it.
    const double occupancy = site.has(6) ? gemmi::cif::as_number(site[6], 1.0) : 1.0;
    EXPECT_NEAR(a.values[3], 10.0 + occupancy, 5.1e-6);
    const auto u = u_of.find(label);
    if (u != u_of.end()) {
      ASSERT_EQ(a.values.size(), 10u);
      for (std::size_t c = 0; c < 6; ++c) EXPECT_NEAR(a.values[4 + c], u->second[c], 5.1e-6);
    } else {
      ASSERT_EQ(a.values.size(), 5u);
      EXPECT_NEAR(a.values[4], gemmi::cif::as_number(site[5]), 5.1e-6);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Structures, PublishedCifToShelx, ::testing::Values("sucrose", "alert", "p21c"));

// A small CIF of a setting of gemmi's table: its cell, its operators and one atom in a general position.
std::string setting_cif(const gemmi::SpaceGroup& sg) {
  std::ostringstream out;
  const char system = sg.crystal_system_str()[0];
  std::string cell = "_cell_length_a 10\n_cell_length_b 11\n_cell_length_c 12\n";
  std::string angles = "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n";
  if (sg.ext == 'R') {
    cell = "_cell_length_a 9\n_cell_length_b 9\n_cell_length_c 9\n";
    angles = "_cell_angle_alpha 80\n_cell_angle_beta 80\n_cell_angle_gamma 80\n";
  } else if (system == 'c') {
    cell = "_cell_length_a 10\n_cell_length_b 10\n_cell_length_c 10\n";
  } else if (system == 't') {
    cell = "_cell_length_a 10\n_cell_length_b 10\n_cell_length_c 12\n";
  } else if (system == 'h' || system == 't' || sg.ext == 'H') {
    cell = "_cell_length_a 10\n_cell_length_b 10\n_cell_length_c 12\n";
    angles = "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 120\n";
  } else if (system == 'm') {
    angles = "_cell_angle_alpha 90\n_cell_angle_beta 100\n_cell_angle_gamma 90\n";
  }
  out << "data_setting\n_symmetry_space_group_name_H-M '" << sg.xhm() << "'\n"
      << cell << angles << "_cell_formula_units_Z " << sg.operations().order()
      << "\n_diffrn_radiation_wavelength 0.71073\n"
      << "_chemical_formula_sum 'C'\nloop_\n_symmetry_equiv_pos_as_xyz\n";
  for (const gemmi::Op& op : sg.operations().all_ops_sorted()) out << "'" << op.triplet() << "'\n";
  out << "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
         "_atom_site_fract_z\n_atom_site_U_iso_or_equiv\nC1 C 0.1234 0.2345 0.3456 0.02\n";
  return out.str();
}

class SettingToShelx : public ::testing::TestWithParam<const char*> {};

TEST_P(SettingToShelx, LattAndSymmRegenerateTheOperatorsExactly) {
  orvex_test::MessageBoxes boxes;
  const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name(GetParam());
  ASSERT_NE(sg, nullptr);
  const BlockConversion r = convert_text(setting_cif(*sg));
  ASSERT_EQ(r.outcome, BlockOutcome::converted) << ::testing::PrintToString(r.messages) << boxes;
  const Ins ins = parse_ins(r.ins);
  const gemmi::GroupOps ops = sg->operations();
  EXPECT_EQ(shelx_group(ins), triplet_set(ops.all_ops_sorted())) << r.ins;
  // LATT is positive exactly when -x,-y,-z itself is one of the group's operators.
  const bool inversion_at_origin =
      ops.find_by_rotation({{{-gemmi::Op::DEN, 0, 0}, {0, -gemmi::Op::DEN, 0}, {0, 0, -gemmi::Op::DEN}}}) != nullptr &&
      triplet_set(ops.all_ops_sorted()).count("-x,-y,-z") == 1;
  EXPECT_EQ(ins.latt > 0, inversion_at_origin) << r.ins;
  // The lattice letter: R on rhombohedral axes is primitive.
  const char letter = sg->ext == 'R' ? 'P' : sg->hm[0];
  EXPECT_EQ(std::abs(ins.latt), static_cast<int>(std::string_view("PIRFABC").find(letter)) + 1);
  // The atom in a general position has the full site occupation.
  ASSERT_EQ(ins.atoms.size(), 1u);
  EXPECT_NEAR(ins.atoms[0].values[3], 11.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingToShelx,
                         ::testing::Values("F d -3 m:1", "F d -3 m:2", "P n -3 n:1", "P n -3 n:2", "P 4/n:1", "P 4/n:2",
                                           "I 41/a:1", "I 41/a:2", "P n n n:1", "R -3:H", "R -3:R", "R 3 m:H",
                                           "R 3 m:R", "R -3 c:H", "P 21/c", "C 2/c", "P 21 21 21", "F d d 2",
                                           "I a -3 d", "P 63/m m c"));

TEST(CifSymmetryText, RowsTranslationsAndRejectedSequences) {
  orvex_test::MessageBoxes boxes;
  CifSymopStore store;
  ASSERT_EQ(READEP("-x+1/2,y,-z", store), 0);
  ASSERT_EQ(store.operators.size(), 2u);
  EXPECT_EQ(store.operators[1], (xtalmath::RealSymOp{{-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0.5, 0, 0}}));
  ASSERT_EQ(READEP("1/2+x, 1/2-y, z", store), 0);
  EXPECT_EQ(store.operators[2], (xtalmath::RealSymOp{{1, 0, 0, 0, -1, 0, 0, 0, 1}, {0.5, 0.5, 0}}));
  ASSERT_EQ(READEP("0.25+z, 2x, -y", store), 0);
  EXPECT_EQ(store.operators[3], (xtalmath::RealSymOp{{0, 2, 0, 0, 0, -1, 1, 0, 0}, {0.25, 0, 0}}));
  ASSERT_EQ(READEP("x,y,z", store), 0);
  EXPECT_EQ(store.operators.size(), 4u);  // the identity adds nothing
  EXPECT_TRUE(boxes.empty()) << boxes;

  EXPECT_EQ(READEP("x,y", store), 1);
  EXPECT_EQ(READEP("x;y,z", store), 1);
  EXPECT_EQ(boxes.count('I'), 2u);
  EXPECT_TRUE(boxes.has("Equivalent position sequence is incorrect")) << boxes;
  boxes.clear();
  READEP("x|y,z", store);
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.front().text, "Wrong equivalent position delimiter: |");
}

TEST(CifSymmetryLattice, SymbolLetterCellAndInversion) {
  orvex_test::MessageBoxes boxes;
  CifSymopStore p21c;
  for (const char* t : {"-x, y+1/2, -z+1/2", "-x, -y, -z", "x, -y-1/2, z-1/2"}) ASSERT_EQ(READEP(t, p21c), 0);
  const xtalmath::UnitCell mono(10.5, 20.9, 20.5, 90, 94.1, 90);
  EXPECT_EQ(GETLTYPE("P 21/c", mono, p21c), 1);
  EXPECT_EQ(GETLTYPE("-P 2ybc", mono, p21c), 1);
  const auto cards = CIF_SYMOUT(1, p21c);
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(triplet_set({gemmi::parse_triplet(cards[0].substr(4))}), std::set<std::string>{"-x,y+1/2,-z+1/2"});

  CifSymopStore origin1;  // P -1 with its centre at 1/4,1/4,1/4
  ASSERT_EQ(READEP("-x+1/2,-y+1/2,-z+1/2", origin1), 0);
  EXPECT_EQ(GETLTYPE("P -1", mono, origin1), -1);
  EXPECT_EQ(CIF_SYMOUT(-1, origin1).size(), 1u);

  const xtalmath::UnitCell rhombohedral(9, 9, 9, 80, 80, 80), hexagonal(10, 10, 12, 90, 90, 120);
  CifSymopStore r3;
  ASSERT_EQ(READEP("-x,-y,-z", r3), 0);
  EXPECT_EQ(GETLTYPE("R -3", rhombohedral, r3), 1);
  EXPECT_EQ(GETLTYPE("R -3", hexagonal, r3), 3);
  // Centring translations written as decimals are recognised as such.
  for (const char* t : {"x+0.66667,y+0.33333,z+0.33333", "-x+0.66667,-y+0.33333,-z+0.33333"})
    ASSERT_EQ(READEP(t, r3), 0);
  EXPECT_TRUE(CIF_SYMOUT(3, r3).empty());
  EXPECT_TRUE(boxes.empty()) << boxes;
  EXPECT_EQ(GETLTYPE("Q 1", mono, r3), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes.front().text.rfind("Error in space group symbol: Q 1", 0), 0u);
  EXPECT_EQ(boxes.front().text.size(), 61u);
}

TEST(CifSymmetryMultiplicity, InvariantOperatorsAcrossTheCellBoundary) {
  CifSymopStore p1bar;
  ASSERT_EQ(READEP("-x,-y,-z", p1bar), 0);
  EXPECT_EQ(SPACEGROUPMULT({0, 0, 0}, p1bar), 2.0);
  EXPECT_EQ(SPACEGROUPMULT({0.5, 0, 0.5}, p1bar), 2.0);
  EXPECT_EQ(SPACEGROUPMULT({0.1, 0.2, 0.3}, p1bar), 1.0);
  // -0.0001 and 0.0001 are one coordinate on either side of the cell face.
  EXPECT_EQ(SPACEGROUPMULT({0.0001, 0.5, 0.9999}, p1bar), 2.0);
}

TEST(CifToShelxCards, FormulaContentsLabelsAndOccupancies) {
  orvex_test::MessageBoxes boxes;
  const BlockConversion r = convert_text(
      "data_small\n_cell_length_a 5\n_cell_length_b 6\n_cell_length_c 7\n_cell_formula_units_Z 4\n"
      "_chemical_formula_sum 'C6 H12 O'\nloop_\n_symmetry_equiv_pos_as_xyz\nx,y,z\n-x,y,-z\n"
      "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n"
      "_atom_site_occupancy\nC(12) 0 0.3 0 1\nO1 0.1 0.2 0.3 .\nO2abcdef 0.1 0.2 0.3 0.5\n");
  ASSERT_EQ(r.outcome, BlockOutcome::converted) << ::testing::PrintToString(r.messages);
  EXPECT_NE(r.ins.find("\nSFAC     C    H    O \n"), std::string::npos) << r.ins;
  EXPECT_NE(r.ins.find("\nUNIT      24   48    4\n"), std::string::npos) << r.ins;
  EXPECT_NE(r.ins.find("\nLATT   -1\n"), std::string::npos) << r.ins;
  EXPECT_EQ(r.ins.rfind("TITL    small in space group P 1", 0), 0u);
  EXPECT_NE(std::find(r.messages.begin(), r.messages.end(), "No space group name found : Assume P1"), r.messages.end());
  EXPECT_NE(std::find(r.messages.begin(), r.messages.end(), "Wavelength not found. Assumed to be 0.71073 A"),
            r.messages.end());
  const Ins ins = parse_ins(r.ins);
  ASSERT_EQ(ins.atoms.size(), 3u);
  EXPECT_EQ(ins.atoms[0].label, "C12");
  EXPECT_DOUBLE_EQ(ins.atoms[0].values[3], 10.5);  // on the twofold axis
  EXPECT_EQ(ins.atoms[1].label, "O1");
  EXPECT_DOUBLE_EQ(ins.atoms[1].values[3], 11.0);
  EXPECT_EQ(ins.atoms[2].label, "O2AB");  // upper case, cut to four
  EXPECT_EQ(ins.atoms[2].type, 3);        // O by its label
  EXPECT_DOUBLE_EQ(ins.atoms[2].values[3], 10.5);
  EXPECT_DOUBLE_EQ(ins.atoms[0].values[4], 0.05);

  // Half an atom per cell: the contents as reals; the identity alone: no SYMM card.
  const BlockConversion half = convert_text(
      "data_half\n_cell_length_a 5\n_cell_length_b 6\n_cell_length_c 7\n_cell_formula_units_Z 1\n"
      "_chemical_formula_sum 'C1 O0.5'\n_symmetry_space_group_name_H-M 'P 1'\nloop_\n_symmetry_equiv_pos_as_xyz\n"
      "x,y,z\nloop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\nC1 0 0 0\n");
  ASSERT_EQ(half.outcome, BlockOutcome::converted) << ::testing::PrintToString(half.messages);
  EXPECT_NE(half.ins.find("\nUNIT       1.0    0.5\n"), std::string::npos) << half.ins;
  EXPECT_EQ(half.ins.find("SYMM"), std::string::npos);
}

// A formula of 30 elements: SFAC and UNIT within 80 columns, going on on further cards of the same name, as the
// crystal data write them and every reader of the suite takes them (the model reader honours one " ="
// continuation line, which 30 types passed).
TEST(CifToShelxCards, ThirtyTypesOnCardsOfEightyColumns) {
  orvex_test::MessageBoxes boxes;
  const char* const elements[] = {"C",  "H",  "N",  "O",  "F",  "B",  "Mg", "Al", "Si", "P",
                                  "S",  "Cl", "K",  "Ca", "Ti", "V",  "Cr", "Mn", "Fe", "Co",
                                  "Ni", "Cu", "Zn", "Ga", "Ge", "As", "Se", "Br", "I",  "Sr"};
  std::string formula;
  for (const char* e : elements) formula += std::string(formula.empty() ? "" : " ") + e;
  const BlockConversion r = convert_text(
      "data_many\n_cell_length_a 20\n_cell_length_b 20\n_cell_length_c 20\n_cell_formula_units_Z 2\n"
      "_chemical_formula_sum '" +
      formula +
      "'\n_symmetry_space_group_name_H-M 'P 1'\nloop_\n_symmetry_equiv_pos_as_xyz\nx,y,z\n"
      "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\nC1 0 0 0\n");
  ASSERT_EQ(r.outcome, BlockOutcome::converted) << ::testing::PrintToString(r.messages);
  std::istringstream in(r.ins);
  std::vector<std::string> symbols, counts;
  for (std::string line; std::getline(in, line);) {
    EXPECT_LE(line.size(), 80u) << line;
    EXPECT_FALSE(line.ends_with("=")) << line;
    const auto w = words(line);
    if (w.empty() || (w[0] != "SFAC" && w[0] != "UNIT")) continue;
    (w[0] == "SFAC" ? symbols : counts).insert((w[0] == "SFAC" ? symbols : counts).end(), w.begin() + 1, w.end());
  }
  ASSERT_EQ(symbols.size(), 30u) << r.ins;
  ASSERT_EQ(counts.size(), 30u) << r.ins;
  for (std::size_t i = 0; i < 30; ++i) EXPECT_EQ(counts[i], "2") << symbols[i];
}

TEST(CifToShelxFailures, MissingItemsNameWhatIsMissing) {
  orvex_test::MessageBoxes boxes;
  struct Case {
    const char* cif;
    const char* reason;
  };
  const Case cases[] = {
      {"data_a\n_cell_length_a 5\n_cell_length_c 7\n_cell_formula_units_Z 1\n",
       "_cell_length_b                   not found"},
      {"data_a\n_cell_length_a 5\n_cell_length_b 5\n_cell_length_c 7\n", " data item _cell_formula_units_Z not found"},
      {"data_a\n_cell_length_a 5\n_cell_length_b 5\n_cell_length_c 7\n_cell_formula_units_Z 1\n",
       "No equivalent position information"},
      {"data_a\n_cell_length_a 5\n_cell_length_b 5\n_cell_length_c 7\n_cell_formula_units_Z 1\nloop_\n"
       "_symmetry_equiv_pos_as_xyz\nx,y,z\n",
       "No chemical formula information found"},
      {"data_a\n_cell_length_a 5\n_cell_length_b 5\n_cell_length_c 7\n_cell_formula_units_Z 1\nloop_\n"
       "_symmetry_equiv_pos_as_xyz\nx,y,z\n_chemical_formula_sum 'C1'\n",
       "data item _atom_site_label not found"},
      {"data_a\n_cell_length_a 5\n_cell_length_b 5\n_cell_length_c 7\n_cell_formula_units_Z 1\nloop_\n"
       "_symmetry_equiv_pos_as_xyz\nx,y,z\n_chemical_formula_sum 'C1'\nloop_\n_atom_site_label\n_atom_site_fract_x\n"
       "_atom_site_fract_y\nC1 0 0\n",
       "_atom_site_fract_z               not found"},
  };
  for (const Case& c : cases) {
    const BlockConversion r = convert_text(c.cif);
    EXPECT_EQ(r.outcome, BlockOutcome::failed) << c.reason;
    ASSERT_FALSE(r.messages.empty()) << c.reason;
    EXPECT_EQ(r.messages.back(), c.reason);
    EXPECT_TRUE(r.ins.empty());
  }
}

// An item that is there with a value that is no number is not "not found": the words name the item and the
// value as written (and the file and line where the reader knows them, as the import's box shows). Nulls ("?")
// stay missing items.
TEST(CifToShelxFailures, ItemsThatAreNoNumberAreNamedWithTheirValueFileAndLine) {
  orvex_test::MessageBoxes boxes;
  const std::string rest =
      "_symmetry_space_group_name_H-M 'P 1'\nloop_\n_symmetry_equiv_pos_as_xyz\nx,y,z\n_chemical_formula_sum 'C1'\n"
      "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\nC1 0.1 0.2 0.3\n";
  struct Case {
    std::string cif;
    std::string reason;
  };
  const Case cases[] = {
      {"data_a\n_cell_length_a 7.7x16(3)\n_cell_length_b 6\n_cell_length_c 7\n_cell_formula_units_Z 1\n",
       "the item _cell_length_a is not a number: 7.7x16(3)"},
      {"data_a\n_cell_length_a 5\n_cell_length_b 6\n_cell_length_c 7\n_cell_angle_beta 1O2.9\n"
       "_cell_formula_units_Z 1\n",
       "the item _cell_angle_beta is not a number: 1O2.9"},
      {"data_a\n_cell_length_a 5\n_cell_length_b 6\n_cell_length_c 7\n_diffrn_radiation_wavelength 0.7lO73\n"
       "_cell_formula_units_Z 1\n",
       "the item _diffrn_radiation_wavelength is not a number: 0.7lO73"},
      {"data_a\n_cell_length_a 5\n_cell_length_b 6\n_cell_length_c 7\n_cell_formula_units_Z two\n",
       "the item _cell_formula_units_Z is not a number: two"},
      {"data_a\n_cell_length_a ?\n_cell_length_b 6\n_cell_length_c 7\n_cell_formula_units_Z 1\n",
       "_cell_length_a                   not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const BlockConversion r = convert_text(c.cif + rest);
    EXPECT_EQ(r.outcome, BlockOutcome::failed);
    ASSERT_FALSE(r.messages.empty());
    EXPECT_EQ(r.messages.back(), c.reason);
    EXPECT_TRUE(r.ins.empty());
  }
}

// Values no crystal has, and values a SHELX card cannot hold as themselves (a coordinate or U of 10 or
// more is read there as a fixed or free-variable code): each refused, naming the item, with no file.
TEST(CifToShelxFailures, ImpossibleNumbersAreRefusedNamingTheItem) {
  orvex_test::MessageBoxes boxes;
  auto block = [](const std::string& cell, const std::string& atom_columns = "",
                  const std::string& atom = "C1 0.1 0.2 0.3", const std::string& extra = "") {
    return "data_a\n" + cell +
           "_cell_formula_units_Z 2\n_diffrn_radiation_wavelength 0.71073\nloop_\n"
           "_symmetry_equiv_pos_as_xyz\nx,y,z\n-x,-y,-z\n_chemical_formula_sum 'C1'\nloop_\n_atom_site_label\n"
           "_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n" +
           atom_columns + atom + "\n" + extra;
  };
  const std::string good_cell = "_cell_length_a 5\n_cell_length_b 6\n_cell_length_c 7\n";
  struct Case {
    std::string cif;
    const char* item;  // the message begins with it
  };
  // The cell in the words of every reader of a CELL card, naming the item of the number that shows the fault
  // (the file and the line where the reader knows them).
  const Case cases[] = {
      {block("_cell_length_a 1e300\n_cell_length_b 6\n_cell_length_c 7\n"),
       "the item _cell_length_a gives no cell (a cell edge of 10000 A or more: a = 1e+300)"},
      {block("_cell_length_a 5\n_cell_length_b -5\n_cell_length_c 7\n"),
       "the item _cell_length_b gives no cell (a cell edge of 0 or less: b = -5)"},
      {block("_cell_length_a 5\n_cell_length_b 6\n_cell_length_c 0\n"),
       "the item _cell_length_c gives no cell (a cell edge of 0 or less: c = 0)"},
      {block(good_cell + "_cell_angle_alpha 400\n"),
       "the item _cell_angle_alpha gives no cell (a cell angle outside 0 to 180 degrees: alpha = 400)"},
      {block(good_cell + "_cell_angle_beta 0\n"),
       "the item _cell_angle_beta gives no cell (a cell angle outside 0 to 180 degrees: beta = 0)"},
      {block(good_cell + "_cell_angle_beta 0.5\n"),
       "the item _cell_angle_beta gives no cell (a cell angle given as a cosine, not in degrees: beta = 0.5)"},
      // Three angles of 120 degrees lie in one plane: no volume.
      {block(good_cell + "_cell_angle_alpha 120\n_cell_angle_beta 120\n_cell_angle_gamma 120\n"),
       "the item _cell_angle_alpha gives no cell (cell angles that close no cell: alpha = 120, beta = 120, gamma = "
       "120)"},
      {block("_cell_length_a 5(40000)\n_cell_length_b 6\n_cell_length_c 7\n"), "the s.u. 40000 of _cell_length_a"},
      {block(good_cell, "", "C1 1e30 0.2 0.3"), "_atom_site_fract_x of C1 1e+30"},
      {block(good_cell, "", "C1 0.1 0.2 -12"), "_atom_site_fract_z of C1 -12"},
      {block(good_cell, "_atom_site_occupancy\n", "C1 0.1 0.2 0.3 7"), "_atom_site_occupancy of C1 7"},
      {block(good_cell, "_atom_site_U_iso_or_equiv\n", "C1 0.1 0.2 0.3 -1.2"), "_atom_site_U_iso_or_equiv of C1 -1.2"},
      {block(good_cell, "", "C1 0.1 0.2 0.3",
             "loop_\n_atom_site_aniso_label\n_atom_site_aniso_U_11\n_atom_site_aniso_U_22\n_atom_site_aniso_U_33\n"
             "_atom_site_aniso_U_23\n_atom_site_aniso_U_13\n_atom_site_aniso_U_12\nC1 0.01 0.01 1e5 0 0 0\n"),
       "_atom_site_aniso_U_33 of C1 100000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    const BlockConversion r = convert_text(c.cif);
    EXPECT_EQ(r.outcome, BlockOutcome::failed);
    ASSERT_FALSE(r.messages.empty());
    EXPECT_EQ(r.messages.back().rfind(c.item, 0), 0u) << r.messages.back();
    EXPECT_TRUE(r.ins.empty());
  }
  // The same block with possible values converts, so the rows above fail on their value alone.
  EXPECT_EQ(convert_text(block(good_cell)).outcome, BlockOutcome::converted);
  // Z and the wavelength.
  std::string z0 = block(good_cell);
  z0.replace(z0.find("_cell_formula_units_Z 2"), 23, "_cell_formula_units_Z 0");
  EXPECT_EQ(convert_text(z0).messages.back().rfind("_cell_formula_units_Z 0", 0), 0u);
  std::string wave = block(good_cell);
  wave.replace(wave.find("0.71073"), 7, "-1");
  EXPECT_EQ(convert_text(wave).messages.back(),
            "the wavelength -1 A on the item _diffrn_radiation_wavelength is not above 0 A");
  // Nor a wavelength that no experiment uses, which the CELL card's five decimals would write as 0.
  wave = block(good_cell);
  wave.replace(wave.find("0.71073"), 7, "4e-6");
  EXPECT_EQ(convert_text(wave).messages.back(),
            "the wavelength 4e-06 A on the item _diffrn_radiation_wavelength is below 0.03 A");
  EXPECT_TRUE(boxes.empty()) << boxes;
}

}  // namespace
}  // namespace orvex::cif_import
