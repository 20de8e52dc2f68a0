/*
 * Launches two external programs detached from this one. For processing, a panel already running
 * must first be gone; then ccdpanel.ins is written from the structure model, and last the new
 * panel starts with the structure name as its argument, so that the file is in place before the
 * panel looks for it. The frame viewer needs none of these steps.
 */
#include "orvex/reflections/ccd_chain_job.hpp"

#include <string>
#include <vector>

#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/shelx_writer.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/reflections/ccd_chain.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/error.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

// Asks a running panel to close, a bounded number of times with a pause between; true once none runs.
bool stop_running_panel() {
  for (int attempt = 0; attempt < ccdpanel_kill_tries; ++attempt) {
    if (OVXFINDWINDOW("FRAMESRVGUI") == 0) return true;
    send_program_message("FRAMESRVGUI", "PROGRAM_KILL");
    OVXSLEEP(ccdpanel_kill_pause);
  }
  // The last request is followed by a pause too, so one more look decides; the pauses add up to 50
  // * 0.1 = 5 seconds at most.
  return OVXFINDWINDOW("FRAMESRVGUI") == 0;
}

void write_start_file() {
  // An a axis of 1.0 or less counts as no cell: SXMDLIN is tried first, RDSXPAR only if that
  // leaves a at 1.0 or below.
  if (STRUCTURE_MODEL.cell.a() <= 1.0) {
    int mode = 1;
    SXMDLIN(mode);
    if (STRUCTURE_MODEL.cell.a() <= 1.0) RDSXPAR();
  }
  const CcdpanelStart start{STRUCTURE_MODEL.cell,
                            STRUCTURE_MODEL.wavelength,
                            F_GETMU() * 0.1,
                            F_GETMEANRADIUS(),
                            F_GETMINCRYSTSIZE(),
                            F_GETMAXCRYSTSIZE(),
                            0};
  try {
    syskit::write_file_atomic(FULLPATH("ccdpanel.ins"), ccdpanel_start_file(start));
  } catch (const syskit::SystemError&) {
    // The panel starts from its own defaults without the file.
  }
}

}  // namespace

void RUN_FRAMESRV() {
  if (!stop_running_panel()) {
    OVXINFOMESSAGE(
        "The running KappaCCD panel did not close when asked.%nl"
        "Close it, then choose Process Data again.");
    // Leaves before OVXSTARTJOB, so no OVXENDJOB is owed here.
    return;
  }
  OVXSTARTJOB("Process KappaCCD", 0);
  write_start_file();
  const std::string name(xtalmath::trim(PROJECT_STATE.structure_name));
  OVXSYSCALL1(EXEPATH("ccdpanel.exe"), std::vector<std::string>{name}, start_detached);
  OVXENDJOB(0);
}

void RUN_FRAMEVIEWIMAGE() { OVXSYSCALL1(EXEPATH("frameview.exe"), std::vector<std::string>{}, start_detached); }

}  // namespace orvex
