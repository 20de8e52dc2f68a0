/*
 * Writes reflection data to a Unimerge file and reads such a file back in, with the user choosing
 * where batch numbers come from. Both directions run the same way: a source name is settled, the
 * batch dialog fills a UnimergeBatches, the conversion returns a UnimergeConversion, and report
 * turns that into messages. An export with a mode other than 0 skips the dialog and converts the
 * caller's source with default batch settings.
 */
#include "orvex/reflections/unimerge_job.hpp"

#include <cstdio>

#include "dlgkit/dlgkit.hpp"
#include "orvex/core/dialogs.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/reflections/unimerge_files.hpp"

namespace orvex {
namespace {

// The batch-number choice of both directions; false when cancelled.
bool choose_batches(const char* caption, const char* check, UnimergeBatches& batches) {
  // The box starts ticked. The number field edits batches.fixed directly, so that value can change
  // even when the dialog is cancelled; callers drop the batches on false.
  int from_file = 1;
  dlgkit::OVXOPENDIALOGBOXW(caption);
  dlgkit::OVXOPENBOXW("depressed", "");
  dlgkit::OVXCHECKBOXW(check, from_file);
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXEDITINTEGERW(batches.fixed, 4);
  dlgkit::OVXWRITESTRINGW(std::string_view("Batch number"), 12, 0);
  dlgkit::OVXCLOSEBOXW();
  int result = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(1, result, ctl);
  batches.from_file = from_file == 1;
  return result == 1;
}

// The written flag, not an empty error, decides which message appears. Names, errors and skipped
// lines go through literal_text, while the %nl line breaks are joined on outside it so that they
// still act as breaks.
void report(const UnimergeConversion& c, const std::string& name) {
  char count[16];
  std::snprintf(count, sizeof count, "%6ld", c.count);
  if (!c.written) {
    std::string text = literal_text(c.error);
    for (const std::string& line : c.left_out) text += "%nl" + literal_text(line);
    OVXINFOMESSAGE(text);
    return;
  }
  std::string text = std::string(count) + " reflections written to file " + literal_text(name);
  for (const std::string& line : c.left_out) text += "%nl" + literal_text(line);
  OVXINFOMESSAGE(text);
  // A conversion can write its file and still carry an error; that text follows in a second box
  // after the count.
  if (!c.error.empty()) OVXINFOMESSAGE(literal_text(c.error));
}

}  // namespace

// With mode 0 the source argument is ignored: the current reflection file is exported, and
// cancelling the dialog ends the routine before anything is converted. The mode also picks the
// target name, so the two kinds of export do not overwrite each other.
void WRITEUNIMERGEREFLNFILE(int mode, const std::string& source) {
  UnimergeBatches batches;
  if (mode == 0 && !choose_batches("Unimerge Reflection File", "Use batch numbers from SHELX file", batches)) return;
  const std::string from = mode == 0 ? FILE_NAME_TABLE[file_slot::current_reflection_file] : source;
  const std::string target = mode == 0 ? "export_hkl.unimerge" : "concat_hkl.unimerge";
  // The file is named as it stands on disk.
  report(export_unimerge(from, FULLPATH(target), batches), target);
}

void IMPORTUNIMERGEREFLNFILE() {
  std::string file = "UNIMERGE";
  GET_INPUTFILE(file);
  // An empty name ends the import without a message.
  if (file.empty()) return;
  UnimergeBatches batches;
  if (!choose_batches("Import Unimerge Reflection File", "Use batch numbers from file", batches)) return;
  // The new file's name is the conversion's own: the project's file-name slots stay as they are.
  const UnimergeConversion c = import_unimerge(file, PROJECT_STATE.structure_folder, batches);
  report(c, c.file.filename().string());
}

}  // namespace orvex
