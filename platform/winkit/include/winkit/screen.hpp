// The screen, windows' places, and the installed fonts.
#pragma once

#include "gui/value.hpp"

#include <span>
#include <string>

namespace winkit {

// The name of the index-th installed font family (1, 2, ... in a stable order); blank past the last.
std::string GETFONTNAME(int index);
void GETFONTNAME(int index, gui::TextRef name);

// The screen's size in pixels.
void GETWINDOWSIZE(int& width, int& height);
// sizes[0], sizes[1]: the screen's width and height; sizes[2]: the height of a window's title bar;
// sizes[3]: the height of a menu bar. Elements past the span's end are not written.
void GETWINDOWSIZES(std::span<int> sizes);
// The inside size of the largest window that shows whole on the screen (its free area less the window's
// frame): the room for a window that would fill the screen.
void GETWINDOWROOM(int& width, int& height);
// The place and outer size of the open window with this handle ("%hw"); all 0 when there is none.
void GETWINDOWLOCATION(int handle, int& x, int& y, int& width, int& height);
// Bits per pixel of the screen that shows the window (the main screen for 0 or an unknown handle).
int GETSCREENCOLOURDEPTH(int handle = 0);
// The window system's name and version, e.g. "Qt 6.4.2".
std::string GETCLEARWINVERSION();

}  // namespace winkit
