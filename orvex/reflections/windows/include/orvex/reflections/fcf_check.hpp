// The copy of the project's structure-factor file that the DIFABS absorption correction reads, made for
// its job in the windows.
#pragma once

namespace orvex {

// CHECK_FCF: check_fcf() on the project's .fcf and .ncf (slots 21 and 22). The normal cursor comes back
// before the message of an unsuitable file, so that the box is not shown under a busy cursor.
void CHECK_FCF(int& code);

}  // namespace orvex
