// Maps > CALC-OH: the atomic charges of the structure, the control panel of the hydrogen search, and
// charges.ins beside parst.ins for the outside program hydrogen.
#pragma once

#include <string>
#include <vector>

#include "orvex/refine/calc_oh.hpp"

namespace orvex {

void RUN_HYDROGEN();
// parst.ins written and read back, the charges, the panel and charges.ins: status 0 when charges.ins
// was written.
void CHARGES(int& status, const OxygenSites& sites);
// The panel: on OK the settings are kept and the chosen oxygen labels returned in list order; empty
// for Cancel, a closed window or nothing chosen.
std::vector<std::string> GETCHARGES(CalcOhSettings& settings, const std::vector<std::string>& oxygens);

}  // namespace orvex
