/*
 * Starts the viewers, the word processor and other helper programs that work on the project's
 * files. Some are looked up by name and some through a configurable slot whose command line may
 * carry its own options. A launcher checks for its program, finds or writes the file to show, and
 * then starts it; where one of these fails, the user gets a message and the launcher returns. The
 * plot launcher for Raster3D is the one that may first have to create its input from the structure
 * model.
 */
#include "orvex/refine/viewer_launchers.hpp"

#include "orvex/core/dialogs.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/locate.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/system_programs.hpp"
#include "orvex/core/system_utils.hpp"
#include "orvex/model/model_exports.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/core/window_services.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/file_info.hpp"
#include "xtalmath/text.hpp"

#include <string>
#include <vector>

namespace orvex {

namespace {

// Starts a slot's program (with its configured options) and these arguments; -1 when the slot is blank.
int start_slot(int slot, const std::vector<std::string>& arguments, int mode) {
  // The first element of the configured command is the program and the rest are its options, which
  // stay in front of the caller's arguments: {"viewer", "-x"} with {"a.ps"} runs viewer with "-x
  // a.ps".
  std::vector<std::string> command = slot_program_command(slot);
  if (command.empty()) return -1;
  const std::string program = command.front();
  command.erase(command.begin());
  command.insert(command.end(), arguments.begin(), arguments.end());
  return OVXSYSCALL1(program, command, mode);
}

// A slot must be both filled in and point to a program that can be found; a configured name that
// is not installed counts as missing.
bool slot_installed(int slot) {
  const std::vector<std::string> command = slot_program_command(slot);
  return !command.empty() && !installed_program(command.front()).empty();
}

std::string advice(const char* program, const char* setting) {
  return std::string("The program ") + program +
         " is not installed, or does not start.%nlIt is obtainable from its author's web site. Once installed, enter "
         "its program (a name on PATH or a full path)%nlas " +
         setting + " in the settings (File > SYSTEM > Applications).";
}

}  // namespace

void RUN_DIFRAC() {
  const std::string program = program_or_advice("difrac", "DIFRAC");
  if (program.empty()) return;
  OVXSTARTJOB("DIFRAC - CIF output of diffractometer data", 0);
  // The locking mode decides how the program is started, in contrast to the launchers that pass
  // start_detached. The directory is reset after the job is closed.
  OVXSYSCALL1(program, std::vector<std::string>{}, program_locking_mode());
  OVXENDJOB(0);
  OVXRESETDIRECTORY();
}

void RUN_PSVIEW() {
  if (!slot_installed(program_slot::PostScriptViewer)) {
    POSTSCRIPT_MESSAGE();
    return;
  }
  // The newest PostScript plot of the project: the viewer of the settings may only open what it is given.
  const std::string folder(xtalmath::trim(PROJECT_STATE.structure_folder));
  // The slot was checked above, so the text passed here is for the other failure, a folder with no
  // file of these three types.
  start_viewer(program_slot::PostScriptViewer, newest_project_file({"ps", "eps", "pdf"}),
               "There is no PostScript file (*.ps, *.eps) or PDF file in the project folder " + folder +
                   ".%nlThe plots write them when printed to a file.");
}

void RUN_WPROCESSOR() {
  if (!slot_installed(program_slot::WordProcessor)) {
    // Read for the message alone, so the user sees which entry did not work; a blank entry is
    // shown as "(none)".
    const std::string configured(xtalmath::trim(EXTERNAL_PROGRAM_TABLE[program_slot::WordProcessor]));
    OVXINFOMESSAGE(
        "This version of Orvex uses your normal word processor (LibreOffice Writer, AbiWord ...).%nl"
        "Please enter its program (a name on PATH or a full path) as Word processor in the settings%nl"
        "(File > SYSTEM > Applications; WordProcessorExecutable in orvex.ini). Currently this is : " +
        (configured.empty() ? std::string("(none)") : configured));
    return;
  }
  const std::string folder(xtalmath::trim(PROJECT_STATE.structure_folder));
  const std::string tables = std::string(xtalmath::trim(PROJECT_STATE.structure_name)) + ".tex";
  // The newest document of these four types is opened. The .tex name built above appears in the
  // message as a hint and is not searched for.
  start_viewer(program_slot::WordProcessor, newest_project_file({"rtf", "odt", "doc", "docx"}),
               "There is no document (*.rtf, *.odt, *.doc) in the project folder " + folder +
                   ".%nlCIF TABLES (Publish menu) writes its tables to " + tables +
                   ": plain text by default,%nlRich Text Format for a word processor when chosen in its Format box.");
  OVXRESETDIRECTORY();
}

void RUN_VIEWLPS() {
  if (!slot_installed(program_slot::PostScriptViewer)) {
    POSTSCRIPT_MESSAGE();
    return;
  }
  // Unlike RUN_PSVIEW, this takes the one plot file named in the table, however many newer plots
  // the folder holds.
  const std::string plot(xtalmath::trim(FILE_NAME_TABLE[file_slot::lps]));
  if (!syskit::is_file(plot)) {
    OVXINFOMESSAGE("There is no PLATON plot file " + std::string(short_name(plot)) +
                   " in the project folder.%nlPLATON writes it when it draws the structure (Analyse > PLATON).");
    return;
  }
  start_slot(program_slot::PostScriptViewer, {plot}, start_detached);
}

void RUN_ELLVIEW() {
  if (!slot_installed(program_slot::Ellview)) {
    OVXINFOMESSAGE(advice("Ellview-3", "Ellview3"));
    return;
  }
  const std::string choice = xtalmath::lower(xtalmath::trim(PROJECT_STATE.ellview_default_file));
  std::string file;
  if (choice == "ask") {
    file = "input";
    GET_INPUTFILE(file);
    if (xtalmath::is_blank(file)) return;
  } else {
    // Compared in lower case and trimmed, so "RES " selects the .res file. Anything other than
    // ask, res or cif, including an empty setting, falls back to the .ins file.
    const int slot = choice == "res" ? file_slot::res : choice == "cif" ? file_slot::cif : file_slot::ins;
    file = file_argument(short_name(xtalmath::trim(FILE_NAME_TABLE[slot])));
  }
  // Covers the -1 of a blank slot as well as a failed start, so the advice can appear even though
  // the slot passed the check above.
  if (start_slot(program_slot::Ellview, {file}, program_locking_mode()) != 0)
    OVXINFOMESSAGE(advice("Ellview-3", "Ellview3"));
}

void RUN_POLYVIEW() {
  // No check comes first: the start itself is the test, and a blank slot gives -1 and so the same
  // advice as a failed start. The job is opened and closed only after a successful start.
  if (start_slot(program_slot::Polyview, {}, start_detached) != 0) {
    OVXINFOMESSAGE(advice("POLYVIEW", "POLYVIEW"));
    return;
  }
  OVXSTARTJOB("POLYVIEW - Polyhedral Drawing Program", 0);
  OVXENDJOB(0);
}

void RUN_RASTEP() {
  const std::string panel = program_or_advice("renderpanel", "RENDERPANEL (the Raster3D panel)");
  if (panel.empty()) return;
  // ellview leaves the scene it drew as raster3d.dat. Without one (ellview has no Linux build) the scene is
  // the project's model with its ellipsoids, so that Raster3D needs no other program first.
  const std::string scene = FULLPATH("raster3d.dat");
  // An existing raster3d.dat is used as it is, so the model is read, checked for atoms and written
  // out only when there is no scene.
  if (!syskit::is_file(scene)) {
    // Has to come before the atom count is tested, since that test looks at the shared model.
    SXMDLIN1();
    if (STRUCTURE_MODEL.atom_count == 0) {
      OVXINFOMESSAGE(
          "Raster3D draws the structure of the project's .res or .ins file, which holds no atoms yet.%nl"
          "Please solve the structure first (Solve > SHELXS-97 or Model > PRELIM > AUTO-START).");
      return;
    }
    try {
      // Written atomically, so a failure does not leave half a scene that the next call would find
      // and accept.
      syskit::write_file_atomic(scene, pdb_model_text(STRUCTURE_MODEL, CRYSTAL_INFO.space_group, true));
    } catch (const std::exception& e) {
      OVXINFOMESSAGE("Cannot write raster3d.dat:%nl" + std::string(e.what()));
      return;
    }
  }
  int ierr = 0;
  OVXFILECHECK(scene, ierr, "ELLVIEW3");
  if (ierr != 0) return;
  OVXSTARTJOB("RASTEP - Raster3D Thermal Ellipsoid Plots", 0);
  // Detached, so the job is closed below while the panel may still be open.
  OVXSYSCALL1(panel, std::vector<std::string>{}, start_detached);
  OVXENDJOB(1);
}

}  // namespace orvex
