// Analyse > PARST: the control panel over parst.ins, the dialogs of the optional calculations, and the
// run of parst97 with its listing shown afterwards.
#pragma once

#include "orvex/refine/parst.hpp"

namespace orvex {

void RUN_PARST();
// The front end after parst.ins is written: with reuse not 0 parst97 runs at once on the file.
void PARST_MAIN(int reuse);
// The panel over the control values: 1 OK, 2 Cancel or a closed window. Switches 14 and 15 are cleared
// when it opens, switches 6 and 17 when it closes; the distances are kept either way.
int PARSTCONTROLPANEL(ParstControl& control);
// One optional calculation's dialog: the instructions entered, each its record(s); empty when none was
// added or the dialog was cancelled.
std::vector<std::string> PARSTSELECTIONBOX(ParstCalculation kind);

}  // namespace orvex
