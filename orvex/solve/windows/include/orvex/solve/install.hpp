// What the structure-solution front end gives orvex32: the routine of Solve > SHELXS-97.
#pragma once

namespace orvex {

// Sets the menu routine "RUN_SHELXS" (routines.hpp).
void install_solve();

}  // namespace orvex
