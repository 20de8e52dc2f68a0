// The one Qt application object of a program, made on first use.
#pragma once

namespace gui {

// Makes the QApplication when none exists yet. Without a display (no DISPLAY or WAYLAND_DISPLAY and
// no QT_QPA_PLATFORM chosen) the offscreen platform is used, so every window also works headless.
void ensure_application();

// True when windows are shown on a real screen (not the offscreen or minimal platforms).
bool has_display();

}  // namespace gui
