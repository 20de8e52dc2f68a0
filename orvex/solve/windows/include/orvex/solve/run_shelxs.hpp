// Solve > SHELXS-97: one run of the integrated solution program as a job of the suite.
#pragma once

namespace orvex {

// Checks the project's instruction file, lets the user set up the run in the control panel (not in
// an automatic run), runs the solver in-process with its output window, then logs the listing's
// "best is code" and "RE =" lines.
void RUN_SHELXS();

}  // namespace orvex
