// Menus, accelerators, the tool-bar box and tool tips.
//
// A menu item at level L (1 to 6; anything else places nothing) is written with L brackets on each
// side: "%mn[[<text>]]&" at level 2. At level 1 the text names the menu and its first item
// ("&Solve[~DIRDIF[Interactive]]"). The caller writes the markers inside the text: "&" before the
// access letter, "~" for an item enabled by a grey variable, "#" for a checked item, "|" for a
// separator. Texts are trimmed; the longest that fits is 76 - 2L characters (longer ones are cut).
// kind 1 binds cb1; kind 2 runs cb1 and then cb2; any other kind places nothing.
#pragma once

#include "dlgkit/api.hpp"
#include "gui/value.hpp"

#include <string_view>

namespace dlgkit {

DLGKIT_API void OVXADDMENUITEMW(int level, std::string_view text, int kind, gui::Callback cb1, gui::Callback cb2);
// `state` drives the marker the text holds ("~" grey or "#" check); the text's first 80 characters.
DLGKIT_API void OVXADDMENUITEMGW(int level, std::string_view text, int& state, int kind, gui::Callback cb1,
                                 gui::Callback cb2);
// Inserts the check mark itself: at level 1 after the last "[" of the text's first 80 characters
// (nothing is placed when there is none), at levels 2 to 6 at the start of the text.
DLGKIT_API void OVXADDCHECKEDMENUITEMW(int level, std::string_view text, int& check, int kind, gui::Callback cb1,
                                       gui::Callback cb2);
DLGKIT_API void OVXADDGREYEDCHECKEDMENUITEMW(int level, std::string_view text, int& grey, int& check, int kind,
                                             gui::Callback cb1, gui::Callback cb2);
// An item that only shows `state` (no callback).
DLGKIT_API void OVXADDDYNAMICMENUITEMW(int level, std::string_view text, int& state);
// Opens the help file when chosen; nothing is placed when the file does not exist.
DLGKIT_API void OVXADDHELPMENUITEMW(int level, std::string_view text, std::string_view helpfile);
// "E&xit", ending the program.
DLGKIT_API void OVXADDMENUITEMEXITW(int level);
// "&Back", stepping a hypertext region back.
DLGKIT_API void OVXADDMENUITEMHYPERTEXTBACKW(int level);
// Opens the file-open dialog titled `title`, writes the chosen name into `file`, then runs cb.
DLGKIT_API void OVXADDMENUITEMFILEOPENW(int level, std::string_view text, std::string_view title, gui::TextRef file,
                                        gui::Callback cb);

// Binds a key (in the engine's key notation, passed whole: "ESC", "F1" ...) to cb for the window.
DLGKIT_API void OVXACCELERATORW(std::string_view key, gui::Callback cb);
// Opens the box that holds the window's tool-bar buttons.
DLGKIT_API void OVXTOOLBARBOXW(double depth);
// Switch on the tool tips of the window's help variants while v is nonzero (one operation, two names).
DLGKIT_API void OVXTOOLTIPHELPW(int& v);
DLGKIT_API void OVXCONTEXTHELPW(int& v);

}  // namespace dlgkit
