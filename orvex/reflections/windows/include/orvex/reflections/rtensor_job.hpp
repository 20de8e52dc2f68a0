// Analyse > "R-Tensor": the R tensor of the last SHELXL refinement, from the project's LIST 4 .fcf.
#pragma once

namespace orvex {

// RUN_RTENSOR: the job "RT - Anisotropic validation criterion" with its output window, RT.LST and RT.CIF.
void RUN_RTENSOR();

}  // namespace orvex
