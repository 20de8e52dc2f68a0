/*
 * Lists the files of one folder in a dialog and opens the one that is double-clicked.
 * list_view_content collects the names and the display rows, and run_window moves them into the
 * shared shown() before it builds the dialog. The callbacks then use the clicked row as an index
 * into those names, so names and rows must keep the same order. There is one shown() for the four
 * kinds of list, and opening another list replaces its content.
 */
#include "orvex/shell/list_views.hpp"

#include "menu_table.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/ini_file.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/system_utils.hpp"
#include "xtalmath/text.hpp"

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "gui/winio.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace orvex {

namespace {

namespace fs = std::filesystem;

constexpr int max_files = 1001;

// The number after "_" in a column title is the column's width. first_title ends in a bare "_"
// because list_view_content appends a width worked out from the names.
struct Opener {
  std::string_view pattern;
  std::string_view none_found;
  std::string_view caption;
  std::string_view first_title;
  std::string_view date_title;
  std::string_view time_title;
};

// The enum value is the index, so the rows must stand in the order of ListKind; a new kind needs
// its row at the same position.
const Opener& opener(ListKind kind) {
  static const Opener openers[] = {
      {"*.lst", "No List Files found for this project", "Open ListFile", "ListFiles_", "Date last modified_200",
       "Time modified_110"},
      {"*.cif", "No CIF's found for this project", "Open CIF", "CIF Name_", "Date last modified_210",
       "Time modified_100"},
      {"*", "No program manuals found in the Orvex manuals folder", "Program Reference Manuals", "Manual_",
       "Date last modified_210", "Time modified_100"},
      {"*", "No documents found in the Orvex documents folder", "Program Documents", "Document_",
       "Date last modified_210", "Time modified_100"},
  };
  return openers[static_cast<int>(kind)];
}

// The name may also be a pattern such as "*.lst", which is how the folder listings are asked for.
std::string in_folder(ListKind kind, std::string_view name) {
  switch (kind) {
  case ListKind::manuals: return MANUALPATH(name);
  case ListKind::documents: return DOCUMENTPATH(name);
  default: return FULLPATH(name);
  }
}

// The names of the open window, which its double-click callback reads.
ListViewContent& shown() {
  static ListViewContent content;
  return content;
}

// The row double-clicked, 0 for none.
int clicked_row() {
  // Other reasons for the call, such as a mere selection, count as no row. The range check makes
  // row - 1 a valid index into names; row 1 is the first file, as the title row is not counted.
  if (gui::callback_string("CALL_BACK_REASON") != "MOUSE_DOUBLE_CLICK") return 0;
  const int row = gui::callback_int("ROW_NUMBER");
  return row >= 1 && row <= static_cast<int>(shown().names.size()) ? row : 0;
}

// Files of the folder keep their case, and the list shows them as they are. The name the callbacks open
// (a listing's or CIF's with its extension put back) is found again in the folder, whatever its case.
std::string file_in_folder(ListKind kind, std::string_view shown_name) {
  // Both names are compared in upper case, so "abc.LST" finds "abc.lst". If two files differ only
  // in case, the first in the listing is taken; if none matches, the path is built from the name
  // as given. The folder is listed anew at each call.
  const auto files = OVXGETFILES(in_folder(kind, opener(kind).pattern), max_files);
  const std::string wanted = xtalmath::upper(shown_name);
  for (const auto& f : files) {
    const std::string name = fs::path(f.name).filename().string();
    if (xtalmath::upper(name) == wanted) return f.name;
  }
  return in_folder(kind, shown_name);
}

void run_window(ListKind kind, const std::function<int()>& callback) {
  // The content goes into a local first, so an empty folder ends with the message and leaves
  // shown() untouched.
  ListViewContent content = list_view_content(kind);
  if (content.names.empty()) {
    std::string text(opener(kind).none_found);
    // The suite ships no manuals of other programs: the user learns where to put the PDF files of those used,
    // and which item shows them then (the one just chosen).
    if (kind == ListKind::manuals)
      text += " " + std::string(xtalmath::trim(PROJECT_STATE.manuals_folder)) +
              "%nlPut the PDF manuals of the programs you use there (SHELX, PLATON ...)"
              "%nland choose Help > Reference Manuals again.";
    else if (kind == ListKind::documents)
      text += " " + std::string(xtalmath::trim(PROJECT_STATE.documents_folder)) +
              "%nlPut the PDF documents you want at hand there (guides, notes, papers)"
              "%nland choose Help > Orvex Documentation again.";
    OVXINFOMESSAGE(text);
    return;
  }
  shown() = std::move(content);
  auto& items = shown().items;
  // The first entry of items is the title row, so n is one more than the number of files.
  int n = static_cast<int>(items.size());
  std::vector<int> selection(items.size(), 0);
  int view = 1;
  const int files = n - 1;
  const int limit = static_cast<int>(std::lround(0.55 * PROJECT_STATE.screen_height));
  const bool manuals = kind == ListKind::manuals || kind == ListKind::documents;
  // Each row takes 20 units: 10 listings give 20 * 10 + 40 = 240, 10 manuals 20 * 11 = 220. On a
  // screen 1080 high the limit is 594, which 30 listings (640) would exceed. An unknown screen
  // height of 0 sets no limit.
  int height = manuals ? 20 * (files + 1) : 20 * files + 40;
  if (limit > 0) height = std::min(height, limit);

  dlgkit::OVXWINDOWCAPTIONW(opener(kind).caption);
  dlgkit::OVXDEFAULTFACEW();
  int grey = 1;
  switch (kind) {
  case ListKind::listings:
    dlgkit::OVXWRITESTRINGW(std::string_view("Double click ListFile name to open."), 50, 0);
    break;
  case ListKind::cifs:
    dlgkit::OVXWRITESTRINGW(std::string_view("Double click CIF Name to open file."), 50, 0);
    // CB_OCIF repeats this test, so an earlier choice of enCIFer has no effect once its path is
    // blank.
    if (!xtalmath::is_blank(EXTERNAL_PROGRAM_TABLE[program_slot::Encifer])) {
      static int with_encifer = 0;
      // Set afresh as the opposite of the editor flag at each opening, so that exactly one button
      // of the pair starts switched on. CB_OCIF looks at the editor flag alone.
      with_encifer = cif_opens_in_editor() == 1 ? 0 : 1;
      dlgkit::OVXNEWLINEW();
      dlgkit::OVXWRITESTRINGW(std::string_view("Open CIF with"), 10, 0);
      dlgkit::OVXRADIOBUTTONW("Text Editor", cif_opens_in_editor());
      dlgkit::OVXRADIOBUTTONW("CCDC enCIFer program", with_encifer);
      dlgkit::OVXGANGW(2, {cif_opens_in_editor(), with_encifer});
    }
    break;
  case ListKind::manuals:
    dlgkit::OVXOPENBOXW("depressed", " ");
    dlgkit::OVXTEXTW("The journal articles among these manuals are reproduced with the permission of their");
    dlgkit::OVXNEWLINEW();
    dlgkit::OVXTEXTW("publishers and must not be redistributed.");
    dlgkit::OVXNEWLINEW();
    dlgkit::OVXCENTERW();
    dlgkit::OVXBUTTONEXW("IUCr Crystallography Journals Online", 35, 0, 1, 0, grey, [] { return CB_IUCR(); });
    dlgkit::OVXCLOSEBOXW();
    dlgkit::OVXNEWLINEW();
    // Manuals go on into the next case for the hint they share with documents; the text there
    // tests kind again for this reason.
    [[fallthrough]];
  case ListKind::documents:
    dlgkit::OVXWRITESTRINGW(
        std::string_view(kind == ListKind::manuals
                             ? "Double click on Manual name to open. The desktop's PDF viewer shows"
                             : "Double click on Document name to open. The desktop's PDF viewer shows"),
        55, 0);
    dlgkit::OVXNEWLINEW();
    dlgkit::OVXWRITESTRINGW(std::string_view("these PDF files"), 55, 0);
    break;
  }
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXADDPIVOTW();
  dlgkit::OVXLISTVIEWEXW(550, height, items, n, selection, view, callback);
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXRIGHTJUSTIFYW();
  dlgkit::OVXBUTTONW("&Close", 10, 1);
  int result = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
}

}  // namespace

// 1 opens CIFs in the text editor, another value in enCIFer when that has a path. It is returned
// by reference because the radio button is bound to it, and the choice lasts until the program
// ends.
int& cif_opens_in_editor() {
  static int editor = 1;
  return editor;
}

// names[k] belongs to items[k + 1], since items starts with the title row. Sorting is done before
// the rows are made and must not be repeated on one of the two alone.
ListViewContent list_view_content(ListKind kind) {
  ListViewContent c;
  const Opener& o = opener(kind);
  const auto files = OVXGETFILES(in_folder(kind, o.pattern), max_files);
  for (const auto& f : files) c.names.push_back(fs::path(f.name).filename().string());
  std::sort(c.names.begin(), c.names.end());
  const bool project = kind == ListKind::listings || kind == ListKind::cifs;
  std::vector<std::string> displayed;
  std::size_t longest = 0;
  for (auto& name : c.names) {
    // The cut is at the last ".", so that "a.b.lst" becomes "a.b" and the extension put back later
    // leads to the same file.
    if (project) {
      // Listings and CIFs lose their extension; the callbacks add it back.
      if (const auto dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
      displayed.push_back(name);
    } else {
      // Only the displayed text is shortened here, at the first "."; names keeps the full file
      // name, which CB_OMAN and CB_ODOC need for opening.
      const auto dot = name.find('.');
      displayed.push_back(dot == std::string::npos ? std::string() : name.substr(0, dot));
    }
    longest = std::max(longest, displayed.back().size());
  }
  // A longest name of 8 characters gives 15 * 8 = 120 for a project list, and one of 5 gives 75,
  // raised to 100. For manuals and documents at most 12 characters count, so the width stays
  // between 100 and 144.
  const long width = project ? std::max<long>(15 * static_cast<long>(longest), 100)
                             : std::max<long>(12 * static_cast<long>(std::min<std::size_t>(longest, 12)), 100);
  c.items.push_back("|" + std::string(o.first_title) + std::to_string(width) + "|" + std::string(o.date_title) + "|" +
                    std::string(o.time_title) + "|File size_100");
  for (std::size_t k = 0; k < c.names.size(); ++k) {
    // Date and size need the real file, so the extension is put back and the name looked up
    // whatever its case.
    const std::string path = project ? file_in_folder(kind, c.names[k] + (kind == ListKind::listings ? ".LST" : ".CIF"))
                                     : file_in_folder(kind, c.names[k]);
    std::string date, time;
    OVXGETFILEINFO(path, date, time);
    std::int64_t size = 0;
    OVXGETFILESIZE(path, size);
    c.items.push_back("|" + displayed[k] + "|" + date + "|" + time + "|" + std::to_string(size));
  }
  return c;
}

void OPENLISTFILE() {
  run_window(ListKind::listings, [] { return CB_OLIST(); });
}
void OPENCIF() {
  run_window(ListKind::cifs, [] { return CB_OCIF(); });
}
void OPENMANUAL() {
  run_window(ListKind::manuals, [] { return CB_OMAN(); });
}
void OPENORVEXDOCUMENT() {
  run_window(ListKind::documents, [] { return CB_ODOC(); });
}

int CB_OLIST() {
  // OPENTEXTFILE is given the bare file name, so the folder part of the path found is taken off
  // again.
  if (const int row = clicked_row())
    OPENTEXTFILE(fs::path(file_in_folder(ListKind::listings, shown().names[static_cast<std::size_t>(row - 1)] + ".LST"))
                     .filename()
                     .string(),
                 2);
  return 2;
}

// The row is checked before names is indexed; a call that is not a double-click on a file does
// nothing.
int CB_OCIF() {
  const int row = clicked_row();
  if (row == 0) return 2;
  const std::string file =
      fs::path(file_in_folder(ListKind::cifs, shown().names[static_cast<std::size_t>(row - 1)] + ".CIF"))
          .filename()
          .string();
  if (cif_opens_in_editor() == 1 || xtalmath::is_blank(EXTERNAL_PROGRAM_TABLE[program_slot::Encifer]))
    OPENTEXTFILE(file, 2);
  else
    detail::run_menu_routine("RUN_ENCIFER", "enCIFer");
  return 2;
}

// The desktop's viewer gets the full path, unlike OPENTEXTFILE above.
int CB_OMAN() {
  if (const int row = clicked_row())
    open_with_desktop(file_in_folder(ListKind::manuals, shown().names[static_cast<std::size_t>(row - 1)]));
  return 2;
}

int CB_ODOC() {
  if (const int row = clicked_row())
    open_with_desktop(file_in_folder(ListKind::documents, shown().names[static_cast<std::size_t>(row - 1)]));
  return 2;
}

// The user's own address comes first, then the built-in one; with both empty nothing is opened.
// The 2 keeps the list open.
int CB_IUCR() {
  std::string address(xtalmath::trim(WEB_LINK_TABLE[web_link::IUCr]));
  if (address.empty()) address = default_web_link(web_link::IUCr);
  if (!address.empty()) open_with_desktop(address);
  return 2;
}

}  // namespace orvex
