// Scrolling text output windows by integer handle (over gui::OutputWindow).
#pragma once

#include <string_view>

namespace winkit {

// Opens a text window (at most 1000 lines kept) with the title at x, y of width x height pixels and
// returns its handle (1, 2, ...; not reused).
int CREATECLEARWINWINDOW(std::string_view title, int x, int y, int width, int height);
// The window that a module's output goes to (gui::default_output_window()); 0 for none.
void SETDEFAULTWINDOW(int handle);
// Lines kept by the window; 0 or less keeps all. Older lines drop off the top.
void SETMAXIMUMLINES(int handle, int n);
// Shows everything written so far at once (inside a long loop).
void UPDATETEXTWINDOW(int handle);
// Closes and forgets the window; an unknown handle does nothing.
void DELETEWINDOW(int handle);

}  // namespace winkit
