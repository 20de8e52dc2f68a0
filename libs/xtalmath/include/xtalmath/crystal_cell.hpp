// xtalmath crystal cell: whether the six numbers of a cell can be a crystal's.
#pragma once

#include "xtalmath/api.hpp"
#include "xtalmath/unit_cell.hpp"

namespace xtalmath {

// The bound on a crystal's cell edges, in Å. The largest cells measured, of virus crystals, have edges
// of about 1000 Å; an edge of this length is a mistyped figure (1e30, a decimal point lost), and the
// fixed-column fields of the suite's files (F9.4) end below it.
inline constexpr double crystal_edge_bound = 10000.0;

// Why these numbers are no crystal's cell, in words for a message: the cell's own fault(), or an edge of
// crystal_edge_bound or more. nullptr for a cell a crystal can have.
XTALMATH_API const char* crystal_cell_fault(const UnitCell& cell) noexcept;

}  // namespace xtalmath
