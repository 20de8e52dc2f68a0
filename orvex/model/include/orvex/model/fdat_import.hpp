// CSD FDAT files (the numeric export of the Cambridge Structural Database) to SHELX instruction
// files: the list of entries with coordinates, their comment and journal lines, the conversion of
// one entry, and the lattice code of the model.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "orvex/model/structure_model.hpp"

namespace orvex {

inline constexpr int FDAT_MAX_REFCODES = 1000;
inline constexpr int FDAT_MAX_COORDINATES = 3000;  // atoms read from one entry

// The import's state, kept from one import to the next. The FDAT and journal files are held as
// their lines while the entries are chosen.
struct CsdImportState {
  std::string file;                                     // the FDAT file, as given
  std::array<std::string, FDAT_MAX_REFCODES> refcodes;  // 8 characters each
  int refcode_count = 0;
  int selected = 1;                     // 1-based index into refcodes
  std::array<std::string, 6> comments;  // 80 characters each
  int comment_count = 6;
  std::array<std::string, 6> journal;  // 120 characters each
  int journal_count = 0;
  int convert_all = 0;  // the two radio buttons
  int convert_selected = 1;
  std::vector<std::string> fdat_lines;
  std::vector<std::string> journal_lines;
  bool journal_open = false;
};
extern CsdImportState CSD_IMPORT_STATE;

// Chooses what an import converts from the state's list of entries, the first one shown with its
// comment and journal lines: all of them (convert_all 1) or the one `selected`. False converts
// nothing.
using FdatEntryChooser = std::function<bool(CsdImportState& state)>;

// The job "IMPORT" (Model-menu "CSD FDAT File", import_dialogs.hpp of the model's windows): lists
// the entries with coordinates of the FDAT file in CSD_IMPORT_STATE, has `choose` choose among them
// (without it, the first entry), and converts the chosen into <refcode>.ins files of the structure
// folder, reporting in its output window.
void import_fdat_file(const std::string& file, const FdatEntryChooser& choose = {});

// Entry `index` (1-based) of the state's list becomes the one shown: its comment lines and, while
// the journal file is open, its journal lines. Nothing for an index outside the list.
void show_fdat_entry(CsdImportState& state, int index);

// The entries of an FDAT file whose atom counts k8 + k9 are at least 1, at most 1000. Returns 0, or
// minus the line number of a header that cannot be decoded (the list then holds what came before).
int REFCOD(const std::vector<std::string>& lines, std::vector<std::string>& refcodes);

// The comment lines of an entry (the lines after its cell line up to the symmetry block, at most
// six), re-flowed by TIDYCOMMENTS; blank when the refcode is not in the file.
std::array<std::string, 6> fdat_comment_lines(const std::vector<std::string>& lines, std::string_view refcode);

// The journal lines of an entry from a journal file's lines: the refcode's line and the lines after
// it up to one beginning "--", at most six of 120 characters, continuation lines (six leading
// blanks) appended to the line before. False when the refcode is not in the file.
bool fdat_journal_lines(const std::vector<std::string>& lines, std::string_view refcode,
                        std::array<std::string, 6>& journal, int& count);

// Re-flows six comment lines of 80 characters: line 1 keeps the first 8 characters of the whole
// text, the rest is cut into lines 2-6 at a blank in columns 70-80 (or at 80).
void TIDYCOMMENTS(std::array<std::string, 6>& lines);

// Converts one entry into the SHELX file named after its refcode in the structure folder (lower
// case, characters other than letters, digits, "-" and "_" replaced by "_"), leaving it in
// STRUCTURE_MODEL. Returns 0, or -1 entry not found, -2 no atoms, -3 the file ended inside the
// entry, -4 to -9 the header, cell line, text, symmetry, element or coordinate block could not be
// decoded, -100 the output file could not be written.
int XTRCT(std::string_view refcode, const std::vector<std::string>& lines);

// The name of the SHELX file written for a refcode.
std::string fdat_output_name(std::string_view refcode);

// The SYMM lines of the operators kept: an operator is dropped when its rotation is +-1, when it is
// the inverse of an earlier one modulo lattice translations, or (centred lattices, |latt| > 1) when
// it repeats an earlier one up to a centring vector. Any number of operators (an F-centred cubic
// entry lists 192).
std::vector<std::string> XSYMOUT(const std::vector<xtalmath::RealSymOp>& operators, int latt);

// The SHELX lattice code 1-7 (P I R F A B C) of STRUCTURE_MODEL from its lattice points and its
// second lattice translation.
int SXLATTICETYPE();

}  // namespace orvex
