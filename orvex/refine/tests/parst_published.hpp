// The published structures that the start files of the outside programs are checked against, read from
// their CIFs with gemmi: cell with standard uncertainties, symmetry operators, and per site the label,
// coordinates and anisotropic displacement parameters with their standard uncertainties.
#pragma once

#include <gemmi/symmetry.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "orvex_test/cif_block.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex::published {

struct Value {
  double value = 0;
  double su = 0;
  double last_digit = 1;  // the unit of the last decimal written
};

// "7.716(3)" as 7.716 and 0.003.
inline Value value_of(const std::string& raw) {
  Value v;
  v.value = orvex_test::cif_number(raw);
  const auto open = raw.find('(');
  const auto end = open == std::string::npos ? raw.size() : open;
  const auto point = raw.find('.');
  const int decimals = point == std::string::npos || point > end ? 0 : static_cast<int>(end - point - 1);
  v.last_digit = std::pow(10.0, -decimals);
  if (open == std::string::npos) return v;
  v.su = std::stod(raw.substr(open + 1, raw.find(')') - open - 1)) * v.last_digit;
  return v;
}

struct Site {
  std::string label;
  std::array<Value, 3> xyz;
  std::optional<std::array<Value, 6>> u;  // U11 U22 U33 U23 U13 U12, for anisotropic sites
};

struct Structure {
  std::array<Value, 6> cell;
  std::vector<gemmi::Op> ops;  // as listed, the identity first
  std::vector<Site> sites;
  // By label, whatever the letter case.
  const Site* site(std::string_view label) const;
};

inline std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

inline const Site* Structure::site(std::string_view label) const {
  for (const Site& s : sites)
    if (upper(s.label) == upper(std::string(label))) return &s;
  return nullptr;
}

inline Structure read(const std::string& name) {
  const std::vector<orvex_test::CifBlock> blocks = orvex_test::read_cif_file(orvex_test::structure_file(name, "cif"));
  Structure s;
  if (blocks.empty()) return s;
  const orvex_test::CifBlock& b = blocks.front();
  const char* cell_items[] = {"_cell_length_a",    "_cell_length_b",   "_cell_length_c",
                              "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
  for (int k = 0; k < 6; ++k) s.cell[k] = value_of(b.value(cell_items[k]).value_or("?"));
  auto ops = b.loop({"_space_group_symop_operation_xyz"});
  if (!ops || ops->empty()) ops = b.loop({"_symmetry_equiv_pos_as_xyz"});
  if (ops)
    for (const auto& row : *ops) s.ops.push_back(gemmi::parse_triplet(orvex_test::cif_text(row[0])));
  if (const auto atoms = b.loop({"_atom_site_label", "_atom_site_fract_x", "_atom_site_fract_y", "_atom_site_fract_z"}))
    for (const auto& row : *atoms) {
      Site site;
      site.label = orvex_test::cif_text(row[0]);
      for (int k = 0; k < 3; ++k) site.xyz[k] = value_of(row[k + 1]);
      s.sites.push_back(site);
    }
  if (const auto aniso =
          b.loop({"_atom_site_aniso_label", "_atom_site_aniso_U_11", "_atom_site_aniso_U_22", "_atom_site_aniso_U_33",
                  "_atom_site_aniso_U_23", "_atom_site_aniso_U_13", "_atom_site_aniso_U_12"}))
    for (const auto& row : *aniso) {
      for (Site& site : s.sites) {
        if (site.label != orvex_test::cif_text(row[0])) continue;
        std::array<Value, 6> u;
        for (int k = 0; k < 6; ++k) u[k] = value_of(row[k + 1]);
        site.u = u;
      }
    }
  return s;
}

// Whether a number written in a file (rounded to `decimals`) is the published value: within the
// published standard uncertainty and the rounding of both.
inline bool same(double written, const Value& v, int decimals) {
  return std::abs(written - v.value) <= v.su + 0.5 * v.last_digit + 0.5 * std::pow(10.0, -decimals) + 1e-9;
}

// The group's operators as a set of Seitz triplets (translations wrapped into [0, 1)).
inline std::set<std::string> op_set(const std::vector<gemmi::Op>& ops, bool add_inversion) {
  std::set<std::string> out;
  for (gemmi::Op op : ops) {
    out.insert(gemmi::Op(op).wrap().triplet());
    if (add_inversion) {
      gemmi::Op inverted = op;
      inverted.rot = op.negated_rot();
      for (int& t : inverted.tran) t = -t;
      out.insert(inverted.wrap().triplet());
    }
  }
  return out;
}

}  // namespace orvex::published
