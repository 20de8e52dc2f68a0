// The job bracket around every module: the ACTIVE MODULE status, the project log orvex.log, the job
// output window, the stop flags, clean-up after a job, and the one way a module ends the program.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace orvex {

// Width of the ACTIVE MODULE text, which is also its field in the log.
inline constexpr std::size_t active_module_length = 129;

// One instance, shared by the shell and every module. Everything runs on the GUI thread, so plain
// integers serve as flags: a Stop button sets one while a module's loop yields, the loop reads it after.
struct JobControl {
  int stop_flag = 0;             // 1: the running module's steps return at once
  int esc_request = 0;           // 1: the Esc key or tool-bar button 2 asked the solution program to stop
  int automatic_run = 0;         // 1 while the automatic run executes: modules take their defaults
  int output_window_handle = 0;  // the latest job output window, 0 before the first
  // "none" when idle; the job title with its start time and date while a job runs. Held blank-padded to
  // active_module_length, as the status field shows it (the padding reserves the field's room).
  std::string active_module = std::string("none").append(active_module_length - 4, ' ');
  double start_clock = 0;  // processor seconds at program start
};

extern JobControl JOB_CONTROL;

// The ACTIVE MODULE text without its padding.
std::string active_module_text();

// Opens a job: removes the stale flag file "finish" and the project's stop file (.fin), shows
// title + " - started at " (or " (external process) - started at " when external is not 0) + time +
// " on " + date in the status bar, cut to 129 characters, logs the same line, closes the files a
// previous module left open and clears the stop flag. A job (not one started inside another) first holds
// the structure folder (project_lock.hpp): when another program holds it, or it cannot be locked, the
// box says why and ProjectFolderInUse is thrown before anything is touched; run_command takes it.
void OVXSTARTJOB(std::string_view title, int external);

// Closes a job: status "none", files closed, stop flag cleared, the *.tmp and empty files of the
// structure folder deleted, "Job finished at" logged, the folder let go; flag 0 also refreshes the
// file-dependent menus.
void OVXENDJOB(int flag);

// A new job output window below the main window (at most 1000 lines), made the default output window
// that a module's listing output goes to. Every call makes a new window; a program without windows
// (window_services.hpp) makes none and its handle stays 0.
void OVXCREATEIOWINDOW(std::string_view title);
// Shows what was written to the job output window so far (inside long loops).
void OVXREFRESHWINDOW();
// One record to the job output window (standard output when there is none).
void write_to_job_window(std::string_view line);

// The ACTIVE MODULE text := text, cut or blank-padded to 129 characters; its status field redrawn.
void OVXUPDATEJOBSTATUS(std::string_view text);

// Clears the working storage of the integrated modules. Each subsystem that keeps such storage (the
// reflection list, the experiment cell, its own work blocks) registers its reset here once; every reset
// runs at each call, in the order registered.
void OVXZEROCOMMON();
void add_work_storage_reset(std::function<void()> reset);
// What a subsystem forgets at the start of every job (OVXSTARTJOB) and of every command (run_command), such
// as a notice given once per job; registered once, run in the order registered.
void add_job_start_reset(std::function<void()> reset);

// Closes every file unit a module opened; the default input and output streams stay open.
void OVXCLOSEIO_STREAMS();
// In debug mode: reports a closed default input or output stream (the first found) in a box.
void OVXCHECKIO_STREAMS();

// Appends to orvex.log in the structure folder, writing its two header lines when the file is new.
// A text starting with "#" is written without it (its blanks kept); one starting with any other
// non-blank character as it stands; an all-blank text writes "Job finished at " + time and a line of one
// blank; any other text starting with a blank writes nothing. A log that cannot be opened is skipped.
void UPDATELOGFILE(std::string_view text);

// The banner of a module's listing: to the job output window when unit >= 0, and to the open file
// unit |unit| when unit is not 0. Title in 63 characters.
void HEADER(int unit, std::string_view title);
// The banner's seven lines, each starting with the blank of the carriage control.
std::string header_lines(std::string_view title, std::string_view date, std::string_view time);

// The stop request of the Esc key and tool-bar button 2: "Program finishes" into the project's stop
// file (which the outside SHELX programs watch) and the Esc request flag set. It never waits.
int F_ESC();
int DO_NOTHING();

// The fatal stop of every module: before the main window exists, the box "Channel STOP encountered.
// You will need to restart Orvex"; afterwards the ACTIVE MODULE text "Program halted at Channel STOP.
// Close down Orvex and restart." for two seconds. Then the program ends at once with status 1.
[[noreturn]] void STOP();
void ORVEXSTOPMESSAGE();
// Ends the program at once (message sockets removed, output flushed); nothing else runs.
[[noreturn]] void end_program_now(int status);

// Menu commands and incoming messages run one at a time. One that arrives while another still runs
// (inside a module's window loop or its yields to the window system) waits in a queue and runs after
// it, in order of arrival. Stop requests do not come through here: they act at once. A command that
// ends the program (ProgramEnd) stops it at once after the fatal-stop message; any other escaping
// error is reported in a box and the next command runs.
void run_command(std::function<void()> command);
bool command_running();
std::size_t commands_waiting();

// A command that ends without its work done, at a fault it has said (AUTO-START on a reflection file it
// refused), notes why, in a few words: a driver script waiting for what the command would have shown then
// ends the run with status 1 at once (gui::Driver::set_failure_check), where it would wait out its time.
// The notes of the commands that run_command runs one after the other stand until it starts the next ones.
void note_command_failure(std::string_view why);
// What the commands noted, "; " between two; empty when none failed.
std::string command_failure();

}  // namespace orvex
