// Data > IMPORT Refln > "User Format": reflections in free format or in a described column layout
// converted to a new SHELX reflection file, import01.hkl ... import99.hkl.
#pragma once

#include <string>

namespace orvex {

// The dialog "User Defined Format": 3 after OK, 4 after Cancel or the window closed. The texts as
// edited are left in order and format, the scale factor in scale, in both cases.
int DISPLAYDATAFORMATBOX(std::string& order, std::string& format, double& scale);

// The help buttons of the dialog: each shows its text and returns 2 (the dialog stays open).
int F_UFORMAT1();
int F_UFORMAT2();

// The whole import from the menu.
void RUN_DATAIN();

}  // namespace orvex
