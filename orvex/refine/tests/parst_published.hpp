// The published structures that the start files of the outside programs are checked against, read from
// their CIFs with gemmi: cell with standard uncertainties, symmetry operators, and per site the label,
// coordinates and anisotropic displacement parameters with their standard uncertainties.
#pragma once

#include <gemmi/cif.hpp>
#include <gemmi/numb.hpp>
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
  v.value = gemmi::cif::as_number(raw);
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
  gemmi::cif::Document doc = gemmi::cif::read_file(orvex_test::structure_file(name, "cif").string());
  gemmi::cif::Block& b = doc.blocks.at(0);
  Structure s;
  const char* cell_items[] = {"_cell_length_a",    "_cell_length_b",   "_cell_length_c",
                              "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
  for (int k = 0; k < 6; ++k) s.cell[k] = value_of(*b.find_value(cell_items[k]));
  gemmi::cif::Column ops = b.find_values("_space_group_symop_operation_xyz");
  if (ops.length() == 0) ops = b.find_values("_symmetry_equiv_pos_as_xyz");
  for (const std::string& op : ops) s.ops.push_back(gemmi::parse_triplet(gemmi::cif::as_string(op)));
  gemmi::cif::Table atoms = b.find("_atom_site_", {"label", "fract_x", "fract_y", "fract_z"});
  for (auto row : atoms) {
    Site site;
    site.label = row.str(0);
    for (int k = 0; k < 3; ++k) site.xyz[k] = value_of(row[k + 1]);
    s.sites.push_back(site);
  }
  gemmi::cif::Table aniso = b.find("_atom_site_aniso_", {"label", "U_11", "U_22", "U_33", "U_23", "U_13", "U_12"});
  for (auto row : aniso) {
    for (Site& site : s.sites) {
      if (site.label != row.str(0)) continue;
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
