// Data > Serial Detectors > CAD4 Utilities > "Psicol HKL File": the outside program chi90s, which makes a
// CAD4 reflection list for psi-scans from the project's CAD4 data file, started in a job and waited for.
#pragma once

namespace orvex {

// "Program CHI90S not available" with where to install it when the program is in neither the programs
// folder nor PATH; the file check's box when the project's .dat is missing or nearly empty. The data
// file's name is passed as the one argument.
void RUN_PSICOL();

}  // namespace orvex
