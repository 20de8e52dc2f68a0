// Model > LEPAGE: the job around the LePage program (run_lepage_job of lepage_run.hpp) with its control
// panel, a keyboard in its output window, and the result dialog of the automatic run once one is installed.
#pragma once

#include "orvex/symmetry/lepage_run.hpp"

namespace orvex {

// The menu and automatic-pipeline entry. Outside automatic runs it offers the control panel and reads
// typed lines in the job output window; the automatic run offers a candidate cell through the installed
// offer (below).
void RUN_LEPAGE();

// Installs the result dialog of the automatic run ("Alternative Symmetry") that applies an accepted cell.
// Until one is installed the automatic run reports a candidate in the output window as the interactive
// run does. Returns the previous one.
LepageCellOffer set_lepage_cell_offer(LepageCellOffer offer);

}  // namespace orvex
