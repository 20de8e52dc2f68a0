#include "orvex/symmetry/assign_job.hpp"

#include "orvex/symmetry/assign.hpp"
#include "orvex/symmetry/assign_panel.hpp"
#include "orvex/symmetry/confirm_dialog.hpp"

namespace orvex {

void RUN_LAUE() { run_assignment_job({ask_assignment_panel, ask_space_group_confirmation}); }

}  // namespace orvex
