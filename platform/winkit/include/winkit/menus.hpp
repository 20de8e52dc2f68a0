// Dynamic menu items, the ready-made list callback, and the busy cursor.
#pragma once

#include "gui/value.hpp"

#include <string_view>

namespace winkit {

// Adds an item with the text (trimmed) below the dynamic-list anchor; enabled 0 greys it, checked 1
// gives it a check mark; choosing it runs cb with CURRENT_MENU_ITEM the item's text. 1 when added, 0
// when no open menu has that anchor.
int ADDDYNAMICMENUITEM(int anchor, std::string_view text, int enabled, int checked, gui::Callback cb);
// Removes the first item below the anchor: 1, or 0 when there is none.
int REMOVEDYNAMICMENUITEM(int anchor);

// The ready-made list-box callback: the window already keeps the bound selection current, so it only
// keeps the window open (2).
int LBSELECT();

// The busy cursor over every window of the program, and back to the normal cursors.
void SETWAITINGCURSOR();
void SETSTANDARDCURSOR();

}  // namespace winkit
