/*
 * Starts outside programs on the current project, with paths taken from PROJECT_STATE and
 * FILE_NAME_TABLE. SHELXD and JANA2000 read fixed file names, so their inputs are put in place
 * first and a failed copy stops the launch. The two viewers share one path: display options, then
 * a file if it exists, then the command of their program slot. The project folder itself is handed
 * to the desktop.
 */
#include "orvex/refine/launchers.hpp"

#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/hooks.hpp"
#include "orvex/core/locate.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/reflection_file.hpp"
#include "orvex/core/system_programs.hpp"
#include "orvex/core/system_utils.hpp"
#include "orvex/refine/kob_command_file.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/file_info.hpp"
#include "syskit/file_ops.hpp"
#include "syskit/process.hpp"
#include "xtalmath/text.hpp"

#include <array>
#include <filesystem>

namespace orvex {

namespace fs = std::filesystem;

namespace {

// The first element of the command is the program and the rest are arguments of its own, which
// stay ahead of those in more. An empty command starts nothing and gives no message here.
void start_with(std::vector<std::string> command, const std::vector<std::string>& more) {
  if (command.empty()) return;
  const std::string program = command.front();
  command.erase(command.begin());
  command.insert(command.end(), more.begin(), more.end());
  OVXSYSCALL1(program, command, start_detached);
}

// The viewer's file when it exists, as a bare name of the structure folder.
void add_existing(std::vector<std::string>& args, const std::string& path) {
  // A missing file just adds no argument, so the viewer still starts, without a document.
  if (syskit::is_file(path)) args.push_back(file_argument(short_name(path)));
}

}  // namespace

// Option 99 removes the copied reflections, 3 and 4 open the instructions or the listing, and
// these three return at once. Option 1 runs the panel first and then goes on to the launch; other
// values go straight to the launch.
void RUN_SHELXD(int option) {
  const fs::path folder(xtalmath::trim(PROJECT_STATE.structure_folder));
  if (option == 99) {
    try {
      syskit::remove_file(folder / "shelxd.hkl");
    } catch (const std::exception&) {}
    return;
  }
  if (option == 3 || option == 4) {
    OPENTEXTFILE(option == 3 ? "shelxd.ins" : "shelxd.lst", 2);
    return;
  }
  if (option == 1) {
    // The panel is run with start_and_wait because the test for shelxd.ins further down must see
    // what is there after the panel is done.
    const std::string panel = installed_program(EXEPATH("solvepanel"));
    if (!panel.empty())
      OVXSYSCALL1(panel, std::vector<std::string>{std::string(xtalmath::trim(PROJECT_STATE.structure_name))},
                  start_and_wait);
  }
  refresh_main_menu();
  const std::string shelxd = installed_program(EXEPATH("shelxd"));
  // Without the program or its instructions the launch ends here without a message, before a file
  // is removed or copied.
  if (shelxd.empty() || !syskit::is_file(folder / "shelxd.ins")) return;
  const std::string reflections(xtalmath::trim(FILE_NAME_TABLE[file_slot::current_reflection_file]));
  if (reflections.empty() || !syskit::is_file(reflections)) {
    // The file looked for and its folder; with none chosen, the project's own words on its reflection files.
    const fs::path looked(reflections);
    OVXINFOMESSAGE(literal_text(
        reflections.empty() ? no_reflection_file_text()
                            : missing_reflection_file_text(looked.has_parent_path() ? looked.parent_path() : folder,
                                                           looked.filename().string())));
    return;
  }
  // The stop files of the project and of SHELXD's own name: neither may end the new run at once.
  for (const fs::path& stop : {fs::path(FILE_NAME_TABLE[file_slot::fin]), folder / "shelxd.fin"}) {
    // The try lies inside the loop, so failing to remove one stop file does not keep the other
    // from being tried, nor the run from starting.
    try {
      syskit::remove_file(stop);
    } catch (const std::exception&) {}
  }
  int ierr = 0;
  // The reflections are copied to the fixed name beside shelxd.ins; option 99 later removes this
  // copy, not the chosen file.
  OVXCOPYFILE(reflections, (folder / "shelxd.hkl").string(), ierr);
  if (ierr != 0) {
    OVXINFOMESSAGE("Problem with reflection file");
    return;
  }
  // SHELXD reads name.ins and name.hkl and writes name.lst for the name it is given: its own files.
  OVXSYSCALL1(shelxd, std::vector<std::string>{"shelxd"}, start_detached);
}

// Fills the subfolder "jana" with shelx.hkl and shelx.ins, writes the history file where it
// applies, and starts the program in that subfolder. With an empty slot command it returns before
// the folder is made.
void RUN_JANA2000() {
  const std::vector<std::string> command = slot_program_command(program_slot::Jana2000);
  if (command.empty()) return;
  const fs::path folder = fs::path(xtalmath::trim(PROJECT_STATE.structure_folder)) / "jana";
  try {
    syskit::make_folder(folder);
  } catch (const std::exception&) {
    OVXINFOMESSAGE("Cannot make subdirectory for JANA2000");
    return;
  }
  // One input of the run: its source, its fixed name in the subfolder, and the messages for a
  // missing source and for a failed copy.
  struct Copy {
    std::string from;
    const char* to;
    const char* missing;
    const char* failed;
  };
  const Copy copies[] = {
      {std::string(xtalmath::trim(FILE_NAME_TABLE[file_slot::current_reflection_file])), "shelx.hkl",
       "No SHELX reflection file", "Cannot create JanaDir/shelx.hkl"},
      {std::string(xtalmath::trim(FILE_NAME_TABLE[file_slot::ins])), "shelx.ins", "No name.INS file",
       "Cannot create JanaDir/shelx.ins"},
  };
  for (const Copy& c : copies) {
    if (syskit::is_file(folder / c.to)) continue;  // JANA2000's own copy from an earlier run stays
    // The source is looked at only when the subfolder has no copy yet, so a project whose source
    // file has gone can still start on the earlier copies.
    if (c.from.empty() || !syskit::is_file(c.from)) {
      OVXINFOMESSAGE(c.missing);
      return;
    }
    int ierr = 0;
    OVXCOPYFILE(c.from, (folder / c.to).string(), ierr);
    if (ierr != 0) {
      OVXINFOMESSAGE(c.failed);
      return;
    }
  }
  // A bare name is found on PATH; the history lies beside the program as the slot names it.
  const fs::path program = command.front().find('/') == std::string::npos ? fs::path(installed_program(command.front()))
                                                                          : fs::path(command.front());
  // rfind at position 0 is a prefix test: "Jana2000.exe" passes in lower case, while a differently
  // named program in the slot gets no history file.
  if (xtalmath::lower(program.filename().string()).rfind("jana2000", 0) == 0) {
    std::string line(folder.string());
    // The folder is padded with blanks to 255 characters; a longer path is written whole, not cut.
    if (line.size() < 255) line.resize(255, ' ');
    try {
      syskit::write_file_atomic(program.parent_path() / "Jana2000.hst", line + "\nshelx\n");
    } catch (const std::exception&) {
      // No history: JANA2000 then asks for its folder itself.
    }
  }
  // The command is started as the slot gives it; the path resolved above serves only to place the
  // history file.
  syskit::Command start(command.front(), std::vector<std::string>(command.begin() + 1, command.end()));
  start.working_folder = folder;
  try {
    syskit::start_process(start);
  } catch (const std::exception& e) {
    OVXINFOMESSAGE("Unable to start " + command.front() + "%nl" + e.what());
  }
}

// Both viewers take these arguments, and they come before the file name.
std::vector<std::string> viewer_display_options() {
  std::vector<std::string> options;
  if (OPTION_FLAGS.on(option::UseDirectRenderingMercury)) options.emplace_back("-directrendering");
  constexpr std::array<std::pair<int, std::string_view>, 6> styles = {{
      {option::MercuryStyleWindows, "-style=windows"},
      {option::MercuryStyleMotif, "-style=motif"},
      {option::MercuryStylePlatinum, "-style=platinum"},
      {option::MercuryStyleCde, "-style=cde"},
      {option::MercuryStyleSgi, "-style=sgi"},
      {option::MercuryStyleMotifplus, "-style=motifplus"},
  }};
  // The first style whose flag is on wins, in the order of the table: with Motif and Sgi both set,
  // only "-style=motif" is passed. With none set, no style argument is given.
  for (const auto& [flag, text] : styles) {
    if (OPTION_FLAGS.on(flag)) {
      options.emplace_back(text);
      break;
    }
  }
  return options;
}

void RUN_MERCURY() {
  std::vector<std::string> args = viewer_display_options();
  // The flag chooses between the project's CIF and its res file; there is no fallback to the other
  // when the chosen one is missing.
  add_existing(args, OPTION_FLAGS.on(option::MercuryInputProjectCif) ? FILE_NAME_TABLE[file_slot::cif]
                                                                     : FILE_NAME_TABLE[file_slot::res]);
  start_with(slot_program_command(program_slot::Mercury), args);
}

// The argument is ignored: the document is the project's CIF or archive.cif, as the option flag
// says.
void RUN_ENCIFER(std::string_view) {
  std::vector<std::string> args = viewer_display_options();
  add_existing(args, OPTION_FLAGS.on(option::EnciferInputProjectCif) ? FILE_NAME_TABLE[file_slot::cif]
                                                                     : FULLPATH("archive.cif"));
  start_with(slot_program_command(program_slot::Encifer), args);
}

void RUN_EXPLORER() {
  const std::string folder(xtalmath::trim(PROJECT_STATE.structure_folder));
  // xdg-open without a file manager fails in the background, where nobody sees it: asked first.
  if (std::string reason; !desktop_can_open(folder, reason)) {
    // The message names the folder as well as the reason, so the user can still open it by hand.
    OVXINFOMESSAGE(reason + "%2nlThe project folder is " + folder);
    return;
  }
  open_with_desktop(folder);
}

}  // namespace orvex
