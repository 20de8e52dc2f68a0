// orvex32: the main program. Start-up up to the main window, then the window system runs the program.
#include "orvex/core/core_windows.hpp"
#include "orvex/core/fatal.hpp"
#include "orvex/core/jobs.hpp"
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
bool headless_to_stdout() {
  const char* mode = std::getenv("ORVEX_HEADLESS_MESSAGES");
  return mode && std::string_view(mode) == "stdout" && !gui::has_display();
}

std::unique_ptr<orvex::ScopedMessageObserver> headless_messages() {
  if (!headless_to_stdout()) return nullptr;
  return std::make_unique<orvex::ScopedMessageObserver>([](char kind, std::string_view text) {
    std::cout << (kind == 'F' ? "Orvex File Check" : "Orvex Message") << '\n'
              << gui::coded_text_to_plain(gui::names_shortened(text)) << std::endl;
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

// Without a screen the windows are shown off screen, where only a driver script acts on them: without one
// nothing ever would, and the program would wait, silent, until it was killed. Such a run is told how a run
// without a screen goes, and ends. `boxes_print`: the run's boxes print and answer themselves, so that the
// start-up has said what it found before this is said.
[[noreturn]] void end_without_screen_or_script(bool boxes_print) {
  std::cerr << gui::no_screen_words("orvex32", boxes_print) << "\n"
            << "Without a screen, a driver script acts for the user and the messages print, as the README tells ("
            << orvex::installation_folders(orvex::PROJECT_STATE.program_path).system_files
            << "README.md, \"Driving the windows from a script\"); the main job on a project of your own:\n"
            << "  ORVEX_HEADLESS_MESSAGES=stdout ORVEX_DRIVER_SCRIPT=examples/autostart.driver orvex32 "
               "/data/abc/abc.ins"
            << std::endl;
  orvex::end_program_now(1);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvex;
  gui::set_command_line(argc, argv);
  gui::ensure_application();
  OVXGETPROGRAMNAME(PROJECT_STATE.program_path);
  gui::start_windowed_program("orvex32");
  const bool nothing_acts = !gui::someone_can_act();
  if (nothing_acts && !headless_to_stdout()) end_without_screen_or_script(false);
  // The suite's programs that a run without a screen starts are its own: they run headless as it does.
  if (!gui::has_display()) gui::mark_headless_run();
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
    install_subsystems();

    OVXINITIALISE();
    OVXSTARTSOUND();
    locate_outside_programs();
    OVXCHECKWEBUPDATE();
    // What the searches found (and the new LastLoadTime) is kept for the next start.
    WRITEINITFILE();
    if (nothing_acts) end_without_screen_or_script(true);
    return run_main_window();
  } catch (const ProgramEnd& end) {
    return end.code();
  } catch (const std::exception& e) {
    std::cerr << "orvex32: " << e.what() << '\n';
    return 1;
  }
}
