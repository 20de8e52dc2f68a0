/*
 * Holds the one instance of each record shared across the program, and four callback slots that
 * other code can fill. A setter puts its callback in and returns the previous one, so the caller
 * can put that back later. The matching call runs the callback, or does nothing while the slot is
 * empty, so core code can call it without knowing whether a handler was set.
 */
#include "orvex/core/file_names.hpp"
#include "orvex/core/hooks.hpp"
#include "orvex/core/project_history.hpp"
#include "orvex/core/project_state.hpp"

#include <utility>

namespace orvex {

ProjectState PROJECT_STATE;
OptionFlags OPTION_FLAGS;
ExternalProgramTable EXTERNAL_PROGRAM_TABLE;
FileNameTable FILE_NAME_TABLE;
std::array<int, 6> PROPERTY_PAGE_IDS{};
ProjectHistory PROJECT_HISTORY;

namespace {
// A function-local static is built on first use, so a setter that runs during another file's
// static initialization still finds a constructed slot.
StatusRedraw& status_redraw() {
  static StatusRedraw r;
  return r;
}
JobEndHandler& job_end() {
  static JobEndHandler h;
  return h;
}
MenuRefresh& menu_refresh() {
  static MenuRefresh r;
  return r;
}
LogWriter& log_writer() {
  static LogWriter w;
  return w;
}
}  // namespace

StatusRedraw set_status_redraw(StatusRedraw redraw) { return std::exchange(status_redraw(), std::move(redraw)); }
void redraw_status_box(StatusBox box) {
  if (status_redraw()) status_redraw()(box);
}

JobEndHandler set_job_end_handler(JobEndHandler handler) { return std::exchange(job_end(), std::move(handler)); }
void end_current_job(int flag) {
  if (job_end()) job_end()(flag);
}

MenuRefresh set_menu_refresh(MenuRefresh refresh) { return std::exchange(menu_refresh(), std::move(refresh)); }
void refresh_main_menu() {
  if (menu_refresh()) menu_refresh()();
}

LogWriter set_project_log_writer(LogWriter writer) { return std::exchange(log_writer(), std::move(writer)); }
void append_to_project_log(std::string_view text) {
  if (log_writer()) log_writer()(text);
}

}  // namespace orvex
