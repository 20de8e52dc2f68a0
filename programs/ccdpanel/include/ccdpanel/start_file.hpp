// The one-shot start file ccdpanel.ins that orvex32 writes for the panel, and the two settings of
// the suite the panel reads at start-up.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "ccdpanel/settings.hpp"

namespace ccdpanel {

// Takes ccdpanel.ins of `folder` into the record and deletes it, so each start file is used once:
// the cell (only while the panel has none; angles of magnitude 1 or less are cosines), the
// wavelength when positive, mu and the crystal sizes where the panel has none, and the number of
// scale factors. When mu is still unset it is looked for in the ABSC card of gaussian.ins. Returns
// false when there was no start file (gaussian.ins is then not read).
bool read_start_file(const std::filesystem::path& folder, CcdPanelSettings& s);

// The value of `key` (lower case, matched in any case) in orvex.ini of the home folder, trimmed and
// in its own case; blank when missing.
std::string orvex_parameter(const std::filesystem::path& home, std::string_view key);

// The KappaCCD support angle of files/kappasupport.dat in the home folder; 0 when missing.
double kappa_support_file_angle(const std::filesystem::path& home);

// Start-up's settings: system-files folder, warning sound ("no" alone silences it) and the
// support angle (50 degrees unless a positive one is set). `home` empty: ORVEXDIR unset.
void apply_suite_settings(const std::filesystem::path& home, CcdPanelSettings& s);

}  // namespace ccdpanel
