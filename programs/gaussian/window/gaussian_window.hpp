// gaussian's invisible window: the run happens in its starting callback, the progress goes to the CCD
// chain's log window and an error shows the program's error box.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace gaussian {

// Sends one line to the log window; the default goes to the window class FRAMESRVSERVER.
using LogSender = std::function<void(std::string_view)>;
void send_to_log_window(std::string_view line);

// The command-line words as the run reads them: up to three, blank when absent.
std::array<std::string, 3> command_words(int argc, char** argv);

// The whole program in `folder`: 0 when the run finished, 1 after the error box was closed (or, where
// nobody can see it, once the reason is on standard error).
int run_program(const std::array<std::string, 3>& words, const std::filesystem::path& folder,
                const LogSender& send = send_to_log_window);

}  // namespace gaussian
