// The CAD4 angle calculator window over the project's orientation matrix.
#include "orvex/model/cad4_angles.hpp"

#include <string>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "gui/winio.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"

namespace orvex {

// Runs the calculator window for diffractometer setting angles. GET_CAD4_ANGLES loads the
// wavelength and orientation matrix into this object and binds the dialog's fields to its members;
// F_GETANG, which takes no arguments, then works on the same object whenever the button is
// pressed.
Cad4AngleCalculator CAD4_ANGLES;

int F_GETANG() {
  Cad4AngleCalculator& s = CAD4_ANGLES;
  calculate_cad4_angles(s);
  // Fields are refreshed by the address of the variable they show, so these must be the members
  // bound in the dialog. Theta and omega appear in both geometry boxes but are listed once.
  for (const double* v : {&s.theta, &s.omega, &s.phi_euler, &s.chi_euler, &s.phi_bisect, &s.chi_bisect})
    gui::window_update(v);
  return 1;
}

void GET_CAD4_ANGLES() {
  int ierr = 0;
  const std::string& omx = FILE_NAME_TABLE[file_slot::omx];
  OVXFILECHECK(omx, ierr, "XCAD4");
  if (ierr != 0) return;
  Cad4AngleCalculator& s = CAD4_ANGLES;
  // The reset clears indices and angles left from an earlier opening. It has to come before
  // READ_OMXFILE, or it would wipe the wavelength and matrix just read.
  s = Cad4AngleCalculator{};
  READ_OMXFILE(omx, s.wavelength, s.ub);

  using namespace dlgkit;
  int grey = 0, result = 0, ctl = 0;
  OVXOPENDIALOGBOXW("CAD4 Diffractometer Angles");
  OVXCENTERW();
  OVXOPENBOXW("raised,named_l", "Input Data");
  OVXTEXTW("Indices :");
  OVXNEWLINEW();
  OVXTEXTW("H");
  OVXEDITINTEGERW(s.h, 4);
  OVXTEXTW("K");
  OVXEDITINTEGERW(s.k, 4);
  OVXTEXTW("L");
  OVXEDITINTEGERW(s.l, 4);
  OVXNEWLINEW();
  OVXTEXTW("Psi angle");
  OVXEDITREALW(s.psi, 8);
  OVXCLOSEBOXW();
  OVXNEWLINEW();
  OVXTEXTW("Calculated diffractometer angles :");
  OVXNEWLINEW();
  // The two settings share theta and omega and differ in phi and chi.
  const auto geometry_box = [&](const char* name, double& phi, double& chi) {
    OVXOPENBOXW("raised,named_l", name);
    OVXTEXTW("Theta");
    OVXREADONLYREALW(s.theta, 8);
    OVXTEXTW("Omega");
    OVXREADONLYREALW(s.omega, 8);
    OVXNEWLINEW();
    OVXTEXTW("Phi");
    OVXREADONLYREALW(phi, 8);
    OVXTEXTW("Chi");
    OVXREADONLYREALW(chi, 8);
    OVXCLOSEBOXW();
    OVXNEWLINEW();
  };
  geometry_box("Eulerian Geometry", s.phi_euler, s.chi_euler);
  geometry_box("Bisecting Geometry", s.phi_bisect, s.chi_bisect);
  OVXBUTTONEXW("C&alculate angles", 0, 0, 1, 0, grey, F_GETANG);
  OVXBUTTONW("&Close", 0, 0);
  OVXCLOSEDIALOGBOXW(0, result, ctl);
}

}  // namespace orvex
