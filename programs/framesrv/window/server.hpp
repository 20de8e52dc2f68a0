// The server program: an invisible window of class FRAMESRVSERVER that owns the CCD chain's log window
// "CCD Data Processing". The class is bound to the structure folder: the programs of that project (the CCD
// panel, gaussian, faceprep, orvex32's KappaCCD import) reach this server, those of another project their own.
// "FRAMESRV" runs a conversion in the structure folder and reports its start and end to FRAMESRVGUI, "OPEN_WINDOW"
// opens a further log window, "KILL_SERVER" ends the program, and any other text is a line for the log window.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace framesrv {

// Delivers a message to a window class and returns the reply; the default is the platform's.
using MessageSender = std::function<std::string(std::string_view window_class, std::string_view text)>;
std::string send_platform_message(std::string_view window_class, std::string_view text);

// The height of orvex32's menu strip from orvex.ini in `home`: the first line holding "MenuWindowHeight="
// gives it, clamped into 130..200; 140 without the file or the key.
int menu_window_height(const std::filesystem::path& home);

// How the server is started: it takes no arguments.
inline constexpr const char* usage_words =
    "usage: framesrv, in the folder of a project, as the CCD panel (ccdpanel) starts it; it takes no arguments";

// What the first log window says below its opening line: what the server is, what it waits for, where it
// works, and its usage.
std::vector<std::string> waiting_lines(const std::filesystem::path& folder);

// What framesrv says on standard error at its start: with arguments, that it takes none (status 2); started
// where no CCD panel listens for it (by hand), what it is and its usage, before it opens its window; nothing
// when a panel started it. `arguments` without the program's name.
struct StartWords {
  std::string words;
  int end_status = -1;  // the program ends with it, or goes on (-1)
};
StartWords start_words(const std::vector<std::string>& arguments, const std::filesystem::path& folder);

// Opens a log window below the menu strip over the rest of the screen and makes it the output window.
int open_log_window(const std::filesystem::path& home);

// One line into the current log window.
void write_log_line(std::string_view line);

struct ServerOptions {
  std::filesystem::path folder;  // the structure folder
  std::filesystem::path home;    // the suite's folder (ORVEXDIR), where orvex.ini lies
  MessageSender send = send_platform_message;
  // What "KILL_SERVER" does; the default ends the process at once.
  std::function<void()> kill;
};

// Runs the server window until it closes (or the process is ended). Returns 0; 1 when the project's message
// channel is another server's (or cannot be made): it then says so and ends at once, as one server of a
// project serves its panel.
int run_server(ServerOptions options);

}  // namespace framesrv
