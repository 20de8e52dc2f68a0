/*
 * Exports the current reflection file as xd.hkl, with a header code, crystal dimension and data
 * type asked for in a dialog. The settings come first; only then is the reflection file checked,
 * and another one asked for if it is not there. The dialog's entries live in one static state that
 * WRITEXD_REFLFILE reads back after ask_settings returns true.
 */
#include "orvex/reflections/xd_file_job.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/reflection_file_dialog.hpp"
#include "orvex/reflections/xd_file.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

namespace fs = std::filesystem;

// What the dialog showed last, for the next call of this run.
struct XdDialogState {
  // Eight blanks and no terminating null, so each use has to pass the size along with the pointer.
  std::array<char, 8> code = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  double dimension = 0.4;
  int f_squared = 1;
};

// The dialog's fields edit this object in place, so entries are kept even when the dialog is
// cancelled.
XdDialogState& dialog_state() {
  static XdDialogState state;
  return state;
}

// OK with a code: true. Cancel: false.
bool ask_settings(const std::string& suitability) {
  using namespace dlgkit;
  XdDialogState& state = dialog_state();
  // In the digits its s.u. needs: the field shows the shortest text of its value.
  double shown = std::stod(suitability.substr(0, suitability.find('(')));
  // OK with a blank code opens the dialog again, with the other entries as they were left; only a
  // code or a cancel ends the loop.
  for (;;) {
    OVXOPENDIALOGBOXW("XD Reflection File");
    OVXOPENBOXW("depressed", "");
    OVXTEXTW("Suitability factor S");
    OVXTABW();
    OVXREADONLYREALW(shown, 9);
    OVXNEWLINEW();
    OVXTEXTW("XD identification code");
    OVXTABW();
    OVXEDITSTRINGW(gui::TextRef(state.code), 8);
    OVXNEWLINEW();
    OVXTEXTW("Mean crystal dimension (mm)");
    OVXTABW();
    OVXEDITREALW(state.dimension, 9);
    OVXCLOSEBOXW();
    OVXNEWLINEW();
    OVXCENTERW();
    OVXCHECKBOXW("Input HKL data are F-squared", state.f_squared);
    int result = 0, control = 0;
    OVXCLOSEDIALOGBOXW(1, result, control);
    if (result != 1) return false;
    if (!xtalmath::trim(std::string_view(state.code.data(), state.code.size())).empty()) return true;
  }
}

}  // namespace

void WRITEXD_REFLFILE() {
  if (!ask_settings(suitability_text())) return;
  const XdDialogState& state = dialog_state();
  // A reference to the table entry, not a copy: a file chosen through SET_REFIL_TYPE below is then
  // seen by the second existence check and by the export.
  std::string& current = FILE_NAME_TABLE[file_slot::current_reflection_file];
  if (current.empty() || !fs::exists(FULLPATH(current))) {
    int status = 0;
    SET_REFIL_TYPE(status, 0);
    if (status != 0 || !fs::exists(FULLPATH(current))) return;
  }
  // The code is handed over with all eight characters, padding included.
  const XdSettings settings{std::string(state.code.data(), state.code.size()), state.dimension, state.f_squared != 0};
  const XdExport result = write_xd_file(FULLPATH(current), FULLPATH("xd.hkl"), settings);
  std::string left_out;
  for (const std::string& line : result.left_out) left_out += "%nl" + literal_text(line);
  // The error decides the outcome, and the count is used only without one. Lines left out are
  // added to either message.
  if (!result.error.empty()) {
    OVXINFOMESSAGE(literal_text(result.error) + left_out + "%nlxd.hkl is not written.");
    return;
  }
  char count[32];
  std::snprintf(count, sizeof count, "%6ld", result.written);
  // The file as it now stands on disk (a name in other capitals may have been there before).
  OVXINFOMESSAGE(std::string(count) + (result.written == 1 ? " reflection" : " reflections") + " written to file " +
                 literal_text(file_in_words("xd.hkl")) + left_out);
}

}  // namespace orvex
