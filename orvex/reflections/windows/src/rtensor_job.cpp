// Analyse > "R-Tensor": the job around the R-tensor fit.
#include "orvex/reflections/rtensor_job.hpp"

#include <array>
#include <filesystem>
#include <string>

#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/model/shelx_writer.hpp"
#include "orvex/reflections/fcf.hpp"
#include "orvex/reflections/rtensor.hpp"

namespace orvex {

void RUN_RTENSOR() {
  OVXSTARTJOB("RT - Anisotropic validation criterion", 0);
  const std::string fcf = FILE_NAME_TABLE[file_slot::fcf];
  int ierr = 0;
  OVXFILECHECK(fcf, ierr, "SHELXL");
  if (ierr != 0) {
    OVXENDJOB(1);
    return;
  }
  if (FCF_FORMAT() != 4) {
    OVXINFOMESSAGE("FCF file has incorrect format. Run SHELXL with LIST 4");
    OVXENDJOB(1);
    return;
  }
  xtalmath::UnitCell cell(0, 0, 0, 0, 0, 0);
  std::array<double, 6> su{};
  if (const CellReading read = GETUNITCELLPARAMETERS(cell, su); !read.problem.empty()) {
    // The tensor is worked out in the cell's reciprocal axes: without a cell there is none to give.
    OVXINFOMESSAGE(literal_text(read.message("no R tensor")));
    if (!read.found()) {
      OVXENDJOB(1);
      return;
    }
  }
  OVXCREATEIOWINDOW("RT - Output Window");
  RtensorResult result;
  rtensor_run(fcf, PROJECT_STATE.structure_folder, PROJECT_STATE.structure_name, cell, write_to_job_window, result);
  OVXENDJOB(0);
}

}  // namespace orvex
