// Push buttons, check boxes, radio buttons and gangs.
//
// Widths are characters, 0 to 999 (anything else places nothing). deflt 1 makes the window's
// default button. The EX variants take hascb and hasgrey, each 0 or 1 (any other value places
// nothing): with both 1 the values are the grey variable, then the callback. A push button without
// callback closes the window with its ordinal among the window's push buttons.
#pragma once

#include "dlgkit/api.hpp"
#include "gui/value.hpp"

#include <functional>
#include <initializer_list>
#include <span>
#include <string_view>

namespace dlgkit {

DLGKIT_API void OVXBUTTONW(std::string_view caption, int width, int deflt);
DLGKIT_API void OVXBUTTONHW(std::string_view caption, int width, int deflt, std::string_view help);
// Opens the printer (n is handed to the print action), then runs cb.
DLGKIT_API void OVXBUTTONPRINTW(std::string_view caption, int width, int deflt, int n, gui::Callback cb);
DLGKIT_API void OVXBUTTONEXW(std::string_view caption, int width, int deflt, int hascb, int hasgrey, int& grey,
                             gui::Callback cb);
DLGKIT_API void OVXBUTTONEXHW(std::string_view caption, int width, int deflt, int hascb, int hasgrey, int& grey,
                              gui::Callback cb, std::string_view help);
// Opens the file-open dialog "Select File", writes the chosen name into `file`, then runs cb.
// Nothing is placed when the caption is blank.
DLGKIT_API void OVXBROWSEFILEBUTTONEXW(std::string_view caption, int width, gui::TextRef file, gui::Callback cb);
// The same as a fixed "&Browse..." button of width 10.
DLGKIT_API void OVXBROWSEFILEBUTTONW(gui::TextRef file, gui::Callback cb);
// The colour of the buttons that follow (components not clamped).
DLGKIT_API void OVXBUTTONCOLORW(int r, int g, int b);

// Check boxes and radio buttons bound to a toggle variable (1 set, 0 clear).
// OVXCHECKBOXEXW places nothing for a blank caption; the others place an empty caption.
DLGKIT_API void OVXCHECKBOXW(std::string_view caption, int& var);
DLGKIT_API void OVXCHECKBOXHELPW(std::string_view caption, int& var, std::string_view help);
DLGKIT_API void OVXCHECKBOXEXW(std::string_view caption, int& var, int hascb, int hasgrey, int& grey, gui::Callback cb);
DLGKIT_API void OVXCHECKBOXHELPEXW(std::string_view caption, int& var, int hascb, int hasgrey, int& grey,
                                   gui::Callback cb, std::string_view help);
DLGKIT_API void OVXRADIOBUTTONW(std::string_view caption, int& var);
DLGKIT_API void OVXRADIOBUTTONHELPW(std::string_view caption, int& var, std::string_view help);
DLGKIT_API void OVXRADIOBUTTONEXW(std::string_view caption, int& var, int hascb, int hasgrey, int& grey,
                                  gui::Callback cb);
DLGKIT_API void OVXRADIOBUTTONHELPEXW(std::string_view caption, int& var, int hascb, int hasgrey, int& grey,
                                      gui::Callback cb, std::string_view help);

// Gangs make the toggle buttons placed just before them mutually exclusive; the values are those
// buttons' variables in order: OVXGANGW(3, {a, b, c}). n is 2 to 9, and `vars` must hold n.
using Toggles = std::initializer_list<std::reference_wrapper<int>>;
DLGKIT_API void OVXGANGW(int n, Toggles vars);
DLGKIT_API void OVXGANGEXW(int n, Toggles vars);
// Over an array: n at least 2, of which the first 20 are bound; nothing when `v` is shorter.
DLGKIT_API void OVXGANGCONTROLW(int n, std::span<int> v);
DLGKIT_API void OVXGANGCONTROLEXW(int n, std::span<int> v);

}  // namespace dlgkit
