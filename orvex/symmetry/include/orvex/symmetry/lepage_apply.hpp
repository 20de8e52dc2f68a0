// Applying a cell that the LePage search found: the model's cell and the project's reflection, UNIMERGE,
// crystal-face and CCD start files carried into the new axes in place, each kept first as a numbered backup.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "orvex/model/structure_model.hpp"
#include "orvex/symmetry/hklf_reading.hpp"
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
// Where the HKLF card of the instruction file (`hklf`) holds an index matrix C, the reflection files stay in their own
// axes: each record's indices h become C^-1 M C h, which the card, as it stands, takes to the model's indices in the
// new cell, and its direction cosines follow the file's axes. Where a reflection of the new cell would have no whole
// indices so (a card whose inverse is not whole), nothing changes, and `notes` says why. `journal`, when given, records
// each file rewritten with its numbered backup (LEPAGE_UNDO_FILE below) before the file is replaced. True when the
// model took the new cell.
bool apply_lepage_cell(const xtalmath::Mat3& m, const xtalmath::UnitCell& cell, char system,
                       const LepageProjectFiles& files, StructureModel& model, std::vector<std::string>& notes,
                       const std::filesystem::path& journal = {}, const InstructionHklf& hklf = {});

// The record of the files a new cell rewrote while the instruction file still states the old one, in the
// structure folder: a project's files never stand in two cells for longer than the run that changed them.
// Its first line names the writing process; each further line a file of the folder, the numbered copy of its
// previous version, and the size and checksum of what was written to the file and of the copy, tab between.
inline constexpr std::string_view LEPAGE_UNDO_FILE = "lepage.undo";

// What a file holds, as far as the record tells it from another content: its size and checksum.
struct ContentMark {
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
  friend bool operator==(const ContentMark&, const ContentMark&) = default;
};
ContentMark content_mark(std::string_view bytes);

struct LepageRewrite {
  std::filesystem::path file, backup;
  ContentMark written, kept;  // what the file became, and what its copy holds (its version before)
  long line = 0;              // in the record, from 1
  std::string fault;          // why the line names no rewrite LePage made; empty when it does
};

// The file replaced by `text` and kept first as a numbered copy (stem001.ext ...), as every rewrite of the
// new cell is; with a `journal`, the rewrite is recorded there before the file is replaced, and a record that
// cannot be written leaves the file as it was. What happened goes to `notes`.
void rewrite_lepage_file(const std::filesystem::path& file, const std::string& text, std::vector<std::string>& notes,
                         const std::filesystem::path& journal);

// Adds a rewrite to the record, with this process as its writer (made when there is none; a FIFO or link
// of its name is removed first): `backup` the copy just made, `written` the text the file is about to get.
// Throws SystemError when it cannot be written.
void note_lepage_rewrite(const std::filesystem::path& journal, const std::filesystem::path& file,
                         const std::filesystem::path& backup, std::string_view written);
// The lines of a record, in their order, and its writer; none when there is no record or it is no regular
// file of at most 64 KiB. A line that names no rewrite LePage could have made (a name that is no file of the
// folder, a copy that is no numbered copy of its file, no sizes and checksums) comes with its `fault`.
std::vector<LepageRewrite> read_lepage_rewrites(const std::filesystem::path& journal, long& writer);

// Each file of the record put back, the last rewritten first, by renaming its copy over it: only where the
// file and its copy are still regular files of the folder holding what the record says LePage wrote and
// copied. Anything else is refused, and said; a file whose rewrite never happened loses only the copy made
// for it. The record then goes. What was done, file by file in the record's order, in the returned lines.
std::vector<std::string> put_back_lepage_files(const std::filesystem::path& journal);
// The instruction file now states the new cell: the record goes and the files stay.
void keep_lepage_files(const std::filesystem::path& journal);
// A record whose writer no longer runs (a run killed between the new cell and the instruction file):
// put back, and said in a box. Every job start of the project looks for one. A process of the writer's id that
// began after the record was written, or that runs no program of the suite (the system's first process), is
// not its writer.
void put_back_abandoned_lepage_files();

// LEPAGE_TRHKL: the same on the current project and STRUCTURE_MODEL, when REFLECTION_LIST holds
// reflections; REFLECTION_LIST is read again afterwards. The files rewritten are recorded in the project's
// LEPAGE_UNDO_FILE until the instruction file takes the new cell (keep_lepage_files) or they are put back.
void LEPAGE_TRHKL(const xtalmath::Mat3& m, const xtalmath::UnitCell& cell, char system);

}  // namespace orvex
