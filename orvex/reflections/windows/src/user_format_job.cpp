/*
 * Imports reflections from a text file whose layout the user describes. RUN_DATAIN takes an input
 * file, repeats the layout dialog until both the item order and the record format parse, finds an
 * unused output name and hands everything to import_user_format, showing progress in an output
 * window. The dialog edits fixed 80-character fields, so the strings are converted on the way in
 * and out.
 */
#include "orvex/reflections/user_format_job.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "orvex/core/dialogs.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/reflections/user_format.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

namespace fs = std::filesystem;

using Text80 = std::array<char, 80>;

// Blank-padded to 80 characters with no terminating null: "free" becomes four letters and 76
// blanks. Text beyond 80 characters is cut off.
Text80 to_field(std::string_view text) {
  Text80 field;
  field.fill(' ');
  std::copy_n(text.begin(), std::min(text.size(), field.size()), field.begin());
  return field;
}

// Drops the padding on the right only, so leading blanks stay and an untouched blank field gives
// an empty string.
std::string from_field(const Text80& field) {
  return std::string(xtalmath::trim_right(std::string_view(field.data(), field.size())));
}

}  // namespace

int F_UFORMAT1() {
  PROGRAMINFOMESSAGE(
      "Only ONE reflection per record will be read (all others ignored)%nl"
      "Each record should contain hkl (the index triplet), F (or Fsq), sigma,%nl"
      "and optionally a batch number. These MUST be within the first 20%nl"
      "fields of the record%nl"
      "%nl"
      "The following data-item strings are recognised :%nl"
      "hkl - the index triplet h, k, l either as integer or floating point numbers%nl"
      "F - intensity as F%nl"
      "Fsq - intensity as F-squared%nl"
      "sigma - su (esd) of F or Fsq (optional)%nl"
      "bn  - batch number (either integer or floating point)%nl"
      "dum - dummy entry to be skipped in free format input%nl"
      "%nl"
      "The default order is     hkl Fsq sigma");
  return 2;
}

int F_UFORMAT2() {
  PROGRAMINFOMESSAGE(
      "Enter the CHANNEL format, eg \"3I4,2F8.2,I4\" or \"free\" for free format.%nl"
      "Note that items in free format MUST be separated by white spaces.%nl"
      "Use the \"nX\" format for items to be skipped  in fixed format.");
  return 2;
}

// The three arguments supply the starting values and receive the edited ones, on a cancel as well.
// Returns 3 for OK and 4 for anything else, so closing the window by other means counts as a
// cancel.
int DISPLAYDATAFORMATBOX(std::string& order, std::string& format, double& scale) {
  using namespace dlgkit;
  // The dialog edits these copies in place, so they have to outlive the closing call below, after
  // which they are read back.
  Text80 order_field = to_field(order), format_field = to_field(format);
  double scale_copy = scale;
  int grey = 0;
  OVXOPENDIALOGBOXW("User Defined Format");
  OVXTEXTW("Enter order of data items in record");
  OVXNEWLINEW();
  OVXEDITSTRINGW(gui::TextRef(order_field), 30);
  OVXMOVECONTROLW(0.3);
  OVXBUTTONEXW("Info...", 6, 0, 1, 0, grey, [] { return F_UFORMAT1(); });
  OVXNEWLINEW();
  OVXTEXTW("Enter the format of record");
  OVXNEWLINEW();
  OVXEDITSTRINGW(gui::TextRef(format_field), 30);
  OVXMOVECONTROLW(0.3);
  OVXBUTTONEXW("Info...", 6, 0, 1, 0, grey, [] { return F_UFORMAT2(); });
  OVXNEWLINEW();
  OVXTEXTW("Scale factor");
  OVXEDITREALW(scale_copy, 8);
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  order = from_field(order_field);
  format = from_field(format_field);
  scale = scale_copy;
  // The two Info buttons come first among the push buttons: OK closes with 3, Cancel with 4.
  return result == 3 ? 3 : 4;
}

void RUN_DATAIN() {
  std::string input;
  GET_INPUTFILE(input);
  if (xtalmath::is_blank(input)) return;
  std::string order = "hkl fsq sigma", format = "free";
  double scale = 1.0;
  UserItems items;
  UserRecordFormat record_format;
  // Leaves by break once both descriptions parse, or by return on a cancel. Nothing has been
  // created up to then, so a cancel leaves no output window or file behind.
  for (;;) {
    if (DISPLAYDATAFORMATBOX(order, format, scale) == 4) return;
    items = parse_user_items(order);
    record_format = normalise_user_format(format);
    // An error in the item order hides one in the format: only one message is shown per round.
    const std::string& problem = !items.error.empty() ? items.error : record_format.error;
    if (problem.empty()) break;
    OVXINFOMESSAGE(problem);
    // After an error all three entries go back to their defaults, the scale factor included, so
    // the user starts again from a valid description and not from the rejected text.
    order = "hkl fsq sigma", format = "free", scale = 1.0;
  }
  OVXCREATEIOWINDOW("IMPORT Reflection Data");
  if (record_format.free) {
    write_to_job_window("Free format input");
  } else {
    write_to_job_window("Data in CHANNEL format :" + record_format.text);
  }
  write_to_job_window("");
  std::string output;
  // Takes the first free name and so never picks an existing file: with import01.hkl and
  // import02.hkl present, n = 3 gives import03.hkl. The zero is added below 10 only, which keeps
  // two digits throughout. If all 99 names are taken, output stays empty and the loop ends.
  for (int n = 1; n <= 99 && output.empty(); ++n) {
    const std::string name = std::string("import") + (n < 10 ? "0" : "") + std::to_string(n) + ".hkl";
    if (!fs::exists(FULLPATH(name))) output = name;
  }
  if (output.empty()) {
    OVXINFOMESSAGE("import01.hkl to import99.hkl all exist: nothing is written");
    return;
  }
  // The output goes to the full path of the free name found above. Lines the import reports are
  // passed on to the job window by the callback.
  const UserImport result = import_user_format(input, FULLPATH(output), items, record_format, scale,
                                               [](const std::string& line) { write_to_job_window(line); });
  if (!result.error.empty()) OVXINFOMESSAGE(result.error);
}

}  // namespace orvex
