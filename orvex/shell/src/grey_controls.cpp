/*
 * Works out which menu items can be used and fills the menu lists that change while the program
 * runs. SETGREYCONTROLS derives the flags in MENU_STATE.grey from program paths, files and
 * options, and then has the window redraw what is bound to them. The names of lists 1 to 4 are
 * kept here; replace_list swaps a list, and UPDATEMENUITEMS turns it into menu items at the list's
 * anchor. A click comes back through a MENU_CBFUNC routine, which reads the item's text and hands
 * the opening of the file to run_command.
 */
#include "orvex/shell/grey_controls.hpp"

#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/locate.hpp"
#include "orvex/shell/main_window.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/shell/projects.hpp"
#include "orvex/core/system_utils.hpp"
#include "xtalmath/text.hpp"

#include "gui/winio.hpp"
#include "syskit/file_info.hpp"
#include "syskit/resolve.hpp"

#include <algorithm>
#include <array>
#include <filesystem>

namespace orvex {

namespace {

namespace fs = std::filesystem;

constexpr int list_capacity = 30;

std::array<std::vector<std::string>, 5>& list_names() {
  static std::array<std::vector<std::string>, 5> names;  // lists 1..4; index 0 unused
  return names;
}

// A file of the structure folder, its name in any case when the exact one is not there.
bool project_file_exists(std::string_view name) {
  const fs::path path = FULLPATH(name);
  if (syskit::is_file(path)) return true;
  const auto found = syskit::resolve_case(path);
  return found && syskit::is_file(*found);
}

// Controls bound to a program slot, and those bound to a file of the structure folder.
constexpr std::pair<int, int> slot_controls[] = {
    {1, program_slot::Dirdif},
    {2, program_slot::Kob97},
    {3, program_slot::Ellview},
    {4, program_slot::Polyview},
    {5, program_slot::Schakal},
    {6, program_slot::RasMol},
    {7, program_slot::PovRay},
    {8, program_slot::GraphicsViewer},
    {9, program_slot::VrmlViewer},
    {10, program_slot::WordProcessor},
    {11, program_slot::PostScriptViewer},
    {12, program_slot::WebBrowser},
    {13, program_slot::EMail},
    {14, program_slot::CommandPrompt},
    {15, program_slot::Telnet},
    {16, program_slot::Ftp},
    {30, program_slot::Kob2002},
    {33, program_slot::Kob2004},
};
constexpr std::pair<int, std::string_view> file_controls[] = {
    {21, "kob92.ins"},    {22, "kob92.lst"},   {23, "kob97.ins"},   {24, "kob97.lst"},
    {25, "shelxs86.ins"}, {26, "patsee.ins"},  {27, "shelxd.ins"},  {28, "xtal/xtal.aaa"},
    {31, "Kob2002.kob"},  {32, "Kob2002.lst"}, {34, "Kob2004.kob"}, {35, "Kob2004.lst"},
};

int callback_of(int list);

// The names of one rebuild: at most 30 files in listing order, then sorted.
void replace_list(int list, std::vector<std::string> names) {
  // The old items have to go before the count changes, because UPDATEMENUITEMS(0) removes exactly
  // item_count of them. With 5 old and 2 new names, setting the count first would leave three old
  // items in the menu.
  UPDATEMENUITEMS(0, list);
  std::sort(names.begin(), names.end());
  list_names()[static_cast<std::size_t>(list)] = std::move(names);
  MENU_STATE.item_count[static_cast<std::size_t>(list)] =
      static_cast<int>(list_names()[static_cast<std::size_t>(list)].size());
  UPDATEMENUITEMS(1, list);
}

// A listing or CIF of the structure folder as its list shows it: upper case, cut at the first ".".
void rebuild_project_list(int list, std::string_view pattern) {
  const auto files = OVXGETFILES(FULLPATH(pattern), 100);
  std::vector<std::string> names;
  for (const auto& f : files) {
    if (static_cast<int>(names.size()) == list_capacity) break;
    std::string name = xtalmath::upper(fs::path(f.name).filename().string());
    if (const auto dot = name.find('.'); dot != std::string::npos) name.resize(dot);
    names.push_back(std::move(name));
  }
  replace_list(list, std::move(names));
}

// Turns the item's text back into a file name: "ABC" with ".LST" becomes "ABC.LST", and
// resolve_case then supplies the folder's own spelling, such as "abc.lst". When nothing matches,
// the upper-case name is passed on as it is.
void open_chosen(std::string_view extension) {
  const std::string name(xtalmath::trim(gui::callback_string("CURRENT_MENU_ITEM")));
  if (name.empty()) return;
  std::string file = name + std::string(extension);
  // The list shows names in upper case; the file keeps the case it has in the folder.
  if (const auto found = syskit::resolve_case(FULLPATH(file))) file = found->filename().string();
  run_command([file] { OPENTEXTFILE(file, 2); });
}

int callback_of(int list) {
  switch (list) {
  case 1: return MENU_CBFUNC1();
  case 2: return MENU_CBFUNC2();
  case 3: return MENU_CBFUNC3();
  default: return MENU_CBFUNC4();
  }
}

}  // namespace

// A slot outside 1 to slots gives false before the table is indexed, so callers may pass an
// unchecked number.
bool program_slot_exists(int slot) {
  if (slot < 1 || slot > ExternalProgramTable::slots) return false;
  return !installed_program(EXTERNAL_PROGRAM_TABLE[slot]).empty();
}

void SETGREYCONTROLS() {
  // Entry 40 is left out on purpose of the loop: begin_main_program sets it to 1 once, and no rule
  // below would set it again. A control without a rule here stays 0.
  for (int k = 1; k <= 39; ++k) MENU_STATE.grey[static_cast<std::size_t>(k)] = 0;
  auto set = [](int k, bool on) { MENU_STATE.grey[static_cast<std::size_t>(k)] = on ? 1 : 0; };
  for (const auto& [k, slot] : slot_controls) set(k, program_slot_exists(slot));
  set(17, syskit::is_file(EXEPATH("rawpack.exe")));
  set(18, OPTION_FLAGS.on(option::UseDynamicMenus));
  // With no structure folder the file controls keep the 0 from the loop above, and no path is
  // built from a blank folder.
  if (!xtalmath::is_blank(PROJECT_STATE.structure_folder))
    for (const auto& [k, name] : file_controls) set(k, project_file_exists(name));
  // 35 is the highest control that has a rule above. The address passed is that of the very
  // element the menu item was bound to in add_item.
  for (int k = 1; k <= 35; ++k) gui::window_update(&MENU_STATE.grey[static_cast<std::size_t>(k)]);
}

// Action 0 removes the items and 1 adds them; list 5 is the project history, whose items are
// handled by its own two routines. Returns 0 for a list outside 1 to 5, otherwise 1, even when an
// anchor of 0 meant that nothing was done.
int UPDATEMENUITEMS(int action, int list) {
  if (list < 1 || list > 5) return 0;
  if (list == 5) {
    if (action == 0)
      empty_history_menu();
    else if (action == 1)
      fill_history_menu();
    return 1;
  }
  const auto l = static_cast<std::size_t>(list);
  const int anchor = MENU_STATE.anchor[l];
  if (action == 0) {
    for (int i = 0; i < MENU_STATE.item_count[l]; ++i)
      if (anchor != 0) gui::remove_dynamic_menu_item(anchor);
  } else if (action == 1 && anchor != 0) {
    // The items of a list share one callback that knows only the list number; the callback finds
    // out which name was chosen from CURRENT_MENU_ITEM.
    for (const auto& name : list_names()[l])
      gui::add_dynamic_menu_item(
          anchor, name, [list] { return callback_of(list); }, true, false);
  }
  return 1;
}

// The grey flags are renewed even when dynamic menus are switched off; only the two lists depend
// on that option.
void UPDATEMAINMENU() {
  SETGREYCONTROLS();
  if (!OPTION_FLAGS.on(option::UseDynamicMenus)) return;
  rebuild_project_list(1, "*.lst");
  rebuild_project_list(3, "*.cif");
}

void UPDATEMANUALSMENU() {
  if (!OPTION_FLAGS.on(option::UseDynamicMenus)) return;
  const auto files = OVXGETFILES(MANUALPATH("*"), list_capacity);
  if (files.empty()) {
    // A folder with no entries at all clears the list, unlike one that holds only folders.
    replace_list(2, {});
    return;
  }
  std::vector<std::string> names;
  for (const auto& f : files) {
    const std::string name = fs::path(f.name).filename().string();
    if (name == "." || name == ".." || !syskit::is_file(f.name)) continue;
    names.push_back(xtalmath::upper(name));
  }
  // Only folders there: the list keeps what it showed.
  if (names.empty()) return;
  replace_list(2, std::move(names));
}

// Returns a reference, so the names seen through it change with the next rebuild; any other
// number, 5 included, gives an empty list.
const std::vector<std::string>& dynamic_list_names(int list) {
  static const std::vector<std::string> none;
  return list >= 1 && list <= 4 ? list_names()[static_cast<std::size_t>(list)] : none;
}

int MENU_CBFUNC1() {
  open_chosen(".LST");
  return 2;
}

// Manuals are listed with their extension, so the item's text is already the whole name and
// nothing is added to it.
int MENU_CBFUNC2() {
  const std::string name(xtalmath::trim(gui::callback_string("CURRENT_MENU_ITEM")));
  if (!name.empty()) run_command([name] { OPENDOC(name); });
  return 2;
}

int MENU_CBFUNC3() {
  open_chosen(".CIF");
  return 2;
}

int MENU_CBFUNC4() { return MENU_CBFUNC3(); }

}  // namespace orvex
