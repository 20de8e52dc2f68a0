// Opening, completing and characterising a window, and the plain helpers.
//
// Conventions shared by every header of dlgkit:
// - Each OVX...W call appends one window format (rarely two) with its values to the window being
//   built; a window runs from the first format after the previous window's completion up to
//   OVXCLOSEDIALOGBOXW. The library keeps no state between calls.
// - Texts placed in a format arrive as std::string_view and are trimmed (cut at the last non-blank).
//   A text passed "whole" goes to the engine as the complete view. Texts the window writes back
//   (edit fields, chosen file names) are gui::TextRef: the caller's blank-padded fixed-length buffer.
// - int& / double& / gui::TextRef arguments are bound: the window reads and writes them while it
//   is open, so they must outlive it.
// - Formats are composed within 80 characters (OVXTEXTW 1000, OVXLOADBITMAPEX1W 5000). A caller's
//   text that would not fit is cut, never the format's closing, and the element is still placed:
//   a missing push button would renumber the results of every later button of the window. With
//   two texts in one format the longer is cut first. Resource names keep their first 76 characters.
// - Counts and widths are written as plain digits; a negative value, or one needing more digits
//   than its format allows (widths: 3, so 0 to 999), places nothing.
// - An argument out of range places nothing: the window simply lacks that element.
#pragma once

#include "dlgkit/api.hpp"
#include "gui/value.hpp"

#include <string_view>

namespace dlgkit {

// A standard dialog: thin 3-D frame, the dialog font, button-face colours, and the caption
// (trimmed, at most 80 characters) unless it is blank.
DLGKIT_API void OVXOPENDIALOGBOXW(std::string_view caption);

// Completes the window. mode 1 adds "&OK" (default) and "&Cancel" below everything; mode 2 leaves
// the window open beside the program (ctl tracks it); modes 0, 1 and any other run it modally and
// `result` receives the closing code (the ordinal of the closing push button, 0 otherwise).
DLGKIT_API void OVXCLOSEDIALOGBOXW(int mode, int& result, int& ctl);

// The window-class name by which other programs find the window (passed whole).
DLGKIT_API void OVXDEFINECLASSNAMEW(std::string_view name);
// Runs when a message from another program arrives.
DLGKIT_API void OVXDEFINEMESSAGECALLBACKW(gui::Callback cb);
// Runs once, when the window has been shown.
DLGKIT_API void OVXSTARTINGCALLBACKW(gui::Callback cb);
// Runs when the user closes the window through its close box; 0 lets it close.
DLGKIT_API void OVXCLOSECONTROLW(gui::Callback cb);
// Caption trimmed (a blank caption becomes an empty text).
DLGKIT_API void OVXWINDOWCAPTIONW(std::string_view caption);
// Caption passed whole, untrimmed.
DLGKIT_API void OVXWINDOWCAPTIONLONGW(std::string_view caption);
// `handle` receives the window's handle.
DLGKIT_API void OVXWINDOWHANDLEW(int& handle);
// Window options passed on unchanged ("invisible", "topmost,no_sysmenu", "no_border" ...).
DLGKIT_API void OVXWINDOWPROPERTIESW(std::string_view options);
DLGKIT_API void OVXWINDOWSTYLEW(std::string_view style);
DLGKIT_API void OVXWINDOWSIZEW(int width, int height);
// `handle` receives the handle of the control placed last.
DLGKIT_API void OVXLASTCONTROLHANDLEW(int& handle);
DLGKIT_API void OVXNOSCREENSAVERW();

// 1 when an installed font has exactly this name (case matters, trailing blanks do not), else 0.
DLGKIT_API int OVXFONTPRESENT(std::string_view name);

// The ready-made callback that keeps a window open and only redraws its bound controls.
DLGKIT_API int OVXREFRESH();

// The program's whole command line into `buffer`, blank-padded and cut at its length.
DLGKIT_API void OVXGETCOMMANDLINE(gui::TextRef buffer);

// The folder-browse dialog; the folder it returns ("" when cancelled) is copied into `folder`,
// blank-padded, in every case.
DLGKIT_API void OVXBROWSEFORFOLDER(std::string_view title, gui::TextRef folder);

}  // namespace dlgkit
