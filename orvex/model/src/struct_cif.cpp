// STRUCT.CIF, written through the CIF toolbox.
#include "orvex/model/struct_cif.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <string>

#include "ciftbx/numb.hpp"
#include "ciftbx/toolbox.hpp"
#include "xtalmath/crystal_cell.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

// Writes one CIF data block from a crystal data sheet, the accepted values and some extra content.
// Items go out in a fixed order through small helpers that set the value column and record the
// first refusal; at the end the file is closed, or purged if something was refused. Where the
// sheet keeps both a number and the text it was read from, the text is written only while it still
// parses to that number, within a relative 1e-9 (absolute below 1). An edited number therefore
// replaces its outdated text.
bool gives(const std::string& text, double value) {
  const auto read = ciftbx::parse_numb(text);
  return read && std::abs(read->value - value) <= 1e-9 * std::max(1.0, std::abs(value));
}

}  // namespace

// The clock is read as local time and the offset is attached as given, without converting the time
// to it, so the caller must pass the offset of the local zone. An empty offset gives "-00:00", the
// RFC 3339 mark for an unknown one.
std::string cif_creation_date(std::string_view time_offset) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  const std::string offset(xtalmath::trim(time_offset));
  return std::string(stamp) + (offset.empty() ? "-00:00" : offset);
}

// The neutron flag overrides the wavelength. For X-rays, decimals tells the lookup how precisely
// the wavelength was written.
std::string cif_radiation_type(double wavelength, bool neutron, int decimals) {
  if (neutron) return "neutron";
  return xtalmath::radiation_type_text(wavelength, decimals);
}

// error is filled for not_opened and failed; on written it is left as the caller had it.
StructCifWrite write_struct_cif(const std::filesystem::path& file, const CrystalDataSheet& sheet,
                                const AcceptedCrystalData& accepted, const StructCifContent& content,
                                std::string& error) {
  ciftbx::Toolbox tbx;
  tbx.CIFTBX_INIT();
  tbx.SET_LINE_(80);
  tbx.INIT_(31, 32, 33, 0);
  if (!tbx.PFILE_(file.string())) {
    error = tbx.ERRMESS_();
    return StructCifWrite::not_opened;
  }
  tbx.SET_PLZERO_(true);

  // Every write is checked: one refused item leaves the old file in place rather than a new one
  // that lacks it.
  bool ok = true;
  auto check = [&](bool written) {
    // Only the first refusal is kept: later items are still attempted, but their messages do not
    // replace the one that explains the failure.
    if (!written && ok) {
      ok = false;
      error = tbx.ERRMESS_();
    }
  };
  auto item = [&](std::string_view name, std::string_view value) {
    tbx.SET_PPOSVAL_(36);
    check(tbx.PCHAR_(name, value));
  };
  // Values pass through float, which holds about seven significant digits. The cell parameters
  // below use PNUMD_ with doubles instead.
  auto number = [&](std::string_view name, double value, double su = 0) {
    tbx.SET_PPOSVAL_(36);
    check(tbx.PNUMB_(name, static_cast<float>(value), static_cast<float>(su)));
  };
  // A measurement nobody gave (0 on the sheet) is "?", CIF's "not known", never 0.
  auto measured = [&](std::string_view name, double value) {
    if (value > 0)
      number(name, value);
    else
      item(name, "?");
  };

  tbx.SET_PPOSVAL_(36);
  check(tbx.PDATA_(content.block_name));
  item("_audit_creation_method", "Orvex routine-INITIALISE");
  item("_audit_creation_date", content.creation_date);

  // With no atom types the loop is left out altogether, since a CIF loop needs at least one row.
  if (!content.type_symbols.empty()) {
    tbx.SET_TABL_(true);
    check(tbx.PLOOP_("_atom_type_symbol"));
    check(tbx.PLOOP_("_atom_type_number_in_cell"));
    tbx.SET_TABL_(false);
    for (std::size_t t = 0; t < content.type_symbols.size(); ++t) {
      // Values must alternate symbol, count to match the two headings declared above; the blank
      // name marks them as loop values.
      check(tbx.PCHAR_(" ", content.type_symbols[t]));
      // A symbol without a matching count gets 0, so a short count list does not shift the
      // columns.
      const int count = t < content.type_counts.size() ? content.type_counts[t] : 0;
      check(tbx.PNUMB_(" ", static_cast<float>(count), 0.0f));
    }
    tbx.SET_TABL_(true);
  }

  static constexpr std::string_view cell_names[6] = {"_cell_length_a",    "_cell_length_b",   "_cell_length_c",
                                                     "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
  for (int i = 0; i < 6; ++i) {
    tbx.SET_PPOSVAL_(36);
    check(tbx.PNUMD_(cell_names[i], sheet.cell.parameters()[i], sheet.cell_su[i]));
  }
  number("_cell_formula_units_Z", sheet.z);
  // A figure goes back as its file wrote it (293(2), 0.30) while it is still the number the sheet holds.
  auto measured_as_written = [&](std::string_view name, double value, const std::string& text) {
    // With a text "293(2)" and a value of 293 the text goes out, uncertainty included; if the
    // value has become 100, the plain number does. A text that reads as 0 falls through to
    // measured and becomes "?".
    if (gives(text, value) && value > 0)
      item(name, text);
    else
      measured(name, value);
  };
  // Unlike measured_as_written this has no rule for zero: a size of 0 is written as a number and
  // not as "?".
  auto number_as_written = [&](std::string_view name, double value, const std::string& text) {
    if (gives(text, value))
      item(name, text);
    else
      number(name, value);
  };
  // The wavelength as its file wrote it ("1.00000", not 1), else in the five decimals of a CELL card.
  const std::string wavelength =
      gives(sheet.wavelength_text, sheet.wavelength) ? sheet.wavelength_text : wavelength_digits(sheet.wavelength);
  measured_as_written("_cell_measurement_temperature", sheet.temperature, sheet.temperature_text);
  item("_cell_measurement_wavelength", wavelength);
  measured("_cell_measurement_reflns_used", sheet.reflections_used);
  measured("_cell_measurement_theta_max", sheet.theta_max);
  measured("_cell_measurement_theta_min", sheet.theta_min);
  measured_as_written("_diffrn_ambient_temperature", sheet.temperature, sheet.temperature_text);
  // Neutron needs its own flag set and the X-ray flag clear; with both or neither set the probe is
  // "x-ray".
  const bool neutron = sheet.neutron != 0 && sheet.xray == 0;
  item("_diffrn_radiation_probe", neutron ? "neutron" : "x-ray");
  // The radiation follows the wavelength, so that no later CIF pairs a Cu wavelength with Mo radiation.
  item("_diffrn_radiation_type", cif_radiation_type(sheet.wavelength, neutron, xtalmath::decimals_written(wavelength)));
  item("_diffrn_radiation_wavelength", wavelength);
  item("_exptl_crystal_description", sheet.description);
  item("_exptl_crystal_colour", sheet.colour);
  number_as_written("_exptl_crystal_size_max", accepted.size_max, accepted.size_texts[0]);
  number_as_written("_exptl_crystal_size_mid", accepted.size_mid, accepted.size_texts[1]);
  number_as_written("_exptl_crystal_size_min", accepted.size_min, accepted.size_texts[2]);
  // Without a positive density the value item is omitted, and the method item says why.
  if (sheet.density > 0) {
    number("_exptl_crystal_density_meas", sheet.density);
    item("_exptl_crystal_density_method", sheet.density_method);
  } else {
    item("_exptl_crystal_density_method", "not measured");
  }
  const std::string formula = formula_item_text(accepted.symbols, accepted.counts);
  item("_chemical_formula_moiety", formula);
  item("_chemical_formula_sum", formula);
  item("_chemical_compound_source", "synthesis as described");

  const bool modern = content.new_symmetry_names;
  // CIF's _space_group_crystal_system has no "rhombohedral" value, so it is written as trigonal;
  // the older item name gets the same word.
  const std::string system = accepted.crystal_system == "rhombohedral" ? "trigonal" : accepted.crystal_system;
  // The flag picks the newer or the older CIF names for all four symmetry items together, so one
  // file does not mix the two sets.
  item(modern ? "_space_group_crystal_system" : "_symmetry_cell_setting", system);
  item(modern ? "_space_group_name_H-M_alt" : "_symmetry_space_group_name_H-M", sheet.space_group);
  item(modern ? "_space_group_name_Hall" : "_symmetry_space_group_name_Hall", accepted.hall);
  number(modern ? "_space_group_IT_number" : "_symmetry_Int_Tables_number", accepted.spacegroup_number);

  static constexpr std::string_view computing_names[7] = {
      "_computing_data_collection",     "_computing_cell_refinement",      "_computing_data_reduction",
      "_computing_structure_solution",  "_computing_structure_refinement", "_computing_molecular_graphics",
      "_computing_publication_material"};
  // Names and sheet entries are paired by index alone, so sheet.computing must keep the order of
  // this list.
  for (int k = 0; k < 7; ++k) item(computing_names[k], sheet.computing[static_cast<std::size_t>(k)]);

  if (!ok) {
    tbx.PURGE_();
    return StructCifWrite::failed;
  }
  // Closing can fail too, so written is returned only after it has succeeded.
  if (!tbx.CLOSE_()) {
    error = tbx.ERRMESS_();
    return StructCifWrite::failed;
  }
  return StructCifWrite::written;
}

}  // namespace orvex
