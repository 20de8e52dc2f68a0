// framesrv.ins, the keyword file of a conversion by the server FRAMESRV, and framesrvdir.dat, which
// names the folder of the Denzo files. The cell comes from the panel or, when it has none, from the
// instrument's import.cif beside the Denzo files.
#pragma once

#include <filesystem>
#include <string>

#include "ccdpanel/settings.hpp"

namespace ccdpanel {

// The "Directory :" text, trimmed, ending in its separator (the server puts "*.x" directly after it).
std::string denzo_folder_text(const CcdPanelSettings& s);

// A file of the Denzo folder; a relative folder is taken in the structure folder.
std::filesystem::path denzo_path(const std::filesystem::path& folder, const CcdPanelSettings& s, std::string_view name);

struct FramesrvFlags {
  double y_scale = 1.0;  // from the first Denzo file's header
  bool kappa = false;    // "goniostat nonius kappa" there
  bool orient = false;
};

// The cards for the record as it stands.
std::string framesrv_ins_text(const CcdPanelSettings& s, const FramesrvFlags& flags);

// Writes framesrv.ins into `folder`, taking cell and UB from import.cif when the record has no cell.
// Empty when written; otherwise the message to show ("No cell found - Cannot run FRAMESRV" ...), and an
// older framesrv.ins and the record stay as they were.
std::string write_framesrv_ins(const std::filesystem::path& folder, CcdPanelSettings& panel);

// framesrvdir.dat: one record, the Denzo folder (denzo_folder_text) in 255 characters. False when it could not be
// written.
bool write_framesrvdir_dat(const std::filesystem::path& folder, const CcdPanelSettings& s);

}  // namespace ccdpanel
