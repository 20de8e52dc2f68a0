// Opening, completing and characterising a window, and the plain helpers.
#pragma once

#include "dlgkit/api.hpp"

namespace dlgkit {

// The ready-made callback that keeps a window open and only redraws its bound controls.
DLGKIT_API int OVXREFRESH();

} // namespace dlgkit
