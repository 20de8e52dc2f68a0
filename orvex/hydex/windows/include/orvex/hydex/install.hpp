// What the hydrogen-site and fragment-fit subsystem gives orvex32: the routine of Analyse > "IDEAL".
#pragma once

namespace orvex {

void install_hydex();

}  // namespace orvex
