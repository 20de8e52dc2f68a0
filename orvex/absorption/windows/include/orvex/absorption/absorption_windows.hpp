// The absorption jobs of the Absorb menu with their dialogs and graphs.
#pragma once

#include <string>
#include <string_view>

#include "orvex/absorption/needle.hpp"
#include "orvex/absorption/xabs2.hpp"

namespace orvex {

// Absorb > SPHERICAL (shape 1) and CYLINDRICAL (shape 2): the current reflection file corrected into
// spherical.hkl or cylindrical.hkl, absorb.cif written, the correction curve shown.
void RUN_ABS(int shape);
// The radius dialog: 2 when cancelled; otherwise radius > 0 and display 0 (relative factor) or 1
// (absolute transmission). A radius of 0 or more on entry gives the sphere's caption, below 0 the
// cylinder's.
int GETSPHERICALRADIUS(double& radius, int& display);
int F_ABSF1();
int F_ABSF2();

// Absorb > NEEDLE.
void RUN_ABSCYL();
int DISPLAYABSCYLBOX(NeedleControls& controls);

// Absorb > Semi-empirical > PSI-SCANS, and its window.
void RUN_PSIABS();
void PSI_SCANS();
void PSI_GUI();
int F_PSIPLOT();
int PSI_SMOOTH();
void UPDATEPSISTATUSBAR();
int DISPLAYPSIINTEGERBOX(std::string_view caption, std::string_view prompt, int& value);
int DISPLAYPSIPARAMETERBOX(double& mu, double& r);
int DISPLAYOMITPSISETBOX(int (&omit)[11], int sets);
int DISPLAYWEIGHTBOX(std::string_view caption, int& anisotropic, int& intensity, int& angle);
void PSI_SUMMARY();
void PSI_SETCOLORS();
void DRAWPSILEGEND(int x, int y);

// The PLATON absorption input (option 10 Gaussian, 11 analytical, 12 multi-scan): 0 when platon.input
// was written, 1 when cancelled or refused.
int PREPAREABSFILE(int option);

// Absorb > RoduZede: the crystal-faces window on faces.def; returns when it is closed.
void RUN_FACES();

// Absorb > RefDelF > DIFABS (CAD4), and its panel: 1 OK, 2 cancelled; on OK cycles is the number shown.
void RUN_DIFABS();
int DISPLAYDIFABS_MENUBOX(double& mu, double& size, int& theta, int& transform, int& cycles);

// Absorb > RefDelF > XABS2, and its panel (the settings edited in place; 1 OK, 2 Cancel, 0 closed).
void RUN_XABS2();
int DISPLAYXABS2_MENUBOX(Xabs2Settings& settings);

// Absorb > Semi-empirical > RUDOD ODUZUV: camelin.hkl corrected into CAMEL.HKL by the model fitted to the
// psi scans of psi.dat (else the project's .psi file), with the listing CAMEL.LST and the input camel.ins.
struct CamelPanelValues {
  double mu = 0;              // mm-1
  double mean_dimension = 0;  // the crystal radius R in mm
  int laue_class = 1;         // 1 "-1" to 14 "m-3m"
};
extern CamelPanelValues CAMEL_PANEL_VALUES;
void RUN_CAMEL_JOCKEY();
// 1 go on, 2 cancelled; the values preset from the model (mu, mean radius, class -1) each time.
int CAMELCONTROLPANEL();
int DISPLAYCAMELBOX(double& mu, double& dimension, int& laue_class);
// camel.ins from the panel values, the model's title and psi.hkl (deleted once copied): 0 written, 1 failed
// with the message shown.
int CREATECAMELFILE();

// Absorb > SHELXA.
void RUN_SHELXA();
int DISPLAYSHELXABOX(std::string_view job_name, std::string& arguments);

}  // namespace orvex
