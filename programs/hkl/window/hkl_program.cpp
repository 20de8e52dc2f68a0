#include "hkl_program.hpp"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "control_panel.hpp"
#include "dlgkit/frame.hpp"
#include "gui/app.hpp"
#include "gui/output_window.hpp"
#include "gui/start_words.hpp"
#include "orvex/core/project_lock.hpp"
#include "orvex/reflections/progress_window.hpp"
#include "winkit/events.hpp"
#include "winkit/screen.hpp"
#include "winkit/text_windows.hpp"

namespace hkl {

std::vector<std::string> command_words(int argc, char** argv) {
  std::vector<std::string> words;
  // Whole: the project's reflection file is its ID (up to 80 characters) and ".hkl", or a full path.
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  return words;
}

int menu_area_height() {
  const char* home = std::getenv("ORVEXDIR");
  if (home == nullptr || std::string_view(home).find_first_not_of(' ') == std::string_view::npos) return 140;
  return menu_window_height(std::filesystem::path(home) / "orvex.ini");
}

RunOutcome run_program(const std::vector<std::string>& words, const std::filesystem::path& folder) {
  const std::optional<CommandLine> command = parse_command_line(words);
  if (!command) {
    gui::say_at_start("hkl",
                      "hkl: no reflection file named; usage: hkl FILE.hkl [FILE.ins] [-auto] [-s] [-l] [-r] [-g]");
    return {RunEnd::usage, {}, 0};
  }
  gui::ensure_application();
  RunOutcome outcome;
  const auto starting = [&]() -> int {
    int width = 0, height = 0;
    winkit::GETWINDOWSIZE(width, height);
    const int top = menu_area_height();
    const int handle = winkit::CREATECLEARWINWINDOW("HKL Tool", 0, top, width, std::max(200, height - top));
    winkit::SETDEFAULTWINDOW(handle);
    RunWindows windows;
    windows.show = [handle](std::string_view line) {
      if (gui::OutputWindow* w = gui::find_output_window(handle)) w->write_line(line);
    };
    windows.reading_starts = [] { orvex::open_import_progress("Reading reflection file ....", 40); };
    windows.reading_progress = [](double fraction) { orvex::set_import_progress(fraction); };
    windows.reading_ends = [] { orvex::close_import_progress(); };
    windows.confirm = [handle, &windows](PanelSettings& s) {
      winkit::UPDATETEXTWINDOW(handle);
      if (gui::unattended()) {
        // The panel would wait for a click that cannot come.
        windows.show("No display to show the control panel on: the lattice type and Laue class found are taken");
        return true;
      }
      return confirm_settings(s);
    };
    windows.report = [](std::string_view symbol) { report_space_group(symbol); };
    {
      // The listing and the instruction file handed over are the project's: not written beside another run.
      const orvex::ProjectFolderHold hold(folder.string());
      if (hold.held()) {
        outcome = run_hkl(*command, folder, windows);
      } else {
        for (const std::string& line : orvex::refusal_lines(*hold.refusal(), "hkl")) windows.show(line);
        outcome.end = RunEnd::no_listing;
      }
    }
    winkit::UPDATETEXTWINDOW(handle);
    // On a screen the results stay in view until their reader closes the window; the program would
    // otherwise take them away the moment they are written. Without one nobody reads them there.
    if (gui::has_display()) {
      if (gui::OutputWindow* w = gui::find_output_window(handle)) {
        w->write_line("");
        // A run that stopped on its input wrote no listing.
        w->write_line(outcome.end == RunEnd::finished ? "The listing is in hkl.lst. Close this window to end hkl."
                                                      : "Close this window to end hkl.");
        w->refresh();
      }
      for (gui::OutputWindow* w = gui::find_output_window(handle); w && w->is_open();
           w = gui::find_output_window(handle)) {
        winkit::TEMP_YIELD();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    return 0;
  };
  int result = 0, control = 0;
  dlgkit::OVXWINDOWPROPERTIESW("invisible");
  dlgkit::OVXSTARTINGCALLBACKW(starting);
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, control);
  return outcome;
}

int exit_status(const RunOutcome& outcome) {
  switch (outcome.end) {
  case RunEnd::finished: return 0;
  case RunEnd::usage: return 2;
  default: return 1;
  }
}

}  // namespace hkl
