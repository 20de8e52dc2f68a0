// The element-properties browser: periodic table, data dialog, SFAC entries and radii.
#include "orvex/model/element_browser.hpp"

#include <algorithm>
#include <cmath>

#include "dlgkit/dlgkit.hpp"
#include "fortio/edit.hpp"
#include "orvex/model/fprime.hpp"
#include "orvex/model/model_services.hpp"
#include "orvex/model/periodic_table.hpp"
#include "orvex/model/scattering_factors.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/dialogs.hpp"
#include "winkit/screen.hpp"
#include "winkit/state.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

ElementBrowserState ELEMENT_BROWSER;

namespace {

const char* const xray_title = "Dispersion coefficients and absorption cross-section";
const char* const neutron_title = "Neutron scattering and absorption cross-sections";

// The crystal data's wavelength: the model's when above 0, else Mo K-alpha.
double model_wavelength() {
  const double lambda = STRUCTURE_MODEL.wavelength;
  return lambda > 0 ? lambda : 0.71073;
}

// The crystal data's probe. Only "neutron" selects neutron data; every other text is taken as
// X-rays in both the look-up and the dialog, so that values and layout always agree.
std::string probe_radiation() {
  const ModelServices& services = model_services();
  std::string probe = services.probe_radiation ? xtalmath::lower(xtalmath::trim_right(services.probe_radiation())) : "";
  return probe == "neutron" ? probe : std::string("x-ray");
}

void set_xray_labels(ElementBrowserState& b) {
  static const char* const names[9] = {"a1", "b1", "a2", "b2", "a3", "b3", "a4", "b4", "c"};
  for (std::size_t i = 0; i < 9; ++i) b.coefficients[i] = names[i];
  b.columns = {"f '", "f \"", "mu"};
}

void set_neutron_labels(ElementBrowserState& b) {
  for (std::size_t i = 0; i < 8; ++i) b.coefficients[i].clear();
  b.coefficients[8] = "coh b (real)";
  b.columns = {"coh b(imag)", "incoh Xs", "absorb Xs"};
}

void copy_values(ElementBrowserState& b) { std::copy(b.values.begin(), b.values.end(), b.shown.begin()); }

// The dispersion values for the wavelength: the element table's for Mo, Cu and Ag K-alpha (tested
// in this order, each within 0.01 A), FPRIME's for any other.
void choose_dispersion(ElementBrowserState& b) {
  auto take = [&](int first, const char* label) {  // 1-based property number of f'
    for (std::size_t i = 0; i < 3; ++i) b.dispersion[i] = b.values[static_cast<std::size_t>(first - 1) + i];
    b.radiation = label;
  };
  const double lambda = b.wavelength;
  if (std::abs(lambda - 0.71073) <= 0.01) {
    take(13, "MoK(alpha)");
  } else if (std::abs(lambda - 1.54187) <= 0.01) {
    take(10, "CuK(alpha)");
  } else if (std::abs(lambda - 0.56085) <= 0.01) {
    take(16, "AgK(alpha)");
  } else {
    int order = 2;
    double wavelength = lambda;
    FPRIME(b.symbol, order, wavelength, b.dispersion[0], b.dispersion[1], b.dispersion[2]);
    b.radiation = "synchrotron";
  }
}

void set_neutron_values(ElementBrowserState& b) {
  b.dispersion = {b.values[9], b.values[10], b.values[11]};
  b.radiation.clear();
}

void refresh_dialog() {
  ElementBrowserState& b = ELEMENT_BROWSER;
  for (double& v : b.shown) winkit::WINDOWUPDATEREAL(v);
  for (double& v : b.dispersion) winkit::WINDOWUPDATEREAL(v);
  for (std::string& s : b.coefficients) winkit::WINDOWUPDATECHAR(s);
  for (std::string& s : b.columns) winkit::WINDOWUPDATECHAR(s);
  winkit::WINDOWUPDATECHAR(b.title);
  winkit::WINDOWUPDATECHAR(b.radiation);
  winkit::WINDOWUPDATEINT(b.curve_enabled);
}

void look_up(ElementBrowserState& b, bool neutron) {
  std::string name;
  int z = 0;
  if (neutron)
    NEUTRON_LOOKUP(b.symbol, z, name, b.values);
  else
    PROP_LOOKUP(b.symbol, z, name, b.values);
  copy_values(b);
}

}  // namespace

int ELPROP7() {
  ElementBrowserState& b = ELEMENT_BROWSER;
  b.neutron_layout = false;
  b.title = xray_title;
  look_up(b, false);
  choose_dispersion(b);
  set_xray_labels(b);
  b.curve_enabled = 1;
  refresh_dialog();
  return 2;
}

int ELPROP8() {
  ElementBrowserState& b = ELEMENT_BROWSER;
  b.neutron_layout = true;
  b.title = neutron_title;
  look_up(b, true);
  set_neutron_labels(b);
  set_neutron_values(b);
  b.curve_enabled = 0;
  refresh_dialog();
  return 2;
}

int ELPROP9() {
  ElementBrowserState& b = ELEMENT_BROWSER;
  xtalmath::FormFactorCoefficients a{};
  std::copy_n(b.shown.begin(), a.size(), a.begin());
  double fp = b.dispersion[0], fpp = b.dispersion[1], mu = b.dispersion[2];
  if (b.neutron_layout) {
    fp = 0;
    fpp = b.dispersion[0];
    mu = b.wavelength * b.dispersion[2] / 1.798 + b.dispersion[1];
    if (xtalmath::trim_right(b.symbol) == "H") MODIFYHABSXS(mu);
  }
  append_sfac_entry(FULLPATH("SFAC.OUT"), sfac_entry(b.symbol, a, fp, fpp, mu, b.shown[18], b.shown[20]));
  return 2;
}

void MODIFYHABSXS(double& value) {
  double edited = value;
  using namespace dlgkit;
  OVXOPENDIALOGBOXW("Absorption cross-section");
  OVXTEXTW("The absorption cross-section for Hydrogen has been");
  OVXNEWLINEW();
  OVXTEXTW("calculated from the empirical formula of Howard et al.");
  OVXNEWLINEW();
  OVXTEXTW("(1987), J. Appl. Cryst, 20, 120. This calculated value");
  OVXNEWLINEW();
  OVXTEXTW("may be modified here");
  OVXNEWLINEW();
  OVXCENTERW();
  OVXTEXTW("Absorption cross-section ");
  OVXEDITREALW(edited, 10);
  int result = 0, ctl = 0;
  OVXCLOSEDIALOGBOXW(1, result, ctl);
  if (result == 1) value = edited;
}

int ELPROP5() {
  PROGRAMINFOMESSAGE(
      "This program displays the elemental properties stored%nlby Orvex.   At present it is only "
      "possible to change the%nlatomic radii dynamically,  all other parameters are for%nl"
      "information purposes only. Data are available for probe%nlradiations of X-ray and "
      "neutrons at given wavelengths.%nl%nlThe X-ray form-factor curves are shown for rigid "
      "atoms%nland with Uiso = 0.03 and 0.05 A2%nl%nlClick on the Write SFAC button to write an "
      "SFAC entry%nlfor the selected element to the file SFAC.OUT");
  return 2;
}

void PROP_DISPLAY(const std::string& name, int z) {
  ElementBrowserState& b = ELEMENT_BROWSER;
  set_xray_labels(b);
  copy_values(b);
  b.dispersion = {b.values[12], b.values[13], b.values[14]};
  b.radiation.clear();
  b.title = xray_title;
  b.neutron_layout = false;
  b.xray = 1;
  b.neutron = 0;
  b.curve_enabled = 1;
  if (b.probe == "neutron") {
    b.title = neutron_title;
    b.neutron_layout = true;
    b.xray = 0;
    b.neutron = 1;
    b.curve_enabled = 0;
    set_neutron_labels(b);
    set_neutron_values(b);
  } else {
    choose_dispersion(b);
  }
  b.atomic_number_text.clear();
  fortio::append(b.atomic_number_text, fortio::I(10), z);
  b.weight_text.clear();
  fortio::append(b.weight_text, fortio::F(10, 3), b.values[20]);
  b.density_text.clear();
  fortio::append(b.density_text, fortio::F(10, 3), b.values[21]);
  std::string shown_name = name, shown_symbol = b.symbol;
  double wavelength = b.wavelength;

  using namespace dlgkit;
  const std::string caption = xtalmath::padded(name, 13);
  OVXOPENDIALOGBOXW("Elemental data for " + caption);
  OVXOPENBOXW("depressed", "");
  OVXOPENBOXW("named", "Scattering coefficients");
  for (std::size_t i = 0; i < 9; ++i) {
    OVXREADONLYREALW(b.shown[i], 10);
    OVXWRITESTRINGW(b.coefficients[i], 12, 0);
    OVXNEWLINEW();
  }
  OVXCLOSEBOXW();
  OVXOPENBOXW("invisible", "");
  const char* const rows[5] = {"Name", "Symbol", "Atomic number", "Atomic weight", "Density (g cm-3)"};
  std::string* texts[5] = {&shown_name, &shown_symbol, &b.atomic_number_text, &b.weight_text, &b.density_text};
  for (int i = 0; i < 5; ++i) {
    OVXTEXTW(rows[i]);
    OVXTABW();
    OVXWRITESTRINGW(*texts[i], 13, 0);
    OVXNEWLINEW();
  }
  OVXCLOSEBOXW();
  OVXOPENBOXW("named", "Atomic radii");
  OVXTEXTW("Covalent (\u00c5)");
  OVXEDITREALEXW(b.shown[18], 5, 0.01, 0, 0);
  OVXNEWLINEW();
  OVXTEXTW("Van der Waals (\u00c5)");
  OVXEDITREALEXW(b.shown[19], 5, 0.01, 0, 0);
  OVXCLOSEBOXW();
  OVXOPENBOXW("named", "Probe radiation");
  OVXTEXTW("Wavelength");
  OVXREADONLYREALW(wavelength, 8);
  OVXNEWLINEW();
  int no_grey = 1;
  OVXRADIOBUTTONEXW("X-ray", b.xray, 1, 0, no_grey, ELPROP7);
  OVXRADIOBUTTONEXW("Neutron", b.neutron, 1, 0, no_grey, ELPROP8);
  OVXGANGW(2, {b.xray, b.neutron});
  OVXCLOSEBOXW();
  OVXNEWLINEW();
  OVXOPENBOXW("scored", "");
  OVXWRITESTRINGW(b.title, 50, 0);
  OVXNEWLINEW();
  OVXWRITESTRINGW(std::string_view(" "), 12, 0);
  for (std::string& column : b.columns) OVXWRITESTRINGW(column, 11, 0);
  OVXNEWLINEW();
  OVXWRITESTRINGW(b.radiation, 12, 0);
  for (double& v : b.dispersion) OVXREADONLYREALW(v, 10);
  OVXCLOSEBOXW();
  OVXCLOSEBOXW();
  OVXNEWLINEW();
  OVXRIGHTJUSTIFYW();
  OVXBUTTONEXW("&Show Form-factor curve", 20, 0, 1, 1, b.curve_enabled, ELPROP3);
  OVXBUTTONEXW("&Write SFAC entry", 15, 1, 1, 0, no_grey, ELPROP9);
  OVXBUTTONW("&Update radii", 10, 0);
  OVXBUTTONW("&Close", 10, 0);
  int result = 0, ctl = 0;
  OVXCLOSEDIALOGBOXW(0, result, ctl);
  if (result == 3) {
    b.values[18] = b.shown[18];
    b.values[19] = b.shown[19];
  }
}

int ELPROP2() {
  ElementBrowserState& b = ELEMENT_BROWSER;
  const double covalent = b.working_radii[0], vdw = b.working_radii[1];
  if (b.z >= 1 && b.z <= element_count && covalent > 0 && vdw > 0) {
    ElementRow& row = ELEMENT_TABLE.row(b.z);
    row.props[18] = covalent;
    row.props[19] = vdw;
  }
  return 2;
}

int ELPROP1() {
  ElementBrowserState& b = ELEMENT_BROWSER;
  b.probe = probe_radiation();
  b.wavelength = model_wavelength();
  if (winkit::CLEARWINSTRING("CALL_BACK_REASON") != "MOUSE_LEFT_CLICK") return 2;
  const auto press = periodic_table_press();
  if (!press) return 2;
  b.z = PERIODIC_TABLE_REGION.layout.element_at(press->first, press->second);
  if (b.z == 0) return 2;
  b.symbol = "  ";
  std::string name;
  int z = b.z;
  if (b.probe == "x-ray")
    PROP_LOOKUP(b.symbol, z, name, b.values);
  else
    NEUTRON_LOOKUP(b.symbol, z, name, b.values);
  b.name = name;
  PROP_DISPLAY(name, b.z);
  b.working_radii = {b.values[18], b.values[19]};
  ELPROP2();
  b.working_radii = {0, 0};
  b.z = 0;
  return 2;
}

void CREATEELEMENTWINDOW(int width, int height) {
  static int region = element_region_handle;
  region = element_region_handle;
  set_periodic_table_region(region, width, height);

  using namespace dlgkit;
  OVXOPENDIALOGBOXW("DataBase");
  OVXMINIMIZEICONW("ovxico");
  OVXSTARTINGCALLBACKW(PERTABLE1);
  OVXADDPIVOTW();
  OVXSETCURSORW("CURSOR_ARROW");
  OVXOPENGRAPHICSWINDOWEXW(width, height, "black,full_mouse_input", region, 1, ELPROP1, nullptr);
  OVXNEWLINEW();
  OVXRIGHTJUSTIFYW();
  OVXBUTTONW("&Close", 0, 1);
  int no_grey = 1;
  OVXBUTTONEXW("&Info", 0, 0, 1, 0, no_grey, ELPROP5);
  int result = 0, ctl = 0;
  OVXCLOSEDIALOGBOXW(0, result, ctl);
}

void RUN_ELEMENT_PROPS() {
  ERASE_FILE(FULLPATH("SFAC.OUT"));
  int screen_width = 0, screen_height = 0;
  winkit::GETWINDOWSIZE(screen_width, screen_height);
  int width = 0, height = 0;
  PeriodicTableLayout::region_size(screen_width, screen_height, width, height);
  CREATEELEMENTWINDOW(width, height);
}

}  // namespace orvex
