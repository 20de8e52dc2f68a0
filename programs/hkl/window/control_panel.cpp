/*
 * Shows the settings a run has found in a dialog, lets the user change them and accept or refuse,
 * and sends the chosen space group symbol to another window. The panel works on local copies of
 * the lattice and Laue numbers and stores them in the shared PanelSettings once it is accepted.
 * Its own button opens a second dialog, which edits the absence flags and the chiral mark in the
 * same PanelSettings while the panel is still up.
 */
#include "control_panel.hpp"

#include <string>
#include <vector>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "gui/messaging.hpp"

namespace hkl {

namespace {

// In the order of the Lattice values, which count from 1: entry 0 is lattice 1. The list box
// selection is cast straight to Lattice, so reordering the names would select the wrong lattice.
const char* const lattice_names[8] = {"Primitive",  "A-Centered", "B-Centered",      "C-Centered",
                                      "I-Centered", "F-Centered", "R-Centered(obv)", "R-Centered(rev)"};

}  // namespace

void modify_absence_conditions(PanelSettings& s) {
  using namespace dlgkit;
  // Cleared before anything can return, so the mark holds only if the box is ticked and OK pressed
  // in this very call.
  s.chiral = 0;
  const std::vector<int> offered = offered_conditions(s.laue);
  if (offered.empty()) return;
  std::array<int, absence_conditions + 1> copy{};
  // Flags are numbered from 1, and any nonzero flag becomes 1 for its check box.
  for (std::size_t k = 1; k < copy.size(); ++k) copy[k] = s.flags[k] != 0 ? 1 : 0;
  int chiral = 0;
  OVXOPENDIALOGBOXW("Absence Conditions");
  OVXOPENBOXW("scored,named_l", "Systematic absences");
  for (std::size_t i = 0; i < offered.size(); ++i) {
    if (i > 0) OVXNEWLINEW();
    OVXCHECKBOXW(ABSENCE_CONDITION_TABLE[static_cast<std::size_t>(offered[i])],
                 copy[static_cast<std::size_t>(offered[i])]);
  }
  OVXCLOSEBOXW();
  OVXNEWLINEW();
  OVXCHECKBOXW("Check box if crystal is definitely chiral", chiral);
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  // OK is result 1 here, as the dialog has no button of its own; otherwise the flags stay as they
  // were.
  if (result != 1) return;
  // Flags of conditions not offered for this Laue class keep their values.
  for (int k : offered) s.flags[static_cast<std::size_t>(k)] = copy[static_cast<std::size_t>(k)];
  s.chiral = chiral != 0 ? 1 : 0;
}

bool confirm_settings(PanelSettings& s) {
  using namespace dlgkit;
  // Two blanks and the name, filled or cut to the 17 characters of the field: "R-Centered(obv)"
  // has 15 and just fits.
  const auto display = [](std::string_view name) {
    std::string t = "  " + std::string(name);
    t.resize(17, ' ');
    return t;
  };
  const std::string lattice_text = display(lattice_names[static_cast<int>(s.lattice) - 1]);
  const std::string laue_text = display(LAUE_CLASSES[static_cast<std::size_t>(s.laue)].name);
  std::vector<std::string> lattices(lattice_names, lattice_names + 8);
  std::vector<std::string> classes;
  // Entry 0 of the table is skipped, so that a position in the list, counted from 1, is the class
  // number itself.
  for (int c = 1; c <= laue_classes; ++c) classes.emplace_back(LAUE_CLASSES[static_cast<std::size_t>(c)].name);
  int n_lattices = 8, n_classes = laue_classes;
  int lattice = static_cast<int>(s.lattice), laue = s.laue;
  // The fields show the cell as six numbers: what is typed into them need close no cell.
  std::array<double, 6> cell = s.cell.parameters();
  int blue_r = 0, blue_g = 0, blue_b = 255, white_r = 255, white_g = 255, white_b = 255;

  OVXOPENDIALOGBOXW("AssignSpaceGroup Control Panel");
  OVXWINDOWPROPERTIESW("topmost,no_sysmenu");
  OVXOPENBOXW("raised", "");
  OVXTEXTW("The program has automatically chosen the following settings :");
  OVXNEWLINEW();
  // A caption in blue and the setting on white.
  const auto setting = [&](std::string_view caption, const std::string& value) {
    OVXTEXTCOLORW(blue_r, blue_g, blue_b);
    OVXTEXTW(caption);
    OVXTEXTCOLORDEFAULTW();
    OVXTEXTW(" ");
    OVXBACKGROUNDCONTROLCOLORW(white_r, white_g, white_b);
    OVXWRITESTRINGW(std::string_view(value), 17, 0);
  };
  setting("Lattice type", lattice_text);
  OVXTEXTW("  ");
  setting("Laue symmetry", laue_text);
  OVXNEWLINEW();
  OVXTEXTW("If these are not suitable, please select the correct settings and check the absence conditions");
  OVXCLOSEBOXW();
  OVXNEWLINEW();
  OVXOPENBOXW("invisible", "");
  OVXOPENBOXW("scored,named_l", "Unit cell constants");
  static const char* const labels[3][2] = {{"a", "alpha"}, {"b", "beta"}, {"c", "gamma"}};
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) OVXNEWLINEW();
    OVXTEXTW(labels[i][0]);
    OVXEDITREALW(cell[i], 6);
    OVXTEXTW(labels[i][1]);
    OVXEDITREALW(cell[i + 3], 6);
  }
  OVXCLOSEBOXW();
  OVXCLOSEBOXW();
  OVXNEWLINEW();
  OVXCENTERW();
  int enabled = 1;
  OVXBUTTONEXW("Check/modify absence conditions", 32, 0, 1, 0, enabled, [&s, &laue] {
    s.laue = laue;  // the conditions offered follow the class selected now
    modify_absence_conditions(s);
    return 2;
  });
  OVXNEWLINEW();
  OVXOPENBOXW("scored,named_l", "Lattice type");
  OVXLISTBOXW(17, 7, lattices, n_lattices, lattice);
  OVXCLOSEBOXW();
  OVXOPENBOXW("scored,named_l", "Laue symmetry");
  OVXLISTBOXW(17, 7, classes, n_classes, laue);
  OVXCLOSEBOXW();
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  // OK and Cancel follow the panel's own button: Cancel is the last of the three.
  if (result == 3) return false;
  // A number outside the list leaves the earlier setting in place.
  if (lattice >= 1 && lattice <= 8) s.lattice = static_cast<Lattice>(lattice);
  if (laue >= 1 && laue <= laue_classes) s.laue = laue;
  return true;
}

// An empty or all-blank symbol sends no message.
void report_space_group(std::string_view symbol) {
  if (symbol.find_first_not_of(' ') == std::string_view::npos) return;
  gui::send_message("ORVEXMAIN", space_group_message(symbol));
}

}  // namespace hkl
