#include "gaussian_window.hpp"

#include <iostream>

#include "dlgkit/buttons.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "gaussian/gaussian.hpp"
#include "gui/app.hpp"
#include "gui/message_box.hpp"
#include "orvex/core/project_lock.hpp"
#include "winkit/messages.hpp"

namespace gaussian {
namespace {

// Each line goes out as a full 255-character text, as the log window expects.
void send_padded(const LogSender& send, std::string line) {
  line.resize(255, ' ');
  send(line);
}

// The box's message and, below it, what it was in particular and what the user may do.
void error_box(int message, const std::string& detail, const std::vector<std::string>& explanation) {
  int result = 0, ctl = 0;
  std::string text = message_text(message).substr(0, 200) + (detail.empty() ? "" : "%nl" + detail);
  if (!explanation.empty()) text += "%nl";
  for (const std::string& line : explanation) text += "%nl" + line;
  dlgkit::OVXOPENDIALOGBOXW("GAUSSIAN Error Message");
  dlgkit::OVXTEXTW(text);
  dlgkit::OVXFORMFEEDW();
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXCENTERW();
  dlgkit::OVXBUTTONW("OK", 10, 1);
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
}

}  // namespace

void send_to_log_window(std::string_view line) { winkit::SENDSYSTEMMESSAGE("FRAMESRVSERVER", line); }

std::array<std::string, 3> command_words(int argc, char** argv) {
  std::array<std::string, 3> words;
  for (int i = 1; i < argc && i <= 3; ++i) words[static_cast<std::size_t>(i - 1)] = std::string(argv[i]).substr(0, 255);
  return words;
}

int run_program(const std::array<std::string, 3>& words, const std::filesystem::path& folder, const LogSender& send) {
  gui::ensure_application();
  send_padded(send, "");
  send_padded(send, " Starting GAUSSIAN absorption correction ....");
  send_padded(send, "");
  // The corrected file and its CIF are the project's: not written beside another run. Held before the
  // program's window takes its name, so that a second gaussian in the folder hears from the lock which run
  // works there, not that the window's name is the first one's.
  const orvex::ProjectFolderHold hold(folder.string());
  if (!hold.held()) {
    for (const std::string& line : orvex::refusal_lines(*hold.refusal(), "GAUSSIAN")) {
      std::cerr << "gaussian: " << line << '\n';
      send_padded(send, " " + line);
    }
    if (!gui::unattended())
      gui::message_box("GAUSSIAN Error Message", orvex::refusal_box_text(*hold.refusal(), "GAUSSIAN"), gui::Icon::error,
                       gui::Buttons::ok);
    return 1;
  }
  int status = 0;
  const auto starting = [&]() -> int {
    const RunOutcome outcome = run_gaussian(folder, words, [&](const std::string& line) { send_padded(send, line); });
    if (outcome.message != 0) {
      // The particulars go to the box, the chain's log window and the terminal.
      std::cerr << "gaussian: " << message_text(outcome.message) << " (" << outcome.detail << ")\n";
      for (const std::string& line : outcome.explanation) std::cerr << line << '\n';
      send_padded(send, " GAUSSIAN stopped: " + outcome.detail);
      for (const std::string& line : outcome.explanation) send_padded(send, " " + line);
      // The box would wait for a click nobody can give; the terminal has heard the reason.
      if (!gui::unattended()) error_box(outcome.message, outcome.detail, outcome.explanation);
      status = 1;
      return 0;
    }
    send_padded(send, "");
    send_padded(send, " Finished GAUSSIAN absorption correction");
    return 0;
  };
  int result = 0, ctl = 0;
  dlgkit::OVXWINDOWPROPERTIESW("invisible");
  dlgkit::OVXDEFINECLASSNAMEW("GAUSSIANEXEC");
  dlgkit::OVXSTARTINGCALLBACKW(starting);
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
  return status;
}

}  // namespace gaussian
