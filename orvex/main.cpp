// orvex32: the main program. Start-up up to the main window, then the window system runs the program.
#include "orvex/core/core_windows.hpp"
#include "orvex/core/fatal.hpp"
#include "orvex/core/ini_file.hpp"
#include "orvex/core/locate.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/shell/main_window.hpp"
#include "orvex/shell/preferences.hpp"
#include "orvex/shell/startup.hpp"
#include "orvex/subsystems.hpp"

#include "gui/app.hpp"
#include "gui/driver.hpp"
#include "gui/message_box.hpp"
#include "gui/messaging.hpp"
#include "gui/winio.hpp"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Without a display and with ORVEX_HEADLESS_MESSAGES=stdout the boxes of the program print their caption
// and text and take their default answer, as the window engine's own boxes do, so that a start-up fault
// shows in a terminal or a test log instead of waiting for a click nobody can give.
std::unique_ptr<orvex::ScopedMessageObserver> headless_messages() {
  const char* mode = std::getenv("ORVEX_HEADLESS_MESSAGES");
  if (!mode || std::string_view(mode) != "stdout" || gui::has_display()) return nullptr;
  return std::make_unique<orvex::ScopedMessageObserver>([](char kind, std::string_view text) {
    std::cout << (kind == 'F' ? "Orvex File Check" : "Orvex Message") << '\n'
              << gui::coded_text_to_plain(text) << std::endl;
    return kind == 'N' ? 2 : 1;
  });
}

// The one argument: a file of the project to open. It is made absolute here, while the folder the
// program was started in is still the current one. An empty or blank argument stays as it is: it names no
// file, which the start-up says, where taking it for none would open the last project of the history.
std::optional<std::string> project_argument(int argc, char** argv) {
  if (argc < 2 || !argv[1]) return std::nullopt;
  const std::string given(argv[1]);
  if (given.find_first_not_of(" \t") == std::string::npos) return given;
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::absolute(given, ec);
  return ec ? given : path.lexically_normal().string();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvex;
  gui::set_command_line(argc, argv);
  gui::ensure_application();
  // The programs started from here (hkl, ccdpanel ...) talk to this orvex32 only, never to another one of
  // the same user; a program started alone still reaches the first orvex32 on a screen, which also listens
  // for it. A run that nobody watches (no screen, or a driver script) is not that one: such a message would
  // open a window there (a space group to confirm) that nobody answers, after its own job.
  gui::begin_message_scope("orvex32");
  if (gui::has_display() && !gui::driver().runs_script()) gui::listen_outside_scope("ORVEXMAIN");
  install_core_windows();
  const auto messages = headless_messages();
  try {
    begin_main_program();
    PROJECT_STATE.command_line = project_argument(argc, argv);
    OVXGETPROGRAMNAME(PROJECT_STATE.program_path);
    install_subsystems();

    OVXINITIALISE();
    OVXSTARTSOUND();
    locate_outside_programs();
    OVXCHECKWEBUPDATE();
    // What the searches found (and the new LastLoadTime) is kept for the next start.
    WRITEINITFILE();
    return run_main_window();
  } catch (const ProgramEnd& end) {
    return end.code();
  } catch (const std::exception& e) {
    std::cerr << "orvex32: " << e.what() << '\n';
    return 1;
  }
}
