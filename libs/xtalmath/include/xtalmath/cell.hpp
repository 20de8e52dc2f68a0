// xtalmath cell geometry: metric tensors, reciprocal cells, volumes, orthogonalisation and ADPs.
#pragma once

#include <array>
#include <span>

#include "xtalmath/api.hpp"

namespace xtalmath {

// These routines keep the array interface of their callers and answer from a UnitCell
// (unit_cell.hpp), which new code uses directly. A cell in degree form is (a, b, c, alpha, beta,
// gamma); in cosine form (a, b, c, cos alpha, cos beta, cos gamma). Each routine names the form
// it takes.
//
// Degenerate input (a zero length, coplanar axes, angles that close no cell) never yields
// inf or NaN: a result whose formula would divide by zero comes back as 0, and a square root
// of a negative rounding residue is taken as 0.

// Orthogonalisation matrix M of a degree-form cell: x along a, y in the a,b plane;
// Cartesian = M * fractional.
XTALMATH_API void GETORTHMATRIX(const Cell& cell, Mat3& m);

// Reciprocal cell (a*, b*, c*, cos alpha*, cos beta*, cos gamma*) of a degree-form cell.
XTALMATH_API void GETRCELL(const Cell& cell, Cell& rcell);

// Metric tensor of a cosine-form cell.
XTALMATH_API void LIB1_AG(const Cell& cell, Mat3& g);

// Cosine-form cell of a metric tensor.
XTALMATH_API void LIB1_GA(const Mat3& g, Cell& cell);

// Volume V of a cosine-form cell and 1/V (0 for a cell without volume).
XTALMATH_API void LIB1_VU(const Cell& cell, double& v, double& vi);

// Metric G, reciprocal metric Gs, reciprocal cell (cosine form), V and 1/V of a cosine-form cell.
XTALMATH_API void LIB1_AB(const Cell& cell, Cell& rcell, Mat3& g, Mat3& gs, double& v, double& vi);

// Reciprocal cell (cosine form) and reciprocal metric of a cosine-form cell.
XTALMATH_API void AB(const Cell& cell, Cell& rcell, Mat3& gs);

// Orthogonalisation matrix O with c along z (lower triangle) and its inverse OI of a cosine-form
// cell. The reciprocal cell is not read: cos gamma* comes from the cell itself. A cell whose O
// has a 0 on its diagonal gives OI = 0.
XTALMATH_API void LIB1_OM(const Cell& cell, const Cell& rcell, Mat3& o, Mat3& oi);

// Carries U = (U11, U22, U33, U23, U13, U12) of the crystal frame (rc = a*, b*, c*) into the
// Cartesian frame of M and stores it as (U11, U22, U33, U12, U13, U23), the order of the
// ANISOU records of the Protein Data Bank format.
XTALMATH_API void UIJ_ORTH(std::array<double, 6>& u, const Vec3& rc, const Mat3& m);

// Brings a fractional coordinate into 0 <= x < 1. A non-finite x is left as it is.
XTALMATH_API void LIB1_FRAC(double& x);

// A regular n-membered ring of bond length d in the xy plane, centred on the origin, atom 1 on
// +x; xyz holds 3n values. A single atom sits at the origin; n < 1 writes nothing.
XTALMATH_API void LIB1_RING(std::span<double> xyz, int n, double d);

// Sine and cosine of an angle in degrees.
XTALMATH_API double SIND(double angle);
XTALMATH_API double COSD(double angle);

}  // namespace xtalmath
