/*
 * Creates, reads back and rewrites the CRYSIN text that hands a structure's crystal data to
 * DIRDIF, and clears away the files the program leaves. read_crysin_facts takes the data from
 * struct.cif and crysin_text lays them out in ten lines. read_crysin_panel cuts such a text by
 * fixed columns into values for editing, and edited_crysin joins them into lines again. Writers
 * and reader share the column positions and the order of the lines, so a change in one needs the
 * same change in the others.
 */
#include "orvex/refine/dirdif.hpp"

#include "ciftbx/toolbox.hpp"
#include "fortio/edit.hpp"
#include "fortio/error.hpp"
#include "fortio/format.hpp"
#include "fortio/read.hpp"
#include "fortio/record.hpp"
#include "fortio/whole_number.hpp"
#include "orvex/refine/parst.hpp"
#include "syskit/file_info.hpp"
#include "syskit/file_ops.hpp"
#include "xtalmath/text.hpp"

#include <cmath>

namespace orvex {

namespace {

using fortio::F;
using fortio::I;

// With the default width the data of a line begin in column 9. WAVE and HKLF are padded to 9, so
// theirs begin in column 10, where read_crysin_panel looks for the radiation.
std::string keyword(std::string_view word, std::size_t width = 8) { return xtalmath::padded(word, width); }

std::string first(std::string_view text, std::size_t n) {
  return std::string(text.substr(0, std::min(text.size(), n)));
}

// Gives 60 columns without a line end: three lengths with four decimals, then three angles with
// three. The Format for the CELL line in read_crysin_panel mirrors this layout. The uncertainties
// are printed the same way.
std::string cell_fields(const std::array<double, 6>& v) {
  std::string out;
  fortio::Record r(out);
  r << F(10, 4) << v[0] << v[1] << v[2] << F(10, 3) << v[3] << v[4] << v[5];
  return out;
}

// Each pair fills 1 + 2 + 5 = 8 columns, so C with 24 gives " C    24". read_crysin_panel steps
// through the line in eights and depends on this width.
std::string formula_fields(const std::vector<std::pair<std::string, int>>& pairs) {
  std::string out;
  fortio::Record r(out);
  for (const auto& [symbol, count] : pairs)
    r << fortio::lit(" ") << fortio::A(2) << xtalmath::padded(first(symbol, 2), 2) << I(5) << count;
  return out;
}

// Columns count from 1 and both ends are included: columns 2 to 3 of "ABCD" are "BC". A short text
// gives what it has, and one that ends before the first column gives an empty string.
std::string columns(std::string_view text, std::size_t from, std::size_t to) {
  if (text.size() < from) return {};
  return std::string(text.substr(from - 1, std::min(to, text.size()) - from + 1));
}

}  // namespace

std::string radiation_symbol(double lambda) {
  if (lambda > 2.1) return "Cr";
  if (lambda > 1.8) return "Fe";
  if (lambda > 1.4) return "Cu";
  if (lambda > 0.68) return "Mo";
  if (lambda > 0.48) return "Ag";
  return "Mo";
}

// Returns either facts or a message: each early return leaves result.facts unset and says why. The
// data block has to carry the structure's name, and the symbol, wavelength, Z and all six cell
// items must be present.
CrysinFactsRead read_crysin_facts(const std::filesystem::path& file, std::string_view structure_name) {
  CrysinFactsRead result;
  ciftbx::Toolbox cif;
  cif.CIFTBX_INIT();
  if (!syskit::is_file(file) || !cif.OCIF_(file.string())) {
    result.message = "Cannot open struct.cif";
    return result;
  }
  if (!cif.DATA_(xtalmath::trim(structure_name))) {
    result.message = "data_ name in struct.cif is wrong ?";
    return result;
  }
  CrysinFacts facts;
  bool found = true;
  std::string symbol;
  // The second name is tried when the first is absent, since CIF dictionaries have used both for
  // the same symbol.
  if (!cif.CHAR_("_symmetry_space_group_name_H-M", symbol) && !cif.CHAR_("_space_group_name_H-M_alt", symbol))
    found = false;
  facts.space_group = first(xtalmath::trim(symbol), 10);
  double su = 0, z = 0;
  // The read stands left of && so that it is carried out even after an earlier item was missing.
  found = cif.NUMD_("_cell_measurement_wavelength", facts.wavelength, su) && found;
  found = cif.NUMD_("_cell_formula_units_Z", z, su) && found;
  constexpr std::array<std::string_view, 6> items = {"_cell_length_a",    "_cell_length_b",   "_cell_length_c",
                                                     "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
  std::array<double, 6> cell{};
  for (std::size_t k = 0; k < items.size(); ++k) found = cif.NUMD_(items[k], cell[k], facts.su[k]) && found;
  if (!found) {
    result.message = "Insufficient information in struct.cif";
    return result;
  }
  facts.cell = xtalmath::UnitCell(cell);
  // Z and the counts of the cell go to crysin as whole numbers.
  const std::optional<int> whole_z = fortio::whole_number(z);
  if (!whole_z) {
    result.message = "STRUCT.CIF: " + fortio::whole_number_refusal_words("_cell_formula_units_Z", z);
    return result;
  }
  // At least 1, so the division of the cell contents below cannot be by zero.
  facts.z = std::max(1, *whole_z);
  cif.SET_LOOP_(false);
  std::string type;
  // Walks the atom type loop row by row, and LOOP_() ends it when no further row is signalled.
  // With Z = 4, a type with 96 atoms in the cell enters the formula as 24.
  while (cif.CHAR_("_atom_type_symbol", type)) {
    double in_cell = 0, s = 0;
    cif.NUMD_("_atom_type_number_in_cell", in_cell, s);
    // Beyond the 20 pairs of the FORMUL line the types are left out.
    const std::optional<int> per_unit = fortio::whole_number(in_cell / facts.z);
    // Tested before the capacity, so a refused count stops the reading even for a type that would
    // be left out.
    if (!per_unit) {
      result.message =
          "STRUCT.CIF: " + fortio::whole_number_refusal_words("_atom_type_number_in_cell of " + type, in_cell);
      return result;
    }
    if (facts.formula.size() < crysin_pair_capacity)
      facts.formula.emplace_back(first(xtalmath::trim(type), 2), *per_unit);
    if (!cif.LOOP_()) break;
  }
  result.facts = std::move(facts);
  return result;
}

// Writes the ten lines in the order read_crysin_panel expects by index. The CELLSD, HKLF and END
// lines are later carried through an edit unchanged.
std::string crysin_text(std::string_view structure_name, const CrysinFacts& f) {
  const std::string symbol = xtalmath::padded(first(f.space_group, 10), 10);
  std::string out;
  out += keyword("CRYSIN") + xtalmath::padded(first(structure_name, 80), 80) + '\n';
  out += keyword("TITLE") + std::string(xtalmath::trim(structure_name)) + " in " + symbol + '\n';
  out += keyword("CELL") + cell_fields(f.cell.parameters()) + '\n';
  out += keyword("CELLSD") + cell_fields(f.su) + '\n';
  out += keyword("SPGR") + symbol + '\n';
  out += keyword("FORMUL") + formula_fields(f.formula) + '\n';
  std::string z;
  fortio::Record(z) << I(2) << f.z;
  out += keyword("Z") + z + '\n';
  out += keyword("WAVE", 9) + radiation_symbol(f.wavelength) + '\n';
  out += keyword("HKLF", 9) + "4\n";
  out += "END\n";
  return out;
}

// Gives nothing when the text has fewer than ten lines or a numeric field does not read. The raw
// lines are kept beside the cut values because edited_crysin copies some of them as they are.
std::optional<CrysinPanel> read_crysin_panel(std::string_view text) {
  const auto lines = start_files::lines_of(text);
  if (lines.size() < 10) return std::nullopt;
  CrysinPanel p;
  for (std::size_t k = 0; k < 10; ++k) p.lines[k] = first(lines[k], 255);
  p.title = columns(p.lines[1], 9, 255);
  try {
    std::array<double, 6>& c = p.cell;
    fortio::read(columns(p.lines[2], 9, 255), fortio::Format("(3F10.4,3F10.3)"), c[0], c[1], c[2], c[3], c[4], c[5]);
    fortio::read(columns(p.lines[6], 9, 255), fortio::Format("(I2)"), p.z);
    const std::string formula = columns(p.lines[5], 9, 255);
    // Column 1 of a pair is blank, 2 and 3 hold the symbol and 4 to 8 the count. A count of 0, as
    // blank columns give, marks the end of the formula.
    for (std::size_t k = 0; k < crysin_pair_capacity; ++k) {
      const std::string pair = columns(formula, k * 8 + 1, k * 8 + 8);
      int count = 0;
      fortio::read(pair.size() > 3 ? std::string_view(pair).substr(3) : std::string_view(), fortio::Format("(I5)"),
                   count);
      if (count == 0) break;
      // Three columns for a symbol of at most two letters leave a blank between neighbours, which
      // lets edited_crysin split the text into fields again.
      p.elements += xtalmath::padded(xtalmath::trim(columns(pair, 2, 3)), 3);
      std::string number;
      fortio::Record(number) << I(0) << count;
      p.numbers += xtalmath::padded(number, 5);
    }
  } catch (const fortio::Error&) {
    return std::nullopt;
  }
  p.radiation = columns(p.lines[7], 10, 11);
  p.space_group = columns(p.lines[4], 9, 28);
  return p;
}

std::optional<std::string> edited_crysin(const CrysinPanel& p) {
  const std::vector<std::string_view> symbols = start_files::fields_of(p.elements),
                                      numbers = start_files::fields_of(p.numbers);
  // Symbols and counts are paired by position. With three symbols and two counts the third symbol
  // is dropped.
  const std::size_t n = std::min({symbols.size(), numbers.size(), static_cast<std::size_t>(crysin_pair_capacity)});
  if (n == 0) return std::nullopt;
  std::vector<std::pair<std::string, int>> pairs;
  for (std::size_t k = 0; k < n; ++k) {
    // Typed values go to DIRDIF as they are; a number that does not read counts 0.
    int count = 0;
    try {
      count = std::stoi(std::string(numbers[k]));
    } catch (const std::exception&) {}
    pairs.emplace_back(first(symbols[k], 2), count);
  }
  std::string out = p.lines[0] + '\n';
  out += keyword("TITLE") + std::string(xtalmath::trim_right(p.title)) + '\n';
  out += keyword("CELL") + cell_fields(p.cell) + '\n';
  out += p.lines[3] + '\n';
  out += keyword("SPGR") + xtalmath::padded(first(p.space_group, 20), 20) + '\n';
  out += keyword("FORMUL") + formula_fields(pairs) + '\n';
  std::string z;
  fortio::Record(z) << I(2) << p.z;
  out += keyword("Z") + z + '\n';
  out += keyword("WAVE", 9) + first(p.radiation, 2) + '\n';
  out += p.lines[8] + '\n' + p.lines[9] + '\n';
  return out;
}

// Tries each name as listed and in lower case, and passes over files that cannot be removed. The
// result counts the removals that succeeded, so where both spellings exist as separate files they
// count as two.
int delete_dirdif_files(const std::filesystem::path& folder) {
  constexpr std::array<std::string_view, 28> names = {
      "LIS1",  "LIS2",  "BINFO", "BINDIF", "BINDOP", "DDSYST", "DDJOB",  "screen.txt", "CONDA", "FREFA",
      "FREFB", "FREFC", "RES",   "E100",   "BINFC",  "BINDUA", "CRYSDA", "SCHAKL",     "ATOLD", "BINS",
      "FMAP",  "ATMOD", "ATOMS", "DDLOG",  "INS",    "HKL",    "CRYSIN", "FREF"};
  int count = 0;
  for (const std::string_view name : names) {
    // The program writes some of these in lower case ("crysin"): either spelling is its file.
    for (const std::string& spelling : {std::string(name), xtalmath::lower(name)}) {
      try {
        if (syskit::remove_file(folder / spelling)) ++count;
      } catch (const std::exception&) {}
      // A name that is already lower case, such as screen.txt, needs no second attempt.
      if (spelling == xtalmath::lower(name)) break;
    }
  }
  return count;
}

// The count is right-aligned in two columns: 7 appears as " 7".
std::string dirdif_tidy_message(int count) {
  std::string n;
  fortio::Record(n) << I(2) << count;
  return "A total of   " + n + "  DIRDIF system files were deleted.";
}

}  // namespace orvex
