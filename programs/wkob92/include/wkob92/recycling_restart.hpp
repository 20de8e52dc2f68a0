// The Fourier recycling as the restart command drives it: the cycles resume from the stored list 15
// with the stage, the previous R and the cycle limit that the restart left there, on the edited model.
#pragma once

#include "wkob92/restart.hpp"

namespace wkob92 {

// The hooks of one restart command; the recycling is set up at the first call of `defaults`, after the
// restart stored its edits.
Recycling fourier_recycling(Run& run);

}  // namespace wkob92
