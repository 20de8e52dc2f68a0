// xtalmath transformations: new cells with their standard uncertainties, volumes, and indices.
#pragma once

#include <array>
#include <span>

#include "xtalmath/api.hpp"

namespace xtalmath {

// Cells are in degree form, su holds the six standard uncertainties in the same units (angles
// in degrees). Row i of a transformation matrix M gives new axis i as a combination of the old
// axes; the same M carries Miller indices: (h', k', l') = M (h, k, l).

// Replaces cell and su by those of the axes M defines; V and sV of the new cell. V takes the
// sign of det M (negative when M inverts the hand) and is 0 when |det M| < 1e-6. The
// uncertainties propagate to first order with the old parameters taken as independent.
// A new axis of length 0 gets su 0, and the angles it makes are given as 90 degrees with su 0.
XTALMATH_API void CELL_TR(Cell& cell, Cell& su, double& v, double& sv, const Mat3& m);

// The same with the standard uncertainties that the symmetry allows. `rotations` are the point operations of
// the group in the old axes (fractional, in columns: column j is the image of axis j; the identity alone for a
// triclinic cell). The symmetry leaves the metric tensor free in a few directions only (four for a monoclinic
// cell, two for a tetragonal or hexagonal one), so a cell has that many independent parameters; the others
// are tied to them or fixed. The independent parameters of one of the two cells are taken as uncorrelated:
// of the cell in which the symmetry fixes more angles (the conventional one, in which a cell is refined), or
// of two alike the one nearer to right angles. The other cell's s.u. follow from them to first order. So
// the parameters that the symmetry ties get equal s.u., fixed ones 0, and the way back (M^-1, with the
// operations in the new axes) gives the s.u. one started with. An independent parameter of the old cell takes
// the largest s.u. of the parameters cell_ties ties to it. Where the old s.u. are those of no uncorrelated
// parameters of the new cell (no variances of them that are not negative give them), they are propagated
// from the old cell as uncorrelated. V and sV as above, sV with the same ties; a cell that closes no
// lattice or a singular M is left to the form above.
XTALMATH_API void CELL_TR(Cell& cell, Cell& su, double& v, double& sv, const Mat3& m, std::span<const Mat3> rotations);

// Volume of a cell and its standard uncertainty (first order, parameters independent). A cell
// without volume (coplanar axes to rounding, or angles that close no cell) gives V = 0 and sV = 0.
XTALMATH_API void CELL_VESD(const Cell& cell, const Cell& su, double& v, double& sv);

// Which of the six cell parameters the symmetry makes one: a 4-fold or 3-fold axis along c makes b the
// image of a, so a and b cannot move apart and a refinement gives them as one parameter. Parameter k moves
// as sign[k] times the parameter group[k] (an angle may be tied to the supplement of another); a fixed
// parameter (gamma = 90 under a 2-fold along b) does not move at all.
struct XTALMATH_API CellTies {
  std::array<int, 6> group{0, 1, 2, 3, 4, 5};
  std::array<int, 6> sign{1, 1, 1, 1, 1, 1};
  std::array<bool, 6> fixed{};
};

// The ties of the point operations `rotations` (fractional, in columns: column j is the image of axis j).
// An operation that carries axis j onto +-axis k makes their lengths one; two such axes carry the angle
// between them onto the angle between their images. Rotations that carry no axis onto an axis tie nothing.
XTALMATH_API CellTies cell_ties(std::span<const Mat3> rotations);

// The volume's su with the tied parameters moving together: each group's derivatives are summed before
// they are squared, with the largest su of the group as the group's. The independent form above is this
// with no ties.
XTALMATH_API void CELL_VESD(const Cell& cell, const Cell& su, const CellTies& ties, double& v, double& sv);

// (h, k, l) := M (h, k, l); iflag = 1 when a new index differs by more than 0.01 from its whole
// part, the whole number towards zero (so 2.995 sets it and 3.005 does not). The direction cosines (u1, v1, u2, v2, u3,
// v3) are carried by Md unless their first three values are all 0.
XTALMATH_API void HKLTR(const Mat3& m, const Mat3& md, double& h, double& k, double& l, std::array<double, 6>& dcos,
                        int& iflag);

}  // namespace xtalmath
