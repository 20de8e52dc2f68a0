// The routines behind menu items, tool-bar buttons and messages from other programs, by label. Each
// subsystem sets its own in its install_*() function, so that orvex32's main window reaches a module
// without the module linking the main window.
#pragma once

#include <functional>
#include <string_view>

namespace orvex {

using MenuRoutine = std::function<void()>;
using MessageRoutine = std::function<void(std::string_view text)>;

// The routine behind menu items and tool-bar buttons, by the label of the main window's item table
// ("RUN_SHELXS", "RUN_PLATON (43)", "F_CREATEINS (1)" ...). An empty function removes the setting. An
// item whose routine is neither set here nor built into the main program says in a box that its module
// is not part of this build.
void set_menu_routine(std::string_view label, MenuRoutine routine);
// The routine set for that label; nullptr when none is. A caller copies it before running it: a
// routine may set others while it runs.
const MenuRoutine* find_menu_routine(std::string_view label);

// The routines that the main program serves itself, asked after the ones set above. The main program
// installs its look-up (nullptr for a label it does not serve); returns the previous one.
using BuiltinMenuRoutines = std::function<const MenuRoutine*(std::string_view label)>;
BuiltinMenuRoutines set_builtin_menu_routines(BuiltinMenuRoutines lookup);

// Whether an item of that label does something in this build: a routine set or built in.
bool menu_routine_available(std::string_view label);

// The module routine a message from another program leads to, by label ("RUN_PATSEE (1)",
// "RUN_PLATONUPDATE", "UPDATE_SPACE_GROUP" ...); it receives the whole message. Without one, the menu
// routine of the same label serves. An empty function removes the setting.
void set_message_routine(std::string_view label, MessageRoutine routine);
// The message routine set for that label; nullptr when none is (copy it before running it).
const MessageRoutine* find_message_routine(std::string_view label);

}  // namespace orvex
