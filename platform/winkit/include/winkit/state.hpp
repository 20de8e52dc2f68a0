// Bound controls and the named state of the latest window event.
//
// Conventions of every winkit header: texts come in as std::string_view and are used trimmed; texts
// that winkit writes back go into gui::TextRef, the caller's blank-padded fixed-length buffer (cut at
// its length), or are returned as std::string. int& and double& arguments receive results.
#pragma once

#include "gui/value.hpp"

#include <string>
#include <string_view>

namespace winkit {

// Redraw every control bound to the variable (pass the bound variable itself: controls know it by
// its address). A modeless window whose control variable now holds 0 closes.
void WINDOWUPDATEINT(int& variable);
void WINDOWUPDATEREAL(double& variable);
void WINDOWUPDATECHAR(gui::TextRef variable);
void WINDOWUPDATECHAR(std::string& variable);  // an item of a bound list of texts

// Named texts of the latest event: "CURRENT_MENU_ITEM" (the chosen item's own text, "&" kept),
// "CALLBACK_REASON" (also spelt "CALL_BACK_REASON": "MOUSE_LEFT_CLICK", "RESIZE", "MESSAGE" ...),
// "MESSAGE_TEXT" (the received message, 80 characters or more), "ACCELERATOR_KEY" ... The name is
// trimmed and taken in upper case; an unknown name gives a blank text.
std::string CLEARWINSTRING(std::string_view name);
void CLEARWINSTRING(std::string_view name, gui::TextRef out);

// Named integers: "BUTTON_NUMBER", "ROW_NUMBER", "SHEET_NO", "GRAPHICS_MOUSE_X", "GRAPHICS_MOUSE_Y",
// "GRAPHICS_MOUSE_FLAGS" (1 left, 2 right, 4 shift, 8 control, 16 middle), "GRAPHICS_WIDTH",
// "GRAPHICS_DEPTH" ...; 0 for an unknown name.
int CLEARWININFO(std::string_view name);

}  // namespace winkit
