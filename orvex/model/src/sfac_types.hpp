// Scattering-factor types from the element table, shared by the SHELX and GX readers.
#pragma once

#include <string>

#include "orvex/model/structure_model.hpp"

namespace orvex::detail {

// Fills the coefficients of a type for an element symbol ("Fe"): the element's form factor, radii,
// and f', f'', absorption for the model's wavelength (neutron data when `neutron`). False, with
// nothing changed, when the element table does not know the symbol.
bool element_type_coefficients(const std::string& name, double wavelength, bool neutron, SfacCoefficients& c);

}  // namespace orvex::detail
