/*
 * Asks whether to check the direction cosines: 1 for a ticked box, -1 for an unticked one, 0
 * unless the dialog returns 1.
 */
#include "orvex/reflections/direction_cosines_dialog.hpp"

#include "dlgkit/buttons.hpp"
#include "dlgkit/frame.hpp"

namespace orvex {

int SETDIRCOSCHECK() {
  int check = 1;
  dlgkit::OVXOPENDIALOGBOXW("Direction Cosines");
  dlgkit::OVXCHECKBOXW("Check direction cosines for self consistency", check);
  int result = 0, state = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(1, result, state);
  if (result != 1) return 0;
  return check == 1 ? 1 : -1;
}

}  // namespace orvex
