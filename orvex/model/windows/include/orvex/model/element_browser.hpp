// The element-properties browser: a periodic table whose elements open a data dialog with the
// contents of ELEMENT_TABLE (form factors, dispersion terms for the current wavelength or neutron
// data, radii, weight, density), from which SHELX SFAC entries are collected in SFAC.OUT, the
// form-factor curve is plotted and the two atomic radii are changed for the rest of the run.
#pragma once

#include <array>
#include <string>

#include "orvex/model/element_table.hpp"

namespace orvex {

// The graphics-region handle of the browser window.
inline constexpr int element_region_handle = 4113;

// The state of the element on display, overwritten by every pick.
struct ElementBrowserState {
  int z = 0;                                // 0 when none
  std::string symbol = "  ";                // 2 characters
  std::string name = std::string(13, ' ');  // 13 characters
  std::string probe = "x-ray";              // "x-ray" or "neutron"
  double wavelength = 0.71073;
  ElementProperties values{};                          // as the look-up gave them
  std::array<double, element_property_count> shown{};  // bound to the dialog's fields
  std::array<double, 3> dispersion{};                  // f', f'', mu or the neutron cross-sections
  bool neutron_layout = false;                         // the dialog shows neutron data
  std::string title, radiation;
  std::array<std::string, 3> columns;
  std::array<std::string, 9> coefficients;
  std::string atomic_number_text, weight_text, density_text;
  std::array<double, 2> working_radii{};  // passed to ELPROP2
  int xray = 1, neutron = 0;              // the radio buttons
  int curve_enabled = 1;                  // the form-factor button, while X-ray is chosen
};
extern ElementBrowserState ELEMENT_BROWSER;

// Model-menu entry: deletes SFAC.OUT in the structure folder (each start begins a fresh file) and
// runs the browser over a region of 0.7 x 0.6 of the screen.
void RUN_ELEMENT_PROPS();
// Builds and runs the periodic-table window "DataBase" until it is closed.
void CREATEELEMENTWINDOW(int width, int height);

// Mouse callback of the table: a left click on an element looks it up (X-ray or neutron data by
// the crystal data's probe radiation), shows the data dialog and afterwards stores its radii.
int ELPROP1();
// Writes the working radii into ELEMENT_TABLE as the element's covalent and van der Waals radii
// when an element is on display and both radii are greater than 0.
int ELPROP2();
// "&Show Form-factor curve", its drawing and its printing.
int ELPROP3();
int ELPROP4();
int ELPROP6();
// "&Info".
int ELPROP5();
// The "X-ray" and "Neutron" radio buttons.
int ELPROP7();
int ELPROP8();
// "&Write SFAC entry": appends the element's two-line SFAC entry to SFAC.OUT.
int ELPROP9();

// The data dialog of the element on display; returns when it closes.
void PROP_DISPLAY(const std::string& name, int z);

// The hydrogen absorption cross-section dialog: OK returns the edited value, Cancel keeps it.
void MODIFYHABSXS(double& value);

}  // namespace orvex
