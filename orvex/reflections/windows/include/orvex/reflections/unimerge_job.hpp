// The Data menu's UNIMERGE items: export of the current reflection file and import of a UNIMERGE file.
#pragma once

#include <string>

namespace orvex {

// mode 0: the current reflection file, with the dialog, into export_hkl.unimerge; any other mode: the SHELX
// file `source` with its batch numbers into concat_hkl.unimerge, without a dialog.
void WRITEUNIMERGEREFLNFILE(int mode, const std::string& source);
void IMPORTUNIMERGEREFLNFILE();

}  // namespace orvex
