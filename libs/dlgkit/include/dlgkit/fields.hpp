// Data-entry and display fields: edit boxes, read-only and static fields, sliders, progress bar,
// edit list boxes, and the modifiers of the next edit box or file dialog.
//
// Widths are characters, 0 to 999 (anything else places nothing). Edit boxes take the window
// background colour. The flags hascb and hasgrey are 0 or 1; any other value places nothing.
#pragma once

#include "dlgkit/api.hpp"
#include "gui/value.hpp"

#include <span>
#include <string>
#include <string_view>

namespace dlgkit {

// Edit boxes bound to the caller's variable; G: with a grey variable (0 greys the box out);
// HELP: with a tool-tip text (passed whole).
DLGKIT_API void OVXEDITINTEGERW(int& var, int width);
DLGKIT_API void OVXEDITINTEGERGW(int& var, int width, int& grey);
DLGKIT_API void OVXEDITINTEGERHELPW(int& var, int width, std::string_view help);
DLGKIT_API void OVXEDITREALW(double& var, int width);
DLGKIT_API void OVXEDITREALGW(double& var, int width, int& grey);
DLGKIT_API void OVXEDITREALHELPW(double& var, int width, std::string_view help);
DLGKIT_API void OVXEDITSTRINGW(gui::TextRef var, int width);
DLGKIT_API void OVXEDITSTRINGHELPW(gui::TextRef var, int width, std::string_view help);
DLGKIT_API void OVXEDITSTRINGEXW(gui::TextRef var, int width, int hascb, int hasgrey, int& grey, gui::Callback cb);

// Edit boxes with a spin step and limits. Limits 0 and 0 mean none, a step of 0 means none.
// OVXEDITREALEXW and OVXEDITREALHELPEXW take their limits in either order; the others pass them
// as given.
DLGKIT_API void OVXEDITINTEGEREXW(int& var, int width, int step, int lo, int hi);
DLGKIT_API void OVXEDITINTEGERFW(int& var, int width, int step, int lo, int hi, gui::Callback cb);
DLGKIT_API void OVXEDITREALEXW(double& var, int width, double step, double a, double b);
DLGKIT_API void OVXEDITREALHELPEXW(double& var, int width, double step, double a, double b, std::string_view help);
DLGKIT_API void OVXEDITREALFW(double& var, int width, double step, double lo, double hi, gui::Callback cb);
DLGKIT_API void OVXEDITREALHELPFW(double& var, int width, double step, double lo, double hi, gui::Callback cb,
                                  std::string_view help);

// Read-only fields that show the caller's variable.
DLGKIT_API void OVXREADONLYINTEGERW(int& var, int width);
DLGKIT_API void OVXREADONLYREALW(double& var, int width);
DLGKIT_API void OVXREADONLYSTRINGW(gui::TextRef var, int width);
// Borderless display fields (two formats: the option, then the field).
DLGKIT_API void OVXDISPLAYINTEGERW(int& var, int width);
DLGKIT_API void OVXDISPLAYREALW(double& var, int width);
// Static fields showing the value at the call.
DLGKIT_API void OVXWRITEINTEGERW(int value, int width);
DLGKIT_API void OVXWRITEREALW(float value, int width);
DLGKIT_API void OVXWRITEDREALW(double value, int width);
// Static text (passed whole); grey other than 0 gives the grave form.
// A static text field. Given a std::string variable the field is bound to it, so that a later
// WINDOWUPDATECHAR on the variable shows its new contents; given any other text it shows a copy.
DLGKIT_API void OVXWRITESTRINGW(std::string& text, int width, int grey);
DLGKIT_API void OVXWRITESTRINGW(std::string_view text, int width, int grey);

// Sliders between a and b (either order).
DLGKIT_API void OVXSLIDERCONTROLW(int width, double& var, double a, double b);
DLGKIT_API void OVXSLIDERCONTROLEXW(int width, double& var, double a, double b, gui::Callback cb);
// A left-to-right bar filled to `fraction` (0 to 1) with its percentage; r, g and b are first
// clamped into 0 to 255 in the caller's variables.
DLGKIT_API void OVXPROGRESSBARW(int width, double& fraction, int& r, int& g, int& b);
// Editable list of the first n lines; `current` is the line being edited. Nothing is placed when
// n is negative or larger than `lines`.
DLGKIT_API void OVXEDITLISTBOXW(int width, int height, std::span<std::string> lines, int& n, gui::TextRef current);
DLGKIT_API void OVXEDITLISTBOXEXW(int width, int height, std::span<std::string> lines, int& n, gui::TextRef current,
                                  gui::Callback cb);

// Control options for the edit boxes that follow (such as "no_data_border").
DLGKIT_API void OVXMODIFYEDITBOXW(std::string_view options);
// A file-type filter (description and wildcard pattern) for the next file-open dialog; flag 0
// gives the grave form.
DLGKIT_API void OVXFILTERW(std::string_view name, std::string_view pattern, int flag);

}  // namespace dlgkit
