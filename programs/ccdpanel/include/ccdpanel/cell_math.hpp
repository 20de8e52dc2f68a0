// Cell, reciprocal cell and B matrix of the instrument's orientation files, and the 3x3 helpers
// the loaders need (xtalmath's, by value). Matrices are column by column (Mat3).
#pragma once

#include <optional>

#include "ccdpanel/settings.hpp"
#include "xtalmath/unit_cell.hpp"

namespace ccdpanel {

using xtalmath::el;

Mat3 multiply(const Mat3& a, const Mat3& b);
Mat3 transpose(const Mat3& a);
// Nothing for a singular matrix.
std::optional<Mat3> inverse(const Mat3& a);

struct Reciprocal {
  ReciprocalCell cell;
  Mat3 b{};
};

// From a direct cell. Angles that form no cell use the magnitude of the negative metric
// determinant, so a result always comes back.
Reciprocal reciprocal_of(const xtalmath::UnitCell& cell);

struct Orientation {
  xtalmath::UnitCell cell = no_cell;
  Reciprocal reciprocal;
};

// From an orientation matrix whose columns are the reciprocal axes. A matrix whose columns span no
// lattice gives a cell of zeros. Call it as ccdpanel::cell_from_ub: a Mat3 brings xtalmath's cell_from_ub
// (the cell alone) into an unqualified call.
Orientation cell_from_ub(const Mat3& ub);

// The reciprocal cell and B matrix of the record's cell, after the cell changed.
void update_reciprocal(CcdPanelSettings& s);

}  // namespace ccdpanel
