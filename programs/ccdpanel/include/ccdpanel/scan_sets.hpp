// The scan sets of a folder of Denzo integration files: s01f0001.x and s01f0002.x are frames of the
// scan set s01f###.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ccdpanel/settings.hpp"

namespace ccdpanel {

// The scan-set name of a Denzo file name: its first 7 characters in lower case with the second run
// of digits replaced by "#"; nothing when the 7 characters hold fewer than two digit runs.
std::optional<std::string> scan_set_name(std::string_view file_name);

// The scan sets of the *.x files of `folder`, in name order, each once, at most 100, all selected.
// Nothing when the folder holds no *.x file (the caller keeps its list).
std::optional<std::vector<ScanSet>> scan_sets_in(const std::filesystem::path& folder);

}  // namespace ccdpanel
