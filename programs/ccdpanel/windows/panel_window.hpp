// The window "CCD Data Processing": the eight property-sheet pages bound to the settings record,
// the four file-name displays, and the run buttons.
#pragma once

#include <filesystem>

#include "ccdpanel/settings.hpp"

namespace ccdpanel {

// The four names of the main window's boxes for the chosen program.
struct DisplayedNames {
  std::string primary, unimerge_input, shelx_output, unimerge_output;
};
DisplayedNames displayed_names(const CcdPanelSettings& s);

// Builds the pages and the window over `s` and runs it until it closes. `folder` is the
// structure folder, where the panel's files are read and written.
void run_panel_window(CcdPanelSettings& s, const std::filesystem::path& folder);

}  // namespace ccdpanel
