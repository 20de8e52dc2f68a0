// Data > Serial Detectors > CAD4 Utilities > "Datcol HKL File": CAD4HKL's job and control panel.
#pragma once

#include "orvex/reduction/cad4hkl.hpp"

namespace orvex {

// Loads the refined model, asks for the theta range, background and threshold, and writes datcol.hkl and
// cad4hkl.lst. Without atoms: "This option requires a refined model"; Cancel writes nothing.
void RUN_CAD4HKL();

// The control panel, starting from the request's values: 1 when OK was pressed (the entries then in request).
int DISPLAYCAD4HKLBOX(cad4hkl::Request& request);

}  // namespace orvex
