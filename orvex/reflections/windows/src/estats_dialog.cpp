// The crystal-data dialog of the E statistics: cell and su, formula and Z, with the Z estimate.
#include "orvex/reflections/estats_dialog.hpp"

#include <algorithm>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/reflections/estats.hpp"
#include "winkit/state.hpp"
#include "xtalmath/text.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex {

namespace {

// The formula as typed, without the blanks that pad its field.
std::string typed_formula(const std::array<char, 80>& text) {
  return std::string(xtalmath::trim(std::string_view(text.data(), text.size())));
}

}  // namespace

int DISPLAYESTATSDATABOX(xtalmath::UnitCell& cell, std::array<double, 6>& su, std::string& formula, int& z) {
  using namespace dlgkit;
  // The window binds these and the button reads them; they live until it has closed. The fields hold
  // the six numbers as typed, which close no cell while one is being edited.
  static std::array<double, 6> edit_cell;
  edit_cell = cell.parameters();
  std::array<double, 6> edit_su = su;
  std::array<char, 80> formula_text{};
  formula_text.fill(' ');
  std::copy_n(formula.begin(), std::min<std::size_t>(formula.size(), 80), formula_text.begin());
  int edit_z = z;

  auto estimate = [&formula_text, &edit_z]() {
    STRUCTURE_MODEL.cell = xtalmath::UnitCell(edit_cell);
    const int estimated = estimate_z(xtalmath::UnitCell(edit_cell), typed_formula(formula_text), edit_z);
    if (estimated != edit_z) {
      edit_z = estimated;
      winkit::WINDOWUPDATEINT(edit_z);
    }
    return 2;
  };

  OVXOPENDIALOGBOXW("Unit Cell and Crystal Data");
  OVXOPENBOXW("scored,named_l", "Unit Cell Parameters");
  static constexpr const char* labels[2][3] = {{"a", "b", "c"}, {"alpha", "beta", "gamma"}};
  for (std::size_t box = 0; box < 2; ++box) {
    OVXOPENBOXW("invisible", "");
    OVXRIGHTJUSTIFYW();
    OVXWRITESTRINGW(std::string_view("esd"), 6, 0);
    OVXFORMFEEDW();
    for (std::size_t row = 0; row < 3; ++row) {
      OVXWRITESTRINGW(std::string_view(labels[box][row]), box == 0 ? 4 : 8, 1);
      OVXEDITREALW(edit_cell[3 * box + row], 7);
      OVXEDITREALW(edit_su[3 * box + row], 7);
      if (row < 2) OVXFORMFEEDW();
    }
    OVXCLOSEBOXW();
  }
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXOPENBOXW("named_l", "Chemical formula");
  OVXTEXTW("Enter chemical formula, e.g. C6 H12 O6:");
  OVXFORMFEEDW();
  OVXEDITSTRINGW(gui::TextRef(formula_text.data(), formula_text.size()), 50);
  OVXFORMFEEDW();
  OVXTEXTW("Formula units per cell Z");
  OVXSPACEW();
  OVXEDITINTEGERW(edit_z, 3);
  OVXMOVECONTROLW(0.3);
  int grey = 0;
  OVXBUTTONEXW("&Estimate Z", 8, 0, 1, 0, grey, estimate);
  OVXCLOSEBOXW();
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);

  cell = xtalmath::UnitCell(edit_cell);
  su = edit_su;
  formula = typed_formula(formula_text);
  z = edit_z;
  // The estimate button comes first among the push buttons: OK is the second, Cancel the third.
  return result == 2 ? 2 : 3;
}

}  // namespace orvex
