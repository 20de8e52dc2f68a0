/*
 * Edits the user's own menu entries and prepares their command-line arguments. FUMI1 shows the
 * menus in a list; its buttons lead to FUMI2, which edits a whole menu as a table, FUMI3, which
 * adds one entry, and RESTARTORVEX, which may start a fresh copy of the program. They share the
 * selected menu number through user_menu_selection. Both editors work on static blank-padded
 * fields, change USER_MENU_TABLE after the dialog is accepted, and then write the ini file.
 */
#include "orvex/shell/user_items.hpp"

#include "orvex/core/ini_file.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/shell/main_window.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "xtalmath/text.hpp"

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "syskit/command_line.hpp"
#include "dlgkit/layout.hpp"
#include "gui/winio.hpp"

#include <array>
#include <cstring>
#include <vector>

namespace orvex {

namespace {

// Fixed-length fields as the dialogs edit them: tag 12, program 80, arguments 80 characters.
template <std::size_t N>
struct Field {
  std::array<char, N> text{};
  // Pads with blanks and cuts what does not fit. In a 12-character field, "Editor" is stored with
  // six blanks after it, and get returns "Editor" again.
  void set(std::string_view s) {
    text.fill(' ');
    std::memcpy(text.data(), s.data(), std::min(s.size(), N));
  }
  // Trims both ends, so blanks typed before the text are lost too. A field of blanks reads as
  // empty, which is how the editors detect a missing tag or program.
  std::string get() const { return std::string(xtalmath::trim(std::string_view(text.data(), N))); }
  gui::TextRef ref() { return gui::TextRef(text.data(), N); }
};

struct Row {
  Field<12> tag;
  Field<80> program;
  Field<80> arguments;
};

// Static so that the edit fields point at storage that outlives the call building them.
std::array<Row, UserMenuTable::items_per_menu>& working_rows() {
  static std::array<Row, UserMenuTable::items_per_menu> rows;
  return rows;
}

// Kept outside FUMI3 because FUMI4, called without arguments, has to reach the same program field.
Row& new_entry() {
  static Row row;
  return row;
}

std::array<std::string, UserMenuTable::menus>& menu_names() {
  // Built once, on first use. Menus are numbered from 1 and the array from 0, so menu 1 is element
  // 0.
  static std::array<std::string, UserMenuTable::menus> names = [] {
    std::array<std::string, UserMenuTable::menus> n;
    for (int m = 1; m <= UserMenuTable::menus; ++m) n[static_cast<std::size_t>(m - 1)] = std::string(user_menu_name(m));
    return n;
  }();
  return names;
}

std::string selected_name() {
  const int m = user_menu_selection();
  return m >= 1 && m <= UserMenuTable::menus ? std::string(user_menu_name(m)) : std::string();
}

bool selection_valid() { return user_menu_selection() >= 1 && user_menu_selection() <= UserMenuTable::menus; }

}  // namespace

// Returns a reference so that the list box can write the choice straight into it, where FUMI2 and
// FUMI3 read it.
int& user_menu_selection() {
  static int selection = 1;
  return selection;
}

// Splits first and substitutes afterwards, so a structure name containing blanks stays within one
// argument. With the structure "abc", the text "-f %COMP%.cif" gives "-f" and "abc.cif".
std::vector<std::string> user_item_arguments(std::string_view arguments) {
  std::vector<std::string> args = syskit::split_command_line(xtalmath::trim(arguments));
  for (std::string& arg : args) {
    // Searches a lower-case copy, so the placeholder matches in either case while the rest of the
    // argument keeps its own.
    const auto at = xtalmath::lower(arg).find("%comp%");
    if (at == std::string::npos) continue;
    // 6 is the length of "%comp%". The break below means that one placeholder is replaced, the
    // first one found.
    arg.replace(at, 6, xtalmath::trim(PROJECT_STATE.structure_name));
    break;
  }
  return args;
}

int FUMI1() {
  // Starts from the first menu, so the buttons have a valid selection even if the list is never
  // touched.
  user_menu_selection() = 1;
  int count = UserMenuTable::menus;
  dlgkit::OVXWINDOWCAPTIONW("User Menu Configuration");
  dlgkit::OVXDEFAULTFACEW();
  dlgkit::OVXOPENBOXW("invisible", " ");
  dlgkit::OVXTEXTW("Orvex Menu : ");
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXLISTBOXW(10, 9, menu_names(), count, user_menu_selection());
  dlgkit::OVXCLOSEBOXW();
  dlgkit::OVXOPENBOXW("invisible", " ");
  int grey = 1;
  dlgkit::OVXNEWLINESW(2);
  dlgkit::OVXBUTTONEXW("&Modify Table", 12, 0, 1, 0, grey, [] { return FUMI2(); });
  dlgkit::OVXNEWLINESW(2);
  dlgkit::OVXBUTTONEXW("&Add Entry", 12, 0, 1, 0, grey, [] { return FUMI3(); });
  dlgkit::OVXNEWLINESW(2);
  dlgkit::OVXBUTTONEXW("&Close", 12, 1, 1, 0, grey, [] { return RESTARTORVEX(); });
  dlgkit::OVXCLOSEBOXW();
  int result = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
  return result;
}

// Copies the menu into the working rows, lets the user edit them and rebuilds the menu from the
// result. Blanking a tag or a program path is therefore the way to delete an entry.
int FUMI2() {
  if (!selection_valid()) return 2;
  const int m = user_menu_selection();
  auto& rows = working_rows();
  for (int i = 1; i <= UserMenuTable::items_per_menu; ++i) {
    const UserMenuItem& item = USER_MENU_TABLE.item(m, i);
    // Rows past the menu's count are shown blank, whatever the table holds there.
    const bool valid = i <= USER_MENU_TABLE.count(m);
    Row& row = rows[static_cast<std::size_t>(i - 1)];
    row.tag.set(valid ? item.tag : "");
    row.program.set(valid ? item.program : "");
    row.arguments.set(valid ? item.arguments : "");
  }
  dlgkit::OVXWINDOWCAPTIONW("User Table for " + selected_name() + " menu");
  dlgkit::OVXDEFAULTFACEW();
  dlgkit::OVXOPENBOXW("depressed", " ");
  dlgkit::OVXTEXTW("Menu tag");
  for (auto& row : rows) {
    dlgkit::OVXNEWLINEW();
    dlgkit::OVXEDITSTRINGW(row.tag.ref(), 12);
  }
  dlgkit::OVXCLOSEBOXW();
  dlgkit::OVXOPENBOXW("depressed", " ");
  dlgkit::OVXTEXTW("Fullpath of executable");
  for (auto& row : rows) {
    dlgkit::OVXNEWLINEW();
    dlgkit::OVXEDITSTRINGW(row.program.ref(), 35);
  }
  dlgkit::OVXCLOSEBOXW();
  dlgkit::OVXOPENBOXW("depressed", " ");
  dlgkit::OVXTEXTW("Command line arguments");
  for (auto& row : rows) {
    dlgkit::OVXNEWLINEW();
    dlgkit::OVXEDITSTRINGW(row.arguments.ref(), 25);
  }
  dlgkit::OVXCLOSEBOXW();
  int result = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(1, result, ctl);
  // This window has no Browse button, so OK is number 1 here and not 2 as in FUMI3. Anything else
  // discards the working rows.
  if (result != 1) return 2;

  // Empties the menu before refilling it, so that no old entry survives behind a shorter list.
  USER_MENU_TABLE.count(m) = 0;
  for (int i = 1; i <= UserMenuTable::items_per_menu; ++i) USER_MENU_TABLE.item(m, i) = UserMenuItem{};
  for (const auto& row : rows) {
    if (row.tag.get().empty() || row.program.get().empty()) continue;
    // Counts up as it stores, which closes gaps: if rows 1 and 3 are filled, they become items 1
    // and 2. The count cannot pass the limit, as there are just items_per_menu rows.
    const int n = ++USER_MENU_TABLE.count(m);
    USER_MENU_TABLE.item(m, n) = {row.tag.get(), row.program.get(), row.arguments.get()};
  }
  WRITEINITFILE();
  return 2;
}

int FUMI3() {
  if (!selection_valid()) return 2;
  const int m = user_menu_selection();
  // Checked before the dialog opens, because the entry is stored at count + 1 and a full menu has
  // no such place.
  if (USER_MENU_TABLE.count(m) >= UserMenuTable::items_per_menu) {
    OVXINFOMESSAGE("The " + selected_name() + " menu already holds " + std::to_string(UserMenuTable::items_per_menu) +
                   " user items.");
    return 2;
  }
  Row& entry = new_entry();
  // The static row still holds the entry typed last time, so it is blanked first.
  entry.tag.set("");
  entry.program.set("");
  entry.arguments.set("");
  dlgkit::OVXOPENDIALOGBOXW("New Entry for " + selected_name() + " menu");
  dlgkit::OVXDEFAULTFACEW();
  dlgkit::OVXTEXTW("Menu tag");
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXEDITSTRINGW(entry.tag.ref(), 35);
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXTEXTW("Fullpath of executable");
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXEDITSTRINGW(entry.program.ref(), 35);
  dlgkit::OVXBROWSEFILEBUTTONW(entry.program.ref(), [] { return FUMI4(); });
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXTEXTW("Command line arguments");
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXEDITSTRINGW(entry.arguments.ref(), 35);
  int result = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(1, result, ctl);
  // The push buttons in order: "&Browse..." 1, OK 2, Cancel 3.
  if (result != 2 || entry.tag.get().empty() || entry.program.get().empty()) return 2;
  // The raised count is also the new item's number, so the entry goes to the end of the menu.
  const int n = ++USER_MENU_TABLE.count(m);
  USER_MENU_TABLE.item(m, n) = {entry.tag.get(), entry.program.get(), entry.arguments.get()};
  WRITEINITFILE();
  return 2;
}

// Redraws the program field after a file was browsed for; the address must be that of the buffer
// the field was given.
int FUMI4() {
  gui::window_update(new_entry().program.text.data());
  return 2;
}

// Runs when the menu editor is closed. With the option off, it returns 0 and the program carries
// on.
int RESTARTORVEX() {
  if (!OPTION_FLAGS.on(option::RestartAfterMenuEdit)) return 0;
  const std::string program(xtalmath::trim(PROJECT_STATE.program_path));
  // A copy that cannot start leaves this one running, with the editor closed.
  // The new copy reads orvex.ini and the project as this one leaves them.
  leave_project_files();
  // A nonzero value means that the new copy did not start, so this one must not end.
  if (OVXSYSCALL1(program, std::vector<std::string>{}, start_detached) != 0) return 0;
  // No return statement follows, so this call must not come back.
  end_program_now(0);
}

}  // namespace orvex
