/*
 * Imports a KappaCCD CIF, or the reflections of another CIF, and shows the dialogs around both.
 * RUN_KAPPACCD gets its file names from GETIMPORTCIFFILES and passes import_kappaccd a set of
 * callbacks that report its progress. In mode 1 these feed a progress window through the variables
 * below; in mode 0 the start and end of the run are sent as messages to the FRAMESRV windows. The
 * flag running ties the window to the import: F_CCD1 refuses to close it until the flag is 0. Both
 * imports show toolbox errors in the same CIFtbx box.
 */
#include "orvex/reflections/kappaccd_job.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>
#include <string>

#include "dlgkit/dlgkit.hpp"
#include "orvex/core/dialogs.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/reflections/cif_reflections_import.hpp"
#include "orvex/reflections/kappaccd_import.hpp"
#include "ciftbx/ciftbx.hpp"
#include "winkit/events.hpp"
#include "winkit/state.hpp"
#include "xtalmath/text.hpp"

namespace orvex {
namespace {

// The progress window's variables: they outlive the run, as the window does.
int running = 0;
// Is -1 from just before the window is built until F_CCD1 sets it to 0 and tells the window of the
// change.
int window_state = 0;
// State of the Close button: 0 during the import, 1 once it has finished.
int close_enabled = 0;
// The window's fields are made from these strings and later updates name the same elements, so
// they must stay at one address.
std::array<std::string, 6> status_lines;
// Elements 0 to 2 hold a, b, c and 3 to 5 alpha, beta, gamma.
std::array<std::string, 6> cell_texts;

void send(std::string_view window_class, std::string_view text) {
  OVXFAILEDMESSAGE(send_program_message(window_class, text));
}
void log_line(std::string_view text) { send("FRAMESRVSERVER", text); }

// Sent at the end of a run in either mode, and after a cancel in mode 0; a cancel in mode 1 sends
// nothing.
void stop_chain() {
  send("FRAMESRVGUI", "MAXIMIZE_WINDOW");
  send("FRAMESRVGUI", "PROGRAM_STOPPED");
}

// Resets the shared variables before it builds the fields from them; otherwise the texts of an
// earlier run would show. It returns with the window still open, and the import then runs.
void open_progress_window() {
  static int blue_r = 0, blue_g = 0, blue_b = 255, red_r = 255, red_g = 0, red_b = 0;
  for (auto& t : status_lines) t.clear();
  for (auto& t : cell_texts) t.clear();
  status_lines[0] = "Now loading the KappaCCD/Collect CIF ...";
  window_state = -1;
  close_enabled = 0;
  running = 1;
  dlgkit::OVXOPENDIALOGBOXW("Import KappaCCD");
  dlgkit::OVXOPENBOXW("named_l,depressed", "Cell constants");
  const char* labels[3][2] = {{"a =", "alpha ="}, {"b =", "beta ="}, {"c =", "gamma ="}};
  // Each row pairs a length with its angle: row 1 shows cell_texts[1] after "b =" and
  // cell_texts[4] after "beta =".
  for (int row = 0; row < 3; ++row) {
    dlgkit::OVXWRITESTRINGW(std::string_view(labels[row][0]), 3, 0);
    dlgkit::OVXTEXTCOLORW(blue_r, blue_g, blue_b);
    dlgkit::OVXWRITESTRINGW(cell_texts[static_cast<std::size_t>(row)], 8, 0);
    dlgkit::OVXTEXTCOLORDEFAULTW();
    dlgkit::OVXWRITESTRINGW(std::string_view(" "), 5, 0);
    dlgkit::OVXWRITESTRINGW(std::string_view(labels[row][1]), 7, 0);
    dlgkit::OVXTEXTCOLORW(blue_r, blue_g, blue_b);
    dlgkit::OVXWRITESTRINGW(cell_texts[static_cast<std::size_t>(row + 3)], 8, 0);
    dlgkit::OVXTEXTCOLORDEFAULTW();
    dlgkit::OVXNEWLINEW();
  }
  dlgkit::OVXCLOSEBOXW();
  dlgkit::OVXFORMFEEDW();
  dlgkit::OVXOPENBOXW("invisible", "");
  // The first line is blue and the third red, the others keep the default colour.
  for (std::size_t n = 0; n < 6; ++n) {
    if (n == 0) dlgkit::OVXTEXTCOLORW(blue_r, blue_g, blue_b);
    if (n == 2) dlgkit::OVXTEXTCOLORW(red_r, red_g, red_b);
    dlgkit::OVXWRITESTRINGW(status_lines[n], 46, 0);
    if (n == 0 || n == 2) dlgkit::OVXTEXTCOLORDEFAULTW();
    dlgkit::OVXNEWLINEW();
  }
  dlgkit::OVXCLOSEBOXW();
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXRIGHTJUSTIFYW();
  dlgkit::OVXBUTTONEXW("&Close", 10, 1, 1, 1, close_enabled, F_CCD1);
  int result = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(2, result, window_state);
}

// The details are read from the toolbox at the time of the call, so this has to follow the failed
// import before other toolbox work changes them.
void show_toolbox_error(const std::string& file, const std::string& error) {
  (void)error;
  DISPLAYCIFTBXERRORMESSAGE(ciftbx::TBXVER_(), file, ciftbx::ERRBLOC_().substr(0, 80), ciftbx::ERRREC_(),
                            ciftbx::ERRMESS_());
}

// A long text in lines of at most `width` characters, broken at blanks; a word longer than that (a path)
// stands whole on a line of its own.
std::vector<std::string> wrapped(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  for (std::string_view piece : xtalmath::fold_at_blanks(xtalmath::trim(text), width))
    if (!piece.empty()) lines.emplace_back(piece);
  // A blank text still gives one line, so the message box has a row to show.
  if (lines.empty()) lines.emplace_back(" ");
  return lines;
}

}  // namespace

// Callback of the Close button, returning 2 without touching the window while an import runs.
// RUN_KAPPACCD also calls it directly to close the window after an import that did not finish.
int F_CCD1() {
  if (running != 0) return 2;
  window_state = 0;
  winkit::WINDOWUPDATEINT(window_state);
  return 0;
}

// On entry shelx and summary hold the suggested names, on success all four hold full paths. An
// empty cif tells the caller that nothing was chosen; shelx and summary then still hold the
// suggestions.
void GETIMPORTCIFFILES(std::string& cif, std::string& unimerge, std::string& shelx, std::string& summary) {
  cif.clear();
  unimerge.clear();
  std::vector<std::string> entries;
  // Repeats until the folder has a file matching import.cif*. A chosen file is copied there as
  // import.cif and found by the next scan; a copy that leaves nothing to find brings the question
  // up again, and an empty choice ends it.
  for (;;) {
    entries.clear();
    for (const auto& f : OVXGETFILES(FULLPATH("import.cif*"), 20)) {
      const std::string name = xtalmath::lower(short_name(f.name));
      // The exact name goes to the front, so that the preselected first entry is import.cif even
      // when import.cif1 was listed before it.
      if (name == "import.cif")
        entries.insert(entries.begin(), name);
      else
        entries.push_back(name);
    }
    if (!entries.empty()) break;
    std::string chosen = "IMPORT CIF";
    GET_INPUTFILE(chosen);
    if (chosen.empty()) return;
    int ierr = 0;
    COPY_FILE_ASCII_MODE(chosen, FULLPATH("import.cif"), ierr);
  }
  int count = static_cast<int>(entries.size()), selected = 1;
  std::array<char, 256> unimerge_field{}, shelx_field{}, summary_field{};
  // The edit fields have a fixed length and are padded with blanks; a text over 256 characters is
  // cut. The lambda text below trims the padding off again.
  auto put = [](std::array<char, 256>& field, std::string_view text) {
    field.fill(' ');
    text.copy(field.data(), std::min(text.size(), field.size()));
  };
  put(unimerge_field, "import_hkl.unimerge");
  put(shelx_field, shelx);
  put(summary_field, summary);
  dlgkit::OVXOPENDIALOGBOXW("Import KappaCCD");
  dlgkit::OVXWINDOWPROPERTIESW("topmost,no_sysmenu,no_maxminbox");
  dlgkit::OVXOPENBOXW("depressed,named_l", "Input file");
  dlgkit::OVXWRITESTRINGW(std::string_view("KappaCCD CIF :"), 10, 0);
  dlgkit::OVXLISTBOXW(15, 4, entries, count, selected);
  dlgkit::OVXCLOSEBOXW();
  dlgkit::OVXFORMFEEDW();
  dlgkit::OVXOPENBOXW("depressed,named_l", "Output files");
  dlgkit::OVXWRITESTRINGW(std::string_view("Unimerge :"), 10, 0);
  dlgkit::OVXEDITSTRINGW(unimerge_field, 20);
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXWRITESTRINGW(std::string_view("SHELX :"), 10, 0);
  dlgkit::OVXEDITSTRINGW(shelx_field, 20);
  dlgkit::OVXCLOSEBOXW();
  dlgkit::OVXFORMFEEDW();
  dlgkit::OVXOPENBOXW("depressed,named_l", "Output CIF");
  dlgkit::OVXWRITESTRINGW(std::string_view("Summary :"), 10, 0);
  dlgkit::OVXEDITSTRINGW(summary_field, 20);
  dlgkit::OVXCLOSEBOXW();
  int result = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(1, result, ctl);
  auto text = [](const std::array<char, 256>& field) {
    return std::string(xtalmath::trim(std::string_view(field.data(), field.size())));
  };
  // A blank output name counts as a cancel, just as a closed dialog does: cif is still empty here.
  if (result != 1 || selected < 1 || selected > count || text(unimerge_field).empty() || text(shelx_field).empty() ||
      text(summary_field).empty())
    return;
  // The list box counts from 1, the vector from 0.
  cif = FULLPATH(entries[static_cast<std::size_t>(selected - 1)]);
  unimerge = FULLPATH(text(unimerge_field));
  shelx = FULLPATH(text(shelx_field));
  summary = FULLPATH(text(summary_field));
}

void RUN_KAPPACCD(int& mode) {
  std::string cif, unimerge;
  std::string shelx = mode == 1 ? std::string(short_name(FILE_NAME_TABLE[file_slot::hkl])) : "import.hkl";
  std::string summary = "dreduc.cif";
  GETIMPORTCIFFILES(cif, unimerge, shelx, summary);
  running = 0;
  // No job has been started yet, so a cancel needs no OVXENDJOB; in mode 0 the FRAMESRV windows
  // are still told that the program has stopped.
  if (cif.empty()) {
    if (mode == 0) {
      log_line("Import KappaCCD cancelled");
      OVXSLEEP(1);
      stop_chain();
    }
    return;
  }
  if (mode == 1) {
    OVXSTARTJOB("Import KappaCCD", 0);
    open_progress_window();
  } else {
    std::int64_t size = 0;
    OVXGETFILESIZE(cif, size);
    send("FRAMESRVGUI", "PROGRAM_STARTED");
    char text[96];
    // The size is given in millions of bytes: 12345678 bytes are shown as 12.346 MB.
    std::snprintf(text, sizeof text, " Loading the KappaCCD/Collect CIF (%7.3f MB).  Please wait ....",
                  static_cast<double>(size) / 1e6);
    log_line("");
    log_line(text);
    log_line("");
  }
  KappaccdReport report;
  report.mode = mode;
  report.status = [](int line, const std::string& text) {
    status_lines[static_cast<std::size_t>(line - 1)] = text;
    winkit::WINDOWUPDATECHAR(status_lines[static_cast<std::size_t>(line - 1)]);
  };
  // Unlike the status lines, the index counts from 0: 3 fills the field after "alpha =".
  report.cell = [](int index, const std::string& text) {
    cell_texts[static_cast<std::size_t>(index)] = std::string(xtalmath::trim(text));
    winkit::WINDOWUPDATECHAR(cell_texts[static_cast<std::size_t>(index)]);
  };
  report.log = [](const std::string& line) { log_line(line); };
  report.message = [](const std::string& text) { OVXINFOMESSAGE(text); };
  report.yield = [] { winkit::TEMP_YIELD(); };
  const KappaccdFiles files{cif, unimerge, shelx, summary, PROJECT_STATE.structure_folder};
  const KappaccdResult result = import_kappaccd(files, PROJECT_STATE.structure_name, report);
  // Has to come before the F_CCD1 call below, which would otherwise return 2 and leave the window
  // open.
  running = 0;
  if (result.outcome == KappaccdOutcome::toolbox_error) show_toolbox_error(cif, result.error);
  if (mode == 1) {
    // A finished import leaves its window up for reading and enables Close; any other outcome
    // closes it at once.
    if (result.outcome == KappaccdOutcome::finished) {
      close_enabled = 1;
      winkit::WINDOWUPDATEINT(close_enabled);
    } else {
      F_CCD1();
    }
  } else if (result.outcome != KappaccdOutcome::finished) {
    OVXSLEEP(1);
  }
  stop_chain();
  if (mode == 1) OVXENDJOB(1);
}

void READCIFREFLECTIONFILE() {
  OVXSTARTJOB("Import CIF Reflection File", 0);
  // Goes in as the kind of file to ask for and comes back as the chosen name, empty if there is
  // none.
  std::string file = "FCF";
  GET_INPUTFILE(file);
  if (file.empty()) {
    OVXENDJOB(0);
    return;
  }
  // A name of up to 12 characters, such as data.fcf, is completed with FULLPATH; a longer one is
  // used as it stands.
  if (xtalmath::trim(file).size() <= 12) file = FULLPATH(xtalmath::trim(file));
  const CifReflectionsResult result =
      import_cif_reflections(file, PROJECT_STATE.structure_folder, [](std::string_view block) {
        // The user is asked about a block by its name, and only answer 1 accepts it.
        int answer = 0;
        OVXQUESTIONMESSAGE("Use data from block : " + std::string(block), answer);
        return answer == 1;
      });
  switch (result.outcome) {
  case CifReflectionsOutcome::written: {
    const std::string name = literal_text(result.file.filename().string());
    char count[16];
    std::snprintf(count, sizeof count, "%6ld", result.count);
    std::string left_out;
    for (const std::string& line : result.left_out) left_out += "%nl" + literal_text(line);
    OVXINFOMESSAGE(std::string(" Number of reflections read from CIF file  = ") + count + left_out);
    OVXINFOMESSAGE(std::string(" SHELX reflection file (HKLF ") + (result.twin_groups ? "5" : "4") +
                   " format) written to " + name);
    // A written file can still come with an error text, which is then shown after the count and
    // the file name.
    if (!result.error.empty()) OVXINFOMESSAGE(result.error);
    break;
  }
  case CifReflectionsOutcome::not_opened: OVXINFOMESSAGE("Error opening FCF file%nl" + result.error); break;
  case CifReflectionsOutcome::toolbox_error: show_toolbox_error(file, result.error); break;
  case CifReflectionsOutcome::no_block:
  case CifReflectionsOutcome::no_data:
  case CifReflectionsOutcome::no_file_name:
  case CifReflectionsOutcome::failed: OVXINFOMESSAGE(result.error); break;
  }
  OVXENDJOB(0);
}

void DISPLAYCIFTBXERRORMESSAGE(std::string_view heading, std::string_view file, std::string_view block, int line,
                               std::string_view message) {
  std::string block_text(block.substr(0, 32));
  // A name over 12 characters keeps its first 12, followed by dots. The field below takes 15
  // characters of that, so reflections_data1 appears there as reflections_ and three dots.
  if (xtalmath::trim(block_text).size() > 12) block_text = block_text.substr(0, 12) + std::string(18, '.') + "  ";
  std::string head(xtalmath::trim(heading));
  if (head.empty()) head = " ";
  dlgkit::OVXOPENDIALOGBOXW("CIFtbx Error Message");
  if (OVXUSERSOUND()) dlgkit::OVXSOUNDW();
  dlgkit::OVXSTANDARDICONW(1);  // the exclamation mark
  dlgkit::OVXCENTERW();
  dlgkit::OVXTEXTW(head);
  dlgkit::OVXFORMFEEDW();
  static int black = 0, blue = 255;
  dlgkit::OVXOPENBOXW("raised", "");
  auto pair = [&](std::string_view label, int label_width, std::string_view value, int width) {
    dlgkit::OVXTEXTCOLORW(black, black, black);
    dlgkit::OVXWRITESTRINGW(label, label_width, 0);
    dlgkit::OVXTEXTCOLORW(black, black, blue);
    dlgkit::OVXWRITESTRINGW(value, width, 0);
  };
  pair("File :", 6, short_name(file), 12);
  pair("Block :", 7, std::string_view(block_text).substr(0, 15), 12);
  pair("Line", 4, std::to_string(line), 8);
  dlgkit::OVXCLOSEBOXW();
  dlgkit::OVXFORMFEEDW();
  // The whole text, however long the toolbox's explanation: it is what tells the user what to mend.
  static std::vector<std::string> lines;
  lines = wrapped(message, 60);
  dlgkit::OVXOPENBOXW("raised", "");
  dlgkit::OVXTEXTCOLORW(black, black, black);
  dlgkit::OVXWRITESTRINGW(std::string_view("Message"), 9, 0);
  dlgkit::OVXTEXTCOLORW(black, black, blue);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    // Continuation lines start with a blank field as wide as the "Message" label, which keeps the
    // text in one column.
    if (k > 0) {
      dlgkit::OVXNEWLINEW();
      dlgkit::OVXWRITESTRINGW(std::string_view(" "), 9, 0);
    }
    dlgkit::OVXWRITESTRINGW(std::string_view(lines[k]), 62, 0);
  }
  dlgkit::OVXCLOSEBOXW();
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXRIGHTJUSTIFYW();
  dlgkit::OVXDEFAULTFONTW();
  dlgkit::OVXBUTTONW("&OK", 10, 1);
  int result = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
}

}  // namespace orvex
