/*
 * Loads one data block of a CIF into the structure model, and turns such a model into fixed-column
 * input text for THMA. Loading runs through the cell, the atom types, the atom sites and the
 * displacement tensors, and the first step that returns a message ends it. The order matters:
 * sites look their type up in the table filled before them, and tensors find their atom by the
 * label stored with the site. The writer only reads the model, and tells anisotropic atoms from
 * isotropic ones by the tensor slots the loader filled or left at zero.
 */
#include "orvex/refine/tls.hpp"

#include "ciftbx/contents.hpp"
#include "ciftbx/numb.hpp"
#include "ciftbx/syntax.hpp"
#include "fortio/edit.hpp"
#include "fortio/record.hpp"
#include "fortio/whole_number.hpp"
#include "orvex/core/locate.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/formula.hpp"
#include "orvex/model/symmetry_text.hpp"
#include "orvex/refine/crystals.hpp"
#include "orvex/refine/parst.hpp"
#include "xtalmath/text.hpp"

#include <cctype>
#include <cmath>

namespace orvex {

namespace {

using fortio::A;
using fortio::F;

// Brackets go before the cut to four characters, so they use up no columns: "Cl(12)" becomes
// "CL12", and "C1" is filled up to "C1  ".
std::string thma_label(std::string_view label) {
  std::string text;
  for (char c : label)
    if (c != '(' && c != ')') text += xtalmath::to_upper(c);
  return xtalmath::padded(std::string_view(text).substr(0, std::min<std::size_t>(text.size(), 4)), 4);
}

// Atom types count from 1, so type 1 is sfac_names[0]. A number outside the table gives an empty
// name instead of a read past its end.
std::string type_name(const StructureModel& m, int n) {
  const int type = m.atom_type[n];
  return type >= 1 && type <= m.sfac_count ? m.sfac_names[type - 1] : std::string();
}

// Padding to two characters keeps "H" apart from symbols that merely begin with it: "h" becomes "H
// " and matches, "Hg" becomes "HG" and does not.
bool hydrogen(std::string_view name) {
  return xtalmath::padded(xtalmath::upper(name).substr(0, std::min<std::size_t>(name.size(), 2)), 2) == "H ";
}

// The lookup gets a symbol of two characters, so "C" goes in as "C ". The properties start as
// zeros, and the weight is read from slot 20.
double atomic_weight(std::string_view name) {
  std::string symbol = xtalmath::padded(name.substr(0, std::min<std::size_t>(name.size(), 2)), 2);
  std::string element_name;
  int z = 0;
  ElementProperties props{};
  PROP_LOOKUP(symbol, z, element_name, props);
  return props[20];
}

// Writes one whole record: label, a blank, three coordinates in F11.6, then the weight and the
// SGMLT value, both in F6.1. The number format stays in force after the record ends, so the caller
// must set its own before writing the tensor.
void position_line(fortio::Record& r, const StructureModel& m, int n, double weight) {
  r << A(4) << thma_label(m.labels[n]) << fortio::X(1) << F(11, 6) << m.xyz[n][0] << m.xyz[n][1] << m.xyz[n][2]
    << F(6, 1) << weight << SGMLT(m, m.xyz[n]);
  r.new_record();
}

// "CL1" as "Cl1": upper case with the second character in lower case.
std::string normalised(std::string_view text) {
  std::string t = xtalmath::upper(xtalmath::trim(text));
  if (t.size() > 1) t[1] = xtalmath::to_lower(t[1]);
  return t;
}

// A type symbol: a second character that is no letter is dropped with the rest.
std::string type_symbol(std::string_view text) {
  std::string t = normalised(text);
  // A charge or number is cut off here: "O2-" becomes "O", while "FE3+" keeps its letter and
  // becomes "Fe".
  if (t.size() > 1 && !std::isalpha(static_cast<unsigned char>(t[1]))) t.resize(1);
  return t.substr(0, std::min<std::size_t>(t.size(), 2));
}

// The columns of one data block, by item name (lower case).
class BlockItems {
 public:
  // Only a reference is kept, so the block must outlive this object.
  explicit BlockItems(const ciftbx::ContentBlock& block) : block_(block) {}
  // The values of an item: one for a pair, one per packet for a looped item; nullopt when absent.
  std::optional<std::vector<std::string>> raw(std::string_view name) const {
    // Single pairs are searched before loops, and the first match wins. Names are compared without
    // regard to case.
    for (const auto& pair : block_.pairs)
      if (xtalmath::iequals(pair.name, name)) return std::vector<std::string>{pair.raw};
    for (const auto& loop : block_.loops) {
      for (std::size_t c = 0; c < loop.names.size(); ++c) {
        if (!xtalmath::iequals(loop.names[c], name)) continue;
        std::vector<std::string> column;
        // Loop values lie row after row in one list. With 5 columns, row 1 of column 2 (both from
        // 0) is at 1 * 5 + 2 = 7.
        for (std::size_t r = 0; r < loop.rows(); ++r) column.push_back(loop.raw[r * loop.names.size() + c]);
        return column;
      }
    }
    return std::nullopt;
  }
  // Uses the first value when the item is looped. An absent item, an empty column and a value that
  // does not parse all give nullopt, so callers handle them alike.
  std::optional<ciftbx::Numb> number(std::string_view name) const {
    const auto values = raw(name);
    if (!values || values->empty()) return std::nullopt;
    return ciftbx::parse_numb(ciftbx::value_text(values->front()));
  }
  bool text_field(std::string_view name) const {
    const auto values = raw(name);
    return values && !values->empty() && ciftbx::value_is_text_field(values->front());
  }

 private:
  const ciftbx::ContentBlock& block_;
};

std::string not_found(std::string_view item) { return xtalmath::padded(item, 32) + " not found"; }

// Returns the type number counted from 1, with 0 for no match. The comparison is exact, so the
// symbol must already be in the "Cl" form. If a symbol occurs twice, the later entry is returned.
int type_named(const StructureModel& m, std::string_view symbol) {
  int found = 0;
  for (int t = 0; t < m.sfac_count; ++t)
    if (m.sfac_names[t] == symbol) found = t + 1;
  return found;
}

// A full table is left as it is and false comes back. On success sfac_count is also the number of
// the new type, which types_from_labels relies on.
bool add_type(StructureModel& m, const std::string& symbol, int count) {
  if (m.sfac_count >= MAX_SFAC_TYPES) return false;
  m.sfac_names[m.sfac_count] = symbol;
  m.unit_counts[m.sfac_count] = count;
  ++m.sfac_count;
  return true;
}

// Gives nullopt for an absent column, a row past its end or a value that does not parse. The
// caller supplies the default.
std::optional<ciftbx::Numb> numb_at(const std::optional<std::vector<std::string>>& column, std::size_t k) {
  std::optional<ciftbx::Numb> v;
  if (column && k < column->size()) v = ciftbx::parse_numb(ciftbx::value_text((*column)[k]));
  return v;
}

// The cell, its standard uncertainties and the temperature of the measurement.
std::optional<std::string> read_cell(const BlockItems& items, StructureModel& m) {
  // The angles start at 90, so a block may leave out the right angles. The lengths have no usable
  // default, and a missing one ends the load.
  std::array<double, 6> cell{0, 0, 0, 90, 90, 90};
  constexpr std::array<std::string_view, 6> cell_items = {"_cell_length_a",    "_cell_length_b",   "_cell_length_c",
                                                          "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
  for (std::size_t k = 0; k < 6; ++k) {
    const auto v = items.number(cell_items[k]);
    if (!v) {
      if (k < 3) return not_found(cell_items[k]);
      continue;
    }
    cell[k] = v->value;
    m.cell_su[k] = v->su;
  }
  m.cell = xtalmath::UnitCell(cell);
  m.cell_read = true;
  // The ambient temperature of the measurement takes precedence over that of the cell
  // determination. With neither, the model keeps the value it had.
  if (const auto t = items.number("_diffrn_ambient_temperature"))
    m.temperature = t->value;
  else if (const auto t2 = items.number("_cell_measurement_temperature"))
    m.temperature = t2->value;
  return std::nullopt;
}

// The atom types with their counts in the cell, else those of the first chemical formula given.
std::optional<std::string> read_atom_types(const BlockItems& items, StructureModel& m) {
  const auto type_symbols = items.raw("_atom_type_symbol");
  const auto type_counts = items.raw("_atom_type_number_in_cell");
  // Both columns are needed. If either is absent, the chemical formula is used instead.
  if (type_symbols && type_counts) {
    for (std::size_t k = 0; k < type_symbols->size(); ++k) {
      const std::string symbol = type_symbol(ciftbx::value_text((*type_symbols)[k]));
      if (CKLAB(symbol) != 0) return " Unacceptable atomic symbol " + symbol;
      const auto count =
          k < type_counts->size() ? ciftbx::parse_numb(ciftbx::value_text((*type_counts)[k])) : std::nullopt;
      // A missing or unreadable count becomes 0 and is accepted. Only a count that was read but is
      // refused as a whole number leaves this empty, so count and row k are both valid in the
      // message below.
      const std::optional<int> whole = count ? fortio::whole_number(count->value) : 0;
      if (!whole)
        return " " + fortio::whole_number_refusal_words("The _atom_type_number_in_cell of " + symbol, count->value,
                                                        ciftbx::value_text((*type_counts)[k]));
      add_type(m, symbol, *whole);
    }
  } else {
    // The first formula item with a value decides. If it cannot be used the load fails, and the
    // later items are not tried. With none present the table stays empty, and types_from_labels
    // fills it after the atoms are read.
    for (const char* item : {"_chemical_formula_sum", "_chemical_formula_structural", "_chemical_formula_moiety"}) {
      const auto value = items.raw(item);
      if (!value || value->empty()) continue;
      if (items.text_field(item)) return " Chemical formula string too long. Only one line allowed";
      std::string formula = ciftbx::value_text(value->front());
      std::vector<std::string> symbols;
      std::vector<double> counts;
      int n = 0;
      CHFORM(formula, symbols, counts, n);
      if (n <= 0) return "Error interpreting chemical formula";
      for (std::size_t k = 0; k < symbols.size(); ++k) {
        const std::optional<int> whole = fortio::whole_number(counts[k]);
        if (!whole) return " " + fortio::whole_number_refusal_words("The count of " + symbols[k], counts[k]);
        add_type(m, symbols[k], *whole);
      }
      break;
    }
  }
  return std::nullopt;
}

// The displacement tensors of the atoms the aniso loop names.
void read_aniso(const BlockItems& items, StructureModel& m) {
  if (const auto aniso_labels = items.raw("_atom_site_aniso_label")) {
    // These names stand in the model's own order, with U23 before U13 and U12, so column c goes
    // straight into slot c.
    constexpr std::array<std::string_view, 6> u_items = {"_atom_site_aniso_U_11", "_atom_site_aniso_U_22",
                                                         "_atom_site_aniso_U_33", "_atom_site_aniso_U_23",
                                                         "_atom_site_aniso_U_13", "_atom_site_aniso_U_12"};
    std::array<std::optional<std::vector<std::string>>, 6> columns;
    for (std::size_t c = 0; c < 6; ++c) columns[c] = items.raw(u_items[c]);
    for (std::size_t p = 0; p < aniso_labels->size(); ++p) {
      // The label must be shaped just as load_thma_cif shapes it before storing, or the comparison
      // below finds no atom.
      const std::string label = normalised(ciftbx::value_text((*aniso_labels)[p])).substr(0, LABEL_LENGTH);
      for (int n = 0; n < m.atom_count; ++n) {
        // The search goes on after a match, so atoms that share a label all receive the tensor.
        if (m.labels[n] != label) continue;
        for (std::size_t c = 0; c < 6; ++c) {
          const auto v = numb_at(columns[c], p);
          // A missing component is stored as zero. Slot 0 loses the isotropic value put there when
          // the site was read.
          m.u[n][c] = v ? v->value : 0.0;
          m.u_su[n][c] = v ? v->su : 0.0;
        }
      }
    }
  }
}

// Without atom types in the block, each atom's type comes from the letters its label begins with.
std::optional<std::string> types_from_labels(StructureModel& m) {
  for (int n = 0; n < m.atom_count; ++n) {
    const std::string& label = m.labels[n];
    // The second character counts only if it is a letter: "Cl1" gives "Cl" and "C1" gives "C".
    std::string symbol = xtalmath::lower(label.substr(0, std::min<std::size_t>(label.size(), 1)));
    if (label.size() > 1 && std::isalpha(static_cast<unsigned char>(label[1]))) symbol += xtalmath::to_lower(label[1]);
    if (CKLAB(symbol) != 0) return " Unacceptable atom name " + symbol;
    symbol = normalised(symbol);
    int type = type_named(m, symbol);
    // A new symbol enters the table with count 0. If the table is full the type stays 0, for which
    // type_name returns an empty name.
    if (type == 0 && add_type(m, symbol, 0)) type = m.sfac_count;
    m.atom_type[n] = type;
  }
  return std::nullopt;
}

}  // namespace

CifLoad load_thma_cif(const std::filesystem::path& file, StructureModel& m,
                      const std::function<std::optional<std::size_t>(const std::vector<std::string>&)>& choose_block) {
  CifLoad load;
  const auto fail = [&](std::string message) {
    load.message = std::move(message);
    return load;
  };
  // The syntax check comes before the reset, so a file refused here leaves the caller's model
  // untouched. A later failure leaves it reset and perhaps partly filled.
  const ciftbx::SyntaxReport syntax = ciftbx::check_cif_syntax(file);
  if (!syntax.checked() || !syntax.errors.empty())
    return fail("CIF has syntax errors - use CHECK SYNTAX to locate errors.");
  m.reset();
  const ciftbx::Contents contents = ciftbx::read_contents(file);
  if (!contents.ok() || contents.blocks.empty()) return fail("No data_ block in " + file.filename().string());
  std::vector<std::string> names;
  for (const auto& block : contents.blocks) {
    // At most 99 names are offered. They keep the order of the blocks, so an index into names is
    // also valid for contents.blocks.
    if (names.size() == 99) break;
    names.push_back(xtalmath::lower(block.name));
  }
  std::size_t chosen = 0;
  if (names.size() > 1) {
    const std::optional<std::size_t> pick = choose_block ? choose_block(names) : std::nullopt;
    // An empty message is returned when no block was picked or the index is out of range. A file
    // with a single block never asks.
    if (!pick || *pick >= names.size()) return fail("");
    chosen = *pick;
  }
  const BlockItems items(contents.blocks[chosen]);
  m.title = ("Coordinates and Uij's from : " + file.filename().string() + "     data_ block " + names[chosen])
                .substr(0, TITLE_LENGTH);

  if (auto error = read_cell(items, m)) return fail(std::move(*error));
  if (auto error = read_atom_types(items, m)) return fail(std::move(*error));

  const auto labels = items.raw("_atom_site_label");
  if (!labels) return fail(not_found("_atom_site_label"));
  std::array<std::optional<std::vector<std::string>>, 3> coordinates = {
      items.raw("_atom_site_fract_x"), items.raw("_atom_site_fract_y"), items.raw("_atom_site_fract_z")};
  constexpr std::array<std::string_view, 3> coordinate_items = {"_atom_site_fract_x", "_atom_site_fract_y",
                                                                "_atom_site_fract_z"};
  for (std::size_t k = 0; k < 3; ++k)
    if (!coordinates[k]) return fail(not_found(coordinate_items[k]));
  const auto site_types = items.raw("_atom_site_type_symbol");
  const auto occupancies = items.raw("_atom_site_occupancy");
  const auto uiso = items.raw("_atom_site_U_iso_or_equiv");
  // Sites beyond MAX_ATOMS are not read.
  const std::size_t atoms = std::min<std::size_t>(labels->size(), MAX_ATOMS);
  for (std::size_t k = 0; k < atoms; ++k) {
    const std::string label = normalised(ciftbx::value_text((*labels)[k])).substr(0, LABEL_LENGTH);
    // Type 1 stands unless the symbol is found in the table. An unknown but acceptable symbol
    // therefore does not end the load.
    int type = 1;
    if (site_types && k < site_types->size()) {
      const std::string symbol = type_symbol(ciftbx::value_text((*site_types)[k]));
      if (CKLAB(symbol) != 0) return fail(" Unacceptable atom_site_type_symbol " + symbol);
      if (const int t = type_named(m, symbol)) type = t;
    } else {
      // The label is already normalised, so a lower-case second character marks a two-letter
      // symbol: "Cl1" is looked up as "Cl", "C1" as "C".
      const std::string from_label =
          label.size() > 1 && label[1] >= 'a' && label[1] <= 'z' ? label.substr(0, 2) : label.substr(0, 1);
      if (const int t = type_named(m, from_label)) type = t;
    }
    m.labels[k] = label;
    m.atom_type[k] = type;
    for (std::size_t c = 0; c < 3; ++c) {
      const auto v = numb_at(coordinates[c], k);
      m.xyz[k][c] = v ? v->value : 0.0;
      m.xyz_su[k][c] = v ? v->su : 0.0;
    }
    const auto occ = numb_at(occupancies, k);
    m.occupancy[k] = occ ? occ->value : 0.0;
    const auto u = numb_at(uiso, k);
    // An isotropic atom keeps its value in slot 0, or 0.05 if none is given, and zeros elsewhere.
    // thma_inp_text recognises it by the zeros in slots 1 and 2.
    m.u[k] = {u ? u->value : 0.05, 0, 0, 0, 0, 0};
    m.u_su[k] = {u ? u->su : 0.0, 0, 0, 0, 0, 0};
  }
  // The count must be set before the next two steps, since both loop up to it.
  m.atom_count = static_cast<int>(atoms);

  read_aniso(items, m);
  // Runs only when neither the type loop nor a formula gave a type. It then replaces the type 1
  // that the sites were given above.
  if (m.sfac_count == 0)
    if (auto error = types_from_labels(m)) return fail(std::move(*error));
  load.status = 0;
  return load;
}

double SGMLT(const StructureModel& m, const std::array<double, 3>& xyz) { return OVXGETSGM(m, xyz); }

// Writes the title, a record with cell and temperature, then three records per atom: position,
// tensor and its uncertainties. Anisotropic atoms come first and isotropic hydrogens after them.
// Other isotropic atoms are left out.
std::optional<std::string> thma_inp_text(const StructureModel& m) {
  std::string out =
      xtalmath::padded(std::string_view(m.title).substr(0, std::min<std::size_t>(m.title.size(), TITLE_LENGTH)),
                       TITLE_LENGTH) +
      '\n';
  fortio::Record r(out);
  const auto cell = m.cell.parameters();
  r << F(10, 4);
  for (double v : cell) r << v;
  r << m.temperature;
  r.new_record();
  int anisotropic = 0;
  // The program reads U11 U22 U33 U12 U13 U23; the model holds U11 U22 U33 U23 U13 U12.
  constexpr std::array<std::size_t, 6> order = {0, 1, 2, 5, 4, 3};
  for (int n = 0; n < m.atom_count; ++n) {
    const auto& u = m.u[n];
    // With U22 and U33 both zero the atom counts as isotropic, even though slot 0 holds a value.
    if (std::abs(u[1]) + std::abs(u[2]) <= 0) continue;
    const std::string name = type_name(m, n);
    position_line(r, m, n, hydrogen(name) ? 800.0 : atomic_weight(name));
    r << F(10, 5);
    // The order list swaps the last three terms, so the fourth number printed is u[5], which is
    // U12. The uncertainties below must use the same order and format.
    for (std::size_t k : order) r << u[k];
    r.new_record();
    for (std::size_t k : order) r << m.u_su[n][k];
    r.new_record();
    ++anisotropic;
  }
  // Four anisotropic atoms are the least accepted. With three or fewer the text built so far is
  // dropped.
  if (anisotropic <= 3) return std::nullopt;
  for (int n = 0; n < m.atom_count; ++n) {
    const auto& u = m.u[n];
    if (std::abs(u[1]) + std::abs(u[2]) > 0 || xtalmath::upper(type_name(m, n)) != "H") continue;
    position_line(r, m, n, 800.0);
    // Isotropic hydrogens get a fixed tensor of 0.03 on the diagonal with zero uncertainties.
    // Their own value from the model is not used.
    r << F(10, 5) << 0.03 << 0.03 << 0.03 << 0.0 << 0.0 << 0.0;
    r.new_record();
    r << 0.0 << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
    r.new_record();
  }
  return out;
}

std::string thma_program(std::string_view name) { return find_outside_program(name); }

std::string thma_missing_advice(std::string_view name) {
  return start_files::missing_program_advice(xtalmath::upper(name), EXEPATH(name));
}

}  // namespace orvex
