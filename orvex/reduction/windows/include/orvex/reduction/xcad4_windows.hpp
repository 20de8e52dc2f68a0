// Data > Serial Detectors > "XCAD4": the job, its control panel and the background-correction dialog.
#pragma once

#include <string>

#include "orvex/reduction/xcad4.hpp"

namespace orvex {

// The reduction of the project's .dat into its .hkl. In the automatic run it asks nothing. When it was not
// cancelled and the output file exists, the output is copied to "original.hkl".
void RUN_XCAD4();

// The control panel: 1 OK (options and names set), 2 Cancel or closed.
int DISPLAYXCAD4MENUBOX(xcad4::Options& options, std::string& data_name, std::string& output_name);

// The question about a bad background: 1 OK with the choice set ('r', 'e', 'a', 'n', 'g'), 2 Cancel.
int XCAD4BACKCORRMODE(const xcad4::BackgroundQuestion& question, char& choice);

}  // namespace orvex
