/*
 * Builds and runs the main window: menus, tool bar and status boxes, and the callbacks behind
 * them. begin_main_program must come first, as it fills the tool-bar names and grey flags the
 * window is bound to; run_main_window then takes the screen sizes and calls build_main_window.
 * Once the window starts, F_INITIALXPR does the work that needs it. Menu and tool-bar choices are
 * mostly passed to run_command, while F_EXIT tidies the project and decides whether the window
 * closes. Much of the state is bound by reference, so a change shows after a window_update on the
 * same variable.
 */
#include "orvex/shell/main_window.hpp"

#include "menu_table.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/hooks.hpp"
#include "orvex/core/ini_file.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/shell/menus.hpp"
#include "orvex/shell/grey_controls.hpp"
#include "orvex/shell/user_items.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/reflection_file_dialog.hpp"
#include "orvex/core/routines.hpp"
#include "orvex/core/screen.hpp"
#include "orvex/core/subsystem_services.hpp"
#include "orvex/shell/program_messages.hpp"
#include "orvex/shell/projects.hpp"
#include "orvex/shell/startup.hpp"
#include "orvex/core/system_utils.hpp"
#include "xtalmath/text.hpp"

#include "dlgkit/dlgkit.hpp"
#include "gui/app.hpp"
#include "gui/messaging.hpp"
#include "gui/output_window.hpp"
#include "gui/winio.hpp"
#include "syskit/clock.hpp"
#include "syskit/file_info.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace orvex {

// Must outlive the window, because the tool bar receives its names and states as spans, not as
// copies made here.
ToolBarState TOOL_BAR;

namespace {

// Bound to the window for its lifetime: the caption text and the handle the window reports.
std::string& caption_text() {
  static std::string caption;
  return caption;
}

// 0 while no main window is open. F_INITIALXPR copies the value into PROJECT_STATE, where the rest
// of the program reads it.
int& window_handle() {
  static int handle = 0;
  return handle;
}

// Tip k and routine k of the next table belong to the same button, so the two must be changed
// together. The tip also serves as the name passed on with the routine.
constexpr std::array<std::string_view, 16> tool_tips = {
    "Orvex Basic TextEditor",
    "Soft interrupt for SHELX programs",
    "Run SHELX Graphical Model Editor",
    "View and plot graphics files",
    "Print text files",
    "Change project folder",
    "Run CAMERON",
    "Run ELLVIEW",
    "Run RasMol",
    "Run POV-Ray",
    "Run PostScript viewer",
    "Run VRML viewer",
    "Connect to Internet",
    "Open a terminal window",
    "Orvex system applications",
    "Exit from Orvex session",
};

// The routines of tool-bar buttons 1 to 16 (2 and 16 act at once, outside the command queue).
constexpr std::array<std::string_view, 16> tool_routines = {
    "F_EDIT",
    "DO_NOTHING",
    "RUN_MODELDRAW",
    "ORVEXPLOT",
    "WIN_PRINT",
    "CHANGE_TO_NEW_STRUCTURE",
    "RUN_CAMERON",
    "RUN_ELLVIEW",
    "RUN_RASMOL",
    "RUN_POVRAY",
    "RUN_PSVIEW",
    "LAUNCHSYSTEMPROGRAM (8)",
    "LAUNCHSYSTEMPROGRAM (5)",
    "LAUNCHSYSTEMPROGRAM (1)",
    "DISPLAYSYSTEMAPPLICATIONS",
    "F_EXIT",
};

// The two tool-bar calls differed only in the command-prompt tip of the Windows families; this system
// has one terminal.
void append_tool_bar(int /*count*/, std::span<std::string> names, std::span<int> states, gui::Callback cb) {
  // The bar always has 16 buttons, whatever count says.
  std::string format = "%16.1?ib[flat]";
  // Adds one bracketed tip per button, giving "%16.1?ib[flat][Orvex Basic TextEditor]...&". The 16
  // in the format has to equal the number of tips.
  for (std::size_t k = 0; k < tool_tips.size(); ++k) {
    format += '[';
    format += tool_tips[k];
    format += ']';
  }
  format += '&';
  gui::winio(format, {gui::Value::list(names), gui::Value::list(states), gui::Value::callback(std::move(cb))});
}

void blue() {
  int r = 0, g = 0, b = 255;
  dlgkit::OVXTEXTCOLORW(r, g, b);
}

// Every item of a menu is bound to the menu's one callback, which tells the items apart by their text.
gui::Callback menu_callback_of(std::size_t n) {
  // The id is looked up while the menu is built and captured by value, so the callback does not
  // depend on the item table later.
  const int id = detail::menu_callback_id(n);
  return [id] { return menu_callback(id); };
}

// The user's own items close the menus Model ... Publish (those of Model, Data and Absorb not in
// teaching mode); all of them reach F_USER.
void add_user_items(int menu) {
  // The user's menus are numbered one lower than the main menus: main menu 2 takes the items of
  // user menu 1, and main menu 1 has none.
  const int m = menu - 1;
  if (m < 1 || m > UserMenuTable::menus) return;
  if (PROJECT_STATE.teaching_use != 0 && m <= 3) return;
  // A count outside the table's range is cut to 0 up to items_per_menu, which keeps the index i
  // within the table.
  const int count = std::clamp(USER_MENU_TABLE.count(m), 0, UserMenuTable::items_per_menu);
  for (int i = 1; i <= count; ++i) {
    std::string text(xtalmath::trim(USER_MENU_TABLE.item(m, i).tag));
    if (i == 1) text.insert(0, "|,");
    dlgkit::OVXADDMENUITEMW(2, text, 1, [] { return F_USER(); }, {});
  }
}

void add_item(const detail::MenuItemSpec& item, std::size_t n) {
  switch (item.kind) {
  case detail::ItemKind::exit: dlgkit::OVXADDMENUITEMW(item.level, item.text, 1, [] { return F_EXIT(); }, {}); break;
  case detail::ItemKind::dynamic:
    // This is the anchor UPDATEMENUITEMS later uses to put the list's names in this place; while
    // it is 0, that routine leaves the menu alone.
    dlgkit::OVXADDDYNAMICMENUITEMW(item.level, item.text, MENU_STATE.anchor[static_cast<std::size_t>(item.list)]);
    break;
  case detail::ItemKind::help: dlgkit::OVXADDHELPMENUITEMW(item.level, item.text, FILEPATH("shelx.hlp")); break;
  case detail::ItemKind::checked:
    dlgkit::OVXADDCHECKEDMENUITEMW(item.level, item.text, MENU_STATE.grey[static_cast<std::size_t>(item.presence.grey)],
                                   1, menu_callback_of(n), {});
    break;
  case detail::ItemKind::plain:
    // Index 0 means that no flag governs the item. Otherwise the item is bound to the flag itself,
    // so SETGREYCONTROLS can switch it without the menu being rebuilt.
    if (item.presence.grey != 0)
      dlgkit::OVXADDMENUITEMGW(item.level, item.text, MENU_STATE.grey[static_cast<std::size_t>(item.presence.grey)], 1,
                               menu_callback_of(n), {});
    else
      dlgkit::OVXADDMENUITEMW(item.level, item.text, 1, menu_callback_of(n), {});
    break;
  }
}

// The XTAL submenu ends with one item per command block of the installation's xtalcom.dat, sharing the
// grey control of "Run CommandFile" and reaching the submenu's callback.
void add_xtal_command_blocks() {
  for (const std::string& name : detail::xtal_command_blocks())
    dlgkit::OVXADDMENUITEMGW(3, "~" + name, MENU_STATE.grey[28], 1, [] { return menu_callback(61); }, {});
}

// The items of one menu must stand together in the table, since a change of menu number marks the
// end of a menu.
void add_menus() {
  const auto items = detail::main_menu_items();
  auto& blocks = detail::xtal_command_blocks();
  // The block names are kept between calls, so without this a second build would still hold the
  // earlier ones if the XTAL item were then absent.
  blocks.clear();
  for (std::size_t n = 0; n < items.size(); ++n) {
    const auto& item = items[n];
    if (detail::item_present(item)) {
      add_item(item, n);
      // The item is recognised by its exact text; a changed label in the menu table must be
      // changed here too, or the command blocks disappear from the submenu.
      if (item.text == "~Run CommandFile,|") {
        blocks = detail::read_xtal_command_blocks(FILEPATH("xtalcom.dat"));
        add_xtal_command_blocks();
      }
    }
    // Stands outside the presence test, so a menu still gets its user items when its last built-in
    // item is left out.
    if (n + 1 == items.size() || items[n + 1].menu != item.menu) add_user_items(item.menu);
  }
}

// The menu hands over only the text of the item, so the program is found by its tag, compared
// without outer blanks. The search runs from menu 1 upwards and stops at the first match, which
// therefore also serves a later item with the same tag. Each way out passes through
// OVXRESETDIRECTORY, and a new one should as well.
void run_user_item(const std::string& key) {
  for (int m = 1; m <= UserMenuTable::menus; ++m) {
    const int count = std::clamp(USER_MENU_TABLE.count(m), 0, UserMenuTable::items_per_menu);
    for (int i = 1; i <= count; ++i) {
      const UserMenuItem& item = USER_MENU_TABLE.item(m, i);
      if (xtalmath::trim(item.tag) != key) continue;
      std::vector<std::string> args;
      try {
        args = user_item_arguments(item.arguments);
      } catch (const std::invalid_argument&) {
        // The string form reports the incomplete argument text.
        OVXSYSCALL1(xtalmath::trim(item.program), xtalmath::trim(item.arguments), start_detached);
        OVXRESETDIRECTORY();
        return;
      }
      // The arguments go over already split: "-f %comp%" with the project ID "my run" arrives as
      // the two arguments "-f" and "my run".
      OVXSYSCALL1(xtalmath::trim(item.program), args, start_detached);
      OVXRESETDIRECTORY();
      return;
    }
  }
  OVXRESETDIRECTORY();
}

// bound must be the variable that the status redraw hook updates, not a copy, or the cell would
// keep its old text. The flag only decides whether the space after the label is written in blue or
// in the default colour. The closing call ends one cell of the box opened in build_main_window.
void status_cell(std::string_view label, std::string& bound, int width, bool blue_before_space) {
  dlgkit::OVXTEXTCOLORDEFAULTW();
  dlgkit::OVXTEXTW(label);
  if (blue_before_space) blue();
  dlgkit::OVXSPACEW();
  if (!blue_before_space) blue();
  dlgkit::OVXWRITESTRINGW(bound, width, 0);
  dlgkit::OVXCLOSEBOXW();
}

}  // namespace

// The core modules reach the window through these handlers. The redraw passes the addresses of the
// same strings that build_main_window binds to the status cells.
void install_shell_hooks() {
  set_status_redraw([](StatusBox box) {
    switch (box) {
    case StatusBox::project_name: gui::window_update(&PROJECT_STATE.structure_name); break;
    case StatusBox::hkl_file: gui::window_update(&PROJECT_STATE.hkl_file_text); break;
    case StatusBox::directory: gui::window_update(&PROJECT_STATE.displayed_folder); break;
    }
  });
  set_job_end_handler([](int flag) { OVXENDJOB(flag); });
  set_project_log_writer([](std::string_view text) { UPDATELOGFILE(text); });
  set_menu_refresh([] { UPDATEMAINMENU(); });
  set_builtin_menu_routines([](std::string_view label) { return detail::builtin_routine(label); });
}

// Gives start-up and the project layer the dialogs and the writer they cannot reach themselves.
// Mode 0 lets the reflection chooser tell the user when it finds no file.
void install_shell() {
  set_new_project_dialog([](std::string& folder, std::string& name) { return DISPLAYNEWPROJECTBOX("", folder, name); });
  ProjectServices& projects = project_services();
  projects.write_init_file = [] { WRITEINITFILE(); };
  projects.choose_reflection_file = [](int& status) { SET_REFIL_TYPE(status, 0); };
}

void begin_main_program() {
  MENU_STATE.grey.fill(0);
  // Comes after the fill, which would clear it, and is not touched by SETGREYCONTROLS.
  MENU_STATE.grey[40] = 1;
  for (std::size_t k = 0; k < TOOL_BAR.names.size(); ++k) {
    char name[8];
    // Gives "tbb01" to "tbb16", which with the closing null takes 6 of the 8 bytes.
    std::snprintf(name, sizeof name, "tbb%02d", static_cast<int>(k) + 1);
    TOOL_BAR.names[k] = name;
    TOOL_BAR.states[k] = 4;
  }
  PROJECT_STATE.path_separator = "/";
  JOB_CONTROL.start_clock = syskit::cpu_seconds();
  install_shell_hooks();
}

std::string main_window_caption(bool teaching) {
  return "  Orvex v" + std::string(orvex_release) +
         (teaching ? "   : Teaching Version" : "    : Crystallographic Programs for Linux");
}

// A height above 75 from the settings is used unchanged. Otherwise, with a title of 30 and a menu
// of 20, the result is 1.1 * (30 + 20 + 90) = 154, or 1.1 * 102 = 112 after rounding in teaching
// mode, whose window has no tool bar.
int menu_window_height(int ini_height, int title_height, int menu_height, bool teaching) {
  if (ini_height > 75) return ini_height;
  const double allowance = teaching ? 52.0 : 90.0;
  return static_cast<int>(std::lround(1.1 * (title_height + menu_height + allowance)));
}

// The sizes have to be stored before the window is built, because build_main_window reads them
// from PROJECT_STATE.
int run_main_window() {
  const auto s = screen_sizes();
  PROJECT_STATE.screen_width = s[0];
  PROJECT_STATE.screen_height = s[1];
  std::array<int, 4> version{};
  GETVERSIONINFOQ(version);
  PROJECT_STATE.windows_platform = version[3];
  GETWINDOWSVERSIONQ(WEB_LINK_TABLE[web_link::SystemName], WEB_LINK_TABLE[web_link::SystemVersion]);
  // Replaces the name of button 14, the terminal, so begin_main_program must already have filled
  // the names.
  if (PROJECT_STATE.windows_platform == 2) TOOL_BAR.names[13] = "tbb17";
  const bool teaching = PROJECT_STATE.teaching_use != 0;
  // Despite its name this holds the window's width, here the full width of the screen.
  PROJECT_STATE.menu_window_depth = s[0];
  // The result overwrites the setting it was worked out from; a second call would take it over
  // unchanged if it is above 75.
  PROJECT_STATE.menu_window_height = menu_window_height(PROJECT_STATE.menu_window_height, s[2], s[3], teaching);
  OVXUPDATEJOBSTATUS("none");
  install_shell_hooks();
  build_main_window();
  return 0;
}

// The calls describe the window piece by piece in the order it is laid out, and OVXCLOSEDIALOGBOXW
// completes it. The teaching version goes without the tool bar.
void build_main_window() {
  const bool teaching = PROJECT_STATE.teaching_use != 0;
  const bool nt = PROJECT_STATE.windows_platform == 2;
  caption_text() = main_window_caption(teaching);
  window_handle() = 0;

  dlgkit::OVXWINDOWCAPTIONW(caption_text());
  dlgkit::OVXWINDOWSIZEW(PROJECT_STATE.menu_window_depth, PROJECT_STATE.menu_window_height);
  dlgkit::OVXSETPOSITIONW(0, 0);
  // The strip keeps the size given above: maximised, the window would cover the whole screen and hide
  // the job output windows that open below it.
  dlgkit::OVXWINDOWPROPERTIESW("no_border,no_maxbox");
  dlgkit::OVXMINIMIZEICONW("ovxico");

  add_menus();

  dlgkit::OVXACCELERATORW("ESC", [] { return F_ESC(); });
  if (!teaching) {
    if (nt)
      OVXMAINTOOLBAR1W(16, TOOL_BAR.names, TOOL_BAR.states, [] { return F_TOOLBAR1(); });
    else
      OVXMAINTOOLBARW(16, TOOL_BAR.names, TOOL_BAR.states, [] { return F_TOOLBAR1(); });
    dlgkit::OVXTOOLBARBOXW(0.1);
  }

  dlgkit::OVXDEFAULTFACEW();
  dlgkit::OVXNOSCREENSAVERW();
  dlgkit::OVXDEFINECLASSNAMEW(main_window_class);
  dlgkit::OVXDEFINEMESSAGECALLBACKW([] { return MESSAGE_PROC(); });
  // F_INITIALXPR reads window_handle(), so the handle must be bound below, before the window is
  // completed.
  dlgkit::OVXSTARTINGCALLBACKW([] { return F_INITIALXPR(); });
  dlgkit::OVXCLOSECONTROLW([] { return F_EXIT(); });
  dlgkit::OVXWINDOWHANDLEW(window_handle());
  dlgkit::OVXFORMFEEDW();

  // The status boxes: a help line, then project name, reflection file and folder.
  blue();
  // Opens four cells side by side, and each must be closed once: the help line here, the other
  // three at the end of status_cell.
  dlgkit::OVXOPENMULTBOXW("raised", 4, 1);
  dlgkit::OVXHELPTEXTW(40);
  dlgkit::OVXCLOSEBOXW();
  status_cell("PROJECTNAME", PROJECT_STATE.structure_name, 8, true);
  status_cell("HKL FILE", PROJECT_STATE.hkl_file_text, 8, false);
  status_cell("DIRECTORY", PROJECT_STATE.displayed_folder, 65, false);

  dlgkit::OVXFORMFEEDW();
  dlgkit::OVXTEXTCOLORDEFAULTW();
  dlgkit::OVXOPENBOXW("status,raised", " ");
  dlgkit::OVXTEXTW("ACTIVE MODULE :");
  blue();
  dlgkit::OVXWRITESTRINGW(JOB_CONTROL.active_module, 10, 0);
  dlgkit::OVXCLOSEBOXW();

  int result = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
  // Both copies of the handle return to 0, so that nothing takes the closed window for an open
  // one.
  PROJECT_STATE.main_window_handle = 0;
  window_handle() = 0;
}

void OVXMAINTOOLBARW(int count, std::span<std::string> names, std::span<int> states, gui::Callback cb) {
  append_tool_bar(count, names, states, std::move(cb));
}

void OVXMAINTOOLBAR1W(int count, std::span<std::string> names, std::span<int> states, gui::Callback cb) {
  append_tool_bar(count, names, states, std::move(cb));
}

// Runs as the window starts, which is when the handle becomes known. The diffractometer file is
// read before the menus are refreshed, so that the grey flags reflect what that reading left in
// the folder. The reflection file comes last, as its choice may open a dialog.
int F_INITIALXPR() {
  PROJECT_STATE.main_window_handle = window_handle();
  run_command([] {
    auto& services = main_window_services();
    if (syskit::is_file(std::string(xtalmath::trim(FILE_NAME_TABLE[file_slot::xpr]))) &&
        services.read_diffractometer_file)
      services.read_diffractometer_file();
    if (PROJECT_HISTORY.count() > 0) fill_history_menu();
    refresh_main_menu();
    // A manuals refresh installed as a service takes the place of the shell's own, so the two do
    // not both run.
    if (services.refresh_manuals_menu)
      services.refresh_manuals_menu();
    else
      UPDATEMANUALSMENU();
    auto& choose = project_services().choose_reflection_file;
    // The user is asked only when the file-name table names no existing reflection file. The
    // status is not looked at: after a cancel the session simply goes on without one.
    if (!syskit::is_file(std::string(xtalmath::trim(FILE_NAME_TABLE[file_slot::current_reflection_file]))) && choose) {
      int status = 0;
      choose(status);
    }
  });
  return 2;
}

void leave_project_files() {
  // The scratch files go from the structure folder only, never from a folder that happens to be current.
  if (!xtalmath::is_blank(PROJECT_STATE.structure_folder) && SETCURRENTDIRECTORYQ(PROJECT_STATE.structure_folder) != 0)
    ERASE_UNWANTED_FILES();
  // The settings are written even when the structure folder is blank or could not be made current;
  // only the erasing depends on that. The open streams are closed last.
  if (auto& write = project_services().write_init_file) write();
  OVXCLOSEIO_STREAMS();
}

// Returns 2 to keep the window and 0 to let it close. The question must come first, since the
// steps after it erase files and cannot be taken back.
int F_EXIT() {
  if (OPTION_FLAGS.on(option::ConfirmProgramExit)) {
    int answer = 0;
    OVXQUESTIONMESSAGE("Do you really wish to quit Orvex ?", answer);
    if (answer > 1) return 2;
  }
  leave_project_files();
  // The job output window goes, and with it those of earlier jobs: they are widgets, which must not
  // outlive the window system when the program returns.
  for (int handle = JOB_CONTROL.output_window_handle; handle >= 1; --handle) gui::delete_output_window(handle);
  JOB_CONTROL.output_window_handle = 0;
  // The update checker, when it runs, is told to stop; its answer does not matter.
  gui::send_message("OVXSYS01", "ABORT", 1000);
  // A module still running (its window loop is below us) cannot be unwound from here: end at once.
  if (command_running()) end_program_now(0);
  return 0;
}

int F_TOOLBAR1() {
  const int button = gui::callback_int("BUTTON_NUMBER");
  if (button < 1 || button > 16) return 2;
  // Buttons 2 and 16 are called directly and their result returned, because F_EXIT's 0 or 2
  // decides whether the window closes; a command run later could not give that answer.
  if (button == 2) return DO_NOTHING();
  if (button == 16) return F_EXIT();
  // Button numbers start at 1 and the tables at 0: button 3 gives index 2, which is RUN_MODELDRAW.
  // Both texts are copied into strings that the command owns.
  const auto k = static_cast<std::size_t>(button - 1);
  const std::string routine(tool_routines[k]);
  const std::string name(tool_tips[k]);
  run_command([routine, name] { detail::run_menu_routine(routine, name); });
  return 2;
}

std::vector<std::string> tool_bar_buttons_not_in_build() {
  std::vector<std::string> out;
  // Indexes 1 and 15 are buttons 2 and 16, which F_TOOLBAR1 handles without looking up a routine
  // by name, so they cannot be missing.
  for (std::size_t k = 0; k < tool_routines.size(); ++k)
    if (k != 1 && k != 15 && !detail::routine_available(tool_routines[k]))
      out.push_back(std::string(tool_tips[k]) + " (" + std::string(tool_routines[k]) + ")");
  return out;
}

// The text is read here, while the callback's information still belongs to this click, and travels
// with the command as a copy.
int F_USER() {
  const std::string key(xtalmath::trim(gui::callback_string("CURRENT_MENU_ITEM")));
  run_command([key] { run_user_item(key); });
  return 2;
}

int F_EDIT() {
  OPENTEXTFILE("", 2);
  return 2;
}

}  // namespace orvex
