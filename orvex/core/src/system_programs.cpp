/*
 * Starts outside programs by menu number. LAUNCHSYSTEMPROGRAM turns the number into a slot of
 * EXTERNAL_PROGRAM_TABLE, splits the slot's text into words, looks for an installed program and
 * starts it detached. A generic file opener such as xdg-open does nothing useful without a file or
 * address, so for the browser and the two viewers a target is chosen first and the desktop is
 * asked whether it can open it. When something is lacking, the user usually gets a message instead
 * of a start. install_system_programs ties the numbers to the menu.
 */
#include "orvex/core/system_programs.hpp"

#include "orvex/core/file_utils.hpp"
#include "orvex/core/ini_file.hpp"
#include "orvex/core/locate.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/routines.hpp"
#include "orvex/core/system_utils.hpp"
#include "syskit/command_line.hpp"
#include "syskit/process.hpp"
#include "xtalmath/text.hpp"

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

namespace orvex {

namespace {

struct SystemApplication {
  int slot;  // of EXTERNAL_PROGRAM_TABLE; 0 for the map viewer of the programs folder
  std::string_view name;
};

// A row's position, counted from 1, is the number the menu uses. opener_target tests for 5, 7 and
// 8 and LAUNCHSYSTEMPROGRAM for 9, so moving or inserting a row means changing those numbers too.
constexpr std::array<SystemApplication, 9> applications = {{
    {program_slot::CommandPrompt, "TERMINAL"},
    {program_slot::Telnet, "TELNET"},
    {program_slot::Ftp, "FTP"},
    {program_slot::EMail, "E-MAIL"},
    {program_slot::WebBrowser, "HTML-BROWSER"},
    {program_slot::EditorCommandLine, "EDITOR"},
    {program_slot::GraphicsViewer, "GRAPHICS-VIEWER"},
    {program_slot::VrmlViewer, "VRML-VIEWER"},
    {0, "RHOSCOPE"},
}};

}  // namespace

// An empty name marks a number outside the table; LAUNCHSYSTEMPROGRAM then returns without a
// message.
std::string_view system_application_name(int n) {
  if (n < 1 || n > static_cast<int>(applications.size())) return {};
  return applications[static_cast<std::size_t>(n - 1)].name;
}

// Gives the program and its arguments as separate words, or an empty list for a number outside the
// table or a blank slot. The editor goes through text_editor_command instead of reading its slot
// here.
std::vector<std::string> system_application_command(int n) {
  if (n < 1 || n > static_cast<int>(applications.size())) return {};
  const SystemApplication& app = applications[static_cast<std::size_t>(n - 1)];
  if (app.slot == program_slot::EditorCommandLine) return text_editor_command();
  if (app.slot == 0) {
    std::vector<std::string> command = {EXEPATH("rhoscope")};
    const std::string current = CURRENT_MAP_FILE();
    const std::string_view map = short_name(current);
    // file_argument keeps a map name that begins with a dash from being read as an option.
    if (!map.empty()) command.push_back(file_argument(map));
    return command;
  }
  return slot_program_command(app.slot);
}

// An empty result means that the slot is blank, and callers take it as "not configured".
std::vector<std::string> slot_program_command(int slot) {
  const std::string text(xtalmath::trim(EXTERNAL_PROGRAM_TABLE[slot]));
  if (text.empty()) return {};
  try {
    return syskit::split_command_line(text);
  } catch (const std::invalid_argument&) {
    // An unclosed quote: the start reports the slot's text as it stands.
    return {text};
  }
}

namespace {

namespace fs = std::filesystem;

// The first line that `xdg-mime query ...` prints; nullopt when xdg-mime cannot be run.
std::optional<std::string> xdg_mime_query(const std::vector<std::string>& arguments) {
  const auto xdg_mime = syskit::search_path("xdg-mime");
  if (!xdg_mime) return std::nullopt;
  // mkstemp replaces the X characters in place and creates the file. The descriptor is closed at
  // once because the child process is given the file by name.
  char name[] = "/tmp/orvex-xdg-mime-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) return std::nullopt;
  ::close(fd);
  // Three results are kept apart: nullopt when the query could not be run, an empty string when it
  // ran and failed or printed a blank first line, and otherwise the trimmed first line.
  std::optional<std::string> answer;
  try {
    syskit::Command command(xdg_mime->string(), arguments);
    command.output_file = name;
    command.input_file = "/dev/null";
    if (syskit::run_process(command).success()) {
      std::ifstream in(name);
      std::string line;
      std::getline(in, line);
      answer = std::string(xtalmath::trim(line));
    } else {
      answer = std::string();
    }
  } catch (const std::exception&) {}
  // The error_code form keeps a failed removal from throwing and losing the answer.
  std::error_code ec;
  fs::remove(name, ec);
  return answer;
}

std::vector<std::string> with_arguments(std::vector<std::string> command, const std::string& file) {
  if (!file.empty()) command.push_back(file);
  return command;
}

// The first word is the program and the rest are its arguments. An empty command gives -1 and
// starts nothing.
int start_command(std::vector<std::string> command) {
  if (command.empty()) return -1;
  const std::string program = command.front();
  command.erase(command.begin());
  return OVXSYSCALL1(program, command, start_detached);
}

// What a system application is given when its program is a file opener, and what is said without it.
struct OpenerTarget {
  std::string file;
  std::string nothing;
};
// Numbers without a case return two empty strings. The empty message is the sign for
// LAUNCHSYSTEMPROGRAM to take the ordinary route, so a new case must fill it.
OpenerTarget opener_target(int n) {
  const std::string folder(xtalmath::trim(PROJECT_STATE.structure_folder));
  switch (n) {
  case 5: {
    std::string home(xtalmath::trim(WEB_LINK_TABLE[web_link::Home]));
    if (home.empty()) home = default_web_link(web_link::Home);
    return {home, "The web browser of the settings opens addresses only, and no home page address is set."};
  }
  case 7:
    return {newest_project_file({"png", "jpg", "jpeg", "bmp", "gif", "svg", "tif", "tiff"}),
            "There is no picture in the project folder " + folder +
                ".%nlThe plots and the CONTOUR window save their pictures there (PNG or BMP)."};
  case 8:
    return {newest_project_file({"wrl", "vrml"}),
            "There is no VRML model (*.wrl) in the project folder " + folder + "."};
  default: return {};
  }
}

}  // namespace

bool is_file_opener(std::string_view program) {
  // Only the last part of the path is compared, so /usr/bin/xdg-open counts as xdg-open. The
  // comparison is exact and minds upper and lower case.
  const std::string name = fs::path(std::string(xtalmath::trim(program))).filename().string();
  for (std::string_view opener : {"xdg-open", "gio", "gnome-open", "kde-open", "kde-open5", "kfmclient", "exo-open",
                                  "mimeopen", "see", "run-mailcap", "open"})
    if (name == opener) return true;
  return false;
}

// The extensions must be given in lower case and without the dot. Subfolders are not searched, and
// the result is empty when nothing matches or no project folder is set.
std::string newest_project_file(const std::vector<std::string_view>& extensions) {
  const std::string folder(xtalmath::trim(PROJECT_STATE.structure_folder));
  if (folder.empty()) return {};
  std::error_code ec;
  std::optional<fs::file_time_type> newest;
  fs::path found;
  // A successful increment clears ec, so an error on one entry skips just that entry. An error in
  // opening or advancing ends the walk with the best file found so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string extension = xtalmath::lower(it->path().extension().string());
    if (extension.empty() || !it->is_regular_file(ec)) continue;
    // Drops the dot: "Plot.PNG" gives ".png" above and is compared as "png".
    extension.erase(0, 1);
    if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end()) continue;
    const auto when = it->last_write_time(ec);
    if (ec) continue;
    // With equal times the greater name wins, so the result does not depend on the order of the
    // directory: of plot1.png and plot2.png, plot2.png is taken.
    if (!newest || when > *newest || (when == *newest && it->path().filename() > found.filename())) {
      newest = when;
      found = it->path();
    }
  }
  return found.string();
}

// False is returned only when xdg-mime was asked and named no program, and reason is filled only
// then. In doubt the answer is true, so that the opener gets its chance.
bool desktop_can_open(const std::string& target, std::string& reason) {
  reason.clear();
  // Addresses go to the browser, which xdg-open finds itself ($BROWSER or the desktop's choice).
  if (target.find("://") != std::string::npos) return true;
  std::error_code ec;
  const bool folder = fs::is_directory(target, ec);
  std::string type = "inode/directory";
  if (!folder) {
    const auto filetype = xdg_mime_query({"query", "filetype", target});
    if (!filetype) return true;  // no xdg-mime to ask: xdg-open is left to try
    type = *filetype;
  }
  const auto handler = xdg_mime_query({"query", "default", type});
  // A missing answer means that the query could not be run, which is no proof that a handler is
  // lacking; an empty answer counts as no handler.
  if (!handler || !handler->empty()) return true;
  reason = std::string(folder ? "No file manager is set up to show folders" : "No program is set up to open ") +
           (folder ? std::string() : fs::path(target).filename().string() + " (type " + type + ")") +
           ".%nlInstall one, and choose it with: xdg-mime default <program>.desktop " + type;
  return false;
}

// Returns -1 when nothing was started. A blank slot does so without a message, so a caller that
// wants one must test the slot first. An empty file stops a file opener, but an ordinary viewer is
// started without arguments.
int start_viewer(int slot, const std::string& file, std::string_view nothing_to_show) {
  std::vector<std::string> command = slot_program_command(slot);
  if (command.empty()) return -1;
  if (is_file_opener(command.front())) {
    if (file.empty()) {
      OVXINFOMESSAGE(std::string(nothing_to_show));
      return -1;
    }
    if (std::string reason; !desktop_can_open(file, reason)) {
      OVXINFOMESSAGE(reason);
      return -1;
    }
  }
  const std::string program = installed_program(command.front());
  if (program.empty()) {
    OVXINFOMESSAGE(missing_slot_program_advice(command.front()));
    return -1;
  }
  // The configured word is replaced only after the check, because the advice above is built from
  // the word the user entered.
  command.front() = program;
  return start_command(with_arguments(std::move(command), file));
}

void LAUNCHSYSTEMPROGRAM(int n) {
  if (n == 9) {
    // rhoscope shows a map file: without one it would open on nothing.
    const std::string map = CURRENT_MAP_FILE();
    if (map.empty()) {
      OVXINFOMESSAGE("RHOSCOPE shows the map file that FOURIER MAP writes (four001.mpf ...), and there is none in " +
                     literal_text(xtalmath::trim(PROJECT_STATE.structure_folder)) +
                     ".%nlPlease run Maps > FOURIER MAP first.");
      return;
    }
    const std::string viewer = program_or_advice("rhoscope", "RHOSCOPE");
    if (viewer.empty()) return;
    std::vector<std::string> command = system_application_command(n);
    // The path that program_or_advice found takes the place of the first word, while the map
    // argument behind it stays.
    command.front() = viewer;
    start_command(std::move(command));
    return;
  }
  if (const OpenerTarget target = opener_target(n); !target.nothing.empty()) {
    // The index is within the table here, since opener_target gives a message only for 5, 7 and 8.
    const int slot = applications[static_cast<std::size_t>(n - 1)].slot;
    // A blank slot falls through to the general route below, which says that the application
    // cannot be executed; start_viewer would return silently.
    if (!slot_program_command(slot).empty()) {
      std::vector<std::string> command = slot_program_command(slot);
      // A real browser or viewer opens on its own start page; a file opener needs what it is to open.
      start_viewer(slot, is_file_opener(command.front()) ? target.file : std::string(), target.nothing);
      return;
    }
  }
  std::vector<std::string> command = system_application_command(n);
  if (command.empty()) {
    if (!system_application_name(n).empty())
      OVXINFOMESSAGE("Unable to execute " + std::string(system_application_name(n)) + " application");
    return;
  }
  const std::string program = installed_program(command.front());
  if (program.empty()) {
    OVXINFOMESSAGE(missing_slot_program_advice(command.front()));
    return;
  }
  // The desktop's mail opener shows nothing when no e-mail program is set up: its end is watched and said.
  if (is_mail_opener(command.front())) {
    command.front() = program;
    open_mail_program(command);
    return;
  }
  start_command(std::move(command));
}

void install_system_programs() {
  // n is captured by value: the loop variable changes and is gone by the time a menu routine runs.
  for (int n = 1; n <= static_cast<int>(applications.size()); ++n)
    set_menu_routine("LAUNCHSYSTEMPROGRAM (" + std::to_string(n) + ")", [n] { LAUNCHSYSTEMPROGRAM(n); });
}

}  // namespace orvex
