// Cell, reciprocal cell and B matrix of the instrument's orientation files, and the 3x3 helpers
// the loaders need. Matrices are column by column (Mat3).
#pragma once

#include <optional>

#include "ccdpanel/settings.hpp"

namespace ccdpanel {

inline double& at(Mat3& m, int i, int j) { return m[static_cast<std::size_t>((j - 1) * 3 + i - 1)]; }
inline double at(const Mat3& m, int i, int j) { return m[static_cast<std::size_t>((j - 1) * 3 + i - 1)]; }

Mat3 multiply(const Mat3& a, const Mat3& b);
Mat3 transpose(const Mat3& a);
double determinant(const Mat3& a);
// Nothing for a singular matrix.
std::optional<Mat3> inverse(const Mat3& a);

struct Reciprocal {
  ReciprocalCell cell;
  Mat3 b{};
};

// From a direct cell. Angles that form no cell use the magnitude of the negative metric
// determinant, so a result always comes back.
Reciprocal reciprocal_of(const Cell& cell);

struct Orientation {
  Cell cell;
  Reciprocal reciprocal;
};

// From an orientation matrix whose columns are the reciprocal axes.
Orientation cell_from_ub(const Mat3& ub);

// Volume in cubic angstroms.
double cell_volume(const Cell& cell);

// The reciprocal cell and B matrix of the record's cell, after the cell changed.
void update_reciprocal(CcdPanelSettings& s);

}  // namespace ccdpanel
