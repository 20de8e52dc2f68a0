// The cell and orientation from the instrument's files: the cell and UB matrix of the import CIF
// (accepted only when they agree), or the orientation and transformation matrices of an RMAT file.
#pragma once

#include <filesystem>

#include "ccdpanel/settings.hpp"

namespace ccdpanel {

enum class CifLoad { loaded, unreadable, data_missing, disagree };

// data_missing: the caller shows "Data missing in IMPORT CIF"; the cell values found stay in the
// record. disagree: the cell from the CIF stays, the UB matrix as read, its transpose's B matrix.
CifLoad load_cell_from_cif(const std::filesystem::path& file, CcdPanelSettings& s);

enum class RmatLoad { loaded, unreadable, singular };

// The record's UB matrix keeps its value; cell, B, U and the reciprocal cell come from R T^-1.
RmatLoad load_cell_from_rmat(const std::filesystem::path& file, CcdPanelSettings& s);

}  // namespace ccdpanel
