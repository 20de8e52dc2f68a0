// The SHELXD control panel window: the starting model, three global options and six pages of SHELXD
// parameters over the settings of shelxd_files.hpp.
#pragma once

#include <string_view>

#include "solvepanel/shelxd_files.hpp"

namespace solvepanel {

// The whole program on the project `project_id` in the current folder: the project file read, an old
// shelxd.ins removed, the window run modally, and shelxd.ins written when the user pressed OK.
// Returns the process exit status (0; 1 for a blank project ID, which touches nothing, and where nobody can
// see the window, no display and no driver, which leaves no shelxd.ins: both said on standard error).
int MAIN(std::string_view project_id);

}  // namespace solvepanel
