// The KappaCCD import's menu run and run for ccdpanel, its file dialog and progress window, the CIF
// reflection import job and the CIF toolbox's error box.
#pragma once

#include <string>
#include <string_view>

namespace orvex {

// mode 1: a job with the progress window (menu, automatic run); mode 0: one step of the CCD chain, its
// lines going to the chain's log window.
void RUN_KAPPACCD(int& mode);
// The progress window's Close: 2 (kept open) while the import runs, else the window is closed, 0.
int F_CCD1();
// The import CIF and the three output names; cif comes back blank when the user cancelled.
void GETIMPORTCIFFILES(std::string& cif, std::string& unimerge, std::string& shelx, std::string& summary);

void READCIFREFLECTIONFILE();

void DISPLAYCIFTBXERRORMESSAGE(std::string_view heading, std::string_view file, std::string_view block, int line,
                               std::string_view message);

}  // namespace orvex
