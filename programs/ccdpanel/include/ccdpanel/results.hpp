// The four list files UNIMERGE leaves after a run (reject.lst, twobad.lst, outlier.lst,
// missing.lst), turned into the lists of the Results page with a one-line summary each.
#pragma once

#include <filesystem>

#include "ccdpanel/settings.hpp"

namespace ccdpanel {

// Refills the four lists from the files in `folder`; every tick is cleared. Records with a
// deviation below 1.0, and the null reflection, are passed over; beyond 100 lines the summary
// still counts.
void read_result_lists(const std::filesystem::path& folder, CcdPanelSettings& s);

}  // namespace ccdpanel
