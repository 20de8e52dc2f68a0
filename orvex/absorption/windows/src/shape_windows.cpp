// Absorb > SPHERICAL and CYLINDRICAL: the radius dialog, the correction job and its curve in the standard
// graph window.
#include <algorithm>
#include <cmath>
#include <string>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "fortio/record.hpp"
#include "orvex/absorption/absorb_cif.hpp"
#include "orvex/absorption/absorption_windows.hpp"
#include "orvex/absorption/shape_correction.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/graphs.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/reflection_file.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "plotkit/pgplot.hpp"
#include "syskit/error.hpp"
#include "winkit/state.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

// What the graph callbacks draw: the job's curve and labels, alive while the graph window is open.
struct ShapeGraph {
  // F_ABSF1 reads exactly 100 points of theta and value from here, so both arrays must hold at
  // least that many.
  ShapeCurve curve;
  // 1 plots the absolute transmission factor, 0 the relative correction factor. It must match the
  // flag the curve was computed with, as the y label is chosen from it.
  int display = 0;
  std::string top_label;
  std::string window_title;
};

// The graph callbacks take no arguments, so RUN_ABS leaves their data in this one static object.
// It outlives RUN_ABS, and each run overwrites it.
ShapeGraph& graph() {
  static ShapeGraph g;
  return g;
}

}  // namespace

// The sign of the incoming radius picks the dialog title: zero or more means sphere, negative
// means cylinder. The radius is replaced only when a positive value is accepted; on a return of 2
// it still holds that marker and must not be used.
int GETSPHERICALRADIUS(double& radius, int& display) {
  using namespace dlgkit;
  const bool sphere = radius >= 0;
  // The dialog is opened again, with its fields reset, until a radius above zero is entered or the
  // user cancels. The field itself lets 0 through, so the test after closing is what rejects it.
  for (;;) {
    int relative = 1, absolute = 0;
    double entered = 0;
    OVXOPENDIALOGBOXW(sphere ? "Spherical Crystal Absorption" : "Cylindrical Crystal Absorption");
    OVXMODIFYEDITBOXW("check_on_focus_loss");
    OVXNEWLINEW();
    OVXTEXTW("Mean radius of crystal(mm)");
    OVXEDITREALEXW(entered, 5, 0.01, 0, 100);
    OVXFORMFEEDW();
    OVXNEWLINEW();
    OVXRADIOBUTTONW("Display relative correction factor", relative);
    OVXFORMFEEDW();
    OVXRADIOBUTTONW("Display absolute transmission factor", absolute);
    OVXGANGW(2, {relative, absolute});
    int result = 0, control = 0;
    OVXCLOSEDIALOGBOXW(1, result, control);
    // A close that reports no button counts as cancel, so callers need to test for 2 only.
    if (result == 0) result = 2;
    display = absolute == 1 ? 1 : 0;
    if (result == 2) return 2;
    if (entered > 0) {
      radius = entered;
      return result;
    }
  }
}

// Any shape number other than 2 is treated as a sphere. Every way out goes through finish, so the
// job is ended on refusals as well as on success.
void RUN_ABS(int shape_number) {
  const CrystalShape shape = shape_number == 2 ? CrystalShape::cylinder : CrystalShape::sphere;
  const bool sphere = shape == CrystalShape::sphere;
  auto finish = [] { OVXENDJOB(0); };
  int ierr = 0;
  OVXFILECHECK(reflection_file_to_check(), ierr, "XCAD4");
  if (ierr == 0) OVXFILECHECK(FILE_NAME_TABLE[file_slot::ins], ierr, "");
  if (ierr != 0) return finish();
  int mode = 1;
  SXMDLIN(mode);
  const double wavelength = F_GETLAMBDA();
  double mu = F_GETMU();
  // Written as a negated comparison so that a NaN is refused along with zero and negative values.
  if (!(mu > 0)) {
    OVXINFOMESSAGE("No information to calculate mu !");
    return finish();
  }
  // From cm-1 to mm-1, because the radius is entered in mm and muR must have no unit: 25 cm-1
  // becomes 2.5 mm-1, and a radius of 0.15 mm then gives muR = 0.375.
  mu /= 10;
  // Not a real radius: 0 or -1 only tells the dialog which shape it is for.
  double radius = sphere ? 0 : -1;
  int display = 0;
  if (GETSPHERICALRADIUS(radius, display) == 2) return finish();
  const double muR = radius * mu;
  if (muR > 10.0) {
    OVXINFOMESSAGE("MuR is too large for correction!");
    return finish();
  }
  // Only the cylinder has a lower limit. With muR = 0.05 a sphere goes on to the correction and a
  // cylinder stops here; 0.1 itself is accepted for both.
  if (muR < 0.1 && !sphere) {
    OVXINFOMESSAGE("MuR is too small for cylindrical correction!");
    return finish();
  }
  const std::string output = FULLPATH(sphere ? "spherical.hkl" : "cylindrical.hkl");
  OVXSTARTJOB(sphere ? "SPHERICAL - Absorption Correction for Spherical Crystals"
                     : "CYLINDRICAL - Absorption Correction for Cylindrical Crystals",
              0);
  ShapeCorrectionResult result;
  try {
    result = correct_for_shape(shape, muR, STRUCTURE_MODEL.cell, wavelength,
                               FILE_NAME_TABLE[file_slot::current_reflection_file], output);
  } catch (const std::exception& e) {
    OVXINFOMESSAGE(std::string("Cannot correct the reflection file: ") + e.what());
    return finish();
  }
  if (result.status != ShapeCorrectionResult::Status::done) {
    // The reader's words name the file and quote its line as they stand.
    OVXINFOMESSAGE(literal_text(result.message));
    return finish();
  }
  if (result.not_written > 0)
    OVXINFOMESSAGE(std::to_string(result.not_written) + " reflections were too large for the columns of " +
                   std::string(short_name(output)) + " and are not in it");

  // The callbacks draw from this object, so it has to be filled completely before
  // OPENGRAPHICSWINDOW is given them.
  ShapeGraph& g = graph();
  g.display = display;
  g.window_title =
      sphere ? "Orvex - Spherical crystal absorption correction" : "Orvex - Cylindrical crystal absorption correction";
  g.top_label.clear();
  fortio::Record(g.top_label) << fortio::lit("Mu(mm-1) =") << fortio::F(6, 2) << mu << fortio::lit(" : muR =")
                              << fortio::F(6, 2) << muR << fortio::lit("  Processed ") << fortio::I(6)
                              << result.corrected << fortio::lit(" reflections");
  // A failure here is reported but does not end the run: the corrected reflections are already
  // written, and the curve is still shown.
  try {
    write_shape_absorb_cif(FULLPATH("absorb.cif"), PROJECT_STATE.structure_name,
                           {sphere ? "sphere" : "cylinder", result.t_min, result.t_max, result.t_mean(), mu, radius});
  } catch (const syskit::SystemError& e) {
    OVXINFOMESSAGE(std::string("Cannot write absorb.cif: ") + e.what());
  }
  // The curve covers the theta range met in the reflection file, not a fixed one, so its limits
  // come from the correction result.
  g.curve = shape_curve(shape, muR, result.theta_min, result.theta_max, display == 1);
  GraphWindowRequest& r = GRAPH_WINDOW_REQUEST;
  r.title = g.window_title;
  r.printing = 0;
  // An empty name makes F_ABSF1 draw with screen line widths; a name left from an earlier plot
  // would select those for a file.
  r.postscript_file.clear();
  r.colour_flag = "n";
  SETGRAPHICSWINDOW();
  OPENGRAPHICSWINDOW(sphere ? "SPHERICAL - Absorption Correction" : "CYLINDRICAL - Absorption Correction", F_ABSF1,
                     F_ABSF2);
  finish();
}

// Draws the curve held in graph() to whatever output the request describes. It changes nothing in
// the curve, so it can be called again for a redraw or a print.
int F_ABSF1() {
  const ShapeGraph& g = graph();
  GraphWindowRequest& r = GRAPH_WINDOW_REQUEST;
  r.x_label = "Theta(degrees)";
  r.y_label = g.display == 1 ? "Absolute transmission factor" : "Relative correction factor A*";
  double x_min = 1e20, x_max = -1e20, bottom = 1e20, top = -1e20;
  for (int i = 0; i < 100; ++i) {
    x_min = std::min(x_min, g.curve.theta[i]);
    x_max = std::max(x_max, g.curve.theta[i]);
    bottom = std::min(bottom, g.curve.value[i]);
    top = std::max(top, g.curve.value[i]);
  }
  top += 0.1 * std::abs(top - bottom);
  // The lower margin is taken from the span already widened at the top: values from 1 to 2 give a
  // top of 2.1 and a bottom of 0.89.
  bottom -= 0.1 * std::abs(top - bottom);
  if (x_max <= x_min) x_max = x_min + 1;  // a single angle read
  // A flat curve has no height, and PGSWIN needs two different limits.
  if (top <= bottom) top = bottom + 1;
  int monochrome = 0;
  const bool to_file = !xtalmath::is_blank(r.postscript_file);
  if (open_graph_plot(monochrome) > 0) {
    using namespace plotkit;
    PGSWIN(x_min, x_max, bottom, top);
    PGSVP(0.1, 0.95, 0.12, 0.9);
    // Printing takes precedence over a PostScript file, and both get heavier lines than the
    // screen.
    PGSLW(r.printing ? 2 : to_file ? 4 : 1);
    PGSCI(4);
    PGBOX("BCNST", 0.0, 0, "BCNST", 0.0, 0);
    PGSCI(5);
    PGSCH(1.2);
    PGLAB(r.x_label, r.y_label, g.top_label);
    PGSCI(2);
    PGLINE(100, g.curve.theta, g.curve.value);
    PGSCH(1.0);
    PGSCI(6);
    // Placed in world coordinates: centred by the 0.5 justification, at 95% of the height of the
    // plot, inside the frame.
    PGPTXT((x_min + x_max) / 2, bottom + 0.95 * (top - bottom), 0, 0.5, g.window_title);
    PGUPDT();
    close_graph_plot();
  }
  r.status = graph_start_text;
  winkit::WINDOWUPDATECHAR(r.status);
  return 2;
}

// Printing reuses the screen drawing routine, so a change to F_ABSF1 shows in both.
int F_ABSF2() { return print_graph(F_ABSF1); }

}  // namespace orvex
