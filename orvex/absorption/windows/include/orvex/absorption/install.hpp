// What the absorption corrections give orvex32: the routines of the Absorb menu items SPHERICAL,
// CYLINDRICAL, NEEDLE, PSI-SCANS and SHELXA, and the absorption steps of the PLATON front end.
#pragma once

namespace orvex {

void install_absorption();

}  // namespace orvex
