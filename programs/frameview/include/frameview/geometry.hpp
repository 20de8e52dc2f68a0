// Diffraction geometry of the viewer's read-outs: the reciprocal cell, sin(theta)/lambda of a
// reflection, the Bragg angle of a pixel, and the turning of the 3-D view.
#pragma once

#include "frameview/state.hpp"

#include <array>

namespace frameview {

// a, b, c, alpha, beta, gamma of the cell in single precision, as the read-outs compute with them; the
// Denzo file's cell is read in single precision, which goes to double and back exactly.
std::array<float, 6> single_precision(const xtalmath::UnitCell& cell);
ReciprocalCell reciprocal_cell(const xtalmath::UnitCell& cell);
float sin_theta_over_lambda(int h, int k, int l, const ReciprocalCell& reciprocal);
// Bragg angle in degrees of the pixel at 0-based region column and row.
float pixel_theta(const BeamGeometry& beam, int column, int row);
// Bragg angle in degrees of a reflection from the Denzo cell and wavelength.
float reflection_theta(const BeamGeometry& beam, int h, int k, int l);
// Turns (x, y, z) by the angle (radians) about axis 1, 2 or any other (3).
void rotate(float angle, int axis, float& x, float& y, float& z);

}  // namespace frameview
