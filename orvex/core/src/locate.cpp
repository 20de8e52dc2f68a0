// Outside programs: PATH look-ups for the slots of EXTERNAL_PROGRAM_TABLE, and the update checker.
#include "orvex/core/locate.hpp"

#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "xtalmath/text.hpp"

#include "syskit/command_line.hpp"
#include "syskit/environment.hpp"
#include "syskit/file_info.hpp"
#include "syskit/process.hpp"
#include "syskit/resolve.hpp"

#include <unistd.h>

#include <map>

namespace orvex {

int DPLOT_AVAILABLE = 0;

namespace fs = std::filesystem;

namespace {

constexpr int seconds_between_update_checks = 28800;  // 8 hours

std::string on_path(std::string_view program) {
  auto found = syskit::search_path(program);
  return found ? found->string() : std::string();
}

// A word of a command line as the splitter of process start reads it back.
std::string command_word(const std::string& word) {
  return word.find_first_of(" \t") == std::string::npos ? word : "\"" + word + "\"";
}

// The slots whose program the searches of each start fill: kept while the program is there.
bool still_installed(int slot) {
  return !xtalmath::is_blank(EXTERNAL_PROGRAM_TABLE[slot]) && !installed_program(EXTERNAL_PROGRAM_TABLE[slot]).empty();
}

void fill_from_path(int slot, std::string_view program) {
  if (std::string found = on_path(program); !found.empty()) EXTERNAL_PROGRAM_TABLE[slot] = found;
}

// A command line ("vim", "emacs -nw", "code --wait") as program and arguments, the program looked up
// on PATH; empty when it does not split or its program is not there.
std::vector<std::string> installed_command(std::string_view line) {
  std::vector<std::string> words;
  try {
    words = syskit::split_command_line(std::string(xtalmath::trim(line)));
  } catch (const std::invalid_argument&) {
    return {};
  }
  if (words.empty()) return {};
  words.front() = on_path(words.front());
  if (words.front().empty()) return {};
  return words;
}

// The text editor a new installation takes: $VISUAL, then $EDITOR (command lines, their options kept),
// then a desktop text editor (the bootstrap installs featherpad).
std::vector<std::string> default_text_editor() {
  for (const char* variable : {"VISUAL", "EDITOR"}) {
    if (auto words = installed_command(syskit::env_value(variable).value_or("")); !words.empty()) return words;
  }
  for (std::string_view program : {"featherpad", "mousepad", "gedit", "kate", "kwrite", "xed", "pluma"}) {
    if (std::string found = on_path(program); !found.empty()) return {found};
  }
  return {};
}

std::string editor_command_line() {
  std::string line;
  for (const std::string& word : default_text_editor()) line += (line.empty() ? "" : " ") + command_word(word);
  return line;
}

}  // namespace

std::string installed_program(std::string_view slot_value) {
  const std::string value(xtalmath::trim(slot_value));
  if (value.empty()) return {};
  // A path with blanks in it, written without quotes, is still one program.
  if (value.find('/') != std::string::npos) {
    if (std::string found = on_path(value); !found.empty()) return found;
  }
  try {
    const std::vector<std::string> words = syskit::split_command_line(value);
    if (!words.empty()) return on_path(words.front());
  } catch (const std::invalid_argument&) {}
  return {};
}

std::string find_outside_program(std::string_view name) {
  const std::string local = EXEPATH(name);
  if (!local.empty() && local.find('/') != std::string::npos) {
    if (auto found = syskit::search_path(local)) return found->string();
  }
  return on_path(xtalmath::trim(name));
}

std::string missing_program_advice(std::string_view program, std::string_view where) {
  return "Program " + std::string(program) + " not available%nlInstall it as " + std::string(where) +
         "%nl(the programs folder of the settings) or on PATH, and run this again.";
}

std::string missing_slot_program_advice(std::string_view program) {
  return "Program " + std::string(xtalmath::trim(program)) +
         " not available%nlInstall it, or enter the program to use in the settings%nl(File > SYSTEM > Applications).";
}

std::string program_or_advice(std::string_view name, std::string_view shown) {
  std::string program = find_outside_program(name);
  if (program.empty()) OVXINFOMESSAGE(missing_program_advice(shown, EXEPATH(name)));
  return program;
}

std::vector<std::string> text_editor_command() {
  const std::string& configured = EXTERNAL_PROGRAM_TABLE[program_slot::EditorCommandLine];
  if (!xtalmath::is_blank(configured)) {
    // A path with blanks in it, written without quotes, is still one program.
    const std::string value(xtalmath::trim(configured));
    if (value.find('/') != std::string::npos) {
      if (std::string found = on_path(value); !found.empty()) return {found};
    }
    if (auto words = installed_command(value); !words.empty()) return words;
  }
  return default_text_editor();
}

const std::vector<std::string_view>& default_programs(int slot) {
  // Free programs that do the work of each slot's program on Linux. The desktop's handler (xdg-open)
  // opens documents, PostScript and pictures and web addresses with whatever the user has chosen.
  static const std::map<int, std::vector<std::string_view>> defaults = {
      {program_slot::WordProcessor, {"xdg-open"}},
      {program_slot::PostScriptViewer, {"xdg-open"}},
      {program_slot::RasMol, {"rasmol", "jmol"}},
      {program_slot::GraphicsViewer, {"xdg-open"}},
      {program_slot::EMail, {"xdg-email"}},
      {program_slot::WebBrowser, {"xdg-open"}},
      {program_slot::Crystals, {"crystals"}},
      {program_slot::Sadabs, {"sadabs"}},
      {program_slot::PovRay, {"povray"}},
      {program_slot::CommandPrompt, {"x-terminal-emulator"}},
      {program_slot::Ftp, {"ftp"}},
      {program_slot::Telnet, {"telnet"}},
      {program_slot::Mercury, {"mercury"}},
      {program_slot::Encifer, {"encifer"}},
      {program_slot::Mogul, {"mogul"}},
  };
  static const std::vector<std::string_view> none;
  const auto it = defaults.find(slot);
  return it == defaults.end() ? none : it->second;
}

void locate_installed_programs() {
  for (int slot = 1; slot <= 28; ++slot) {
    if (!xtalmath::is_blank(EXTERNAL_PROGRAM_TABLE[slot])) continue;
    if (slot == program_slot::EditorCommandLine) {
      EXTERNAL_PROGRAM_TABLE[slot] = editor_command_line();
      continue;
    }
    for (std::string_view program : default_programs(slot)) {
      fill_from_path(slot, program);
      if (!xtalmath::is_blank(EXTERNAL_PROGRAM_TABLE[slot])) break;
    }
  }
}

void GETMERCURYEXEC() {
  if (!still_installed(program_slot::Mercury)) fill_from_path(program_slot::Mercury, "mercury");
}

void GETENCIFEREXEC() {
  if (!still_installed(program_slot::Encifer)) fill_from_path(program_slot::Encifer, "encifer");
}

void GETMOGULEXEC() {
  if (!still_installed(program_slot::Mogul)) fill_from_path(program_slot::Mogul, "mogul");
}

void GETDPLOTEXEC() {
  std::string& slot = EXTERNAL_PROGRAM_TABLE[program_slot::Dplot];
  if (xtalmath::is_blank(slot)) slot = on_path("dplot");
  DPLOT_AVAILABLE = xtalmath::is_blank(slot) ? 0 : 1;
}

void GETCRYSTALSEXEC() {
  if (xtalmath::is_blank(EXTERNAL_PROGRAM_TABLE[program_slot::Crystals]))
    fill_from_path(program_slot::Crystals, "crystals");
}

void GETJANAEXEC() {
  std::string& slot = EXTERNAL_PROGRAM_TABLE[program_slot::Jana2000];
  if (!xtalmath::is_blank(slot)) return;
  const std::string folder(xtalmath::trim(syskit::env_value("JANADIR").value_or("")));
  if (folder.empty()) return;
  const auto program = syskit::resolve_case(fs::path(folder) / "Jana2000");
  if (program && syskit::is_file(*program) && ::access(program->c_str(), X_OK) == 0) slot = program->string();
}

void GETSADABSEXEC() {
  if (xtalmath::is_blank(EXTERNAL_PROGRAM_TABLE[program_slot::Sadabs])) fill_from_path(program_slot::Sadabs, "sadabs");
}

void locate_outside_programs() {
  if (OPTION_FLAGS.on(option::AutoSearchApplications)) {
    GETCRYSTALSEXEC();
    GETJANAEXEC();
    GETSADABSEXEC();
  }
  GETMERCURYEXEC();
  GETENCIFEREXEC();
  GETDPLOTEXEC();
  GETMOGULEXEC();
}

bool check_web_update(int now) {
  const bool due = now - PROJECT_STATE.last_load_time >= seconds_between_update_checks;
  PROJECT_STATE.last_load_time = now;
  if (!due || !OPTION_FLAGS.on(option::CheckForUpdates)) return false;
  // The checker is an optional program of its own; without it there is simply no check.
  const std::string checker = EXEPATH("ovxsys01");
  if (checker.empty() || !syskit::is_file(checker) || ::access(checker.c_str(), X_OK) != 0) return false;
  return OVXSYSCALL1(checker, std::vector<std::string>{"ORVEX"}, start_detached) == 0;
}

void OVXCHECKWEBUPDATE() {
  int now = 0;
  OVXTIMELAST(now);
  check_web_update(now);
}

}  // namespace orvex
