// The system applications of the settings (command prompt, TELNET, FTP, e-mail, web browser, editor,
// graphics and VRML viewers) and the map viewer, started from the File, Graphics, Maps and Publish menus
// and the tool bar.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// The n-th system application (1..9): 1 command prompt (program slot 18), 2 TELNET (20), 3 FTP (19),
// 4 e-mail (11), 5 web browser (12), 6 editor (slot 21, else $VISUAL, $EDITOR or a desktop editor),
// 7 graphics viewer (10), 8 VRML viewer (13), 9 the map viewer rhoscope of the programs folder on the
// current map file. Its name as the failure message gives it ("DOS-BOX", "TELNET" ...); "" for another n.
std::string_view system_application_name(int n);

// What the n-th application starts with: its program (a slot may hold a program with options, split into
// words as a command line is, never given to a shell) and its arguments; empty when it is not configured.
std::vector<std::string> system_application_command(int n);

// The program of a slot of EXTERNAL_PROGRAM_TABLE with the options it is configured with, as words (split
// as a command line is); empty for a blank slot.
std::vector<std::string> slot_program_command(int slot);

// Starts the n-th application without waiting, in the structure folder. One that is not configured
// shows "Unable to execute " + its name + " application" and starts nothing; one whose program is
// missing gives the "Program ... not available" advice. A viewer that only opens what it is given
// (xdg-open) gets what it is for: the web browser the Orvex home page, the graphics viewer the newest
// picture of the structure folder, the VRML viewer the newest VRML model, rhoscope the current map file;
// without one a box says what is missing and which step makes it, and nothing starts.
void LAUNCHSYSTEMPROGRAM(int n);

// Whether a program only opens what it is given (xdg-open, gio, kde-open, exo-open ...): started without
// a file or address it has nothing to show and prints its usage.
bool is_file_opener(std::string_view program);

// The newest file of the structure folder whose extension (compared in lower case, without the dot) is
// one of these; "" when there is none.
std::string newest_project_file(const std::vector<std::string_view>& extensions);

// Whether the desktop can open a file or folder with xdg-open: a program is set up for its type. When not,
// `reason` says so in words a user can act on (the type, and how to set a program for it).
bool desktop_can_open(const std::string& target, std::string& reason);

// Starts the viewer of a program slot on `file` without waiting. A file opener needs a file: with `file`
// "" the box `nothing_to_show` comes instead, and one that no program of the desktop opens is named in
// a box; a viewer program starts on `file`, or alone when it is "". -1 when nothing started.
int start_viewer(int slot, const std::string& file, std::string_view nothing_to_show);

// The menu and tool-bar routines "LAUNCHSYSTEMPROGRAM (1)" ... "LAUNCHSYSTEMPROGRAM (9)".
void install_system_programs();

}  // namespace orvex
