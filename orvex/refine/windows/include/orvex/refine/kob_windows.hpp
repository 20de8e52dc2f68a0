// The KOB direct-methods programs run on the current project: the control panel, the command file it
// leads to, and the three front ends of the Solve menu.
#pragma once

#include <string_view>

#include "orvex/refine/kob_command_file.hpp"

namespace orvex {

// The modal control panel over the values; version "92", "97", "02" or "04". The values come back
// whichever way the panel closes (the data-type flag, the reflection file of the list, the level and
// the use-all-data flag as chosen). 1 for OK, 2 for Cancel or the close box.
int DISPLAYKOBINIBOX(KobPanelValues& values, std::string_view version);
// The panel's one callback: the resolution beside the sin(theta)/lambda limit brought up to date.
int KOBGUI_PROC();

// Gathers the project's crystal data, shows the panel until its values pass the checks or the user
// gives up, and writes the program's command file. status 2: abandoned (cancelled, or no reflection
// file); 1: a file was written, or the failure to write it was reported.
void WRITEKOBFILE(int& status, int version);

// The front ends. KOB92: 1 the panel, 2 the existing command file (the panel when there is none).
// KOB97: 1 the panel, 2 the existing command file (nothing without one). KOB2002/KOB2004: 1 the panel,
// 2 the command file, 3 the program started bare; 11, 12, 13 the same for KOB2004.
void RUN_KOB92(int option);
void RUN_KOB97(int option);
void RUN_KOB2K(int code);

// The routines of the Solve menu's KOB items.
void install_kob();

}  // namespace orvex
