// What the hydrogen-site and fragment-fit subsystem gives orvex32: the routines of Analyse > "IDEAL" and
// Maps > "DODUVU".
#pragma once

namespace orvex {

void install_hydex();

}  // namespace orvex
