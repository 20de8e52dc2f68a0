// Applying a cell that the LePage search found: the model's cell and the project's reflection, UNIMERGE,
// crystal-face and CCD start files carried into the new axes in place, each kept first as a numbered backup.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "orvex/model/structure_model.hpp"
#include "xtalmath/api.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex {

// The candidate cell (a, b, c, alpha, beta, gamma, volume) made exact for its crystal system letter
// (c, t, h, o, m; others leave it): equal edges averaged, fixed angles set. The volume stays.
void regularise_lepage_cell(std::array<double, 7>& cell, char system);

// "New cell is " + centring text + " " + system text, each 12 characters.
std::string lepage_cell_message(char system, char centring);

// The project files the new cell rewrites; a path that does not exist is left alone.
struct LepageProjectFiles {
  std::filesystem::path hkl, unimerge, faces, ccdpanel;
};

// Moves the model's cell (with its uncertainties, regularised for the system) and the files to the axes M
// (rows = new axes in the old ones), `cell` being the regularised candidate. Reflections whose new indices
// are not whole are left out of the new files (the backup keeps them) and counted in `notes`; so are the
// records that cannot be used, named in `notes`. A twin group of an HKLF 5 file is carried over whole or left
// out whole. The reflection file is read up to its end record, and what follows that record is kept byte for
// byte. A reflection file without a usable record, or whose twin groups cannot be told, is left as it is.
// Nothing changes for a singular M.
void apply_lepage_cell(const xtalmath::Mat3& m, const xtalmath::UnitCell& cell, char system,
                       const LepageProjectFiles& files, StructureModel& model, std::vector<std::string>& notes);

// LEPAGE_TRHKL: the same on the current project and STRUCTURE_MODEL, when REFLECTION_LIST holds
// reflections; REFLECTION_LIST is read again afterwards.
void LEPAGE_TRHKL(const xtalmath::Mat3& m, const xtalmath::UnitCell& cell, char system);

}  // namespace orvex
