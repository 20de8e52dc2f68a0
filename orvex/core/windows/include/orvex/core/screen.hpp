// The size of the screen and of the window frames, which place the main window and the job output windows.
#pragma once

#include <array>

namespace orvex {

// The screen's width and height, the height of a window's title bar and that of a menu bar, in pixels.
std::array<int, 4> screen_sizes();

}  // namespace orvex
