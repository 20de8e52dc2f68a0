// FACEPREP's invisible window: the run happens in its starting callback, the lines go to the CCD chain's
// log window and a missing coefficient is asked for in the "Gaussian Input" dialog.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace faceprep {

// Sends one line to the log window; the default goes to the window class FRAMESRVSERVER.
using LogSender = std::function<void(std::string_view)>;
void send_to_log_window(std::string_view line);

// The two command-line words (wavelength, mu); blank when absent.
std::array<std::string, 2> command_words(int argc, char** argv);

// The dialog: 1 OK (the three values copied back), otherwise nothing changed.
bool GETINFO(double& wavelength, double& mu, std::string& contents);

// The whole program in `folder`; the element table comes from the installation's data folder next to
// `program`. Returns 0 when faces.def was written, else 1 after saying why on standard error and in the log
// window. Where nobody can see the dialog, it is not shown.
int run_program(const std::array<std::string, 2>& words, const std::filesystem::path& folder,
                const std::filesystem::path& program, const LogSender& send = send_to_log_window);

}  // namespace faceprep
