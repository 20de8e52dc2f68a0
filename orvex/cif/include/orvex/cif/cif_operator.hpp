// A symmetry operator as a CIF writes it, for the conversion to SHELX cards and for the validation.
#pragma once

#include "xtalmath/api.hpp"

namespace orvex {

// x' = R x + t with R and t as the text gives them. A CIF may write a translation as a decimal that
// is no exact fraction of the cell ("y+0.51", "0.3333-x"); it is kept as written, so that the SYMM
// cards print it and the checks compare it as given. An exact operation is an xtalmath::SymOp.
struct CifOperator {
  xtalmath::Mat3 rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};
  xtalmath::Vec3 translation{};

  // Element (i, j) of R, both counted from 0: the coefficient of coordinate j in row i.
  double r(int i, int j) const { return xtalmath::el(rotation, i + 1, j + 1); }

  friend bool operator==(const CifOperator&, const CifOperator&) = default;
};

}  // namespace orvex
