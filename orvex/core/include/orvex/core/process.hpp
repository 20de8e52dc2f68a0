// Starting other programs from orvex32, and the small system services around a program start.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// Modes of a program start.
inline constexpr int start_detached = 0;      // return at once; the program runs beside orvex32
inline constexpr int start_and_wait = 1;      // wait until the program ends
inline constexpr int start_wait_end_job = 2;  // as 1, then close the current job (any mode above 2 too)

// The mode the option ProgramLocking asks for: wait (1) when it is on, else detached (0).
int program_locking_mode();

// Every program start of orvex32 goes through these. A program waited for, and one started where nobody can
// see it (no display), ends with orvex32; editors and viewers started on a screen stay when it ends. The command line
// is split into the program and its arguments (blanks separate words, double quotes group them) and the program is
// started directly, never through a shell, in the structure folder. A program that cannot be started (missing, not
// executable, an unclosed quote) starts nothing: the box "Unable to start" names it and the reason, and the result is
// -1. Otherwise the result is 0 for a detached start and the program's exit code for a waiting one. While waiting, the
// windows keep painting. Mode 2 then closes the job (end_current_job(0), hooks.hpp).
int OVXSYSCALL(std::string_view command_line, int mode);
// The program path apart from its argument text (split as above); a blank text means no arguments.
int OVXSYSCALL1(std::string_view program, std::string_view arguments, int mode);
// Arguments given one by one, passed exactly as they are (file names with blanks, quotes or ";").
int OVXSYSCALL1(std::string_view program, const std::vector<std::string>& arguments, int mode);

// The programs started without waiting while nobody could see them (no display) end with orvex32: it
// stops them (SIGTERM, SIGKILL after a second) at its end; they also get SIGTERM when it dies. Called at
// the program's end (also by end_program_now); calling it twice does no harm.
void end_helper_programs();
// How many of those started without waiting still run, and their process ids.
int helper_programs_running();
std::vector<int> helper_program_ids();

// Pauses for the nearest whole number of milliseconds to 1000 x seconds when 0 < seconds <= 10, the
// windows painting meanwhile; any other value returns at once.
void OVXSLEEP(double seconds);

// A non-zero handle when a program's window of that class (trailing blanks ignored) is running and
// listening for messages, in this process or another; 0 when there is none (always without windows,
// window_services.hpp).
int OVXFINDWINDOW(std::string_view window_class);

// Whether the option BeepOnWarnings is on: the standard boxes then play the warning sound.
bool OVXUSERSOUND();

// Seconds since 1980 (UTC) less 712,960,000: the unit of the orvex.ini key LastLoadTime.
void OVXTIMELAST(int& seconds);

// The version numbers of the running system (kernel major, minor, patch) and the platform number 2 of
// the modern system family; the result is 1 when they could be read, else 0 with all four 0.
int GetVersionInfo(int& major, int& minor, int& build, int& platform);

// The program's build stamp: date "dd/mm/yyyy" and time "hh:mm:ss".
void OVXGETDATE(std::string& date, std::string& time);

// Opens an address or a document with the desktop's handler for it (xdg-open), without waiting for the
// browser or viewer. Where nothing can open it (no screen, no handler, no program for it, a document that
// is missing) a box says why and gives the address to open by hand, and the result is -1; else 0. A
// handler that gives up only after a while (trying every browser it knows) gets its box then.
int open_with_desktop(std::string_view address);

// Whether a program is the desktop's mail opener (xdg-email), which ends with a status instead of showing
// a window when no e-mail program is set up.
bool is_mail_opener(std::string_view program);
// Starts such a mail opener (the command: program and arguments) without waiting for the mail window.
// Where it cannot open one (no screen, no e-mail program set up, the start fails) a box says why, how
// to write the mail by hand and where the program is chosen, and the result is -1; else 0. An opener that
// gives up only after a while gets its box then.
int open_mail_program(const std::vector<std::string>& command);

}  // namespace orvex
