// Model > TRANSFORM: the "Model and Data Transformation" dialog (matrix, origin shift, new space group)
// and the job it starts.
#pragma once

#include "xtalmath/api.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex {

// DISPLAYCELLTRANSBOX: the modal dialog on the cell. 1 for "&OK" with the
// matrix (row i = new axis i), the 1-based entry of SPACEGROUP_TABLE chosen (0 for none), the number of
// the standard matrix last set and the origin shift; 3 for "&Cancel" or the close box, which write
// nothing but the two indices (0).
int DISPLAYCELLTRANSBOX(const xtalmath::UnitCell& cell, xtalmath::Mat3& m, int& group, int& preset,
                        xtalmath::Vec3& shift);

// CELL_TRANSFORM: the job (run_transform_job of transform.hpp) with this dialog.
void CELL_TRANSFORM();

}  // namespace orvex
