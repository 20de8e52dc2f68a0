// A CIF data block as a SHELX instruction file.
#include "orvex/cif/to_shelx_convert.hpp"

#include <cmath>
#include <cstdio>
#include <optional>

#include "ciftbx/ciftbx.hpp"
#include "ciftbx/contents.hpp"
#include "fortio/edit.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/model/formula.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/model/symmetry_text.hpp"
#include "xtalmath/crystal_cell.hpp"
#include "xtalmath/text.hpp"

namespace orvex::cif_import {

namespace {

using namespace ciftbx;

constexpr std::size_t max_blocks = 99;
constexpr std::size_t card_width = 80;

// Upper case with the second character lower case, characters beyond `keep` dropped.
std::string mixed_case(std::string_view text, std::size_t keep) {
  std::string s = xtalmath::upper(xtalmath::trim(text).substr(0, std::min(keep, xtalmath::trim(text).size())));
  if (s.size() > 1) s[1] = xtalmath::to_lower(s[1]);
  return s;
}

// An element-like type symbol: two characters at most, the second a letter or nothing ("O2-" is "O").
std::string site_type_symbol(std::string_view text) {
  std::string s = mixed_case(text, 2);
  if (s.size() == 2 && !(s[1] >= 'a' && s[1] <= 'z')) s.resize(1);
  return s;
}

long long rounded(double v) { return std::llround(v); }  // half away from zero

std::string f(int w, int d, double v) {
  std::string s;
  fortio::append(s, fortio::F(w, d), v);
  return s;
}
std::string i(int w, long long v) {
  std::string s;
  fortio::append(s, fortio::I(w), v);
  return s;
}

// Fields of a card after its keyword, going on on a further card of the same name past 80 columns, as the
// crystal data write SFAC and UNIT and every reader of the suite takes them (the model reader honours one
// continuation line of " =", which 30 types would pass).
std::string wrapped_card(const std::string& head, const std::vector<std::string>& fields) {
  std::string out;
  std::string line = head;
  for (const std::string& field : fields) {
    if (line.size() + field.size() > card_width && line.size() > head.size()) {
      out += line + '\n';
      line = head;
    }
    line += field;
  }
  return out + line + '\n';
}

// Bounds of the values that an instruction file can hold and a real crystal can have. A SHELX card reads
// a coordinate, occupancy or displacement parameter of 10 or more as a fixed or free-variable coded value,
// so such a number cannot be written as itself. The cell and the wavelength are held to what every reader
// of a CELL card takes (xtalmath's check), in its words.
constexpr double max_card_value = 10.0;

// The value of an item as a message shows it: six significant digits, so that 1e300 stays readable.
std::string shown(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

// Why the cell of the block cannot be one, naming the item and its line; empty when it can.
std::string impossible_cell(const CifImportModel& m, const std::filesystem::path& cif, std::string_view block) {
  const std::array<double, 6>& cell = m.cell.parameters();
  static constexpr const char* lengths[3] = {"_cell_length_a", "_cell_length_b", "_cell_length_c"};
  static constexpr const char* angles[3] = {"_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
  const std::string file = cif.filename().string();
  // The wavelength and the cell in the words of every reader of a CELL card, naming the item that is wrong;
  // its line is looked up only for those words.
  const auto line_of = [&](std::string_view item) { return cif.empty() ? 0 : ciftbx::item_line(cif, block, item); };
  static constexpr std::string_view wavelength_item = "_diffrn_radiation_wavelength";
  if (!xtalmath::wavelength_fault(m.wavelength).empty())
    return xtalmath::wavelength_fault(m.wavelength,
                                      {"the item " + std::string(wavelength_item), file, line_of(wavelength_item)});
  if (std::string fault = xtalmath::cell_items_fault(
          cell, {lengths[0], lengths[1], lengths[2], angles[0], angles[1], angles[2]}, file, line_of);
      !fault.empty())
    return fault;
  for (std::size_t k = 0; k < 6; ++k)
    if (!(m.cell_su[k] >= 0 && m.cell_su[k] < (k < 3 ? 1000.0 : 100.0)))
      return "the s.u. " + shown(m.cell_su[k]) + " of " + (k < 3 ? lengths[k] : angles[k - 3]) +
             " cannot be written on the ZERR card";
  if (m.z < 1 || m.z > 999)
    return "_cell_formula_units_Z " + std::to_string(m.z) + ": Z must be a whole number from 1 to 999";
  return {};
}

// Why an atom's numbers cannot stand on its card, naming the item and the atom; empty when they can.
std::string impossible_atom(const ImportAtom& a, double occupancy) {
  static constexpr const char* coordinates[3] = {"_atom_site_fract_x", "_atom_site_fract_y", "_atom_site_fract_z"};
  for (std::size_t k = 0; k < 3; ++k)
    if (!(std::fabs(a.xyz[k]) < max_card_value))
      return std::string(coordinates[k]) + " of " + a.label + " " + shown(a.xyz[k]) +
             ": a fractional coordinate must lie between -10 and 10";
  if (!(occupancy >= 0 && occupancy <= 1.001))
    return "_atom_site_occupancy of " + a.label + " " + shown(occupancy) + ": an occupancy must lie between 0 and 1";
  const bool aniso =
      std::fabs(a.u[1]) + std::fabs(a.u[2]) + std::fabs(a.u[3]) + std::fabs(a.u[4]) + std::fabs(a.u[5]) > 0;
  if (!aniso && !(a.u[0] >= 0 && a.u[0] < max_card_value))
    return "_atom_site_U_iso_or_equiv of " + a.label + " " + shown(a.u[0]) +
           ": a displacement parameter must be at least 0 and below 10 A^2";
  return {};
}

std::string impossible_aniso(const std::string& label, const std::array<double, 6>& u) {
  static constexpr const char* items[6] = {"_atom_site_aniso_U_11", "_atom_site_aniso_U_22", "_atom_site_aniso_U_33",
                                           "_atom_site_aniso_U_23", "_atom_site_aniso_U_13", "_atom_site_aniso_U_12"};
  for (std::size_t k = 0; k < 6; ++k)
    if (!(std::fabs(u[k]) < max_card_value))
      return std::string(items[k]) + " of " + label + " " + shown(u[k]) +
             ": a displacement parameter must lie between -10 and 10 A^2";
  return {};
}

// The block being read: its result, with the model it fills, and the outcome of a step that ends it.
struct Reader {
  BlockConversion& result;
  std::filesystem::path cif;  // the file, for the words that name it
  CifImportModel& model() { return result.model; }
  bool stopped() {
    if (!LSTOP_()) return false;
    result.outcome = BlockOutcome::stopped;
    return true;
  }
  void fail(std::string reason) {
    result.messages.push_back(std::move(reason));
    result.outcome = BlockOutcome::failed;
  }
  // Whether the block holds the item with a value that is no number: the refusal then names the item, its
  // value, the file and the line, rather than call a present item missing.
  bool not_a_number(std::string_view item) {
    std::string value;
    if (!TEST_(item) || !FIND_(item, "valu", value)) return false;
    // CIF's nulls ("?" not known, "." not applicable) give no value: the item is missing as before.
    if (const auto v = xtalmath::trim(value); v == "?" || v == ".") return false;
    const std::string block = BLOC_();
    const long line = cif.empty() ? 0 : ciftbx::item_line(cif, block, item);
    fail("the item " + std::string(item) + xtalmath::place_words({item, cif.filename().string(), line}) +
         " is not a number: " + std::string(xtalmath::trim(value)));
    return true;
  }
};

}  // namespace

void SXINIT(CifImportModel& model) { model = CifImportModel{}; }

std::string card_label(std::string_view label) {
  std::string l(xtalmath::trim(label));
  xtalmath::RMBRK(l);
  return std::string(xtalmath::trim(l)).substr(0, 4);
}

std::vector<std::string> import_block_names(const std::filesystem::path& cif) {
  CIFTBX_INIT();
  INIT_(21, 22, 23, 0);
  std::vector<std::string> names;
  if (!OCIF_(cif.string()) || LSTOP_()) return names;
  while (names.size() < max_blocks && DATA_(" ")) names.push_back(BLOC_());
  return names;
}

std::string instruction_text(std::string_view block, std::string_view symbol, const CifImportModel& m) {
  std::string out;
  out += xtalmath::padded(
             "TITL    " + std::string(xtalmath::trim(block)) + " in space group " + xtalmath::padded(symbol, 32),
             card_width) +
         '\n';
  const xtalmath::UnitCell& c = m.cell;
  out += "CELL   " + f(8, 5, m.wavelength) + f(9, 4, c.a()) + f(9, 4, c.b()) + f(9, 4, c.c()) + f(9, 3, c.alpha()) +
         f(9, 3, c.beta()) + f(9, 3, c.gamma()) + '\n';
  out += "ZERR   " + i(3, m.z) + "     " + f(9, 4, m.cell_su[0]) + f(9, 4, m.cell_su[1]) + f(9, 4, m.cell_su[2]) +
         f(9, 3, m.cell_su[3]) + f(9, 3, m.cell_su[4]) + f(9, 3, m.cell_su[5]) + '\n';
  return out;
}

namespace {

// The space-group name of the block, blank-padded to 32; P 1 (with a message) when it names none.
// Nothing when the run was stopped.
std::optional<std::string> space_group_symbol(Reader& r) {
  for (const char* item : {"_symmetry_space_group_name_H-M", "_space_group_name_H-M_alt", "_space_group_name_Hall",
                           "_symmetry_space_group_name_Hall"}) {
    std::string value;
    const bool found = CHAR_(item, value);
    if (r.stopped()) return std::nullopt;
    if (found && !xtalmath::is_blank(value)) return xtalmath::padded(value, 32);
  }
  r.result.messages.push_back("No space group name found : Assume P1");
  return xtalmath::padded("P 1", 32);
}

// Cell with its s.u.s, wavelength and Z; false when the block ends here.
bool read_cell(Reader& r) {
  CifImportModel& m = r.model();
  static constexpr const char* length_items[3] = {"_cell_length_a", "_cell_length_b", "_cell_length_c"};
  static constexpr const char* angle_items[3] = {"_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
  std::array<double, 6> cell = m.cell.parameters();
  for (std::size_t k = 0; k < 3; ++k) {
    double v = 0, su = 0;
    const bool found = NUMD_(length_items[k], v, su);
    if (r.stopped()) return false;
    if (!found) {
      if (!r.not_a_number(length_items[k])) r.fail(xtalmath::padded(length_items[k], 32) + " not found");
      return false;
    }
    cell[k] = v;
    m.cell_su[k] = su;
  }
  for (std::size_t k = 0; k < 3; ++k) {
    double v = 90.0, su = 0;
    const bool found = NUMD_(angle_items[k], v, su);
    if (r.stopped()) return false;
    // An angle left out is 90 degrees; one written wrong is not.
    if (!found && r.not_a_number(angle_items[k])) return false;
    cell[k + 3] = found ? v : 90.0;
    m.cell_su[k + 3] = found ? su : 0.0;
  }
  m.cell = xtalmath::UnitCell(cell);
  double v = 0, su = 0;
  if (NUMD_("_diffrn_radiation_wavelength", v, su))
    m.wavelength = v;
  else if (r.not_a_number("_diffrn_radiation_wavelength"))
    return false;
  else
    r.result.messages.push_back("Wavelength not found. Assumed to be 0.71073 A");
  if (r.stopped()) return false;
  const bool found = NUMD_("_cell_formula_units_Z", v, su);
  if (r.stopped()) return false;
  if (!found && r.not_a_number("_cell_formula_units_Z")) return false;
  if (!found) {
    r.fail(" data item _cell_formula_units_Z not found");
    return false;
  }
  m.z = std::isfinite(v) && std::fabs(v) < 1e9 ? static_cast<int>(rounded(v)) : 0;
  if (const std::string why = impossible_cell(m, r.cif, BLOC_()); !why.empty()) {
    r.fail(why);
    return false;
  }
  return true;
}

// Symmetry operators, a packet at a time; false when the block ends here.
bool read_symmetry(Reader& r) {
  const char* item = "_symmetry_equiv_pos_as_xyz";
  std::string text;
  if (!TEST_(item)) item = "_space_group_symop_operation_xyz";
  if (r.stopped()) return false;
  if (!TEST_(item)) {
    r.fail("No equivalent position information");
    return false;
  }
  do {
    if (!CHAR_(item, text)) break;
    if (r.stopped()) return false;
    if (READEP(text, r.model().symops) != 0) {
      r.result.outcome = BlockOutcome::skipped;
      return false;
    }
  } while (LOOP_());
  return true;
}

// Scattering types and cell contents from the atom-type loop; false when the block ends here.
bool read_type_loop(Reader& r) {
  CifImportModel& m = r.model();
  std::string symbol_text;
  double count = 0, su = 0;
  do {
    const bool s = CHAR_("_atom_type_symbol", symbol_text);
    const bool n = NUMD_("_atom_type_number_in_cell", count, su);
    if (r.stopped()) return false;
    if (!s || !n) break;
    const std::string sym = mixed_case(symbol_text, 2);
    if (CKLAB(sym) != 0) {
      r.fail("Unacceptable atomic symbol " + std::string(xtalmath::trim(symbol_text)));
      return false;
    }
    if (m.sfac.size() >= max_scattering_types) {
      r.fail("More than 30 scattering types");
      return false;
    }
    m.sfac.push_back(sym);
    m.unit.push_back(count);
  } while (LOOP_());
  return true;
}

// Scattering types and cell contents (Z times the counts) from the chemical formula; false when the
// block ends here.
bool read_formula(Reader& r) {
  CifImportModel& m = r.model();
  std::string formula;
  bool found = false;
  for (const char* item : {"_chemical_formula_sum", "_chemical_formula_structural", "_chemical_formula_moiety"}) {
    found = CHAR_(item, formula) && !xtalmath::is_blank(formula);
    if (r.stopped()) return false;
    if (found) break;
  }
  if (!found) {
    r.fail("No chemical formula information found");
    return false;
  }
  if (TEXT_()) {
    r.fail(" Chemical formula string too long. Only one line allowed");
    return false;
  }
  // Read whole, however long: a formula cut at a field's width would drop elements or read "K0.25" as K.
  const FormulaReading reading = orvex::read_formula(formula);
  const std::vector<std::string>& symbols = reading.symbols;
  const std::vector<double>& counts = reading.counts;
  const int n = reading.n;
  if (n == formula_error::SYNTAX) {
    OVXINFOMESSAGE("Syntax error in formula:   " + formula + "%nl" + xtalmath::sentence_start(reading.fault()) +
                   "%nlBlanks must separate element fields,%nlno blanks between element and index, eg P (C H3)3");
    r.result.outcome = BlockOutcome::skipped;
    return false;
  }
  if (n < 0) {
    static constexpr const char* prefixes[] = {"Illegal special symbol in  ", "Unrecognised element in    ",
                                               "Brackets not matched in    ", "Conversion error in        ",
                                               "Too many different atoms   "};
    const int k = -n - 2;
    r.fail(std::string(k >= 0 && k < 5 ? prefixes[k] : "Syntax error in formula:   ") + formula + ": " +
           reading.fault());
    return false;
  }
  if (n > 0) {
    std::vector<std::string>& messages = r.result.messages;
    messages.emplace_back("");
    messages.emplace_back("Chemical formula::");
    std::string line;
    for (int k = 0; k < std::min(n, 10); ++k)
      line += " " + xtalmath::padded(symbols[static_cast<std::size_t>(k)], 2) +
              f(6, 1, counts[static_cast<std::size_t>(k)]) + ": ";
    messages.push_back(line);
    for (int k = 0; k < n; ++k) {
      m.sfac.push_back(symbols[static_cast<std::size_t>(k)]);
      m.unit.push_back(m.z * counts[static_cast<std::size_t>(k)]);
    }
  }
  return true;
}

// Scattering types: the atom-type loop when it gives the cell contents, else the formula.
bool read_scattering_types(Reader& r) {
  const bool have = TEST_("_atom_type_symbol") && TEST_("_atom_type_number_in_cell");
  if (r.stopped()) return false;
  return have ? read_type_loop(r) : read_formula(r);
}

// The scattering type of an atom: its type symbol (added to the types when the formula lacks it), else
// the element its label starts with, else the first type. Nothing (the block failed) for a symbol that
// names no element.
std::optional<int> atom_type(Reader& r, const std::string& label) {
  CifImportModel& m = r.model();
  std::string type_text;
  if (!CHAR_("_atom_site_type_symbol", type_text)) {
    int type = 1;
    const std::size_t k = label.size() > 1 && label[1] >= 'a' && label[1] <= 'z' ? 2 : 1;
    const std::string head = label.substr(0, k);
    for (std::size_t t = 0; t < m.sfac.size(); ++t)
      if (m.sfac[t] == head) type = static_cast<int>(t) + 1;
    return type;
  }
  const std::string sym = site_type_symbol(type_text);
  if (CKLAB(sym) != 0) {
    r.fail("Unacceptable atom_site_type_symbol " + std::string(xtalmath::trim(type_text)));
    return std::nullopt;
  }
  int type = 0;
  for (std::size_t t = 0; t < m.sfac.size(); ++t)
    if (m.sfac[t] == sym) type = static_cast<int>(t) + 1;
  if (type == 0 && !sym.empty() && m.sfac.size() < max_scattering_types) {
    // A type the formula does not name still needs a scattering factor to be refined at all.
    m.sfac.push_back(sym);
    m.unit.push_back(0.0);
    type = static_cast<int>(m.sfac.size());
  }
  return type;
}

// Atoms, a packet of the atom-site loop at a time; false when the block ends here.
bool read_atoms(Reader& r) {
  CifImportModel& m = r.model();
  std::string text;
  bool more = true;
  while (more) {
    if (!CHAR_("_atom_site_label", text)) {
      if (r.stopped()) return false;
      if (m.atoms.empty()) {
        r.fail("data item _atom_site_label not found");
        return false;
      }
      break;
    }
    if (m.atoms.size() >= max_atoms) {
      write_to_job_window(" ");
      write_to_job_window(" More than " + i(5, static_cast<long long>(max_atoms)) +
                          " atoms found. Remaining atoms will be ignored");
      break;
    }
    ImportAtom atom;
    atom.label = mixed_case(text, 8);
    const std::optional<int> type = atom_type(r, atom.label);
    if (!type) return false;
    atom.type = *type;
    if (r.stopped()) return false;
    static constexpr const char* coordinates[3] = {"_atom_site_fract_x", "_atom_site_fract_y", "_atom_site_fract_z"};
    for (std::size_t k = 0; k < 3; ++k) {
      double su = 0;
      const bool found = NUMD_(coordinates[k], atom.xyz[k], su);
      if (r.stopped()) return false;
      if (!found) {
        r.fail(xtalmath::padded(coordinates[k], 32) + " not found");
        return false;
      }
    }
    const double multiplicity = SPACEGROUPMULT(atom.xyz, m.symops);
    double occupancy = 1.0, su = 0;
    if (!NUMD_("_atom_site_occupancy", occupancy, su)) occupancy = 1.0;
    atom.occupancy = 10.0 + occupancy / multiplicity;
    double uiso = 0.05;
    if (NUMD_("_atom_site_U_iso_or_equiv", uiso, su)) atom.u[0] = uiso;
    if (r.stopped()) return false;
    if (const std::string why = impossible_atom(atom, occupancy); !why.empty()) {
      r.fail(why);
      return false;
    }
    m.atoms.push_back(atom);
    more = LOOP_();
  }
  return true;
}

// The anisotropic displacement parameters, given to the atoms of their labels; false when the block
// ends here.
bool read_aniso(Reader& r) {
  std::string text;
  std::size_t packets = 0;
  static constexpr const char* u_items[6] = {"_atom_site_aniso_U_11", "_atom_site_aniso_U_22", "_atom_site_aniso_U_33",
                                             "_atom_site_aniso_U_23", "_atom_site_aniso_U_13", "_atom_site_aniso_U_12"};
  bool more = true;
  while (more && packets < max_atoms && CHAR_("_atom_site_aniso_label", text)) {
    ++packets;
    const std::string label = mixed_case(text, 8);
    std::array<double, 6> u{};
    for (std::size_t k = 0; k < 6; ++k) {
      double su = 0;
      NUMD_(u_items[k], u[k], su);
    }
    if (r.stopped()) return false;
    if (const std::string why = impossible_aniso(label, u); !why.empty()) {
      r.fail(why);
      return false;
    }
    for (ImportAtom& atom : r.model().atoms)
      if (atom.label == label) atom.u = u;
    more = LOOP_();
  }
  return !r.stopped();
}

// The whole instruction file of the model.
std::string instruction_file(const std::string& block_name, const std::string& symbol, int latt,
                             const CifImportModel& m) {
  std::string ins = instruction_text(block_name, symbol, m);
  ins += "LATT   " + i(2, latt) + '\n';
  if (m.symops.operators.size() > 1)
    for (const std::string& card : CIF_SYMOUT(latt, m.symops)) ins += card + '\n';
  std::vector<std::string> sfac_fields, unit_fields;
  bool whole = true;
  for (double c : m.unit) whole = whole && std::fabs(c - std::round(c)) < 1.0e-6;
  for (std::size_t t = 0; t < m.sfac.size(); ++t) {
    sfac_fields.push_back("   " + xtalmath::padded(m.sfac[t], 2));
    unit_fields.push_back(whole ? i(5, rounded(m.unit[t])) : f(7, 1, m.unit[t]));
  }
  ins += wrapped_card("SFAC  ", sfac_fields);
  ins += wrapped_card("UNIT   ", unit_fields);
  ins += "FVAR    1.0\n";
  for (const ImportAtom& a : m.atoms) {
    std::string card = xtalmath::padded(card_label(a.label), 4) + "   " + i(2, a.type);
    for (double v : a.xyz) card += f(10, 5, v);
    card += f(10, 5, a.occupancy);
    const bool aniso =
        std::fabs(a.u[1]) + std::fabs(a.u[2]) + std::fabs(a.u[3]) + std::fabs(a.u[4]) + std::fabs(a.u[5]) > 0;
    if (aniso) {
      card += f(10, 5, a.u[0]) + f(10, 5, a.u[1]) + " =\n     " + f(10, 5, a.u[2]) + f(10, 5, a.u[3]) +
              f(10, 5, a.u[4]) + f(10, 5, a.u[5]);
    } else {
      card += f(10, 5, a.u[0]);
    }
    ins += card + '\n';
  }
  ins += "HKLF    4\nEND\n";
  return ins;
}

}  // namespace

BlockConversion convert_block(std::string_view block, const std::filesystem::path& cif) {
  BlockConversion result;
  Reader r{result, cif};
  CifImportModel& m = result.model;
  SXINIT(m);
  if (!DATA_(block)) {
    r.fail("Data block " + std::string(block) + " not found");
    return result;
  }
  if (r.stopped()) return result;

  const std::optional<std::string> symbol = space_group_symbol(r);
  if (!symbol) return result;
  const std::string block_name = BLOC_();
  if (!read_cell(r) || !read_symmetry(r)) return result;
  const int latt = GETLTYPE(*symbol, m.cell, m.symops);
  if (latt == 0) {
    result.outcome = BlockOutcome::bad_symbol;
    return result;
  }
  if (!read_scattering_types(r) || !read_atoms(r) || !read_aniso(r)) return result;

  result.ins = instruction_file(block_name, *symbol, latt, m);
  result.outcome = BlockOutcome::converted;
  return result;
}

}  // namespace orvex::cif_import
