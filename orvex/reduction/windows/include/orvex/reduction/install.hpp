// What the reduction subsystem gives orvex32: the routines of Data > Serial Detectors.
#pragma once

namespace orvex {

void install_reduction();

}  // namespace orvex
