// What the absorption corrections give orvex32: the routines of the Absorb menu items SPHERICAL,
// CYLINDRICAL, NEEDLE, PSI-SCANS and SHELXA.
#pragma once

namespace orvex {

void install_absorption();

}  // namespace orvex
