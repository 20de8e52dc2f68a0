// Confirming a space group and writing its symmetry cards into a SHELX instruction file; the
// "UPDATE_SPACE_GROUP" message of the hkl program leads here too.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// The "Confirm SpaceGroup" dialog shown once: `symbol` (10 characters, blank padded) and the update box
// shown and edited in place. 1 for OK, 2 for Cancel. The windows library shows the dialog
// (confirm_dialog.hpp).
using SpaceGroupConfirmation = std::function<int(std::string& symbol, int& update)>;

// OVXCONFIRMSPACEGROUP: asks `confirm` until the user gives a symbol that the space-group table knows or
// cancels; a symbol it does not know is reported ("Unrecognised space group : ") and shown again. The first
// 10 characters of `symbol` are edited (characters after the tenth stay as they are); on OK they become the
// symbol typed, lower case with an upper-case first letter ("p 21/C" gives "P 21/c"); on Cancel "unknown".
// `update` is 1 only when confirmed with the update box ticked. Without a dialog (a run without windows) the
// symbol is confirmed as it stands, without an update; one the table does not know is reported and becomes
// "unknown".
void OVXCONFIRMSPACEGROUP(std::string& symbol, int& update, const SpaceGroupConfirmation& confirm);

// What an instruction-file update came to.
enum class SymmetryCardsStatus {
  written,      // cards placed before the first SFAC line
  before_unit,  // no SFAC line: cards placed before the first UNIT line
  no_place,     // neither SFAC nor UNIT: nothing written, the file is left as it was
};

// The lines of an instruction file with its LATT and SYMM cards (any case) replaced by `cards`, placed just
// before the first SFAC line (or, without one, the first UNIT line); blank lines dropped and trailing blanks
// removed, every other line kept whole.
std::vector<std::string> replace_symmetry_cards(const std::vector<std::string>& lines,
                                                const std::vector<std::string>& cards, SymmetryCardsStatus& status);

// OVXUPDATESPACEGROUPINS: rewrites the instruction file in place (atomically) with the cards of the symbol,
// after copying it to a numbered backup beside it (name001.ins, name002.ins ...); the line that names the
// backup goes to `note`, or to the job output window without one. Nothing happens for "unknown" or a blank
// symbol. An unrecognised symbol gives "Cannot interpret symbol : " and the symbol; a file that is missing,
// open in another module or cannot be written (or backed up), and a file without SFAC and UNIT, are
// reported and left as they are. Returns true when the file was rewritten.
bool OVXUPDATESPACEGROUPINS(std::string_view symbol, std::string_view file, std::string* note = nullptr);

// The "UPDATE_SPACE_GROUP" message of the hkl program: `message` is the whole text; the symbol after the
// keyword goes into CRYSTAL_INFO, is confirmed (OVXCONFIRMSPACEGROUP with `confirm`), and on request
// written into the project's .ins.
void UPDATE_SPACE_GROUP(std::string_view message, const SpaceGroupConfirmation& confirm);

}  // namespace orvex
