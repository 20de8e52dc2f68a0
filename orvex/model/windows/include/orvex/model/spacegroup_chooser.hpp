// The space-group chooser: a window over every entry of SPACEGROUP_TABLE with its CSD and ICSD counts.
#pragma once

#include <string>

namespace orvex {

// The chooser window "Select Space Group": one line per table entry with its number, symbol and
// CSD and ICSD counts (blank where unknown). Returns the symbol of the entry chosen with OK (its
// first name when it carries an alternative: "P2" for "P2=P121"), or "unknown" when the window is
// cancelled or closed, or nothing is selected.
void GETSPACEGROUPNAME(std::string& symbol);

}  // namespace orvex
