// Solve > DIRDIF: the reflection file copied to HKL, the start file crysin from STRUCT.CIF confirmed in
// the DIRDIF control panel, and DIRDIF started, interactively or for one of its procedures; Tidy removes
// DIRDIF's files.
#pragma once

namespace orvex {

// 0 Interactive, 1 PATTY, 2 PHASEX, 3 ORIENT, 4 TRACOR, -1 Tidy.
void RUN_DIRDIF(int option);
// crysin from STRUCT.CIF and the panel over it, unless crysin is there already.
void WRITECRYSINFILE();
// The DIRDIF control panel over crysin; Cancel removes the file.
void EDITCRYSIN();
void DELETEDIRDIFFILES();

}  // namespace orvex
