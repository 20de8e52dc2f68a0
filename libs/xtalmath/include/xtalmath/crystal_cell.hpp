// xtalmath crystal cell: whether the six numbers of a cell can be a crystal's.
#pragma once

#include "xtalmath/api.hpp"
#include "xtalmath/unit_cell.hpp"

namespace xtalmath {

// The longest cell edge of any crystal, in Å. The largest cells measured, of virus crystals, have edges
// of about 1000 Å; an edge beyond this one is a mistyped figure (1e30, a decimal point lost), and no
// fixed-column field of the suite's files holds it.
inline constexpr double longest_crystal_edge = 5000.0;

// Why these numbers are no crystal's cell, in words for a message: the cell's own fault(), or an edge
// longer than longest_crystal_edge. nullptr for a cell a crystal can have.
XTALMATH_API const char* crystal_cell_fault(const UnitCell& cell) noexcept;

}  // namespace xtalmath
