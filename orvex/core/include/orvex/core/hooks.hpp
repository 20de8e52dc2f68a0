// What the file and process services ask of the layers built on top of them (main window, job bracket,
// menus). Those layers install their routines here once they exist; until then (start-up before the main
// window, batch runs, tests) the services only change the shared records and nothing is redrawn.
#pragma once

#include <functional>
#include <string_view>

namespace orvex {

// The three status boxes of the main window bound to PROJECT_STATE texts.
enum class StatusBox { project_name, hkl_file, directory };
using StatusRedraw = std::function<void(StatusBox)>;
StatusRedraw set_status_redraw(StatusRedraw redraw);  // returns the previous one
void redraw_status_box(StatusBox box);

// OVXENDJOB of the job bracket: a program start with mode 2 closes the running job after the wait.
using JobEndHandler = std::function<void(int flag)>;
JobEndHandler set_job_end_handler(JobEndHandler handler);
void end_current_job(int flag);

// UPDATEMAINMENU of the dynamic menus: the file-dependent menu items after files were deleted.
using MenuRefresh = std::function<void()>;
MenuRefresh set_menu_refresh(MenuRefresh refresh);
void refresh_main_menu();

// UPDATELOGFILE of the project log: a line for orvex.log (a leading "#" is dropped there, keeping the
// blanks after it).
using LogWriter = std::function<void(std::string_view text)>;
LogWriter set_project_log_writer(LogWriter writer);
void append_to_project_log(std::string_view text);

}  // namespace orvex
