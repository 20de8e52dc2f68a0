#include "orvex/core/jobs.hpp"

#include "orvex/core/fatal.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_units.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/hooks.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_lock.hpp"
#include "orvex/core/project_state.hpp"
#include "xtalmath/text.hpp"
#include "orvex/core/window_services.hpp"

#include "syskit/atomic_file.hpp"
#include "syskit/clock.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <system_error>
#include <vector>

namespace orvex {

JobControl JOB_CONTROL;

namespace fs = std::filesystem;

namespace {

std::vector<std::function<void()>>& work_storage_resets() {
  static std::vector<std::function<void()>> resets;
  return resets;
}

std::vector<std::function<void()>>& job_start_resets() {
  static std::vector<std::function<void()>> resets;
  return resets;
}

struct CommandQueue {
  bool running = false;
  std::deque<std::function<void()>> waiting;
  std::string failure;  // what the commands of the present (or last) run of the queue noted
};

CommandQueue& command_queue() {
  static CommandQueue q;
  return q;
}

void run_one(const std::function<void()>& command) {
  // A command that loads the model outside a job says what a job would: the notices given once per job
  // are given once per command as well.
  for (const auto& reset : job_start_resets()) reset();
  try {
    command();
  } catch (const ProjectFolderInUse&) {
    // Said in its box when the job was refused; the program goes on with the next command.
  } catch (const ProgramEnd& e) {
    // A module that cannot go on ends the whole program, as a fatal stop does.
    ORVEXSTOPMESSAGE();
    end_program_now(e.code() == 0 ? 1 : e.code());
  } catch (const std::exception& e) {
    OVXERRORMESSAGE("The command stopped with an error:%nl" + literal_text(e.what()));
  } catch (...) {
    OVXERRORMESSAGE("The command stopped with an unknown error.");
  }
}

bool is_open_descriptor(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// The job clean-up deletes files of the current folder; it must be the structure folder, never a folder
// that an outside program or a file dialog happened to leave current.
bool in_structure_folder() {
  const std::string folder(xtalmath::trim_right(PROJECT_STATE.structure_folder));
  if (folder.empty()) return false;
  std::error_code ec;
  const auto here = fs::current_path(ec);
  if (!ec && fs::equivalent(here, folder, ec)) return true;
  return SETCURRENTDIRECTORYQ(folder) != 0;
}

// The project folder that the running job holds (project_lock.hpp); "" when none.
std::string& job_folder_hold() {
  static std::string folder;
  return folder;
}

// A job holds its folder from its start to its end; one that never ended keeps holding it until the next
// job of the same folder takes it over, or of another folder lets it go.
void hold_folder_for_job(std::string_view title) {
  const std::string folder(xtalmath::trim(PROJECT_STATE.structure_folder));
  std::string& held = job_folder_hold();
  if (!held.empty() && held == folder) return;
  if (!held.empty()) release_project_folder(held);
  held.clear();
  if (folder.empty()) return;
  if (const std::optional<FolderRefusal> refused = take_project_folder(folder)) {
    tell_project_folder_refused(*refused, title);
    throw ProjectFolderInUse{folder};
  }
  held = folder;
}

void release_job_folder() {
  std::string& held = job_folder_hold();
  if (held.empty()) return;
  release_project_folder(held);
  held.clear();
}

}  // namespace

std::string active_module_text() { return std::string(xtalmath::trim_right(JOB_CONTROL.active_module)); }

void OVXUPDATEJOBSTATUS(std::string_view text) {
  JOB_CONTROL.active_module = xtalmath::padded(text, active_module_length);
  window_services().value_changed(&JOB_CONTROL.active_module);
}

void OVXSTARTJOB(std::string_view title, int external) {
  // A module started from inside another job (which has not ended) makes no job of its own for the clean-up.
  const bool inside_a_job = active_module_text() != "none";
  // Before anything of the job touches the folder: another run there is told, and this job does not start.
  if (!inside_a_job) hold_folder_for_job(title);
  OVXCHECKIO_STREAMS();
  ERASE_FILE(FULLPATH("finish"));
  ERASE_FILE(FILE_NAME_TABLE[file_slot::fin]);
  const std::string time = syskit::TIME();
  const std::string date = syskit::DATE();
  std::string text(xtalmath::trim_right(title));
  text += external != 0 ? " (external process) - started at " : " - started at ";
  text += time + " on " + date;
  if (text.size() > active_module_length) text.resize(active_module_length);
  OVXUPDATEJOBSTATUS(text);
  UPDATELOGFILE(xtalmath::padded(text, active_module_length));
  OVXCLOSEIO_STREAMS();
  JOB_CONTROL.stop_flag = 0;
  note_job_folder_files(inside_a_job);
  for (const auto& reset : job_start_resets()) reset();
}

void OVXENDJOB(int flag) {
  OVXUPDATEJOBSTATUS("none");
  OVXCLOSEIO_STREAMS();
  JOB_CONTROL.stop_flag = 0;
  if (in_structure_folder()) {
    OVXDELETETEMPFILES();
    OVXDELETEEMPTYFILES();
  }
  forget_job_folder_files();
  UPDATELOGFILE(" ");
  release_job_folder();
  if (flag == 0) refresh_main_menu();
}

void OVXCREATEIOWINDOW(std::string_view title) {
  JOB_CONTROL.output_window_handle = window_services().create_job_window(title);
}

void OVXREFRESHWINDOW() { window_services().refresh_job_window(JOB_CONTROL.output_window_handle); }

void write_to_job_window(std::string_view line) {
  if (!window_services().write_job_line(line)) std::cout << line << '\n';
}

void add_job_start_reset(std::function<void()> reset) {
  if (reset) job_start_resets().push_back(std::move(reset));
}

void add_work_storage_reset(std::function<void()> reset) {
  if (reset) work_storage_resets().push_back(std::move(reset));
}

void OVXZEROCOMMON() {
  for (const auto& reset : work_storage_resets()) reset();
}

void OVXCLOSEIO_STREAMS() { close_all_units(); }

void OVXCHECKIO_STREAMS() {
  if (PROJECT_STATE.debug_mode == 0) return;
  // Units 1 and 5 read standard input, units 2 and 6 write standard output.
  if (!is_open_descriptor(0)) {
    OVXINFOMESSAGE("Default input stream 1 closed. Orvex may not run");
  } else if (!is_open_descriptor(1)) {
    OVXINFOMESSAGE("Default output stream 2 closed. Orvex may not run");
  }
}

void UPDATELOGFILE(std::string_view text) {
  std::string line;
  bool finished = false;
  if (xtalmath::is_blank(text)) {
    finished = true;
  } else if (text.front() == '#') {
    line = std::string(text.substr(1));
  } else if (text.front() == ' ') {
    return;
  } else {
    line = std::string(text);
  }
  const std::string path = FULLPATH("orvex.log");
  const bool existed = fs::exists(path);
  std::ofstream out(path, std::ios::app);
  if (!out) return;
  if (!existed) {
    out << "#  Orvex logfile for job " << xtalmath::padded(PROJECT_STATE.structure_name, name_length) << "   opened at "
        << syskit::DATE() << " on " << syskit::TIME() << '\n'
        << "#\n";
  }
  if (finished)
    out << "Job finished at " << syskit::TIME() << "\n \n";
  else
    out << line << '\n';
}

std::string header_lines(std::string_view title, std::string_view date, std::string_view time) {
  const std::string stars(78, '*');
  std::string id_line(78, ' ');
  auto put = [&id_line](std::size_t column, std::string_view text) {
    for (std::size_t i = 0; i < text.size() && column - 1 + i < id_line.size(); ++i) id_line[column - 1 + i] = text[i];
  };
  put(1, "*");
  // The project's name whole: beside the time where it ends before it (column 41), else on a line of its own.
  const std::string_view name = xtalmath::trim_right(PROJECT_STATE.structure_name);
  const bool beside = name.size() <= 39;
  if (beside) put(3, name);
  put(43, "started at");
  put(54, time.substr(0, 8));
  put(63, "on");
  put(66, date.substr(0, 10));
  put(78, "*");
  std::string out;
  out += " \n";
  out += " " + stars + "\n";
  out += " ***********    Orvex - Crystallographic Program System for Linux   ***********\n";
  out += " * " + xtalmath::padded(title, 63) + "(  Linux  ) *\n";
  if (!beside) out += " * " + xtalmath::padded(name, std::max<std::size_t>(name.size(), 74)) + " *\n";
  out += " " + id_line + "\n";
  out += " " + stars + "\n";
  out += " \n";
  return out;
}

void HEADER(int unit, std::string_view title) {
  const std::string lines = header_lines(title, syskit::DATE(), syskit::TIME());
  std::fstream* file = unit != 0 ? find_unit(unit < 0 ? -unit : unit) : nullptr;
  std::size_t start = 0;
  while (start < lines.size()) {
    const std::size_t end = lines.find('\n', start);
    const std::string_view line = std::string_view(lines).substr(start, end - start);
    if (unit >= 0) write_to_job_window(line);
    if (file) *file << line << '\n';
    start = end + 1;
  }
}

int F_ESC() {
  const std::string& stop_file = FILE_NAME_TABLE[file_slot::fin];
  if (!xtalmath::is_blank(stop_file)) {
    try {
      syskit::write_file_atomic(stop_file, "Program finishes\n");
    } catch (const std::exception&) {
      // The outside programs simply do not see a request that could not be written.
    }
  }
  JOB_CONTROL.esc_request = 1;
  return 2;
}

int DO_NOTHING() { return F_ESC(); }

void ORVEXSTOPMESSAGE() {
  if (PROJECT_STATE.main_window_handle == 0) {
    OVXERRORMESSAGE("Channel STOP encountered.%nlYou will need to restart Orvex");
  } else {
    OVXUPDATEJOBSTATUS("Program halted at Channel STOP.  Close down Orvex and restart.");
    OVXSLEEP(2.0);
  }
}

void STOP() {
  ORVEXSTOPMESSAGE();
  end_program_now(1);
}

void end_program_now(int status) {
  // A module cut off while it writes leaves no temporary file in the project folder.
  syskit::remove_unfinished_files();
  window_services().stop_listening();
  end_helper_programs();
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

void run_command(std::function<void()> command) {
  if (!command) return;
  CommandQueue& q = command_queue();
  if (q.running) {
    q.waiting.push_back(std::move(command));
    return;
  }
  q.running = true;
  q.failure.clear();
  struct Done {
    ~Done() { command_queue().running = false; }
  } done;
  run_one(command);
  while (!q.waiting.empty()) {
    auto next = std::move(q.waiting.front());
    q.waiting.pop_front();
    run_one(next);
  }
}

bool command_running() { return command_queue().running; }

void note_command_failure(std::string_view why) {
  std::string& failure = command_queue().failure;
  failure += (failure.empty() ? "" : "; ") + std::string(xtalmath::trim(why));
}

std::string command_failure() { return command_queue().failure; }

std::size_t commands_waiting() { return command_queue().waiting.size(); }

}  // namespace orvex
