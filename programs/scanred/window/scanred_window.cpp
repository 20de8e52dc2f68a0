#include "scanred_window.hpp"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "gui/app.hpp"
#include "gui/message_box.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/project_lock.hpp"
#include "scanred/scanred.hpp"

namespace scanred {
namespace {

void information_message(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  gui::ensure_application();
  // Where nobody can click, the box would wait for ever, unless boxes print themselves there.
  const char* boxes = std::getenv("ORVEX_HEADLESS_MESSAGES");
  if (gui::unattended() && !(boxes && std::string_view(boxes) == "stdout")) {
    std::cerr << "scanred: " << text << '\n';
    return;
  }
  gui::MessageBoxOptions options;
  options.beep = true;
  gui::message_box("Orvex Error Message", text + "%2nl", gui::Icon::warning, std::vector<std::string>{" OK "}, options);
}

}  // namespace

int run_program(const std::filesystem::path& folder) {
  // The corrected profiles and the listing are the project's: not written beside another run.
  const orvex::ProjectFolderHold hold(folder.string());
  if (!hold.held()) {
    information_message(orvex::literal_text(orvex::refusal_line(*hold.refusal(), "SCANRED")));
    return 1;
  }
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
