// The window "CAD4 Diffractometer Angles": four-circle setting angles of a reflection from the
// project's orientation matrix (calculate_cad4_angles of model_load.hpp).
#pragma once

#include "orvex/model/model_load.hpp"

namespace orvex {

// The state of the window's fields (shared with its Calculate callback F_GETANG).
extern Cad4AngleCalculator CAD4_ANGLES;

// Data-menu entry: the calculator window over the project's .omx file.
void GET_CAD4_ANGLES();
// The Calculate button: angles of the current indices into CAD4_ANGLES.
int F_GETANG();

}  // namespace orvex
