// Data > Serial Detectors > MERAK: the front end of the MERAK reduction suite. Each item runs one step as a
// job: the set-up of MERAK.MASTER, the CAD4 and P4 conversions into data_raw.merak, the conversion of
// a reduced file into merak.hkl, the outside converter RAWPACK and the suite's programs, whose listings
// open in the editor afterwards.
#pragma once

#include <string>

namespace orvex {

// Codes 1 to 11 of the menu; any other code only ends the job.
void RUN_DREAM(int code);

// MERAK.MASTER from the project's instruction file, an orientation file and the model.
void MERAKINI();
// hklcond.dat from the chosen reflection conditions, asked only while the file does not exist.
void HKLCONDINI();
// merak.hkl from a reduced file: 0 when it was written, 1 when nothing was converted.
int BIN2HKL();
// The chooser of a reduced file: 0 none exists, 1 OK (name the full path, or "" without a selection),
// 2 cancelled.
int SELECTMERAKHKLFILE(std::string& name);

}  // namespace orvex
