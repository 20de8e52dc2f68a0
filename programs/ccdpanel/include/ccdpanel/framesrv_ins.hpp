// framesrv.ins, the keyword file of a conversion run, written from the panel's record: the cell and
// orientation (from import.cif beside the Denzo files when the panel has no cell), the switches of the
// Framesrv page, the limits and the selected scan sets.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ccdpanel/settings.hpp"

namespace ccdpanel {

// The Denzo folder text up to its last non-blank character, followed directly by `name`.
std::string framesrv_dir(const CcdPanelSettings& s, std::string_view name);

// Writes `folder`/framesrv.ins (an older file is replaced whole). Nothing when written; otherwise the
// message to show, and no file is written: "Cell and/or UB matrix not found", "Cell and UB matrix
// inconsistent", "No cell found - Cannot run FRAMESRV", "Cannot open IMPORT.CIF", "Cannot open FRAMESRV.INS".
// A cell and UB taken from import.cif go into the record.
std::optional<std::string> write_framesrv_ins(CcdPanelSettings& s, const std::filesystem::path& folder);

}  // namespace ccdpanel
