// Bound-control redraws and the named state of window events.
#include "winkit/state.hpp"

#include "surface.hpp"

#include "gui/winio.hpp"

#include <algorithm>
#include <cctype>

namespace winkit {

namespace {

// Makes lookups independent of case and outer blanks: "current_menu_item " becomes
// "CURRENT_MENU_ITEM". The unsigned char matters because toupper is undefined for negative values.
std::string state_name(std::string_view name) {
  std::string n(detail::trimmed(name));
  std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return n;
}

}  // namespace

void WINDOWUPDATEINT(int& variable) { gui::window_update(&variable); }
void WINDOWUPDATEREAL(double& variable) { gui::window_update(&variable); }
// The address of the caller's characters identifies the control; the TextRef itself is a by-value
// parameter with an address of its own.
void WINDOWUPDATECHAR(gui::TextRef variable) { gui::window_update(variable.data()); }
void WINDOWUPDATECHAR(std::string& variable) { gui::window_update(&variable); }

std::string CLEARWINSTRING(std::string_view name) { return gui::callback_string(state_name(name)); }

void CLEARWINSTRING(std::string_view name, gui::TextRef out) { detail::put_text(out, CLEARWINSTRING(name)); }

int CLEARWININFO(std::string_view name) { return gui::callback_int(state_name(name)); }

}  // namespace winkit
