// Absorb > NEEDLE: the control panel and the job around the needle correction.
#include <cmath>
#include <filesystem>
#include <string>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "orvex/absorption/absorption_windows.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/model_load.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "syskit/error.hpp"

namespace orvex {

// Returns 1 when the panel is accepted and 2 when it is cancelled or closed. The values are
// written back to c in both cases, so a caller that must keep its old values has to test the
// result, as RUN_ABSCYL does.
int DISPLAYABSCYLBOX(NeedleControls& c) {
  using namespace dlgkit;
  double wavelength = c.wavelength, beam = c.beam_width, radius = c.radius, wall = c.capillary, mu = c.mu,
         mu_wall = c.mu_capillary;
  int nr = c.radial_points, nl = c.length_points;
  OVXOPENDIALOGBOXW("NEEDLE Control Panel");
  for (const char* text :
       {"Absorption correction for needle-shaped crystals, specific for CAD4 data (bisecting mode).",
        "An optional correction can be made for capillary absorption (give non-zero wall thickness).", "",
        "The following assumptions apply :",
        "1. The crystal is a needle with an approximately spherical cross-section, which is smaller than",
        "   the x-ray beam.", "2. The needle dimension is much longer than the x-ray beam width.",
        "3. The needle and spindle (goniometer phi) axes coincide."}) {
    OVXWRITESTRINGW(std::string_view(text), 60, 0);
    OVXFORMFEEDW();
  }
  // Two borderless columns of edit boxes, each followed by its label.
  struct Row {
    // A row sets one of the two pointers: real for a double field, integer for a count. The loop
    // below tests integer first.
    double* real;
    int* integer;
    int width;
    double step, low, high;
    const char* label;
  };
  // The rows point at the local copies above, so these must stay alive until the dialog closes. A
  // step of 0, used for the wavelength, selects the plain edit box without a range. The grid
  // counts go from 2 to 32 in steps of 2.
  const Row columns[2][4] = {{{&wavelength, nullptr, 8, 0, 0, 0, "Wavelength (\xC3\x85)"},
                              {&beam, nullptr, 6, 0.01, 0.05, 2.0, "X-ray beam width (mm)"},
                              {&radius, nullptr, 6, 0.01, 0.01, 2.0, "Crystal radius (mm)"},
                              {&wall, nullptr, 6, 0.01, 0, 2.0, "Capillary wall thickness (mm)"}},
                             {{&mu, nullptr, 6, 0.01, 0.01, 100, "Crystal absorption coeff. (mm-1)"},
                              {&mu_wall, nullptr, 6, 0.01, 0.01, 100, "Capillary absorption coeff. (mm-1)"},
                              {nullptr, &nr, 6, 2, 2, 32, "No. grid points for crystal radius"},
                              {nullptr, &nl, 6, 2, 2, 32, "No. grid points for crystal length"}}};
  OVXNEWLINEW();
  for (const auto& column : columns) {
    OVXOPENBOXW("invisible", "");
    for (const Row& row : column) {
      if (row.integer)
        OVXEDITINTEGEREXW(*row.integer, row.width, static_cast<int>(row.step), static_cast<int>(row.low),
                          static_cast<int>(row.high));
      else if (row.step > 0)
        OVXEDITREALEXW(*row.real, row.width, row.step, row.low, row.high);
      else
        OVXEDITREALW(*row.real, row.width);
      OVXTEXTW(row.label);
      OVXFORMFEEDW();
    }
    OVXCLOSEBOXW();
  }
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  // A result of 0 counts as a cancel, so that the caller has one value to test.
  if (result == 0) result = 2;
  c.wavelength = wavelength;
  c.beam_width = beam;
  c.radius = radius;
  c.capillary = wall;
  c.mu = mu;
  c.mu_capillary = mu_wall;
  // Both grid counts pass through needle_panel_order, so what is stored can differ from the number
  // typed.
  c.radial_points = needle_panel_order(nr);
  c.length_points = needle_panel_order(nl);
  return result;
}

void RUN_ABSCYL() {
  const std::string omx = FILE_NAME_TABLE[file_slot::omx];
  std::error_code error;
  // With the error_code overload, a path that cannot be examined counts as missing instead of
  // throwing.
  if (omx.empty() || !std::filesystem::is_regular_file(omx, error)) {
    OVXINFOMESSAGE("This program requires a CAD4 orientation matrix");
    return;
  }
  NeedleControls controls;
  xtalmath::Mat3 ub{};
  READ_OMXFILE(omx, controls.wavelength, ub);
  int mode = 1;
  SXMDLIN(mode);
  // F_GETMU gives cm-1. Multiplying by 100, rounding and dividing by 1000 converts to mm-1 with
  // three decimals: 12.34 becomes 1234 and then 1.234.
  controls.mu = std::round(F_GETMU() * 100) / 1000;  // mm-1, to the panel step and a figure more
  // The job starts only after the panel is accepted, so a cancel has no job to end. From
  // OVXSTARTJOB on, each way out goes through OVXENDJOB(0).
  if (DISPLAYABSCYLBOX(controls) == 2) return;
  OVXSTARTJOB("Needle absortion correction", 0);
  OVXCREATEIOWINDOW("NEEDLE Absorption - Output Window");
  NeedleResult result;
  try {
    // The correction reads the project's hkl file and is given separate names, needle.lst and
    // needle.hkl, for its output. Its progress lines reach the output window through the callback.
    result = ABSCYL_MAIN(controls, ub, FILE_NAME_TABLE[file_slot::hkl], FULLPATH("needle.lst"), FULLPATH("needle.hkl"),
                         [](std::string_view line) { write_to_job_window(line); });
  } catch (const std::exception& e) {
    OVXINFOMESSAGE(std::string(" Error in filenames or reading file: ") + e.what());
    OVXENDJOB(0);
    return;
  }
  switch (result.status) {
  case NeedleResult::Status::bad_files:
  case NeedleResult::Status::unfinished: OVXINFOMESSAGE(" Error in filenames or reading file"); break;
  case NeedleResult::Status::bad_grid: OVXINFOMESSAGE(" Illegal grid size "); break;
  case NeedleResult::Status::singular_matrix:
    OVXINFOMESSAGE("The CAD4 orientation matrix is singular: no correction made");
    break;
  case NeedleResult::Status::other_layout:
  // These two statuses rely on left_out holding at least one entry, because front() on an empty
  // container is undefined.
  case NeedleResult::Status::twin_groups: OVXINFOMESSAGE(literal_text(result.left_out.front())); break;
  case NeedleResult::Status::done: break;
  }
  OVXENDJOB(0);
}

}  // namespace orvex
