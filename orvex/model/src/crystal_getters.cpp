// The crystal-data getters.
#include "orvex/model/crystal_getters.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ciftbx/items.hpp"
#include "ciftbx/numb.hpp"
#include "ciftbx/syntax.hpp"
#include "ciftbx/toolbox.hpp"
#include "fortio/whole_number.hpp"
#include "orvex/model/crystal_data.hpp"
#include "orvex/model/spacegroups.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "syskit/text_file.hpp"
#include "text_files.hpp"
#include "xtalmath/crystal_cell.hpp"
#include "xtalmath/text.hpp"
#include "xtalmath/transform.hpp"

namespace orvex {

namespace {

namespace fs = std::filesystem;

using Names = std::initializer_list<std::string_view>;

// The first of the files that exists in the structure folder, with its text; nothing when none does. A file
// that exists but cannot be read gives no text (every item then takes its default).
struct CifText {
  std::string file;  // as it is spelled on disk
  std::string text;
};

// A file's lines, each ended by '\n' alone (a CR before it dropped), in one pass over the file's text; empty
// when it cannot be read. The getters of one sheet read the file a few dozen times, so that a file of many
// lines must not be taken apart into lines of their own first.
std::string cif_file_text(const fs::path& path) {
  std::string raw;
  try {
    raw = syskit::read_text_file(path);
  } catch (const std::exception&) {
    return {};
  }
  if (raw.find('\r') == std::string::npos) {
    if (!raw.empty() && raw.back() != '\n') raw += '\n';
    return raw;
  }
  std::string text;
  text.reserve(raw.size() + 1);
  for (std::size_t p = 0; p < raw.size();) {
    const std::size_t e = std::min(raw.find('\n', p), raw.size());
    std::size_t len = e - p;
    if (len > 0 && raw[p + len - 1] == '\r') --len;
    text.append(raw, p, len) += '\n';
    p = e + 1;
  }
  return text;
}

std::optional<CifText> first_file(Names files) {
  for (std::string_view name : files) {
    if (const auto path = existing_file(FULLPATH(name))) {
      CifText cif{path->filename().string(), {}};
      cif.text = cif_file_text(*path);
      return cif;
    }
  }
  return std::nullopt;
}

bool named(std::string_view name, Names names) {
  return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return xtalmath::iequals(name, n); });
}

// Every value of the items `names` in the first of `files` that exists, in file order, until `take` says
// that it has what it wants (returns false).
void each_value(Names files, Names names, const std::function<bool(const ciftbx::ItemValue&)>& take) {
  const auto cif = first_file(files);
  if (!cif) return;
  ciftbx::scan_items(cif->text, [&](const ciftbx::ItemValue& v) { return !named(v.name, names) || take(v); });
}

// A number from a value, with or without its standard uncertainty; nothing for a null or a text.
std::optional<double> number_value(std::string_view raw) {
  const auto n = ciftbx::parse_numb(ciftbx::item_text(raw));
  if (!n) return std::nullopt;
  return n->value;
}

// A count of a CIF (Z, reflections used, F000) as the getters give it; one beyond the whole numbers of an int
// is no count, and is given as a missing one is (0).
int nearest_int(double v) { return fortio::whole_number(v).value_or(0); }

// The first value of the item gives the text; a blank or null value ("?", ".") gives the default.
std::string first_text(Names files, Names names, const std::string& fallback) {
  std::string t;
  each_value(files, names, [&](const ciftbx::ItemValue& v) {
    t = ciftbx::item_text(v.raw);
    return false;
  });
  return t.empty() ? fallback : t;
}

// The first value of the item decides: its number, or nothing when it does not read.
std::optional<double> first_number(Names files, Names names) {
  std::optional<double> n;
  each_value(files, names, [&](const ciftbx::ItemValue& v) {
    n = number_value(v.raw);
    return false;
  });
  return n;
}

// The first value of the item that reads as a number.
std::optional<double> first_readable_number(Names files, Names names) {
  std::optional<double> n;
  each_value(files, names, [&](const ciftbx::ItemValue& v) {
    n = number_value(v.raw);
    return !n;
  });
  return n;
}

// Every value of the item, the last one counting; a value that does not read ends with 0.
double last_number(Names files, Names names) {
  double result = 0;
  each_value(files, names, [&](const ciftbx::ItemValue& v) {
    const auto n = number_value(v.raw);
    result = n.value_or(0);
    return n.has_value();
  });
  return result;
}

const Names struct_cif = {"struct.cif"};

}  // namespace

// ---- from the model ----

double F_GETCELLVOL() { return STRUCTURE_MODEL.cell.volume(); }

double F_GETCELLVOLERROR() { return cell_volume_su(STRUCTURE_MODEL); }

xtalmath::CellTies cell_ties_of(const StructureModel& m) {
  std::array<xtalmath::Mat3, MAX_OPERATORS> rotations{};
  const auto count = static_cast<std::size_t>(std::clamp(m.operator_count, 1, MAX_OPERATORS));
  for (std::size_t k = 0; k < count; ++k) rotations[k] = m.operators[k].rot;
  return xtalmath::cell_ties({rotations.data(), count});
}

double cell_volume_su(const StructureModel& m) {
  double v = 0, su = 0;
  xtalmath::CELL_VESD(m.cell.parameters(), m.cell_su, cell_ties_of(m), v, su);
  return su;
}

double F_GETMU() {
  const StructureModel& m = STRUCTURE_MODEL;
  const double v = F_GETCELLVOL();
  if (m.sfac_count <= 0 || v <= 5.0) return 0;
  double sum = 0;
  for (int t = 0; t < m.sfac_count; ++t) sum += m.unit_counts[t] * m.sfac_coefficients[t][sfac::ABSORPTION];
  return sum / v;
}

double F_GETF000() {
  const StructureModel& m = STRUCTURE_MODEL;
  double sum = 0;
  for (int t = 0; t < m.sfac_count; ++t) {
    const auto& f = m.sfac_coefficients[t];
    sum += m.unit_counts[t] * (f[0] + f[2] + f[4] + f[6] + f[8]);
  }
  return sum;
}

int F_IF000() { return nearest_int(F_GETF000()); }

double F_GETSINTL(int h, int k, int l) {
  return 0.5 * std::sqrt(std::max(STRUCTURE_MODEL.cell.inverse_d2(h, k, l), 0.0));
}

double F_GETLAMBDA() { return STRUCTURE_MODEL.wavelength > 0 ? STRUCTURE_MODEL.wavelength : 0.71073; }

std::string F_GETLATTICETYPE() {
  const StructureModel& m = STRUCTURE_MODEL;
  switch (m.lattice_point_count) {
  case 1: return "P";
  case 2: {
    const auto& t = m.lattice_translations[1];
    if (t[0] == 0) return "A";
    if (t[1] == 0) return "B";
    if (t[2] == 0) return "C";
    return "I";
  }
  case 3: return "R";
  default: return m.lattice_point_count >= 4 ? "F" : "P";
  }
}

std::string F_GETHMSPACEGROUP() {
  std::string hall, symbol;
  int number = 0;
  GS_SUB1(hall, symbol, number);
  if (number == 0 || symbol.empty() || symbol == "unknown") return "unknown";
  symbol = symbol.substr(0, symbol.find(':'));
  return std::string(xtalmath::trim_white(symbol.substr(0, 12)));
}

// ---- single CIF items ----

std::string F_GETCRYSTALSYSTEM1() {
  std::string s = xtalmath::lower(
      first_text({"struct.cif", "import.cif"}, {"_symmetry_cell_setting", "_space_group_crystal_system"}, "unknown"));
  if (s == "trigonalh") s = "trigonal";
  if (s != "unknown" && !s.empty()) s[0] = xtalmath::to_upper(s[0]);
  return s;
}

std::string F_GETCRYSTALCOLOR() { return xtalmath::lower(first_text(struct_cif, {"_exptl_crystal_colour"}, "")); }

// A morphology nobody gave is blank, as a colour or a size is: the sheet then asks for it, and a run that
// nobody sees stops naming the item, rather than publish a shape that nobody saw.
std::string F_GETCRYSTALDESCR() { return xtalmath::lower(first_text(struct_cif, {"_exptl_crystal_description"}, "")); }

std::string F_GETCRYSTALSIZE() {
  std::string joined;
  for (std::string_view name : {"_exptl_crystal_size_max", "_exptl_crystal_size_mid", "_exptl_crystal_size_min"})
    joined += first_text(struct_cif, {name}, "") + " ";
  return std::string(xtalmath::trim_white(joined));
}

std::optional<CifItem> struct_cif_item(std::string_view name) {
  const auto cif = first_file(struct_cif);
  if (!cif) return std::nullopt;
  std::optional<CifItem> item;
  ciftbx::scan_items(cif->text, [&](const ciftbx::ItemValue& v) {
    if (!xtalmath::iequals(v.name, name)) return true;
    item = CifItem{std::string(v.name), ciftbx::item_text(v.raw), cif->file, v.line};
    return false;
  });
  return item;
}

int F_GETIZ() {
  const auto z = first_number(struct_cif, {"_cell_formula_units_z"});
  return z ? nearest_int(*z) : 0;
}

std::string F_GETCHEMICALFORMULA() { return first_text({"struct.cif", "import.cif"}, {"_chemical_formula_sum"}, ""); }

std::string F_GETDENSITYMETHOD() { return first_text(struct_cif, {"_exptl_crystal_density_method"}, "not measured"); }

double F_GETEXPTDENSITY() { return last_number(struct_cif, {"_exptl_crystal_density_meas"}); }
std::string crystal_size_fault(double size) {
  if (!(size > 0)) return "a crystal's size is a length above 0 mm";
  if (size > LARGEST_CRYSTAL_SIZE)
    return "no crystal measured on a single-crystal diffractometer is larger than " +
           xtalmath::fixed(LARGEST_CRYSTAL_SIZE, 0) + " mm (a size is given in mm: 0.3, not 300)";
  return {};
}

std::string struct_cif_size_refusal() {
  for (std::string_view name : {"_exptl_crystal_size_max", "_exptl_crystal_size_mid", "_exptl_crystal_size_min"}) {
    const auto item = struct_cif_item(name);
    if (!item || item->text.empty()) continue;
    const std::string where = "The item " + item->name + " of " + item->file + " (line " + std::to_string(item->line) +
                              ") gives the crystal size " + item->text;
    const auto n = ciftbx::parse_numb(item->text);
    if (!n) return where + ", which is not a number: a CIF gives the size in mm as a number alone, without its unit";
    if (const std::string fault = crystal_size_fault(n->value); !fault.empty())
      return where + ", which is impossible: " + fault;
  }
  return {};
}

std::string struct_cif_refusal() {
  const auto path = existing_file(FULLPATH("struct.cif"));
  if (!path) return {};
  const std::string file = path->filename().string();
  // The getters read past a syntax error: what they would give the sheet (the first word of an unquoted
  // "pale violet") is not what the file meant, and the sheet would write it back as the file's.
  const ciftbx::SyntaxReport report = ciftbx::check_cif_syntax(*path);
  if (report.checked() && !report.errors.empty()) {
    const ciftbx::SyntaxError& first = report.errors.front();
    return file + " has syntax errors. Use CIF SYNTAX to locate these errors (the first, line " +
           std::to_string(first.line) + ": " + first.message + "). The crystal data are not taken from " + file +
           ", nor is it rewritten, until it is mended";
  }
  for (std::string_view name : {"_exptl_crystal_colour", "_exptl_crystal_description", "_chemical_formula_sum",
                                "_exptl_crystal_density_method"}) {
    const auto item = struct_cif_item(name);
    if (!item || item->text.size() <= STRUCT_CIF_TEXT_LENGTH) continue;
    return "The item " + item->name + " of " + item->file + " (line " + std::to_string(item->line) + ") is " +
           std::to_string(item->text.size()) + " characters long: the crystal-data sheet keeps at most " +
           std::to_string(STRUCT_CIF_TEXT_LENGTH) + " characters of it whole, and " + item->file +
           " is not rewritten with less. Mend the item in " + item->file;
  }
  return {};
}

namespace {

// A size no crystal has is not known, as a missing one is, so that no correction takes it.
double crystal_size_item(std::string_view name) {
  const double size = last_number(struct_cif, {name});
  return crystal_size_fault(size).empty() ? size : 0.0;
}

}  // namespace

double F_GETMINCRYSTSIZE() { return crystal_size_item("_exptl_crystal_size_min"); }
double F_GETMAXCRYSTSIZE() { return crystal_size_item("_exptl_crystal_size_max"); }

double F_GETMEANRADIUS() {
  const double mx = crystal_size_item("_exptl_crystal_size_max");
  const double md = crystal_size_item("_exptl_crystal_size_mid");
  const double mn = crystal_size_item("_exptl_crystal_size_min");
  if (!(mx > 0) || !(md > 0) || !(mn > 0)) return 0;
  // Three estimates of the radius of a crystal of that size, averaged: the sphere of the same
  // volume, half the edge of the cube of the same volume, and half the mean dimension.
  const double p = mx * md * mn;
  const double r1 = std::cbrt(3.0 * p / (4.0 * 3.1415927));
  const double r2 = 0.5 * std::cbrt(p);
  const double r3 = 0.5 * (mx + md + mn) / 3.0;
  return (r1 + r2 + r3) / 3.0;
}

int F_GETCELLREFLNS() {
  return nearest_int(last_number({"struct.cif", "datcol.cif", "dreduc.cif"}, {"_cell_measurement_reflns_used"}));
}

// The temperature of the measurement: a struct.cif that gives it only as the diffractometer's (the
// ambient temperature) gives it all the same, and a TEMP card must not stand in for it.
std::optional<double> cell_measurement_temperature() {
  return first_number({"struct.cif", "dreduc.cif"}, {"_cell_measurement_temperature", "_diffrn_ambient_temperature"});
}

std::optional<std::string> cell_measurement_temperature_text() {
  std::optional<std::string> text;
  each_value({"struct.cif", "dreduc.cif"}, {"_cell_measurement_temperature", "_diffrn_ambient_temperature"},
             [&](const ciftbx::ItemValue& v) {
               if (std::string t = ciftbx::item_text(v.raw); ciftbx::parse_numb(t)) text = std::move(t);
               return false;
             });
  return text;
}

namespace {

// The wavelength of item `name` in a CIF's text: a single value, or the row of a loop of wavelengths whose
// weight (`name`_wt) is 1, the first row where no weight says which (a diffractometer's CIF gives K-alpha-1 and
// K-alpha-2 so, the first with weight 1). Nothing when the item gives no number.
std::optional<StatedWavelength> stated_wavelength(const CifText& cif, std::string_view name) {
  const std::string weight_name = std::string(name) + "_wt";
  // The packets whose weight is 1, in file order as the scan gives them: looked up by a binary search, so
  // that a loop of many rows is read once.
  std::vector<ciftbx::ItemValue> values;
  std::vector<std::pair<int, std::size_t>> weight_one_rows;
  ciftbx::scan_items(cif.text, [&](const ciftbx::ItemValue& v) {
    if (xtalmath::iequals(v.name, name)) values.push_back(v);
    if (v.loop != 0 && xtalmath::iequals(v.name, weight_name))
      if (const auto n = number_value(v.raw); n && *n == 1) weight_one_rows.emplace_back(v.loop, v.row);
    return true;
  });
  std::sort(weight_one_rows.begin(), weight_one_rows.end());
  const auto weight_one = [&](const ciftbx::ItemValue& v) {
    return std::binary_search(weight_one_rows.begin(), weight_one_rows.end(), std::make_pair(v.loop, v.row));
  };
  const ciftbx::ItemValue* chosen = nullptr;
  for (const auto& v : values)
    if (number_value(v.raw) && (v.loop == 0 || weight_one(v))) {
      chosen = &v;
      break;
    }
  if (!chosen)
    for (const auto& v : values)
      if (number_value(v.raw)) {
        chosen = &v;
        break;
      }
  if (!chosen) return std::nullopt;
  StatedWavelength s;
  s.wavelength = *number_value(chosen->raw);
  s.file = cif.file;
  s.item = std::string(chosen->name);
  s.text = ciftbx::item_text(chosen->raw);
  s.line = chosen->line;
  s.fault = xtalmath::wavelength_fault(s.wavelength, {"the item " + s.item, s.file, s.line});
  return s;
}

}  // namespace

std::optional<StatedWavelength> cif_wavelength_in(std::string_view file) {
  const auto cif = first_file({file});
  if (!cif) return std::nullopt;
  for (std::string_view name : {"_diffrn_radiation_wavelength", "_cell_measurement_wavelength"})
    if (auto stated = stated_wavelength(*cif, name)) return stated;
  return std::nullopt;
}

std::optional<StatedWavelength> cif_wavelength() {
  for (std::string_view file : {"struct.cif", "dreduc.cif"})
    if (auto stated = cif_wavelength_in(file)) return stated;
  return std::nullopt;
}

std::optional<CifCell> cif_cell() {
  static constexpr std::string_view names[6] = {"_cell_length_a",    "_cell_length_b",   "_cell_length_c",
                                                "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
  for (std::string_view file : {"struct.cif", "dreduc.cif"}) {
    const auto cif = first_file({file});
    if (!cif) continue;
    std::array<std::optional<ciftbx::Numb>, 6> given;
    ciftbx::scan_items(cif->text, [&](const ciftbx::ItemValue& v) {
      for (std::size_t k = 0; k < 6; ++k)
        if (xtalmath::iequals(v.name, names[k]) && !given[k])
          given[k] = ciftbx::parse_numb(ciftbx::item_text(v.raw)).value_or(ciftbx::Numb{std::nan(""), 0});
      return true;
    });
    if (!std::all_of(given.begin(), given.end(), [](const auto& g) { return g.has_value(); })) continue;
    CifCell c;
    c.file = cif->file;
    for (std::size_t k = 0; k < 6; ++k) {
      c.cell[k] = given[k]->value;
      c.su[k] = given[k]->su;
    }
    if (const char* fault = xtalmath::crystal_cell_fault(xtalmath::UnitCell(c.cell)))
      c.fault = "the cell of " + c.file + " (" + std::string(names[0]) + " ... " + std::string(names[5]) +
                ") is no crystal's cell: " + fault;
    return c;
  }
  return std::nullopt;
}

std::optional<std::array<double, 6>> cif_cell_su(const std::array<double, 6>& cell) {
  const auto cif = first_file({"struct.cif", "dreduc.cif"});
  if (!cif) return std::nullopt;
  static constexpr std::string_view names[6] = {"_cell_length_a",    "_cell_length_b",   "_cell_length_c",
                                                "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
  std::array<std::optional<ciftbx::Numb>, 6> given;
  ciftbx::scan_items(cif->text, [&](const ciftbx::ItemValue& v) {
    for (std::size_t k = 0; k < 6; ++k)
      if (xtalmath::iequals(v.name, names[k]) && !given[k]) {
        given[k] = ciftbx::parse_numb(ciftbx::item_text(v.raw));
        if (!given[k]) given[k] = ciftbx::Numb{std::nan(""), 0};  // the first value decides, read or not
      }
    return true;
  });
  std::array<double, 6> su{};
  for (std::size_t k = 0; k < 6; ++k) {
    // The same cell to the digits either file writes: a cell card keeps four decimals of a length, three of
    // an angle.
    if (!given[k] || !(std::abs(given[k]->value - cell[k]) <= (k < 3 ? 0.00015 : 0.0015))) return std::nullopt;
    su[k] = given[k]->su;
  }
  return su;
}

double F_GETCELLTEMP() { return cell_measurement_temperature().value_or(293.0); }

double F_GETCELLMAXTHETA() {
  return first_readable_number({"struct.cif", "datcol.cif", "dreduc.cif"}, {"_cell_measurement_theta_max"})
      .value_or(0.0);
}

double F_GETCELLMINTHETA() {
  return first_readable_number({"struct.cif", "datcol.cif", "dreduc.cif"}, {"_cell_measurement_theta_min"})
      .value_or(0.0);
}

std::string F_GETPROBERADIATION() {
  return xtalmath::lower(first_text(struct_cif, {"_diffrn_radiation_probe"}, "x-ray"));
}

int F_GETSPGPNUMBER() {
  const auto n = first_readable_number(struct_cif, {"_symmetry_int_tables_number", "_space_group_it_number"});
  return n ? nearest_int(*n) : 0;
}

std::string point_group_of_number(int n) {
  struct Range {
    int last;
    const char* symbol;
  };
  static constexpr Range ranges[] = {
      {1, "1"},       {2, "-1"},      {5, "2"},    {9, "m"},     {15, "2/m"},  {24, "222"},   {46, "mm2"},
      {74, "mmm"},    {80, "4"},      {82, "-4"},  {88, "4/m"},  {98, "422"},  {110, "4mm"},  {122, "-42m"},
      {142, "4/mmm"}, {146, "3"},     {148, "-3"}, {174, "-6"},  {176, "6/m"}, {182, "622"},  {186, "6mm"},
      {190, "-62m"},  {194, "6/mmm"}, {199, "23"}, {206, "m-3"}, {214, "432"}, {220, "-43m"}, {230, "m-3m"}};
  if (n < 1 || n > 230) return "";
  // The trigonal groups alternate between their two point groups and do not follow ranges.
  if (n >= 149 && n <= 167) {
    switch (n) {
    case 149:
    case 151:
    case 153: return "312";
    case 150:
    case 152:
    case 154:
    case 155: return "321";
    case 156:
    case 158:
    case 160:
    case 161: return "3m1";
    case 157:
    case 159: return "31m";
    case 162:
    case 163: return "-31m";
    default: return "-3m1";
    }
  }
  if (n >= 168 && n <= 173) return "6";
  for (const Range& r : ranges)
    if (n <= r.last) return r.symbol;
  return "";
}

std::string F_GETPTGPSYMBOL() { return point_group_of_number(F_GETSPGPNUMBER()); }

// ---- the sheet's cell and computing texts ----

int F_GETCIFCELL() {
  std::optional<fs::path> file = existing_file(FULLPATH("struct.cif"));
  if (!file) file = existing_file(FULLPATH("dreduc.cif"));
  if (!file) {
    const auto& c = STRUCTURE_MODEL.cell;
    return c.a() + c.b() + c.c() > 3.0 ? 1 : 0;
  }
  CrystalDataSheet& s = CRYSTAL_DATA_SHEET;
  ciftbx::Toolbox tbx;
  tbx.CIFTBX_INIT();
  tbx.INIT_(31, 32, 33, 0);
  if (tbx.OCIF_(file->string()) && tbx.DATA_(PROJECT_STATE.structure_name)) {
    static constexpr std::string_view cell_names[6] = {"_cell_length_a",    "_cell_length_b",   "_cell_length_c",
                                                       "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
    std::array<double, 6> cell = s.cell.parameters();
    for (int i = 0; i < 6; ++i) {
      double v = 0, su = 0;
      if (tbx.NUMD_(cell_names[i], v, su)) {
        cell[i] = v;
        s.cell_su[i] = su;
      }
    }
    s.cell = xtalmath::UnitCell(cell);
    double v = 0, su = 0;
    if (tbx.NUMD_("_cell_measurement_reflns_used", v, su)) s.reflections_used = nearest_int(v);
    if (tbx.NUMD_("_cell_measurement_theta_max", v, su)) s.theta_max = v;
    if (tbx.NUMD_("_cell_measurement_theta_min", v, su)) s.theta_min = v;
    if (tbx.NUMD_("_cell_measurement_temperature", v, su)) s.temperature = v;
    if (tbx.NUMD_("_cell_measurement_wavelength", v, su)) s.wavelength = v;
  }
  tbx.PURGE_();
  return 1;
}

std::string solution_program_citation(std::string_view listing_name) {
  const std::string n = xtalmath::lower(xtalmath::trim_white(listing_name));
  if (n == "shelxs") return "SHELXS-97 (Sheldrick, G. M. (2008). Acta Cryst. A64, 112-122)";
  if (n == "shelxd") return "SHELXD (Schneider, T. R. & Sheldrick, G. M. (2002). Acta Cryst. D58, 1772)";
  if (n == "patsee") return "PATSEE (Egert, E. & Sheldrick, G. M. (1985). Acta Cryst. A41, 262-268)";
  if (n == "dirdif") return "DIRDIF99 (Beurskens, P. T. et al. (1999). University of Nijmegen)";
  if (n == "kob92") return "KOB92 (Orvex integrated structure solution, 1992)";
  if (n == "kob97") return "KOB97 (Orvex integrated structure solution, 1997)";
  if (n == "kob2002") return "KOB2002 (Orvex integrated structure solution, 2002)";
  if (n == "kob2004") return "KOB2004 (Orvex integrated structure solution, 2004)";
  return "SHELXS-86 (Sheldrick, G. M. (1990). Acta Cryst. A46, 467-473)";
}

int F_GETPROGRAMINFO() {
  auto& c = CRYSTAL_DATA_SHEET.computing;
  c[0] = c[1] = c[2] = "?";
  // Only programs that ran are credited: a solution program by its listing in the folder, the refinement
  // by SHELXL's (shelxl.lst, or the project's .lst); before either ran their texts stay unknown.
  std::string recent;
  OVXGETRECENTSOLVEFILE(FULLPATH("*.lst"), recent);
  c[3] = xtalmath::trim(recent).empty() ? "?" : solution_program_citation(recent);
  const bool refined = existing_file(FULLPATH("shelxl.lst")) || existing_file(FILE_NAME_TABLE[file_slot::lst]);
  c[4] = refined ? "SHELXL-97 (Sheldrick, G. M. (2008). Acta Cryst. A64, 112-122)" : "?";
  // The viewer the suite draws its structures with on Linux (MODELDRAW and the end of AUTO-START).
  c[5] = "RasMol (Sayle & Milner-White (1995). Trends Biochem. Sci. 20, 374-376)";
  c[6] = "Orvex publication routines (Orvex suite)";

  static constexpr std::string_view names[3] = {"_computing_data_collection", "_computing_cell_refinement",
                                                "_computing_data_reduction"};
  // Later values override earlier ones (a file that repeats an item in a second block).
  const auto cif = first_file({"dreduc.cif"});
  if (!cif) return 2;
  ciftbx::scan_items(cif->text, [&](const ciftbx::ItemValue& v) {
    for (std::size_t k = 0; k < 3; ++k)
      if (xtalmath::iequals(v.name, names[k])) {
        const std::string t = ciftbx::item_text(v.raw);
        c[k] = t.empty() ? std::string("?") : t.substr(0, 80);
      }
    return true;
  });
  return 2;
}

// ---- the syntax check ----

VcifResult run_vcif(std::string_view file) {
  VcifResult r;
  const fs::path named(std::string(xtalmath::trim_white(file)));
  const auto cif = existing_file(named.is_absolute() ? named : fs::path(FULLPATH(named.string())));
  if (!cif) {
    r.count = -1;
    r.reason = "no such file";
    return r;
  }
  const std::string checker = EXEPATH("vcifs");
  std::error_code ec;
  if (!fs::is_regular_file(checker, ec)) {
    r.reason = "the CIF checker " + checker + " is not installed";
    return r;
  }
  // The count is read from vcif.out: one left by an earlier run must not pass for this one's.
  const std::string out = FULLPATH("vcif.out");
  fs::remove(out, ec);
  // The file goes by its full path: a bare name would be looked up in the structure folder,
  // where a different file of that name may stand.
  const int status = OVXSYSCALL1(checker, std::vector<std::string>{fs::absolute(*cif, ec).string()}, start_and_wait);
  if (status < 0) {
    r.reason = "the CIF checker could not be started";
    return r;
  }
  std::ifstream in(out);
  long count = 0;
  if (!in || !(in >> count)) {
    r.reason = "the CIF checker left no count";
  } else if (count == -1) {
    r.count = -1;
    r.reason = "no such file";
  } else if (count < 0) {
    r.reason = "the CIF checker could not read the file";
  } else {
    r.count = static_cast<int>(count);
  }
  in.close();
  fs::remove(out, ec);
  return r;
}

int VCIF(std::string_view file) { return run_vcif(file).count; }

}  // namespace orvex
