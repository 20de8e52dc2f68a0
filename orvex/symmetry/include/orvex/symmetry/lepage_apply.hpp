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
// `journal`, when given, records each file rewritten with its numbered backup (LEPAGE_UNDO_FILE below) before
// the file is replaced.
void apply_lepage_cell(const xtalmath::Mat3& m, const xtalmath::UnitCell& cell, char system,
                       const LepageProjectFiles& files, StructureModel& model, std::vector<std::string>& notes,
                       const std::filesystem::path& journal = {});

// The record of the files a new cell rewrote while the instruction file still states the old one, in the
// structure folder: a project's files never stand in two cells for longer than the run that changed them.
// Its first line names the writing process; each further line a file and the numbered copy of its previous
// version, tab between.
inline constexpr std::string_view LEPAGE_UNDO_FILE = "lepage.undo";

struct LepageRewrite {
  std::filesystem::path file, backup;
};

// Adds a rewrite to the record (made, with this process as its writer, when there is none). Throws
// SystemError when it cannot be written.
void note_lepage_rewrite(const std::filesystem::path& journal, const std::filesystem::path& file,
                         const std::filesystem::path& backup);
// The rewrites of a record, in their order, and its writer; none when there is no record.
std::vector<LepageRewrite> read_lepage_rewrites(const std::filesystem::path& journal, long& writer);

// Each file of the record put back from its copy, the last rewritten first, the version in the new cell kept
// as a numbered copy; the record then goes. What was done, file by file, in the returned lines.
std::vector<std::string> put_back_lepage_files(const std::filesystem::path& journal);
// The instruction file now states the new cell: the record goes and the files stay.
void keep_lepage_files(const std::filesystem::path& journal);
// A record whose writer no longer runs (a run killed between the new cell and the instruction file):
// put back, and said in a box. Every job start of the project looks for one.
void put_back_abandoned_lepage_files();

// LEPAGE_TRHKL: the same on the current project and STRUCTURE_MODEL, when REFLECTION_LIST holds
// reflections; REFLECTION_LIST is read again afterwards. The files rewritten are recorded in the project's
// LEPAGE_UNDO_FILE until the instruction file takes the new cell (keep_lepage_files) or they are put back.
void LEPAGE_TRHKL(const xtalmath::Mat3& m, const xtalmath::UnitCell& cell, char system);

}  // namespace orvex
