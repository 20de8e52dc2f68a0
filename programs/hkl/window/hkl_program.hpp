// The hkl program: its invisible main window, the "HKL Tool" output window, the progress of the reading,
// the control panel and the report of the accepted group to orvex32.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "hkl/analysis.hpp"

namespace hkl {

// The command-line words after the program name, each cut to 80 characters.
std::vector<std::string> command_words(int argc, char** argv);

// The height of orvex32's menu area from the orvex.ini of the folder named by ORVEXDIR (140 without one).
int menu_area_height();

// The whole program in `folder` (its current folder). Without a reflection file it says on standard error
// what it needs and stops at once. The run holds the project folder (orvex/core/project_lock.hpp): where
// another run holds it, or it cannot be locked, the window says why and nothing is read or written. Where nobody can
// see the control panel (no display, no driver), the lattice type and Laue class the analysis found are taken as OK
// would take them.
RunOutcome run_program(const std::vector<std::string>& words, const std::filesystem::path& folder);

// The process's exit status: 0 for a finished run (also one whose panel was cancelled), 2 for a call
// without a reflection file, 1 for a run that stopped on its input or could not write hkl.lst (also one
// refused the project folder).
int exit_status(const RunOutcome& outcome);

}  // namespace hkl
