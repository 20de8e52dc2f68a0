// xtalmath crystal cell: the limits of a cell a crystal can have.
#include "xtalmath/crystal_cell.hpp"

namespace xtalmath {

const char* crystal_cell_fault(const UnitCell& cell) noexcept {
  if (const char* fault = cell.fault()) return fault;
  for (int k = 0; k < 3; ++k)
    if (cell.parameters()[k] > longest_crystal_edge) return "a cell edge longer than 5000 A";
  return nullptr;
}

}  // namespace xtalmath
