// The user's own menu items (USER_MENU_TABLE, nine menus of at most ten items) and their editor
// (File > SYSTEM > "&User Menu Items").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// The editor "User Menu Configuration": the nine menus in a list, "&Modify Table", "&Add Entry" and
// "&Close". Returns when it closes.
int FUMI1();
// "&Modify Table": the ten rows of the selected menu; on OK the rows with both a tag and a program
// become its items, in order, and orvex.ini is written. Cancel changes nothing. 2.
int FUMI2();
// "&Add Entry": one new item at the end of the selected menu (not beyond ten), orvex.ini written. 2.
int FUMI3();
// After the browse of "&Add Entry": the program field redrawn. 2.
int FUMI4();
// "&Close": with RestartAfterMenuEdit on, a new copy of the program starts (its menus built from the
// table just written) and this one ends; otherwise 0, which closes the editor.
int RESTARTORVEX();

// The menu selected in the editor (1 Model .. 9 Publish).
int& user_menu_selection();

// The arguments of a user item as its program receives them: the typed text split into arguments
// first (blanks and quotes as typed), then the first "%comp%" (in any case) replaced by the project
// ID, so that an ID with blanks or quotes stays inside its argument; everything else as typed.
// Throws std::invalid_argument for an unbalanced quote.
std::vector<std::string> user_item_arguments(std::string_view arguments);

}  // namespace orvex
