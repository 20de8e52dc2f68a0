/*
 * Runs the external XTAL program on the current structure, inside an "xtal" folder below the
 * structure folder. A menu item enters through RUN_XTAL, which opens a page or file, imports the
 * structure, or fills xtal.dat and starts the program on it. The import has to come first: the
 * later items are refused until xtal.aaa exists. While the program runs, the caller waits in a
 * polling loop that goes on handling window events. Scratch files are removed on the way out of
 * RUN_XTAL, whichever branch was taken once a program is configured.
 */
#include "orvex/refine/xtal.hpp"

#include "front_end_files.hpp"

#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/hooks.hpp"
#include "orvex/core/locate.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/system_utils.hpp"
#include "orvex/core/window_services.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/file_info.hpp"
#include "syskit/file_ops.hpp"
#include "syskit/process.hpp"
#include "xtalmath/text.hpp"

#include <chrono>
#include <fstream>
#include <thread>

namespace orvex {

using detail::erase_if_present;
using detail::write_text;

namespace fs = std::filesystem;

namespace {

constexpr std::string_view xtal_manual = "https://xtal.sourceforge.net/";

// Built anew from PROJECT_STATE at each call, so the path follows the structure that is open at
// that moment.
fs::path working_folder() { return fs::path(xtalmath::trim(PROJECT_STATE.structure_folder)) / "xtal"; }

// A block-file card as the reader compares it: left-justified and upper-cased; "" for a comment.
std::string block_card(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // '#' marks a comment in column one alone, because the test comes before the trim: "  # x" comes
  // back as "# X".
  if (xtalmath::is_blank(line) || line[0] == '#') return "";
  return xtalmath::upper(xtalmath::trim_left(line));
}

// XTAL runs in its working folder, not in the structure folder where the suite's starts put programs.
int run_xtal_program(const std::string& program, const std::string& argument) {
  syskit::Command command(program, {argument});
  command.working_folder = working_folder();
  try {
    syskit::Process process = syskit::start_process(command);
    std::optional<syskit::ExitStatus> status;
    // poll() gives an empty optional while XTAL is still running, so status holds a value once the
    // loop ends.
    while (!(status = process.poll())) {
      window_services().process_events(std::chrono::milliseconds(20));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status->code;
  } catch (const std::exception& e) {
    // The handler takes every std::exception from the start or the wait; a ProcessStartError gives
    // the system's own text for its error code, anything else its what().
    const auto* start_error = dynamic_cast<const syskit::ProcessStartError*>(&e);
    OVXINFOMESSAGE("Unable to start " + program + "%nl" +
                   (start_error ? start_error->code().message() : std::string(e.what())));
    return -1;
  }
}

void show_listing() { OPENTEXTFILE((working_folder() / "xtal.lst").string(), 2); }

// True when the file was copied. An empty or absent source gives the "missing" message, a failed
// copy the "failed" one, so callers can simply stop.
bool copy_in(const std::string& from, const char* to, const char* missing, const std::string& failed) {
  if (from.empty() || !syskit::is_file(from)) {
    OVXINFOMESSAGE(missing);
    return false;
  }
  int ierr = 0;
  OVXCOPYFILE(from, (working_folder() / to).string(), ierr);
  if (ierr != 0) OVXINFOMESSAGE(failed);
  return ierr == 0;
}

}  // namespace

// Finds the first $COM card containing the first six characters of the name, ignoring case
// ("Fourier" looks for "FOURIE"), and returns the lines after it, lower-cased and padded to 80
// columns. An unreadable file or an unknown name gives an empty list.
std::vector<std::string> xtal_command_block(const fs::path& block_file, std::string_view name) {
  std::vector<std::string> lines;
  std::ifstream in(block_file);
  if (!in) return lines;
  const std::string wanted = xtalmath::upper(xtalmath::trim(name.substr(0, std::min<std::size_t>(6, name.size()))));
  std::string line;
  bool found = false;
  while (!found && std::getline(in, line)) {
    const std::string card = block_card(line);
    // Without the test for an empty name, find("") would succeed at 0 and the first block would be
    // taken.
    found = card.rfind("$COM", 0) == 0 && !wanted.empty() && card.find(wanted) != std::string::npos;
  }
  // Continues in the same stream, so the $COM card itself is left out. Blank and '#' lines inside
  // the block are kept, and a block with no $comend runs to the end of the file.
  while (found && std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string text = xtalmath::lower(line);
    if (text.find("$comend") != std::string::npos) break;
    lines.push_back(xtalmath::padded(text, 80));
  }
  return lines;
}

std::vector<std::string> xtal_scratch_files(bool data_file_present) {
  std::vector<std::string> names;
  // These two join the list only while xtal.aaa is there; the other 72 names are listed either
  // way.
  if (data_file_present) names = {"xtal.aa1", "xtal.aa2"};
  for (char digit = '0'; digit <= '9'; ++digit)
    for (const char* stem : {"xtal.xx", "xtal.cp", "xtal.gs", "xtal.gt"}) names.push_back(stem + std::string(1, digit));
  for (char letter = 'a'; letter <= 'z'; ++letter) names.push_back("xtal.xx" + std::string(1, letter));
  for (const char* name : {"xtal.inv", "xtal.con", "xtal.sla", "xtal.new", "xtal.add", "xtal.oal"})
    names.emplace_back(name);
  return names;
}

// Leaves xtal.aaa, xtal.dat, xtal.lst and command.dat in place, since none of them is in the list;
// the later menu items need them.
void XTAL_CLEAN(const fs::path& folder) {
  for (const std::string& name : xtal_scratch_files(syskit::is_file(folder / "xtal.aaa")))
    erase_if_present(folder / name);
}

bool XTAL_IMPORT() {
  const fs::path folder = working_folder();
  if (!syskit::is_folder(folder)) {
    try {
      syskit::make_folder(folder);
    } catch (const std::exception&) {
      OVXINFOMESSAGE("Cannot make subdirectory for XTAL");
      return false;
    }
  }
  // The || stops at the first failure, so the .ins file is not copied when the reflection file
  // could not be.
  if (!copy_in(std::string(xtalmath::trim(FILE_NAME_TABLE[file_slot::current_reflection_file])), "shelx.hkl",
               "No SHELX reflection file", "Cannot create xtal/shelx.hkl") ||
      !copy_in(std::string(xtalmath::trim(FILE_NAME_TABLE[file_slot::ins])), "shelx.ins", "No name.INS file",
               "Cannot create xtal/shelx.ins"))
    return false;
  // The deck names shelx.ins without a folder because the program runs in the folder that holds
  // it.
  if (!write_text(folder / "xtal.dat", "compid xtal\nshelin file shelx.ins\npig dbuf input\n")) return false;
  // Starts command.dat with one blank line for the Edit and Run items; a failure here does not
  // stop the import.
  write_text(folder / "command.dat", " \n");
  run_xtal_program(installed_program(EXTERNAL_PROGRAM_TABLE[program_slot::Xtal]), "xtal");
  show_listing();
  // The items that need an imported structure follow xtal/xtal.aaa.
  refresh_main_menu();
  return true;
}

void RUN_XTAL(std::string_view item, bool autoview) {
  const std::string chosen(xtalmath::trim(item));
  if (chosen == "XTAL 3.7 Manual") {
    open_with_desktop(xtal_manual);
    return;
  }
  if (chosen == "AutoView ListFile") return;  // the switch belongs to the menu's check mark
  if (xtalmath::is_blank(EXTERNAL_PROGRAM_TABLE[program_slot::Xtal])) return;
  const std::string program = installed_program(EXTERNAL_PROGRAM_TABLE[program_slot::Xtal]);
  const fs::path folder = working_folder();
  // Its destructor cleans up at every return below, including the one for a program that was not
  // found. The folder is tested at that point, so one just made by the import is cleaned too; if
  // there is none, the structure folder is cleaned instead.
  struct End {
    fs::path folder;
    ~End() {
      XTAL_CLEAN(syskit::is_folder(folder) ? folder : fs::path(xtalmath::trim(PROJECT_STATE.structure_folder)));
      OVXRESETDIRECTORY();
    }
  } end{folder};
  if (program.empty()) return;
  if (chosen == "Import SHELX") {
    XTAL_IMPORT();
    return;
  }
  if (!syskit::is_folder(folder)) return;
  if (!syskit::is_file(folder / "xtal.aaa")) {
    OVXINFOMESSAGE("No BDF file found for this structure");
    return;
  }
  if (chosen == "Edit CommandFile") {
    OPENTEXTFILE((folder / "command.dat").string(), 1);
    return;
  }
  if (chosen == "Open ListFile") {
    show_listing();
    return;
  }
  if (chosen == "Run CommandFile") {
    if (!syskit::is_file(folder / "command.dat")) return;
    int ierr = 0;
    OVXCOPYFILE((folder / "command.dat").string(), (folder / "xtal.dat").string(), ierr);
    if (ierr != 0) return;
    OVXSLEEP(0.5);
  } else {
    // Any other item text is taken as the name of a block in xtalcom.dat.
    std::string commands;
    for (const std::string& line : xtal_command_block(FILEPATH("xtalcom.dat"), chosen)) commands += line + "\n";
    if (!write_text(folder / "xtal.dat", commands)) return;
  }
  run_xtal_program(program, "xtal.dat");
  if (autoview) show_listing();
}

}  // namespace orvex
