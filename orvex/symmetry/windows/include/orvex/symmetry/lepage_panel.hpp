// The LePage control panel: the cell, the lattice centring, the two acceptance tolerances and the
// optional sub-cell or super-cell search that a LePage run starts from.
#pragma once

#include <array>

#include "orvex/symmetry/lepage_run.hpp"

namespace orvex {

// Shows the modal "LEPAGE Control Panel" with the parameters; every opening starts from determinant 1,
// tolerances 1.0 and 0.1, whatever was passed. flags: search for sub-cells, search for super-cells (0 or
// 1), bound to the check boxes, so they follow the boxes also on Cancel. Returns 1 for OK (letter and
// parameters copied back) and 2 for Cancel or the close box.
int DISPLAYLEPAGEBOX(char& lattice, LepageParameters& parameters, std::array<int, 2>& flags);

}  // namespace orvex
