#include "server.hpp"

#include <fstream>

#include "dlgkit/frame.hpp"
#include "fortio/error.hpp"
#include "fortio/list_read.hpp"
#include "framesrv/conversion.hpp"
#include "gui/app.hpp"
#include "gui/messaging.hpp"
#include "gui/start_words.hpp"
#include "gui/output_window.hpp"
#include "orvex/core/project_lock.hpp"
#include "syskit/clock.hpp"
#include "winkit/events.hpp"
#include "winkit/messages.hpp"
#include "winkit/screen.hpp"
#include "winkit/state.hpp"
#include "winkit/text_windows.hpp"
#include "xtalmath/text.hpp"

namespace framesrv {
namespace {

constexpr const char* server_class = "FRAMESRVSERVER";

std::string padded80(std::string_view text) {
  std::string s(text.substr(0, std::min<std::size_t>(text.size(), 80)));
  s.resize(80, ' ');
  return s;
}

// Exactly the command word followed by blanks, case and all.
bool is_command(std::string_view message, std::string_view command) { return xtalmath::trim_right(message) == command; }

// A log line as sent: at least 80 characters, and the whole of a longer line (the panel and gaussian send
// up to 255) without its trailing blanks beyond the 80th.
std::string log_line(std::string_view message) {
  std::string line(xtalmath::trim_right(message));
  if (line.size() < 80) line.resize(80, ' ');
  return line;
}

void refresh_log() {
  if (gui::OutputWindow* w = gui::default_output_window()) w->refresh();
}

void report(const MessageSender& send, std::string_view text) {
  const std::string reply = send("FRAMESRVGUI", text);
  if (xtalmath::trim_right(reply) != "MESSAGE_RECEIVED") write_log_line(" Message not received");
}

}  // namespace

std::string send_platform_message(std::string_view window_class, std::string_view text) {
  return winkit::SENDSYSTEMMESSAGE(window_class, text);
}

int menu_window_height(const std::filesystem::path& home) {
  if (home.empty()) return 140;
  std::ifstream in(home / "orvex.ini", std::ios::binary);
  std::string line;
  while (in && std::getline(in, line)) {
    line = line.substr(0, std::min<std::size_t>(line.size(), 80));
    if (line.find("MenuWindowHeight=") == std::string::npos) continue;
    int value = 140;
    try {
      if (line.size() <= 17 || fortio::read_list(std::string_view(line).substr(17), value) < 1) return 140;
    } catch (const fortio::Error&) {
      return 140;
    }
    return std::clamp(value, 130, 200);
  }
  return 140;
}

std::vector<std::string> waiting_lines(const std::filesystem::path& folder) {
  return {" This is FRAMESRV, the conversion server of the CCD data processing. It waits for the CCD panel",
          " (ccdpanel, Data > Area Detectors > Process Data in Orvex), whose Run button asks it to convert the Denzo",
          " integration files (*.x) of the scan sets that framesrv.ins names in the structure folder",
          " " + folder.string(),
          " into framesrv.sad and framesrv_hkl.unimerge. Its progress and the panel's messages appear here.",
          " " + std::string(usage_words),
          " "};
}

StartWords start_words(const std::vector<std::string>& arguments, const std::filesystem::path& folder) {
  if (!arguments.empty())
    return {"framesrv: it takes no arguments (given: " + arguments.front() + (arguments.size() > 1 ? " ..." : "") +
                "); " + usage_words,
            2};
  // The panel listens before it starts its server: a start without it is a start by hand.
  if (gui::class_answers("FRAMESRVGUI")) return {};
  return {"framesrv: no CCD panel waits for this server in " + folder.string() +
              "; framesrv is the conversion server of the KappaCCD processing chain of Orvex, which the CCD panel "
              "(Data > Area Detectors > Process Data) starts; " +
              usage_words,
          -1};
}

int open_log_window(const std::filesystem::path& home) {
  int width = 0, height = 0;
  winkit::GETWINDOWSIZE(width, height);
  const int menu = menu_window_height(home);
  const int handle = winkit::CREATECLEARWINWINDOW("CCD Data Processing", 0, menu, width, height - menu);
  winkit::SETDEFAULTWINDOW(handle);
  return handle;
}

void write_log_line(std::string_view line) {
  if (gui::OutputWindow* w = gui::default_output_window()) w->write_line(line);
}

int run_server(ServerOptions options) {
  gui::ensure_application();
  FrameTable table;  // kept for the life of the server, as the frames' headers are
  bool first_window = true;
  int status = 0;
  const auto starting = [&]() -> int {
    // A server that has not the project's channel would run unseen by the panel, and a panel's Run would
    // reach the server that has it.
    if (first_window && !gui::receives_messages(server_class)) {
      gui::say_at_start("framesrv", gui::class_answers(server_class)
                                        ? "framesrv: another FRAMESRV already serves the CCD panel of " +
                                              options.folder.string() + ": this one cannot take its messages and ends"
                                        : "framesrv: the CCD panel's messages cannot reach this server (the line "
                                          "above says why): it ends");
      status = 1;
      return 0;
    }
    open_log_window(options.home);
    write_log_line(" Server window opened at " + syskit::TIME() + " on " + padded80(syskit::FDATE()).substr(0, 30));
    write_log_line(" ");
    // Whoever starts the server by hand sees what it is before the panel's first message comes.
    if (first_window)
      for (const std::string& line : waiting_lines(options.folder)) write_log_line(line);
    first_window = false;
    return 2;
  };
  const auto on_message = [&]() -> int {
    winkit::TEMP_YIELD();
    const std::string text = winkit::CLEARWINSTRING("MESSAGE_TEXT");
    winkit::SENDREPLYMESSAGE("MESSAGE_RECEIVED");
    if (is_command(text, "KILL_SERVER")) {
      if (options.kill) {
        options.kill();
        return 0;
      }
      winkit::ABORTPROGRAM(0);
    }
    if (is_command(text, "FRAMESRV")) {
      report(options.send, "PROGRAM_STARTED");
      write_log_line(" Framesrv starting");
      bool converted = false;
      // The converted files are the project's: not written beside another run.
      const orvex::ProjectFolderHold hold(options.folder.string());
      try {
        if (!hold.held())
          write_log_line(" Framesrv stopped: " + orvex::refusal_line(*hold.refusal(), "The conversion"));
        else
          converted = run_conversion(options.folder, table, write_log_line).converted;
      } catch (const std::exception& e) {
        // A file that cannot be written or read ends the run; the panel still hears that it stopped.
        write_log_line(" Framesrv stopped: " + std::string(e.what()));
      }
      refresh_log();
      // The merge goes on only from reflection files this run wrote, never from an earlier run's.
      if (converted) report(options.send, "UNIMERGE");
      report(options.send, "MAXIMIZE_WINDOW");
      report(options.send, "PROGRAM_STOPPED");
      return 2;
    }
    if (is_command(text, "OPEN_WINDOW")) {
      starting();
      return 2;
    }
    write_log_line(log_line(text));
    refresh_log();
    return 2;
  };
  // One server for each project: its panel's messages, and no other project's.
  gui::bind_class_to_folder(server_class, options.folder.string());
  dlgkit::OVXWINDOWPROPERTIESW("invisible");
  dlgkit::OVXDEFINECLASSNAMEW(server_class);
  dlgkit::OVXDEFINEMESSAGECALLBACKW(on_message);
  dlgkit::OVXSTARTINGCALLBACKW(starting);
  int result = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
  return status;
}

}  // namespace framesrv
