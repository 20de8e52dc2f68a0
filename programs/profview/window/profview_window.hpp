// PROFVIEW's window: the nine sectors' averaged spot profiles of a frame, redrawn for each frame that
// frameview sends to the window class PROFVIEWMAIN.
#pragma once

#include <string>

namespace profview {

// Runs the viewer for the frame named by `argument`; `relief` is the 3-D profile viewer started on a
// sector click. Returns the exit code: 1, with the reason on standard error, when the frame or its log
// cannot be used. Where nobody can see the window (no display, no driver) it says so and returns 0.
int MAIN(const std::string& argument, const std::string& relief = "peakrelief");

// The title of the profiles shown last (blank before the first drawing), for scripts and tests.
std::string shown_title();

}  // namespace profview
