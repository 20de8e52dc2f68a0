// What a program says when it is started without what it needs (no argument, no input file in its folder).
// Standard error hears it, as a terminal shows it. A user who started the program from a desktop (its menu,
// a file manager) sees a display but no terminal, and standard error goes where nobody reads it: the same
// words then come in a box as well.
#pragma once

#include <string_view>

namespace gui {

// A display (DISPLAY or WAYLAND_DISPLAY set, or windows shown on a real screen) and a standard error that is
// no terminal.
bool started_from_desktop();

// Writes `words` to standard error as one line. Where started_from_desktop() and someone can answer a window
// (not unattended(): a real screen, or a driver script that answers it), shows them in a box titled
// `caption` too (the words without a leading "caption: ", which the title gives), and returns once it is
// closed.
void say_at_start(std::string_view caption, std::string_view words);

}  // namespace gui
