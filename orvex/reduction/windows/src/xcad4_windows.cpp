/*
 * Runs the CAD4 data reduction from the windowed program. RUN_XCAD4 takes default file names from
 * the project's file table and starts from the automatic options; unless the run is automatic, a
 * control panel then edits both through references. Names, options and a context of callbacks go
 * to the reduction, which can call back here to write a line to the job window or to ask about a
 * reflection with bad backgrounds. Both dialogs return 1 for OK and 2 for anything else, and
 * stop_flag tells the end of the run whether to refresh and copy.
 */
#include "orvex/reduction/xcad4_windows.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <filesystem>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "orvex/core/dialogs.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/reduction/xcad4_job.hpp"
#include "syskit/clock.hpp"
#include "syskit/file_ops.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace fs = std::filesystem;

namespace {

// Width of the panel's two file name fields; a longer name is cut to this many characters.
constexpr std::size_t name_length = 80;

// A file name as an edit field holds it, and back.
std::string field_of(const std::string& text) {
  // The dialog is given the string's own storage and size, so the buffer must have its full width
  // beforehand: "a.dat" becomes 5 characters and 75 blanks.
  std::string f = text.substr(0, name_length);
  f.resize(name_length, ' ');
  return f;
}
std::string text_of(const std::string& field) { return std::string(xtalmath::trim(field)); }

// The slot indexes FILE_NAME_TABLE directly, so it must be one of the file_slot values.
std::string project_name(int slot) {
  return xtalmath::lower(std::string(short_name(xtalmath::trim(FILE_NAME_TABLE[slot]))));
}

}  // namespace

// Returns 1 on OK and 2 otherwise. The check boxes and names work on local copies that reach the
// caller only on OK, while cutoff, batch, attenuator and factor are handed to the dialog directly;
// after a 2 the caller should drop the options.
int DISPLAYXCAD4MENUBOX(xcad4::Options& o, std::string& data_name, std::string& output_name) {
  using namespace dlgkit;
  std::error_code ec;
  // Looked up once, from the name passed in, before the user can edit it. The error_code overload
  // reports a failed lookup as false instead of throwing.
  int append = fs::is_regular_file(FULLPATH(output_name), ec) ? 1 : 0;
  // Only the RUDOD and file attenuator boxes start from the options; the others open at these
  // fixed values whatever o holds.
  int cosines = 1, retain = 0, rudod = o.rudod_file, background = 1, decay = 1, renninger = 0;
  int file_attenuator = o.use_file_attenuator, negative = 0;
  std::string data = field_of(data_name), output = field_of(output_name);
  OVXOPENDIALOGBOXW("XCAD4 Control Panel");
  OVXOPENBOXW("named_l", "Files");
  OVXTEXTW("CAD4 diffractometer file");
  OVXSPACEW();
  OVXEDITSTRINGW(gui::TextRef(data.data(), data.size()), 10);
  OVXFORMFEEDW();
  OVXTEXTW("Output SHELX HKL file");
  OVXSPACEW();
  OVXEDITSTRINGW(gui::TextRef(output.data(), output.size()), 10);
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXOPENBOXW("named_l,scored", "Output options");
  OVXCHECKBOXW("Append data to current HKL file", append);
  OVXFORMFEEDW();
  OVXCHECKBOXW("Write direction cosines to HKL file", cosines);
  OVXFORMFEEDW();
  OVXCHECKBOXW("Retain standards in HKL file", retain);
  OVXFORMFEEDW();
  OVXCHECKBOXW("Write file for RUDOD ODUZUV", rudod);
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXOPENBOXW("invisible", " ");
  OVXTEXTW("Abschatt angle");
  OVXSPACEW();
  OVXEDITREALEXW(o.cutoff, 6, 1.0, 0.0, 90.0);
  OVXFORMFEEDW();
  OVXTEXTW("Batch scale no.");
  OVXSPACEW();
  OVXEDITINTEGEREXW(o.batch, 6, 1, 1, 999);
  OVXFORMFEEDW();
  OVXTEXTW("Attenuator factor");
  OVXSPACEW();
  OVXEDITREALEXW(o.attenuator, 6, 1.0, 0.0, 1.0E10);
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXOPENBOXW("named_l,scored", "Processing options");
  OVXCHECKBOXW("Apply bad-background correction", background);
  OVXFORMFEEDW();
  OVXCHECKBOXW("Apply automatic decay correction", decay);
  OVXFORMFEEDW();
  OVXCHECKBOXW("Apply Renninger correction", renninger);
  OVXFORMFEEDW();
  OVXCHECKBOXW("Use attenuator factor from CAD4 file", file_attenuator);
  OVXFORMFEEDW();
  OVXCHECKBOXW("Set negative intensities to FACTOR*sig(I)", negative);
  OVXFORMFEEDW();
  OVXCENTERW();
  OVXTEXTW("FACTOR");
  OVXSPACEW();
  OVXEDITREALEXW(o.factor, 6, 0.05, 0.0, 1.0);
  OVXCLOSEBOXW();
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  if (result != 1) return 2;
  // The box asks the opposite of the option: ticking append means the file is not overwritten.
  o.overwrite = append ? 'n' : 'y';
  o.output_form = cosines ? 'd' : 'n';
  // Two boxes fold into one letter: decay with retain gives 'r', decay alone 's', retain alone
  // 'n', neither 'd'. The panel as it opens, with decay ticked and retain clear, gives 's'.
  o.standards = decay ? (retain ? 'r' : 's') : (retain ? 'n' : 'd');
  o.renninger = renninger ? 'y' : 'n';
  o.bad_background = background ? 'y' : 'n';
  o.negative = negative ? 'y' : 'n';
  o.rudod_file = rudod;
  o.use_file_attenuator = file_attenuator;
  data_name = text_of(data);
  output_name = text_of(output);
  return 1;
}

// Asks what to do with one reflection and puts a letter in choice. Returns 2 without touching
// choice when the box is not accepted.
int XCAD4BACKCORRMODE(const xcad4::BackgroundQuestion& q, char& choice) {
  using namespace dlgkit;
  // Remove, set equal, add, no action, apply the previous action: one group of radio buttons.
  std::array<int, 5> option{};
  // On the first showing "Take no action" is preselected, later the fifth button is, so that
  // pressing OK alone repeats the previous action.
  option[q.showings == 0 ? 3 : 4] = 1;
  // With every number within its field width the counts line takes 52 characters; snprintf cuts
  // longer text at the buffer size instead of overrunning it.
  char indices[40], counts[80];
  std::snprintf(indices, sizeof indices, " %4d %4d %4d", q.h, q.k, q.l);
  std::snprintf(counts, sizeof counts, "COUNTS:  Left%6ld     Center%6ld     Right%6ld", q.bl, q.p, q.br);
  int red = 0, green = 0, blue = 255;
  OVXOPENDIALOGBOXW("Background Correction");
  OVXCENTERW();
  OVXTEXTW(std::string("Bad backgrounds for reflection:") + indices);
  OVXFORMFEEDW();
  OVXCENTERW();
  OVXTEXTCOLORW(red, green, blue);
  OVXTEXTW(counts);
  OVXTEXTCOLORDEFAULTW();
  OVXFORMFEEDW();
  OVXOPENBOXW("named_l", "OPTIONS");
  const char* texts[5] = {"Remove reflection from .HKL file", "Set backrounds equal to minimum",
                          "Add difference to integrated intensity", "Take no action",
                          "Apply previous action to remaining reflections"};
  // There is no previous action to apply on the first showing, so the fifth button is left out.
  const int buttons = q.showings == 0 ? 4 : 5;
  for (int i = 0; i < buttons; ++i) {
    if (i > 0) OVXFORMFEEDW();
    OVXRADIOBUTTONW(texts[i], option[static_cast<std::size_t>(i)]);
  }
  // The span covers just the buttons drawn, keeping the count and the flags in step.
  OVXGANGCONTROLEXW(buttons, std::span<int>(option.data(), static_cast<std::size_t>(buttons)));
  OVXCLOSEBOXW();
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  if (result != 1) return 2;
  // Same order as texts and option; the three arrays must be changed together. With the fifth
  // button chosen, option[4] is set and the letter is 'g'.
  const char codes[5] = {'r', 'e', 'a', 'n', 'g'};
  // Stands if no button's flag is set.
  choice = 'n';
  for (int i = 0; i < buttons; ++i)
    if (option[static_cast<std::size_t>(i)]) choice = codes[i];
  return 1;
}

void RUN_XCAD4() {
  std::string data_name = project_name(file_slot::dat);
  std::string output_name = project_name(file_slot::hkl);
  // Cleared first, so that a cancel in an earlier run does not suppress the refresh and the copy
  // at the end of this one.
  JOB_CONTROL.stop_flag = 0;
  OVXSTARTJOB("XCAD4 - CAD4 Diffractometer Data Reduction", 0);
  const bool automatic = JOB_CONTROL.automatic_run != 0;
  std::error_code ec;
  xcad4::Options options = xcad4::automatic_options(fs::is_regular_file(FULLPATH(output_name), ec));
  if (!automatic) {
    options.overwrite = 'y';
    options.bad_background = 'y';
    if (DISPLAYXCAD4MENUBOX(options, data_name, output_name) == 2) {
      // Cancel still has to close the job opened above; nothing has been reduced or copied by
      // then.
      JOB_CONTROL.stop_flag = 1;
      OVXENDJOB(0);
      return;
    }
  }
  // Resolved only after the panel, because the user may have changed either name there.
  const xcad4::Files files = xcad4::project_files(data_name, output_name);
  if (fs::is_regular_file(files.data, ec))
    OVXCREATEIOWINDOW(automatic ? "AUTOSTART - Output Window" : "XCAD4 - Output Window");
  xcad4::Context context;
  context.data_name = data_name;
  context.output_name = output_name;
  context.structure_name = std::string(xtalmath::trim(PROJECT_STATE.structure_name));
  context.job_title = GET_JOB_TITLE("XCAD4");
  context.date = syskit::EDATE();
  context.interactive = true;
  context.automatic = automatic;
  context.screen = [](std::string_view line) { write_to_job_window(line); };
  // The dialog's 1 or 2 is passed straight back to the reduction; on 2 the choice is whatever the
  // reduction put there before asking.
  context.ask_background = [](const xcad4::BackgroundQuestion& q, char& choice) {
    return XCAD4BACKCORRMODE(q, choice);
  };
  const bool reduced = xcad4::run_reduction(files, options, context);
  // The reason is in the box it showed; a driver script waiting for the run's result hears that it failed.
  if (!reduced) note_command_failure("XCAD4 wrote nothing");
  // Done whether or not the reduction succeeded, and before its output file is copied.
  OVXCLOSEIO_STREAMS();
  if (JOB_CONTROL.stop_flag == 0) {
    OVXREFRESHWINDOW();
    // The copy is of this run's reflections: a reduction that wrote nothing leaves original.hkl as it was,
    // rather than copying whatever reflection file the project held under that name. It is the untouched copy
    // that the standards analysis later replaces: a read-only folder or a full disk that refuses it is told, in
    // the system's words.
    if (reduced && fs::is_regular_file(files.output, ec)) {
      // An exception from the copy is caught here so that the job is still ended below.
      try {
        syskit::copy_whole_file(files.output, FULLPATH("original.hkl"));
      } catch (const std::exception& e) {
        OVXINFOMESSAGE("Cannot write original.hkl%nl" + literal_text(e.what()));
      }
    }
  }
  OVXENDJOB(0);
}

}  // namespace orvex
