// The crystal-data property sheet: its three pages over CRYSTAL_DATA_SHEET, the space-group and Z
// buttons, and "Initialise Files" / "Edit STRUCT.CIF", the job shown through the sheet.
#include "orvex/model/crystal_data_sheet.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "ciftbx/numb.hpp"
#include "dlgkit/dlgkit.hpp"
#include "gui/value.hpp"
#include "gui/winio.hpp"
#include "orvex/model/crystal_data.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/spacegroup_chooser.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/project_state.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

using xtalmath::trim;

// The sheet's text fields as the window edits them: blank-padded buffers of fixed length, copied
// from and back to CRYSTAL_DATA_SHEET around each showing of the sheet.
struct SheetTexts {
  std::array<char, 12> crystal_system{};
  std::array<char, 10> space_group{};
  std::array<char, 80> description{}, colour{}, size_text{}, formula{}, density_method{};
  std::array<std::array<char, 80>, 7> computing{};
  // The cell and its s.u.s, each column of three with one number of decimals (a = 7.7160 beside
  // b = 8.6638, not 7.716): a, b, c, their s.u.s, alpha, beta, gamma, their s.u.s.
  std::array<std::array<char, 12>, 12> cell{};
  // The wavelength and the temperature as their files write them ("0.70000", "100(2)"), not as the
  // shortest number ("0.7", "100"): the digits and the s.u. are the measurement's.
  std::array<char, 12> wavelength{}, temperature{};
};
SheetTexts sheet_texts;

template <std::size_t N>
void to_buffer(std::array<char, N>& buffer, std::string_view text) {
  buffer.fill(' ');
  std::copy_n(text.begin(), std::min(text.size(), N), buffer.begin());
}

template <std::size_t N>
std::string from_buffer(const std::array<char, N>& buffer) {
  return std::string(trim(std::string_view(buffer.data(), N)));
}

// Whether a number's text still gives the number the sheet holds.
bool gives(const std::string& text, double value) {
  const auto read = ciftbx::parse_numb(text);
  return read && std::abs(read->value - value) <= 1e-9 * std::max(1.0, std::abs(value));
}

// The wavelength's text as its file wrote it while that gives the sheet's number, else in the five decimals
// of a CELL card.
std::string wavelength_text(const CrystalDataSheet& s) {
  return gives(s.wavelength_text, s.wavelength) ? s.wavelength_text : wavelength_digits(s.wavelength);
}

// The temperature's text as its file wrote it, s.u. and all, while that gives the sheet's number.
std::string temperature_text(const CrystalDataSheet& s) {
  return gives(s.temperature_text, s.temperature) ? s.temperature_text : gui::real_field_text(s.temperature);
}

// The decimals a value needs to be shown in full (at most 6).
int decimals_of(double v) {
  const std::string text = gui::real_field_text(v);
  const auto point = text.find('.');
  if (point == std::string::npos || text.find('e') != std::string::npos) return 0;
  return std::min(6, static_cast<int>(text.size() - point - 1));
}

// The twelve numbers behind the cell text fields, in the page's columns of three: a b c, their s.u.s,
// alpha beta gamma, their s.u.s.
struct CellField {
  bool su;
  std::size_t index;  // in the cell's six numbers
};
CellField cell_field(std::size_t k) {
  const std::size_t column = k / 3;
  return {column % 2 != 0, k % 3 + (column >= 2 ? 3 : 0)};
}
double cell_number(const CrystalDataSheet& s, std::size_t k) {
  const CellField f = cell_field(k);
  return f.su ? s.cell_su[f.index] : s.cell.parameters()[f.index];
}

// The cell and its s.u.s into the text fields: per column the decimals of its longest value, at least
// 4 for lengths and 3 for angles.
void cell_texts_from_sheet(CrystalDataSheet& s) {
  for (std::size_t first = 0; first < 12; first += 3) {
    int decimals = first < 6 ? 4 : 3;
    for (std::size_t k = first; k < first + 3; ++k) decimals = std::max(decimals, decimals_of(cell_number(s, k)));
    for (std::size_t k = first; k < first + 3; ++k) {
      char text[32];
      std::snprintf(text, sizeof text, "%.*f", decimals, cell_number(s, k));
      to_buffer(sheet_texts.cell[k], text);
    }
  }
}

// The cell typed into the sheet into `s`; false, with the text that is not a number, when one is not.
bool cell_from_texts(CrystalDataSheet& s, std::string& wrong) {
  std::array<double, 12> values{};
  for (std::size_t k = 0; k < 12; ++k) {
    const std::string text = from_buffer(sheet_texts.cell[k]);
    if (text.empty()) continue;  // a blank entry is 0
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), values[k]);
    if (error != std::errc() || end != text.data() + text.size()) {
      wrong = text;
      return false;
    }
  }
  std::array<double, 6> cell{};
  for (std::size_t k = 0; k < 12; ++k) {
    const CellField f = cell_field(k);
    (f.su ? s.cell_su : cell)[f.index] = values[k];
  }
  s.cell = xtalmath::UnitCell(cell);
  return true;
}

// The wavelength and temperature typed into the sheet into `s`; the words for an entry that is not a number,
// empty when both are. A text left as it was shown changes nothing; a new one is the user's, with its digits,
// and no longer the file's (whose place the words that refuse it would otherwise name).
std::string measurement_from_texts(CrystalDataSheet& s) {
  const std::string wavelength = from_buffer(sheet_texts.wavelength);
  const std::string temperature = from_buffer(sheet_texts.temperature);
  const auto typed_wavelength = ciftbx::parse_numb(wavelength);
  if (!typed_wavelength)
    return wavelength.empty() ? "Please give the wavelength."
                              : "The wavelength entry " + literal_text(wavelength) + " is not a number.";
  std::optional<ciftbx::Numb> typed_temperature;
  if (!temperature.empty() && !(typed_temperature = ciftbx::parse_numb(temperature)))
    return "The temperature entry " + literal_text(temperature) + " is not a number.";
  if (wavelength != wavelength_text(s)) {
    s.wavelength = typed_wavelength->value;
    s.wavelength_text = wavelength;
    s.wavelength_place = {};
  }
  if (temperature != temperature_text(s)) {
    s.temperature = typed_temperature ? typed_temperature->value : 0;  // a blank entry is 0: not known
    s.temperature_text = temperature;
  }
  return {};
}

void texts_from_sheet(CrystalDataSheet& s) {
  SheetTexts& t = sheet_texts;
  cell_texts_from_sheet(s);
  to_buffer(t.wavelength, wavelength_text(s));
  to_buffer(t.temperature, temperature_text(s));
  to_buffer(t.crystal_system, s.crystal_system);
  to_buffer(t.space_group, s.space_group);
  to_buffer(t.description, s.description);
  to_buffer(t.colour, s.colour);
  to_buffer(t.size_text, s.size_text);
  to_buffer(t.formula, s.formula);
  to_buffer(t.density_method, s.density_method);
  for (std::size_t k = 0; k < 7; ++k) to_buffer(t.computing[k], s.computing[k]);
}

void texts_to_sheet(CrystalDataSheet& s) {
  const SheetTexts& t = sheet_texts;
  s.crystal_system = from_buffer(t.crystal_system);
  s.space_group = from_buffer(t.space_group);
  s.description = from_buffer(t.description);
  s.colour = from_buffer(t.colour);
  s.size_text = from_buffer(t.size_text);
  s.formula = from_buffer(t.formula);
  s.density_method = from_buffer(t.density_method);
  for (std::size_t k = 0; k < 7; ++k) s.computing[k] = from_buffer(t.computing[k]);
}

void dialog_field_label(std::string_view label, int width) { dlgkit::OVXWRITESTRINGW(label, width, 0); }

// Shows the sheet; true for OK.
bool show_sheet(int mode) {
  F_PAGEIN1();
  F_PAGEIN2();
  F_PAGEIN3();
  const std::string caption = mode == 0 ? "Structure Data for " + std::string(trim(PROJECT_STATE.structure_name))
                                        : std::string("Edit STRUCT.CIF");
  dlgkit::OVXOPENDIALOGBOXW(caption);
  dlgkit::OVXLOADPROPERTYSHEETSW(3, std::span<int>(PROPERTY_PAGE_IDS.data(), 3));
  int result = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(1, result, ctl);
  return result == 1;
}

// The sheet over `s` (CRYSTAL_DATA_SHEET, whose numbers the pages edit in place); true for OK. A cell
// entry that is not a number is named, and the sheet shown again.
bool edit_sheet(CrystalDataSheet& s, int mode) {
  texts_from_sheet(s);
  for (;;) {
    if (!show_sheet(mode)) return false;
    std::string wrong;
    if (!cell_from_texts(s, wrong)) {
      OVXINFOMESSAGE("The cell entry " + literal_text(wrong) + " is not a number.");
      continue;
    }
    const std::string fault = measurement_from_texts(s);
    if (fault.empty()) break;
    OVXINFOMESSAGE(fault);
  }
  texts_to_sheet(s);
  return true;
}

}  // namespace

int F_PAGEIN1() {
  using namespace dlgkit;
  CrystalDataSheet& s = CRYSTAL_DATA_SHEET;
  int result = 0, ctl = 0;
  OVXCREATEPROPSHEETW(PROPERTY_PAGE_IDS[0]);
  OVXOPENDIALOGBOXW("Unit Cell Data");
  static constexpr std::string_view length_labels[3] = {"a :", "b :", "c :"};
  static constexpr std::string_view angle_labels[3] = {"alpha :", "beta :", "gamma :"};
  auto column = [&](std::string_view heading, const std::string_view* labels, std::size_t first) {
    OVXOPENBOXW("invisible", "");
    OVXWRITESTRINGW(heading, 16, 0);
    for (std::size_t k = 0; k < 3; ++k) {
      OVXNEWLINEW();
      if (labels) OVXWRITESTRINGW(labels[k], 7, 0);
      OVXEDITSTRINGW(sheet_texts.cell[first + k], 8);
    }
    OVXCLOSEBOXW();
  };
  column("Cell lengths(A)", length_labels, 0);
  column("su (esd)", nullptr, 3);
  column("Cell angles(deg)", angle_labels, 6);
  column("su (esd)", nullptr, 9);
  OVXNEWLINEW();
  OVXOPENBOXW("named", "Cell refinement");
  OVXWRITESTRINGW("Reflns used :", 12, 0);
  OVXEDITINTEGERW(s.reflections_used, 7);
  OVXWRITESTRINGW("Min. theta :", 12, 0);
  OVXEDITREALW(s.theta_min, 7);
  OVXNEWLINEW();
  OVXWRITESTRINGW("Max. theta :", 12, 0);
  OVXEDITREALW(s.theta_max, 7);
  OVXWRITESTRINGW("Temp. (K) :", 12, 0);
  OVXEDITSTRINGW(sheet_texts.temperature, 7);
  OVXNEWLINEW();
  // Without a value the files say "not known" rather than take a made-up one.
  OVXWRITESTRINGW("A value of 0 is written as ? (not known).", 40, 0);
  OVXCLOSEBOXW();
  OVXNEWLINEW();
  OVXOPENBOXW("named", "Probe radiation");
  OVXWRITESTRINGW("Wavelength (\xC3\x85) :", 16, 0);
  OVXEDITSTRINGW(sheet_texts.wavelength, 7);
  OVXRADIOBUTTONW("X-ray", s.xray);
  OVXRADIOBUTTONW("neutron", s.neutron);
  OVXGANGW(2, {s.xray, s.neutron});
  OVXNEWLINEW();
  // Where the figure came from, and a plain word when no file gave it.
  static std::string source;
  source = s.wavelength_source.empty()
               ? "No file states it: " + xtalmath::fixed(ASSUMED_WAVELENGTH, 5) + " (Mo K-alpha) is assumed."
               : "From " + s.wavelength_source + ".";
  OVXWRITESTRINGW(source, 48, 0);
  OVXCLOSEBOXW();
  OVXNEWLINEW();
  OVXOPENBOXW("named", "Reflection file format");
  OVXRADIOBUTTONW("HKLF 3  - data as F", s.hklf3);
  OVXRADIOBUTTONW("HKLF 4  - data as F-squared", s.hklf4);
  OVXGANGW(2, {s.hklf3, s.hklf4});
  OVXCLOSEBOXW();
  OVXCLOSEDIALOGBOXW(0, result, ctl);
  return 1;
}

int F_PAGEIN2() {
  using namespace dlgkit;
  CrystalDataSheet& s = CRYSTAL_DATA_SHEET;
  SheetTexts& t = sheet_texts;
  int result = 0, ctl = 0;
  static int grey = 1;
  OVXCREATEPROPSHEETW(PROPERTY_PAGE_IDS[1]);
  OVXOPENDIALOGBOXW("Crystal Data");
  auto text_row = [](std::string_view label, std::span<char> field) {
    dialog_field_label(label, 16);
    OVXEDITSTRINGW(field, 35);
    OVXNEWLINEW();
  };
  text_row("Chemical formula :", t.formula);
  text_row("Colour :", t.colour);
  text_row("Crystal morphology :", t.description);
  text_row("Crystal size (mm) :", t.size_text);
  text_row("Lattice setting :", t.crystal_system);
  text_row("Meas. density method  :", t.density_method);
  dialog_field_label("Meas. density (g cm-3) :", 16);
  OVXEDITREALW(s.density, 11);
  OVXNEWLINEW();
  dialog_field_label("Space group (H-M) :", 16);
  OVXEDITSTRINGW(t.space_group, 10);
  OVXMOVECONTROLW(0.3);
  OVXBUTTONEXW("&Browse...", 8, 0, 1, 0, grey, [] { return F_P2SPGR(); });
  OVXNEWLINEW();
  dialog_field_label("Z (no. formula units) :", 16);
  OVXEDITINTEGERW(s.z, 11);
  OVXMOVECONTROLW(0.3);
  OVXBUTTONEXW("&Estimate Z", 8, 0, 1, 0, grey, [] { return F_P2ZESTIM(); });
  OVXCLOSEDIALOGBOXW(0, result, ctl);
  return 1;
}

int F_PAGEIN3() {
  using namespace dlgkit;
  SheetTexts& t = sheet_texts;
  int result = 0, ctl = 0;
  OVXCREATEPROPSHEETW(PROPERTY_PAGE_IDS[2]);
  OVXOPENDIALOGBOXW("Computer Programs");
  static constexpr std::string_view labels[7] = {
      "Data collection :",      "Cell refinement :",    "Data reduction :",      "Structure solution :",
      "Structure refinement :", "Molecular graphics :", "Publication material :"};
  for (std::size_t k = 0; k < 7; ++k) {
    dialog_field_label(labels[k], 16);
    OVXEDITSTRINGW(t.computing[k], 35);
    if (k + 1 < 7) OVXNEWLINEW();
  }
  OVXCLOSEDIALOGBOXW(0, result, ctl);
  return 1;
}

int F_P2SPGR() {
  std::string symbol;
  GETSPACEGROUPNAME(symbol);
  if (trim(symbol) != "unknown") {
    to_buffer(sheet_texts.space_group, trim(symbol));
    gui::window_update(sheet_texts.space_group.data());
  }
  return 2;
}

int F_P2ZESTIM() {
  CrystalDataSheet& s = CRYSTAL_DATA_SHEET;
  // The cell as it is typed on the first page.
  std::string wrong;
  cell_from_texts(s, wrong);
  STRUCTURE_MODEL.cell = s.cell;
  if (s.cell.a() + s.cell.b() + s.cell.c() <= 3.0) return 2;
  const auto z = estimate_z(F_GETCELLVOL(), from_buffer(sheet_texts.formula));
  if (!z) return 2;
  s.z = *z;
  gui::window_update(&s.z);
  if (*z == 0) OVXINFOMESSAGE("Error processing chemical formula");
  return 2;
}

int F_CREATEINS(int mode) { return run_crystal_data_job(mode, edit_sheet); }

}  // namespace orvex
