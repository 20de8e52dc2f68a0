// The dialog "Input file for NKA" of the NKA export (write_nka_export of model_exports.hpp).
#pragma once

#include "orvex/model/model_exports.hpp"

namespace orvex {

// Shows the settings in the dialog; OK leaves what was typed in them and returns true, Cancel false.
bool ask_nka_settings(NkaSettings& settings);

// Model-menu "NKA File": write_nka_export with the dialog.
void WRITENKAFILE();

}  // namespace orvex
