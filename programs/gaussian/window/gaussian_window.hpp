// gaussian's invisible window: the run happens in its starting callback, the progress goes to the CCD
// chain's log window and an error shows the program's error box.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "gaussian/gaussian.hpp"

namespace gaussian {

// Sends one line to the log window; the default goes to the window class FRAMESRVSERVER. True when a log
// window took it.
using LogSender = std::function<bool(std::string_view)>;
bool send_to_log_window(std::string_view line);

// The command-line words as the run reads them: up to three, blank when absent.
std::array<std::string, 3> command_words(int argc, char** argv);

// What a finished run did, in the words of the box that a user who started gaussian alone sees (no log
// window of the CCD chain took its lines): the reflections corrected and the files written in `folder`.
std::string result_text(const RunOutcome& outcome, const std::filesystem::path& folder);

// The whole program in `folder`: 0 when the run finished, 1 after the error box was closed (or, where
// nobody can see it, once the reason is on standard error). A finished run that no log window heard and
// that orvex32 did not start says its result in a box (on standard output where nobody can see one).
int run_program(const std::array<std::string, 3>& words, const std::filesystem::path& folder,
                const LogSender& send = send_to_log_window);

}  // namespace gaussian
