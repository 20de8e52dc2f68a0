// The small modeless window with one progress bar that the reflection imports show while they read.
#pragma once

#include <string_view>

namespace orvex {

// Opens the window; its bar (width in characters, dark blue) starts at 0.
void open_import_progress(std::string_view caption, int width);
// The bar at fraction (0 to 1); the windows go on painting.
void set_import_progress(double fraction);
// The bar full for a moment, then the window closes.
void close_import_progress();

}  // namespace orvex
