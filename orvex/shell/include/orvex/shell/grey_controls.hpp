// The parts of the main menu that follow the installation and the project while the program runs: the
// grey controls of the "~" items and the dynamic lists of listing files, CIF files and reference manuals.
#pragma once

#include <string>
#include <vector>

namespace orvex {

// Recomputes grey controls 1..39 of MENU_STATE (40, the XTAL check mark, keeps its value) from the
// program slots, the files of the structure folder and the option UseDynamicMenus, and redraws the items.
void SETGREYCONTROLS();

// Action 0 removes the items of a dynamic list (1 listing files, 2 reference manuals, 3 CIF files,
// 4 second CIF list, 5 recent projects), action 1 adds them from the names of the last rebuild (list 5
// from PROJECT_HISTORY). Any other list: 0 and nothing done; otherwise 1.
int UPDATEMENUITEMS(int action, int list);

// The grey controls, then (with UseDynamicMenus on) the lists of *.lst and *.cif files of the structure
// folder. Runs at start, after every job and project change, and on request.
void UPDATEMAINMENU();
// With UseDynamicMenus on, the list of the files of the manuals folder.
void UPDATEMANUALSMENU();

// The names a dynamic list shows (lists 1..4), as the last rebuild made them.
const std::vector<std::string>& dynamic_list_names(int list);

// The items of the lists: a listing or CIF name opens NAME.LST / NAME.CIF of the structure folder in
// the editor, a manual opens with the desktop's handler. Each reads CURRENT_MENU_ITEM and returns 2.
int MENU_CBFUNC1();
int MENU_CBFUNC2();
int MENU_CBFUNC3();
int MENU_CBFUNC4();

// Whether slot n of the program table names a program that is there (a path, or a name on PATH).
bool program_slot_exists(int slot);

}  // namespace orvex
