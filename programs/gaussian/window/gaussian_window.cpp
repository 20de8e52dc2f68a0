#include "gaussian_window.hpp"

#include <iostream>

#include "dlgkit/frame.hpp"
#include "gaussian/gaussian.hpp"
#include "gui/app.hpp"
#include "gui/message_box.hpp"
#include "gui/messaging.hpp"
#include "orvex/core/project_lock.hpp"
#include "winkit/messages.hpp"
#include "xtalmath/text.hpp"

namespace gaussian {
namespace {

// Each line goes out as a full 255-character text, as the log window expects.
void send_padded(const LogSender& send, std::string line) {
  line.resize(255, ' ');
  send(line);
}

// The box's message and, below it, what it was in particular and what the user may do: a message box as
// every program of the suite shows one, on the middle of the screen with its icon and one line a line.
void error_box(int message, const std::string& detail, const std::vector<std::string>& explanation) {
  std::string text = message_text(message).substr(0, 200) + (detail.empty() ? "" : "%nl" + detail);
  if (!explanation.empty()) text += "%nl";
  for (const std::string& line : explanation) text += "%nl" + line;
  gui::message_box("GAUSSIAN Error Message", text, gui::Icon::error, gui::Buttons::ok);
}

}  // namespace

std::string result_text(const RunOutcome& outcome, const std::filesystem::path& folder) {
  std::string text = "Finished GAUSSIAN absorption correction%nl";
  if (outcome.stopped)
    text += "It stopped: more than " + std::to_string(max_flagged) + " reflections of " + outcome.input +
            " disagree with the cell and their direction cosines (see gaussian.lst); no corrected file is written";
  else
    text += std::to_string(outcome.corrected) + (outcome.corrected == 1 ? " reflection" : " reflections") + " of " +
            outcome.input + " corrected for absorption into " + outcome.output + ", transmission factors " +
            xtalmath::fixed(outcome.a_min, 5) + " to " + xtalmath::fixed(outcome.a_max, 5);
  text += " (in " + folder.string() +
          ").%nlThe listing is gaussian.lst, the reflections for XD gaussian_hkl.xd and "
          "the CIF items gaussian.cif.";
  for (const std::string& note : outcome.notes) text += "%nl" + note;
  return text;
}

bool send_to_log_window(std::string_view line) {
  return winkit::SENDSYSTEMMESSAGE("FRAMESRVSERVER", line) == gui::kMessageReceived;
}

std::array<std::string, 3> command_words(int argc, char** argv) {
  std::array<std::string, 3> words;
  for (int i = 1; i < argc && i <= 3; ++i) words[static_cast<std::size_t>(i - 1)] = std::string(argv[i]).substr(0, 255);
  return words;
}

int run_program(const std::array<std::string, 3>& words, const std::filesystem::path& folder, const LogSender& log) {
  gui::ensure_application();
  int status = 0;
  // Started alone, by hand or from a desktop, gaussian has no log window of the CCD chain to show its lines:
  // the result is then said at the end, unless orvex32 started it, which tells the result itself.
  bool unheard = false;
  const LogSender send = [&](std::string_view line) {
    if (log(line)) return true;
    unheard = true;
    return false;
  };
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
  const auto starting = [&]() -> int {
    const RunOutcome outcome = run_gaussian(folder, words, [&](const std::string& line) { send_padded(send, line); });
    if (outcome.message != 0) {
      // The particulars go to the box, the chain's log window and the terminal.
      std::cerr << "gaussian: " << gui::coded_text_to_plain(message_text(outcome.message)) << " (" << outcome.detail
                << ")\n";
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
    if (unheard && gui::message_scope().empty()) {
      if (gui::unattended())
        std::cout << "gaussian: " << gui::coded_text_to_plain(result_text(outcome, folder)) << std::endl;
      else
        gui::message_box("GAUSSIAN", result_text(outcome, folder), gui::Icon::information, gui::Buttons::ok);
    }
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
