// Publish > "CIF TABLES": the job, the control panel, the query box and the dialogs of the structure
// factor and the crystal/atom tables.
#include "orvex/cif/tables_panel.hpp"

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "orvex/cif/tables_resolve.hpp"
#include "orvex/cif/tables_sft.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/routines.hpp"
#include "winkit/state.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <vector>

namespace orvex {

namespace {

using cif_tables::TableOptions;
using cif_tables::TablesSettings;

// Runs parallel to kOptionCaptions: the letter at index 5, T, stands for the crystal and atom
// tables. VOVERI_MAIN and next_default switch on these letters, so a new option needs a change in
// all four places.
constexpr std::string_view kLetters = "SRCNDTFQ";
constexpr std::array<const char*, 8> kOptionCaptions = {"Change structure code",
                                                        "Use another CIF to resolve ? item",
                                                        "Set compound name for tables",
                                                        "Set next table number",
                                                        "Set default directory for format files",
                                                        "Crystal/atom tables from .CIF",
                                                        "Structure factor tables from .FCF",
                                                        "Quit"};

// A fixed-length buffer for an edit field, filled with the text.
std::vector<char> field_buffer(const std::string& text, std::size_t capacity) {
  // Blanks fill the rest of the field, which field_text trims again. Text longer than the capacity
  // is cut at its end.
  std::vector<char> buffer(capacity, ' ');
  std::copy_n(text.begin(), std::min(text.size(), capacity), buffer.begin());
  return buffer;
}

// Reads a buffer up to the first NUL, or whole when there is none, then drops the trailing blanks.
// Blanks in front are left for the caller to deal with.
std::string field_text(const std::vector<char>& buffer) {
  std::string text(buffer.begin(), std::find(buffer.begin(), buffer.end(), '\0'));
  return cif_tables::trim_right(text);
}

// The option the panel offers after the one just run.
char next_default(char chosen) {
  // Pressing OK repeatedly leads through S, R, C, N, T, F and on to Quit. D is not on that path;
  // once chosen it leads on to T.
  switch (chosen) {
  case 'S': return 'R';
  case 'R': return 'C';
  case 'C': return 'N';
  case 'N': return 'T';
  case 'D': return 'T';
  case 'T': return 'F';
  default: return 'Q';
  }
}

// Gives the table code GETANS1 in the two-argument form it asks with, the answer's length fixed at
// 255.
cif_tables::AskText query_box() {
  return [](std::string_view prompt, std::string preset) { return GETANS1(prompt, std::move(preset), 255); };
}

// Option S, and the start without a usable structure name: false when the user cancels.
bool ask_structure_code(TablesSettings& settings) {
  // Asks again until the answer is usable; only Cancel leaves without one, and the settings then
  // stay unchanged.
  while (true) {
    const std::optional<std::string> code = GETANS1("Input new structure code (filename stem)", "?");
    if (!code) return false;
    const std::string text = cif_tables::trim_right(*code);
    // The question mark is what the box is preset with, so it counts as no answer, just like a
    // blank field.
    if (!text.empty() && text != "?") {
      settings.structure_code = text;
      // A new code also replaces the compound name, cut to 40 characters. A compound name set
      // earlier with option C is lost and has to be entered again.
      settings.compound = text.substr(0, 40);
      return true;
    }
  }
}

void ask_table_number(TablesSettings& settings) {
  int number = settings.next_table;
  while (true) {
    const std::optional<std::string> answer = GETANS1("Input number of next table (for title)", std::to_string(number));
    // Cancel keeps the number that was set before.
    if (!answer) return;
    const std::string text = cif_tables::trim_right(*answer);
    const std::size_t start = text.find_first_not_of(' ');
    char* end = nullptr;
    // strtol leaves end at the first character it cannot use. For "12a" that is the a, which is
    // not the end of the text, so the entry is refused; "12" passes. In a blank field nothing is
    // parsed and the test on start refuses it.
    const long value = start == std::string::npos ? 0 : std::strtol(text.c_str() + start, &end, 10);
    // Accepts 0 to 999999. A number too large for long comes back as the largest long and fails
    // the same test, so the cast to int cannot overflow.
    if (start != std::string::npos && end == text.c_str() + text.size() && value >= 0 && value < 1000000) {
      settings.next_table = static_cast<int>(value);
      return;
    }
    // After a refused entry the question comes back with 0 in the field instead of the earlier
    // number.
    number = 0;
  }
}

void structure_factor_option(TablesSettings& settings) {
  std::string fcf = cif_tables::trim_right(settings.structure_code) + ".fcf";
  std::string tables = "sft.lst";
  // Paper 1 is the European size, and 93 is the line count F_CIFTB971 gives it; the two presets
  // must agree.
  int paper = 1, lines = 93;
  if (VOVERIBOX1(fcf, tables, paper, lines) == 2) return;
  cif_tables::run_structure_factor_tables(fcf, tables, settings.structure_code, lines, settings.next_table,
                                          settings.compound);
}

void tables_option(TablesSettings& settings) {
  // Proposes the CIF named after the structure code: code ab12 gives ab12.cif, which the user can
  // change in the dialog.
  std::string cif_name = cif_tables::trim_right(settings.structure_code) + ".cif";
  TableOptions options = cif_tables::default_table_options();
  if (VOVERIBOX2(cif_name, options) == 2) return;
  // The query box goes along so that the table run can put questions to the user.
  cif_tables::run_tables(settings, cif_name, options, query_box());
}

// The radio variables and lines per page of the structure-factor dialog, seen by its callback.
struct PaperButtons {
  // One of the two buttons is 1 and the other 0; VOVERIBOX1 sets them from the paper number before
  // the dialog opens.
  int european = 1;
  int us = 0;
  int lines = 93;
};
// Kept outside the dialog function because the callback takes no arguments. VOVERIBOX1 fills it
// anew each time, so nothing carries over from the last dialog.
PaperButtons paper_buttons;

}  // namespace

std::optional<std::string> tables_structure_code(std::string_view structure_name) {
  std::string name(structure_name);
  // Tabs and other control characters become blanks first, so that they separate words and are
  // trimmed like blanks.
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  const std::string trimmed = cif_tables::trim_right(name);
  if (trimmed.empty()) return std::nullopt;
  // The code is the last word: "copper salt ab12" gives ab12, and a name without a blank is taken
  // whole.
  const std::size_t blank = trimmed.rfind(' ');
  const std::string word = blank == std::string::npos ? trimmed : trimmed.substr(blank + 1);
  // The length test must come first: for a word shorter than six characters size() - 6 would wrap
  // round to a huge position and substr would throw.
  if (word.size() >= 6 && cif_tables::equals_nocase(word.substr(word.size() - 6), "voveri")) return std::nullopt;
  return word;
}

std::optional<std::string> GETANS1(std::string_view prompt, std::string answer, std::size_t capacity) {
  using namespace dlgkit;
  // At least one character, so that the edit field never gets an empty buffer.
  std::vector<char> work = field_buffer(answer, std::max<std::size_t>(capacity, 1));
  std::string shown = cif_tables::trim_right(std::string(prompt));
  OVXOPENDIALOGBOXW("VOVERI Query");
  OVXCENTERW();
  // The width is 0.7 of the character count, rounded, and at least 1: a prompt of 40 characters
  // gets 28.
  OVXWRITESTRINGW(shown, std::max(1, static_cast<int>(0.7 * static_cast<double>(shown.size()) + 0.5)), 1);
  OVXEDITSTRINGW(std::span<char>(work), 30);
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  if (result != 1) return std::nullopt;
  // OK on an emptied field returns an empty string, not nullopt; callers that need a value must
  // test for it themselves.
  return field_text(work);
}

char VOVERIMENU(char choice, const std::string& structure_code, const std::string& compound) {
  using namespace dlgkit;
  choice = static_cast<char>(std::toupper(static_cast<unsigned char>(choice)));
  std::array<int, 8> radio{};
  // An unknown letter makes find return npos, which the minimum turns into the last index, 7, so
  // that Quit is preselected instead of writing outside the array.
  const std::size_t chosen = std::min(kLetters.find(choice), kLetters.size() - 1);
  radio[chosen] = 1;
  std::string code = structure_code, name = compound;
  int red = 0, green = 0, blue = 255;
  OVXOPENDIALOGBOXW("CIF TABLES Control Panel");
  OVXTEXTW("VOVERI - Tables from SHELXL CIF files -");
  OVXFORMFEEDW();
  OVXTEXTW("Release 97-2");
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXCENTERW();
  OVXOPENBOXW("named_l", "Files");
  OVXCENTERW();
  // Writes a label and its value in blue, then resets the colour and starts the next centred line,
  // so that calls can follow one another. Short values still get a width of 8.
  auto shown = [&](std::string_view label, std::string& value) {
    OVXWRITESTRINGW(label, 15, 1);
    OVXTEXTCOLORW(red, green, blue);
    OVXSPACEW();
    OVXWRITESTRINGW(value, std::max(8, static_cast<int>(value.size())), 0);
    OVXTEXTCOLORDEFAULTW();
    OVXFORMFEEDW();
    OVXCENTERW();
  };
  shown("Current structure code", code);
  shown("Current compound name", name);
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXCENTERW();
  OVXOPENBOXW("named_l", "Options");
  for (std::size_t i = 0; i < radio.size(); ++i) {
    // Called just ahead of the preselected button, so that the focus starts on the option offered.
    if (radio[i]) OVXINITIALFOCUSW();
    OVXRADIOBUTTONW(kOptionCaptions[i], radio[i]);
    if (i + 1 < radio.size()) OVXFORMFEEDW();
  }
  OVXGANGCONTROLEXW(static_cast<int>(radio.size()), std::span<int>(radio));
  OVXCLOSEBOXW();
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  // Cancel or a closed window reads as Quit, which ends the loop in VOVERI_MAIN.
  if (result != 1) return 'Q';
  char letter = 'Q';
  for (std::size_t i = 0; i < radio.size(); ++i)
    if (radio[i]) letter = kLetters[i];
  return letter;
}

// Runs when a paper button is pressed. It replaces the line count, even one typed by hand, by 93
// for the European size or 87 for the US one.
int F_CIFTB971() {
  if (paper_buttons.european == 1)
    paper_buttons.lines = 93;
  else if (paper_buttons.us == 1)
    paper_buttons.lines = 87;
  // The edit field shows this same variable, so it has to be redrawn after the change.
  winkit::WINDOWUPDATEINT(paper_buttons.lines);
  return 2;
}

int VOVERIBOX1(std::string& fcf_name, std::string& tables_name, int& paper, int& lines_per_page) {
  using namespace dlgkit;
  // Paper 1 gives the buttons 1 and 0, any other number 0 and 1. The line count comes from the
  // caller, not from the paper.
  paper_buttons = PaperButtons{paper == 1 ? 1 : 0, paper == 1 ? 0 : 1, lines_per_page};
  std::vector<char> fcf = field_buffer(fcf_name, 255), tables = field_buffer(tables_name, 255);
  int no_grey = 0;
  OVXOPENDIALOGBOXW("Structure Factor Tables");
  OVXWRITESTRINGW(std::string_view("Structure factor CIF"), 15, 1);
  OVXEDITSTRINGW(std::span<char>(fcf), 14);
  OVXFORMFEEDW();
  OVXWRITESTRINGW(std::string_view("Name of tables file"), 15, 1);
  OVXEDITSTRINGW(std::span<char>(tables), 14);
  OVXFORMFEEDW();
  OVXWRITESTRINGW(std::string_view("No of Fo/Fc lines per page"), 15, 1);
  OVXEDITINTEGERW(paper_buttons.lines, 10);
  OVXFORMFEEDW();
  OVXOPENBOXW("named_l", "Paper size");
  OVXRADIOBUTTONEXW("European A4", paper_buttons.european, 1, 0, no_grey, F_CIFTB971);
  OVXWRITESTRINGW(std::string_view(" "), 4, 0);
  OVXRADIOBUTTONEXW("US A4", paper_buttons.us, 1, 0, no_grey, F_CIFTB971);
  OVXGANGEXW(2, {paper_buttons.european, paper_buttons.us});
  OVXCLOSEBOXW();
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  // The dialog worked on the buffers and on paper_buttons, so nothing of the caller's has been
  // touched when it is cancelled.
  if (result != 1) return 2;
  tables_name = field_text(tables);
  // The field takes 255 characters, but only the first 80 of the structure-factor name are passed
  // on.
  fcf_name = field_text(fcf).substr(0, 80);
  lines_per_page = paper_buttons.lines;
  paper = paper_buttons.us == 1 ? 2 : 1;
  return 1;
}

int VOVERIBOX2(std::string& cif_name, TableOptions& options) {
  using namespace dlgkit;
  // Starts from the defaults each time, so choices from an earlier dialog or from the caller are
  // not kept.
  options = cif_tables::default_table_options();
  std::vector<char> name = field_buffer(cif_name, 80);
  OVXOPENDIALOGBOXW("Crystal Data & Atoms Tables");
  OVXCENTERW();
  OVXWRITESTRINGW(std::string_view("Name of CIF"), 8, 1);
  OVXEDITSTRINGW(std::span<char>(name), 14);
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXOPENBOXW("named_l", "Format");
  OVXRADIOBUTTONW("Rich Text Format for MS-WORD / Angstrom units", options[cif_tables::format_rtf_angstrom]);
  OVXFORMFEEDW();
  OVXRADIOBUTTONW("Rich Text Format for MS-WORD / pm units", options[cif_tables::format_rtf_pm]);
  OVXFORMFEEDW();
  OVXINITIALFOCUSW();
  OVXRADIOBUTTONW("Plain text - or other local extention", options[cif_tables::format_plain]);
  // The gang covers three neighbouring options, so the pm and plain-text indices must directly
  // follow format_rtf_angstrom.
  OVXGANGCONTROLEXW(3, std::span<int>(options).subspan(cif_tables::format_rtf_angstrom, 3));
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXNEWLINEW();
  static constexpr std::array<const char*, 9> tables = {"Crystal data table",
                                                        "Atom coordinates table",
                                                        "Selected bonds and angles table",
                                                        "Full bonds and angles table",
                                                        "Anisotropic displacement parameters table",
                                                        "Hydrogen atom coordinates table",
                                                        "Selected torsion angles table",
                                                        "Full torsion angles table",
                                                        "Hydrogen bond table"};
  // Check box i sets options[i], so the captions must stay in the order of the first nine options.
  for (std::size_t i = 0; i < tables.size(); ++i) {
    OVXCHECKBOXW(tables[i], options[i]);
    if (i + 1 < tables.size()) OVXFORMFEEDW();
  }
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  if (result != 1) return 2;
  cif_name = field_text(name);
  return 1;
}

void VOVERI_MAIN() {
  TablesSettings settings;
  settings.format_folder = PROJECT_STATE.system_files_folder;
  // The query for a code appears only when the project's name gives none; cancelling it ends the
  // job before the panel opens.
  if (const std::optional<std::string> code = tables_structure_code(PROJECT_STATE.structure_name)) {
    settings.structure_code = *code;
    settings.compound = code->substr(0, 40);
  } else if (!ask_structure_code(settings)) {
    return;
  }
  // As if S had just been run, since the code is known by now; the first panel therefore offers R.
  char choice = 'S';
  while (true) {
    choice = VOVERIMENU(next_default(choice), settings.structure_code, settings.compound);
    switch (choice) {
    // The result can be ignored here: on Cancel the old code is still in place and the panel
    // simply returns.
    case 'S': ask_structure_code(settings); break;
    case 'R': cif_tables::resolve_open_items(settings, query_box()); break;
    case 'C':
      // The limit of 40 matches the cut made when the name is taken from the structure code.
      if (auto name = GETANS1("Input new compound name for tables", settings.compound, 40)) settings.compound = *name;
      break;
    case 'N': ask_table_number(settings); break;
    case 'D':
      if (auto folder = GETANS1("Default format file directory", settings.format_folder, 255))
        settings.format_folder = *folder;
      break;
    case 'T': tables_option(settings); break;
    case 'F': structure_factor_option(settings); break;
    case 'Q': return;
    default: break;
    }
  }
}

void RUN_VOVERI() {
  std::error_code ec;
  // This step comes before OVXSTARTJOB because the archive job starts and ends a job of its own.
  if (!std::filesystem::exists(FULLPATH("archive.cif"), ec)) {
    int answer = 0;
    OVXQUESTIONMESSAGE("The archive file archive.cif not found.%nlDo you wish to create this now ?", answer);
    // Answer 3 gives up the whole job and 1 builds the archive first; any other answer goes on to
    // the tables without it.
    if (answer == 3) {
      OVXENDJOB(1);
      return;
    }
    if (answer == 1) {
      // Found by name in the menu table; when no such routine is registered, the build is skipped
      // and the tables job continues.
      if (const MenuRoutine* found = find_menu_routine("RUN_CIF_ARCHIVE")) {
        const MenuRoutine archive = *found;
        archive();
        OVXSLEEP(2.0);
      }
    }
  }
  OVXSTARTJOB("CIF TABLES - Publication Tables from CIF file", 0);
  int ierr = 0;
  // Checks the CIF in the project's file table, not archive.cif, so the tables job can stop here
  // even when the archive exists.
  OVXFILECHECK(FILE_NAME_TABLE[file_slot::cif], ierr, "SHELXL");
  if (ierr != 0) {
    OVXENDJOB(1);
    return;
  }
  OVXZEROCOMMON();
  VOVERI_MAIN();
  OVXENDJOB(0);
}

}  // namespace orvex
