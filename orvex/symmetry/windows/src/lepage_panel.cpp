// The LePage control panel.
#include "orvex/symmetry/lepage_panel.hpp"

#include <cmath>
#include <span>
#include <string>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"

namespace orvex {

int DISPLAYLEPAGEBOX(char& lattice, LepageParameters& parameters, std::array<int, 2>& flags) {
  using namespace dlgkit;
  parameters[6] = 1.0;
  parameters[7] = 1.0;
  parameters[8] = 0.1;

  // Edit variables of this opening; the window binds them, so they live until it has closed.
  std::array<double, 6> cell{};
  for (std::size_t k = 0; k < 6; ++k) cell[k] = parameters[k];
  double crit = parameters[7];
  double metr = parameters[8];
  int determinant = static_cast<int>(std::round(parameters[6]));
  std::array<std::string, 7> items{"Primitive", "I-centred", "R-centred", "F-centred",
                                   "A-centred", "B-centred", "C-centred"};
  int item_count = 7;
  int selection = 1;
  for (int k = 0; k < 7; ++k)
    if (items[static_cast<std::size_t>(k)].front() == lattice) {
      selection = k + 1;
      break;
    }

  OVXOPENDIALOGBOXW("LEPAGE Control Panel");
  OVXOPENBOXW("named", "UNIT CELL");
  OVXOPENBOXW("invisible", "");
  static constexpr const char* axis_labels[3] = {"a :", "b :", "c :"};
  static constexpr const char* angle_labels[3] = {"alpha :", "beta :", "gamma :"};
  for (std::size_t k = 0; k < 3; ++k) {
    OVXWRITESTRINGW(std::string_view(axis_labels[k]), 3, 1);
    OVXEDITREALW(cell[k], 7);
    OVXWRITESTRINGW(std::string_view(angle_labels[k]), 6, 1);
    OVXEDITREALW(cell[k + 3], 7);
    if (k < 2) OVXNEWLINEW();
  }
  OVXCLOSEBOXW();
  OVXSPACEW();
  OVXSPACEW();
  OVXOPENBOXW("invisible", "");
  OVXWRITESTRINGW(std::string_view("Lattice :"), 7, 1);
  OVXLISTBOXW(8, 5, std::span<std::string>(items), item_count, selection);
  OVXCLOSEBOXW();
  OVXCLOSEBOXW();

  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXOPENBOXW("named", "ACCEPTANCE CRITERIA");
  OVXWRITESTRINGW(std::string_view("2-fold axis (deg) :"), 11, 0);
  OVXEDITREALEXW(crit, 6, 0.0, 0.0, 1.0);
  OVXFORMFEEDW();
  OVXWRITESTRINGW(std::string_view("metrical (Å) :"), 11, 0);
  OVXEDITREALEXW(metr, 6, 0.0, 0.0, 1.0);
  OVXCLOSEBOXW();
  OVXOPENBOXW("named", "SUPER/SUB-CELLS");
  OVXCHECKBOXW("Search for sub-cells", flags[0]);
  OVXFORMFEEDW();
  OVXCHECKBOXW("Search for super-cells", flags[1]);
  OVXGANGCONTROLW(2, std::span<int>(flags));
  OVXFORMFEEDW();
  OVXTEXTW("Determinant of cell transformation");
  OVXEDITINTEGEREXW(determinant, 4, 0, 1, 4);
  OVXCLOSEBOXW();

  int result = 0;
  int state = 0;
  OVXCLOSEDIALOGBOXW(1, result, state);
  if (result != 1) return 2;
  for (std::size_t k = 0; k < 6; ++k) parameters[k] = cell[k];
  parameters[6] = determinant;
  parameters[7] = crit;
  parameters[8] = metr;
  lattice = items[static_cast<std::size_t>(selection >= 1 && selection <= 7 ? selection - 1 : 0)].front();
  return 1;
}

}  // namespace orvex
