// A structure model from a CIF data block.
#include "orvex/geom/cif_model.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include "ciftbx/toolbox.hpp"
#include "orvex/model/element_table.hpp"
#include "symkit/group.hpp"
#include "symkit/triplet.hpp"

namespace orvex::geom {

namespace {

// Reads every packet of a looped text item.
std::vector<std::string> looped_texts(ciftbx::Toolbox& cif, std::string_view name) {
  std::vector<std::string> out;
  cif.SET_LOOP_(false);
  std::string value;
  while (cif.CHAR_(name, value)) {
    out.push_back(value);
    if (!cif.LOOP_()) break;
  }
  return out;
}

struct Numbers {
  std::vector<double> value, su;
};
Numbers looped_numbers(ciftbx::Toolbox& cif, std::string_view name, std::size_t count) {
  Numbers out;
  cif.SET_LOOP_(false);
  for (std::size_t i = 0; i < count; ++i) {
    double v = 0, s = 0;
    if (!cif.NUMD_(name, v, s)) v = s = 0;
    out.value.push_back(v);
    out.su.push_back(s);
    if (!cif.LOOP_()) break;
  }
  out.value.resize(count, 0);
  out.su.resize(count, 0);
  return out;
}

// The element of an atom site: the type symbol, or the leading letters of the label.
std::string element_of(const std::string& type, const std::string& label) {
  const std::string& from = type.empty() || type == "?" || type == "." ? label : type;
  std::string symbol;
  for (char c : from) {
    if (!std::isalpha(static_cast<unsigned char>(c)) || symbol.size() == 2) break;
    symbol.push_back(symbol.empty() ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                                    : static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  // A two-letter start that names no element is a one-letter element followed by a label letter.
  if (symbol.size() == 2) {
    std::string probe = symbol, name;
    int z = 0;
    ElementProperties props{};
    PROP_LOOKUP(probe, z, name, props);
    if (z == 0 || probe.substr(0, 2) != symbol) symbol.resize(1);
  }
  return symbol;
}

bool read_symmetry(ciftbx::Toolbox& cif, StructureModel& m, std::string& error) {
  std::vector<std::string> triplets = looped_texts(cif, "_space_group_symop_operation_xyz");
  if (triplets.empty()) triplets = looped_texts(cif, "_symmetry_equiv_pos_as_xyz");
  if (triplets.empty()) {
    error = "The CIF gives no symmetry operators.";
    return false;
  }
  std::vector<xtalmath::RealSymOp> ops;
  for (const std::string& t : triplets) {
    xtalmath::RealSymOp op;
    if (!symkit::parse_triplet(t, op, &error)) return false;
    ops.push_back(op);
  }
  symkit::Group group;
  if (group.set_operations(ops, 1, false) != 0) {
    error = "The symmetry operators of the CIF do not form a space group.";
    return false;
  }
  const bool centric = group.inversion_at_origin();
  std::vector<xtalmath::RealSymOp> kept;
  for (const xtalmath::SymOp& s : group.operators())
    if (!centric || s.determinant() > 0) kept.emplace_back(s);
  const auto centring = group.centring_vectors();
  if (kept.size() > static_cast<std::size_t>(MAX_OPERATORS) ||
      centring.size() > static_cast<std::size_t>(MAX_LATTICE_POINTS)) {
    error = "The space group of the CIF has more operators than a model holds.";
    return false;
  }
  m.operator_count = static_cast<int>(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) m.operators[i] = kept[i];
  m.lattice_point_count = static_cast<int>(centring.size());
  for (std::size_t i = 0; i < centring.size(); ++i) m.lattice_translations[i] = centring[i];
  m.acentric = centric ? 0 : 1;
  return true;
}

}  // namespace

bool read_cif_model(const std::filesystem::path& file, StructureModel& m, std::string& error) {
  m.reset();
  ciftbx::Toolbox cif;
  cif.CIFTBX_INIT();
  if (!cif.OCIF_(file.string()) || cif.LSTOP_()) {
    error = "Cannot read the CIF " + file.string() + ": " + cif.ERRMESS_();
    return false;
  }
  bool found = false;
  while (cif.DATA_("")) {
    if (cif.TEST_("_atom_site_fract_x")) {
      found = true;
      break;
    }
  }
  if (!found) {
    error = "The CIF holds no atom sites.";
    return false;
  }
  std::array<double, 6> cell{};
  static constexpr const char* cell_items[6] = {"_cell_length_a",    "_cell_length_b",   "_cell_length_c",
                                                "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
  for (std::size_t k = 0; k < 6; ++k) {
    double su = 0;
    if (!cif.NUMD_(cell_items[k], cell[k], su)) {
      error = std::string("The CIF lacks ") + cell_items[k] + ".";
      return false;
    }
    m.cell_su[k] = su;
  }
  m.cell = xtalmath::UnitCell(cell);
  m.cell_read = true;
  if (!read_symmetry(cif, m, error)) return false;

  const std::vector<std::string> labels = looped_texts(cif, "_atom_site_label");
  const std::size_t n = labels.size();
  if (n == 0 || n > static_cast<std::size_t>(MAX_ATOMS)) {
    error = n == 0 ? "The CIF holds no atom sites." : "The CIF holds more atoms than a model holds.";
    return false;
  }
  std::vector<std::string> types = looped_texts(cif, "_atom_site_type_symbol");
  types.resize(n);
  const Numbers x = looped_numbers(cif, "_atom_site_fract_x", n);
  const Numbers y = looped_numbers(cif, "_atom_site_fract_y", n);
  const Numbers z = looped_numbers(cif, "_atom_site_fract_z", n);
  const Numbers uiso = looped_numbers(cif, "_atom_site_U_iso_or_equiv", n);
  const bool has_occupancy = cif.TEST_("_atom_site_occupancy");
  const Numbers occupancy = looped_numbers(cif, "_atom_site_occupancy", n);
  m.atom_count = static_cast<int>(n);
  for (std::size_t i = 0; i < n; ++i) {
    m.labels[i] = labels[i].substr(0, LABEL_LENGTH);
    m.xyz[i] = {x.value[i], y.value[i], z.value[i]};
    m.xyz_su[i] = {x.su[i], y.su[i], z.su[i]};
    m.occupancy[i] = has_occupancy ? occupancy.value[i] : 1.0;
    m.u[i][0] = uiso.value[i];
    m.u_su[i][0] = uiso.su[i];
    const std::string element = element_of(types[i], labels[i]);
    int type = 0;
    for (int t = 1; t <= m.sfac_count; ++t)
      if (m.sfac_names[static_cast<std::size_t>(t - 1)] == element) type = t;
    if (type == 0 && m.sfac_count < MAX_SFAC_TYPES) {
      type = ++m.sfac_count;
      m.sfac_names[static_cast<std::size_t>(type - 1)] = element;
      std::string symbol = element, name;
      int zz = 0;
      ElementProperties props{};
      PROP_LOOKUP(symbol, zz, name, props);
      m.sfac(type)[sfac::COVALENT_RADIUS] = zz != 0 ? props[18] : 0;
      m.sfac(type)[sfac::VDW_RADIUS] = zz != 0 ? props[19] : 0;
    }
    m.atom_type[i] = type;
  }

  // Anisotropic displacements, matched by label; the model keeps U11 U22 U33 U23 U13 U12.
  const std::vector<std::string> aniso = looped_texts(cif, "_atom_site_aniso_label");
  static constexpr const char* u_items[6] = {"_atom_site_aniso_U_11", "_atom_site_aniso_U_22", "_atom_site_aniso_U_33",
                                             "_atom_site_aniso_U_23", "_atom_site_aniso_U_13", "_atom_site_aniso_U_12"};
  std::array<Numbers, 6> u;
  for (std::size_t k = 0; k < 6; ++k) u[k] = looped_numbers(cif, u_items[k], aniso.size());
  for (std::size_t a = 0; a < aniso.size(); ++a) {
    const auto at = std::find(labels.begin(), labels.end(), aniso[a]);
    if (at == labels.end()) continue;
    const auto i = static_cast<std::size_t>(at - labels.begin());
    for (std::size_t k = 0; k < 6; ++k) {
      m.u[i][k] = u[k].value[a];
      m.u_su[i][k] = u[k].su[a];
    }
  }
  return true;
}

}  // namespace orvex::geom
