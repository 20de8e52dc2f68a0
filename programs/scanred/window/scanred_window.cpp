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

// `said`: the words go to standard error as well, where a terminal shows them beside the box on the screen
// (what the program lacks when started bare). Where nobody can click they are said once: by the box that
// prints itself, else on standard error.
void information_message(std::string text, bool said = false) {
  text.erase(text.find_last_not_of(' ') + 1);
  gui::ensure_application();
  // Where nobody can click, the box would wait for ever, unless boxes print themselves there.
  const char* boxes = std::getenv("ORVEX_HEADLESS_MESSAGES");
  const bool attended = !gui::unattended();
  const bool box = attended || (boxes && std::string_view(boxes) == "stdout");
  if ((said && attended) || !box) std::cerr << "scanred: " << gui::coded_text_to_plain(text) << '\n';
  if (!box) return;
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
  } catch (const MissingInstructions& e) {
    // Started bare (by hand, in another folder): what the program is and where its instructions come from,
    // as the other programs of the suite say it.
    std::string text = orvex::literal_text(e.what());
    text += "%nl";
    for (const std::string& line : missing_instructions_lines()) text += "%nl" + line;
    information_message(text, true);
    return 1;
  } catch (const std::exception& e) {
    // Faults the run does not name itself (a file that cannot be written) are shown the same way.
    information_message(orvex::literal_text(e.what()));
    return 1;
  }
}

}  // namespace scanred
