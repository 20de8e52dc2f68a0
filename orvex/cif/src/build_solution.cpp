// The CIF block of an unrefined structure solution.
#include "orvex/cif/build_solution.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <numeric>
#include <optional>
#include <string_view>
#include <vector>

#include "ciftbx/numb.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/geom/geometry.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/formula.hpp"
#include "orvex/model/gx_model.hpp"
#include "orvex/model/model_helpers.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/struct_cif.hpp"
#include "orvex/model/structure_model.hpp"
#include "symkit/triplet.hpp"
#include "xtalmath/symop.hpp"
#include "xtalmath/text.hpp"

namespace orvex::cif_build {

namespace {

using xtalmath::fixed;

// A value with its standard uncertainty in the CIF way, the s.u. in the last two digits at most: 704.4(4).
std::string with_su(double v, double su, int decimals_without_su) {
  if (!(su > 0)) return fixed(v, decimals_without_su);
  return ciftbx::format_numb(v, su, {.leading_zero = true});
}

// A character value, quoted where it holds a blank or starts like CIF syntax.
std::string cif_quoted(std::string_view value) {
  const bool plain = !value.empty() && value.find_first_of(" \t'\"") == std::string_view::npos &&
                     std::string_view("_#$[];").find(value.front()) == std::string_view::npos;
  return plain ? std::string(value) : "'" + std::string(value) + "'";
}

void item(std::string& out, std::string_view name, const std::string& value) {
  std::string line(name);
  line.resize(std::max<std::size_t>(line.size() + 1, 35), ' ');
  out += line + value + '\n';
}

std::string element_of(const StructureModel& m, int i) {
  const int type = m.atom_type[static_cast<std::size_t>(i)];
  if (type < 1 || type > m.sfac_count) return "?";
  std::string name(xtalmath::trim(m.sfac_names[static_cast<std::size_t>(type - 1)]));
  for (std::size_t k = 1; k < name.size(); ++k) name[k] = xtalmath::to_lower(name[k]);
  return name;
}

// The operations of the symmetry loop, numbered from 1 in the order of the geometry's site codes (the
// operators, then the lattice points, then the inversion), each with its translation brought into the
// cell; `whole` keeps the translation taken off, for the codes of the sites.
struct Operations {
  std::vector<std::string> listed;  // "x, y+1/2, -z"
  std::vector<std::array<int, 3>> whole;
  int index(const geom::SiteCode& c, int operators, int lattice) const {
    return c.op + operators * (c.lattice + lattice * (c.inverted ? 1 : 0));
  }
};

// A real number in the fewest decimals that give it back to six places: "0.51", "2".
std::string shortest_decimal(double v) {
  std::string text = fixed(v, 6);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text == "-0" ? "0" : text;
}

// An operation that a card wrote with a translation that is no fraction of 24ths ("y+0.51"), or a
// coefficient that is no whole number, as the card has it: the CIF states the symmetry the geometry
// was computed with. Whole numbers and 24ths are written as exact operations write them.
std::string real_triplet(const xtalmath::RealSymOp& op) {
  std::string out;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) out += ',';
    std::string row;
    const auto sign = [&row](double v) {
      if (v < 0)
        row += '-';
      else if (!row.empty())
        row += '+';
    };
    for (int j = 0; j < 3; ++j) {
      const double c = op.r(i, j);
      if (std::fabs(c) < 1e-6) continue;
      sign(c);
      if (std::fabs(std::fabs(c) - 1) >= 1e-6) row += shortest_decimal(std::fabs(c));
      row += static_cast<char>('x' + j);
    }
    const double t = op.tran[static_cast<std::size_t>(i)];
    const double in_24ths = t * xtalmath::SymOp::DEN;
    if (std::fabs(in_24ths - std::round(in_24ths)) < 1e-6) {
      const int n = static_cast<int>(std::lround(in_24ths));
      if (n != 0) {
        const int g = std::gcd(n, xtalmath::SymOp::DEN);
        sign(n);
        row += std::to_string(std::abs(n) / g);
        if (xtalmath::SymOp::DEN / g != 1) row += '/' + std::to_string(xtalmath::SymOp::DEN / g);
      }
    } else {
      sign(t);
      row += shortest_decimal(std::fabs(t));
    }
    out += row.empty() ? "0" : row;
  }
  return out;
}

// "x, y+1/2, -z"
std::string operation_text(const std::string& triplet) {
  std::string text;
  for (const char c : triplet) {
    text += c;
    if (c == ',') text += ' ';
  }
  return text;
}

Operations operations_of(const geom::Working& w) {
  Operations ops;
  for (const bool inverted : {false, true}) {
    if (inverted && !w.centrosymmetric) continue;
    for (std::size_t l = 0; l < w.lattice.size(); ++l)
      for (std::size_t o = 0; o < w.operators.size(); ++o) {
        geom::SiteCode code;
        code.op = static_cast<int>(o);
        code.lattice = static_cast<int>(l);
        code.inverted = inverted;
        const xtalmath::RealSymOp op = w.operation(code);
        std::array<int, 3> whole{};
        if (const auto exact = op.exact(symkit::written_tolerance)) {
          const xtalmath::SymOp in_cell = exact->wrapped();
          for (int k = 0; k < 3; ++k) whole[k] = (exact->tran[k] - in_cell.tran[k]) / xtalmath::SymOp::DEN;
          ops.listed.push_back(operation_text(in_cell.triplet()));
        } else {
          xtalmath::RealSymOp in_cell = op;
          for (std::size_t k = 0; k < 3; ++k) {
            // A translation that rounding left a hair below a whole number counts as that number.
            whole[k] = static_cast<int>(std::floor(op.tran[k] + 1e-9));
            in_cell.tran[k] = op.tran[k] - whole[k];
          }
          ops.listed.push_back(operation_text(real_triplet(in_cell)));
        }
        ops.whole.push_back(whole);
      }
  }
  return ops;
}

// "." for the atom itself, else "n_klm": operation n of the loop, then the cell k-5, l-5, m-5.
std::string site_symmetry(const Operations& ops, const geom::Working& w, const geom::SiteCode& c) {
  if (c.identity()) return ".";
  const int n = ops.index(c, static_cast<int>(w.operators.size()), static_cast<int>(w.lattice.size()));
  std::string code = std::to_string(n + 1) + "_";
  for (int k = 0; k < 3; ++k) code += std::to_string(5 + ops.whole[static_cast<std::size_t>(n)][k] + c.t[k]);
  return code;
}

// The contents of one formula unit, spelled as STRUCT.CIF spells the formula: the cell's contents over Z.
std::string formula_sum(const StructureModel& m) {
  if (m.sfac_count <= 0 || m.z <= 0) return {};
  std::vector<std::pair<std::string, double>> elements;
  for (int t = 1; t <= m.sfac_count; ++t) {
    const std::string name(xtalmath::trim(m.sfac_names[static_cast<std::size_t>(t - 1)]));
    if (xtalmath::upper(name) == "Q") continue;
    elements.emplace_back(name, static_cast<double>(m.unit_counts[static_cast<std::size_t>(t - 1)]) / m.z);
  }
  return cif_formula_text(std::move(elements));
}

void crystal_items(std::string& out, const StructureModel& m) {
  if (const std::string sum = formula_sum(m); !sum.empty()) item(out, "_chemical_formula_sum", cif_quoted(sum));
  double density = 0, weight = 0;
  GET_DENSITY_FORMULAWT(density, weight);
  if (weight > 0) item(out, "_chemical_formula_weight", fixed(weight, 2));
  const double volume = F_GETCELLVOL();
  if (volume > 0) item(out, "_cell_volume", with_su(volume, F_GETCELLVOLERROR(), 1));
  if (density > 0) item(out, "_exptl_crystal_density_diffrn", fixed(density, 3));
  if (m.sfac_count > 0) item(out, "_exptl_crystal_F_000", std::to_string(F_IF000()));
  if (const double mu = F_GETMU(); mu > 0) item(out, "_exptl_absorpt_coefficient_mu", fixed(mu / 10.0, 3));
  if (m.wavelength > 0) {
    item(out, "_diffrn_radiation_wavelength", fixed(m.wavelength, 5));
    item(out, "_diffrn_radiation_type",
         cif_quoted(cif_radiation_type(m.wavelength, F_GETPROBERADIATION().starts_with("neutron"))));
  }
}

void type_loop(std::string& out, const StructureModel& m) {
  if (m.sfac_count <= 0) return;
  out +=
      "loop_\n _atom_type_symbol\n _atom_type_description\n _atom_type_scat_dispersion_real\n"
      " _atom_type_scat_dispersion_imag\n _atom_type_scat_source\n";
  for (int t = 1; t <= m.sfac_count; ++t) {
    std::string name(xtalmath::trim(m.sfac_names[static_cast<std::size_t>(t - 1)]));
    if (xtalmath::upper(name) == "Q") continue;
    for (std::size_t k = 1; k < name.size(); ++k) name[k] = xtalmath::to_lower(name[k]);
    const SfacCoefficients& c = m.sfac(t);
    out += " " + name + " " + name + " " + fixed(c[sfac::FPRIME], 4) + " " + fixed(c[sfac::FDOUBLEPRIME], 4) +
           " 'Int. Tables Vol C Tables 4.2.6.8 and 6.1.1.4'\n";
  }
}

void symmetry_loop(std::string& out, const Operations& ops, bool new_names) {
  out += new_names ? "loop_\n _space_group_symop_operation_xyz\n" : "loop_\n _symmetry_equiv_pos_as_xyz\n";
  for (const std::string& op : ops.listed) out += " '" + op + "'\n";
}

void atom_loop(std::string& out, const StructureModel& m, const geom::Working& w) {
  out +=
      "loop_\n _atom_site_label\n _atom_site_type_symbol\n _atom_site_fract_x\n _atom_site_fract_y\n"
      " _atom_site_fract_z\n _atom_site_U_iso_or_equiv\n _atom_site_adp_type\n _atom_site_occupancy\n"
      " _atom_site_calc_flag\n";
  for (int i = 0; i < m.atom_count; ++i) {
    if (m.is_peak(i)) continue;
    const auto slot = static_cast<std::size_t>(i);
    const geom::Atom& a = w.atoms[slot];
    // A solution's atoms are whole atoms: the occupancy of a SHELX file counts a special position's share.
    out += " " + m.labels[slot] + " " + element_of(m, i) + " " + fixed(m.xyz[slot][0], 4) + " " +
           fixed(m.xyz[slot][1], 4) + " " + fixed(m.xyz[slot][2], 4) + " " + fixed(geom::equivalent_u(w, a), 4) +
           (a.isotropic() ? " Uiso" : " Uani") + " 1 d\n";
  }
}

void geometry_loops(std::string& out, const StructureModel& m, const geom::Working& w, const Operations& ops) {
  const geom::BondSearch bonds = geom::find_bonds(w, false, geom::Limits{});
  std::string bond_rows;
  for (std::size_t i = 0; i < bonds.neighbours.size(); ++i) {
    if (m.is_peak(static_cast<int>(i))) continue;
    for (const geom::Neighbour& n : bonds.neighbours[i]) {
      // Each bond once: from the atom listed first.
      if (m.is_peak(n.code.atom) || static_cast<std::size_t>(n.code.atom) < i) continue;
      if (static_cast<std::size_t>(n.code.atom) == i && n.code.identity()) continue;
      bond_rows += " " + m.labels[i] + " " + m.labels[static_cast<std::size_t>(n.code.atom)] + " " +
                   fixed(n.distance, 3) + " " + site_symmetry(ops, w, n.code) + " ?\n";
    }
  }
  if (!bond_rows.empty())
    out +=
        "loop_\n _geom_bond_atom_site_label_1\n _geom_bond_atom_site_label_2\n _geom_bond_distance\n"
        " _geom_bond_site_symmetry_2\n _geom_bond_publ_flag\n" +
        bond_rows;
  std::string angle_rows;
  for (const geom::Angle& a : geom::find_angles(w, bonds)) {
    if (m.is_peak(a.centre) || m.is_peak(a.a.code.atom) || m.is_peak(a.b.code.atom)) continue;
    angle_rows += " " + m.labels[static_cast<std::size_t>(a.a.code.atom)] + " " +
                  m.labels[static_cast<std::size_t>(a.centre)] + " " +
                  m.labels[static_cast<std::size_t>(a.b.code.atom)] + " " + fixed(a.value, 1) + " " +
                  site_symmetry(ops, w, a.a.code) + " " + site_symmetry(ops, w, a.b.code) + " ?\n";
  }
  if (!angle_rows.empty())
    out +=
        "loop_\n _geom_angle_atom_site_label_1\n _geom_angle_atom_site_label_2\n"
        " _geom_angle_atom_site_label_3\n _geom_angle\n _geom_angle_site_symmetry_1\n"
        " _geom_angle_site_symmetry_3\n _geom_angle_publ_flag\n" +
        angle_rows;
}

}  // namespace

std::string solution_block(const SolutionFacts& facts) {
  const StructureModel& m = STRUCTURE_MODEL;
  std::string out = "data_" + facts.block_name + "\n";
  crystal_items(out, m);
  if (!facts.solution_program.empty()) item(out, "_computing_structure_solution", cif_quoted(facts.solution_program));
  if (!facts.method.empty()) item(out, "_atom_sites_solution_primary", facts.method);
  out +=
      "_refine_special_details\n;\n"
      "The structure is not refined. The atoms are the peaks of the structure\n"
      "solution named by element from their heights and the cell contents;\n"
      "their displacement parameters are the nominal ones of the solution.\n;\n";
  type_loop(out, m);

  // The geometry works in the conventions of the model's GX form: angles as cosines, U12 and U23 exchanged.
  auto gx = std::make_unique<StructureModel>(m);
  convert_to_gx(*gx, true);
  const geom::Working w = geom::working_values(*gx);
  const Operations ops = operations_of(w);
  if (!ops.listed.empty()) symmetry_loop(out, ops, facts.new_symmetry_names);
  bool atoms = false;
  for (int i = 0; i < m.atom_count; ++i) atoms = atoms || !m.is_peak(i);
  if (!atoms) return out;
  atom_loop(out, m, w);
  geometry_loops(out, m, w, ops);
  return out;
}

std::string project_solution_block(bool new_symmetry_names) {
  SolutionFacts facts;
  facts.block_name = std::string(xtalmath::trim(PROJECT_STATE.structure_name));
  facts.new_symmetry_names = new_symmetry_names;
  std::string listing;
  OVXGETRECENTSOLVEFILE(FULLPATH("*.lst"), listing);
  listing = xtalmath::lower(xtalmath::trim(listing));
  if (!listing.empty()) facts.solution_program = solution_program_citation(listing);
  if (listing == "shelxs") {
    // The card of the run whose result the project keeps.
    std::ifstream input(FULLPATH("shelxs.ins"));
    for (std::string line; std::getline(input, line);) {
      const std::string word = xtalmath::upper(line.substr(0, 4));
      if (word == "TREF") facts.method = "direct";
      if (word == "PATT") facts.method = "heavy";
    }
  }
  load_newest_model();
  return solution_block(facts);
}

}  // namespace orvex::cif_build
