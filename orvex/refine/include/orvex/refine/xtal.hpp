// The XTAL interface: the project imported into the working folder "xtal" of the structure folder, XTAL
// run there on command files (the user's own or the ready-made blocks of the installation's xtalcom.dat),
// its listing in the editor, and its scratch files removed after every run.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// The lines of the command block of that name in a block file: the lines after the first "$COM" card
// holding the name's first six characters, lower-cased, up to the "$comend" card. Empty when the file
// or the block is missing.
std::vector<std::string> xtal_command_block(const std::filesystem::path& block_file, std::string_view name);

// Deletes XTAL's scratch files of the folder (the data file's companions only when it exists).
void XTAL_CLEAN(const std::filesystem::path& folder);
// XTAL_CLEAN's file names, in the order it deletes them.
std::vector<std::string> xtal_scratch_files(bool data_file_present);

// Import SHELX: the working folder made, the current reflection file and the .ins copied into it, the
// start command file xtal.dat and an empty command.dat written, XTAL run to build its data file and its
// listing opened. False when the import stopped (said in a box).
bool XTAL_IMPORT();

// Refine > XTAL: one item of the submenu by its text (the command-block items by their names). autoview
// is the switch "AutoView ListFile": after a run the listing opens in the editor when it is on.
void RUN_XTAL(std::string_view item, bool autoview);

}  // namespace orvex
