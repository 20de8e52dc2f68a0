// What the model builders and the data share inside the library: the cell as gemmi computes with it, the
// site symmetry of a position and the distance from a position to the images of another.
#pragma once

#include <array>

#include <gemmi/symmetry.hpp>
#include <gemmi/unitcell.hpp>

#include "computed_data.hpp"

namespace computed_data {

gemmi::UnitCell gemmi_cell(const UnitCell& cell);

// The number of operators (with the centring) that map a fractional position onto itself.
int stabiliser(const gemmi::GroupOps& ops, const std::array<double, 3>& x);

// Whether an image of b under op, whole-cell shifts included, lies nearer than `limit` Å to a; for the
// identity only the shifted copies count (an atom is no contact of itself).
bool image_within(const gemmi::UnitCell& cell, const gemmi::Op& op, const std::array<double, 3>& a,
                  const std::array<double, 3>& b, double limit);

}  // namespace computed_data
