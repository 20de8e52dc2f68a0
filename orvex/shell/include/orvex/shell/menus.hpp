// The callbacks of the main window's menus: each reads the text of the chosen item and runs the routine
// of the first item of its own list with that text, so that the item texts are the keys of the menus.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// One callback per menu (File ... Help), one per KOB submenu of Solve and the XTAL submenu of Refine.
// Each reads CURRENT_MENU_ITEM and queues the routine behind the first of its items with that text
// (compared case-sensitively, trailing blanks not counting). A text that is none of its items does
// nothing. All return 2.
int FMENU1();
int FMENU2();
int FMENU3();
int FMENU4();
int FMENU5();
int FMENU51();
int FMENU52();
int FMENU53();
int FMENU54();
int FMENU6();
int FMENU61();
int FMENU7();
int FMENU8();
int FMENU9();
int FMENU10();
int FMENU11();

// The callback numbered as above (1..11, 51..54, 61); 2 and nothing done for any other number.
int menu_callback(int id);

// The dispatch of one callback for a key, at once (not queued): true when an item of the callback's
// list has that text and its routine ran (or said it is not in this build).
bool dispatch_menu_item(int id, std::string_view key);

// The items of the menus that still answer "This module is not part of this build yet.": one line each,
// "Menu > item (ROUTINE)", in the order of the menus.
std::vector<std::string> menu_items_not_in_build();

}  // namespace orvex
