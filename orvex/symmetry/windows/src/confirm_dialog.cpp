#include "orvex/symmetry/confirm_dialog.hpp"

#include "orvex/model/spacegroup_chooser.hpp"
#include "orvex/model/spacegroups.hpp"

#include "dlgkit/dlgkit.hpp"
#include "winkit/state.hpp"
#include "xtalmath/text.hpp"

#include <algorithm>

namespace orvex {

namespace {

constexpr std::size_t symbol_width = 10;

// The dialog's edit field is bound to these characters, so they are only ever overwritten in place.
std::string& working_symbol() {
  static std::string work(symbol_width, ' ');
  return work;
}

void set_working_symbol(std::string_view text) {
  const std::string p = xtalmath::padded(text, symbol_width);
  std::copy(p.begin(), p.end(), working_symbol().begin());
}

gui::TextRef working_ref() { return gui::TextRef(working_symbol().data(), symbol_width); }

}  // namespace

std::string_view confirm_working_symbol() { return working_symbol(); }

int DISPLAYCONFIRMSPGRBOX(int& update) {
  using namespace dlgkit;
  OVXOPENDIALOGBOXW("Confirm SpaceGroup");
  OVXWINDOWPROPERTIESW("topmost,no_sysmenu");
  OVXTEXTW("The following space group has been selected");
  OVXNEWLINEW();
  OVXTEXTW("Confirm or enter new space group symbol :");
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXTEXTW("Spacegroup");
  OVXSPACEW();
  OVXEDITSTRINGW(working_ref(), static_cast<int>(symbol_width));
  OVXMOVECONTROLW(0.3);
  int grey = 1;
  OVXBUTTONEXW("Browse...", 10, 0, 1, 0, grey, &F_DCSPGR);
  OVXFORMFEEDW();
  OVXCHECKBOXW("Check box to update space group in INS file", update);
  int result = 0, ctl = 0;
  OVXCLOSEDIALOGBOXW(1, result, ctl);
  // Buttons in order: Browse, OK, Cancel.
  return result == 2 ? 1 : 2;
}

int F_DCSPGR() {
  std::string chosen;
  GETSPACEGROUPNAME(chosen);
  if (xtalmath::trim(chosen) != "unknown") {
    set_working_symbol(chosen);
    winkit::WINDOWUPDATECHAR(working_ref());
  }
  return 2;
}

int ask_space_group_confirmation(std::string& symbol, int& update) {
  set_working_symbol(symbol);
  const int answer = DISPLAYCONFIRMSPGRBOX(update);
  symbol = working_symbol();
  return answer;
}

}  // namespace orvex
