#include "orvex/core/system_programs.hpp"

#include "orvex/core/file_utils.hpp"
#include "orvex/core/locate.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/routines.hpp"
#include "orvex/core/system_utils.hpp"
#include "syskit/command_line.hpp"
#include "xtalmath/text.hpp"

#include <array>
#include <stdexcept>

namespace orvex {

namespace {

struct SystemApplication {
  int slot;  // of EXTERNAL_PROGRAM_TABLE; 0 for the map viewer of the programs folder
  std::string_view name;
};

constexpr std::array<SystemApplication, 9> applications = {{
    {program_slot::CommandPrompt, "DOS-BOX"},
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

std::string_view system_application_name(int n) {
  if (n < 1 || n > static_cast<int>(applications.size())) return {};
  return applications[static_cast<std::size_t>(n - 1)].name;
}

std::vector<std::string> system_application_command(int n) {
  if (n < 1 || n > static_cast<int>(applications.size())) return {};
  const SystemApplication& app = applications[static_cast<std::size_t>(n - 1)];
  if (app.slot == program_slot::EditorCommandLine) return text_editor_command();
  if (app.slot == 0) {
    std::vector<std::string> command = {EXEPATH("rhoscope")};
    const std::string current = CURRENT_MAP_FILE();
    const std::string_view map = short_name(current);
    if (!map.empty()) command.push_back(file_argument(map));
    return command;
  }
  return slot_program_command(app.slot);
}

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

void LAUNCHSYSTEMPROGRAM(int n) {
  std::vector<std::string> command = system_application_command(n);
  if (command.empty()) {
    if (!system_application_name(n).empty())
      OVXINFOMESSAGE("Unable to execute " + std::string(system_application_name(n)) + " application");
    return;
  }
  const std::string program = command.front();
  command.erase(command.begin());
  OVXSYSCALL1(program, command, start_detached);
}

void install_system_programs() {
  for (int n = 1; n <= static_cast<int>(applications.size()); ++n)
    set_menu_routine("LAUNCHSYSTEMPROGRAM (" + std::to_string(n) + ")", [n] { LAUNCHSYSTEMPROGRAM(n); });
}

}  // namespace orvex
