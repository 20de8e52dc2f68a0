#include "orvex/reduction/install.hpp"

#include "orvex/core/routines.hpp"
#include "orvex/reduction/cad4hkl_windows.hpp"
#include "orvex/reduction/profit_windows.hpp"
#include "orvex/reduction/psicol.hpp"
#include "orvex/reduction/xcad4_windows.hpp"

namespace orvex {

void install_reduction() {
  set_menu_routine("RUN_XCAD4", RUN_XCAD4);
  set_menu_routine("RUN_CAD4HKL", RUN_CAD4HKL);
  set_menu_routine("RUN_PSICOL", RUN_PSICOL);
  set_menu_routine("RUN_WPROFIT", RUN_WPROFIT);
}

}  // namespace orvex
