// Absorption tables: corrections for spherical and cylindrical crystals, and their fitting helpers.
#pragma once

#include "xtalmath/api.hpp"

namespace xtalmath {

// Absorption correction of a reflection at Bragg angle theta_deg (degrees) from a sphere of radius R
// and linear absorption coefficient mu, from the built-in table of A* = 1/T over mu R = 0.0 .. 10.0 and
// theta = 0 .. 90 degrees. Returns arel = A*(theta) / A*(0) and t = 1 / A*(theta). The nearest table row
// within 0.05 serves for mu R; mu R below 0.1 counts as 0.1, and above 10.05 gives arel = t = 1 (no
// correction). Theta is folded by its sine: -30 and 150 degrees give the result of 30. A* is capped at
// A*(0). A theta that is not a finite number also gives arel = t = 1.
XTALMATH_API void TABSPH(double theta_deg, double muR, double& arel, double& t);

// As TABSPH for a cylinder with both beams perpendicular to its axis, except: mu R outside 0.1 .. 10.0
// (or a theta that is not a finite number) gives arel = t = -1, meaning no correction; A* is not capped,
// so arel may exceed 1. Theta is taken as given, not folded (callers pass Bragg angles of 0 to 90
// degrees); a negative angle falls to the low-angle cubic.
XTALMATH_API void TABCYL(double theta_deg, double muR, double& arel, double& t);

// Replaces y1, y2, y3 by their natural logarithms and returns the quadratic c0 + c1 x + c2 x^2 through
// (x_i, ln y_i). The x_i must differ and the y_i be positive; otherwise the results are not finite.
XTALMATH_API void TAB_3L(double x1, double x2, double x3, double& y1, double& y2, double& y3, double& c0, double& c1,
                         double& c2);

// The cubic c0 + c1 s + c2 s^2 + c3 s^3 in s = sin^2 x through (sin^2 x_i, y_i), angles x_i in radians
// with distinct sin^2 x_i (otherwise the results are not finite).
XTALMATH_API void TAB_4L(double x1, double x2, double x3, double x4, double y1, double y2, double y3, double y4,
                         double& c0, double& c1, double& c2, double& c3);

}  // namespace xtalmath
