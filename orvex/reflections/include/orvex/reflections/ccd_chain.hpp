// The one-shot start file ccdpanel.ins, through which orvex32 hands the crystal data to the CCD
// processing panel: the cell, the wavelength, mu and the crystal sizes, and a mode.
#pragma once

#include <string>

#include "xtalmath/unit_cell.hpp"

namespace orvex {

struct CcdpanelStart {
  xtalmath::UnitCell cell;
  double wavelength = 0.71073;  // angstrom
  double mu_mm = 0;             // linear absorption coefficient, mm-1
  double mean_radius = 0;       // mm
  double min_size = 0;          // mm
  double max_size = 0;          // mm
  int mode = 0;
};

// The three records (3F9.4,3F9.3) / (F9.5,F10.4,3F7.2) / (I10), each ended by a line end. A value too
// wide for its field widens it: the reader takes the records in free format, so the numbers must stay
// whole and apart, and every field is preceded by a blank when a wide neighbour would touch it.
std::string ccdpanel_start_file(const CcdpanelStart& start);

}  // namespace orvex
