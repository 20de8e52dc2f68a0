// The window "FPRIME - X-ray Dispersion Corrections": a periodic table in which a click shows f',
// f'' and the absorption cross-section of the element at the chosen wavelength, and a button that
// collects them as SHELX DISP cards in DISP.OUT for insertion into the instruction file.
#pragma once

#include <string>

namespace orvex {

// The graphics-region handle of the window.
inline constexpr int fprime_region_handle = 4114;

struct FprimeWindowState {
  double wavelength = 0.71073;     // angstroms, or a photon energy in eV when 100 or more
  int order = 2;                   // interpolation order of the cross-sections, 0-3
  std::string symbol = "  ";       // the element picked last, blank when none
  double fp = 0, fpp = 0, mu = 0;  // its results
  std::string status;              // the status line, at most 180 characters
};
extern FprimeWindowState FPRIME_WINDOW;

// Model-menu entry: deletes DISP.OUT in the structure folder, resets the window state
// (wavelength 0.71073, order 2), runs the window over a region of 0.7 x 0.6 of the screen and,
// once it is closed, offers the merge of DISP.OUT into the instruction file (offer_disp_merge).
void RUN_FPRIME();

// Builds and runs the window until it is closed; the fields are bound to the given variables.
void CREATEFPRIMEWINDOW(double& wavelength, int& order, int width, int height, std::string& status);

// Mouse callback of the region: a left or right click on an element shows its name and, for
// lithium to californium, the three values at the window's wavelength and order (both fields are
// refreshed with the values FPRIME used); other elements show "  No data for this element".
int PERTABLE2();
// "&Write DISP entry": appends the picked element's card to DISP.OUT when it has any value.
int PERTABLE3();

// The status line of a picked element: the 13-character name, then f', f'' and the cross-section.
std::string fprime_status_line(const std::string& name, double fp, double fpp, double mu);

}  // namespace orvex
