// Property sheets, drawing regions, bitmaps and icons, cursors, the timer and the opening beep.
//
// A property sheet is built in two stages: each page as a window of its own (OVXCREATEPROPSHEETW,
// OVXOPENDIALOGBOXW with the tab caption, the controls, OVXCLOSEDIALOGBOXW mode 0, which completes
// the page without showing it and fills its handle), then the sheet window with one of the
// OVXLOADPROPERTYSHEETS... calls over the page handles, completed as a rule with mode 1.
#pragma once

#include "dlgkit/api.hpp"
#include "gui/value.hpp"

#include <span>
#include <string_view>

namespace dlgkit {

// Marks the window being built as a page; `handle` receives the page's handle.
DLGKIT_API void OVXCREATEPROPSHEETW(int& handle);
// A sheet of n pages (2 to 9) from h[0..n-1]; nothing when h is shorter. The EX forms add a
// page-change callback; the EX1 and EX2 forms bind one more element, h[n], after the pages.
DLGKIT_API void OVXLOADPROPERTYSHEETSW(int n, std::span<int> h);
DLGKIT_API void OVXLOADPROPERTYSHEETSEXW(int n, std::span<int> h, gui::Callback cb);
DLGKIT_API void OVXLOADPROPERTYSHEETSEX1W(int n, std::span<int> h);
DLGKIT_API void OVXLOADPROPERTYSHEETSEX2W(int n, std::span<int> h, gui::Callback cb);

// Drawing regions of width x height pixels in RGB colours; `options` (trimmed) follow the fixed
// options; `handle` receives the region's handle. The EX forms run cb1 (kind 1) or cb1 then cb2
// (kind 2) on the region's mouse and resize events; any other kind places nothing. The US forms
// draw on the caller's pixel surface; the GL forms are static OpenGL regions.
DLGKIT_API void OVXOPENGRAPHICSWINDOWW(int width, int height, std::string_view options, int& handle);
DLGKIT_API void OVXOPENGRAPHICSWINDOWEXW(int width, int height, std::string_view options, int& handle, int kind,
                                         gui::Callback cb1, gui::Callback cb2);
DLGKIT_API void OVXOPENGRAPHICSWINDOWEX1W(int width, int height, std::string_view options, int kind, gui::Callback cb1,
                                          gui::Callback cb2);
DLGKIT_API void OVXOPENUSGRAPHICSWINDOWW(int width, int height, std::string_view options, int& handle, int surface);
DLGKIT_API void OVXOPENUSGRAPHICSWINDOWEXW(int width, int height, std::string_view options, int& handle, int kind,
                                           gui::Callback cb1, gui::Callback cb2, int surface);
DLGKIT_API void OVXOPENGL_GRAPHICSWINDOWW(int width, int height, std::string_view options, int& handle);
DLGKIT_API void OVXOPENGL_GRAPHICSWINDOWEXW(int width, int height, std::string_view options, int& handle, int kind,
                                            gui::Callback cb1, gui::Callback cb2);

// Bitmaps and icons named by resource name (trimmed, at most 76 characters).
DLGKIT_API void OVXLOADBITMAPW(std::string_view name);
// A bitmap acting as a button.
DLGKIT_API void OVXLOADBITMAPEXW(std::string_view name, gui::Callback cb);
// A bitmap button with a tool-tip help text (name and help trimmed, together up to 4990 characters).
DLGKIT_API void OVXLOADBITMAPEX1W(std::string_view name, std::string_view help, gui::Callback cb);
DLGKIT_API void OVXLOADICONW(std::string_view name);
// The icon shown for the window when it is minimised.
DLGKIT_API void OVXMINIMIZEICONW(std::string_view name);

// The window's cursor by standard name ("CURSOR_ARROW", "CURSOR_WAIT" ..., exact spelling, trailing
// blanks ignored); nothing for an unknown name.
DLGKIT_API void OVXSETCURSORW(std::string_view name);
// Arrow and cross cursors, `which` choosing between them while the window is open.
DLGKIT_API void OVXSWITCHABLECURSORW(int& which);
// Runs cb every `seconds` seconds while the window is open.
DLGKIT_API void OVXTIMERFUNCTION(double seconds, gui::Callback cb);
// The window plays the exclamation beep when it opens.
DLGKIT_API void OVXSOUNDW();

}  // namespace dlgkit
