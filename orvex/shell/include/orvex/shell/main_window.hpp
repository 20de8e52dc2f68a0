// The main window of orvex32 (window class ORVEXMAIN): caption, the eleven menus, the tool bar, the
// status boxes and the ACTIVE MODULE status bar, its starting and closing callbacks, and the steps of
// the main program around it.
#pragma once

#include "orvex/core/window_services.hpp"

#include "gui/value.hpp"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

inline constexpr std::string_view main_window_class = "ORVEXMAIN";

// The tool bar: 16 picture names and states, bound to the window for its lifetime.
struct ToolBarState {
  std::array<std::string, 16> names;
  std::array<int, 16> states{};
};
extern ToolBarState TOOL_BAR;

// Main program, before OVXINITIALISE: grey controls all 0 but control 40, tool-bar names "tbb01" ...
// "tbb16" with state 4, the path separator, the start clock, and the shell's hooks installed (status
// redraws, job end, project log), so that start-up already logs and redraws through them.
void begin_main_program();
// The hooks of the core's services (hooks.hpp) and the look-up of the menu routines the shell serves
// itself (routines.hpp).
void install_shell_hooks();
// The shell's own services where start-up and the change of project ask for them (startup.hpp,
// subsystem_services.hpp): the new-project dialog, orvex.ini rewritten and the reflection-file choice.
void install_shell();

// Main program, after OVXINITIALISE, the location of outside programs and the update check: screen
// sizes, system version, window size and caption; then the window is built and shown and the window
// system runs until it closes. Returns the program's exit status (0).
int run_main_window();

// The caption of the main window, normal or teaching.
std::string main_window_caption(bool teaching);
// The height of the main-window strip: the orvex.ini value when above 75, else the nearest integer to
// 1.1 x (title + menu + 90), or + 52 in teaching mode.
int menu_window_height(int ini_height, int title_height, int menu_height, bool teaching);

// Builds the window (caption, menus, accelerator, tool bar, class, callbacks, status boxes) and shows
// it; returns when the window has closed.
void build_main_window();

// The starting callback: diffractometer cell file, History menu, dynamic menus, reflection file. 2.
int F_INITIALXPR();
// The tool-bar buttons whose routine is neither set nor served by the shell, one line each,
// "Tool tip (ROUTINE)"; buttons 2 and 16 act at once, not through a label.
std::vector<std::string> tool_bar_buttons_not_in_build();

// The close callback, also File > "E&XIT" and tool-bar button 16. 2 when the user declines to quit;
// otherwise scratch files deleted, orvex.ini written, files closed, the job output window deleted, the
// update checker told to stop; then 0 (the window closes and the program ends), or the program ends at
// once when a command is still running.
int F_EXIT();
// What every end of the program does to the project: scratch files erased from the structure folder,
// orvex.ini written, the file units closed.
void leave_project_files();
// The tool-bar callback: the pressed button's action. 2.
int F_TOOLBAR1();
// The callback of every user menu item: the first item of the user menu table (menus in their order,
// items in theirs) whose tag is the chosen text starts its program without waiting, a "%comp%" (any
// case) in its argument text standing for the project ID; then the structure folder is current again. 2.
int F_USER();
// The basic text editor on no file. 2.
int F_EDIT();

// The tool bar of 16 flat picture buttons with their tool tips and one callback. The two differ in the
// tip of button 14 only ("Open MS-DOS box" / "NT Command Prompt").
void OVXMAINTOOLBARW(int count, std::span<std::string> names, std::span<int> states, gui::Callback cb);
void OVXMAINTOOLBAR1W(int count, std::span<std::string> names, std::span<int> states, gui::Callback cb);

}  // namespace orvex
