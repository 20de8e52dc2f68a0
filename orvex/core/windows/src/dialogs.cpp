/*
 * Asks the user for files, names and a matrix in modal windows and turns the answers into plain
 * values. A window is built control by control between an open and a close call; the close call
 * returns the number of the button pressed, and the variables handed to the controls are read
 * after it. The input chooser keeps its two fields in one static object, because its Browse
 * callback shares them with the function that opened the window. Callbacks return 0 to close the
 * window and 2 to keep it open. Several functions take their pattern or kind in the same argument
 * that carries the answer out.
 */
#include "orvex/core/dialogs.hpp"

#include "orvex/core/file_utils.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/system_utils.hpp"
#include "orvex/core/hooks.hpp"
#include "xtalmath/text.hpp"

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "gui/winio.hpp"
#include "syskit/clock.hpp"
#include "syskit/environment.hpp"
#include "syskit/file_info.hpp"
#include "syskit/names.hpp"
#include "syskit/resolve.hpp"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace orvex {

namespace {

// Fixed-width text as the edit fields hold it: filled up with blanks, without a terminating null.
template <std::size_t N>
using TextBuffer = std::array<char, N>;

// Overwrites the whole buffer, so nothing of a longer earlier text remains behind a shorter one.
template <std::size_t N>
void put(TextBuffer<N>& buffer, std::string_view text) {
  const std::string p = xtalmath::padded(text, N);
  std::copy(p.begin(), p.end(), buffer.begin());
}

// Trailing blanks count as padding: a buffer of blanks reads as an empty string, which is how
// callers test for no entry.
template <std::size_t N>
std::string get(const TextBuffer<N>& buffer) {
  return std::string(xtalmath::trim_right(std::string_view(buffer.data(), N)));
}

// The chooser's fields outlive each call: its Browse callback writes them while the window is open.
struct InputChooser {
  // Both start as null characters, not blanks, so GET_INPUTFILE writes them with put before the
  // window opens.
  TextBuffer<path_length> typed{};
  TextBuffer<path_length> browsed{};
};

// One instance serves all calls, so a second chooser opened inside the first would overwrite its
// fields.
InputChooser& chooser() {
  static InputChooser c;
  return c;
}

}  // namespace

// The kind is compared exactly, in capitals except for "input". An unknown kind gives no filters,
// and GET_INPUTFILE then offers just "All Files".
std::vector<FileFilter> input_file_filters(std::string_view kind) {
  if (kind == "MA") return {{"GX Model File", "*.ma"}, {"GX Model File", "*.mb"}};
  if (kind == "FCF") return {{"FCF File", "*.fcf"}, {"FCF File", "*.cif"}};
  if (kind == "IMPORT CIF") return {{"IMPORT CIF File", "import.cif*"}};
  if (kind == "CIF") return {{"CIF File", "*.cif"}, {"CIF File", "*.fcf"}, {"CIF File", "*.acc"}};
  if (kind == "CSD-FDAT") return {{"CSD File", "*.dat"}, {"CSD File", "*.fdat"}};
  if (kind == "XR") return {{"CSSR File", "*.xr"}};
  if (kind == "CAD4") return {{"CAD4 File", "*.dat"}};
  if (kind == "P4") return {{"Siemens P4 File", "*.p4t"}};
  if (kind == "SCA") return {{"Scalepack Reflection File", "*.sca"}};
  if (kind == "UNIMERGE") return {{"Unimerge Reflection File", "*_hkl.unimerge"}};
  if (kind == "input")
    return {{"INS File", "*.ins"}, {"RES File", "*.res"},      {"CIF File", "*.cif"},
            {"SPF File", "*.spf"}, {"CSD-FDAT File", "*.dat"}, {"GX File", "*.ma"}};
  return {};
}

// Copies the short name of the browsed file into the visible field, while the full path stays in
// `browsed` for GET_INPUTFILE to take. A browsed text without a slash leaves the typed field as it
// was.
int F_INPUTBROWSE() {
  auto& c = chooser();
  const std::string browsed = get(c.browsed);
  // Linux names keep their case: the browsed path is taken as the dialog gave it.
  if (browsed.empty()) {
    put(c.typed, "");
  } else if (browsed.find('/') != std::string::npos) {
    put(c.typed, short_name(browsed));
  }
  // The field is found by the address of its buffer, so this must be the same buffer that was
  // given to the edit control.
  gui::window_update(c.typed.data());
  return 2;
}

// With HOME=/home/u, "~/a.ins" becomes "/home/u/a.ins", "/data/a.ins" stays as it is, and "a.ins"
// goes through FULLPATH. Blank input gives an empty path.
std::string typed_input_path(std::string_view typed) {
  const std::string name(xtalmath::trim(typed));
  if (name.empty()) return {};
  // An absolute path, or one from the home folder, names its file wherever it is; only a bare or relative
  // name is looked for in the structure folder.
  if (name.front() == '/') return name;
  // A name such as "~abc" is not expanded; it is treated as a relative name.
  if (name == "~" || name.rfind("~/", 0) == 0) {
    const std::string home = syskit::env_value("HOME").value_or("");
    // substr(1) drops the tilde and keeps the slash. Without a HOME value the name falls through
    // to FULLPATH.
    if (!home.empty()) return home + name.substr(1);
  }
  return FULLPATH(name);
}

// "/data/x.ins" gives "there is no x.ins in /data"; a name without a folder is reported as looked
// for in ".".
std::string missing_input_text(std::string_view path) {
  // The name and the folder it was looked for in, so that the user sees which folder that was.
  const std::filesystem::path looked{std::string(xtalmath::trim(path))};
  const std::string folder = looked.has_parent_path() ? looked.parent_path().string() : std::string(".");
  return "File does not exist: there is no " + looked.filename().string() + " in " + folder;
}

// On entry `file` holds the kind of file, on return the chosen path, or nothing after a cancel or
// an empty entry. A typed name that does not exist brings a message and the window again.
void GET_INPUTFILE(std::string& file) {
  // The kind must be copied before the clear below, since both live in the same string.
  const std::string kind(xtalmath::trim_right(file));
  file.clear();
  const std::string prompt = kind.empty() ? "Name of reflection file:" : "Name of " + kind + " file:";
  auto& c = chooser();
  put(c.browsed, "");
  for (;;) {
    put(c.typed, kind == "IMPORT CIF" ? "import.cif" : "");
    gui::set_file_dialog_folder(xtalmath::trim_right(PROJECT_STATE.structure_folder));
    dlgkit::OVXOPENDIALOGBOXW("Input File Name");
    dlgkit::OVXWINDOWPROPERTIESW("topmost,no_sysmenu");
    for (const auto& filter : input_file_filters(kind)) dlgkit::OVXFILTERW(filter.name, filter.pattern, 1);
    dlgkit::OVXFILTERW("All Files", "*.*", 1);
    dlgkit::OVXWRITESTRINGW(prompt, 20, 1);
    dlgkit::OVXEDITSTRINGW(c.typed, 20);
    dlgkit::OVXFORMFEEDW();
    dlgkit::OVXNEWLINEW();
    dlgkit::OVXNEWLINEW();
    dlgkit::OVXRIGHTJUSTIFYW();
    dlgkit::OVXBROWSEFILEBUTTONW(c.browsed, F_INPUTBROWSE);
    dlgkit::OVXBUTTONW("&OK", 10, 1);
    dlgkit::OVXBUTTONW("&Cancel", 10, 0);
    int result = 0, ctl = 0;
    dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
    // Buttons in build order: 1 Browse, 2 OK, 3 Cancel.
    if (result != 2) return;
    // A browsed path wins over the typed field, which shows just its short name, and is returned
    // without the existence test that typed names go through.
    if (const std::string browsed = get(c.browsed); !browsed.empty()) {
      file = browsed;
      return;
    }
    const std::string typed(xtalmath::trim(get(c.typed)));
    if (typed.empty()) return;
    const std::string path = typed_input_path(typed);
    // The path returned is the one resolve_case found, which need not be spelled as the user typed
    // it.
    if (const auto found = syskit::resolve_case(path); found && syskit::file_exists(*found)) {
      file = found->string();
      return;
    }
    OVXINFOMESSAGE(literal_text(missing_input_text(path)));
  }
}

// The incoming name is offered as the first content of the field. Any end other than result 1
// empties it, so callers test for an empty name; whether the file exists is not checked.
void GET_OUTPUTFILE(std::string& file) {
  TextBuffer<path_length> name{};
  put(name, file);
  dlgkit::OVXOPENDIALOGBOXW("Output File Name");
  dlgkit::OVXWINDOWPROPERTIESW("topmost,no_sysmenu");
  dlgkit::OVXWRITESTRINGW("Select output filename :", 20, 1);
  dlgkit::OVXEDITSTRINGW(name, 20);
  int result = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(1, result, ctl);
  file = result == 1 ? get(name) : std::string();
}

// `answer` is 0 when the matrix was accepted and 1 otherwise, the reverse of the button result.
// After a cancel `r` is the identity, not its former value.
void GET_TRANSFORMATION_MATRIX(xtalmath::Mat3& r, int& answer, std::string_view caption) {
  // Row i, column j of the prompt is element (i, j); the matrix is kept column by column.
  xtalmath::Mat3 typed = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  dlgkit::OVXOPENDIALOGBOXW(caption);
  dlgkit::OVXCENTERW();
  dlgkit::OVXOPENBOXW("named_l", "Transformation Matrix");
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      if (j > 0) dlgkit::OVXWRITESTRINGW("  ", 2, 0);
      dlgkit::OVXWRITESTRINGW("R" + std::to_string(i + 1) + std::to_string(j + 1), 3, 1);
      // The prompt R12 has i = 0 and j = 1 and so edits typed[3]. The field writes into `typed`,
      // which reaches `r` after acceptance.
      dlgkit::OVXEDITREALW(typed[static_cast<std::size_t>(i + 3 * j)], 6);
    }
    if (i < 2) dlgkit::OVXNEWLINEW();
  }
  dlgkit::OVXCLOSEBOXW();
  int result = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(1, result, ctl);
  if (result == 1) {
    r = typed;
    answer = 0;
  } else {
    r = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    answer = 1;
  }
}

std::string GET_JOB_TITLE(std::string_view program_title) {
  return std::string(xtalmath::trim_right(program_title)) + "  run for  " +
         std::string(xtalmath::trim(PROJECT_STATE.structure_name)) + "   at  " + syskit::TIME() + "  on  " +
         syskit::DATE();
}

// The length is counted after trailing blanks are removed; leading blanks stay in the name and
// count.
void GET_NAME(std::string& name, int& length) {
  name = std::string(xtalmath::trim_right(PROJECT_STATE.structure_name));
  length = static_cast<int>(name.size());
}

// Both limits belong to the smaller size: 800 gives 0.8, 1280 gives 1.0 and 1281 gives 1.1.
double status_text_size(int screen_width) {
  if (screen_width <= 800) return 0.8;
  if (screen_width <= 1280) return 1.0;
  return 1.1;
}

void GETSTATUSTEXTSIZE(double& size) {
  int width = PROJECT_STATE.screen_width;
  // The cast gives null without an application object or with one that has no GUI; the stored
  // screen width is used then.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    if (const QScreen* screen = QGuiApplication::primaryScreen()) width = screen->geometry().width();
  size = status_text_size(width);
}

namespace {

// Short names of the files matching a pattern, in listing order (alphabetical without regard to case).
// They keep their case: on Linux a lower-cased name may name no file at all.
std::vector<std::string> matching_short_names(std::string_view pattern) {
  std::vector<std::string> names;
  for (const auto& entry : OVXGETFILES(pattern, 100)) names.emplace_back(short_name(entry.name));
  std::sort(names.begin(), names.end(), syskit::name_less);
  return names;
}

// A double click in a file list takes the file as OK would.
int list_select() {
  const std::string reason = gui::callback_string("CALLBACK_REASON");
  return reason == "ITEM_DOUBLE_CLICKED" || reason == "MOUSE_DOUBLE_CLICK" ? 0 : 2;
}

}  // namespace

// `file` brings the pattern in and takes the short name out. Status is 0 for a choice, 1 for
// Cancel and 2 when nothing matched. After Cancel `file` still holds the selected entry, so
// callers must test the status first.
void OVXSELECTFILE(std::string& file, std::string_view title, int& status) {
  status = 0;
  std::vector<std::string> names = matching_short_names(file);
  if (names.empty()) {
    file.clear();
    status = 2;
    return;
  }
  int n = static_cast<int>(names.size());
  int selected = 1;
  dlgkit::OVXOPENDIALOGBOXW(title);
  dlgkit::OVXWINDOWPROPERTIESW("no_maxminbox,no_sysmenu");
  dlgkit::OVXLISTBOXEXW(8, 15, names, n, selected, list_select);
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXBUTTONW("&OK", 10, 1);
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXBUTTONW("&Cancel", 10, 0);
  int result = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
  if (result == 2) status = 1;
  // The list counts from 1; the clamp keeps the index valid if no entry is selected.
  file = names[static_cast<std::size_t>(std::clamp(selected, 1, n) - 1)];
}

// The first element of `files` is the pattern. Status 1 means OK or that nothing matched, with n =
// 0 telling of no files, and 2 means cancelled or closed. Marked names are returned after a cancel
// too, so the status must be tested before they are used.
void OVXSELECTFILE1(std::vector<std::string>& files, std::string_view title, int& n, int& status) {
  const std::string pattern = files.empty() ? std::string() : files.front();
  files.clear();
  n = 0;
  status = 0;
  std::vector<std::string> names = matching_short_names(pattern);
  if (names.empty()) {
    status = 1;
    return;
  }
  int count = static_cast<int>(names.size());
  std::vector<int> marked(names.size(), 0);
  dlgkit::OVXOPENDIALOGBOXW(title);
  dlgkit::OVXMULTIBOXW(20, 15, names, count, marked);
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXBUTTONW("&OK", 10, 1);
  dlgkit::OVXBUTTONW("&Cancel", 10, 0);
  int result = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
  status = result == 0 ? 2 : result;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (marked[i] != 0) files.push_back(names[i]);
  n = static_cast<int>(files.size());
}

int CB_EXIT() { return 0; }

// Lists the files anew after each round of deletions and ends when the user cancels or marks
// nothing.
void DELETE_FILE() {
  for (;;) {
    std::vector<std::string> files{"*.*"};
    int n = 0, status = 0;
    OVXSELECTFILE1(files, "Select file(s) to delete", n, status);
    if (status == 2 || n == 0) break;
    for (const auto& name : files) ERASE_FILE(FULLPATH(name));
  }
  // The menu is refreshed once, after the last round, because it may depend on files that are now
  // gone.
  refresh_main_menu();
}

void PROGRAMINFOMESSAGE(std::string_view text) {
  if (xtalmath::is_blank(text)) return;
  dlgkit::OVXOPENDIALOGBOXW("");
  dlgkit::OVXWINDOWPROPERTIESW("no_caption,casts_shadow");
  dlgkit::OVXDEFAULTFONTW();
  int r = 220, g = 220, b = 200;
  dlgkit::OVXBACKGROUNDCOLORW(r, g, b);
  dlgkit::OVXTEXTSIZEW(1.0);
  dlgkit::OVXFONTNAMEW("Arial");
  dlgkit::OVXTEXTW(text);
  // Ends the Arial text, so that the button below is set in the standard font.
  dlgkit::OVXSTANDARDFONTW();
  dlgkit::OVXFORMFEEDW();
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXCENTERW();
  dlgkit::OVXBUTTONW("&Close", 10, 1);
  int result = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
}

}  // namespace orvex
