/*
 * Runs the CAD4HKL job: it loads the structure model, takes the theta limits, threshold and
 * background from a panel, lets cad4hkl::BCALC compute both results in memory and only then writes
 * them. The early exits for a model without atoms, a cancelled panel and a failed calculation all
 * come before the first write, so the files of an earlier run survive them.
 */
#include "orvex/reduction/cad4hkl_windows.hpp"

#include <exception>

#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "syskit/atomic_file.hpp"
#include "winkit/menus.hpp"

namespace orvex {

int DISPLAYCAD4HKLBOX(cad4hkl::Request& request) {
  using namespace dlgkit;
  // The fields edit copies, so a cancelled panel leaves the caller's request as it was.
  double theta_min = request.theta_min, theta_max = request.theta_max, threshold = request.threshold;
  int background = request.background;
  OVXOPENDIALOGBOXW("DATCOL HKL Control Panel");
  OVXWRITESTRINGW(std::string_view("Minimum theta"), 20, 0);
  OVXEDITREALEXW(theta_min, 6, 1, 1, 200);
  OVXFORMFEEDW();
  OVXWRITESTRINGW(std::string_view("Maximum theta"), 20, 0);
  OVXEDITREALEXW(theta_max, 6, 1, 1, 200);
  OVXFORMFEEDW();
  OVXWRITESTRINGW(std::string_view("Threshold I > n*sig(I)"), 20, 0);
  OVXEDITREALEXW(threshold, 6, 0.5, 1, 100);
  OVXFORMFEEDW();
  OVXWRITESTRINGW(std::string_view("Total background count/s"), 20, 0);
  OVXEDITINTEGEREXW(background, 6, 1, 1, 100000);
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  // A closing result of 0 is reported as 2, so a caller needs to compare with 1 only.
  if (result != 1) return result == 0 ? 2 : result;
  // The values go in by position, and background stands before threshold here, unlike the order of
  // the fields in the panel.
  request = {theta_min, theta_max, background, threshold};
  return 1;
}

void RUN_CAD4HKL() {
  OVXSTARTJOB("CAD4HKL - Write HKL file for CAD4 data collection", 0);
  SXMDLIN1();
  // The count means something only after SXMDLIN1 has loaded the model, so this test cannot move
  // above it.
  if (STRUCTURE_MODEL.atom_count == 0) {
    OVXINFOMESSAGE("This option requires a refined model");
    OVXENDJOB(1);
    return;
  }
  cad4hkl::Request request;
  if (DISPLAYCAD4HKLBOX(request) != 1) {
    OVXENDJOB(1);
    return;
  }
  OVXCREATEIOWINDOW("DATCOL HKL Output Window");
  winkit::SETWAITINGCURSOR();
  const cad4hkl::Prediction p = cad4hkl::BCALC(STRUCTURE_MODEL, request);
  winkit::SETSTANDARDCURSOR();
  if (!p.error.empty()) {
    // Nothing was predicted: the files of an earlier run stay as they were.
    OVXINFOMESSAGE(p.error);
    OVXENDJOB(1);
    return;
  }
  for (const std::string& line : p.window) write_to_job_window(line);
  try {
    syskit::write_file_atomic(FULLPATH("datcol.hkl"), p.datcol);
    syskit::write_file_atomic(FULLPATH("cad4hkl.lst"), p.listing);
  } catch (const std::exception& e) {
    OVXINFOMESSAGE(std::string("CAD4HKL cannot write its results:%nl") + e.what());
  }
  OVXENDJOB(0);
}

}  // namespace orvex
