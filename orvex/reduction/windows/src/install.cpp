#include "orvex/reduction/install.hpp"

#include "orvex/core/routines.hpp"
#include "orvex/reduction/xcad4_windows.hpp"

namespace orvex {

void install_reduction() { set_menu_routine("RUN_XCAD4", RUN_XCAD4); }

}  // namespace orvex
