// CAD4HKL: the intensities of every reflection in a theta range predicted from the refined model, and the
// list of those a new CAD4 collection would measure above a significance (datcol.hkl) with its listing.
#pragma once

#include <string>
#include <vector>

#include "orvex/model/structure_model.hpp"

namespace orvex::cad4hkl {

struct Request {
  double theta_min = 30, theta_max = 55;  // degrees, or sin(theta)/lambda when both are below 10
  int background = 5;                     // b1 + b2 counts
  double threshold = 2;                   // I > threshold * sigma(I)
};

struct Prediction {
  std::string datcol;               // datcol.hkl
  std::string listing;              // cad4hkl.lst
  std::vector<std::string> window;  // what the job output window shows
  int count = 0;
  std::string error;  // why nothing was predicted (an impossible cell, wavelength or range)
};

// The prediction from a model in SHELX conventions (U11 U22 U33 U23 U13 U12; an atom is anisotropic when
// its U22 is not 0). A riding hydrogen's negative Uiso is taken times the Ueq of the atom before it.
Prediction BCALC(const StructureModel& model, Request request);

}  // namespace orvex::cad4hkl
