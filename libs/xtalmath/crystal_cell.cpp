// xtalmath crystal cell: the limits of a cell a crystal can have.
#include "xtalmath/crystal_cell.hpp"

namespace xtalmath {

const char* crystal_cell_fault(const UnitCell& cell) noexcept {
  if (const char* fault = cell.fault()) return fault;
  for (int k = 0; k < 3; ++k)
    if (cell.parameters()[k] >= crystal_edge_bound) return "a cell edge of 10000 A or more";
  return nullptr;
}

}  // namespace xtalmath
