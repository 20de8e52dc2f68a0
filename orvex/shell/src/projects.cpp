/*
 * Moves the program from one project to another, a project being a folder plus a name. A switch
 * can start from the new-project dialog, from a list of sibling folders, from the history menu or
 * from a new ID for the same folder. The folder switches test their target first, then write
 * PROJECT_STATE through set_project, run OVXFILESETUP and end in complete_switch; the ID change
 * runs a shorter sequence of its own. PROJECT_HISTORY and the dynamic menu are kept in step: a
 * switch rebuilds the menu, and a menu item leads back into CHANGE_TO_NEW_STRUCTURE1.
 */
#include "orvex/shell/projects.hpp"

#include "orvex/core/file_names.hpp"
#include "orvex/core/hooks.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/shell/main_window.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/project_state.hpp"
#include "xtalmath/text.hpp"

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "gui/winio.hpp"
#include "syskit/file_info.hpp"
#include "syskit/listing.hpp"
#include "syskit/resolve.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace orvex {

namespace fs = std::filesystem;

namespace {

// The new-project dialog's own storage: its Browse callback reads and rewrites it while it is open.
struct NewProjectDialog {
  std::array<char, path_length> folder{};
  std::array<char, name_length> id{};
  std::array<char, path_length> browsed{};
};

// One instance lasts for the whole run, because F_INITBROWSE takes no arguments and must still
// find the buffers that the open dialog edits.
NewProjectDialog& new_project_dialog() {
  static NewProjectDialog d;
  return d;
}

// Fills the whole buffer with blanks before copying, so no tail of a longer earlier text survives.
// Text beyond N characters is cut, and no terminating zero is added: read the buffer back with
// get, not as a C string.
template <std::size_t N>
void put(std::array<char, N>& buffer, std::string_view text) {
  buffer.fill(' ');
  std::copy_n(text.begin(), std::min(text.size(), N), buffer.begin());
}

// Counterpart of put: takes all N characters and trims the blank padding off again.
template <std::size_t N>
std::string get(const std::array<char, N>& buffer) {
  return std::string(xtalmath::trim(std::string_view(buffer.data(), N)));
}

// A folder as the project keeps it: trimmed, absolute, without a trailing "/", in the case it has on
// disk when it exists in another case than typed.
std::string project_folder(std::string_view typed) {
  std::string text(xtalmath::trim(typed));
  if (text.empty()) return text;
  fs::path path(text);
  std::error_code ec;
  if (path.is_relative()) path = fs::absolute(path, ec);
  // Normalising works on the text alone, so "/data/x/../lyso/" becomes "/data/lyso/" without a
  // look at the disk. The loop below then drops the trailing slash but stops at one character,
  // which keeps the root "/" intact.
  path = path.lexically_normal();
  std::string folder = path.string();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // The other-case lookup runs only when the spelling as typed is no folder. If that finds nothing
  // either, the typed path is returned unchanged, so that CHANGE_TO_NEW_DIRECTORY can create it.
  if (!syskit::is_folder(folder))
    if (auto resolved = syskit::resolve_case(folder); resolved && syskit::is_folder(*resolved))
      folder = resolved->string();
  return folder;
}

// "/data/lyso" gives "lyso"; the root "/" and a text without a slash give an empty string, which
// callers must expect.
std::string last_component(std::string_view folder) {
  const auto slash = folder.find_last_of('/');
  return std::string(slash == std::string_view::npos ? std::string_view{} : folder.substr(slash + 1));
}

// Sets the status text for the length of a project switch; every way out puts "none" back.
struct StatusWhileSwitching {
  explicit StatusWhileSwitching(std::string_view text) { OVXUPDATEJOBSTATUS(text); }
  ~StatusWhileSwitching() { OVXUPDATEJOBSTATUS("none"); }
};

// Changes the state in memory only. The folder switches call it after their checks have passed, so
// that a failed switch leaves the old project in place, and follow it with OVXFILESETUP.
void set_project(const std::string& folder, const std::string& name) {
  PROJECT_STATE.structure_folder = folder;
  PROJECT_STATE.structure_name = name;
  PROJECT_STATE.backup_folder = folder + "/backup";
}

// The steps every change of project ends with, in their fixed order: history and dynamic menus,
// orvex.ini, the status boxes, the model and its summary, and a reflection file when the project's
// own does not exist.
void complete_switch(bool update_directory) {
  // Needs PROJECT_STATE to describe the new project already, since the history entry is made from
  // it.
  UPDATEHISTORYMENU(PROJECT_STATE.structure_folder, PROJECT_STATE.structure_name);
  refresh_main_menu();
  auto& services = project_services();
  if (services.write_init_file) services.write_init_file();
  // Asked for only by CHANGE_TO_NEW_DIRECTORY; the other two callers have run OVXRESETDIRECTORY
  // themselves before coming here.
  if (update_directory) OVXUPDATEDIRECTORY();
  if (services.load_model) services.load_model();
  if (services.show_model_summary) services.show_model_summary();
  const std::string& reflections = FILE_NAME_TABLE[file_slot::current_reflection_file];
  // The status is dropped: a reflection file left unchosen does not undo the switch, which is
  // complete by now.
  if (!syskit::is_file(std::string(xtalmath::trim(reflections))) && services.choose_reflection_file) {
    int status = 0;
    services.choose_reflection_file(status);
  }
}

// The menu that carries the history items. Start-up sets the anchor to zero, and zero is treated
// here as no menu: nothing is added or removed.
int menu_anchor() { return MENU_STATE.anchor[5]; }

}  // namespace

// Turns the path of an existing file into the folder and name of its project, or nullopt when the
// text is blank, no such file exists or no name is left. The name ends at the first dot, not the
// last: "/data/sucrose.v2.ins" gives folder "/data" and name "sucrose", while a file called ".ins"
// gives nothing.
std::optional<ProjectChoice> project_from_file(std::string_view path) {
  const std::string text(xtalmath::trim(path));
  if (text.empty()) return std::nullopt;
  fs::path file(text);
  std::error_code ec;
  if (file.is_relative()) file = fs::absolute(file, ec);
  file = file.lexically_normal();
  if (!syskit::is_file(file)) {
    // Tried only after the exact spelling has failed, so an exact match wins over a file that
    // differs in case.
    auto resolved = syskit::resolve_case(file);
    if (!resolved || !syskit::is_file(*resolved)) return std::nullopt;
    file = *resolved;
  }
  std::string name = file.filename().string();
  if (const auto dot = name.find('.'); dot != std::string::npos) name.resize(dot);
  if (name.size() > name_length) name.resize(name_length);
  if (name.empty()) return std::nullopt;
  std::string folder = file.parent_path().string();
  if (folder.empty()) folder = "/";
  return ProjectChoice{folder, name};
}

// Items are removed by count, not by identity, so item_count[5] must equal the number of items
// really hanging on the anchor.
void empty_history_menu() {
  const int anchor = menu_anchor();
  for (int i = 0; i < MENU_STATE.item_count[5]; ++i)
    if (anchor != 0) gui::remove_dynamic_menu_item(anchor);
  MENU_STATE.item_count[5] = 0;
}

void fill_history_menu() {
  // Emptying first makes the call repeatable: the menu is rebuilt from PROJECT_HISTORY and gains
  // no duplicates.
  empty_history_menu();
  const int anchor = menu_anchor();
  if (anchor == 0) return;
  int added = 0;
  for (const auto& entry : PROJECT_HISTORY.entries) {
    const std::string folder = entry.folder;
    // The item keeps its folder: it does not depend on how the menu shows the text.
    gui::add_dynamic_menu_item(
        anchor, folder,
        [folder] {
          // The command holds its own copy of the folder, because the switch it starts rebuilds
          // the history menu and so removes the item that was clicked.
          run_command([folder] { CHANGE_TO_NEW_STRUCTURE1(folder); });
          return 2;
        },
        true, false);
    ++added;
  }
  MENU_STATE.item_count[5] = added;
}

// Puts the project at the head of the history and drops any older entry for the same folder, even
// one with another name. With A, B, C in the history, opening C gives C, A, B. Beyond the capacity
// the entries at the end, the least recently opened, fall off.
void UPDATEHISTORYMENU(std::string_view folder, std::string_view name) {
  const std::string f(xtalmath::trim(folder));
  std::vector<ProjectHistoryEntry> entries;
  entries.push_back({f, std::string(xtalmath::trim(name))});
  for (const auto& e : PROJECT_HISTORY.entries)
    if (e.folder != f) entries.push_back(e);
  // Runs after the new entry is in, so a blank current folder is not recorded either.
  std::erase_if(entries, [](const ProjectHistoryEntry& e) { return xtalmath::is_blank(e.folder); });
  if (entries.size() > ProjectHistory::capacity) entries.resize(ProjectHistory::capacity);
  PROJECT_HISTORY.entries = std::move(entries);
  fill_history_menu();
}

// Splits the browsed file path over the two edit fields: "/data/lyso/lyso.ins" puts "/data/lyso"
// in the folder field and "lyso" in the ID field. A text without a slash, such as the blank that
// the dialog starts with, changes nothing.
int F_INITBROWSE() {
  NewProjectDialog& d = new_project_dialog();
  const std::string path = get(d.browsed);
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return 2;
  std::string id = path.substr(slash + 1);
  if (const auto dot = id.find('.'); dot != std::string::npos) id.resize(dot);
  put(d.id, id);
  if (slash > 0) put(d.folder, path.substr(0, slash));
  // The callback wrote to the buffers directly, so the window has to be told that both fields
  // changed.
  gui::window_update(d.folder.data());
  gui::window_update(d.id.data());
  return 2;
}

// Shows folder and id as starting values and overwrites both with the fields' contents, even after
// Cancel; callers must test the result before using them. The result is 1 for OK and 3 for Cancel.
int DISPLAYNEWPROJECTBOX(std::string_view start_folder, std::string& folder, std::string& id) {
  NewProjectDialog& d = new_project_dialog();
  put(d.folder, folder);
  put(d.id, id);
  put(d.browsed, "");
  std::string start(xtalmath::trim(start_folder));
  // Without a start folder, file browsing begins where the program itself is installed.
  if (start.empty()) start = fs::path(std::string(xtalmath::trim(PROJECT_STATE.program_path))).parent_path().string();
  gui::set_file_dialog_folder(start);

  int blue_r = 0, blue_g = 0, blue_b = 255;
  dlgkit::OVXWINDOWCAPTIONW("Start New Project");
  dlgkit::OVXDEFAULTFACEW();
  dlgkit::OVXWINDOWSTYLEW("3d_thin,thin_border,no_sysmenu");
  dlgkit::OVXWINDOWPROPERTIESW("topmost,fixed_size");
  dlgkit::OVXOPENBOXW("depressed", "");
  dlgkit::OVXWRITESTRINGW(std::string_view(" "), 1, 0);
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXWRITESTRINGW(std::string_view("Project working directory : "), 17, 1);
  dlgkit::OVXTEXTCOLORW(blue_r, blue_g, blue_b);
  dlgkit::OVXEDITSTRINGW(gui::TextRef(d.folder), 30);
  dlgkit::OVXTEXTCOLORDEFAULTW();
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXWRITESTRINGW(std::string_view("Project ID (name) :"), 17, 1);
  dlgkit::OVXTEXTCOLORW(blue_r, blue_g, blue_b);
  dlgkit::OVXEDITSTRINGW(gui::TextRef(d.id), 30);
  dlgkit::OVXTEXTCOLORDEFAULTW();
  dlgkit::OVXNEWLINESW(2);
  dlgkit::OVXWRITESTRINGW(std::string_view("Please give the full pathname of the directory (folder) containing"), 40,
                          0);
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXWRITESTRINGW(
      std::string_view("your data files for the current (or new) project. Give also an identifier "), 40, 0);
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXWRITESTRINGW(std::string_view("string for naming files."), 40, 0);
  dlgkit::OVXNEWLINESW(2);
  dlgkit::OVXWRITESTRINGW(std::string_view("If the specified folder does not exist, it will be created"), 40, 0);
  dlgkit::OVXCLOSEBOXW();
  dlgkit::OVXFORMFEEDW();
  dlgkit::OVXRIGHTJUSTIFYW();
  dlgkit::OVXBROWSEFILEBUTTONW(gui::TextRef(d.browsed), [] { return F_INITBROWSE(); });
  dlgkit::OVXBUTTONW("&OK", 10, 1);
  dlgkit::OVXBUTTONW("&Cancel", 10, 0);
  int result = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
  // The Cancel button's value is 0, but CHANGE_TO_NEW_DIRECTORY tests for 3.
  if (result == 0) result = 3;
  folder = get(d.folder);
  id = get(d.id);
  return result;
}

int DISPLAYNEWSTRUCTUREBOX(std::string_view /*caption*/, std::string_view text, std::span<std::string> entries,
                           int count, int& selection) {
  const std::string shown(xtalmath::trim(text));
  // The text field gets 0.7 units per character with a ceiling of 35: 40 characters give 28, while
  // 60 would give 42 and are held at 35.
  int width = static_cast<int>(std::lround(0.7 * static_cast<double>(shown.size())));
  if (width > 34) width = 35;
  // A count that is negative or larger than the span is brought into range, so the list box is not
  // told of entries that do not exist.
  int n = std::clamp(count, 0, static_cast<int>(entries.size()));
  dlgkit::OVXOPENDIALOGBOXW("Change Project");
  dlgkit::OVXWRITESTRINGW(std::string_view(shown), width, 0);
  dlgkit::OVXFORMFEEDW();
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXOPENBOXW("invisible", "");
  dlgkit::OVXWRITESTRINGW(std::string_view("Select new Project ....... "), 17, 0);
  dlgkit::OVXNEWLINESW(4);
  dlgkit::OVXCENTERW();
  dlgkit::OVXBUTTONW("&Cancel", 10, 0);
  dlgkit::OVXFORMFEEDW();
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXCENTERW();
  dlgkit::OVXBUTTONW("&OK", 10, 1);
  dlgkit::OVXCLOSEBOXW();
  dlgkit::OVXLISTBOXW(12, 10, entries, n, selection);
  int result = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
  return result;
}

// The buffer limits the ID to name_length characters. id is overwritten whatever button closed the
// box, so the caller has to look at the result.
int DISPLAYNEWCOMPIDBOX(std::string& id) {
  std::array<char, name_length> buffer{};
  put(buffer, id);
  dlgkit::OVXOPENDIALOGBOXW("Change Project ID");
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXWRITESTRINGW(std::string_view("New Project ID "), 12, 0);
  dlgkit::OVXEDITSTRINGW(gui::TextRef(buffer), 15);
  int result = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(1, result, ctl);
  id = get(buffer);
  return result;
}

// Asks until there is both a folder and an ID; Cancel or a blank folder gives up without changing
// anything.
void CHANGE_TO_NEW_DIRECTORY() {
  const std::string remembered(xtalmath::trim(PROJECT_STATE.structure_folder));
  std::string folder, id;
  for (;;) {
    folder.clear();
    id.clear();
    const int result = DISPLAYNEWPROJECTBOX(remembered, folder, id);
    if (result == 3 || xtalmath::is_blank(folder)) return;
    folder = project_folder(folder);
    // A blank ID is taken from the folder: "/data/lyso" gives "lyso". The root has no last
    // component, so the ID stays blank and the dialog opens again.
    if (xtalmath::is_blank(id)) id = last_component(folder).substr(0, name_length);
    if (!xtalmath::is_blank(id)) break;
  }
  // Choosing the project that is already open costs no reload.
  if (folder == remembered && id == xtalmath::trim(PROJECT_STATE.structure_name)) return;

  if (!OVXCHECKDIR(folder)) {
    std::error_code ec;
    // Creates missing parent folders too. The folder is tested again afterwards, so that success
    // rests on what is on disk and not on the error code alone.
    fs::create_directories(folder, ec);
    if (ec || !syskit::is_folder(folder)) {
      OVXINFOMESSAGE("Failed to switch folders");
      return;
    }
  }
  int ierr = 0;
  ATTACHTODIRECTORY(folder, ierr);
  if (ierr != 0) {
    OVXINFOMESSAGE("Failed to switch folders");
    return;
  }
  // Reached only once the folder exists and has been attached, so each failure above leaves
  // PROJECT_STATE with the old project.
  set_project(folder, id);
  OVXFILESETUP();
  complete_switch(true);
}

// Offers the folders beside the current one, found by cutting the last component off its path:
// from "/data/lyso" the list shows the sub-folders of "/data".
void CHANGE_TO_NEW_STRUCTURE() {
  StatusWhileSwitching status("Changing structure directory");
  const std::string current(xtalmath::trim(PROJECT_STATE.structure_folder));
  if (current.empty()) return;
  const auto slash = current.find_last_of('/');
  if (slash == std::string::npos) {
    OVXINFOMESSAGE("Cannot resolve folder name");
    return;
  }
  if (slash == 0) return;  // a project directly below the root has no sibling folders to offer
  const std::string parent = current.substr(0, slash);
  int ierr = 0;
  ATTACHTODIRECTORY(parent, ierr);
  if (ierr != 0) {
    OVXINFOMESSAGE("Cannot connect to root folder");
    return;
  }
  // Real folder tests: a sub-folder is whatever the file system says is one, dots in its name or not.
  std::vector<std::string> entries;
  // A listing that throws is not fatal: the dialog then opens with an empty list.
  try {
    for (auto& entry : syskit::list_folders(parent, "*", 500).entries) entries.push_back(entry.name);
  } catch (const std::exception&) {}
  // Selections count from 1, and 0 stands for none. The folder named like the current project is
  // preselected, if there is one.
  int selection = 0;
  const std::string name(xtalmath::trim(PROJECT_STATE.structure_name));
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i] == name) selection = static_cast<int>(i) + 1;
  std::string text = "Current work folder is ";
  text += parent.size() > 30 ? parent.substr(0, 30) + " ..." : parent;

  const int result = DISPLAYNEWSTRUCTUREBOX("", text, entries, static_cast<int>(entries.size()), selection);
  // Cancel, the close box, or no entry chosen: the old project stays, with its folder current.
  if (result != 2 || selection < 1 || selection > static_cast<int>(entries.size())) {
    // Listing the siblings made the parent the current folder, so the project's own has to be
    // attached again.
    ATTACHTODIRECTORY(current, ierr);
    return;
  }
  const std::string chosen = entries[static_cast<std::size_t>(selection - 1)];
  const std::string folder = parent + "/" + chosen;
  if (!OVXCHECKDIR(folder)) {
    OVXINFOMESSAGE("New structure folder does not exist");
    OVXRESETDIRECTORY();
    return;
  }
  PROJECT_STATE.displayed_folder.clear();
  // A project opened this way is named after its folder, cut to name_length.
  set_project(folder, chosen.substr(0, name_length));
  OVXRESETDIRECTORY();
  OVXFILESETUP();
  complete_switch(false);
}

// Opens a project from the history. The folder must match an entry exactly, because the entry
// supplies the project name, which may differ from the folder's.
void CHANGE_TO_NEW_STRUCTURE1(std::string_view folder) {
  StatusWhileSwitching status("Changing work folder");
  const std::string wanted(xtalmath::trim(folder));
  const ProjectHistoryEntry* found = nullptr;
  for (const auto& entry : PROJECT_HISTORY.entries)
    if (entry.folder == wanted) found = &entry;
  if (!found) {
    OVXINFOMESSAGE("Serious problem changing directories");
    return;
  }
  // Copied out of the entry because complete_switch replaces the vector that found points into.
  const std::string name = found->name;
  if (!OVXCHECKDIR(wanted)) {
    OVXINFOMESSAGE("This folder does not exist !");
    OVXRESETDIRECTORY();
    return;
  }
  set_project(wanted, name);
  OVXRESETDIRECTORY();
  OVXFILESETUP();
  complete_switch(false);
}

// Renames the project within its folder, so no folder is checked or attached.
void GET_NEW_COMPID() {
  std::string id;
  const int result = DISPLAYNEWCOMPIDBOX(id);
  // Only OK changes the project; Cancel and the close box leave it as it is.
  if (result != 1 || xtalmath::is_blank(id)) return;
  PROJECT_STATE.structure_name = std::string(xtalmath::trim(id)).substr(0, name_length);
  // Has to follow the new name and precede the model load, so that the load meets the file set-up
  // of the renamed project.
  OVXFILESETUP();
  auto& services = project_services();
  if (services.write_init_file) services.write_init_file();
  OVXUPDATEDIRECTORY();
  if (services.load_model) services.load_model();
}

}  // namespace orvex
