#include "orvex/refine/folder_tidy_window.hpp"

#include "dlgkit/dlgkit.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/refine/folder_tidy.hpp"
#include "syskit/file_info.hpp"
#include "syskit/resolve.hpp"
#include "syskit/text_file.hpp"
#include "winkit/state.hpp"
#include "xtalmath/text.hpp"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace orvex {

namespace {

// The files still to ask about and the one on show, while the window is open.
struct TidyState {
  std::vector<std::string> files;
  std::size_t at = 0;
  std::string shown;
};

TidyState& tidy() {
  static TidyState state;
  return state;
}

int next_file() {
  TidyState& t = tidy();
  if (++t.at >= t.files.size()) return 0;
  t.shown = t.files[t.at];
  winkit::WINDOWUPDATECHAR(t.shown);
  return 2;
}

int sized(const std::string& text) {
  return static_cast<int>(std::lround(0.65 * static_cast<double>(xtalmath::trim(text).size())));
}

}  // namespace

void RUN_TIDY() {
  const std::string definition = FILEPATH("TIDY.DEF");
  if (!syskit::is_file(definition)) {
    OVXINFOMESSAGE("Cannot open request file TIDY.DEF");
    return;
  }
  std::string text;
  try {
    text = syskit::read_text_file(definition);
  } catch (const std::exception&) {
    OVXINFOMESSAGE("Cannot open request file TIDY.DEF");
    return;
  }
  const std::vector<std::string> patterns = tidy_keep_patterns(text, PROJECT_STATE.structure_name);
  if (patterns.empty()) {
    OVXINFOMESSAGE("No saved files in TIDY.DEF !");
    return;
  }
  TidyState& t = tidy();
  t = TidyState{tidy_candidates(PROJECT_STATE.structure_folder, patterns), 0, {}};
  if (t.files.empty()) {
    // The folder looked in, and why it offers nothing.
    const std::string folder(xtalmath::trim(PROJECT_STATE.structure_folder));
    std::error_code ec;
    const bool empty = std::filesystem::is_empty(folder, ec) || ec;
    OVXINFOMESSAGE("Nothing to do !%nl" +
                   (empty ? literal_text(folder) + " holds no file."
                          : "Every file in " + literal_text(folder) + " is one that TIDY.DEF keeps."));
    return;
  }
  t.shown = t.files.front();

  std::string reading = ("Reading SAVE instructions from : " + definition).substr(0, 80);
  char count[16];
  std::snprintf(count, sizeof count, "%3zu", t.files.size());
  const std::string to_delete = std::string(count) + (t.files.size() == 1 ? " file to delete" : " files to delete");
  dlgkit::OVXOPENDIALOGBOXW("Orvex Tidy Facility");
  dlgkit::OVXWRITESTRINGW(std::string_view(reading), sized(reading), 0);
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXWRITESTRINGW(std::string_view(to_delete), sized(to_delete), 0);
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXWRITESTRINGW(std::string_view("Delete this file :"), 10, 0);
  // Shown, not edited: the file deleted is always the one asked about.
  dlgkit::OVXWRITESTRINGW(t.shown, 30, 0);
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXRIGHTJUSTIFYW();
  int grey = 1;
  dlgkit::OVXBUTTONEXW("&Yes", 10, 1, 1, 0, grey, [] {
    ERASE_FILE(FULLPATH(tidy().files[tidy().at]));
    return next_file();
  });
  dlgkit::OVXBUTTONEXW("&No", 10, 0, 1, 0, grey, [] { return next_file(); });
  dlgkit::OVXBUTTONW("&Quit", 10, 0);
  int result = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
  t = TidyState{};
}

}  // namespace orvex
