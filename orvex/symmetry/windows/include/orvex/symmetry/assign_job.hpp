// Model > "Assign SpaceGroup": the space-group assignment job with its control panel and its
// confirmation dialog.
#pragma once

namespace orvex {

// RUN_LAUE: the job "ASSIGN SPACE GROUP" (run_assignment_job of assign.hpp) with the questions answered in
// the "Assign SpaceGroup Control Panel" and the "Confirm SpaceGroup" dialog (menu item Model > "Assign
// SpaceGroup", set by install_symmetry(), and the automatic pipeline, which asks nothing).
void RUN_LAUE();

}  // namespace orvex
