// Finding the outside programs the suite drives: the programs on PATH fill the blank slots of
// EXTERNAL_PROGRAM_TABLE, and what orvex.ini names is kept while it is still there.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// The program that a slot value (a path, a bare name on PATH, or a command line whose first word is one)
// names: its full path, or "" when it is not there or not executable.
std::string installed_program(std::string_view slot_value);

// A program looked up by name: first in the programs folder (EXEPATH), then on PATH; "" when neither has
// it. The suite's own helpers and the free programs without a slot (Raster3D's "render", Open Babel's
// "obabel") are found this way.
std::string find_outside_program(std::string_view name);

// The advice when an outside program is not installed: "Program " + program + " not available%nlInstall it
// as " + where + "%nl(the programs folder of the settings) or on PATH, and run this again."
std::string missing_program_advice(std::string_view program, std::string_view where);

// The same for a program of the settings (a slot of EXTERNAL_PROGRAM_TABLE): "Program " + program +
// " not available%nlInstall it, or enter the program to use in the settings (File > SYSTEM >
// Applications)."
std::string missing_slot_program_advice(std::string_view program);

// The program a menu item is about to start (find_outside_program), or "" after the advice box that names
// it as `shown` and says where it belongs: asked before any panel or file, so that a missing program
// costs the user nothing and never ends in a failed start.
std::string program_or_advice(std::string_view name, std::string_view shown);

// The text editor of the settings as program and arguments: the command line of slot 21 (EDITOR) while
// its program is installed, else $VISUAL, else $EDITOR, else a desktop text editor on PATH (featherpad,
// mousepad, gedit, kate, kwrite, xed, pluma); empty when there is none. Programs are full paths.
std::vector<std::string> text_editor_command();

// The free programs tried, in order, for a slot of EXTERNAL_PROGRAM_TABLE (empty for slots without a free
// equivalent, and for slot 21, which follows text_editor_command()).
const std::vector<std::string_view>& default_programs(int slot);

// The program table of a new installation (no orvex.ini yet): each blank slot 1..28 that has a free
// equivalent on this system gets its full path, slot 21 the user's $VISUAL or $EDITOR (its program
// resolved on PATH, its options kept) or else a desktop text editor.
void locate_installed_programs();

// The searches of each start, each filling its slot only when it is blank or its program has gone:
// CRYSTALS (14, PATH), JANA2000 (24, Jana2000 in the folder JANADIR) and SADABS (15, PATH) only when the
// option AutoSearchApplications is on, and only into a blank slot; Mercury (22), enCIFer (23) and Mogul (27)
// from PATH always, unless the configured program is still there; DPLOT (16) from PATH when blank.
void GETCRYSTALSEXEC();
void GETJANAEXEC();
void GETSADABSEXEC();
void GETMERCURYEXEC();
void GETENCIFEREXEC();
void GETDPLOTEXEC();
void GETMOGULEXEC();

// The searches above in the order of a start.
void locate_outside_programs();

// Whether DPLOT is available (slot 16 set); the DPLOT menu items exist only then.
extern int DPLOT_AVAILABLE;

// Starts the update checker ("ovxsys01" of the programs folder, argument "ORVEX") without waiting when
// CheckForUpdates is on and the previous start lies 8 hours (28800 s) or more back; every start moves
// LastLoadTime to now. A checker that is not installed is passed over silently.
void OVXCHECKWEBUPDATE();
// The same with the clock given (seconds in the unit of OVXTIMELAST); true when the checker was started.
bool check_web_update(int now);

}  // namespace orvex
