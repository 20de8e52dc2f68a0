// Outside programs started on the current project without files written for them by the suite: the
// dual-space solution program SHELXD, the refinement program JANA2000, the structure viewer Mercury,
// the CIF editor enCIFer and the desktop's file manager on the structure folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// Solve > SHELXD: option 1 ("GUI") runs the suite's control panel solvepanel on the project and waits
// for it, then goes on as 2; option 2 ("Use SHELXD File", and any other value) copies the current
// reflection file to shelxd.hkl and starts shelxd of the programs folder on its own files ("shelxd":
// shelxd.ins, shelxd.hkl, shelxd.lst) without waiting; 3 and 4 open shelxd.ins and shelxd.lst in the
// editor; 99 (the message "SHELXD ENDS") removes shelxd.hkl. Without shelxd or shelxd.ins nothing
// starts; "No reflection file found" with the file and its folder (the project's own words when none is
// chosen), "Problem with reflection file".
void RUN_SHELXD(int option);

// Refine > JANA2000: the program of slot 24 started in the subfolder "jana" of the structure folder, on
// copies shelx.ins and shelx.hkl of the project's instruction and current reflection files (copies
// already there are kept), after its history file Jana2000.hst beside the program names that folder.
void RUN_JANA2000();

// The display options of Mercury and enCIFer from the preferences: "-directrendering" when asked for,
// then the first style switch that is on ("-style=windows" ... "-style=motifplus").
std::vector<std::string> viewer_display_options();

// Graphics > MERCURY: slot 22 with the display options and the project's .cif (preference) or .res,
// when that file exists. Publish > enCIFer: slot 23 with the display options and the project's .cif or
// archive.cif (preference), when it exists. Neither waits.
void RUN_MERCURY();
void RUN_ENCIFER(std::string_view file);

// File > EXPLORE FOLDER: the desktop's file manager (xdg-open) on the structure folder.
void RUN_EXPLORER();

}  // namespace orvex
