// SHELX DISP cards from the anomalous-dispersion window: the project file DISP.OUT that collects
// them, and their insertion into the project's instruction file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvex {

// One DISP card, ('DISP',4X,A2,2F10.5,F12.2): "DISP", four blanks, the two-character symbol,
// f' and f'' (electrons) and the absorption cross-section (barns per atom).
std::string disp_card(std::string_view symbol, double fp, double fpp, double mu);

// Appends the card to `file` (created when missing); false when it cannot be written.
bool append_disp_card(const std::filesystem::path& file, std::string_view symbol, double fp, double fpp, double mu);

enum class DispMergeResult {
  merged,        // the cards stand before the first UNIT card
  no_unit_card,  // the file was copied unchanged in content: it has no UNIT card
  unreadable,    // the instruction file or DISP.OUT could not be read: nothing changed
};

// Replaces the instruction file `ins` by its copy with every line of `disp` inserted before the
// first line beginning "UNIT" (later UNIT lines get none). Lines are copied with trailing blanks
// removed (a blank line as one blank) and keep their line ends. The copy is written beside the
// instruction file and renamed over it only when complete, so the instruction file is never
// missing or half written; a failed write throws syskit::SystemError with the old file intact.
DispMergeResult merge_disp_cards(const std::filesystem::path& ins, const std::filesystem::path& disp);

// What follows the closing of the dispersion window: when DISP.OUT in the structure folder holds
// at least 11 bytes and the project's instruction file exists, the question "Insert the DISP
// entries into the INS file ?"; on Yes the merge. A DISP.OUT shorter than 11 bytes is deleted.
// DISP.OUT itself stays after the merge. Ends with the program's units closed.
void offer_disp_merge();

}  // namespace orvex
