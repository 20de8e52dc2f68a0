// The NKA export's dialog.
#include "orvex/model/nka_dialog.hpp"

#include "dlgkit/dlgkit.hpp"

namespace orvex {

namespace {
// The values of the NKA dialog, bound to its fields while it is open.
NkaSettings nka_dialog;
}  // namespace

bool ask_nka_settings(NkaSettings& settings) {
  nka_dialog = settings;
  dlgkit::OVXOPENDIALOGBOXW("Input file for NKA");
  dlgkit::OVXWRITESTRINGW("Number of data set", 15, 1);
  dlgkit::OVXEDITINTEGERW(nka_dialog.data_set, 6);
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXWRITESTRINGW("Temperature (K) of data set", 27, 1);
  dlgkit::OVXEDITREALW(nka_dialog.temperature, 6);
  int result = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(1, result, ctl);
  if (result != 1) return false;
  settings = nka_dialog;
  return true;
}

void WRITENKAFILE() { write_nka_export(ask_nka_settings); }

}  // namespace orvex
