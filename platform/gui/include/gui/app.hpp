// The one Qt application object of a program, made on first use.
#pragma once

namespace gui {

// Makes the QApplication when none exists yet. Without a display (no DISPLAY or WAYLAND_DISPLAY and
// no QT_QPA_PLATFORM chosen) the offscreen platform is used, so every window also works headless.
void ensure_application();

// True when windows are shown on a real screen (not the offscreen or minimal platforms).
bool has_display();

// True when nobody can answer a window: no real screen, and no driver actions waiting to run (a test or
// a driver script answers the windows otherwise). A program then takes the answer a user would most
// likely give, or says on standard error what it would have asked, instead of waiting for ever.
bool unattended();

}  // namespace gui
