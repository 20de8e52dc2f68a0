/*
 * Converts the project's f2plus.dat into f2plus.hkl and f2plus_hkl.unimerge under a progress
 * window, then shows the counts in a closing dialog. A missing input file or a conversion error
 * ends the run with a message in place of that dialog, while the message about zero divisors comes
 * in addition to it.
 */
#include "orvex/reflections/f2plus_job.hpp"

#include <cstdio>
#include <filesystem>
#include <string>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/reflections/f2plus.hpp"
#include "orvex/reflections/progress_window.hpp"

namespace orvex {

namespace {

// Pads with blanks to six places, so 42 becomes four blanks and 42; a number with more digits
// widens the text and is not cut.
std::string i6(long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%6ld", value);
  return text;
}

void show_report(const F2plusConversion& result) {
  using namespace dlgkit;
  // Stays empty when neither correction was made; its row in the box is written all the same.
  std::string corrections;
  if (result.absorption && result.decomposition)
    corrections = "Data were corrected for absorption and decomposition effects.";
  else if (result.absorption)
    corrections = "Data were corrected for absorption effects.";
  else if (result.decomposition)
    corrections = "Data were corrected for decomposition effects.";
  OVXOPENDIALOGBOXW("Rigaku F2PLUS Conversion");
  OVXOPENBOXW("depressed", "");
  OVXWRITESTRINGW(i6(result.written) + " reflections written to f2plus.hkl and f2plus_hkl.unimerge", 60, 0);
  OVXFORMFEEDW();
  OVXWRITESTRINGW(i6(result.misread) + " records were misread", 60, 0);
  OVXFORMFEEDW();
  OVXWRITESTRINGW(std::string_view(""), 60, 0);
  OVXFORMFEEDW();
  OVXWRITESTRINGW(corrections, 60, 0);
  OVXCLOSEBOXW();
  OVXNEWLINEW();
  OVXCENTERW();
  OVXBUTTONW("&OK", 15, 1);
  int result_code = 0, control = 0;
  OVXCLOSEDIALOGBOXW(0, result_code, control);
}

}  // namespace

void RUN_IMPORTF2PLUS() {
  namespace fs = std::filesystem;
  const fs::path input = FULLPATH("f2plus.dat");
  if (!fs::exists(input)) {
    OVXINFOMESSAGE(
        "No f2plus.dat file found%nlRigaku F2PLUS Format imports the reflection list f2plus.dat of the "
        "project's folder,%nland there is none in " +
        literal_text(input.parent_path().string()) + ".");
    return;
  }
  open_import_progress("Reading f2plus.dat file ...", 40);
  const F2plusConversion result =
      convert_f2plus(input, FULLPATH("f2plus.hkl"), FULLPATH("f2plus_hkl.unimerge"), set_import_progress);
  // Closed before the result is looked at, so the window is gone on the error path as well.
  close_import_progress();
  if (!result.error.empty()) {
    OVXINFOMESSAGE(result.error + "%nlf2plus.hkl and f2plus_hkl.unimerge are not written.");
    return;
  }
  if (const std::string zero = f2plus_zero_divisor_message(result, "f2plus.dat"); !zero.empty()) OVXINFOMESSAGE(zero);
  show_report(result);
}

}  // namespace orvex
