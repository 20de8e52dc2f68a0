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
#include "orvex/shell/plot_files.hpp"
#include "syskit/file_info.hpp"
#include "xtalmath/text.hpp"

#include <string>
#include <vector>

namespace orvex {

namespace {

// Starts a slot's program (with its configured options) and these arguments; -1 when the slot is blank.
int start_slot(int slot, const std::vector<std::string>& arguments, int mode) {
  std::vector<std::string> command = slot_program_command(slot);
  if (command.empty()) return -1;
  const std::string program = command.front();
  command.erase(command.begin());
  command.insert(command.end(), arguments.begin(), arguments.end());
  return OVXSYSCALL1(program, command, mode);
}

bool slot_installed(int slot) {
  const std::vector<std::string> command = slot_program_command(slot);
  return !command.empty() && !installed_program(command.front()).empty();
}

std::string advice(const char* program) {
  return std::string("The program ") + program +
         " for Windows is obtainable from:%2nl%cnits author's web site. Once installed, enter its path in the settings.";
}

}  // namespace

void RUN_DIFRAC() {
  const std::string program = installed_program(EXEPATH("difrac"));
  if (program.empty()) {
    OVXINFOMESSAGE("Program DIFRAC not available");
    return;
  }
  OVXSTARTJOB("DIFRAC - CIF output of diffractometer data", 0);
  OVXSYSCALL1(program, std::vector<std::string>{}, program_locking_mode());
  OVXENDJOB(0);
  OVXRESETDIRECTORY();
}

void RUN_PSVIEW() {
  if (!slot_installed(program_slot::PostScriptViewer)) {
    POSTSCRIPT_MESSAGE();
    return;
  }
  start_slot(program_slot::PostScriptViewer, {}, start_detached);
}

void RUN_WPROCESSOR() {
  if (!slot_installed(program_slot::WordProcessor)) {
    OVXINFOMESSAGE(
        "This version of Orvex has been configured to use your normal%nlWord Processor program. Please ensure that the "
        "entry in the%nlfile ORVEX.INI labelled WordProcessorExecutable points to the right%nlexecutable. Currently this "
        "is : %tc[white]" +
        std::string(xtalmath::trim(EXTERNAL_PROGRAM_TABLE[program_slot::WordProcessor])));
    return;
  }
  start_slot(program_slot::WordProcessor, {}, start_detached);
  OVXRESETDIRECTORY();
}

void RUN_VIEWLPS() {
  const std::string plot(xtalmath::trim(FILE_NAME_TABLE[file_slot::lps]));
  if (!syskit::is_file(plot)) {
    OVXINFOMESSAGE("There is no PLATON plot file " + std::string(short_name(plot)) + " in the structure folder.");
    return;
  }
  if (!slot_installed(program_slot::PostScriptViewer)) {
    POSTSCRIPT_MESSAGE();
    return;
  }
  start_slot(program_slot::PostScriptViewer, {plot}, start_detached);
}

void RUN_ELLVIEW() {
  const std::string choice = xtalmath::lower(xtalmath::trim(PROJECT_STATE.ellview_default_file));
  std::string file;
  if (choice == "ask") {
    file = "input";
    GET_INPUTFILE(file);
    if (xtalmath::is_blank(file)) return;
  } else {
    const int slot = choice == "res" ? file_slot::res : choice == "cif" ? file_slot::cif : file_slot::ins;
    file = file_argument(short_name(xtalmath::trim(FILE_NAME_TABLE[slot])));
  }
  if (start_slot(program_slot::Ellview, {file}, program_locking_mode()) != 0) OVXINFOMESSAGE(advice("Ellview-3"));
}

void RUN_POLYVIEW() {
  if (start_slot(program_slot::Polyview, {}, start_detached) != 0) {
    OVXINFOMESSAGE(advice("POLYVIEW"));
    return;
  }
  OVXSTARTJOB("POLYVIEW - Polyhedral Drawing Program", 0);
  OVXENDJOB(0);
}

void RUN_RASTEP() {
  int ierr = 0;
  OVXFILECHECK(FULLPATH("raster3d.dat"), ierr, "ELLVIEW3");
  if (ierr != 0) return;
  OVXSTARTJOB("RASTEP - Raster3D Thermal Ellipsoid Plots", 0);
  OVXSYSCALL1(EXEPATH("renderpanel"), std::vector<std::string>{}, start_detached);
  OVXENDJOB(1);
}

}  // namespace orvex
