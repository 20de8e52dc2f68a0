// The data-collection CIF datcol.cif, made once per project from the CAD4 file cad4expr.dat.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvex {

// In the structure folder: nothing when datcol.cif exists or cad4expr.dat does not; otherwise
// datcol.cif with the cell, the cell-measurement reflections, the wavelength, the attenuator and
// the orientation-matrix text that cad4expr.dat holds. The file appears whole or not at all.
void CREATEDATCOLCIF(std::string_view project_id);

// The same on files named by the caller. False, with the reason, when datcol.cif could not be
// written (it is then left as it was).
bool create_datcol_cif(const std::filesystem::path& cad4expr, const std::filesystem::path& datcol,
                       std::string_view project_id, std::string& error);

// Blanks every "(" and ")" among the first 80 characters.
void CIFLINE_EDIT(std::string& line);

}  // namespace orvex
