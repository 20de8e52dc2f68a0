// Small answers from the loaded model: the title for listing headings, density and formula weight.
#pragma once

#include <string>

namespace orvex {

// The first characters of the model title, at most 72.
void GETJOBTITLE(std::string& text);

// Calculated density (g cm-3) and formula weight of the loaded model, both 0 when the model has no
// SFAC type or its cell volume is not above 5 cubic angstroms. Z is the model's, or, when it gave
// none, the number of general positions (operators times lattice points, doubled when centric).
void GET_DENSITY_FORMULAWT(double& density, double& formula_weight);

}  // namespace orvex
