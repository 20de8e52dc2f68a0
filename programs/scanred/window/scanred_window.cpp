#include "scanred_window.hpp"

#include <exception>
#include <string>

#include "gui/app.hpp"
#include "gui/message_box.hpp"
#include "scanred/scanred.hpp"

namespace scanred {
namespace {

void information_message(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  gui::ensure_application();
  gui::MessageBoxOptions options;
  options.beep = true;
  gui::message_box("Orvex Error Message", text + "%2nl", gui::Icon::warning, std::vector<std::string>{" OK "}, options);
}

}  // namespace

int run_program(const std::filesystem::path& folder) {
  try {
    run(folder);
    return 0;
  } catch (const std::exception& e) {
    // Faults the run does not name itself (a file that cannot be written) are shown the same way.
    information_message(e.what());
    return 1;
  }
}

}  // namespace scanred
