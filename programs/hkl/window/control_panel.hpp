// hkl's "AssignSpaceGroup Control Panel" and its "Absence Conditions" dialog: the user confirms or corrects
// the lattice type, the Laue class and the absence flags before the candidate space groups are ranked;
// and the message that reports the accepted group to orvex32.
#pragma once

#include <array>
#include <string_view>

#include "hkl/analysis.hpp"

namespace hkl {

// Runs the control panel; false when it is cancelled (the step then ends without candidates). The
// lattice and Laue class chosen in its lists are kept; the cell is shown, not taken back.
bool confirm_settings(PanelSettings& s);

// The dialog behind "Check/modify absence conditions": clears the chiral flag, and on OK takes the
// ticked conditions offered for the Laue class and the chiral box. Nothing opens for class -1.
void modify_absence_conditions(PanelSettings& s);

// Sends the accepted group to orvex32's window; the reply is not examined.
void report_space_group(std::string_view symbol);

}  // namespace hkl
