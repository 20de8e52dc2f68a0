/*
 * Runs the dialogs that turn SAINT .RAW reflection files into input for UNIMERGE. RUN_SMART resets
 * the state, has RUN_SMART1 summarise the raw files of a folder, then opens the main window, whose
 * callbacks edit the file list, and at last calls CONCATENATE to convert the selected files and
 * report. The callbacks take no arguments, so they and the dialogs share the one object from
 * saint_import_state(). File names in it are kept in display form and pass through file_path
 * before a file is opened. The list must be reset before the main window opens, and batch numbers
 * typed by the user must be in place before CONCATENATE reads them.
 */
#include "orvex/reflections/saint_job.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/reflections/progress_window.hpp"
#include "orvex/reflections/saint_raw.hpp"
#include "orvex/reflections/unimerge_job.hpp"
#include "winkit/menus.hpp"
#include "winkit/state.hpp"
#include "winkit/system.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

namespace fs = std::filesystem;

// The summary and the conversion read at most this many files of a folder.
constexpr int raw_file_limit = 50;

// A name as the dialogs hold it: the structure folder's files by their name alone, so that the fields and
// the list show what tells the files apart; every other file by its full path.
std::string display_name(const std::string& path) {
  // A bare name has no parent path and comes back unchanged, so a name may pass through here more
  // than once.
  const fs::path p(path);
  const fs::path folder(std::string(xtalmath::trim_right(PROJECT_STATE.structure_folder)));
  // The folders are compared as normalised text, without touching the disk: with the structure
  // folder "/d/s", "/d/x/../s/a.raw" gives "a.raw". A link to the same folder under another name
  // does not match, and the full path is kept.
  if (p.has_parent_path() && !folder.empty() && p.parent_path().lexically_normal() == folder.lexically_normal())
    return p.filename().string();
  return path;
}

// The file a dialog name stands for.
std::string file_path(std::string_view name) {
  const std::string text(xtalmath::trim(name));
  // An empty name stays empty, so that it is not turned into a path; an absolute one needs no
  // folder put before it.
  if (text.empty() || fs::path(text).is_absolute()) return text;
  return FULLPATH(text);
}

// The format must hold exactly one conversion for a double. Text beyond 63 characters is cut off,
// not overrun.
std::string fixed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The value is a long, so the format needs "%ld", with a width if wanted, as in "%6ld".
std::string whole(const char* format, long value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A static text field that holds the whole of a text made here (a file name in it may hold anything,
// so it is not given to the format parser as literal text).
int text_width(const std::string& text) { return static_cast<int>(text.size()) + 2; }

// The upper-case file name up to ".RAW".
std::string summary_name(const std::string& path) {
  std::string name = xtalmath::SHORTNAME(path);
  // Upper case comes first so that ".raw" is found as well: "run01.raw" becomes "RUN01". The last
  // ".RAW" counts, and a name without one is kept whole.
  xtalmath::UPCASE(name);
  if (const std::size_t dot = name.rfind(".RAW"); dot != std::string::npos) name.resize(dot);
  return name;
}

// Ends a report window: a centred "&OK" below everything, and the window run until it closes.
void run_with_centred_ok(int& result) {
  using namespace dlgkit;
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXCENTERW();
  OVXBUTTONW("&OK", 10, 1);
  // The window's result goes back to the caller: RUN_SMART1 goes on only when it is 1, while
  // show_report drops it.
  int control = 0;
  OVXCLOSEDIALOGBOXW(0, result, control);
}

struct FileSummary {
  std::string name;
  SaintSummary ranges;
  std::string error;  // where the file stopped reading, "" when it read to its end
};

void show_summary(const std::vector<FileSummary>& files, int& result) {
  using namespace dlgkit;
  static int blue_r = 0, blue_g = 0, blue_b = 255, red_r = 200, red_g = 0, red_b = 0;
  constexpr int name_width = 12, value_width = 11;
  OVXOPENDIALOGBOXW("SMART-SAINT RAW File(s) Summary");
  OVXDEFAULTFACEW();
  OVXOPENBOXW("invisible", "");
  OVXWRITESTRINGW(std::string_view(""), name_width, 0);
  // A heading here spans two value columns, so the widths add up as in the rows below: 12 + 3 * 22
  // + 11 = 89 against 12 + 7 * 11 = 89. Change a width through the constants, or headings and
  // values drift apart.
  for (const char* heading : {"Intensity ranges", "Exposure time (min)", "Frame numbers"})
    OVXWRITESTRINGW(std::string_view(heading), 2 * value_width, 0);
  OVXWRITESTRINGW(std::string_view("No. reflns"), value_width, 0);
  OVXNEWLINEW();
  OVXWRITESTRINGW(std::string_view(""), name_width, 0);
  OVXTEXTCOLORW(blue_r, blue_g, blue_b);
  for (int column = 0; column < 3; ++column) {
    OVXWRITESTRINGW(std::string_view("Minimum"), value_width, 0);
    OVXWRITESTRINGW(std::string_view("Maximum"), value_width, 0);
  }
  OVXTEXTCOLORDEFAULTW();
  for (const FileSummary& f : files) {
    OVXNEWLINEW();
    const SaintSummary& s = f.ranges;
    // Without a reflection there is no minimum or maximum, so the six range columns show "-" while
    // the count still shows 0.
    const bool any = s.reflections > 0;
    OVXWRITESTRINGW(f.name, name_width, 0);
    OVXWRITESTRINGW(any ? fixed("%.1f", s.min_intensity) : std::string("-"), value_width, 0);
    OVXWRITESTRINGW(any ? fixed("%.1f", s.max_intensity) : std::string("-"), value_width, 0);
    OVXWRITESTRINGW(any ? whole("%ld", s.min_minutes) : std::string("-"), value_width, 0);
    OVXWRITESTRINGW(any ? whole("%ld", s.max_minutes) : std::string("-"), value_width, 0);
    OVXWRITESTRINGW(any ? whole("%ld", s.min_frame) : std::string("-"), value_width, 0);
    OVXWRITESTRINGW(any ? whole("%ld", s.max_frame) : std::string("-"), value_width, 0);
    OVXWRITESTRINGW(whole("%ld", s.reflections), value_width, 0);
  }
  OVXCLOSEBOXW();
  // A damaged file is summarised up to the line that stopped it, and that line is named.
  for (const FileSummary& f : files) {
    if (f.error.empty()) continue;
    OVXFORMFEEDW();
    OVXTEXTCOLORW(red_r, red_g, red_b);
    OVXWRITESTRINGW(f.error, text_width(f.error), 0);
    OVXTEXTCOLORDEFAULTW();
  }
  run_with_centred_ok(result);
}

// "Batch/Scale Factors": false after Cancel.
bool ask_batches(SaintImportState& s) {
  using namespace dlgkit;
  // The fields refer to these copies, so the vector must outlive the window and must not be
  // resized while it is open. The names in s.files stay as they are.
  std::vector<detail::FixedTextField<255>> names(static_cast<std::size_t>(s.count));
  for (std::size_t i = 0; i < names.size(); ++i) names[i].set(s.files[i]);
  OVXOPENDIALOGBOXW("Batch/Scale Factors");
  OVXDEFAULTFACEW();
  // A full list of 50 rows would run off the screen: the rows stand in columns side by side.
  constexpr int rows_per_column = 17;
  for (int i = 0; i < s.count; ++i) {
    // Rows 0, 17 and 34 start a new box, so 50 rows stand as 17, 17 and 16. The box before is
    // closed here and the last one after the loop, which needs at least one row; RUN_SMART returns
    // earlier on an empty list.
    if (i % rows_per_column == 0) {
      if (i > 0) {
        OVXCLOSEBOXW();
        OVXSPACEW();
      }
      OVXOPENBOXW("depressed", "");
    } else {
      OVXNEWLINEW();
    }
    OVXREADONLYSTRINGW(names[static_cast<std::size_t>(i)].ref(), 20);
    OVXSPACEW();
    // The numbers are edited in place, so Cancel does not bring the old ones back. That does no
    // harm, since RUN_SMART then stops and its next run resets them through CB_FUNC5.
    OVXEDITINTEGERW(s.batch[static_cast<std::size_t>(i)], 4);
  }
  OVXCLOSEBOXW();
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  return result == 1;
}

// "SMART-SAINT Scale Factors": the time bin in minutes, or 0 after Cancel.
double ask_increment() {
  using namespace dlgkit;
  static double increment = 1.0;
  // The static keeps its value between calls; setting it again makes the window start at 1 minute
  // and not at the last typed value.
  increment = 1.0;
  OVXOPENDIALOGBOXW("SMART-SAINT Scale Factors");
  OVXDEFAULTFACEW();
  OVXOPENBOXW("depressed", "");
  for (const char* line : {"Batch scale factors for refinement in UNIMERGE may be created using the elapsed time.",
                           "Reflections in a certain range of elapsed time are binned together with one scale factor.",
                           "The incremental interval may be set below. It is possible that the refinement of these",
                           "scale factors in UNIMERGE may fail (singular matrix). You should then choose a different",
                           "time interval (larger) and try again."}) {
    OVXTEXTW(line);
    OVXNEWLINEW();
  }
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXTEXTW("Increment time (minutes) for scale factor :");
  OVXSPACEW();
  // The limits 0.5 and 100 are also those of the clamp at the end; change both together.
  OVXEDITREALEXW(increment, 6, 0.1, 0.5, 100.0);
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  // 0 lies below the smallest bin the clamp can return, so CONCATENATE can tell Cancel from a real
  // interval.
  if (result != 1) return 0.0;
  // A typed value is not held to the spin limits: a bin outside them would give nonsense batches.
  return std::clamp(increment, 0.5, 100.0);
}

void show_report(const SaintImportState& s, const SaintConversion& c) {
  using namespace dlgkit;
  static int blue_r = 0, blue_g = 0, blue_b = 255;
  std::string first;
  // A joined output is one file and can be named; individual outputs are only counted together.
  // The upper case is for the report alone, the file on disk keeps the name as typed.
  if (s.concatenate != 0) {
    std::string name = xtalmath::SHORTNAME(s.output.text());
    xtalmath::UPCASE(name);
    first = whole("%6ld", c.reflections) + " reflections written to UNIMERGE file " + name;
  } else {
    first = whole("%6ld", c.reflections) + " reflections written to output UNIMERGE file(s)";
  }
  // The times in this report are in hours, unlike the summary window and the time bin, which are
  // in minutes.
  const std::string lines[] = {first, "Minimum scale/batch number used is " + whole("%4ld", c.min_batch),
                               "Maximum scale/batch number used is " + whole("%4ld", c.max_batch),
                               "Initial exposure time for scan-set(s) " + fixed("%8.3f", c.first_tmin) + " hrs",
                               "Final exposure time for scan-set(s) " + fixed("%8.3f", c.last_tmax) + " hrs"};
  OVXOPENDIALOGBOXW("Import SMART-SAINT");
  OVXDEFAULTFACEW();
  OVXOPENBOXW("depressed", "");
  OVXTEXTCOLORW(blue_r, blue_g, blue_b);
  for (const std::string& line : lines) {
    OVXWRITESTRINGW(line, text_width(line), 0);
    OVXNEWLINEW();
  }
  OVXTEXTCOLORDEFAULTW();
  OVXNEWLINEW();
  OVXTEXTW("Now run UNIMERGE from the KappaCCD-Process Data GUI.");
  OVXNEWLINEW();
  OVXTEXTW("Select \"Concatenated file\" as Input Reflection File");
  OVXCLOSEBOXW();
  int result = 0;
  run_with_centred_ok(result);
}

}  // namespace

SaintImportState& saint_import_state() {
  // Built on the first call and kept until the program ends, so the values of one run are still
  // there at the next. RUN_SMART therefore sets them anew.
  static SaintImportState state;
  return state;
}

void FINDRAWFILES(std::string& name) {
  // Without a raw file the name stays empty, which later makes RUN_SMART11 ask for one.
  name.clear();
  const std::vector<FileListEntry> files = OVXGETFILES(FULLPATH("*.raw"), raw_file_limit);
  if (!files.empty()) name = display_name(files.front().name);
}

void RUN_SMART11() {
  SaintImportState& s = saint_import_state();
  // The window opens only when no file is known yet. RUN_SMART fills the field beforehand if it
  // finds a raw file, and CB_FUNC7 blanks it to force the question.
  if (!s.filename.blank()) return;
  using namespace dlgkit;
  winkit::SETOPENDIALOGPATH(PROJECT_STATE.structure_folder);
  OVXOPENDIALOGBOXW("SMART RAW/SADABS Files");
  OVXDEFAULTFACEW();
  OVXTEXTW("Select one .RAW file to define the directory, or select a SADABS input (.sad) file");
  OVXNEWLINEW();
  OVXTEXTW("or SADABS output (sad*.hkl) reflection file.");
  OVXFORMFEEDW();
  OVXOPENBOXW("depressed,named_l", "Select");
  OVXTEXTW("Filename :");
  OVXSPACEW();
  OVXEDITSTRINGW(s.filename.ref(), 30);
  OVXFILTERW("SMART-SAINT RAW file", "*.raw", 0);
  OVXFILTERW("SADABS input file", "*.sad", 1);
  OVXFILTERW("SADABS output file", "sad*.hkl", 1);
  OVXSPACEW();
  OVXBROWSEFILEBUTTONW(s.filename.ref(), CB_FUNC6);
  OVXCLOSEBOXW();
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  // Browse is the first push button, OK the second.
  if (result != 2) s.filename.clear();
}

// Gives 0 only when the summary was closed with OK. It gives 1 when no file was chosen, when the
// folder holds no raw files, and after a .hkl file, which is handed on here and needs no main
// window.
int RUN_SMART1() {
  SaintImportState& s = saint_import_state();
  RUN_SMART11();
  if (s.filename.blank()) return 1;
  const std::string chosen = file_path(s.filename.text());
  // The lower-case copy serves only to test for ".hkl"; the chosen path keeps its case for opening
  // the file.
  std::string lower = xtalmath::SHORTNAME(chosen);
  xtalmath::LOCASE(lower);
  if (lower.find(".hkl") != std::string::npos) {
    WRITEUNIMERGEREFLNFILE(1, chosen);
    return 1;
  }
  // The chosen file only points to the folder: all its raw files, up to the limit, are summarised.
  const fs::path folder = fs::path(chosen).parent_path();
  const std::vector<FileListEntry> raw = OVXGETFILES((folder / "*.raw").string(), raw_file_limit);
  if (raw.empty()) {
    OVXINFOMESSAGE("No SMART-SAINT .RAW files found in " + folder.string());
    return 1;
  }
  // The field now names the first raw file of the folder, even when the user picked another one.
  s.filename.set(display_name(raw.front().name));
  winkit::WINDOWUPDATECHAR(s.filename.ref());

  std::vector<FileSummary> summaries;
  winkit::SETWAITINGCURSOR();
  open_import_progress("Reading RAW Files ...", 50);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // A file that cannot be opened is left out of the summary.
    if (!std::ifstream(raw[i].name)) continue;
    const SaintFile file = read_saint_file(raw[i].name);
    summaries.push_back({summary_name(raw[i].name), summarise_saint(file.reflections), file.error});
    // The share counts files of the folder, not files read: with 4 files the steps are 0.25, 0.5,
    // 0.75 and 1. A file left out moves nothing by itself, and the next one read makes up for it.
    set_import_progress(static_cast<double>(i + 1) / static_cast<double>(raw.size()));
  }
  close_import_progress();
  winkit::SETSTANDARDCURSOR();
  int result = 0;
  show_summary(summaries, result);
  return result == 1 ? 0 : 1;
}

int CB_FUNC4() {
  SaintImportState& s = saint_import_state();
  // Paths keep their case: on Linux another case names another file.
  const std::string name = s.filename.text();
  // A full list, an empty name or a name already listed adds nothing, but the field is cleared in
  // these cases too.
  if (s.count < saint_list_capacity && !name.empty()) {
    const auto end = s.files.begin() + s.count;
    // The new row needs no batch number or selection here, because CB_FUNC5 has set both for the
    // whole capacity.
    if (std::find(s.files.begin(), end, name) == end) s.files[static_cast<std::size_t>(s.count++)] = name;
  }
  s.filename.clear();
  return 1;
}

int CB_FUNC5() {
  SaintImportState& s = saint_import_state();
  s.count = 0;
  // The loop covers the whole capacity and not just the rows in use, so rows added later start out
  // selected, with their place in the list as batch number: the third row gets 3.
  for (int i = 0; i < saint_list_capacity; ++i) {
    const auto n = static_cast<std::size_t>(i);
    s.files[n].clear();
    s.selected[n] = 1;
    s.batch[n] = i + 1;
  }
  return 1;
}

int CB_FUNC6() {
  // The chosen file is shown by its name alone when it lies in the structure folder.
  SaintImportState& s = saint_import_state();
  s.filename.set(display_name(s.filename.text()));
  return 1;
}

int CB_FUNC7() {
  SaintImportState& s = saint_import_state();
  // A blank field makes RUN_SMART11 ask for a file instead of returning at once. The result of
  // RUN_SMART1 is dropped, since the main window stays in use either way and the file list is not
  // touched.
  s.filename.clear();
  winkit::WINDOWUPDATECHAR(s.filename.ref());
  RUN_SMART1();
  winkit::WINDOWUPDATECHAR(s.filename.ref());
  return 2;
}

void CONCATENATE() {
  SaintImportState& s = saint_import_state();
  if (s.output.blank() || s.count == 0) return;
  const bool concatenate = s.concatenate != 0;
  // With individual files, outputs[k] belongs to inputs[k], so both must grow in the same pass of
  // the loop. With a joined file, outputs holds that one path.
  std::vector<SaintInput> inputs;
  std::vector<fs::path> outputs;
  // The output goes into the structure folder whatever the field holds.
  const fs::path joined = FULLPATH(xtalmath::SHORTNAME(s.output.text()));
  if (concatenate) outputs.push_back(joined);
  for (int i = 0; i < s.count; ++i) {
    const auto n = static_cast<std::size_t>(i);
    if (s.selected[n] == 0) continue;
    inputs.push_back({file_path(s.files[n]), s.batch[n]});
    // The number is the place in the list, not the place among the selected rows: with the second
    // of three rows unselected, the outputs are numbered 1 and 3.
    if (!concatenate) outputs.push_back(FULLPATH(saint_individual_name(i + 1)));
  }
  if (inputs.empty()) {
    OVXINFOMESSAGE("No file of the list is selected.");
    return;
  }
  // A raw file is never written over by its own conversion.
  std::error_code ec;
  // Every output is held against every input, as an individual output might hit the source of
  // another row. The test compares files and not names, so another spelling or a link is caught
  // too. With the error code a failing test does not throw and counts as different.
  for (const fs::path& out : outputs)
    for (const SaintInput& in : inputs)
      if (fs::exists(out, ec) && fs::equivalent(out, in.file, ec)) {
        OVXINFOMESSAGE("The output file " + out.filename().string() +
                       " is one of the .RAW files to be read.%nlPlease choose another name.");
        return;
      }
  // The third button, rule[2], needs no test of its own, because per_file is what remains when the
  // other two are off.
  SaintBatchRule rule = SaintBatchRule::per_file;
  if (s.rule[0] != 0) rule = SaintBatchRule::original;
  if (s.rule[1] != 0) rule = SaintBatchRule::exposure_time;
  double increment = 1.0;
  if (rule == SaintBatchRule::exposure_time) {
    increment = ask_increment();
    if (increment <= 0) return;
  }
  winkit::SETWAITINGCURSOR();
  open_import_progress("Reading RAW Files ...", 50);
  const SaintConversion c = convert_saint_files(inputs, outputs, rule, increment, set_import_progress);
  // Progress window and cursor are put back before the error is looked at, so that both ways out
  // leave them restored.
  close_import_progress();
  winkit::SETSTANDARDCURSOR();
  if (!c.error.empty()) {
    OVXINFOMESSAGE(c.error + "%nlNo UNIMERGE file is written.");
    return;
  }
  show_report(s, c);
}

void RUN_SMART() {
  SaintImportState& s = saint_import_state();
  s.filename.clear();
  // One batch number per file and one joined output are the starting choices. Exactly one flag of
  // each group must be on, as the buttons bound to them exclude one another.
  s.rule = {0, 0, 1};
  s.concatenate = 1;
  s.individual = 0;
  std::string first;
  FINDRAWFILES(first);
  s.filename.set(first);
  if (RUN_SMART1() != 0) return;
  s.output.set("concat_hkl.unimerge");
  // This must come before the window opens, because its list box is bound to the arrays reset
  // here.
  CB_FUNC5();

  using namespace dlgkit;
  winkit::SETOPENDIALOGPATH(PROJECT_STATE.structure_folder);
  OVXOPENDIALOGBOXW("SMART-SAINT Import Utility");
  OVXDEFAULTFACEW();
  for (const char* line : {"This utility allows you to import a series of SMART-SAINT .RAW files",
                           "(from disk-files or a CD-ROM) into Orvex. The output reflection files(s)",
                           "are used as input for Unimerge, which scales and merges the data.", "",
                           "Unimerge may be run from the KappaCCD Data Processing GUI"}) {
    if (*line) OVXTEXTW(line);
    OVXNEWLINEW();
  }
  OVXFORMFEEDW();
  OVXOPENBOXW("depressed,named_l", "Input files");
  OVXWRITESTRINGW(std::string_view("Filename :"), 10, 0);
  OVXEDITSTRINGW(s.filename.ref(), 20);
  OVXFILTERW("SMART/SAINT RAW file", "*.raw", 0);
  OVXSPACEW();
  OVXBROWSEFILEBUTTONW(s.filename.ref(), CB_FUNC6);
  OVXNEWLINEW();
  OVXWRITESTRINGW(std::string_view("File list :"), 10, 0);
  // The list box works on the state's own arrays; the selection made in it decides which rows
  // CONCATENATE reads.
  OVXMULTIBOXW(20, 6, std::span<std::string>(s.files), s.count, std::span<int>(s.selected));
  OVXSPACEW();
  OVXOPENBOXW("invisible", "");
  int enabled = 1;
  // The window's result is compared with 5 for OK, counting the push buttons in order. A button
  // added or removed before OK shifts that number.
  OVXBUTTONEXW("&Add to List", 10, 0, 1, 0, enabled, CB_FUNC4);
  OVXNEWLINEW();
  OVXBUTTONEXW("&Clear List", 10, 0, 1, 0, enabled, CB_FUNC5);
  OVXNEWLINEW();
  OVXBUTTONEXW("&Examine Files", 10, 0, 1, 0, enabled, CB_FUNC7);
  OVXCLOSEBOXW();
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXOPENBOXW("depressed,named_l", "Output files");
  OVXWRITESTRINGW(std::string_view("File for Unimerge :"), 16, 0);
  OVXEDITSTRINGW(s.output.ref(), 20);
  OVXNEWLINEW();
  OVXRADIOBUTTONW("Concatenate", s.concatenate);
  OVXSPACEW();
  OVXRADIOBUTTONW("Individual file(s)", s.individual);
  // CONCATENATE and show_report look at s.concatenate only; s.individual is there as the other
  // half of the pair.
  OVXGANGW(2, {s.concatenate, s.individual});
  OVXNEWLINEW();
  OVXRADIOBUTTONW("Keep original .RAW file batch number(s)", s.rule[0]);
  OVXNEWLINEW();
  OVXRADIOBUTTONW("Derive batch number from exposure time", s.rule[1]);
  OVXNEWLINEW();
  OVXRADIOBUTTONW("Single batch number per file", s.rule[2]);
  OVXGANGW(3, {s.rule[0], s.rule[1], s.rule[2]});
  OVXCLOSEBOXW();
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  // Browse, Add, Clear and Examine come before OK.
  if (result != 5 || s.count == 0) return;
  // Only the rule of one number per file uses typed numbers. The window lists unselected rows as
  // well, and Cancel ends the import before anything is written.
  if (s.rule[2] != 0 && !ask_batches(s)) return;
  CONCATENATE();
}

}  // namespace orvex
